// Debug messages and systrace markers, switched on by group in the process-wide debug block.
#pragma once

#include "platform/os_utils.h"

#include <atomic>

enum ZelDebugGroup : uint32_t {
    ZelDebugGroupResource = 0x1, // query and resource notes
    ZelDebugGroupBlt = 0x2,      // submission, resolve and blit notes
    ZelDebugGroupError = 0x4,    // errors and status
    ZelDebugGroupMemory = 0x40,  // allocation and release of memory objects
    ZelDebugGroupPerformance = 0x400,
};

enum ZelTraceGroup : uint32_t {
    ZelTraceGroupPresent = 0x1,
    ZelTraceGroupSubmit = 0x2,      // submission, copies and resolves
    ZelTraceGroupPerformance = 0x4, // CPU blits, bin search and pipeline compilation
    ZelTraceGroupScopeSampling = 0x10,
    ZelTraceGroupScopeOutput = 0x20,
    ZelTraceGroupProfiler = 0x40,
};

// Each new settings environment writes this, under its own lock, while other threads may be reading the masks.
struct ZelDbgInfo {
    FILE* LogFile = nullptr;
    bool LogToFile = false;
    std::atomic<uint32_t> DebugGroupMask = 0;
    std::atomic<uint32_t> BinLogGroupMask = 0;
    std::atomic<uint32_t> TracingGroupMask = 0;
};

extern ZelDbgInfo g_zelDbgInfo;

inline bool ZelDbgGroupEnabled(uint32_t groups)
{
    return (g_zelDbgInfo.DebugGroupMask.load(std::memory_order_relaxed) & groups) != 0;
}

inline bool ZelTraceGroupEnabled(uint32_t groups)
{
    return (g_zelDbgInfo.TracingGroupMask.load(std::memory_order_relaxed) & groups) != 0;
}

// The usual way to write a message: a group that is off costs one test, and the arguments are not evaluated.
#define ZEL_DBG_MSG(group, ...) (ZelDbgGroupEnabled(group) ? ZelDbgOutputMsg(__VA_ARGS__) : void())
#define ZEL_TRACE_MSG(group, ...) (ZelTraceGroupEnabled(group) ? ZelTraceMessage(__VA_ARGS__) : void())

// One text for both, each under its own group.
#define ZEL_TRACE_AND_DBG_MSG(traceGroup, debugGroup, ...)                                                             \
    (ZEL_TRACE_MSG(traceGroup, __VA_ARGS__), ZEL_DBG_MSG(debugGroup, __VA_ARGS__))
#define ZEL_PERF_MSG(...) ZEL_TRACE_AND_DBG_MSG(ZelTraceGroupPerformance, ZelDebugGroupPerformance, __VA_ARGS__)

// The functions below test no group. Those that trace do nothing while systrace's graphics tag is off.

void ZelDbgOutputMsg(const char* format, ...) ZEL_PRINTF(1, 2);
void ZelDbgAdvancedOutputMsg(const char* function, const char* file, uint32_t line, const char* format, ...)
    ZEL_PRINTF(4, 5);

// An instant marker.
void ZelTraceMessage(const char* format, ...) ZEL_PRINTF(1, 2);

// A section, which must end on the thread that began it.
void ZelTraceStart(const char* format, ...) ZEL_PRINTF(1, 2);
void ZelTraceEnd();

void ZelTraceAsyncBegin(const char* name, int32_t cookie);
void ZelTraceAsyncEnd(const char* name, int32_t cookie);
void ZelTraceCounter(const char* name, int32_t value);

// For a debugger, which cannot read GPU mappings: a copy of up to 1024 words in one shared buffer.
const uint32_t* ZelDbgViewGraphicsMem(const void* data, uint32_t dwords);

// Logs the entry to and the exit from a scope.
class ZelDbgEntryPointAuto {
public:
    ZelDbgEntryPointAuto(const char* name, uint32_t group);
    ZelDbgEntryPointAuto(const ZelDbgEntryPointAuto&) = delete;
    ZelDbgEntryPointAuto& operator=(const ZelDbgEntryPointAuto&) = delete;
    ~ZelDbgEntryPointAuto();

private:
    const char* m_name; // null when the scope does not log
    uint32_t m_group;
};

// A systrace section over a scope: const ZelTraceSpan span("Submit", ZelTraceGroupSubmit);
class ZelDbgTraceEntryPointAuto {
public:
    ZelDbgTraceEntryPointAuto(const char* name, uint32_t group)
        : m_name(ZelTraceGroupEnabled(group) ? name : nullptr), m_group(group)
    {
        if (m_name) Begin();
    }
    ZelDbgTraceEntryPointAuto(const ZelDbgTraceEntryPointAuto&) = delete;
    ZelDbgTraceEntryPointAuto& operator=(const ZelDbgTraceEntryPointAuto&) = delete;
    ~ZelDbgTraceEntryPointAuto()
    {
        if (m_name && ZelTraceGroupEnabled(m_group)) ZelTraceEnd();
    }

private:
    void Begin() const;

    const char* m_name; // null when the scope does not trace
    uint32_t m_group;
};

using ZelTraceSpan = ZelDbgTraceEntryPointAuto;
