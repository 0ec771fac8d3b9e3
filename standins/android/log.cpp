#include "android/control.h"
#include "android/record_buffer.h"

#include <android/log.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

RecordBuffer g_log;

bool LogsToStandardError()
{
    const char* setting = getenv("KORVIA_LOG");
    return setting && std::string_view(setting) == "1";
}

} // namespace

int __android_log_print(int, const char* tag, const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);

    const std::string record = std::string(tag) + ": " + text;
    if (LogsToStandardError()) fprintf(stderr, "%s%s", record.c_str(), record.ends_with('\n') ? "" : "\n");
    g_log.Add(record);
    return 1;
}

std::vector<std::string> AndroidControl::TakeLog() { return g_log.Take(); }
