/*
 * Splits one large CPU copy into bands of rows and runs them on worker threads. TryCopy decides
 * whether a copy qualifies, starts the threads on first use, fills the work items, wakes workers
 * and waits for those it woke. The workers draw items from a shared counter until none is left.
 * Items and counter must be ready before a start semaphore is raised, and results are read only
 * after the done semaphores. A failed start or wait tears the threads down for good, and later
 * copies stay with the caller's thread.
 */
#include "blt/core/cpu/copy_workers.h"

#include "blt/core/cpu/sw_copy.h"

namespace {

constexpr uint32_t WaitMilliseconds = 2000;
constexpr int MaxStopAttempts = 30;
constexpr uint32_t CpuMaskBits = 32;

// Whether each destination row is made from the source row at the same offset, and from nothing that a band writes.
bool RowsAreIndependent(const BltExecSwCopy& copy, uint32_t alignment)
{
    // A band must not cut through a row of blocks. For blocks 4 rows high an alignment of 8 passes
    // and one of 2 does not.
    return !copy.flags.flip && copy.rotation == ZPXROTATION::None && copy.src->IsTopLeft() && copy.dst->IsTopLeft() &&
           !copy.IsScaled() && !BltCopyOverlapsItself(copy) &&
           IsAligned(alignment, ZpxBlockOf(copy.dst->format).height);
}

BltRect RowsOf(const BltRect& rect, const BltBand& band)
{
    // Bands count from the top of the rectangle, so the same band fits a source and a destination
    // that start at different rows.
    return {rect.left, rect.top + band.first, rect.right, rect.top + band.first + band.rows};
}

} // namespace

// Head and tail are stored first, so the bands are not in row order. For rows 3 to 30, an
// alignment of 8 and two middle bands, the result is {0, 5}, {21, 6}, {5, 8} and {13, 8}.
uint32_t BltCutBands(const BltRect& dstRect, uint32_t alignment, uint32_t middleBands,
                     std::span<BltBand, BltMaxBands> bands)
{
    const auto align = static_cast<int32_t>(alignment);
    const int32_t head = std::min(AlignUp(dstRect.top, align) - dstRect.top, dstRect.Height());
    // The head is taken off first, so a rectangle that lies between two multiples is all head.
    // Rows 3 to 5 with an alignment of 8 give a head of 2 and a tail of 0.
    const int32_t tail = std::min(dstRect.bottom % align, dstRect.Height() - head);
    const int32_t middleEnd = dstRect.Height() - tail;

    uint32_t count = 0;
    if (head > 0) bands[count++] = {0, head};
    if (tail > 0) bands[count++] = {middleEnd, tail};

    // The cap keeps the count within BltMaxBands once head and tail are added.
    const auto total = static_cast<int32_t>(std::min(middleBands, BltMaxMiddleBands));
    for (int32_t first = head, left = total; first < middleEnd && left > 0; --left) {
        // What is left is divided anew for each band, so the last one divides by one and takes the
        // whole rest.
        const int32_t share = AlignDown((middleEnd - first) / left, align);
        const int32_t rows = left == total ? std::max(share, align) : share;
        bands[count++] = {first, rows};
        first += rows;
    }
    return count;
}

BltCopyWorkers::BltCopyWorkers(const BltDevice& device, const BltSyncUtils& sync)
    : BltBase(device.SysMem()), m_device(device), m_sync(sync), m_mutex(sync.MutexCreate())
{
}

BltCopyWorkers* BltCopyWorkers::Create(const BltDevice& device, const BltSyncUtils& sync)
{
    auto* workers = new (device.SysMem()) BltCopyWorkers(device, sync);
    if (workers && workers->m_mutex) return workers;
    delete workers;
    return nullptr;
}

BltCopyWorkers::~BltCopyWorkers()
{
    // Create hands out no object without a mutex, so there are no threads to stop in this case.
    // Otherwise the threads go first, because stopping them takes the mutex.
    if (!m_mutex) return;
    MtSWCopyDestroyWorkerThreads();
    m_sync.MutexDestroy(m_mutex);
}

template <typename... Args>
void BltCopyWorkers::Log(const char* format, Args... args) const
{
    if (const BltLogFunc log = m_device.Config().pfnLog) log(format, args...);
}

std::optional<BltResult> BltCopyWorkers::TryCopy(const BltExecSwCopy& copy)
{
    if (m_state == State::Disabled || !IsWorthBands(copy)) return std::nullopt;

    uint32_t onlineMask = 0;
    const uint32_t onlineCount = m_sync.CpuGetOnlineCount(&onlineMask);
    if (onlineCount < 2) return std::nullopt;

    if (m_state == State::NotStarted) MtInit();
    // MtInit may have ended in Disabled, so the state has to be read again.
    if (m_state != State::Running) return std::nullopt;

    CloneBltExecSwCopyForMtWorkloads(copy);
    // Zero means no limit of the caller's own.
    const uint32_t maxWorkers = copy.swMaxThreads == 0 ? UINT32_MAX : std::min(copy.swMaxThreads, onlineCount);
    // If no worker was woken, no row has been copied and the caller can still do all of it.
    if (Wake(onlineMask, maxWorkers) == 0) return std::nullopt;
    if (!WaitForWoken()) {
        // The threads are torn down before the caller's thread repeats the whole copy, since a
        // late band would write to the same rows.
        MtSWCopyDestroyWorkerThreads();
        return std::nullopt;
    }

    // All bands have finished by now, and the first failure in item order becomes the result.
    for (uint32_t i = 0; i < m_workCount; i++)
        ZEL_TRY(m_work[i].result);
    return BltSuccess;
}

bool BltCopyWorkers::IsWorthBands(const BltExecSwCopy& copy) const
{
    const BltSurface& src = *copy.src;
    const uint32_t alignment = m_device.MinSwCopyHeightAlignment();
    const uint32_t bytes = src.width * src.height * ZpxBytesPerElement(src.format) * src.samples;
    return copy.swFlags.allowBands && copy.swBandCount >= 2 && copy.RectCount() == 1 && src.height > 2 * alignment &&
           src.width == copy.dst->width && src.height == copy.dst->height && bytes >= copy.swMinBytes &&
           RowsAreIndependent(copy, alignment);
}

void BltCopyWorkers::CloneBltExecSwCopyForMtWorkloads(const BltExecSwCopy& copy)
{
    std::array<BltBand, BltMaxBands> bands;
    m_workCount = BltCutBands(copy.dstRects[0], m_device.MinSwCopyHeightAlignment(), copy.swBandCount, bands);
    m_itemsTaken = 0;

    for (uint32_t i = 0; i < m_workCount; i++) {
        WorkItem& item = m_work[i];
        item = {.request = copy,
                .src = *copy.src,
                .dst = *copy.dst,
                .srcRect = RowsOf(copy.srcRects[0], bands[i]),
                .dstRect = RowsOf(copy.dstRects[0], bands[i])};
        item.src.height = item.dst.height = static_cast<uint32_t>(bands[i].rows);
        // These pointers refer to the item's own members, so they are set after the assignment
        // above, which would overwrite them. The item must stay at its address while workers run.
        item.request.src = &item.src;
        item.request.dst = &item.dst;
        item.request.srcRects = {&item.srcRect, 1};
        item.request.dstRects = {&item.dstRect, 1};
        if (copy.clipRect) {
            item.clipRect = *copy.clipRect;
            item.request.clipRect = &item.clipRect;
        }
    }
}

// From the highest CPU down.
uint32_t BltCopyWorkers::Wake(uint32_t onlineMask, uint32_t maxWorkers)
{
    uint32_t count = 0;
    for (size_t i = m_workers.size(); i-- > 0;) {
        Worker& worker = m_workers[i];
        // The mask has 32 bits, so CPU 35 is looked up under bit 3. The flag is also what
        // WaitForWoken goes by, and a worker that is not woken stays blocked on its start
        // semaphore.
        worker.woken = count < maxWorkers && (onlineMask & Bit(worker.cpu % CpuMaskBits)) != 0;
        if (!worker.woken) continue;
        m_sync.SemaphoreUnlock(&worker.start);
        ++count;
    }
    return count;
}

bool BltCopyWorkers::WaitForWoken()
{
    for (size_t i = m_workers.size(); i-- > 0;) {
        if (!m_workers[i].woken) continue;
        // The time limit applies to each worker in turn, so the whole wait can last longer than
        // one limit.
        const BltSyncStatus status = m_sync.SemaphoreWaitWithTimeout(&m_workers[i].done, WaitMilliseconds);
        if (status == BltSyncStatus::Success) continue;
        Log(status == BltSyncStatus::Timeout ? "BLTLIB: Semaphore Timeout, disabling MT"
                                             : "BLTLIB: Semaphore error, disabling MT");
        return false;
    }
    return true;
}

void BltCopyWorkers::MtInit()
{
    m_sync.MutexLock(m_mutex);
    if (m_state == State::NotStarted) m_state = StartWorkers() ? State::Running : State::Disabled;
    m_sync.MutexUnlock(m_mutex);
    // The teardown locks the same mutex, so it has to run after the unlock. It also clears up
    // whatever a failed StartWorkers left behind.
    if (m_state == State::Disabled) MtSWCopyDestroyWorkerThreads();
}

bool BltCopyWorkers::StartWorkers()
{
    if (m_workers.Allocate(SysMem(), m_sync.CpuGetTotalCount()) != BltSuccess || m_workers.empty()) return false;
    if (m_work.Allocate(SysMem(), BltMaxBands) != BltSuccess) return false;

    for (uint32_t cpu = 0; cpu < m_workers.size(); cpu++) {
        Worker& worker = m_workers[cpu];
        // The thread keeps a pointer to this element, so the array must not be reallocated while
        // threads run.
        worker = {.start = m_sync.SemaphoreCreate(), .done = m_sync.SemaphoreCreate(), .cpu = cpu, .owner = this};
        if (!worker.start || !worker.done) return false;
        m_sync.ThreadCreate(MtSWCopyWorkerThreadFunc, &worker, &worker.thread);
        if (!worker.thread) return false;
    }
    return true;
}

void BltCopyWorkers::MtSWCopyDestroyWorkerThreads()
{
    m_sync.MutexLock(m_mutex);
    // The flag is set before StopWorker raises a start semaphore, so a worker that wakes up sees
    // it and leaves its loop.
    m_stop = true;
    for (Worker& worker : m_workers) {
        if (worker.thread) StopWorker(worker);
        m_sync.SemaphoreDestroy(&worker.start);
        m_sync.SemaphoreDestroy(&worker.done);
    }
    m_workers.Reset();
    m_work.Reset();
    m_state = State::Disabled;
    m_sync.MutexUnlock(m_mutex);
}

void BltCopyWorkers::StopWorker(Worker& worker)
{
    m_sync.SemaphoreUnlock(&worker.start);
    // Only a timeout is tried again, for at most 30 waits of 2000 ms, or one minute per worker. An
    // error ends the waiting at once.
    for (int attempt = 1; attempt <= MaxStopAttempts; attempt++) {
        const BltSyncStatus status = m_sync.SemaphoreWaitWithTimeout(&worker.done, WaitMilliseconds);
        if (status == BltSyncStatus::Success) break;
        const bool timedOut = status == BltSyncStatus::Timeout;
        Log(timedOut ? "BLTLIB: Semaphore Timeout count %d" : "BLTLIB: Semaphore error count %d", attempt);
        if (!timedOut) break;
    }
    m_sync.ThreadTerminateWait(worker.thread);
}

void* BltCopyWorkers::MtSWCopyWorkerThreadFunc(void* argument)
{
    Worker& worker = *static_cast<Worker*>(argument);
    BltCopyWorkers& owner = *worker.owner;
    owner.m_sync.CpuSetThreadAffinity(worker.cpu);

    for (bool stop = false; !stop;) {
        owner.m_sync.SemaphoreWait(&worker.start);
        // The flag is read once per wake-up, so skipping the bands and leaving the loop follow
        // from the same value. `done` is raised in both cases, because StopWorker waits for it
        // too.
        stop = owner.m_stop;
        if (!stop) owner.CopyBands();
        owner.m_sync.SemaphoreUnlock(&worker.done);
    }
    return nullptr;
}

void BltCopyWorkers::CopyBands()
{
    // Subtracting one turns the raised count into an index, so no two workers get the same item.
    // Each worker overshoots once: 5 items and 3 workers leave the counter at 8, and the next copy
    // resets it.
    for (uint32_t i = m_sync.AtomicInc(&m_itemsTaken) - 1; i < m_workCount; i = m_sync.AtomicInc(&m_itemsTaken) - 1) {
        m_work[i].result = ExecSwCopyInternal(m_device, m_work[i].request);
    }
}
