// TavBltDevice: from a multisampled surface to a single-sampled one, and back.
#include "blt/backend/engines.h"
#include "blt/backend/gmem/load_store.h"
#include "blt/core/pixels/conversions.h"

namespace {

// ---- The draw of a resolve or an upsample ----

// Depth is drawn as colour, and a stencil plane in a second pass.
class SampleDraw {
public:
    // The stencil pass is decided from the caller's format, because DrawDepthAsColor then replaces
    // the formats in the copies held here.
    SampleDraw(TavBltDevice& device, const BltSurface& src, const BltSurface& dst)
        : m_device(device), m_surfaces(src, dst), m_hasStencilPass(BltIsPlanarDepth(dst.format))
    {
        m_surfaces.DrawDepthAsColor();
    }

    // Of Bind and Draw together.
    uint32_t Size(size_t rects) const
    {
        // One pass is a colour buffer, a texture and a draw of all the rectangles. A planar depth
        // format doubles it, because Draw binds and draws again for stencil.
        const uint32_t pass = m_device.SizeOfSetColorBuffer(m_surfaces.dst, BltLibEngine3D) +
                              m_device.SizeOfSetTextureResource() + m_device.SizeOfExecute3DBlt({}, rects);
        return m_hasStencilPass ? 2 * pass : pass;
    }

    // The caller must bind before Draw, which by itself binds only for the stencil pass.
    void Bind(Pm4Writer& out, const TavBltShaderPgm& program) const
    {
        m_device.SetColorBuffer(out, 0, {.program = &program, .surface = &m_surfaces.dst});
        m_device.SetTextureResource(out, 0, m_surfaces.src, {.other = &m_surfaces.dst});
    }

    // Draws the first plane with what Bind has set up and, for planar depth, repeats the same
    // rectangles on the stencil planes. The two spans are matched by index. An object with a
    // stencil pass serves for a single Draw, as its surfaces stay switched to stencil afterwards.
    void Draw(Pm4Writer& out, const TavBltShaderPgm& program, std::span<const BltRect> srcRects,
              std::span<const BltRect> dstRects)
    {
        const TavBltExecuteArgs draw = {.vtx = {.texCoordSets = 1,
                                                .constOffset = program.VertexConstantOffset(),
                                                .texRects = {srcRects},
                                                .dstRects = dstRects,
                                                .texSurface = &m_surfaces.src,
                                                .dstSurface = &m_surfaces.dst}};
        m_device.Execute3DBlt(out, draw);
        if (!m_hasStencilPass) return;

        // The draw arguments point at m_surfaces, so changing it in place redirects them too. The
        // second Bind is needed because the registers still describe the first plane.
        m_surfaces.UseStencilPlanes();
        Bind(out, program);
        m_device.Execute3DBlt(out, draw);
    }

private:
    TavBltDevice& m_device;
    // Holds the formats as drawn, not as the caller gave them, and changes during Draw.
    TavCopySurfaces m_surfaces;
    const bool m_hasStencilPass;
};

// True for this one format only; other sRGB formats need no constants from the shader path.
bool EncodesSrgb(const BltSurface& dst) { return dst.format == ZPX_FORMAT_R8_SRGB; }

TavBltShaderProgram UpsampleProgram(const BltSurface& dst)
{
    return EncodesSrgb(dst) ? TavBltShaderProgramCopyR8Srgb : TavBltShaderProgramCopy;
}

// A resolve without rectangles has one, the whole surface.
uint32_t RectCount(const BltExecResolve& resolve)
{
    // No rectangles count as 1 and three count as 3. The size functions and the 2D blit header
    // both use this count, so it has to match the rectangles actually written.
    return std::max(static_cast<uint32_t>(resolve.dstRects.size()), 1u);
}

// ---- Resolve: 3D engine ----

uint32_t SizeOfResolveShader(TavBltDevice& device, _ZPXPIXELFORMAT format)
{
    return device.SizeOfShaderLoad(GetResolveShader(format));
}

// Follows ExecShaderResolve step by step. The constants depend on the same two tests in the same
// order, so at most one set is counted.
uint32_t SizeOfShaderResolve(TavBltDevice& device, const BltExecResolve& resolve)
{
    uint32_t size = device.SizeOfRasterSetup() + device.SizeOfSetupDepthState() + device.SizeOfSetVpcReplacementMode();
    if (!TavCanAverage(resolve.src.format))
        size += device.SizeOfLoadConstants(1);
    else if (EncodesSrgb(resolve.dst))
        size += device.SizeOfLoadSrgbConstants();
    return size + SampleDraw(device, resolve.src, resolve.dst).Size(RectCount(resolve));
}

// Raster, depth and VPC state are written here on every call; the shader, blend and sampler state
// must already come from HwSetupResolve with a format that selects the same program as the source
// format.
BltResult ExecShaderResolve(TavBltDevice& device, const BltExecResolve& resolve, Pm4Writer& out)
{
    TavBltShaderPgm* program = device.GetShaderProgram(GetResolveShader(resolve.src.format));
    if (!program) return BltErrorNoShaderProgram;

    TavBltRasterState raster = TavBltRasterState::ForTarget(resolve.dst, *program);
    // The target of a resolve is drawn with one sample, whatever ForTarget derived from it.
    raster.numSamples = 1;
    // B survives only where A is set as well: A = 0 forces B to 0, A = 1 leaves it as it was.
    raster.colorCompressionB &= raster.colorCompressionA;
    device.RasterSetup(out, raster);
    device.SetupDepthState(out, {});
    device.SetVpcReplacementMode(out);
    if (!TavCanAverage(resolve.src.format))
        device.LoadPixelConstants(out, *program, std::array{1.0f, 1.0f, 0.0f, 0.0f});
    else if (EncodesSrgb(resolve.dst))
        device.LoadSrgbConstants(out, *program);

    SampleDraw draw(device, resolve.src, resolve.dst);
    draw.Bind(out, *program);
    // For the whole surface the destination's rectangle is also the source's, so nothing is
    // scaled. Otherwise srcRects must hold a partner for each destination rectangle.
    if (resolve.dstRects.empty()) {
        const std::array whole = {TavWholeRect(resolve.dst)};
        draw.Draw(out, *program, whole, whole);
    } else {
        draw.Draw(out, *program, resolve.srcRects, resolve.dstRects);
    }
    return BltSuccess;
}

// ---- Resolve: resolve engine ----

bool CanUseRbResolve(const BltExecResolve& resolve)
{
    // The engine takes 2 or 4 samples of a format it can average, but not sRGB. Every rectangle
    // must be aligned and lie at the same place in both surfaces, because the blit is later given
    // destination rectangles only.
    const BltSurface& dst = resolve.dst;
    if (ZpxIsSrgb(dst.format) || !TavResolveEngineAverages(dst.format) || !IsAnyOf(resolve.src.samples, 2u, 4u))
        return false;
    if (resolve.dstRects.empty()) return TavRectAligned(BltRect::OfSize(dst.width, dst.height));

    for (size_t i = 0; i < resolve.dstRects.size(); i++) {
        // Compared after conversion to memory rows, so two surfaces with different row order match
        // only if the same rows of memory are meant. A source rectangle shifted by 32 pixels from
        // its destination is refused.
        const BltRect rect = dst.InMemoryRows(resolve.dstRects[i]);
        if (rect != resolve.src.InMemoryRows(resolve.srcRects[i]) || !TavRectAligned(rect)) return false;
    }
    return true;
}

// The result refers to the surfaces inside resolve and must not outlive it. The source keeps its
// default binding as Color0, which fits since depth formats are never offered to this engine.
TavResolveBlit RbBlitOf(const BltExecResolve& resolve) { return {{resolve.src}, resolve.dst}; }

void ExecRbResolve(TavBltDevice& device, const BltExecResolve& resolve, Pm4Writer& out)
{
    // A named variable, because the span passed to Write points at it.
    const BltRect whole = TavWholeRect(resolve.dst);
    RbBlitOf(resolve).Write(device, out, resolve.dstRects.empty() ? std::span(&whole, 1) : resolve.dstRects,
                            resolve.dst.samples < resolve.src.samples);
}

// ---- Resolve: 2D engine ----

uint32_t SizeOfT2DResolve(const TavBltDevice& device, const BltExecResolve& resolve)
{
    // Two render mode packets, one to enter and one to leave, around state that is written once
    // however many rectangles follow.
    return 2 * TavT2dRenderModeSize + device.SizeOfSetT2dControl() + device.SizeOfSetT2dSrcTexture() +
           device.SizeOfSetT2dSpOutputInfo() + device.SizeOfSetT2dDstBuffer(resolve.dst.flags.compressed) +
           device.SizeOfGrasT2dPartitionCntl0() + TavSizeOfBinSizeWord(device) + TavT2dBlitSize(RectCount(resolve));
}

// State first, then a header that announces the number of rectangles, then exactly that many, then
// the end of the blit. A count that differs from the rectangles written would make the command
// processor misread what follows.
void ExecT2DResolve(TavBltDevice& device, const BltExecResolve& resolve, Pm4Writer& out)
{
    constexpr TavRegT2dMode Mode = TavRegT2dMode::Mode3;
    const BltSurface& src = resolve.src;
    const BltSurface& dst = resolve.dst;
    const auto writeRect = [&](const BltRect& from, const BltRect& to) {
        out.Copy(device.SetupT2dDrawRect({.src = &src, .dst = &dst, .srcRect = &from, .dstRect = &to})->rect.Words());
    };

    out.Op(Pm4OpSetRenderMode, TavT2dRenderMode(Mode));
    device.SetT2dControl(out, TavT2dResolveControl(device, src, dst));
    device.SetT2dSrcTexture(out, src, false, true);
    device.SetT2dSpOutputInfo(out, src, dst, false, Mode);
    device.SetT2dDstBuffer(out, dst);
    device.TavWriteGrasT2dPartitionCntl0(out, Mode, &src, dst, 0, 0);
    TavWriteBinSizeWord(device, out, src, true);

    TavBeginT2dBlit(out, Mode, RectCount(resolve));
    // Here each surface supplies its own whole rectangle, unlike the 3D path, which uses the
    // destination's for both. The loop below then has nothing to do.
    if (resolve.dstRects.empty()) writeRect(TavWholeRect(src), TavWholeRect(dst));
    for (size_t i = 0; i < resolve.dstRects.size(); i++)
        writeRect(resolve.srcRects[i], resolve.dstRects[i]);
    out.Op(Pm4OpSetRenderMode, Pm4RenderMode::EndBlit2D);
}

} // namespace

// The destination format decides. Integer, depth, stencil and R8 sRGB destinations are left with
// the 3D engine, which is offered for every resolve.
uint32_t TavBltDevice::HwGetEngineSupportResolve(BltEngineList engines, const BltExecResolve& resolve) const
{
    TavEngineOffers offers(engines);
    if (TavCanAverage(resolve.dst.format) && !EncodesSrgb(resolve.dst)) {
        offers.Add(BltLibEngineResolve, CanUseRbResolve(resolve));
        offers.Add(BltLibEngineT2D, TavT2dIsAvailable(*this));
    }
    offers.Add(BltLibEngine3D);
    return offers.Count();
}

// Only the 3D engine has state that is prepared ahead; the other two write all of theirs in
// HwExecResolve.
uint32_t TavBltDevice::HwSizeOfSetupResolve(const BltSetupResolve& setup)
{
    if (setup.engine != BltLibEngine3D) return 0;
    return SizeOfResolveShader(*this, setup.format) + SizeOfSetupBlendState() + SizeOfSetTextureSampler();
}

BltResult TavBltDevice::HwSetupResolve(const BltSetupResolve& setup)
{
    if (setup.engine != BltLibEngine3D) return BltSuccess;

    const TavBltShaderProgram program = GetResolveShader(setup.format);
    return TavWriteProgramSetup(
        *this, *setup.cursor, [&] { return HwSizeOfSetupResolve(setup); }, program,
        [&](Pm4Writer& out, TavBltShaderPgm&) {
            SetupBlendState(out, {});
            // The bit is set for formats that can be averaged and clear for those whose shader
            // combines the samples, as for stores from GMEM.
            SetTextureSampler(out, 0, {.word1Bit7 = TavCanAverage(setup.format)});
        });
}

// An engine outside these three has size 0, and HwExecResolve refuses it with
// BltErrorInvalidState.
uint32_t TavBltDevice::HwSizeOfExecResolve(BltExecResolve& resolve)
{
    switch (resolve.engine) {
    case BltLibEngine3D: return SizeOfShaderResolve(*this, resolve);
    case BltLibEngineResolve: return RbBlitOf(resolve).Size(*this, RectCount(resolve));
    case BltLibEngineT2D: return SizeOfT2DResolve(*this, resolve);
    default: return 0;
    }
}

// Both error paths return before Advance, so the caller's cursor keeps its position.
BltResult TavBltDevice::HwExecResolve(BltExecResolve& resolve)
{
    TavCursorWriter out(*resolve.cursor, [&] { return HwSizeOfExecResolve(resolve); });
    switch (resolve.engine) {
    case BltLibEngine3D: ZEL_TRY(ExecShaderResolve(*this, resolve, out)); break;
    case BltLibEngineResolve: ExecRbResolve(*this, resolve, out); break;
    case BltLibEngineT2D: ExecT2DResolve(*this, resolve, out); break;
    default: return BltErrorInvalidState;
    }
    out.Advance();
    return BltSuccess;
}

uint32_t TavBltDevice::HwGetEngineSupportMsaaUpsample(BltEngineList engines, const BltExecMsaaUpsample&) const
{
    TavEngineOffers offers(engines);
    offers.Add(BltLibEngine3D);
    return offers.Count();
}

// Unlike a resolve, the raster state belongs to the setup here. It is derived from the
// destination, so a setup is valid only for upsamples to a matching surface.
uint32_t TavBltDevice::HwSizeOfSetupMsaaUpsample(const BltSetupMsaaUpsample& setup)
{
    return SizeOfShaderLoad(UpsampleProgram(*setup.dst)) + SizeOfSetupBlendState(ZpxPlaneCount(setup.dst->format)) +
           SizeOfSetTextureSampler() + SizeOfRasterSetup();
}

BltResult TavBltDevice::HwSetupMsaaUpsample(const BltSetupMsaaUpsample& setup)
{
    const BltSurface& dst = *setup.dst;
    const auto writeState = [&](Pm4Writer& out, TavBltShaderPgm& program) {
        SetupBlendState(out, {.numRenderTargets = ZpxPlaneCount(dst.format)});
        SetTextureSampler(out, 0, {});
        RasterSetup(out, TavBltRasterState::ForTarget(dst, program));
    };
    return TavWriteProgramSetup(
        *this, *setup.cursor, [&] { return HwSizeOfSetupMsaaUpsample(setup); }, UpsampleProgram(dst), writeState);
}

uint32_t TavBltDevice::HwSizeOfExecMsaaUpsample(BltExecMsaaUpsample& upsample)
{
    return SizeOfSetupDepthState() + SizeOfSetVpcReplacementMode() +
           (EncodesSrgb(*upsample.dst) ? SizeOfLoadSrgbConstants() : 0) +
           SampleDraw(*this, *upsample.src, *upsample.dst).Size(1);
}

// Expects the program, blend, sampler and raster state from HwSetupMsaaUpsample. The program is
// looked up before the cursor is used, so failure writes nothing.
BltResult TavBltDevice::HwExecMsaaUpsample(BltExecMsaaUpsample& upsample)
{
    const BltSurface& dst = *upsample.dst;
    const TavBltShaderPgm* program = GetShaderProgram(UpsampleProgram(dst));
    if (!program) return BltErrorNoShaderProgram;

    std::array whole = {TavWholeRect(dst)};
    // A compressed destination is drawn in units of blocks, so the rectangle has to be converted
    // from pixels; otherwise it would reach past the surface.
    if (ZpxIsCompressed(dst.format)) whole[0] = BltRectInBlocks(whole[0], ZpxBlockOf(dst.format), dst.origin);

    TavCursorWriter out(*upsample.cursor, [&] { return HwSizeOfExecMsaaUpsample(upsample); });
    SampleDraw draw(*this, *upsample.src, dst);
    SetupDepthState(out, {});
    draw.Bind(out, *program);
    SetVpcReplacementMode(out);
    if (EncodesSrgb(dst)) LoadSrgbConstants(out, *program);
    // The same rectangle is read and written, so each destination pixel takes its value from the
    // source pixel at its own position. It is the one rectangle that Size(1) has counted.
    draw.Draw(out, *program, whole, whole);

    out.Advance();
    return BltSuccess;
}
