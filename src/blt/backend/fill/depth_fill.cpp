// TavBltDevice: depth and stencil fills, on the resolve engine or the 3D engine.
#include "blt/backend/engines.h"
#include "blt/backend/fill/resolve_clears.h"

namespace {

// With a separate stencil the stencil's GMEM surface answers for the whole attachment, whether or
// not depth is written too. FillsGmem and Target both go through this choice, so they cannot
// disagree about where the fill lands.
const BltSurface& GmemSurface(const BltExecDepthFill& fill)
{
    return fill.flags.separateStencil ? fill.gmemStencilSurface : fill.gmemDepthSurface;
}

// An attachment with only a stencil has no depth surface to carry the mark.
bool FillsGmem(const BltExecDepthFill& fill) { return GmemSurface(fill).flags.gmem; }

// Returns a reference into the fill, or to its memory surface. Buffers and the blits keep its
// address, so the fill must stay alive until the packets are written.
const BltSurface& Target(const BltExecDepthFill& fill)
{
    return FillsGmem(fill) ? GmemSurface(fill) : TavMemorySurfaceOf(fill);
}

// Depth is filled in even when just the stencil is written; the stencil pointer stays null for a
// packed format, whose stencil lies in the depth surface. The size functions and the writers both
// call this, which keeps the packet size equal to what is written.
TavBltDepthBufState Buffers(const BltExecDepthFill& fill)
{
    return {.depth = FillsGmem(fill) ? &fill.gmemDepthSurface : &fill.depthSurface,
            .stencil = fill.flags.separateStencil ? &Target(fill) : nullptr};
}

// Writing stencil is not enough to pick the stencil buffer: in a packed format those bits are
// reached through the depth buffer.
bool FillsStencilSurface(const BltExecDepthFill& fill) { return fill.flags.writeStencil && fill.flags.separateStencil; }

// ---- Resolve engine ----

TavBltExecuteResolveFlags ResolveFlags(const BltExecDepthFill& fill)
{
    return {.noBinSizeReset = Target(fill).flags.gmem, .eventOnly = fill.flags.wholeBin};
}

// The five single-register packets are the render control, resolve control, buffer id, sample
// count and clear value of ExecResolveFill. A register added there must be counted here too.
uint32_t SizeOfResolveFill(const TavBltDevice& device, const BltExecDepthFill& fill)
{
    return device.SizeOfSetDepthStencilBuffer(Buffers(fill)) + 5 * Pm4Type4Size(1) +
           device.SizeOfExecuteResolveBlt(ResolveFlags(fill), fill.rects.size());
}

// Sets up the buffers and registers first, because the blit at the end starts the work with
// whatever state is current by then.
void ExecResolveFill(TavBltDevice& device, const BltExecDepthFill& fill, Pm4Writer& out)
{
    const BltDepthFillFlags& flags = fill.flags;
    const BltSurface& target = Target(fill);
    // The mask picks the bytes to overwrite, so a packed format can have depth cleared while its
    // stencil stays, or the reverse.
    const uint32_t mask = TavDepthClearMask(flags.writeDepth, flags.writeStencil, flags.separateStencil);

    device.SetDepthStencilBuffer(out, Buffers(fill));
    device.SetReg(out, TavReg::RbRenderCntl, TavDepthBltRenderCntl(fill.depthSurface.flags.compressed));
    device.SetReg(out, TavReg::ResolveControl, TavResolveControl{.fill = true, .clearMask = mask});
    // One blit reaches one buffer. TavCanUseResolveDepthClear refuses depth together with a
    // separate stencil, so choosing stencil here drops no depth write.
    device.SetReg(out, TavReg::ResolveBufferId,
                  TavResolveBufferOf(FillsStencilSurface(fill) ? BltBufferId::Stencil : BltBufferId::Depth));
    device.SetReg(out, TavReg::RbDstSamples, TavDstSampleCode(target.samples));
    // For 32-bit depth, writeDepth decides what the word means: depth 1.0 gives 0x3F800000, while
    // a fill of stencil 0x80 alone gives 0x80.
    out.Reg(TavReg::ResolveClearValue,
            TavGenerateDepthFillResolveValue(fill.depthSurface.format, flags.writeDepth, fill.depth, fill.stencil));
    device.ExecuteResolveBlt(
        out, {.flags = ResolveFlags(fill), .rects = fill.rects, .surface = &target, .format = target.format});
}

// ---- 3D engine ----

TavBltExecuteFlags DrawFlags(const BltExecDepthFill& fill)
{
    return {.noRenderMode = FillsGmem(fill), .noFrameBufferDimension = fill.flags.wholeBin};
}

// Each term matches one call in Exec3DFill, in the same order, and takes the same flags, rectangle
// count and scratch. Change the two together.
uint32_t SizeOf3DFill(const TavBltDevice& device, const BltExecDepthFill& fill)
{
    return device.SizeOfRasterSetup() + device.SizeOfSetupDepthState(fill.flags.writeStencil) +
           device.SizeOfSetColorBuffer(false, BltLibEngine3D, 1) + device.SizeOfSetDepthStencilBuffer(Buffers(fill)) +
           device.SizeOfExecute3DBlt(DrawFlags(fill), fill.rects.size(), 1, fill.scratch);
}

BltResult Exec3DFill(TavBltDevice& device, const BltExecDepthFill& fill, Pm4Writer& out)
{
    TavBltShaderPgm* program = device.GetShaderProgram(TavBltShaderProgramFill);
    // Leaves before the first packet is written, so a failure here produces no half-built fill.
    if (!program) return BltErrorNoShaderProgram;

    const BltSurfaceFlags& depthFlags = fill.depthSurface.flags;
    // The two compression bits count only on a compressed surface. Samples come from the memory
    // surface even when the fill goes to GMEM.
    device.RasterSetup(out, {.earlyDepth = true,
                             .depthCompressionA = depthFlags.compressed && depthFlags.compressionBit2,
                             .depthCompressionB = depthFlags.compressed && depthFlags.compressionBit3,
                             .tiledTarget = true,
                             .numSamples = TavMemorySurfaceOf(fill).samples,
                             .program = program});
    // Always passing and replacing makes the result independent of the old contents, except for
    // stencil bits outside the mask: old 0xAB, reference 0x3C and mask 0x0F give 0xAC. The resolve
    // engine has no such mask, so partial stencil fills end up here.
    device.SetupDepthState(out, {.depthTest = fill.flags.writeDepth,
                                 .depthWrite = fill.flags.writeDepth,
                                 .stencil = fill.flags.writeStencil,
                                 .depthFunc = TavCompare::Always,
                                 .stencilFunc = TavCompare::Always,
                                 .stencilOp = TavStencilOp::Replace,
                                 .stencilRef = fill.stencil,
                                 .stencilWriteMask = fill.stencilMask});
    // No surface is given for slot 0, so the draw has no colour target and changes depth and
    // stencil alone.
    device.SetColorBuffer(out, 0, {.program = program});
    device.SetDepthStencilBuffer(out, Buffers(fill));
    device.Execute3DBlt(out, {.flags = DrawFlags(fill),
                              .vtx = {.constOffset = program->VertexConstantOffset(),
                                      .dstRects = fill.rects,
                                      .dstSurface = &TavMemorySurfaceOf(fill),
                                      .depthValue = fill.depth,
                                      .scratch = fill.scratch}});
    return BltSuccess;
}

// ---- Templates: only the resolve engine has any ----

void TavGetPregeneratedDepthFillBlt(const TavBltTemplates& templates, BltExecDepthFill& fill)
{
    // Generic because the depth and stencil templates need not share a type. If preparing fails,
    // nothing is handed out and the fill keeps its normal path.
    const auto select = [&fill](auto& clear, const BltSurface& surface) {
        if (TavPrepareClearTemplate(clear, surface, fill.rects))
            TavHandOutTemplate(clear, fill.flags.copyTemplate, fill.pregenerated);
    };
    // The depth template is asked first, and the stencil one only if it declines. When both
    // decline, the fill's pregenerated field is left as it was.
    if (templates.depthClear->Supported(fill))
        select(*templates.depthClear, fill.depthSurface);
    else if (templates.stencilClear->Supported(fill))
        select(*templates.stencilClear, FillsStencilSurface(fill) ? fill.stencilSurface : fill.depthSurface);
}

} // namespace

// Offers the resolve engine first, if the clear meets its limits, and then the 3D engine without
// conditions, as it can handle unaligned rectangles and stencil masks. The fill is not const
// because a template may be stored in it.
uint32_t TavBltDevice::HwGetEngineSupportDepthFill(BltEngineList engines, BltExecDepthFill& fill) const
{
    const bool canResolve = TavCanUseResolveDepthClear(*this, fill, fill.depthSurface, fill.stencilSurface,
                                                       {.rects = fill.rects,
                                                        .gmemTarget = FillsGmem(fill),
                                                        .wholeBin = fill.flags.wholeBin,
                                                        .skipWholeTest = fill.flags.skipWholeSurfaceCheck});
    TavEngineOffers offers(engines);
    // A template is built just when the resolve engine was added to the list and the caller asked
    // for one, since it holds packets for that engine.
    if (offers.Add(BltLibEngineResolve, canResolve) && fill.flags.selectTemplate)
        TavGetPregeneratedDepthFillBlt(m_templates, fill);
    offers.Add(BltLibEngine3D);
    return offers.Count();
}

uint32_t TavBltDevice::HwSizeOfSetupDepthFill(const BltSetupDepthFill& setup)
{
    return setup.engine == BltLibEngine3D ? SizeOfShaderLoad(TavBltShaderProgramFill) + SizeOfSetupBlendState() : 0;
}

// The resolve engine needs no setup, so it succeeds without touching the cursor. For the 3D engine
// the fill program and the blend state are written here, and HwExecDepthFill relies on both.
BltResult TavBltDevice::HwSetupDepthFill(const BltSetupDepthFill& setup)
{
    if (setup.engine != BltLibEngine3D) return BltSuccess;
    return TavWriteProgramSetup(
        *this, *setup.cursor, [&] { return HwSizeOfSetupDepthFill(setup); }, TavBltShaderProgramFill,
        [this](Pm4Writer& out, TavBltShaderPgm&) { SetupBlendState(out, {}); });
}

uint32_t TavBltDevice::HwSizeOfExecDepthFill(BltExecDepthFill& fill)
{
    // Anything other than the 3D engine counts as resolve. HwExecDepthFill must branch the same
    // way, or the size would describe other packets.
    return fill.engine == BltLibEngine3D ? SizeOf3DFill(*this, fill) : SizeOfResolveFill(*this, fill);
}

BltResult TavBltDevice::HwExecDepthFill(BltExecDepthFill& fill)
{
    TavCursorWriter out(*fill.cursor, [&] { return HwSizeOfExecDepthFill(fill); });
    if (fill.engine == BltLibEngine3D) {
        // An error returns before Advance, so the caller's cursor does not move past an unfinished
        // fill.
        ZEL_TRY(Exec3DFill(*this, fill, out));
    } else {
        ExecResolveFill(*this, fill, out);
    }
    out.Advance();
    return BltSuccess;
}
