/*
 * Formats debug messages in stack buffers for the system log, and passes trace markers to atrace.
 * The trace functions first check that atrace's graphics tag is on, setting atrace up if it is not
 * ready. The two scope classes test their group on entry and keep a null name when it is off,
 * which tells the destructor to stay silent.
 */
#include "platform/debug_output.h"

#include <cutils/trace.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>

ZelDbgInfo g_zelDbgInfo;

namespace {

constexpr size_t MessageSize = 4096;
// Includes the terminator, so longer names are cut to 126 characters.
constexpr size_t SectionNameSize = 127;

bool IsGraphicsTagEnabled()
{
    if (!atrace_is_ready.load(std::memory_order_acquire)) atrace_setup();
    return (atrace_enabled_tags & ATRACE_TAG_GRAPHICS) != 0;
}

// Reports whether a section was begun, so that ZelTraceMessage ends only one that exists.
ZEL_PRINTF(1, 0) bool BeginSection(const char* format, va_list arguments)
{
    if (!IsGraphicsTagEnabled()) return false;

    char name[SectionNameSize];
    vsnprintf(name, sizeof(name), format, arguments);
    atrace_begin_body(name);
    return true;
}

} // namespace

void ZelDbgOutputMsg(const char* format, ...)
{
    char message[MessageSize];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message, sizeof(message), format, arguments);
    va_end(arguments);
    // The finished text goes through "%s" so that percent signs in it are not read as conversions.
    ZelOsUtils::LogSystem("%s", message);
}

void ZelDbgAdvancedOutputMsg(const char* function, const char* file, uint32_t line, const char* format, ...)
{
    char message[MessageSize];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message, sizeof(message), format, arguments);
    va_end(arguments);
    ZelOsUtils::LogSystem("%s : %d <%s> %s", function, static_cast<int>(line), file, message);
}

void ZelTraceMessage(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    if (BeginSection(format, arguments)) atrace_end_body();
    va_end(arguments);
}

void ZelTraceStart(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    BeginSection(format, arguments);
    va_end(arguments);
}

void ZelTraceEnd()
{
    if (IsGraphicsTagEnabled()) atrace_end_body();
}

void ZelTraceAsyncBegin(const char* name, int32_t cookie)
{
    if (IsGraphicsTagEnabled()) atrace_async_begin_body(name, cookie);
}

void ZelTraceAsyncEnd(const char* name, int32_t cookie)
{
    if (IsGraphicsTagEnabled()) atrace_async_end_body(name, cookie);
}

void ZelTraceCounter(const char* name, int32_t value)
{
    if (IsGraphicsTagEnabled()) atrace_int_body(name, value);
}

// Each call overwrites the same static buffer, without a lock. Words that are not copied read as
// 0: with 3 dwords, words 3 to 1023 are 0.
const uint32_t* ZelDbgViewGraphicsMem(const void* data, uint32_t dwords)
{
    static std::array<uint32_t, 1024> view;
    view.fill(0);
    if (dwords != 0) memcpy(view.data(), data, std::min<size_t>(dwords, view.size()) * sizeof(uint32_t));
    return view.data();
}

ZelDbgEntryPointAuto::ZelDbgEntryPointAuto(const char* name, uint32_t group)
    : m_name(ZelDbgGroupEnabled(group) ? name : nullptr), m_group(group)
{
    if (m_name) ZelDbgOutputMsg("entering %s(). \n", m_name);
}

ZelDbgEntryPointAuto::~ZelDbgEntryPointAuto()
{
    // The group is tested again, so one switched off inside the scope suppresses the exit message.
    if (m_name) ZEL_DBG_MSG(m_group, "leaving %s(). \n", m_name);
}

void ZelDbgTraceEntryPointAuto::Begin() const
{
    if (IsGraphicsTagEnabled()) atrace_begin_body(m_name);
}
