#include "krn/kernel.h"

#include "common/chip_id.h"

#include <cstdlib>

namespace {

const ZelKnownChip* ChosenChip()
{
    const char* variable = std::getenv("KORVIA_CHIP");
    const char* name = variable != nullptr && *variable != '\0' ? variable : "Ravo-100";
    if (const ZelKnownChip* chip = ZelFindChip(name)) return chip;

    std::string names;
    for (const ZelKnownChip& known : ZelKnownChips)
        names.append(" ").append(known.name);
    std::fprintf(stderr, "korvia-gpu: KORVIA_CHIP=%s is none of:%s\n", name, names.c_str());
    return nullptr;
}

} // namespace

KrnKernel& KrnKernel::Get()
{
    static KrnKernel kernel;
    return kernel;
}

int KrnKernel::Enter(const std::string& function, uint32_t device)
{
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
    if (m_libraryOpens == 0) return KrnStatusFailure;
    m_libraryOpens--;
    return KrnStatusOk;
}

uint32_t KrnKernel::OpenDevice()
{
    const ZelKnownChip* chip = ChosenChip();
    m_monitor.OpenTrace();
    const std::lock_guard lock(m_mutex);
    if (chip == nullptr || m_libraryOpens == 0) return KrnNoDevice;
    m_chipIds[m_nextDevice] = chip->Id();
    return m_nextDevice++;
}

int KrnKernel::CloseDevice(uint32_t device)
{
    const std::lock_guard lock(m_mutex);
    return m_chipIds.erase(device) == 1 ? KrnStatusOk : KrnStatusBadParameter;
}

uint32_t KrnKernel::ChipId(uint32_t device) const
{
    const std::lock_guard lock(m_mutex);
    return m_chipIds.at(device);
}

int KrnKernel::SelectCounter(uint32_t context, krn_perfcountergroupid group, uint32_t countable, uint32_t& lowRegister)
{
    if (group >= KrnCounterGroupCount || !m_scheduler.Timeline(context)) return KrnStatusBadParameter;
    const std::lock_guard lock(m_mutex);
    if (m_refusedGroups.contains(group)) return KrnStatusNotSupported;

    // A counter has the same registers in every context.
    const Counter counter{group, countable};
    const uint32_t nextFree = GpuFirstCounterRegister + 2 * m_counterRegisters.size();
    lowRegister = m_counterRegisters.try_emplace(counter, nextFree).first->second;
    m_selections.insert({context, counter});
    return KrnStatusOk;
}

int KrnKernel::DeselectCounter(uint32_t context, krn_perfcountergroupid group, uint32_t countable)
{
    const std::lock_guard lock(m_mutex);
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
    KrnLiveObjects live{.contexts = m_scheduler.Contexts().size(),
                        .allocations = m_memory.AllocationCount(),
                        .syncObjects = m_scheduler.SyncObjectCount()};
    const std::lock_guard lock(m_mutex);
    live.libraryOpens = m_libraryOpens;
    live.deviceOpens = m_chipIds.size();
    live.counterSelections = m_selections.size();
    return live;
}
