/*
 * Brings a profiler scope up step by step and takes it down again. Init gathers the output file,
 * buffer size, counters, registers, event and optional parser thread, and stores the flags last,
 * which is what enables the scope. Those flags are also the shared on/off switch: Disable swaps
 * them for zero, and the one thread that gets the old value stops the parser thread, gives back
 * the counters, drops the buffers and closes the file. Destroy first has outstanding buffers
 * retired, then goes through Disable, and drops the event after its last use.
 */
#include "diagnostics/scope/gpu_scope.h"

#include "device/device.h"
#include "device/gpu_adapter.h"
#include "device/hw_factory.h"
#include "platform/debug_output.h"
#include "platform/event.h"
#include "platform/settings/settings.h"

namespace {

constexpr uint32_t SmallMemstoreSize = 128 * KiB;
constexpr uint32_t LargeMemstoreSize = 16 * MiB;
// This cap fits in 32 bits, so Low32 in DetermineMemstoreSize loses nothing.
constexpr uint32_t MaxMemstoreSize = 128 * MiB;

ZelGpuScopeFlags FlagsOfMode(ZelGpuScopeMode mode, bool toolDriven, const ZelSettings& settings)
{
    constexpr ZelGpuScopeFlags Outline = ZelGpuScopeFlagBit1 | ZelGpuScopeFlagBlit | ZelGpuScopeFlagSurface;
    constexpr ZelGpuScopeFlags Gmem = ZelGpuScopeFlagLoad | ZelGpuScopeFlagStore;

    switch (mode) {
    case ZelGpuScopeMode::Mode1: return Outline | Gmem | ZelGpuScopeFlagBinning | ZelGpuScopeFlagRender;
    case ZelGpuScopeMode::Mode2: return ZelGpuScopeFlagCommandBuffer;
    case ZelGpuScopeMode::Mode5: {
        ZelGpuScopeFlags flags = Outline | Gmem | ZelGpuScopeFlagBinningDraw | ZelGpuScopeFlagDraw;
        if (!toolDriven) flags |= ZelGpuScopeFlagNewBin;
        if (settings.GpuScopeProgramSamples) flags |= ZelGpuScopeFlagProgram;
        return flags;
    }
    case ZelGpuScopeMode::Mode10: return Outline | ZelGpuScopeFlagWorkload | ZelGpuScopeFlagCompute;
    default: return 0;
    }
}

} // namespace

ZelResult ZelGpuScope::Create(CreateData& data)
{
    return ZelInitObject(data.device->Factory()->HwCreateGpuScope(data), data);
}

// The parser thread grows the lists too, and the application's allocator must not be called from it.
ZelGpuScope::ZelGpuScope(const CreateData& data, uint32_t offsetRegisterCount)
    : ZelObject(ZelObjectType::Internal, data.allocator, data.scope), m_device(data.device), m_mode(data.mode),
      m_toolDriven(data.toolDriven), m_countsBytesOnly(Settings().GpuScopeShortSamples),
      m_offsetRegisterCount(offsetRegisterCount), m_traceOutput(ZelTraceGroupEnabled(ZelTraceGroupScopeOutput)),
      m_pendingBuffers(nullptr, ZelScopeLibrary), m_parseBuffers(nullptr, ZelScopeLibrary),
      m_freeBuffers(nullptr, ZelScopeLibrary)
{
}

const ZelSettings& ZelGpuScope::Settings() const { return m_device->Settings(); }

ZelResult ZelGpuScope::Init(const CreateData& data)
{
    // Comes before the other steps because DetermineMemstoreSize reports a bad mode in this file.
    if (!m_traceOutput && !m_toolDriven) ZEL_TRY(OpenOutputFile());
    ZEL_TRY(DetermineMemstoreSize());
    ZEL_TRY(SelectCounters(data));
    ZEL_TRY(ParseGpuRegOffsetString());
    ZEL_TRY(ZelCreate(m_event, {.name = "Scope Thread Event", .allocator = Allocator(), .scope = Scope()}));

    const ZelGpuScopeFlags flags = DetermineScopeFlags(m_mode, m_toolDriven, Settings());
    // Skips one marker record for the time sync and, unless tool-driven, a second for the
    // submission marker. It reads the local flags because m_flags is still zero here.
    m_offsetWordIndex = ZelScopeMarkerWords * (flags & ZelGpuScopeFlagSubmitMarker ? 2 : 1);
    m_kernelTimeSync =
        m_device->Adapter()->ExtendedInfo().supportsTimeSync != 0 && !m_toolDriven && Settings().GpuScopeDeviceMarker;

    // The last step that can fail. A running thread therefore goes with nonzero flags, and
    // Disable, which does its work just when they are nonzero, will join it.
    if (Settings().GpuScopeParseThread) ZEL_TRY(StartParserThread());
    m_flags = flags;
    return ZelSuccess;
}

ZelGpuScopeFlags ZelGpuScope::DetermineScopeFlags(ZelGpuScopeMode mode, bool toolDriven, const ZelSettings& settings)
{
    ZelGpuScopeFlags flags = FlagsOfMode(mode, toolDriven, settings);
    if (!toolDriven) flags |= ZelGpuScopeFlagBit16 | ZelGpuScopeFlagSubmitMarker;
    // These are added for every mode, so an enabled scope has nonzero flags, as IsEnabled needs.
    return flags | ZelGpuScopeFlagQueueMonitor | ZelGpuScopeFlagTimeSync | ZelGpuScopeFlagBit10;
}

ZelResult ZelGpuScope::OpenOutputFile()
{
    char path[256];
    // Process and device keep the names apart: process 1234 with a device at 0x7b12345678 gives
    // gpu_scope_1234_12345678.txt. The directory must bring its own trailing separator.
    ZelOsUtils::Snprintf(path, sizeof(path), "%sgpu_scope_%u_%08x.txt", ZelLogDirectory, ZelOsUtils::GetProcessID(),
                         Low32(reinterpret_cast<uintptr_t>(m_device)));
    m_file = ZelOsUtils::OpenFile(path, "a");
    if (m_file) return ZelSuccess;

    ZEL_DBG_MSG(ZelDebugGroupError, "GPU SCOPE: Error: Could not open file: %s", path);
    return ZelErrorGeneral;
}

ZelResult ZelGpuScope::DetermineMemstoreSize()
{
    // A nonzero setting overrides the mode's default: 64 gives 65536 bytes, and 262144 (256 MiB)
    // is cut to 128 MiB. The product is formed in 64 bits so that it cannot wrap before the cap.
    if (const uint64_t kilobytes = Settings().GpuScopeBufferKb) {
        m_memstoreSize = Low32(std::min<uint64_t>(kilobytes * KiB, MaxMemstoreSize));
    } else if (IsAnyOf(m_mode, ZelGpuScopeMode::Mode1, ZelGpuScopeMode::Mode2, ZelGpuScopeMode::Mode10)) {
        m_memstoreSize = SmallMemstoreSize;
    } else if (m_mode == ZelGpuScopeMode::Mode5) {
        m_memstoreSize = LargeMemstoreSize;
    } else {
        ZEL_DBG_MSG(ZelDebugGroupError, "GPU SCOPE: Error: Invalid/Unsupported Mode: %d", ToUnderlying(m_mode));
        WriteToFile("Mode=%d\nInvalid GPU SCOPE Mode. GPU SCOPE Disabled.\n", ToUnderlying(m_mode));
        return ZelErrorGeneral;
    }
    return ZelSuccess;
}

void ZelGpuScope::Disable(const ZelAllocatorStack* allocator)
{
    // Of several threads that meet a parse error, one does the work.
    if (m_flags.exchange(0) != 0) {
        // The thread must have ended before the lists are emptied and the file is closed, since it
        // uses both until its last pass is over.
        StopParserThread();
        {
            const ZelLockGuard lock(*m_device->MutexType(ZelMutexLevelQueues));
            for (const ZelQueue* queue : m_device->Queues())
                UnreserveCounterList(*queue);
        }
        DropAllBuffers(allocator);
        CloseOutputFile();
    }
    ZEL_DBG_MSG(ZelDebugGroupError, "GPU SCOPE: Disabled");
}

void ZelGpuScope::CloseOutputFile()
{
    WriteToFile("\nGPU SCOPE: Disabled\n");
    // Leaves null behind, so that the second call from Destroy does not close the file twice.
    if (m_file) fclose(std::exchange(m_file, nullptr));
}

void ZelGpuScope::Destroy(const ZelAllocatorStack* allocator)
{
    // Waits for the GPU, so that the last samples still become text; Disable would drop them
    // unparsed.
    if (IsEnabled()) RetirePendingBuffers(allocator, true);
    Disable(allocator);
    CloseOutputFile(); // of a scope that never came to be enabled
    ZelDrop(m_event, allocator);
    ZelObject::Destroy(allocator);
}
