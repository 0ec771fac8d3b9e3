// The device's GPU profiler. While it is enabled, command streams carry commands that make the GPU append counter
// samples to a scope buffer, which is turned into text once its submission has retired.
#pragma once

#include "common/pm4.h"
#include "diagnostics/bounded_text.h"
#include "diagnostics/scope/scope_packets.h"
#include "platform/array.h"
#include "platform/linked_list.h"
#include "platform/object.h"
#include "platform/settings/setting_enums.h"

#include <krn.h>

class ZelCommandBuffer;
class ZelEvent;
class ZelFrameBuffer;
class ZelGpuScope;
class ZelGpuScopeCmdBufferData;
class ZelGpuScopeMonitor;
class ZelManagedBuf;
class ZelMemObj;
class ZelPipeline;
class ZelRenderPass;
struct ZelSettings;

struct ZelGpuScopePerfCounter {
    krn_perfcountergroupid group = {};
    uint32_t countable = 0;

    // The kernel gives these when the counter is reserved.
    uint32_t lowRegister = 0;
    uint32_t highRegister = 0;
    bool singleCopy = false; // the GPU reads both halves at once

    const char* GroupName() const;
};

struct ZelGpuScopeCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeDevice;
    ZelGpuScopeMode mode = ZelGpuScopeMode::None;

    // Pairs of a valid group and a countable. Without any, the settings choose the counters.
    std::span<const uint32_t> groups = {};
    std::span<const uint32_t> countables = {};

    bool toolDriven = false; // samples go to the profiler tool's monitors, and no text is made
    ZelGpuScope* result = nullptr;
};

// Operations that write into a stream return how many words they wrote.
class ZelGpuScope : public ZelObject {
public:
    using CreateData = ZelGpuScopeCreateData;

    // ---- Life cycle: gpu_scope.cpp ----

    static ZelResult Create(CreateData& data);
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    // For good. The selection and the lock stay until Destroy, because other threads may be inside a hook.
    void Disable(const ZelAllocatorStack* allocator);

    static ZelGpuScopeFlags DetermineScopeFlags(ZelGpuScopeMode mode, bool toolDriven, const ZelSettings& settings);

    ZelGpuScopeFlags Flags() const { return m_flags.load(std::memory_order_relaxed); }
    bool Has(ZelGpuScopeFlags flag) const { return Flags() & flag; }
    bool IsEnabled() const { return Flags() != 0; }
    bool IsToolDriven() const { return m_toolDriven; }

    // The GPU stores no samples, and only counts the bytes that they would take.
    bool CountsBytesOnly() const { return m_countsBytesOnly; }

    uint32_t MemstoreSize() const { return m_memstoreSize; } // bytes of each scope buffer

    // ---- Counters and registers: gpu_scope_selection.cpp ----

    // Both in the order in which they are sampled.
    std::span<const ZelGpuScopePerfCounter> Counters() const { return {m_counters.data(), m_counterCount}; }
    std::span<const uint32_t> Registers() const { return m_registers; }

    // A counter that the queue cannot have leaves the list.
    void ReserveCounterList(const ZelQueue& queue);
    void UnreserveCounterList(const ZelQueue& queue) const;

    // ---- Scope buffers and the parser thread: gpu_scope_buffers.cpp ----

    // Null when there is no memory.
    ZelMemObj* AllocScopeBuffer(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope) const;

    // A cleared buffer. Null when there is no memory, or the scope is disabled.
    ZelMemObj* GetScopeBufferInternal();

    // Takes over the caller's reference. Buffers are parsed in the order of their release, each once it has retired.
    void ReleaseScopeBuffer(ZelMemObj* buffer);
    void MarkEndOfFrame();
    void RetirePendingBuffers(const ZelAllocatorStack* allocator, bool wait);

    // What the CPU puts at the start of a buffer for each submission. `records` has room for one more.
    void PrepareSubmission(const ZelQueue& queue, const ZelGpuScopeCmdBufferData& data, uint32_t timestamp,
                           std::span<krn_ibdesc> records, size_t& recordCount, uint32_t& submitFlags) const;
    void TimeSyncInternal(const ZelQueue& queue, const ZelMemObj& memory, std::span<krn_ibdesc> records,
                          size_t& recordCount, uint32_t& submitFlags) const;
    void TimeStampIB1Internal(const ZelMemObj& buffer, uint32_t value) const;

    // ---- Text: gpu_scope_text.cpp ----

    // One thread at a time.
    void ParseScopeBuffer(const ZelMemObj* buffer);
    void LogAtrace(const char* text) const;

    // ---- Samples and monitors: gpu_scope_sampling.cpp ----

    // Writes nothing unless the scope has the flag and the command buffer's state asks for the sample.
    static uint32_t SampleStage(const ZelGpuScope* scope, ZelGpuScopeFlags flag, ZelGpuScopeStage stage,
                                ZelGpuScopeEvent event, ZelManagedBuf& stream, const ZelGpuScopeCmdBufferData* data);
    uint32_t SampleStageInternal(ZelManagedBuf& stream, ZelGpuScopeStage stage, ZelGpuScopeEvent event,
                                 const ZelGpuScopeCmdBufferData& data) const;
    uint32_t SampleDrawInternal(ZelManagedBuf& stream, ZelGpuScopeStage stage, ZelGpuScopeDrawtype type) const;

    // Only surfaces of type 0 have a record.
    uint32_t SurfaceInternal(ZelManagedBuf& stream, uint32_t subpass, const ZelFrameBuffer& frameBuffer,
                             const ZelRenderPass* renderPass, uint32_t surfaceType, ZelRenderMode mode) const;
    uint32_t MarkerInternal(ZelManagedBuf& stream, ZelGpuScopeMarker marker,
                            std::span<const uint32_t> values = {}) const;
    uint32_t ProgramInternal(ZelManagedBuf& stream, const ZelPipeline& pipeline) const;
    uint32_t DumpGpuRegisters(ZelManagedBuf& stream) const;
    uint32_t EndRenderInIb1Internal(const ZelCommandBuffer& commandBuffer) const;

    void CmdBeginMonitor(ZelGpuScopeMonitor& monitor, ZelCommandBuffer& commandBuffer) const;
    void CmdEndMonitor(ZelGpuScopeMonitor& monitor, ZelCommandBuffer& commandBuffer) const;
    void CmdStartSubpassInternal(const ZelCommandBuffer& commandBuffer) const;
    void CmdEndSubpassInternal(const ZelCommandBuffer& commandBuffer, bool withRender) const;
    static void FinalizeMonitors(const ZelGpuScope* scope, const ZelCommandBuffer& commandBuffer, bool all);

    // Point the GPU at the end of a monitor's samples, and remember the new end. Both do nothing without a monitor, or
    // when the scope is not tool-driven.
    uint32_t EnterMonitor(ZelManagedBuf& stream, const ZelGpuScopeMonitor* monitor) const;
    uint32_t LeaveMonitor(ZelManagedBuf& stream, const ZelGpuScopeMonitor* monitor) const;

    // ---- The backend's commands. The offset pointer is the GPU's own record of where the next sample goes. ----

    // `location` receives the words that name the buffer, for HwPatchOffsetPointer; null when there are none.
    virtual uint32_t HwInitializeOffsetPointer(ZelManagedBuf& stream, const ZelMemObj* buffer,
                                               uint32_t*& location) const = 0;
    virtual void HwPatchOffsetPointer(const ZelMemObj* buffer, uint32_t* location) const = 0;
    virtual uint32_t HwSaveOffsetPointer(ZelManagedBuf& stream, const ZelMemObj& memory) const = 0;
    virtual uint32_t HwRestoreOffsetPointer(ZelManagedBuf& stream, const ZelMemObj& memory) const = 0;
    virtual uint32_t HwInsertPacketLogPerfCounters(ZelManagedBuf& stream) const = 0;
    virtual uint32_t HwInsertPacketDumpGpuRegs(ZelManagedBuf& stream) const = 0;

    // Without `words`, each has all bits set.
    virtual uint32_t HwMemstoreGpuWrite(ZelManagedBuf& stream, const uint32_t* words, uint32_t count) const = 0;

    // A preemption begins by saving OffsetRegisterCount words at `address`, and ends by loading them again.
    virtual void HwWritePreemptionEvent(Pm4Writer& out, ZelGpuScopeEvent event, uint64_t address) const = 0;
    virtual uint32_t HwSizeOfWritePreemptionEvent(ZelGpuScopeEvent event) const = 0;
    uint32_t OffsetRegisterCount() const { return m_offsetRegisterCount; }

    virtual uint32_t HwPreSample(const ZelCommandBuffer&) const { return 0; }
    virtual uint32_t HwPostSample(const ZelCommandBuffer&) const { return 0; }
    virtual uint32_t HwWriteOffsetToBuffer(ZelManagedBuf&, const ZelMemObj&, uint32_t*& /*location*/) const
    {
        return 0;
    }

protected:
    ZelGpuScope(const CreateData& data, uint32_t offsetRegisterCount);

    const ZelSettings& Settings() const;

    // Where the GPU's part of a buffer begins, after the records of the submission.
    uint32_t OffsetWordIndex() const { return m_offsetWordIndex; }

private:
    using Words = std::span<const uint32_t>;
    using SelectionText = ZelBoundedText<1024>;
    static constexpr size_t LineSize = 4096;
    static constexpr uint32_t TimingCountable = 0; // in the groups ALWAYSON and CP

    // Stands in the lists for a buffer.
    static ZelMemObj* EndOfFrame() { return reinterpret_cast<ZelMemObj*>(uintptr_t{0xCAB005E}); }

    ZelResult OpenOutputFile();
    void CloseOutputFile();
    ZelResult DetermineMemstoreSize();

    ZelResult SelectCounters(const CreateData& data);
    ZelResult AddTimingCounters();
    ZelResult ParseCounterString();
    ZelResult ParseGpuRegOffsetString();
    const ZelGpuScopePerfCounter* FindCounterNode(krn_perfcountergroupid group, uint32_t countable) const;
    ZelResult AddCounter(krn_perfcountergroupid group, uint32_t countable);
    ZelResult CreateCounter(krn_perfcountergroupid group, uint32_t countable);
    ZelResult ReserveCounter(const ZelQueue& queue, ZelGpuScopePerfCounter& counter) const;
    void UnreserveCounter(const ZelQueue& queue, const ZelGpuScopePerfCounter& counter) const;
    static void AddCounterToString(SelectionText& text, const ZelGpuScopePerfCounter& counter);
    void AddRegisterToString(uint32_t reg);

    ZelResult StartParserThread();
    void StopParserThread();
    static void* ParseScopeBufferThreadFunc(void* scope);
    bool MoveRetiredBuffers(bool wait);
    void ParseAvailableBuffers(const ZelAllocatorStack* allocator);
    void RecycleBuffer(ZelMemObj* buffer, const ZelAllocatorStack* allocator);
    static void DropEntry(ZelMemObj* entry, const ZelAllocatorStack* allocator);
    void DropAllBuffers(const ZelAllocatorStack* allocator);
    static std::array<uint32_t, 3> WallClockWords();

    void WriteToFile(const char* format, ...) const ZEL_PRINTF(2, 3);
    void LogData(const char* format, ...) ZEL_PRINTF(2, 3);
    bool LogName(std::span<const char* const> names, uint32_t value);
    void LogValues(Words values);
    void EmitLine();
    void ParsePackets(Words words);
    void ParsePacket(ZelScopePacketType type, Words packet);
    void ParseCounters(Words values);
    void ParseSurface(Words packet);

    uint32_t Store(ZelManagedBuf& stream, Words words) const;
    uint32_t InsertSample(ZelManagedBuf& stream, ZelScopePacketType type, uint32_t id) const;
    uint32_t InsertStageSample(ZelManagedBuf& stream, ZelGpuScopeStage stage, ZelGpuScopeEvent event,
                               const ZelGpuScopeMonitor* monitor) const;

    ZelDevice* m_device;
    ZelGpuScopeMode m_mode;
    bool m_toolDriven;
    bool m_countsBytesOnly;
    uint32_t m_offsetRegisterCount;
    uint32_t m_offsetWordIndex = 0;
    uint32_t m_memstoreSize = 0;
    bool m_kernelTimeSync = false; // submissions ask the kernel for time stamps of the second kind
    std::atomic<ZelGpuScopeFlags> m_flags = 0;

    ZelArray<ZelGpuScopePerfCounter> m_counters;
    size_t m_counterCount = 0;
    bool m_hasAlwaysOnCounter = true;
    ZelArray<uint32_t> m_registers; // an even number
    bool m_registersPadded = false; // the first is only there to make it so
    SelectionText m_counterText;
    SelectionText m_registerText;
    bool m_headerWritten = false;

    bool m_traceOutput; // lines become systrace counters, and there is no file
    FILE* m_file = nullptr;
    ZelBoundedText<LineSize> m_line;
    std::atomic<bool> m_parseFailed = false;

    // The event wakes the parser thread, and its mutex guards all that follows.
    ZelEvent* m_event = nullptr;
    pthread_t m_thread = {};
    bool m_threadRunning = false;
    bool m_stopRequested = false;
    ZelLinkedList m_pendingBuffers; // released
    ZelLinkedList m_parseBuffers;   // retired
    ZelLinkedList m_freeBuffers;    // parsed
};
