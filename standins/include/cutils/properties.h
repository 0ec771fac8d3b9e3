// Android system properties, as far as the driver uses them.
#pragma once

#include <cstdint>

// With the terminator.
constexpr int PROPERTY_VALUE_MAX = 92;

extern "C" {

// `value` has room for PROPERTY_VALUE_MAX characters. An empty property counts as unset. Returns the length.
int property_get(const char* name, char* value, const char* defaultValue);
int8_t property_get_bool(const char* name, int8_t defaultValue);

// Both return 0 on success.
int property_set(const char* name, const char* value);
int property_list(void (*callback)(const char* name, const char* value, void* context), void* context);
}
