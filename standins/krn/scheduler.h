// Contexts, their timestamps and the sync objects between them. Each context has a worker of its own, because a stream
// may wait for something that the application does only later. Any thread may call.
#pragma once

#include "krn/gpu_command_processor.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <set>
#include <thread>

struct KrnTimeline {
    // Timestamps may start anywhere, so 0 stands for "none yet".
    uint32_t issued = 0;
    uint32_t retired = 0;
    bool ended = false;

    static int32_t Compare(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }
    bool HasRetired(uint32_t timestamp) const;
};

class KrnDescriptor {
public:
    explicit KrnDescriptor(int fd) : m_fd(fd) {}
    KrnDescriptor(const KrnDescriptor&) = delete;
    ~KrnDescriptor();

    bool IsReadable() const;
    void MakeReadable() const;

private:
    int m_fd;
};

// Signalled once all its timestamps have retired and all its descriptors are readable.
struct krn_syncobj {
    std::set<std::pair<std::shared_ptr<const KrnTimeline>, uint32_t>> timestamps;
    std::set<std::shared_ptr<const KrnDescriptor>> descriptors;

    bool IsSignalled() const;
};

class KrnScheduler {
public:
    KrnScheduler(GpuMemory& memory, GpuMonitor& monitor);
    ~KrnScheduler();

    uint32_t CreateContext(uint32_t flags);
    int DestroyContext(uint32_t context);
    std::optional<KrnTimeline> Timeline(uint32_t context) const;

    int Issue(const KrnSubmission& submission, krn_syncobj* waitFor);
    int WaitForTimestamp(uint32_t context, uint32_t timestamp, uint32_t timeLimit);
    int WhenRetired(uint32_t context, uint32_t timestamp, std::function<void()> action);

    int CreateSyncObject(krn_syncobj*& object, uint32_t context, uint32_t timestamp);
    int ImportSyncObject(krn_syncobj*& object, int fd);
    int MergeSyncObjects(krn_syncobj*& object, krn_syncobj* first, krn_syncobj* second);
    int DestroySyncObject(krn_syncobj* object);
    int WaitForSyncObject(krn_syncobj* object, uint32_t timeLimit);
    int ExportSyncObject(krn_syncobj* object, int& fd);

    void SetHeld(bool held);
    void Step();
    void SetVisibility(const GpuCommandProcessor::Visibility& visibility);
    void ResetVisibility();
    std::vector<KrnContextInfo> Contexts() const;
    size_t SyncObjectCount() const;
    GpuRegisters Registers(uint32_t context) const;

private:
    using Lock = std::unique_lock<std::mutex>;

    struct Job {
        KrnSubmission submission;
        krn_syncobj waitFor;
    };

    struct Context {
        uint32_t flags = 0;
        std::shared_ptr<KrnTimeline> timeline = std::make_shared<KrnTimeline>();
        std::deque<Job> jobs;
        GpuRegisters registers;
        std::jthread worker; // last, so that it is joined first
    };

    struct Watch {
        krn_syncobj condition;
        std::function<void()> action; // runs under the lock
    };

    Context* FindContext(uint32_t context) const;
    krn_syncobj* Adopt(krn_syncobj condition);
    void Work(Context& context);
    bool WaitUntil(Lock& lock, const std::function<bool()>& done, bool poll, uint32_t timeLimit = KrnWaitForever);
    void AddWatch(Watch watch);
    void RunWatches();
    void PollWatches();

    GpuMemory& m_memory;
    GpuMonitor& m_monitor;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<uint32_t, std::unique_ptr<Context>> m_contexts;
    uint32_t m_nextContext = 1;
    std::map<krn_syncobj*, std::unique_ptr<krn_syncobj>> m_syncObjects;
    std::vector<Watch> m_watches;
    bool m_isShuttingDown = false;

    bool m_isHeld = false;
    uint64_t m_stepsAllowed = 0;
    uint64_t m_stepsStarted = 0;
    uint64_t m_stepsRetired = 0;
    GpuCommandProcessor::Visibility m_visibility;

    std::jthread m_poller; // started by the first watch on a foreign descriptor
};
