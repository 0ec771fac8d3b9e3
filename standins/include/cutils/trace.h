// Android systrace, as far as the driver uses it. The callers of the *_body functions test the tag themselves.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint64_t ATRACE_TAG_GRAPHICS = 0x2;

extern "C" {

// The tags mean nothing until atrace_setup has made the library ready.
extern std::atomic<bool> atrace_is_ready;
extern uint64_t atrace_enabled_tags;
void atrace_setup();

void atrace_begin_body(const char* name);
void atrace_end_body();
void atrace_async_begin_body(const char* name, int32_t cookie);
void atrace_async_end_body(const char* name, int32_t cookie);
void atrace_int_body(const char* name, int32_t value);
}
