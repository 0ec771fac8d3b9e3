/*
 * Finds the name and payload rule of an opcode in a constant table ordered by code. Each entry
 * points to an instance of OneOf or AtLeast, which judges a payload length without looking at the
 * payload itself.
 */
#include "krn/gpu_opcodes.h"

#include "common/int_math.h"
#include "common/pm4.h"

namespace {

// The accepted lengths are template arguments, so each instance is a plain function whose address
// fits acceptsCount.
template <uint32_t... Counts>
bool OneOf(uint32_t count)
{
    return IsAnyOf(count, Counts...);
}

template <uint32_t Least, uint32_t Step = 1>
bool AtLeast(uint32_t count)
{
    // The first test must come first: below Least the unsigned subtraction would wrap round.
    // AtLeast<5, 4> takes 5, 9 and 13, but not 7, where 2 is left over.
    return count >= Least && (count - Least) % Step == 0;
}

constexpr GpuOpcode Opcodes[] = {
    {Pm4OpNop, "Nop", AtLeast<0>},
    {Pm4Op12, "Op12", OneOf<0>},
    {Pm4Op13, "Op13", OneOf<0>},
    {Pm4OpSdsGroupMask, "SdsGroupMask", OneOf<1>},
    {Pm4Op1D, "Op1D", OneOf<1>},
    {Pm4OpRegRmw, "RegRmw", OneOf<3>},
    {Pm4Op23, "Op23", OneOf<1>},
    {Pm4OpWaitForIdle, "WaitForIdle", OneOf<0>},
    {Pm4OpDrawIndirect, "DrawIndirect", OneOf<3>},
    {Pm4OpDrawIndexedIndirect, "DrawIndexedIndirect", OneOf<6>},
    {Pm4OpBlit2D, "Blit2D", AtLeast<5, 4>},
    {Pm4OpSetBinData, "SetBinData", OneOf<5>},
    {Pm4OpLoadState, "LoadState", AtLeast<3>},
    {Pm4OpDispatch, "Dispatch", OneOf<4>},
    {Pm4OpDraw, "Draw", OneOf<3, 7>},
    {Pm4OpRegTest, "RegTest", OneOf<1>},
    {Pm4OpWaitMemory, "WaitMemory", OneOf<6>},
    {Pm4OpMemWrite, "MemWrite", AtLeast<3>},
    {Pm4OpRegToMem, "RegToMem", OneOf<3>},
    {Pm4OpIndirectBuffer, "IndirectBuffer", OneOf<3>},
    {Pm4OpDispatchIndirect, "DispatchIndirect", OneOf<4>},
    {Pm4OpMemToReg, "MemToReg", OneOf<3>},
    {Pm4OpSetDrawState, "SetDrawState", AtLeast<3, 3>},
    {Pm4OpCondExec, "CondExec", OneOf<6>},
    {Pm4OpEventWrite, "EventWrite", OneOf<1, 4>},
    {Pm4OpCondRegExec, "CondRegExec", OneOf<2, 3>},
    {Pm4OpRegToScratch, "RegToScratch", OneOf<1>},
    {Pm4OpScratchWrite, "ScratchWrite", AtLeast<1>},
    {Pm4Op50, "Op50", OneOf<2, 3>},
    {Pm4OpRegPairs, "RegPairs", AtLeast<2, 2>},
    {Pm4OpVisibilityOverride, "VisibilityOverride", OneOf<1>},
    {Pm4OpPreemptEnable, "PreemptEnable", OneOf<1>},
    {Pm4OpContextYield, "ContextYield", AtLeast<7>},
    {Pm4OpSetRenderMode, "SetRenderMode", OneOf<1, 5, 8, 11>},
    {Pm4Op6E, "Op6E", OneOf<4>},
    {Pm4OpRegToMemOffset, "RegToMemOffset", OneOf<4, 5>},
    {Pm4OpMemToMem, "MemToMem", OneOf<5, 9>},
};
// The binary search needs this order, so a new entry goes in at the place of its code or the build
// stops. Equal codes would pass, and the search would then find only the first.
static_assert(std::ranges::is_sorted(Opcodes, {}, &GpuOpcode::code));

} // namespace

const GpuOpcode* GpuFindOpcode(uint32_t code)
{
    const GpuOpcode* found = std::ranges::lower_bound(Opcodes, code, {}, &GpuOpcode::code);
    // The search stops at the first code not below the one wanted, which may be a larger one, or
    // the end when the code exceeds them all.
    return found != std::end(Opcodes) && found->code == code ? found : nullptr;
}
