/*
 * Shared pieces for moving attachments between GMEM and memory: binding a surface as the source of
 * a resolve, writing a resolve blit, and choosing shaders and formats for the other engines.
 * TavResolveSource picks the colour, depth or stencil buffer once, and its size, binding and
 * render control all follow that choice. TavResolveBlit builds on it to write a complete blit.
 * Size functions mirror their writers, so the two must change together.
 */
#include "blt/backend/gmem/load_store.h"

namespace {

// The state holds the surface's address, so it is meant for immediate use while the source is
// alive. Exactly one of the two pointers is set.
TavBltDepthBufState DepthBuffers(const TavResolveSource& source)
{
    return source.buffer == BltBufferId::Stencil ? TavBltDepthBufState{.stencil = &source.surface}
                                                 : TavBltDepthBufState{.depth = &source.surface};
}

} // namespace

bool TavResolveEngineAverages(_ZPXPIXELFORMAT format)
{
    // Even a format that can be averaged qualifies only if it maps to one of these three colour
    // formats. Others need a shader to be downsampled.
    return TavCanAverage(format) && IsAnyOf(TavZpxFormatToRbColorFormat(format, false), TavFormatR5G6B5Unorm,
                                            TavFormatRgba8Unorm, TavFormatRgbx8Unorm);
}

TavBltShaderProgram GetResolveShader(_ZPXPIXELFORMAT format)
{
    // Tested first so that a stencil format made of integers gets the depth program and not the
    // integer one. Integer formats have programs of their own because shaders read them through
    // integer sampler types.
    if (ZpxIsDepthOrStencil(format)) return TavBltShaderProgramResolveDepth;
    if (ZpxIsUint(format)) return TavBltShaderProgramResolveUint;
    if (ZpxIsSint(format)) return TavBltShaderProgramResolveSint;
    return format == ZPX_FORMAT_R8_SRGB ? TavBltShaderProgramCopyR8Srgb : TavBltShaderProgramCopy;
}

TavT2dControl TavT2dResolveControl(const TavBltDevice& device, const BltSurface& src, const BltSurface& dst)
{
    return {.srcFactor = ToUnderlying(BltBlendFactor::One),
            .imf = device.TavT2dGetIMF(src.format, dst.format, false, TavRegT2dMode::Mode3)};
}

TavResolveSource TavResolveSource::Of(const BltSurface& surface, bool separateStencil)
{
    // For a colour format separateStencil is ignored.
    if (!ZpxIsDepthOrStencil(surface.format)) return {surface, BltBufferId::Color0};
    return {surface, separateStencil ? BltBufferId::Stencil : BltBufferId::Depth};
}

uint32_t TavResolveSource::SizeOfBind() const
{
    return buffer == BltBufferId::Color0 ? TavBltDevice::SizeOfSetColorBuffer(surface, BltLibEngineResolve)
                                         : TavBltDevice::SizeOfSetDepthStencilBuffer(DepthBuffers(*this));
}

// Takes the same branch as SizeOfBind. The noSwap choice matters for colour alone, as the depth
// path has no component order to undo.
void TavResolveSource::Bind(TavBltDevice& device, Pm4Writer& out, bool noSwap) const
{
    if (buffer == BltBufferId::Color0) {
        device.SetColorBuffer(out, 0, {.noSwap = noSwap, .surface = &surface});
    } else {
        device.SetDepthStencilBuffer(out, DepthBuffers(*this));
    }
}

TavRbRenderCntl TavResolveSource::RenderCntl() const
{
    const bool compressed = surface.flags.compressed;
    return buffer == BltBufferId::Color0 ? TavColorBltRenderCntl(compressed) : TavDepthBltRenderCntl(compressed);
}

uint32_t TavResolveBlit::Size(const TavBltDevice& device, size_t rects) const
{
    // Four single-register packets: render control, sample count, buffer id and resolve control,
    // as in Write.
    return source.SizeOfBind() + device.SizeOfSetResolveBuffer(dst.flags.compressed) + 4 * Pm4Type4Size(1) +
           device.SizeOfExecuteResolveBlt({}, rects);
}

// The blit comes last because it runs with the state set before it. The sample count is the
// source's, which can exceed that of the destination when downsampling.
void TavResolveBlit::Write(TavBltDevice& device, Pm4Writer& out, std::span<const BltRect> rects, bool downsample) const
{
    source.Bind(device, out);
    device.SetResolveBuffer(out, dst, 0);
    device.SetReg(out, TavReg::RbRenderCntl, source.RenderCntl());
    device.SetReg(out, TavReg::RbDstSamples, TavDstSampleCode(source.surface.samples));
    device.SetReg(out, TavReg::ResolveBufferId, TavResolveBufferOf(source.buffer));
    device.SetReg(out, TavReg::ResolveControl, TavResolveControl{.downsample = downsample});
    device.ExecuteResolveBlt(out, {.rects = rects, .surface = &dst, .format = dst.format});
}

uint32_t TavSizeOfBinSizeWord(const TavBltDevice& device)
{
    // Zero when the word is switched off, under the same flag that TavWriteBinSizeWord tests.
    return device.Config().createFlags.writeBinSizeWord ? Pm4Type4Size(1) : 0;
}

void TavWriteBinSizeWord(TavBltDevice& device, Pm4Writer& out, const BltSurface& bin, bool direct)
{
    if (device.Config().createFlags.writeBinSizeWord)
        device.SetReg(out, TavReg::BinSize, TavBinSize{.width = bin.width, .height = bin.height, .direct = direct});
}

void TavUseRawBinFormats(BltSurface& memory, BltSurface& gmem)
{
    // Differing formats or sample counts need a real conversion, so both surfaces are left alone.
    if (memory.format != gmem.format || memory.samples != gmem.samples) return;
    // GMEM holds the components without their swap, so such a format must be drawn as itself.
    if (TavColorSwap(memory.format) != TavSwapRgba) return;

    TavValidateCopyPixFormat(memory);
    // Copied after the validation, which may have replaced the memory format. Equal formats on
    // both sides let the draw move the bits without converting them.
    gmem.format = memory.format;
}
