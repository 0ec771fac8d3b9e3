/*
 * Runs submissions on one worker thread per context and lets callers wait for, or react to, the
 * timestamps that retire. Issue queues a job; the context's worker in Work waits until the job's
 * condition and any hold allow it, runs it through a GpuCommandProcessor, then advances the
 * timeline and fires the watches that are due. The state is shared under m_mutex, and changes that
 * can end a wait are announced on m_changed. FindContext, Adopt, AddWatch, RunWatches and
 * WaitUntil expect their caller to hold that mutex.
 */
#include "krn/scheduler.h"

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Nobody tells us when a foreign descriptor becomes readable.
constexpr uint32_t PollMilliseconds = 1;

} // namespace

bool KrnTimeline::HasRetired(uint32_t timestamp) const
{
    // Compare subtracts modulo 2^32, so the order survives a wrap while the two lie less than 2^31
    // apart: retired 2 against 0xfffffffe gives 4, which counts as retired. The test for retired 0
    // is needed because 0 against 0xfffffff0 would give 16 and pass before any job had run. An
    // ended timeline satisfies every timestamp, so nobody waits for a context that is gone.
    return ended || timestamp == 0 || (retired != 0 && Compare(retired, timestamp) >= 0);
}

KrnDescriptor::~KrnDescriptor() { close(m_fd); }

bool KrnDescriptor::IsReadable() const
{
    pollfd request{.fd = m_fd, .events = POLLIN};
    // The timeout of 0 makes poll answer at once, which matters because the scheduler asks with
    // its mutex held.
    return poll(&request, 1, 0) == 1;
}

void KrnDescriptor::MakeReadable() const { eventfd_write(m_fd, 1); }

bool krn_syncobj::IsSignalled() const
{
    // all_of is true for an empty set, so a krn_syncobj without conditions is signalled from the
    // start; Issue relies on this for jobs that wait for nothing. Workers change the timelines'
    // plain fields, so the scheduler's mutex must be held here.
    return std::all_of(timestamps.begin(), timestamps.end(),
                       [](auto& at) { return at.first->HasRetired(at.second); }) &&
           std::all_of(descriptors.begin(), descriptors.end(), [](auto& fd) { return fd->IsReadable(); });
}

KrnScheduler::KrnScheduler(GpuMemory& memory, GpuMonitor& monitor) : m_memory(memory), m_monitor(monitor)
{
    ResetVisibility();
}

KrnScheduler::~KrnScheduler()
{
    // Contexts returns a copy, so DestroyContext can take entries out of the map during the loop.
    // It locks the mutex itself, hence the lock below comes only afterwards. m_poller is joined
    // after this body, which would never end without m_isShuttingDown.
    for (const KrnContextInfo& context : Contexts())
        DestroyContext(context.id);
    const Lock lock(m_mutex);
    m_isShuttingDown = true;
    m_changed.notify_all();
}

KrnScheduler::Context* KrnScheduler::FindContext(uint32_t context) const
{
    const auto found = m_contexts.find(context);
    return found != m_contexts.end() ? found->second.get() : nullptr;
}

uint32_t KrnScheduler::CreateContext(uint32_t flags)
{
    const Lock lock(m_mutex);
    // The map holds the Context by pointer, so the reference that the worker keeps stays valid
    // when other contexts come and go.
    Context& context = *(m_contexts[m_nextContext] = std::make_unique<Context>());
    context.flags = flags;
    // The worker locks m_mutex before it reads context.worker, so it cannot see the member before
    // this assignment is complete.
    context.worker = std::jthread([this, &context] { Work(context); });
    return m_nextContext++;
}

int KrnScheduler::DestroyContext(uint32_t context)
{
    Lock lock(m_mutex);
    // Extracting the node hides the context from new calls but keeps it alive in this frame until
    // its worker has been joined.
    const auto node = m_contexts.extract(context);
    if (node.empty()) return KrnStatusBadParameter;
    // This fulfils every wait on the timeline: RunWatches fires the watches that lacked only this
    // context, and the worker drops its queued jobs once it sees the flag.
    node.mapped()->timeline->ended = true;
    RunWatches();
    m_changed.notify_all();
    // The worker needs the mutex to leave Work, so joining it under the lock would deadlock.
    lock.unlock();

    node.mapped()->worker.request_stop();
    node.mapped()->worker.join();
    return KrnStatusOk;
}

std::optional<KrnTimeline> KrnScheduler::Timeline(uint32_t context) const
{
    const Lock lock(m_mutex);
    const Context* found = FindContext(context);
    return found != nullptr ? std::optional(*found->timeline) : std::nullopt;
}

int KrnScheduler::Issue(const KrnSubmission& submission, krn_syncobj* waitFor)
{
    const Lock lock(m_mutex);
    Context* context = FindContext(submission.context);
    if (context == nullptr || submission.timestamp == 0) return KrnStatusBadParameter;
    if (waitFor != nullptr && !m_syncObjects.contains(waitFor)) return KrnStatusBadParameter;

    m_monitor.OnIssue(submission);
    context->timeline->issued = submission.timestamp;
    // The job takes its own copy of the condition, so the sync object may be destroyed as soon as
    // the issue returns.
    context->jobs.push_back({submission, waitFor != nullptr ? *waitFor : krn_syncobj{}});
    m_changed.notify_all();
    return KrnStatusOk;
}

void KrnScheduler::Work(Context& context)
{
    GpuCommandProcessor processor(m_memory, m_monitor);
    KrnTimeline& timeline = *context.timeline;
    Lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [&] { return timeline.ended || !context.jobs.empty(); });
        if (timeline.ended) return;
        const Job job = std::move(context.jobs.front());
        context.jobs.pop_front();

        const auto mayStart = [&] {
            return (!m_isHeld || m_stepsStarted < m_stepsAllowed) && job.waitFor.IsSignalled();
        };
        // Retirements are announced on m_changed, so the wait polls only if the job also depends
        // on descriptors.
        WaitUntil(
            lock, [&] { return timeline.ended || mayStart(); }, !job.waitFor.descriptors.empty());
        if (timeline.ended) return;
        // The hold may change while the job runs without the lock, so its state at the start
        // decides whether the job counts as a step both here and on retirement.
        const bool isStep = m_isHeld;
        m_stepsStarted += isStep;

        // A context with KrnContextIfh skips the processor, yet its timestamps retire in order
        // like any others.
        if ((context.flags & KrnContextIfh) == 0) {
            const auto visibility = m_visibility;
            const std::stop_token stop = context.worker.get_stop_token();
            lock.unlock();
            processor.Run(job.submission, visibility, stop);
            lock.lock();
        }

        // The registers are stored under the same lock as the retired timestamp, so whoever sees
        // the timestamp also finds the registers that go with it. Watches must run after the
        // timeline has moved, or they would miss this job.
        context.registers = processor.Registers();
        timeline.retired = job.submission.timestamp;
        m_stepsRetired += isStep;
        RunWatches();
        m_changed.notify_all();
    }
}

bool KrnScheduler::WaitUntil(Lock& lock, const std::function<bool()>& done, bool poll, uint32_t timeLimit)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeLimit);
    // The condition is tested before the deadline, so a time limit of 0 still succeeds if it
    // already holds. The lock is released while sleeping, so callers must not rely on anything
    // they looked up before, unless they hold a copy or a share of it.
    while (!done()) {
        if (timeLimit != KrnWaitForever && Clock::now() >= deadline) return false;
        if (poll)
            m_changed.wait_for(lock, std::chrono::milliseconds(PollMilliseconds));
        else if (timeLimit != KrnWaitForever)
            m_changed.wait_until(lock, deadline);
        else
            m_changed.wait(lock);
    }
    return true;
}

int KrnScheduler::WaitForTimestamp(uint32_t context, uint32_t timestamp, uint32_t timeLimit)
{
    Lock lock(m_mutex);
    const Context* found = FindContext(context);
    if (found == nullptr) return KrnStatusBadParameter;
    // Sharing the timeline keeps it valid if the context is destroyed during the wait, which then
    // ends with KrnStatusOk because the timeline has ended.
    const std::shared_ptr<const KrnTimeline> timeline = found->timeline;

    // As after a failed issue: the wait could never end.
    if (timestamp != 0 && (timeline->issued == 0 || KrnTimeline::Compare(timeline->issued, timestamp) < 0))
        return KrnStatusBadParameter;
    return WaitUntil(
               lock, [&] { return timeline->HasRetired(timestamp); }, false, timeLimit)
               ? KrnStatusOk
               : KrnStatusTimeout;
}

int KrnScheduler::WhenRetired(uint32_t context, uint32_t timestamp, std::function<void()> action)
{
    const Lock lock(m_mutex);
    const Context* found = FindContext(context);
    if (found == nullptr) return KrnStatusBadParameter;
    // If the timestamp has already retired, the action runs within this call. It runs with the
    // mutex held, so it must not call back into the scheduler.
    AddWatch({{.timestamps = {{found->timeline, timestamp}}}, std::move(action)});
    return KrnStatusOk;
}

void KrnScheduler::AddWatch(Watch watch)
{
    if (!watch.condition.descriptors.empty() && !m_poller.joinable())
        m_poller = std::jthread([this] { PollWatches(); });
    m_watches.push_back(std::move(watch));
    RunWatches();
    m_changed.notify_all();
}

void KrnScheduler::RunWatches()
{
    // erase_if tests each watch once and removes those that are due, so an action runs a single
    // time.
    std::erase_if(m_watches, [](const Watch& watch) {
        const bool isDue = watch.condition.IsSignalled();
        if (isDue) watch.action();
        return isDue;
    });
}

void KrnScheduler::PollWatches()
{
    Lock lock(m_mutex);
    while (!m_isShuttingDown) {
        RunWatches();
        // Without watches there is nothing to poll, so the thread sleeps until AddWatch or the
        // destructor notifies it.
        if (m_watches.empty())
            m_changed.wait(lock);
        else
            m_changed.wait_for(lock, std::chrono::milliseconds(PollMilliseconds));
    }
}

krn_syncobj* KrnScheduler::Adopt(krn_syncobj condition)
{
    auto object = std::make_unique<krn_syncobj>(std::move(condition));
    // The object's address serves as the handle. Other methods look it up in m_syncObjects before
    // they dereference it.
    krn_syncobj* handle = object.get();
    m_syncObjects[handle] = std::move(object);
    return handle;
}

int KrnScheduler::CreateSyncObject(krn_syncobj*& object, uint32_t context, uint32_t timestamp)
{
    const Lock lock(m_mutex);
    const Context* found = FindContext(context);
    if (found == nullptr) return KrnStatusBadParameter;
    object = Adopt({.timestamps = {{found->timeline, timestamp}}});
    return KrnStatusOk;
}

int KrnScheduler::ImportSyncObject(krn_syncobj*& object, int fd)
{
    if (fcntl(fd, F_GETFD) < 0) return KrnStatusBadParameter;
    const Lock lock(m_mutex);
    // The sync object takes over the descriptor, which is closed with its last holder. On the
    // failure above it stays with the caller.
    object = Adopt({.descriptors = {std::make_shared<const KrnDescriptor>(fd)}});
    return KrnStatusOk;
}

int KrnScheduler::MergeSyncObjects(krn_syncobj*& object, krn_syncobj* first, krn_syncobj* second)
{
    const Lock lock(m_mutex);
    if (!m_syncObjects.contains(first) || !m_syncObjects.contains(second)) return KrnStatusBadParameter;
    // The merged object shares timelines and descriptors with its sources, which remain valid and
    // can be destroyed separately.
    krn_syncobj merged = *first;
    merged.timestamps.insert(second->timestamps.begin(), second->timestamps.end());
    merged.descriptors.insert(second->descriptors.begin(), second->descriptors.end());
    object = Adopt(std::move(merged));
    return KrnStatusOk;
}

int KrnScheduler::DestroySyncObject(krn_syncobj* object)
{
    const Lock lock(m_mutex);
    return m_syncObjects.erase(object) == 1 ? KrnStatusOk : KrnStatusBadParameter;
}

int KrnScheduler::WaitForSyncObject(krn_syncobj* object, uint32_t timeLimit)
{
    Lock lock(m_mutex);
    if (!m_syncObjects.contains(object)) return KrnStatusBadParameter;
    // The wait releases the lock, and another thread may destroy the object meanwhile, hence the
    // copy.
    const krn_syncobj condition = *object;
    return WaitUntil(
               lock, [&] { return condition.IsSignalled(); }, !condition.descriptors.empty(), timeLimit)
               ? KrnStatusOk
               : KrnStatusTimeout;
}

int KrnScheduler::ExportSyncObject(krn_syncobj* object, int& fd)
{
    const Lock lock(m_mutex);
    if (!m_syncObjects.contains(object)) return KrnStatusBadParameter;
    const int ours = eventfd(0, EFD_CLOEXEC);
    if (ours < 0) return KrnStatusOutOfMemory;
    // From here the KrnDescriptor owns our end, so it is closed if the duplication fails.
    const auto descriptor = std::make_shared<const KrnDescriptor>(ours);
    const int theirs = fcntl(ours, F_DUPFD_CLOEXEC, 0);
    if (theirs < 0) return KrnStatusOutOfMemory;

    // Both descriptors refer to one eventfd, so the caller's end stays readable after the watch is
    // erased and ours is closed. For a condition that is already signalled, this happens before
    // the call returns.
    AddWatch({*object, [descriptor] { descriptor->MakeReadable(); }});
    fd = theirs;
    return KrnStatusOk;
}

void KrnScheduler::SetHeld(bool held)
{
    const Lock lock(m_mutex);
    m_isHeld = held;
    m_changed.notify_all();
}

void KrnScheduler::Step()
{
    Lock lock(m_mutex);
    // With 4 steps started, this allows a fifth: one worker of any context raises m_stepsStarted
    // to 5, and the others see 5 < 5 fail. The wait then lasts until 5 steps have retired,
    // including an earlier one still running, or until the hold is lifted.
    const uint64_t step = m_stepsAllowed = m_stepsStarted + 1;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_stepsRetired >= step || !m_isHeld; });
}

void KrnScheduler::SetVisibility(const GpuCommandProcessor::Visibility& visibility)
{
    const Lock lock(m_mutex);
    // A submission that is already running keeps the copy it started with.
    m_visibility = visibility;
}

void KrnScheduler::ResetVisibility()
{
    const Lock lock(m_mutex);
    m_visibility.fill(~0u);
}

std::vector<KrnContextInfo> KrnScheduler::Contexts() const
{
    const Lock lock(m_mutex);
    std::vector<KrnContextInfo> contexts;
    for (const auto& [id, context] : m_contexts)
        contexts.push_back({.id = id, .flags = context->flags});
    return contexts;
}

size_t KrnScheduler::SyncObjectCount() const
{
    const Lock lock(m_mutex);
    return m_syncObjects.size();
}

GpuRegisters KrnScheduler::Registers(uint32_t context) const
{
    const Lock lock(m_mutex);
    const Context* found = FindContext(context);
    return found != nullptr ? found->registers : GpuRegisters{};
}
