/*
 * Implements fences and semaphores on top of kernel sync objects, and the waits over sets of them.
 * A payload arrives through InsertSignalCmd, Merge or ImportFd, and leaves through InsertWaitCmd,
 * ExportFd or another object's Merge. The state is the pair of m_krnObject and m_signaled, and
 * only a poll through IsSignaled turns a pending object into a signalled one; ClientWait leaves
 * the flag alone. Reset destroys the kernel object, so it must not run while another thread waits
 * on it.
 */
#include "device/submission/sync_obj.h"

#include "common/int_math.h"
#include "common/scope_exit.h"
#include "common/time_units.h"
#include "device/device.h"
#include "device/submission/queue.h"
#include "diagnostics/bin_log.h"
#include "platform/handle.h"

#include <unistd.h>

#include <chrono>

namespace {

// How long a wait for any of several fences blocks on one before it looks at the others again.
constexpr uint64_t WaitAnySlice = NanosecondsPerMillisecond;

// Rounds down to whole milliseconds, so 1,999,999 ns becomes 1 and anything under a millisecond
// becomes 0, a plain poll. NoTimeout is far above the cap and so turns into KrnWaitForever.
uint32_t ToKrnTimeout(uint64_t nanoseconds)
{
    return static_cast<uint32_t>(std::min<uint64_t>(nanoseconds / NanosecondsPerMillisecond, KrnWaitForever));
}

uint64_t NanosecondsSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<uint64_t>(std::chrono::nanoseconds(std::chrono::steady_clock::now() - start).count());
}

bool IsFencePending(VkFence fence) { return FromHandle(fence)->IsPending(); }

bool PollAny(std::span<const VkFence> fences)
{
    return std::any_of(fences.begin(), fences.end(), [](VkFence fence) { return FromHandle(fence)->IsSignaled(true); });
}

// One kernel wait for all those fences that are pending.
ZelResult WaitForPending(ZelDevice* device, std::span<const VkFence> fences, uint64_t timeout)
{
    // Signalled and unsubmitted fences are passed over here; WaitForAll accounts for the latter. A
    // lone pending fence is waited on directly, which spares the merged object.
    const auto first = std::find_if(fences.begin(), fences.end(), IsFencePending);
    if (first == fences.end()) return ZelSuccess;
    if (std::none_of(first + 1, fences.end(), IsFencePending)) return FromHandle(*first)->ClientWait(timeout);

    ZelSyncObj* all = nullptr;
    ZEL_TRY(ZelCreate(all, {.device = device, .allocator = device->Allocator(), .scope = ZelScopeCommand}));
    const ScopeExit dropAll([&] { ZelDrop(all); });

    for (const VkFence fence : fences)
        ZEL_TRY(all->Merge(FromHandle(fence)));

    // Other threads' polls may have found them all signalled in the meantime.
    return all->IsPending() ? all->ClientWait(timeout) : ZelSuccess;
}

// ImportFd takes over the descriptor only on success, so a failed import has to close it here.
// That never closes -1, which ImportFd always accepts.
ZelResult ImportOrClose(ZelSyncObj& object, int fd)
{
    const ZelResult result = object.ImportFd(fd);
    if (result != ZelSuccess) close(fd);
    return result;
}

ZelResult CopyPayload(ZelSyncObj& from, ZelSyncObj& to)
{
    // A signalled source leaves this at -1, which the import reads as an already signalled
    // payload.
    int fd = -1;
    if (!from.IsSignaled(true)) ZEL_TRY(from.ExportFd(&fd));
    return ImportOrClose(to, fd);
}

} // namespace

ZelSyncObj::ZelSyncObj(const CreateData& data)
    : ZelNonDispatchableObject(data.type, data.allocator, data.scope, data.device)
{
}

ZelResult ZelSyncObj::Init(const CreateData& data)
{
    m_signaled = data.signaled;
    return ZelSuccess;
}

bool ZelSyncObj::IsSignaled(bool poll)
{
    // A kernel wait of 0 is a poll. The kernel object stays after it signals, since other threads
    // may be blocked on it.
    if (poll && IsPending() && Device()->KrnSyncObjWait(m_krnObject, 0) == ZelSuccess) m_signaled = true;
    return m_signaled;
}

void ZelSyncObj::Reset()
{
    if (m_krnObject) Device()->KrnSyncObjDestroy(std::exchange(m_krnObject, nullptr));
    m_signalingQueue = nullptr;
    m_signaled = false;
}

ZelResult ZelSyncObj::InsertSignalCmd(const ZelQueue* queue)
{
    Reset();
    ZEL_BIN_LOG(Device(), QueueSignal, queue, this);

    krn_syncobj* object = nullptr;
    ZEL_TRY(Device()->KrnSyncObjCreate(&object, queue->KrnDevice(), queue->Context(), queue->LastTimestamp()));
    // The object must be in place before the merge, which would otherwise clone the pending wait
    // alone and lose the timestamp.
    m_krnObject = object;
    m_signalingQueue = queue;

    // No timestamp covers the waits that no issue has carried to the kernel yet.
    const ZelResult result = Merge(queue->PendingWait());
    if (result != ZelSuccess) Reset();
    return result;
}

ZelResult ZelSyncObj::InsertWaitCmd(ZelQueue* queue)
{
    if (m_signaled) return ZelSuccess;
    return m_krnObject ? queue->AddSyncWait(m_signalingQueue, this) : ZelErrorGeneral;
}

ZelResult ZelSyncObj::Merge(const ZelSyncObj* other)
{
    if (!other->IsPending()) return ZelSuccess;

    krn_syncobj* merged = nullptr;
    // The new object is built before Reset, which destroys one of its sources. A failure here
    // leaves this object unchanged.
    ZEL_TRY(m_krnObject ? Device()->KrnSyncObjMerge(&merged, m_krnObject, other->m_krnObject)
                        : Device()->KrnSyncObjClone(&merged, other->m_krnObject));
    // Compared before Reset clears the queue. Two timestamps of one queue keep that queue; those
    // of two queues leave null.
    const bool oneQueue = !m_krnObject || m_signalingQueue == other->m_signalingQueue;

    Reset();
    m_krnObject = merged;
    m_signalingQueue = oneQueue ? other->m_signalingQueue : nullptr;
    if (oneQueue) ZEL_BIN_LOG(Device(), QueueSignal, m_signalingQueue, this);
    return ZelSuccess;
}

ZelResult ZelSyncObj::ClientWait(uint64_t timeout) const
{
    if (m_signaled) return ZelSuccess;
    return m_krnObject ? Device()->KrnSyncObjWait(m_krnObject, ToKrnTimeout(timeout)) : ZelTimeout;
}

ZelResult ZelSyncObj::WaitForAll(ZelDevice* device, std::span<const VkFence> fences, uint64_t timeout)
{
    // WaitForPending skips these fences and would report success without them, so they are noted
    // first and turn the result into a time-out.
    const bool anyUnsubmitted = std::any_of(fences.begin(), fences.end(), [](VkFence handle) {
        const ZelSyncObj* fence = FromHandle(handle);
        return !fence->m_krnObject && !fence->m_signaled;
    });
    const ZelResult result = WaitForPending(device, fences, timeout);
    return anyUnsubmitted ? ZelTimeout : result;
}

// The kernel waits for one object at a time.
ZelResult ZelSyncObj::WaitForAny(std::span<const VkFence> fences, uint64_t timeout)
{
    const auto start = std::chrono::steady_clock::now();
    const auto isSubmitted = [](VkFence fence) { return FromHandle(fence)->m_krnObject != nullptr; };
    if (PollAny(fences)) return ZelSuccess;

    const auto first = std::find_if(fences.begin(), fences.end(), isSubmitted);
    if (first == fences.end()) return ZelTimeout;
    const ZelSyncObj* fence = FromHandle(*first);
    if (std::none_of(first + 1, fences.end(), isSubmitted)) return fence->ClientWait(timeout);

    // With a 5 ms timeout this blocks on the first submitted fence for 1 ms at a time and polls
    // them all after each slice, which is when another fence's signal is noticed. A timeout below
    // one slice gets a single pass.
    for (;;) {
        const ZelResult result = fence->ClientWait(std::min(timeout, WaitAnySlice));
        if (result == ZelSuccess || PollAny(fences)) return ZelSuccess;

        const bool expired = timeout < WaitAnySlice || NanosecondsSince(start) >= timeout;
        if (expired || !IsAnyOf(result, ZelTimeout, ZelNotReady)) return result;
    }
}

ZelResult ZelSyncObj::ImportFd(int fd)
{
    Reset();
    if (fd == -1) {
        m_signaled = true;
        return ZelSuccess;
    }

    krn_syncobj* object = nullptr;
    ZEL_TRY(Device()->KrnSyncObjCreateFromFD(&object, fd));
    m_krnObject = object;
    return ZelSuccess;
}

ZelResult ZelSyncObj::ExportFd(int* fd) const
{
    *fd = -1;
    if (!m_krnObject) return m_signaled ? ZelSuccess : ZelErrorOutOfHostMemory;

    int duplicate = -1;
    if (Device()->KrnSyncObjDupFD(m_krnObject, &duplicate) != ZelSuccess || duplicate == -1) {
        return ZelErrorOutOfHostMemory;
    }
    *fd = duplicate;
    return ZelSuccess;
}

ZelResult ZelSyncObj::ImportAcquireFence(int fd, ZelSyncObj* semaphore, ZelSyncObj* fence)
{
    if (!semaphore && !fence) {
        if (fd != -1) close(fd);
        return ZelSuccess;
    }

    // A descriptor can have only one owner, so it goes to one object, and CopyPayload gives the
    // fence a duplicate.
    ZEL_TRY(ImportOrClose(semaphore ? *semaphore : *fence, fd));
    if (!semaphore || !fence) return ZelSuccess;

    const ZelResult result = CopyPayload(*semaphore, *fence);
    // Both are emptied, so that the semaphore does not keep a payload that the fence failed to
    // get.
    if (result != ZelSuccess) {
        semaphore->Reset();
        fence->Reset();
    }
    return result;
}
