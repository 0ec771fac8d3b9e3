/*
 * Turns trace calls into text lines such as "C|name|5" and holds them in a bounded buffer until
 * TakeTrace empties it. Switching tracing on or off only stores the wanted tags and clears the
 * ready flag; the next atrace_setup publishes them.
 */
#include "android/control.h"
#include "android/record_buffer.h"

#include <cutils/trace.h>

std::atomic<bool> atrace_is_ready = false;
uint64_t atrace_enabled_tags = 0;

namespace {

RecordBuffer g_trace;
std::mutex g_setupMutex;
uint64_t g_requestedTags = 0;

void AddEvent(const char* kind, const char* name, int32_t number)
{
    g_trace.Add(std::string(kind) + "|" + name + "|" + std::to_string(number));
}

} // namespace

void atrace_setup()
{
    const std::lock_guard lock(g_setupMutex);
    if (atrace_is_ready) return;
    atrace_enabled_tags = g_requestedTags;
    // Stored after the tags, so a thread that reads true here also sees the tags written before
    // it.
    atrace_is_ready = true;
}

void atrace_begin_body(const char* name) { g_trace.Add(std::string("B|") + name); }
void atrace_end_body() { g_trace.Add("E"); }
void atrace_async_begin_body(const char* name, int32_t cookie) { AddEvent("S", name, cookie); }
void atrace_async_end_body(const char* name, int32_t cookie) { AddEvent("F", name, cookie); }
void atrace_int_body(const char* name, int32_t value) { AddEvent("C", name, value); }

void AndroidControl::EnableTracing(bool enable)
{
    const std::lock_guard lock(g_setupMutex);
    g_requestedTags = enable ? ATRACE_TAG_GRAPHICS : 0;
    atrace_is_ready = false;
}

std::vector<std::string> AndroidControl::TakeTrace() { return g_trace.Take(); }
