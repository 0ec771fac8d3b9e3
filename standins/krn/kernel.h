// The one kernel behind every open of the library: devices, counters and the calls that tests make fail.
#pragma once

#include "call_gate.h"
#include "krn/scheduler.h"

class KrnKernel {
public:
    static KrnKernel& Get();
    static std::span<const KrnChip> AllChips();

    CallGate& Calls() { return m_calls; }
    // The successful allocations whose host address a test withholds.
    CallGate& Unmapped() { return m_unmapped; }
    GpuMemory& Memory() { return m_memory; }
    GpuMonitor& Monitor() { return m_monitor; }
    KrnScheduler& Scheduler() { return m_scheduler; }

    // Counts a call, and gives the status with which it is to fail, if any.
    int Enter(const std::string& function) { return m_calls.Enter(function); }
    int Enter(const std::string& function, uint32_t device);

    void OpenLibrary();
    int CloseLibrary();
    uint32_t OpenDevice();
    int CloseDevice(uint32_t device);
    uint32_t ChipId(uint32_t device) const;

    int SelectCounter(uint32_t context, krn_perfcountergroupid group, uint32_t countable, uint32_t& lowRegister);
    int DeselectCounter(uint32_t context, krn_perfcountergroupid group, uint32_t countable);
    void DeselectCounters(uint32_t context);

    void Reset();
    void RefuseCounterGroup(krn_perfcountergroupid group);
    KrnLiveObjects LiveObjects() const;

private:
    using Counter = std::pair<krn_perfcountergroupid, uint32_t>;

    mutable std::mutex m_mutex;
    size_t m_libraryOpens = 0;
    std::map<uint32_t, uint32_t> m_chipIds; // by device handle
    uint32_t m_nextDevice = 1;
    std::map<Counter, uint32_t> m_counterRegisters;
    std::multiset<std::pair<uint32_t, Counter>> m_selections; // with their contexts
    std::set<krn_perfcountergroupid> m_refusedGroups;

    CallGate m_calls;
    CallGate m_unmapped;
    GpuMemory m_memory;
    GpuMonitor m_monitor;
    KrnScheduler m_scheduler{m_memory, m_monitor};
};
