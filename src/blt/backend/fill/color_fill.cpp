// TavBltDevice: colour fills, on any of the three engines.
#include "blt/backend/engines.h"
#include "blt/backend/fill/resolve_clears.h"

namespace {

// Pixels that earlier draws have left in the colour cache must not land on top of the fill.
constexpr uint32_t SizeOfCleanColorCache = Pm4EventWithStoreSize + Pm4EventSize;

void CleanColorCache(const TavBltDevice& device, Pm4Writer& out)
{
    out.Event(Pm4EventCcuFlushColor, device.ScratchAddress());
    out.Event(Pm4EventCcuInvalidateColor);
}

// ---- Resolve engine ----

TavBltExecuteResolveArgs ResolveArgs(const BltExecColorFill& fill)
{
    const BltSurface& target = fill.Target();
    return {.flags = {.noBinSizeReset = target.flags.gmem, .eventOnly = fill.flags.wholeBin},
            .rects = fill.rects,
            .surface = &target,
            .format = target.format};
}

uint32_t SizeOfResolveFill(const TavBltDevice& device, const BltExecColorFill& fill)
{
    const uint32_t perPlane =
        Pm4Type4Size(1) + device.SizeOfExecuteResolveBlt(ResolveArgs(fill).flags, fill.rects.size());
    return device.SizeOfSetColorBuffer(fill.Target(), BltLibEngineResolve) + 3 * Pm4Type4Size(1) +
           Pm4Type4Size(TavResolveColorFillWords(fill.dst.format)) + ZpxPlaneCount(fill.dst.format) * perPlane;
}

void ExecResolveFill(TavBltDevice& device, const BltExecColorFill& fill, Pm4Writer& out)
{
    const _ZPXPIXELFORMAT format = fill.dst.format;
    const TavColorFillValue value = TavGenerateResolveColorFillValue(fill.color, format);

    device.SetColorBuffer(out, 0, {.surface = &fill.Target()});
    device.SetReg(out, TavReg::RbRenderCntl, TavColorBltRenderCntl(fill.dst.flags.compressed));
    device.SetReg(out, TavReg::RbDstSamples, TavDstSampleCode(fill.dst.samples));
    device.SetReg(out, TavReg::ResolveBufferId, TavResolveBufferOf(BltBufferId::Color0));
    device.SetReg(out, TavReg::ResolveControl,
                  TavResolveControl{.fill = true, .clearMask = TavGetColorFillMask(format, fill.channelMask)});
    out.RegArray(TavReg::ResolveClearValue, std::span(value).first(TavResolveColorFillWords(format)));
    device.ExecuteResolveBlt(out, ResolveArgs(fill));

    for (uint32_t plane = 1; plane < ZpxPlaneCount(format); plane++) {
        device.SetReg(out, TavReg::ResolveBufferId, TavResolveBufferOf(BltBufferId::Color0, plane));
        device.ExecuteResolveBlt(out, ResolveArgs(fill));
    }
}

// ---- 2D engine: one rectangle, in memory ----

bool CanUseT2dFill(const TavBltDevice& device, const BltExecColorFill& fill)
{
    const BltSurface& dst = fill.dst;
    if (!TavT2dIsAvailable(device) || TavT2dHasOnlyMode3(device)) return false;
    if (fill.HasRop() || fill.flags.colorInfoBit11 || fill.channelMask != BltAllChannels) return false;
    if (ZpxIsDepthOrStencil(dst.format) || (dst.flags.compressed && ZpxIsMultiPlanar(dst.format))) return false;
    return !fill.gmemDst.flags.gmem && dst.samples == 1 && fill.rects.size() == 1;
}

uint32_t SizeOfT2dFill(const TavBltDevice& device, const BltExecColorFill& fill)
{
    const uint32_t perPlane = device.SizeOfSetT2dDstBuffer(fill.dst.flags.compressed) +
                              TavT2dBlitSize(device.T2dFillBandCount(fill.dst, fill.rects[0]));
    return 2 * TavT2dRenderModeSize + device.SizeOfSetT2dControl() + SizeOfCleanColorCache +
           Pm4Type4Size(std::tuple_size_v<TavColorFillValue>) + device.SizeOfGrasT2dPartitionCntl0() +
           ZpxPlaneCount(fill.dst.format) * perPlane;
}

// The bands follow the surface's own direction of rows, and the last takes what is left.
void WriteBands(Pm4Writer& out, const BltSurface& dst, const BltRect& rect, uint32_t count, bool chroma)
{
    const int32_t rows = AlignDown(rect.AbsHeight() / static_cast<int32_t>(count), TavT2dBandAlignment);

    BltRect band = rect;
    int32_t& begin = dst.IsTopLeft() ? band.top : band.bottom;
    int32_t& end = dst.IsTopLeft() ? band.bottom : band.top;
    const int32_t last = end;

    TavBeginT2dBlit(out, TavRegT2dMode::Fill, count);
    for (uint32_t left = count; left != 0; --left, begin = end) {
        if (left == 1)
            end = last;
        else // a short first band aligns the others
            end = (IsAligned(begin, TavT2dBandAlignment) ? begin : AlignDown(begin, rows)) + rows;
        out.Copy(TavBltDevice::SetupT2dDrawRect({.dst = &dst, .halve = chroma, .dstRect = &band})->rect.Words());
    }
}

void ExecT2dFill(const TavBltDevice& device, const BltExecColorFill& fill, Pm4Writer& out)
{
    const BltSurface& dst = fill.dst;
    const BltRect& rect = fill.rects[0];

    out.Op(Pm4OpSetRenderMode, TavT2dRenderMode(TavRegT2dMode::Fill));
    device.SetT2dControl(out, {.rop = {}}); // a fill reads none of the fields
    CleanColorCache(device, out);
    out.RegArray(TavReg::T2dFillValue, TavGenerateResolveColorFillValue(fill.color, dst.format));
    out.Reg(TavReg::T2dPartitionControl, TavT2dPartitionControl{});
    for (uint32_t plane = 0; plane < ZpxPlaneCount(dst.format); plane++) {
        device.SetT2dDstBuffer(out, dst, plane);
        WriteBands(out, dst, rect, device.T2dFillBandCount(dst, rect), plane != 0);
    }
    out.Op(Pm4OpSetRenderMode, Pm4RenderMode::EndBlit2D);
}

// ---- 3D engine ----

TavBltExecuteFlags DrawFlags(const BltExecColorFill& fill)
{
    return {.noRenderMode = fill.Target().flags.gmem, .noFrameBufferDimension = fill.flags.wholeBin};
}

uint32_t SizeOf3DFill(const TavBltDevice& device, const BltExecColorFill& fill)
{
    const BltSurface& target = fill.Target();
    return device.SizeOfSetupBlendState(ZpxPlaneCount(fill.dst.format)) + device.SizeOfRasterSetup() +
           device.SizeOfLoadConstants(1) + device.SizeOfSetupDepthState() +
           device.SizeOfSetColorBuffer(target, BltLibEngine3D) + (target.flags.gmem ? 0 : SizeOfCleanColorCache) +
           device.SizeOfExecute3DBlt(DrawFlags(fill), fill.rects.size(), 1, fill.scratch);
}

BltResult Exec3DFill(TavBltDevice& device, const BltExecColorFill& fill, Pm4Writer& out)
{
    TavBltShaderPgm* program = device.GetShaderProgram(TavBltShaderProgramFill);
    if (!program) return BltErrorNoShaderProgram;

    const BltSurface& target = fill.Target();
    const _ZPXPIXELFORMAT format = fill.dst.format;
    TavBltRasterState raster = TavBltRasterState::ForTarget(fill.dst, *program);
    raster.tiledTarget |= target.flags.gmem;

    device.SetupBlendState(out, {.rop = fill.flags.useRop ? fill.rop : BltRopCode::Source,
                                 .writeMask = TavGetColorFillMask(format, fill.channelMask),
                                 .numRenderTargets = ZpxPlaneCount(format)});
    device.RasterSetup(out, raster);
    device.LoadPixelConstants(out, *program, TavGenerate3DColorFillValue(fill.color, format).channels);
    device.SetupDepthState(out, {});
    device.SetColorBuffer(out, 0,
                          {.infoBit11 = fill.flags.colorInfoBit11,
                           .infoBit12 = fill.flags.colorInfoBit12,
                           .program = program,
                           .surface = &target});
    if (!target.flags.gmem) CleanColorCache(device, out);
    device.Execute3DBlt(out, {.flags = DrawFlags(fill),
                              .vtx = {.constOffset = program->VertexConstantOffset(),
                                      .dstRects = fill.rects,
                                      .dstSurface = &fill.dst,
                                      .scratch = fill.scratch}});
    return BltSuccess;
}

// ---- Templates ----

void TavGetPregeneratedColorFillBlt(const TavBltTemplates& templates, BltExecColorFill& fill, BltLibEngine engine)
{
    const bool copy = fill.flags.copyTemplate;
    if (engine == BltLibEngineT2D) {
        if (!templates.sysmemClear2D->Supported(fill) ||
            !TavPrepareClearTemplate(*templates.sysmemClear2D, fill.dst, fill.rects))
            return;
        if (copy) delete std::exchange(fill.pregenerated, nullptr);
        TavHandOutTemplate(*templates.sysmemClear2D, copy, fill.pregenerated);
    } else if (templates.gmemClear->Supported(fill)) {
        templates.gmemClear->SetBufferInfo(fill.dst);
        templates.gmemClear->SetDimensions(fill.gmemDst);
        TavHandOutTemplate(*templates.gmemClear, copy, fill.pregenerated);
    } else if (templates.sysmemClear->Supported(fill) &&
               TavPrepareClearTemplate(*templates.sysmemClear, fill.dst, fill.rects)) {
        TavHandOutTemplate(*templates.sysmemClear, copy, fill.pregenerated);
    }
}

} // namespace

uint32_t TavBltDevice::HwGetEngineSupportColorFill(BltEngineList engines, BltExecColorFill& fill) const
{
    const TavClearArea area = {.rects = fill.rects,
                               .gmemTarget = fill.gmemDst.flags.gmem,
                               .wholeBin = fill.flags.wholeBin,
                               .skipWholeTest = fill.flags.skipWholeSurfaceCheck};
    const bool selectTemplate = fill.flags.selectTemplate;
    fill.pregenerated = nullptr;

    TavEngineOffers offers(engines);
    if (offers.Add(BltLibEngineResolve, TavCanUseResolveColorClear(*this, fill, fill.dst, area)) && selectTemplate)
        TavGetPregeneratedColorFillBlt(m_templates, fill, BltLibEngineResolve);
    if (offers.Add(BltLibEngineT2D, CanUseT2dFill(*this, fill)) && selectTemplate &&
        (!fill.pregenerated || fill.engine == BltLibEngineT2D))
        TavGetPregeneratedColorFillBlt(m_templates, fill, BltLibEngineT2D);
    offers.Add(BltLibEngine3D);
    return offers.Count();
}

uint32_t TavBltDevice::HwSizeOfSetupColorFill(const BltSetupColorFill& setup)
{
    return setup.engine == BltLibEngine3D ? SizeOfShaderLoad(TavBltShaderProgramFill) : 0;
}

BltResult TavBltDevice::HwSetupColorFill(const BltSetupColorFill& setup)
{
    if (setup.engine != BltLibEngine3D) return BltSuccess;
    return TavWriteProgramSetup(
        *this, *setup.cursor, [&] { return HwSizeOfSetupColorFill(setup); }, TavBltShaderProgramFill,
        [](Pm4Writer&, TavBltShaderPgm&) {});
}

uint32_t TavBltDevice::HwSizeOfExecColorFill(BltExecColorFill& fill)
{
    switch (fill.engine) {
    case BltLibEngineResolve: return SizeOfResolveFill(*this, fill);
    case BltLibEngineT2D: return SizeOfT2dFill(*this, fill);
    default: return SizeOf3DFill(*this, fill);
    }
}

BltResult TavBltDevice::HwExecColorFill(BltExecColorFill& fill)
{
    TavCursorWriter out(*fill.cursor, [&] { return HwSizeOfExecColorFill(fill); });
    switch (fill.engine) {
    case BltLibEngineResolve: ExecResolveFill(*this, fill, out); break;
    case BltLibEngineT2D: ExecT2dFill(*this, fill, out); break;
    default: ZEL_TRY(Exec3DFill(*this, fill, out));
    }
    out.Advance();
    return BltSuccess;
}
