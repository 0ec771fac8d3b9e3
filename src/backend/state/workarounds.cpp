/*
 * Turns the chip's model and revision into a mask of errata, lets the settings override it, and
 * answers from the mask what to write or alter for each erratum. Init builds the mask once, and
 * the other operations read it. Erratum 80 also has state in the command buffer: setters record
 * changes of render targets or pipeline in a tracked value, a change marks a wait as pending, and
 * the next draw emits that wait and clears the mark.
 */
#include "backend/state/workarounds.h"

#include "common/tav_fields.h"

namespace {

using enum TavErratum;

// Gives the mask with one bit for each erratum named: TpPerfCounters (0) and SetUavPcode (4) give
// 0x11. It needs at least one argument, since a fold over | has no value for an empty pack.
template <typename... Errata>
constexpr uint32_t SetOf(Errata... errata)
{
    return (Bit(ToUnderlying(errata)) | ...);
}

// Bits from Count upward are set as well, though no erratum corresponds to them.
constexpr uint32_t AllErrata = ~0u;
constexpr uint32_t GenerationErrata =
    SetOf(SetUavPcode, DisableBlendForIntFormats, DisableSmallPcMode, ClampBurstLength, SurfacePadding);

// What the early revisions of Jarv and Quen have in common.
constexpr uint32_t EarlyErrata =
    SetOf(CsPsInvocationsCounters, DisableSpGenericSlot, LrzEnableBeforeFlush, ImcbFullUpdate, ForceFullInvalidate);

// Each gives what a model adds to the errata of the generation.

uint32_t LurdWorkarounds() { return SetOf(DisableRbClockGating); }

uint32_t KelmWorkarounds() { return SetOf(WaitOnStateChange, DisableVpcPacking, DisableRbClockGating); }

uint32_t JarvWorkarounds(uint32_t revision)
{
    // Revision 20 collects these three, the five early errata and TpPerfCounters; with the five of
    // the generation that makes 14 of the 15, all but DisableLmLoadKill. Revision 30 lacks
    // TpPerfCounters too.
    uint32_t errata = SetOf(WaitOnStateChange, DisableVpcPacking, DisableRbClockGating);
    if (IsAnyOf(revision, 10u, 20u, 30u, 31u)) errata |= EarlyErrata;
    if (IsAnyOf(revision, 10u, 20u)) errata |= SetOf(TpPerfCounters);
    return errata;
}

uint32_t NebbWorkarounds(uint32_t revision)
{
    return revision == 100 ? SetOf(DisableSpGenericSlot, LrzEnableBeforeFlush, ImcbFullUpdate, WaitOnStateChange) : 0;
}

uint32_t OlstWorkarounds() { return 0; }

uint32_t PirkWorkarounds(uint32_t revision) { return revision == 100 ? SetOf(ForceFullInvalidate) : 0; }

uint32_t QuenWorkarounds(uint32_t revision)
{
    const uint32_t errata = EarlyErrata | SetOf(WaitOnStateChange, DisableVpcPacking);
    return IsAnyOf(revision, 100u, 200u) ? errata | SetOf(TpPerfCounters) : errata;
}

uint32_t RavoWorkarounds(uint32_t revision)
{
    const uint32_t errata = SetOf(ForceFullInvalidate, DisableVpcPacking);
    return revision == 100 ? errata | SetOf(WaitOnStateChange, DisableLmLoadKill) : errata;
}

uint32_t ModelWorkarounds(ZelChip chip)
{
    switch (chip.model) {
    case ZelGpuModel::Jarv: return JarvWorkarounds(chip.revision);
    case ZelGpuModel::Kelm: return KelmWorkarounds();
    case ZelGpuModel::Lurd: return LurdWorkarounds();
    case ZelGpuModel::Mosk:
    case ZelGpuModel::Olst: return OlstWorkarounds();
    case ZelGpuModel::Nebb: return NebbWorkarounds(chip.revision);
    case ZelGpuModel::Pirk: return PirkWorkarounds(chip.revision);
    case ZelGpuModel::Quen: return QuenWorkarounds(chip.revision);
    case ZelGpuModel::Ravo: return RavoWorkarounds(chip.revision);
    default: return AllErrata; // slow is better than wrong
    }
}

// A state other than ForceOn and ForceOff leaves the mask as the chip determined it.
void Override(uint32_t& errata, uint32_t which, TavWorkaroundState state)
{
    if (state == TavWorkaroundState::ForceOn) errata |= which;
    if (state == TavWorkaroundState::ForceOff) errata &= ~which;
}

} // namespace

ZelResult TavWorkarounds::Init(const CreateData& data)
{
    // The overrides have to come after this assignment, which would otherwise discard them.
    m_errata = GenerationErrata | ModelWorkarounds(data.chip);
    WorkaroundOverrides(*data.settings);
    return ZelSuccess;
}

void TavWorkarounds::WorkaroundOverrides(const TavSettings& settings)
{
    // Index i of the array is erratum i, so an erratum added to the enum without a matching
    // setting fails to compile here.
    static_assert(std::extent_v<decltype(settings.WorkaroundOverride)> == ToUnderlying(Count));
    for (uint32_t i = 0; i < ToUnderlying(Count); i++)
        Override(m_errata, Bit(i), settings.WorkaroundOverride[i]);
    // Coming last, the override for all wins over the single ones: ForceOff here also clears an
    // erratum that its own entry forced on.
    Override(m_errata, AllErrata, settings.WorkaroundOverrideAll);
}

void TavWorkarounds::Errata58LRZEnBeforeLRZFlush(Pm4Writer& out, uint32_t lrzControl) const
{
    // The other bits of lrzControl go out unchanged, so the write adds nothing but the enable.
    if (Has(LrzEnableBeforeFlush)) out.Reg(TavReg::GrasLrzCntl, lrzControl | TavLrzEnable);
}

uint32_t TavWorkarounds::Errata62SetUAVPcode(uint32_t sizeWord) const
{
    // Clears bits 0-4 and keeps the rest of the word.
    return Has(SetUavPcode) ? WithField<0, 4>(sizeWord, 0) : sizeWord;
}

void TavWorkarounds::Errata64ImcbFullUpdateWrite(Pm4Writer& out) const
{
    if (Has(ImcbFullUpdate)) out.Reg(TavReg::ShaderStateUpdate, 0);
}

uint32_t TavWorkarounds::Errata79ClampBurstLen(uint32_t length) const
{
    constexpr uint32_t LongestSafeBurst = 4;
    return Has(ClampBurstLength) ? std::min(length, LongestSafeBurst) : length;
}

void TavWorkarounds::Errata80WriteStaticStateScratchReg(Pm4Writer& out) const
{
    if (Has(WaitOnStateChange)) out.Reg(TavReg::Scratch1, 0);
}

void TavWorkarounds::Errata80WriteRendersToGmemScratchReg(Pm4Writer& out, bool rendersToGmem) const
{
    if (Has(WaitOnStateChange)) out.Reg(TavReg::ScratchRendersToGmem, rendersToGmem);
}

void TavWorkarounds::Errata80SetBeginSubpassState(TavErrata80State& state) const
{
    // On an affected GPU the first draw of a subpass waits even if nothing tracked has changed,
    // since the tracked value itself is kept from before.
    state.waitPending = Has(WaitOnStateChange);
}

// The tracked value has the pipeline in bits 0-6, RB_RENDER_CNTL in bits 14-31 and the output mask above them.

void TavWorkarounds::Errata80SetWriteRenderTargetsState(TavErrata80State& state, uint32_t renderControl) const
{
    if (!Has(WaitOnStateChange)) return;
    // Only bits 14-31 of renderControl are taken over. A change in its lower bits causes no wait,
    // and the pipeline's bits 0-6 and the output mask survive.
    const uint32_t low = WithField<14, 31>(Low32(state.tracked), GetField<14, 31>(renderControl));
    Errata80Track(state, Make64(low, High32(state.tracked)));
}

uint64_t TavWorkarounds::Errata80PipelineFields(const TavErrata80PipelineState& pipeline)
{
    // Two render targets with depth test and early depth give 2 + 16 + 64 = 0x52 in the low half.
    // These positions must agree with Errata80OtherBits, which marks what a merge leaves alone.
    const uint32_t fields = Field<0, 3>(pipeline.renderTargetCount) | Field<4>(pipeline.depthTest) |
                            Field<5>(pipeline.stencilTest) | Field<6>(pipeline.earlyDepth);
    return Make64(fields, pipeline.fragmentOutputMask);
}

void TavWorkarounds::Errata80PreDrawCondWaitForIdle(Pm4Writer& out, TavErrata80State& state)
{
    // The size function reads the same flag, so it has to be asked before this call clears it.
    // Later draws then emit nothing until the tracked value changes again.
    if (!state.waitPending) return;
    state.waitPending = false;

    // The condition covers exactly the words of the wait that follows, so no other packet may come
    // between the two.
    out.Op(Pm4OpCondRegExec, Pm4CondRegExecOnComparePayload{.first = TavReg::Scratch1,
                                                            .second = TavReg::ScratchRendersToGmem,
                                                            .words = Pm4WaitForIdleSize});
    out.Op(Pm4OpWaitForIdle);
}

uint32_t TavWorkarounds::Errata92DisableVPCPacking(uint32_t modeControl, bool visibilityPass) const
{
    // Clears bits 0-1 outside the visibility pass, so a value of 1 becomes 0.
    return Has(DisableVpcPacking) && !visibilityPass ? WithField<0, 1>(modeControl, 0) : modeControl;
}

uint64_t TavWorkarounds::Errata93AdditonalSurfacePadding(ZelResDimension dimension, const ZelSubResource* level,
                                                         uint32_t plane) const
{
    constexpr uint32_t RowAlignment = 4;
    if (!Has(SurfacePadding) || ZelIsOneDimensional(dimension)) return 0;
    // Without a level, or with one that is not linear, there is nothing to pad.
    if (!level || level->tileMode != ZelTileModeLinear) return 0;

    const ZelSubResourcePlane& layout = level->planes[plane];
    // A plane of 10 rows is rounded up to 12, so two row pitches are added: 512 bytes at a pitch
    // of 256. The 64-bit alignment type keeps the product in 64 bits.
    return (AlignUp<uint64_t>(layout.height, RowAlignment) - layout.height) * layout.rowPitch;
}
