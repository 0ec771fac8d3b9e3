// Worker threads, one on each CPU, that share a large CPU copy between them in bands of rows.
#pragma once

#include "blt/core/device.h"

#include <atomic>
#include <optional>

constexpr uint32_t BltMaxMiddleBands = 32;
constexpr uint32_t BltMaxBands = BltMaxMiddleBands + 2;

struct BltBand {
    int32_t first = 0; // rows below the top of the rectangle
    int32_t rows = 0;

    bool operator==(const BltBand&) const = default;
};

// Cuts a destination rectangle into a head and a tail that end and start on a multiple of `alignment`, where they are
// needed, and up to `middleBands` bands between them. Returns the number of bands.
uint32_t BltCutBands(const BltRect& dstRect, uint32_t alignment, uint32_t middleBands,
                     std::span<BltBand, BltMaxBands> bands);

class BltCopyWorkers final : public BltBase {
public:
    // Null without memory or a mutex. The threads start with the first copy that is worth them.
    static BltCopyWorkers* Create(const BltDevice& device, const BltSyncUtils& sync);
    ~BltCopyWorkers() override;

    // Nothing when the copy is left to the caller's thread.
    std::optional<BltResult> TryCopy(const BltExecSwCopy& copy);

private:
    enum class State {
        NotStarted,
        Running,
        Disabled, // for good
    };

    struct Worker {
        BltHandle thread = nullptr;
        BltHandle start = nullptr;
        BltHandle done = nullptr;
        uint32_t cpu = 0;
        BltCopyWorkers* owner = nullptr;
        bool woken = false; // for the current copy
    };

    // The request points at the members that follow it.
    struct WorkItem {
        BltExecSwCopy request;
        BltSurface src;
        BltSurface dst;
        BltRect srcRect;
        BltRect dstRect;
        BltRect clipRect;
        BltResult result = BltSuccess;
    };

    BltCopyWorkers(const BltDevice& device, const BltSyncUtils& sync);

    bool IsWorthBands(const BltExecSwCopy& copy) const;
    void CloneBltExecSwCopyForMtWorkloads(const BltExecSwCopy& copy);
    uint32_t Wake(uint32_t onlineMask, uint32_t maxWorkers);
    bool WaitForWoken();

    void MtInit();
    bool StartWorkers();
    void MtSWCopyDestroyWorkerThreads();
    void StopWorker(Worker& worker);

    static void* MtSWCopyWorkerThreadFunc(void* worker);
    void CopyBands();

    template <typename... Args>
    void Log(const char* format, Args... args) const;

    const BltDevice& m_device;
    const BltSyncUtils& m_sync;
    BltHandle m_mutex = nullptr; // guards starting and stopping
    State m_state = State::NotStarted;
    std::atomic<bool> m_stop = false;
    uint32_t m_workCount = 0;
    volatile uint32_t m_itemsTaken = 0; // raised by the client's AtomicInc
    BltArray<Worker> m_workers;
    BltArray<WorkItem> m_work;
};
