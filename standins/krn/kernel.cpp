/*
 * Keeps the state that all callers of the library share: how often it is open, which device
 * handles are live and on which chip, and which counters each context has selected. A device opens
 * only while the library is open, and its handle then has to pass Enter before a call may look up
 * its chip. One mutex guards these maps and counts, while the scheduler, memory, monitor and call
 * gates are called before it is taken. Reset clears what tests have set up but leaves open handles
 * and selections alone.
 */
#include "krn/kernel.h"

#include <cstdlib>
#include <cstring>

namespace {

// The ids by which this kernel reports each GPU: the model's code in bits 24-31, a second id of one revision in bits
// 16-23, the revision in bits 0-15.
constexpr KrnChip Chips[] = {
    {"Bral-100", "Bral", 2, 100, 0x21000064},  {"Bral-102", "Bral", 2, 102, 0x21000066},
    {"Bral-200", "Bral", 2, 200, 0x210000C8},  {"Bral-500", "Bral", 2, 500, 0x210001F4},
    {"Bral-520", "Bral", 2, 520, 0x21000208},  {"Bral-600", "Bral", 2, 600, 0x21000258},
    {"Bral-601", "Bral", 2, 601, 0x21000259},  {"Bral-700", "Bral", 2, 700, 0x210002BC},
    {"Bral-768", "Bral", 2, 768, 0x21000300},  {"Dapt-100", "Dapt", 2, 100, 0x22000064},
    {"Elqo-100", "Elqo", 2, 100, 0x23000064},  {"Elqo-101", "Elqo", 2, 101, 0x23000065},
    {"Elqo-200", "Elqo", 2, 200, 0x230000C8},  {"Elqo-500", "Elqo", 2, 500, 0x230001F4},
    {"Elqo-501", "Elqo", 2, 501, 0x230001F5},  {"Fipp-100", "Fipp", 2, 100, 0x24000064},
    {"Fipp-200", "Fipp", 2, 200, 0x240000C8},  {"Fipp-220", "Fipp", 2, 220, 0x240000DC},
    {"Fipp-300", "Fipp", 2, 300, 0x2400012C},  {"Fipp-500", "Fipp", 2, 500, 0x240001F4},
    {"Gorv-100", "Gorv", 3, 100, 0x31000064},  {"Hule-0", "Hule", 3, 0, 0x32000000},
    {"Hule-100", "Hule", 3, 100, 0x32000064},  {"Iset-0", "Iset", 3, 0, 0x33000000},
    {"Iset-100", "Iset", 3, 100, 0x33000064},  {"Iset-200", "Iset", 3, 200, 0x330000C8},
    {"Iset-210", "Iset", 3, 210, 0x330000D2},  {"Jarv-10", "Jarv", 4, 10, 0x4200000A},
    {"Jarv-20", "Jarv", 4, 20, 0x42000014},    {"Jarv-30", "Jarv", 4, 30, 0x4200001E},
    {"Jarv-31", "Jarv", 4, 31, 0x4200001F},    {"Jarv-100", "Jarv", 4, 100, 0x42000064},
    {"Kelm-100", "Kelm", 4, 100, 0x43000064},  {"Lurd-100", "Lurd", 4, 100, 0x44000064},
    {"Mosk-100", "Mosk", 4, 100, 0x45000064},  {"Nebb-100", "Nebb", 4, 100, 0x46000064},
    {"Olst-100", "Olst", 4, 100, 0x47000064},  {"Quen-100", "Quen", 4, 100, 0x49000064},
    {"Quen-200", "Quen", 4, 200, 0x490000C8},  {"Quen-300", "Quen", 4, 300, 0x4900012C},
    {"Quen-300b", "Quen", 4, 300, 0x4901012C}, {"Quen-400", "Quen", 4, 400, 0x49000190},
    {"Ravo-100", "Ravo", 4, 100, 0x4A000064},  {"Ravo-200", "Ravo", 4, 200, 0x4A0000C8},
    {"Sulv-10", "Sulv", 5, 10, 0x5100000A},    {"Tind-10", "Tind", 5, 10, 0x5200000A},
    {"Umbr-10", "Umbr", 5, 10, 0x5300000A},    {"Umbr-20", "Umbr", 5, 20, 0x53000014},
    {"Vorn-10", "Vorn", 5, 10, 0x5400000A},    {"Wolk-10", "Wolk", 5, 10, 0x5500000A},
};

// Reads the environment at each call, so a changed variable counts from the next device open on.
// The name must match a table entry exactly, case included; an unknown one gives null, which
// OpenDevice turns into KrnNoDevice.
const KrnChip* ChosenChip()
{
    const char* variable = std::getenv("KORVIA_CHIP");
    // A variable that is set but empty counts as unset.
    const char* name = variable != nullptr && *variable != '\0' ? variable : "Ravo-100";
    for (const KrnChip& chip : Chips)
        if (std::strcmp(chip.name, name) == 0) return &chip;

    std::string names;
    for (const KrnChip& chip : Chips)
        names.append(" ").append(chip.name);
    std::fprintf(stderr, "korvia-gpu: KORVIA_CHIP=%s is none of:%s\n", name, names.c_str());
    return nullptr;
}

} // namespace

std::span<const KrnChip> KrnKernel::AllChips() { return Chips; }

KrnKernel& KrnKernel::Get()
{
    // A function-local static is built at the first call, and C++ makes that safe when several
    // threads arrive at once.
    static KrnKernel kernel;
    return kernel;
}

int KrnKernel::Enter(const std::string& function, uint32_t device)
{
    // The gate comes first, so a call is counted, and can be made to fail, even when its device
    // handle is bad.
    if (const int status = Enter(function)) return status;
    const std::lock_guard lock(m_mutex);
    return m_chipIds.contains(device) ? KrnStatusOk : KrnStatusBadParameter;
}

void KrnKernel::OpenLibrary()
{
    const std::lock_guard lock(m_mutex);
    m_libraryOpens++;
}

int KrnKernel::CloseLibrary()
{
    const std::lock_guard lock(m_mutex);
    // The count is unsigned, so a close without an open must stop here or it would wrap to a huge
    // number of opens.
    if (m_libraryOpens == 0) return KrnStatusFailure;
    m_libraryOpens--;
    return KrnStatusOk;
}

uint32_t KrnKernel::OpenDevice()
{
    const KrnChip* chip = ChosenChip();
    // The trace is opened even if the device open then fails for want of a chip or an open
    // library.
    m_monitor.OpenTrace();
    const std::lock_guard lock(m_mutex);
    if (chip == nullptr || m_libraryOpens == 0) return KrnNoDevice;
    // Handles start at 1 and are not reused: open, close and open again gives 1 and then 2, so a
    // stale handle cannot reach a newer device.
    m_chipIds[m_nextDevice] = chip->id;
    return m_nextDevice++;
}

int KrnKernel::CloseDevice(uint32_t device)
{
    const std::lock_guard lock(m_mutex);
    // erase gives the number of entries removed, 0 or 1, so closing the same handle twice fails
    // the second time.
    return m_chipIds.erase(device) == 1 ? KrnStatusOk : KrnStatusBadParameter;
}

uint32_t KrnKernel::ChipId(uint32_t device) const
{
    const std::lock_guard lock(m_mutex);
    // at() throws for a handle that is not open, so callers pass the handle through Enter first.
    return m_chipIds.at(device);
}

int KrnKernel::SelectCounter(uint32_t context, krn_perfcountergroupid group, uint32_t countable, uint32_t& lowRegister)
{
    if (group >= KrnCounterGroupCount || !m_scheduler.Timeline(context)) return KrnStatusBadParameter;
    const std::lock_guard lock(m_mutex);
    if (m_refusedGroups.contains(group)) return KrnStatusNotSupported;

    // A counter has the same registers in every context.
    const Counter counter{group, countable};
    // Each counter takes two registers, low and then high, so the third distinct counter starts 4
    // above the first. Entries stay in the map after a deselect; the map's size therefore always
    // gives the next free pair.
    const uint32_t nextFree = GpuFirstCounterRegister + 2 * m_counterRegisters.size();
    // try_emplace leaves a known counter's registers as they are, and nextFree goes unused then.
    lowRegister = m_counterRegisters.try_emplace(counter, nextFree).first->second;
    // The set is a multiset: a counter selected twice in one context has to be deselected twice.
    m_selections.insert({context, counter});
    return KrnStatusOk;
}

int KrnKernel::DeselectCounter(uint32_t context, krn_perfcountergroupid group, uint32_t countable)
{
    const std::lock_guard lock(m_mutex);
    // extract takes out one matching entry, where erase by key would drop every selection of this
    // counter in the context.
    return m_selections.extract({context, {group, countable}}).empty() ? KrnStatusBadParameter : KrnStatusOk;
}

void KrnKernel::DeselectCounters(uint32_t context)
{
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_selections, [&](const auto& selection) { return selection.first == context; });
}

void KrnKernel::Reset()
{
    m_scheduler.SetHeld(false);
    m_scheduler.ResetVisibility();
    m_memory.SetGmemSize(GpuMemory::DefaultGmemSize);
    m_monitor.Reset();
    m_calls.Reset();
    m_unmapped.Reset();
    // Only the refused groups need this lock. Devices, library opens, selections and counter
    // registers outlive a reset, so LiveObjects still shows what a test has left open.
    const std::lock_guard lock(m_mutex);
    m_refusedGroups.clear();
}

void KrnKernel::RefuseCounterGroup(krn_perfcountergroupid group)
{
    const std::lock_guard lock(m_mutex);
    m_refusedGroups.insert(group);
}

KrnLiveObjects KrnKernel::LiveObjects() const
{
    // These three counts are read before the lock is taken, so with other threads at work the
    // result is not a snapshot of one moment.
    KrnLiveObjects live{.contexts = m_scheduler.Contexts().size(),
                        .allocations = m_memory.AllocationCount(),
                        .syncObjects = m_scheduler.SyncObjectCount()};
    const std::lock_guard lock(m_mutex);
    live.libraryOpens = m_libraryOpens;
    live.deviceOpens = m_chipIds.size();
    live.counterSelections = m_selections.size();
    return live;
}
