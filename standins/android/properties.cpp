/*
 * Keeps a process-wide table of string properties, seeded from the environment, and answers the
 * Android property calls from it. Readers and writers share one map behind one mutex, and readers
 * work on copies, so no lock is held while a value is parsed or a callback runs. Resetting reads
 * the environment again, which drops whatever property_set stored.
 */
#include "android/control.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

namespace {

using Properties = std::map<std::string, std::string>;

// KORVIA_PROPERTIES is "name=value;name=value".
Properties ReadEnvironment()
{
    const char* text = getenv("KORVIA_PROPERTIES");
    std::istringstream entries(text ? text : "");
    Properties properties;
    for (std::string entry; std::getline(entries, entry, ';');) {
        const size_t equals = entry.find('=');
        // Only the first '=' splits, so "a=b=c" gives "a" the value "b=c". An entry without '=' or
        // without a name is skipped.
        if (equals == std::string::npos || equals == 0) continue;
        properties[entry.substr(0, equals)] = entry.substr(equals + 1, PROPERTY_VALUE_MAX - 1);
    }
    return properties;
}

std::mutex g_mutex;
Properties g_properties = ReadEnvironment();

Properties Snapshot()
{
    const std::lock_guard lock(g_mutex);
    return g_properties;
}

std::string ValueOf(const char* name)
{
    const std::lock_guard lock(g_mutex);
    const auto property = g_properties.find(name);
    return property != g_properties.end() ? property->second : "";
}

} // namespace

int property_get(const char* name, char* value, const char* defaultValue)
{
    const std::string stored = ValueOf(name);
    // A stored empty value counts as unset here, so it too gives way to the default.
    snprintf(value, PROPERTY_VALUE_MAX, "%s", stored.empty() && defaultValue ? defaultValue : stored.c_str());
    return static_cast<int>(strlen(value));
}

int8_t property_get_bool(const char* name, int8_t defaultValue)
{
    const std::string value = ValueOf(name);
    // The match is exact and case-sensitive: "TRUE" falls through to the default.
    for (const char* yes : {"1", "y", "yes", "on", "true"}) {
        if (value == yes) return 1;
    }
    for (const char* no : {"0", "n", "no", "off", "false"}) {
        if (value == no) return 0;
    }
    return defaultValue;
}

int property_set(const char* name, const char* value)
{
    if (strlen(value) >= PROPERTY_VALUE_MAX) return -1;
    const std::lock_guard lock(g_mutex);
    g_properties[name] = value;
    return 0;
}

int property_list(void (*callback)(const char*, const char*, void*), void* context)
{
    // Walks a copy, so the callback may itself call property_set without locking the mutex twice.
    for (const auto& [name, value] : Snapshot())
        callback(name.c_str(), value.c_str(), context);
    return 0;
}

void AndroidControl::ResetProperties()
{
    const std::lock_guard lock(g_mutex);
    g_properties = ReadEnvironment();
}
