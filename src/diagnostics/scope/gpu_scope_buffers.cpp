// The life of a scope buffer: handed out, submitted, released, retired, parsed, and kept for the next use.

#include "common/time_units.h"
#include "device/device.h"
#include "device/submission/queue.h"
#include "diagnostics/scope/gpu_scope.h"
#include "diagnostics/scope/scope_cmd_buffer_data.h"
#include "platform/debug_output.h"
#include "platform/event.h"

namespace {

constexpr uint32_t BufferAlignment = 4096;
// Bounds the memory kept for reuse: with buffers of 16 MiB, at most 128 MiB stay on the free list.
constexpr uint32_t MaxFreeBuffers = 8;
constexpr uint32_t RetirePollMicroseconds = 10;
constexpr uint32_t SubmissionMarkerValue1 = 8;

// Holds the event's mutex for the length of a block. It cannot be copied, because each copy would
// unlock the mutex once more.
class EventLock {
public:
    explicit EventLock(ZelEvent* event) : m_event(event) { m_event->MutexLock(); }
    EventLock(const EventLock&) = delete;
    EventLock& operator=(const EventLock&) = delete;
    ~EventLock() { m_event->MutexUnlock(); }

private:
    ZelEvent* m_event;
};

} // namespace

// ---- Handing out ----

ZelMemObj* ZelGpuScope::AllocScopeBuffer(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope) const
{
    const ZelTraceSpan span("AllocScopeBuffer", ZelTraceGroupScopeSampling);
    ZelMemObj* buffer = nullptr;
    ZelCreate(buffer, {.device = m_device,
                       .allocator = allocator,
                       .scope = scope,
                       .size = m_memstoreSize,
                       .alignment = BufferAlignment,
                       .flags = ZelMemFlagsGpuWrites});
    return buffer;
}

ZelMemObj* ZelGpuScope::GetScopeBufferInternal()
{
    // Finished buffers may reach the free list here and save an allocation. This call can also
    // disable the scope after a parse error, so the check for that has to follow it.
    RetirePendingBuffers(Allocator(), false);
    if (!IsEnabled()) return nullptr;

    ZelMemObj* buffer = nullptr;
    {
        const EventLock lock(m_event);
        buffer = m_freeBuffers.PopHead<ZelMemObj>();
    }
    if (!buffer) buffer = AllocScopeBuffer(Allocator(), ZelScopeDevice);
    if (!buffer) return nullptr;

    // A recycled buffer still holds the samples of its last use.
    std::fill_n(buffer->HostAddress(), buffer->Size(), std::byte{});
    if (m_countsBytesOnly) {
        // Seeds the two words where the GPU's part begins with the buffer's own address, low half
        // first. This must follow the clearing, which would wipe it.
        uint32_t* offsetWord = buffer->HostAddress<uint32_t>() + m_offsetWordIndex;
        offsetWord[0] = Low32(buffer->GpuAddress());
        offsetWord[1] = High32(buffer->GpuAddress());
    }
    return buffer;
}

// ---- Submission ----

void ZelGpuScope::PrepareSubmission(const ZelQueue& queue, const ZelGpuScopeCmdBufferData& data, uint32_t timestamp,
                                    std::span<krn_ibdesc> records, size_t& recordCount, uint32_t& submitFlags) const
{
    // Tool-driven samples live in the profiling memory, so the time sync record has to go there
    // instead.
    const ZelMemObj* memory = m_toolDriven ? data.ProfilingMemory() : data.ScopeBuffer();
    if (memory && Has(ZelGpuScopeFlagTimeSync)) TimeSyncInternal(queue, *memory, records, recordCount, submitFlags);
    if (data.ScopeBuffer() && Has(ZelGpuScopeFlagSubmitMarker)) TimeStampIB1Internal(*data.ScopeBuffer(), timestamp);
}

// Ties the counter that the samples are timed by to the wall clock. Only the kernel can do so for the always-on one.
void ZelGpuScope::TimeSyncInternal(const ZelQueue& queue, const ZelMemObj& memory, std::span<krn_ibdesc> records,
                                   size_t& recordCount, uint32_t& submitFlags) const
{
    const ZelTraceSpan span("TimeSyncInternal", ZelTraceGroupScopeSampling);
    ZelScopeMarkerPacket packet;
    if (m_hasAlwaysOnCounter) {
        // The header and what the kernel fills in must make up exactly one marker record, or the
        // records behind it would shift.
        static_assert(ZelScopeHeaderWords + KrnTimeSyncDwords == ZelScopeMarkerWords);
        packet =
            ZelScopeMarker(m_kernelTimeSync ? ZelGpuScopeMarker::KernelTimeSync2 : ZelGpuScopeMarker::KernelTimeSync);
        // The CPU writes just the header; the descriptor points the kernel at the words right
        // behind it.
        records[recordCount++] = {.gpuAddress = memory.GpuAddress() + ZelScopeHeaderWords * sizeof(uint32_t),
                                  .reserved = 0,
                                  .dwordCount = KrnTimeSyncDwords,
                                  .flags = KrnIbTimeSync};
        submitFlags |= KrnIssueTimeSync;
        if (m_kernelTimeSync) submitFlags |= KrnIssueKernelTimeSync;
    } else {
        uint64_t counter = 0;
        // Read directly before the wall clock, because the time that passes between the two reads
        // is an error in the match.
        m_device->KrnPerfCounterRead(queue.KrnDevice(), KrnCounterGroupCp, TimingCountable, &counter);
        const auto [secondsLow, secondsHigh, nanoseconds] = WallClockWords();
        packet = ZelScopeMarker(ZelGpuScopeMarker::CpuTimeSync,
                                std::array{secondsLow, secondsHigh, nanoseconds, Low32(counter), High32(counter)});
    }
    std::ranges::copy(packet, memory.HostAddress<uint32_t>());
}

void ZelGpuScope::TimeStampIB1Internal(const ZelMemObj& buffer, uint32_t value) const
{
    const ZelTraceSpan span("TimeStampIB1Internal", ZelTraceGroupScopeSampling);
    // Goes behind the time sync record when there is one, matching the space that Init leaves
    // before the GPU's part.
    std::ranges::copy(ZelScopeMarker(ZelGpuScopeMarker::Submission, std::array{value, SubmissionMarkerValue1}),
                      buffer.HostAddress<uint32_t>() + (Has(ZelGpuScopeFlagTimeSync) ? ZelScopeMarkerWords : 0));
}

std::array<uint32_t, 3> ZelGpuScope::WallClockWords()
{
    uint64_t seconds = 0;
    uint32_t microseconds = 0;
    ZelOsUtils::CurrentTime(seconds, microseconds);
    // 250000 microseconds become 250000000 nanoseconds. Anything below a full second fits in 32
    // bits.
    return {Low32(seconds), High32(seconds), microseconds * NanosecondsPerMicrosecond};
}

// ---- Releasing and retiring ----

void ZelGpuScope::ReleaseScopeBuffer(ZelMemObj* buffer)
{
    if (!buffer) return;

    const EventLock lock(m_event);
    // Checked under the lock that DropAllBuffers also takes after the flags are cleared: a buffer
    // is either listed in time to be dropped there, or sees the scope disabled and is dropped
    // here. When the list cannot grow, the buffer's samples are lost but its reference is not
    // leaked.
    if (!IsEnabled() || !m_pendingBuffers.Append(buffer)) DropEntry(buffer, Allocator());
}

// A tool-driven scope takes no buffers, so nothing would ever retire its marks.
void ZelGpuScope::MarkEndOfFrame()
{
    // The mark queues behind the buffers released before it, so its line follows their text.
    if (!m_toolDriven) ReleaseScopeBuffer(EndOfFrame());
}

// Moves what has retired to the parse list, then wakes the parser thread or, without one, parses
// on the calling thread. A parse error is acted on after the lock is given up, because Disable
// joins a thread that may need that lock to finish.
void ZelGpuScope::RetirePendingBuffers(const ZelAllocatorStack* allocator, bool wait)
{
    {
        // Inline parsing keeps the lock, which leaves the line and the file to one thread at a time.
        const EventLock lock(m_event);
        if (!IsEnabled()) return;
        const bool moved = MoveRetiredBuffers(wait);
        if (moved && m_threadRunning) m_event->Signal();
        if (moved && !m_threadRunning) ParseAvailableBuffers(allocator);
    }

    // Also for the parser thread, which cannot join itself.
    if (m_parseFailed) Disable(allocator);
}

bool ZelGpuScope::MoveRetiredBuffers(bool wait)
{
    bool moved = false;
    // Looks at the head alone, to keep the order of release. If A and C have retired but B between
    // them has not, a call without waiting moves A and leaves B and C.
    while (ZelMemObj* entry = ZelLinkedList::GetData<ZelMemObj>(m_pendingBuffers.Head())) {
        // The mark is tested first, since it is no real object and must not be dereferenced.
        if (entry != EndOfFrame() && !entry->IsObjImmediateFree()) {
            if (!wait) break;
            ZelOsUtils::Usleep(RetirePollMicroseconds);
            continue;
        }
        // Appended before it is removed, so that an entry stays pending if the parse list cannot
        // grow. That also ends a waiting call.
        if (!m_parseBuffers.Append(entry)) break;
        m_pendingBuffers.DeleteEntry(m_pendingBuffers.Head());
        moved = true;
    }
    return moved;
}

void ZelGpuScope::DropEntry(ZelMemObj* entry, const ZelAllocatorStack* allocator)
{
    // A mark holds no reference to give back.
    if (entry != EndOfFrame()) entry->DecrementRefCount(allocator, ZelTagMode::DeferIfInUse);
}

void ZelGpuScope::DropAllBuffers(const ZelAllocatorStack* allocator)
{
    const EventLock lock(m_event);
    // Entries still pending or waiting to be parsed are dropped without becoming text.
    for (ZelLinkedList* list : {&m_freeBuffers, &m_pendingBuffers, &m_parseBuffers}) {
        for (ZelMemObj* entry : list->Items<ZelMemObj>())
            DropEntry(entry, allocator);
        list->Destroy();
    }
}

// ---- Parsing ----

void ZelGpuScope::ParseAvailableBuffers(const ZelAllocatorStack* allocator)
{
    // Locks just for the removal, so that the parser thread does not hold up releases while it
    // parses. On the inline path RetirePendingBuffers already holds this lock, so the code relies
    // on the mutex being recursive.
    const auto takeEntry = [this] {
        const EventLock lock(m_event);
        return m_parseBuffers.PopHead<ZelMemObj>();
    };
    while (ZelMemObj* entry = takeEntry()) {
        if (entry == EndOfFrame()) {
            LogData("M,F");
            EmitLine();
        } else {
            ParseScopeBuffer(entry);
            RecycleBuffer(entry, allocator);
        }
    }
}

// The parser thread leaves the freeing to the device, and so to a thread of the application.
void ZelGpuScope::RecycleBuffer(ZelMemObj* buffer, const ZelAllocatorStack* allocator)
{
    const EventLock lock(m_event);
    // With seven buffers on the list this one becomes the eighth; with eight, or if the list
    // cannot grow, its reference is given up instead.
    if (m_freeBuffers.Count() < MaxFreeBuffers && m_freeBuffers.Append(buffer)) return;
    buffer->DecrementRefCount(allocator, m_threadRunning ? ZelTagMode::Defer : ZelTagMode::DeferIfInUse);
}

ZelResult ZelGpuScope::StartParserThread()
{
    // Held during creation, so that the new thread cannot get past its first lock before m_thread
    // and m_threadRunning are set.
    const EventLock lock(m_event);
    m_threadRunning = ZelOsUtils::ThreadCreate(ParseScopeBufferThreadFunc, this, m_thread) == ZelSuccess;
    return m_threadRunning ? ZelSuccess : ZelErrorGeneral;
}

void ZelGpuScope::StopParserThread()
{
    {
        const EventLock lock(m_event);
        m_stopRequested = true;
        if (!m_threadRunning) return;
        m_event->Signal();
    }
    // Joined without the lock, which the thread needs for its last pass. m_threadRunning stays
    // true until then, so that RecycleBuffer goes on deferring its frees.
    ZelOsUtils::ThreadJoin(m_thread);

    const EventLock lock(m_event);
    m_threadRunning = false;
}

// The request to stop is read before each pass, so that a last one follows it.
void* ZelGpuScope::ParseScopeBufferThreadFunc(void* argument)
{
    ZelGpuScope& scope = *static_cast<ZelGpuScope*>(argument);
    // A parse error ends the loop too. The thread then just returns, and a later
    // RetirePendingBuffers call on another thread does the disabling.
    for (bool stop = false; !stop && !scope.m_parseFailed;) {
        {
            const EventLock lock(scope.m_event);
            scope.m_event->Wait();
            stop = scope.m_stopRequested;
        }
        // Empties the whole parse list, so one wake-up can serve several buffers.
        scope.ParseAvailableBuffers(scope.Allocator());
    }
    return nullptr;
}
