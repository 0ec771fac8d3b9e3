// Which counters and registers each sample holds, and the counters' reservation with the kernel.

#include "device/device.h"
#include "device/submission/queue.h"
#include "diagnostics/scope/gpu_scope.h"
#include "platform/debug_output.h"
#include "platform/settings/settings.h"

#include <strings.h>

#include <cstdlib>

namespace {

// Indexed by the kernel's group id, so the order must follow that enumeration. The assertion below
// checks only the number of names, not their order.
constexpr const char* GroupNames[] = {
    "CP",  "RBBM", "PC",  "VFD",  "HLSQ",     "VPC", "TSE",   "RAS",      "UCHE", "TP",
    "SP",  "RB",   "PWR", "VBIF", "VBIF_PWR", "MH",  "PA_SU", "SQ",       "SX",   "TCF",
    "TCM", "TCR",  "L2",  "VSC",  "CCU",      "LRZ", "CMP",   "ALWAYSON", "SW",   "GMU_PWC",
};
static_assert(std::size(GroupNames) == KrnCounterGroupCount);

// Case is ignored but the whole name must match: "sp" finds index 10, while "VBIF" does not find
// "VBIF_PWR".
std::optional<krn_perfcountergroupid> FindGroup(const char* name)
{
    for (uint32_t group = 0; group < KrnCounterGroupCount; group++) {
        if (strcasecmp(name, GroupNames[group]) == 0) return static_cast<krn_perfcountergroupid>(group);
    }
    return std::nullopt;
}

// Cuts a copy of a setting's text into tokens, of which none is empty.
class Tokenizer {
public:
    // strtok_r writes into the text it cuts, hence the copy. The last byte is left out and stays
    // zero, so the text ends even if the setting fills its array.
    explicit Tokenizer(const ZelSettingString& text) { std::copy_n(text, sizeof(m_text) - 1, m_text); }

    // Null at the end.
    const char* Next(const char* delimiter) { return strtok_r(std::exchange(m_start, nullptr), delimiter, &m_rest); }

private:
    ZelSettingString m_text = {};
    // Handed to strtok_r on the first call only; the null of later calls makes it go on from
    // m_rest. It points into this very object, so a copied Tokenizer would read the text of the
    // first.
    char* m_start = m_text;
    char* m_rest = nullptr; // says nothing about progress: some C libraries null it at the last token
};

} // namespace

// The group must be below KrnCounterGroupCount, as the table is indexed without a check.
const char* ZelGpuScopePerfCounter::GroupName() const { return GroupNames[group]; }

// The timing counters come first in the list, whatever else is selected. Groups given by the
// caller replace the setting's text and are not merged with it. For each group there must be a
// countable at the same index.
ZelResult ZelGpuScope::SelectCounters(const CreateData& data)
{
    ZEL_TRY(AddTimingCounters());
    if (data.groups.empty()) return ParseCounterString();

    for (size_t i = 0; i < data.groups.size(); i++)
        ZEL_TRY(AddCounter(static_cast<krn_perfcountergroupid>(data.groups[i]), data.countables[i]));
    return ZelSuccess;
}

ZelResult ZelGpuScope::AddTimingCounters()
{
    // With the always-on counter it takes place 0 and the CP counter place 1; otherwise the CP
    // counter is at 0. The list is still empty, so no search for duplicates is needed.
    m_hasAlwaysOnCounter = !Settings().GpuScopeNoAlwaysOnCounter;
    if (m_hasAlwaysOnCounter) ZEL_TRY(CreateCounter(KrnCounterGroupAlwaysOn, TimingCountable));
    return CreateCounter(KrnCounterGroupCp, TimingCountable);
}

// "SP:4,TP:0x10". After a name that is no group's, all up to the next colon counts as a name.
ZelResult ZelGpuScope::ParseCounterString()
{
    Tokenizer tokens(Settings().GpuScopeCounters);
    // For "SP:4,TP:0x10" the delimiter alternates: "SP" up to the colon, "4" up to the comma, then
    // "TP" and "0x10".
    while (const char* name = tokens.Next(":")) {
        const std::optional<krn_perfcountergroupid> group = FindGroup(name);
        // In "XX:1,SP:4" the name after "XX" is therefore "1,SP", which is no group either, and SP
        // is not selected.
        if (!group) continue;

        const char* number = tokens.Next(",");
        if (!number) break;
        // Base 0 accepts decimal, hex with 0x and octal with a leading 0, so "0x10" is 16 and
        // "010" is 8. Text without digits gives 0; negative numbers are skipped below.
        const auto countable = static_cast<int32_t>(strtol(number, nullptr, 0));
        if (countable >= 0) ZEL_TRY(AddCounter(*group, countable));
    }
    return ZelSuccess;
}

ZelResult ZelGpuScope::ParseGpuRegOffsetString()
{
    // The first place is kept for the padding.
    std::array<uint32_t, 1 + ZelSettingStringSize / 2> registers = {};
    // Every token needs at least one digit and a comma or the final zero after it, so a setting
    // holds at most half as many tokens as it has characters. The array cannot run over.
    size_t count = 0;

    Tokenizer tokens(Settings().GpuScopeRegOffsets);
    while (const char* token = tokens.Next(",")) {
        // Only bare hex digits pass: "1F" is taken, "0x1F" is skipped because of the x.
        if (token[strspn(token, "0123456789abcdefABCDEF")] != '\0') continue;
        registers[++count] = Low32(strtoul(token, nullptr, 16));
        AddRegisterToString(registers[count]);
    }

    // An odd count is made even by putting a copy of the last register in front. A, B, C becomes
    // C, A, B, C; for A, B the first place is cut off again and A, B remains. The parser uses the
    // same flag to skip the extra value.
    m_registersPadded = count % 2 != 0;
    registers[0] = registers[count];
    return m_registers.Assign(Allocator(), Scope(), Words(registers).first(1 + count).last(count + m_registersPadded));
}

const ZelGpuScopePerfCounter* ZelGpuScope::FindCounterNode(krn_perfcountergroupid group, uint32_t countable) const
{
    for (const ZelGpuScopePerfCounter& counter : Counters()) {
        if (counter.group == group && counter.countable == countable) return &counter;
    }
    return nullptr;
}

ZelResult ZelGpuScope::AddCounter(krn_perfcountergroupid group, uint32_t countable)
{
    // A counter asked for twice, or one that is already there for timing, counts as success and is
    // held once.
    return FindCounterNode(group, countable) ? ZelSuccess : CreateCounter(group, countable);
}

ZelResult ZelGpuScope::CreateCounter(krn_perfcountergroupid group, uint32_t countable)
{
    // The array's size is the capacity and m_counterCount the part in use. Capacity grows 0, 2, 6,
    // 14; the added 2 is what lets an empty array grow.
    if (m_counterCount == m_counters.size()) ZEL_TRY(m_counters.Resize(Allocator(), Scope(), 2 * m_counterCount + 2));
    m_counters[m_counterCount++] = {.group = group, .countable = countable};
    return ZelSuccess;
}

void ZelGpuScope::AddCounterToString(SelectionText& text, const ZelGpuScopePerfCounter& counter)
{
    // A counter that no longer fits is missing from the text only; its selection is not touched.
    if (!text.AppendWhole("%s:%d,", counter.GroupName(), counter.countable))
        ZEL_DBG_MSG(ZelDebugGroupError, "GPU SCOPE: Error: Could not print counter info to string");
}

void ZelGpuScope::AddRegisterToString(uint32_t reg)
{
    if (!m_registerText.AppendWhole("%X,", reg))
        ZEL_DBG_MSG(ZelDebugGroupError, "GPU SCOPE: Error: Could not print register info to string");
}

ZelResult ZelGpuScope::ReserveCounter(const ZelQueue& queue, ZelGpuScopePerfCounter& counter) const
{
    ZEL_TRY(m_device->KrnPerfCounterSelect(queue.KrnDevice(), queue.Context(), counter.group, counter.countable,
                                           &counter.lowRegister, &counter.highRegister));
    // True if there is no high register or if it directly follows the low one: low 0x100 with high
    // 0x101 qualifies, with 0x102 it does not.
    counter.singleCopy = IsAnyOf(counter.highRegister, 0u, counter.lowRegister + 1);
    return ZelSuccess;
}

void ZelGpuScope::UnreserveCounter(const ZelQueue& queue, const ZelGpuScopePerfCounter& counter) const
{
    m_device->KrnPerfCounterDeselect(queue.KrnDevice(), queue.Context(), 0, counter.group, counter.countable);
}

void ZelGpuScope::ReserveCounterList(const ZelQueue& queue)
{
    // The header tells how the first queue fared.
    const bool writesHeader = !std::exchange(m_headerWritten, true);
    SelectionText refusedText;
    if (writesHeader) {
        m_counterText.AppendWhole("CountersAllocated=");
        refusedText.AppendWhole("CountersNotAllocated=");
    }

    // Closes the gaps of refused counters in place. The old count bounds the loop while
    // m_counterCount starts again at 0, so writing never overtakes reading: if the second of three
    // is refused, the third moves to place 1 and the count is 2. Each counter is a copy, which
    // ReserveCounter fills before it is stored. A later queue tries only those that are left.
    for (ZelGpuScopePerfCounter counter : std::span(m_counters).first(std::exchange(m_counterCount, 0))) {
        const bool reserved = ReserveCounter(queue, counter) == ZelSuccess;
        if (reserved) m_counters[m_counterCount++] = counter;
        if (!reserved && counter.group == KrnCounterGroupAlwaysOn) m_hasAlwaysOnCounter = false;

        if (writesHeader) AddCounterToString(reserved ? m_counterText : refusedText, counter);
        ZEL_DBG_MSG(ZelDebugGroupError,
                    reserved ? "GPU SCOPE: Counter selected: %s:%d" : "GPU SCOPE: Counter not selected: %s:%d",
                    counter.GroupName(), counter.countable);
    }

    if (writesHeader) {
        WriteToFile("Mode=%d\n%s\n%s\n", ToUnderlying(m_mode), m_counterText.Text(), refusedText.Text());
        if (!m_registers.empty()) WriteToFile("RegOffsetsSelected=%s\n", m_registerText.Text());
    }

    // Despite these words sampling goes on, without counter values.
    if (m_counterCount == 0) {
        ZEL_DBG_MSG(ZelDebugGroupError, "GPU SCOPE: All Counter Allocations Failed. GPU SCOPE Disabled.");
        WriteToFile("Mode=-1\nAll Counter Allocations Failed. GPU SCOPE Disabled.\n");
    }
}

void ZelGpuScope::UnreserveCounterList(const ZelQueue& queue) const
{
    // The list holds only granted counters once ReserveCounterList has run, so no refused one is
    // given back.
    for (const ZelGpuScopePerfCounter& counter : Counters())
        UnreserveCounter(queue, counter);
}
