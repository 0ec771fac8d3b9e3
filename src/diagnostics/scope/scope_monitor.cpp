#include "diagnostics/scope/scope_monitor.h"

#include "common/scope_exit.h"
#include "device/device.h"
#include "device/memory/chained_ib1_descriptors.h"
#include "device/submission/queue.h"
#include "device/submission/sync_obj.h"
#include "diagnostics/scope/scope_cmd_buffer_data.h"

namespace {

// The results begin with their size, this value and the number of counters.
constexpr uint32_t ResultWord1 = 8;
constexpr uint32_t ResultLeadWords = 3;

} // namespace

ZelResult ZelGpuScopeMonitor::Init(const CreateData& data)
{
    ZEL_TRY(m_counters.Assign(Allocator(), Scope(), data.gpuScope->Counters()));

    m_scopeBuffer = data.gpuScope->AllocScopeBuffer(Allocator(), Scope());
    if (!m_scopeBuffer) return ZelErrorOutOfHostMemory;
    m_bufferSize = data.gpuScope->MemstoreSize();

    ZEL_TRY(ZelCreate(m_offsetMemory, {.device = m_device,
                                       .allocator = Allocator(),
                                       .scope = Scope(),
                                       .size = sizeof(uint64_t),
                                       .alignment = sizeof(uint32_t),
                                       .flags = ZelMemFlagsShared}));
    Reset();
    return ZelSuccess;
}

void ZelGpuScopeMonitor::Destroy(const ZelAllocatorStack* allocator)
{
    DropSubmissions();
    ZelDrop(m_offsetMemory, allocator);
    ZelDrop(m_scopeBuffer, allocator);
    ZelObject::Destroy(allocator);
}

void ZelGpuScopeMonitor::Reset()
{
    DropSubmissions();
    std::fill_n(m_scopeBuffer->HostAddress(), m_bufferSize, std::byte{});

    const uint64_t start = m_scopeBuffer->GpuAddress();
    std::memcpy(m_offsetMemory->HostAddress(), &start, sizeof(start));
}

void ZelGpuScopeMonitor::DropSubmissions()
{
    ZelDrop(m_profilingMemory);
    m_begin.Drop(nullptr);
    m_end.Drop(nullptr);
}

void ZelGpuScopeMonitor::Submission::Drop(const ZelAllocatorStack* allocator)
{
    ZelDrop(stream, allocator);
    ZelDrop(submitTable, allocator);
    ZelDrop(profilingMemory);
}

void ZelGpuScopeMonitor::SetProfilingMemory(ZelMemObj* memory)
{
    ZelDrop(m_profilingMemory);
    m_profilingMemory = memory;
}

// ---- On a queue ----

ZelResult ZelGpuScopeMonitor::QueueBegin(ZelQueue& queue)
{
    Reset();
    ZEL_TRY(SubmitSample(queue, ZelGpuScopeEventBegin));
    m_begun = true;
    return ZelSuccess;
}

ZelResult ZelGpuScopeMonitor::QueueEnd(ZelQueue& queue, ZelSyncObj& fence)
{
    ZEL_TRY(SubmitSample(queue, ZelGpuScopeEventEnd));
    m_begun = false;
    return fence.InsertSignalCmd(&queue);
}

// All of it comes from the process heap.
ZelResult ZelGpuScopeMonitor::SubmitSample(ZelQueue& queue, ZelGpuScopeEvent event)
{
    ZelManagedBuf* stream = nullptr;
    ZelChainedIb1Descriptors* submitTable = nullptr;
    ZelGpuScopeCmdBufferData* data = nullptr;
    const ScopeExit drop([&] {
        ZelDrop(data);
        ZelDrop(submitTable);
        ZelDrop(stream);
    });

    ZelManagedBufCreateData streamData = m_device->StreamCreateData(ZelBufferManagedTypeIb1, *this);
    streamData.allocator = nullptr;
    streamData.scope = ZelScopeLibrary;
    ZEL_TRY(ZelCreate(stream, streamData));
    ZEL_TRY(ZelCreate(submitTable, {.scope = ZelScopeLibrary}));
    ZEL_TRY(ZelCreate(data, {.device = m_device, .scope = ZelScopeLibrary, .sampling = true}));
    SetProfilingMemory(data->AcquireProfilingBuffer());
    if (!m_profilingMemory) return ZelErrorOutOfHostMemory;

    if (const ZelGpuScope* scope = m_device->GpuScope()) {
        scope->HwRestoreOffsetPointer(*stream, *m_offsetMemory);
        ZelGpuScope::SampleStage(scope, ZelGpuScopeFlagQueueMonitor, ZelGpuScopeStageQueueMonitor, event, *stream,
                                 data);
        scope->HwSaveOffsetPointer(*stream, *m_offsetMemory);
    }
    stream->ConfirmEntries();
    ZEL_TRY(stream->Status());
    ZEL_TRY(submitTable->AddChainedIb1Descs(stream->GetChainBufDescList()));
    ZEL_TRY(queue.Submit(submitTable, data));

    SetIB1(nullptr, std::exchange(stream, nullptr), std::exchange(submitTable, nullptr),
           event == ZelGpuScopeEventBegin);
    return ZelSuccess;
}

// The end replaces the profiling memory while the kernel may have yet to write the begin's time sync there.
void ZelGpuScopeMonitor::SetIB1(const ZelAllocatorStack* allocator, ZelManagedBuf* stream,
                                ZelChainedIb1Descriptors* submitTable, bool begin)
{
    if (m_profilingMemory) m_profilingMemory->IncrementRefCount();
    Submission& submission = begin ? m_begin : m_end;
    submission.Drop(allocator);
    submission = {stream, submitTable, m_profilingMemory};
}

// ---- Results ----

uint64_t ZelGpuScopeMonitor::GetDataSize(std::span<const uint32_t> words) const
{
    size_t used = 0;
    while (used < words.size() && words[used] != ZelScopePacketRegisters) {
        const size_t size = ZelScopePacketWords(words[used], m_counters.size(), 0);
        if (size == 0 || size > words.size() - used) break;
        used += size;
    }
    return used * sizeof(uint32_t);
}

void ZelGpuScopeMonitor::GetData(uint64_t& size, uint32_t* out) const
{
    const uint32_t* packets = m_scopeBuffer->HostAddress<uint32_t>();
    const uint64_t used = GetDataSize({packets, m_bufferSize / sizeof(uint32_t)});
    const uint64_t header = (ResultLeadWords + 2 * m_counters.size() + ZelScopeMarkerWords) * sizeof(uint32_t);
    const uint64_t room = std::exchange(size, header + used);
    if (!out || room <= header) return;

    Pm4ExactWriter writer(out, header / sizeof(uint32_t));
    writer.Words(Low32(size), ResultWord1, Low32(m_counters.size()));
    for (const ZelGpuScopePerfCounter& counter : m_counters)
        writer.Words(counter.group, counter.countable);
    writer.Copy(m_profilingMemory ? *m_profilingMemory->HostAddress<ZelScopeMarkerPacket>() : ZelScopeMarkerPacket{});
    std::memcpy(writer.Position(), packets, std::min(used, room - header));
}
