// A pipeline's depth and stencil tests: their registers, when they may run, and whether LRZ may anticipate them.

#include "backend/state/pipelines/pipeline.h"
#include "backend/state/settings.h"

namespace {

TavStencilFace StencilFace(const ZelStencilFaceState& face)
{
    return {.compare = static_cast<TavCompare>(face.compare),
            .failOp = static_cast<TavStencilOp>(face.failOp),
            .passOp = static_cast<TavStencilOp>(face.passOp),
            .depthFailOp = static_cast<TavStencilOp>(face.depthFailOp)};
}

// The outcome of the test does not depend on the buffer.
bool HasFixedOutcome(const ZelDepthState& depth)
{
    return depth.test && IsAnyOf(depth.compare, VK_COMPARE_OP_NEVER, VK_COMPARE_OP_ALWAYS);
}

// A bounds test compares the stored depth itself, so it needs the buffer even where the compare op
// settles the depth test. ALWAYS with boundsTest gives true, ALWAYS without it gives false.
bool NeedsDepthValue(const ZelDepthState& depth) { return (depth.test && !HasFixedOutcome(depth)) || depth.boundsTest; }

// Both faces have to pass, because one draw can hold front-facing and back-facing triangles.
bool AlwaysPasses(const ZelStencilState& stencil)
{
    return stencil.front.compare == VK_COMPARE_OP_ALWAYS && stencil.back.compare == VK_COMPARE_OP_ALWAYS;
}

bool AlwaysKeeps(const ZelStencilFaceState& face)
{
    return face.failOp == VK_STENCIL_OP_KEEP && face.passOp == VK_STENCIL_OP_KEEP &&
           face.depthFailOp == VK_STENCIL_OP_KEEP;
}

// LRZ drops fragments unseen, so those that fail must have nothing to do to the stencil buffer.
bool KeepsOnFailure(const ZelStencilFaceState& face)
{
    // An op that can never run does no harm: ALWAYS never reaches failOp, and NEVER never gets as
    // far as depthFailOp. So NEVER with failOp KEEP and depthFailOp REPLACE gives true, while LESS
    // with the same ops gives false. passOp is not asked about, since it runs only for fragments
    // that pass both tests.
    return (face.failOp == VK_STENCIL_OP_KEEP || face.compare == VK_COMPARE_OP_ALWAYS) &&
           (face.depthFailOp == VK_STENCIL_OP_KEEP || face.compare == VK_COMPARE_OP_NEVER);
}

} // namespace

// Needs m_hwProgram and the sample and shader input registers of m_regs to be filled in already.
// The depth registers are set first because CanTestLrzEarly, reached through DetermineZMode, reads
// m_regs.depth.read.
void TavPipeline::FinalizeDepthStencilState()
{
    const ZelDepthState& depth = GraphicsState().depth;
    m_regs.depth = {.test = depth.test,
                    .write = depth.write,
                    .compare = static_cast<TavCompare>(depth.compare),
                    .clamp = depth.clamp,
                    .read = NeedsDepthValue(depth) && !HasFixedOutcome(depth)};
    m_regs.clip.depthClamp = depth.clamp;

    if (const ZelStencilState& stencil = GraphicsState().stencil; stencil.test) {
        m_regs.stencil = {.test = true,
                          .separateBack = stencil.front != stencil.back,
                          .read = true,
                          .front = StencilFace(stencil.front),
                          .back = StencilFace(stencil.back)};
    }

    // The binning pass runs no fragment shader, so its tests stay early.
    const RB_ZMODE_ENUM zMode = DetermineZMode();
    // Only the render entry is set. The binning entry is left with what it has, which
    // TavPipelinePassRegs initializes to TavZModeEarly.
    m_regs.passes[ZelGfxPassRender].zMode = zMode;
    m_fragmentShaderInactive = !IsFragmentShaderActive(zMode);
    if (Settings().LrzMode != TavLRZMode::Disabled) m_lrzControl = DetermineLrzControl(zMode);
}

// A dynamic write mask may be anything by the time of the draw.
bool TavPipeline::WritesStencil() const
{
    // The OR makes one writing face enough: a front mask of 0 and a back mask of 0x0F count as a
    // write. The stencil ops are not consulted, so a nonzero mask counts even if they are all
    // KEEP.
    const uint32_t staticMasks = StateValues().frontStencil.writeMask | StateValues().backStencil.writeMask;
    return GraphicsState().stencil.test && (IsDynamic(ZelDynamicStencilWriteMask) || Field<0, 7>(staticMasks) != 0);
}

bool TavPipeline::RunsFragmentCode() const
{
    // A shader without arithmetic or memory instructions counts as no shader at all. Callers test
    // this first, so that they dereference FragmentShader() only when there is fragment code.
    const MRK_METADATA_HWSHADER* shader = m_hwProgram->Shader(ZelHwShaderFragment);
    return !GraphicsState().raster.discard && shader &&
           (shader->arithmeticInstructionCount != 0 || shader->memoryInstructionCount != 0);
}

bool TavPipeline::ShadesSamples() const
{
    // Comparing against the whole mask keeps out another rate that merely shares a bit with it.
    // The per-sample rate counts only together with a read of the position, whereas the sample id
    // or a per-sample interpolator is enough alone.
    const bool sampleRate = (m_regs.rbInputControl1 & TavFsRatePerSample) == TavFsRatePerSample;
    return m_regs.dstSamples.code != 0 &&
           ((sampleRate && (m_regs.rbInputControl0 & TavFsCoordAny)) || (m_regs.rbInputControl1 & TavFsSampleId) ||
            (m_regs.rbInputControl0 & (TavFsSamplePerspective | TavFsSampleLinear)));
}

// For a pipeline whose depth test has to wait for the shader.
bool TavPipeline::CanTestLrzEarly() const
{
    const ZelDepthState& depth = GraphicsState().depth;
    const ZelStencilState& stencil = GraphicsState().stencil;
    // With the stencil test on, it must have no influence at all: it passes on both faces, keeps
    // on every op and has a static write mask of zero.
    const bool onlyDepthMatters = !stencil.test ? m_regs.depth.read
                                                : (NeedsDepthValue(depth) || depth.write) && !WritesStencil() &&
                                                      AlwaysPasses(stencil) && AlwaysKeeps(stencil.front) &&
                                                      AlwaysKeeps(stencil.back);
    if (!onlyDepthMatters || ReadsDestination() || (m_regs.rbInputControl0 & TavFsCoordZ)) return false;
    if (!Settings().SkipSampleRateZModeCheck && ShadesSamples()) return false;
    return Settings().AllowEarlyLrzLateZ;
}

RB_ZMODE_ENUM TavPipeline::DetermineZMode() const
{
    const ZelGraphicsStateInfo& state = GraphicsState();
    // With neither test enabled, or no fragment code to wait for, there is nothing that a late
    // test could do better.
    if ((!state.depth.test && !state.stencil.test) || !RunsFragmentCode()) return TavZModeEarly;

    const ZelcFragmentMetadata& shader = *FragmentShader();
    const RB_ZMODE_ENUM late = shader.depthFlags & ZelcDepthLateAsMode3 ? TavZModeLate3 : TavZModeLate;
    // The order of these checks sets their priority: a forced early test wins even over storage
    // writes. Without it, storage writes need a late test, since an early one would skip the
    // shader for failing fragments and lose their writes.
    if (shader.depthFlags & ZelcDepthForceEarly) return TavZModeEarly;
    if ((shader.depthFlags & ZelcDepthForceLate) || shader.storageWriteCount != 0) return late;

    // An early test would write for samples that the shader goes on to drop.
    const bool changesCoverage =
        (shader.depthFlags & (ZelcDepthDiscards | ZelcDepthMasksSamples)) || state.multisample.alphaToCoverage;
    // A shader that discards may still test early when neither depth nor stencil is written, as a
    // dropped sample then leaves nothing behind.
    if (!changesCoverage || !(state.depth.write || WritesStencil())) return TavZModeEarly;

    return CanTestLrzEarly() ? TavZModeEarlyLrzLateZ : late;
}

bool TavPipeline::IsFragmentShaderActive(RB_ZMODE_ENUM zMode) const
{
    return RunsFragmentCode() && (m_hwProgram->FragmentRegs().writtenTargets != 0 ||
                                  FragmentShader()->storageWriteCount != 0 || zMode != TavZModeEarly);
}

uint32_t TavPipeline::DetermineLrzControl(RB_ZMODE_ENUM zMode) const
{
    const ZelDepthState& depth = GraphicsState().depth;
    const ZelStencilState& stencil = GraphicsState().stencil;

    const bool enable = depth.test && IsAnyOf(zMode, TavZModeEarly, TavZModeEarlyLrzLateZ) &&
                        !IsAnyOf(depth.compare, VK_COMPARE_OP_NOT_EQUAL, VK_COMPARE_OP_ALWAYS) &&
                        (!WritesStencil() || (KeepsOnFailure(stencil.front) && KeepsOnFailure(stencil.back)));
    // Writing is stricter than testing, because a wrong LRZ value would reject later fragments.
    // LESS with depth writes, no stencil test and no destination read gives enable and write under
    // TavZModeEarly, but only enable under TavZModeEarlyLrzLateZ, where the shader may still drop
    // the fragment. EQUAL leaves the depth as it was, and NEVER lets nothing through.
    const bool write = enable && depth.write && zMode == TavZModeEarly && (!stencil.test || AlwaysPasses(stencil)) &&
                       !IsAnyOf(depth.compare, VK_COMPARE_OP_NEVER, VK_COMPARE_OP_EQUAL) && !ReadsDestination();

    uint32_t control = 0;
    if (enable) control |= TavLrzEnable;
    if (write) control |= TavLrzWrite;
    // The direction follows the compare op alone, so it is set even when LRZ is not enabled.
    if (IsAnyOf(depth.compare, VK_COMPARE_OP_GREATER, VK_COMPARE_OP_GREATER_OR_EQUAL)) control |= TavLrzGreater;
    return control;
}
