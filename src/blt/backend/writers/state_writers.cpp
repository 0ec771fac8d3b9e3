// TavBltDevice: one writer for each group of 3D and resolve state.
#include "blt/backend/device.h"

#include "blt/core/pixels/conversions.h"
#include "blt/core/pixels/pixel_ops.h"

namespace {

// Marks a patch entry that points at the second word of a texture descriptor.
constexpr uint32_t PatchKindTextureSize = 1;

// The direction of RasterControl.
uint32_t RasterDirection(const TavBltRasterState& state)
{
    const TavBltCopyDirection& direction = state.direction;
    // Without overlap the order is free, and bit 0 depends only on whether the target is linear.
    if (!direction.overlap) return Field<0>(!state.tiledTarget);
    // An overlapping copy must read source pixels before they are overwritten. A source at 0,0
    // copied to 16,16 sets all four bits, giving 15; a source at 16,16 copied to 0,0 leaves bits 1
    // and 2 clear, giving 9.
    return Bit(0) | Field<1>(!direction.srcToTheRight) | Field<2>(!direction.srcBelow) | Bit(3);
}

// GMEM holds pixels in the render backend's own component order, which the texture unit reads without a swap.
TavFormatCode GmemTextureFormat(_ZPXPIXELFORMAT format, bool variant)
{
    // Only formats whose memory order differs from that in GMEM need a case; the rest use the
    // ordinary texture format.
    switch (format) {
    case ZPX_FORMAT_R5G5B5A1_UNORM_PACK16: return TavFormatRgb5A1Unorm;
    case ZPX_FORMAT_R10G10B10A2_UNORM_REVERSED: return TavFormatRgb10A2Unorm;
    case ZPX_FORMAT_R10G10B10A2_UINT_REVERSED: return TavFormatRgb10A2Uint;
    case ZPX_FORMAT_YCrCb_420_SP:
    case ZPX_FORMAT_YCrCb_420_SP_ALT: return TavFormatTwoPlaneCbCr;
    default: return TavZpxFormatToTpFormat(format, variant);
    }
}

// The blit shaders want luma in red, where an application's sampler delivers Cr.
TavSwizzle BltSwizzle(_ZPXPIXELFORMAT format)
{
    if (!ZpxIsYCbCr(format)) return TavFormatSwizzle(format);

    const bool reordered = ZpxIsInRange(format, ZPX_FORMAT_B8G8R8G8_422_UNORM, ZPX_FORMAT_YCrCb_420_SP) ||
                           IsAnyOf(format, ZPX_FORMAT_NV12, ZPX_FORMAT_YUY2, ZPX_FORMAT_NV12_ALT,
                                   ZPX_FORMAT_YCrCb_420_SP_ALT, ZPX_FORMAT_YCBCR10_420_PACKED3);
    // Exchanging the first two selectors brings luma from green to red. Alpha is read as one.
    // YCbCr formats outside the list keep their components in place.
    return reordered ? TavSwizzle{TavSelect::Y, TavSelect::X, TavSelect::Z, TavSelect::One} : TavIdentitySwizzle;
}

TPL1_TP_TEXMEM_OBJ_0 TextureWord0(const BltSurface& src, const TavBltTextureOptions& options, bool variant)
{
    const _ZPXPIXELFORMAT format = src.format;
    // When both sides are YCbCr the components pass straight through, so reordering them for a
    // shader conversion would put them in the wrong channels.
    const bool staysYCbCr = ZpxIsYCbCr(format) && options.other && ZpxIsYCbCr(options.other->format);
    TPL1_TP_TEXMEM_OBJ_0 word0 = {
        .tile = TavTileCodeOf(src),
        .srgb = ZpxIsSrgb(format),
        .swizzle = staysYCbCr ? TavIdentitySwizzle : BltSwizzle(format),
        .chromaMidpointX = ZpxIsMultiPlanar(format),
        .chromaMidpointY = ZpxIsMultiPlanar(format),
        .sampleCode = TavSampleCode(src.samples),
        .format = src.flags.gmem ? GmemTextureFormat(format, variant) : TavZpxFormatToTpFormat(format, variant),
        .swap = src.flags.gmem ? TavSwapRgba : TavTextureSwap(format),
    };
    // This comes last because it edits the swizzle chosen above, in the light of the destination
    // format.
    if (options.other && !options.noSwizzleAdjust)
        TavBltDevice::BltAdjustTextureSwizzleForFmtConversion(options.other->format, word0);
    return word0;
}

// The render backend cannot encode R8_SRGB, so the programs do it and store plain bytes.
_ZPXPIXELFORMAT RenderedFormat(_ZPXPIXELFORMAT format)
{
    // Both the colour buffer and the program's output format must go through this function, or the
    // two would disagree about the target.
    return format == ZPX_FORMAT_R8_SRGB ? ZPX_FORMAT_R8_UNORM : format;
}

// The slice pitch is passed apart from the plane because the chroma planes are written with 0 in
// its place.
void WriteColorPlane(Pm4Writer& out, uint32_t target, const TavColorBufferInfo& info, const BltPlane& plane,
                     uint64_t slicePitch)
{
    out.Reg(TavReg::ColorBuffer + target * TavColorTargetStride,
            TavColorBuffer{info, plane.pitch, slicePitch, plane.gpuAddress});
}

void WriteColorPlanes(Pm4Writer& out, uint32_t target, const TavBltColorBufState& state, bool variant)
{
    const BltSurface& surface = *state.surface;
    const _ZPXPIXELFORMAT format = RenderedFormat(surface.format);
    const TavColorBufferInfo info = {
        .format = TavZpxFormatToRbColorFormat(format, variant),
        .tile = TavTileCodeOf(surface),
        .bit11 = state.infoBit11,
        .bit12 = state.infoBit12 && !state.infoBit11,
        .swap = state.noSwap ? TavSwapRgba : TavColorSwap(format),
        .srgb = ZpxIsSrgb(format),
    };
    WriteColorPlane(out, target, info, surface.planes[0], surface.planes[0].slicePitch);

    const TavColorBufferInfo chromaInfo = {
        .format = info.format, .tile = TavMemoryTileCode(surface), .swap = info.swap};
    // Further planes take the targets that follow, so a two-plane surface bound at target 0 also
    // occupies target 1. The caller must leave those targets free. Chroma gets neither the sRGB
    // bit nor the optional info bits.
    for (uint32_t plane = 1; plane < ZpxPlaneCount(format); plane++)
        WriteColorPlane(out, target + plane, chromaInfo, TavHardwarePlane(surface, plane), 0);
}

TavTargetBlend TargetBlendOf(const BltBlendState& blend)
{
    // The library's factors and operations are numbered as the hardware's.
    return {ToUnderlying(blend.srcColorFactor), ToUnderlying(blend.colorOp), ToUnderlying(blend.dstColorFactor),
            ToUnderlying(blend.srcAlphaFactor), ToUnderlying(blend.alphaOp), ToUnderlying(blend.dstAlphaFactor)};
}

} // namespace

void TavBltDevice::SetScissorRects(Pm4Writer& out, const BltRect* scissor, const BltRect* binScissor)
{
    const auto write = [&](TavReg reg, const BltRect& rect) {
        SetReg(out, reg, TavCorner(rect.left, rect.top), TavCorner(rect.right, rect.bottom));
    };
    // A null rectangle leaves its registers as they were. The scissor goes to two registers, so
    // that both limit drawing to the same area.
    if (scissor) {
        write(TavReg::Scissor, *scissor);
        write(TavReg::ViewportScissor, *scissor);
    }
    if (binScissor) write(TavReg::BinScissor, *binScissor);
}

void TavBltDevice::SetFrameBufferDimension(Pm4Writer& out, const BltSurface& surface)
{
    // Devices without this flag do not get the register at all.
    if (Config().binSizeFlag) SetReg(out, TavReg::FrameBufferDimension, TavPair16(surface.width, surface.height), 0);
}

void TavBltDevice::RasterSetup(Pm4Writer& out, const TavBltRasterState& state)
{
    // The direction is worked out once because the rasterizer and the render backend are both told
    // it and must agree.
    const uint32_t direction = RasterDirection(state);
    const uint32_t samples = TavSampleCode(state.numSamples);
    const uint32_t dstSamples = TavDstSampleCode(state.numSamples);

    SetReg(out, TavReg::RasterControl, TavRasterControl{.direction = direction});
    SetReg(out, TavReg::RasterSamples, samples);
    SetReg(out, TavReg::RasterDstSamples, dstSamples);
    // The sample codes are repeated for the rasterizer, the texture unit and the render backend; a
    // change of sample count has to reach all three.
    SetReg(out, TavReg::TpSamples, samples);
    SetReg(out, TavReg::TpDstSamples, dstSamples);
    SetReg(out, TavReg::RbSamples, samples);
    SetReg(out, TavReg::RbDstSamples, dstSamples);
    SetReg(out, TavReg::RbRenderCntl,
           TavRbRenderCntl{.earlyDepth = state.earlyDepth,
                           .direction = direction,
                           .depthCompressionA = state.depthCompressionA,
                           .depthCompressionB = state.depthCompressionB,
                           .colorCompressionA = state.colorCompressionA,
                           .colorCompressionB = state.colorCompressionB});
    SetReg(out, TavReg::RegE764, 0);
    // The program must be set. It learns of the overlap from the same state that gave the
    // direction above.
    state.program->SetSurfacesOverlap(state.direction.overlap);
}

TavBltCopyDirection TavBltDevice::DetermineCopyDirection(const BltExecHwCopy& copy)
{
    // Only surfaces with the same base address are compared; others count as separate and get no
    // overlap.
    if (copy.src->planes[0].gpuAddress != copy.dst->planes[0].gpuAddress) return {};

    for (uint32_t i = 0; i < copy.RectCount(); i++) {
        const BltRect& src = copy.srcRects[i];
        const BltRect& dst = copy.dstRects[i];
        // The first pair that intersects settles the direction for the whole copy. With the source
        // at left 0 and the destination at left 8, srcToTheRight is false; equal edges count as
        // true.
        if (BltGetRectIntersection(src, dst))
            return {.overlap = true, .srcToTheRight = src.left >= dst.left, .srcBelow = src.top >= dst.top};
    }
    return {};
}

void TavBltDevice::SetTextureSampler(Pm4Writer& out, uint32_t unit, const TavBltTexSamplerState& state)
{
    const TavSamplerDescriptor sampler = {
        .magFilter = state.linearFilter,
        .minFilter = state.linearFilter,
        .wrapU = ToUnderlying(state.wrap),
        .wrapV = ToUnderlying(state.wrap),
        .wrapW = ToUnderlying(state.wrap),
        .word0Bits17To18 = 3,
        .compare = TavCompare::LessEqual,
        .unnormalizedCoords = !state.normalizedCoords,
        .nearestMipmaps = true,
        .word1Bit7 = state.word1Bit7,
    };
    // The header announces exactly one descriptor, so its full word count must follow at once,
    // with no other packet between.
    out.BeginLoadState({.offset = unit, .block = Pm4StateBlock::PixelTextures, .units = 1}, Pm4StateType::Sampler,
                       TavSamplerDescriptor::WordCount);
    out.Copy(sampler.Words());
    m_dirty.Set(TavDirtySamplers);
}

void TavBltDevice::SetTextureResource(Pm4Writer& out, uint32_t unit, const BltSurface& src,
                                      const TavBltTextureOptions& options)
{
    const bool planar = ZpxIsMultiPlanar(src.format);
    TavTextureDescriptor texture = {
        .word0 = TextureWord0(src, options, FormatVariant()),
        .width = src.width,
        .height = src.height,
        .pitch = src.planes[0].pitch,
        .type = TavTextureType::Texture2D,
        .layerStride = src.planes[0].slicePitch,
        .minSlicePages = 1,
        .tiledTail = true,
        .flagBuffer = src.flags.compressed,
        .depth = 1,
        .plane1Pitch = planar ? TavHardwarePlane(src, 1).pitch : 0,
    };
    // A multi-planar texture fills every address slot, and a single-plane one only the first. The
    // offset is added to each address that is filled.
    for (uint32_t plane = 0; plane < (planar ? BltMaxPlanes : 1); plane++)
        texture.planeAddresses[plane] = TavTextureAddress(src, plane) + options.addressOffset;

    out.BeginLoadState({.offset = unit, .block = Pm4StateBlock::PixelTextures, .units = 1}, Pm4StateType::Texture,
                       TavTextureDescriptor::WordCount);
    // Taken before the copy, while the writer still stands at the first word of the descriptor.
    // Afterwards it would point past the end and the patch entry below would be wrong.
    uint32_t* descriptor = out.Position();
    out.Copy(texture.Words());
    m_dirty.Set(TavDirtyTextures);

    // Recording is optional: without a patch list, or with its record flag off, the texture is
    // written just the same.
    if (BltPatchData* patch = options.patch; patch && patch->record)
        patch->entries[patch->count++] = {descriptor + 1, PatchKindTextureSize};
}

// Moves a component to where the render backend takes it from for a destination without colour channels of its own.
void TavBltDevice::BltAdjustTextureSwizzleForFmtConversion(_ZPXPIXELFORMAT dst, TPL1_TP_TEXMEM_OBJ_0& word0)
{
    TavSwizzle& swizzle = word0.swizzle;
    // An identity swizzle X, Y, Z, W becomes X, W, Z, W for a luminance-alpha target, since alpha
    // has to leave through green. An alpha-only target takes alpha in red instead.
    switch (dst) {
    case ZPX_FORMAT_L8A8_UNORM:
    case ZPX_FORMAT_L16A16_FLOAT:
    case ZPX_FORMAT_L32A32_FLOAT: swizzle[BltGreen] = swizzle[BltAlpha]; break;
    case ZPX_FORMAT_A8_UNORM:
    case ZPX_FORMAT_A16_FLOAT:
    case ZPX_FORMAT_A32_FLOAT: swizzle[BltRed] = swizzle[BltAlpha]; break;
    case ZPX_FORMAT_PLANE_8: swizzle = {TavSelect::Y, TavSelect::Zero, TavSelect::Zero, TavSelect::Zero}; break;
    default: break;
    }
}

void TavBltDevice::LoadUav(Pm4Writer& out, uint32_t unit, const BltSurface& surface)
{
    const Pm4LoadStateControl control = {.offset = unit, .block = Pm4StateBlock::StorageImages, .units = 1};
    const BltPlane& plane = surface.planes[0];
    const _ZPXPIXELFORMAT format = surface.format;

    // Three loads describe the same unit. This one holds only the low half of the address; the
    // full address goes out in the last.
    out.LoadState(control, Pm4StateType::StorageLayout, Low32(plane.gpuAddress), plane.pitch, Low32(plane.slicePitch),
                  ZpxBytesPerElement(format));
    out.LoadState(control, Pm4StateType::StorageFormat,
                  TavStorageFormat{.srgb = ZpxIsSrgb(format),
                                   .swap = TavColorSwap(format),
                                   .format = TavZpxFormatToRbColorFormat(format, false),
                                   .width = surface.paddedWidth,
                                   .height = surface.height});
    out.LoadState(control, Pm4StateType::StorageAddress, Pm4Address{plane.gpuAddress});
}

void TavBltDevice::SetDepthStencilBuffer(Pm4Writer& out, const TavBltDepthBufState& state)
{
    // Only 32-bit depth has its stencil in a plane of its own.
    TavDepthFormat format = state.depth ? TavDepthFormatOf(state.depth->format) : TavDepthFormat::None;
    // Separate stencil implies 32-bit depth, so the format is forced even when no depth surface is
    // given.
    if (state.stencil) format = TavDepthFormat::D32;

    SetReg(out, TavReg::RasterDepthFormat, format);
    // Without a depth surface a zeroed plane is written, so no earlier binding stays in force.
    TavWriteDepthBuffer(out, format, state.depth ? state.depth->planes[0] : BltPlane{});
    // The helper knows only the stream and not the device, so the register must be marked as
    // changed here.
    MarkDirty(TavReg::DepthBuffer);

    if (state.stencil) {
        TavWriteStencilBuffer(out, true, state.stencil->planes[0]);
    } else {
        // Clearing the first register switches the stencil buffer off, and its layout and address
        // need not be rewritten.
        out.Reg(TavReg::StencilBuffer, 0);
    }
    MarkDirty(TavReg::StencilBuffer);

    if (state.depth && state.depth->flags.compressed) {
        TavWriteDepthFlagBuffer(out, state.depth->planes[0]);
        MarkDirty(TavReg::DepthFlagBuffer);
    }
}

void TavBltDevice::SetupDepthState(Pm4Writer& out, const TavBltDepthState& state)
{
    SetReg(out, TavReg::RbZMode, 0);
    SetReg(out, TavReg::DepthControl,
           TavDepthControl{.test = state.depthTest,
                           .write = state.depthWrite,
                           .compare = state.depthFunc,
                           .read = !IsAnyOf(state.depthFunc, TavCompare::Never, TavCompare::Always)});
    SetReg(out, TavReg::RasterZMode, 0);
    SetReg(out, TavReg::StencilControl,
           TavStencilControl{.test = state.stencil,
                             .read = state.stencil && state.stencilWriteMask != BltAllStencilBits,
                             .front = {state.stencilFunc, state.stencilOp, state.stencilOp, state.stencilOp}});
    if (state.stencil) {
        // Front and back faces get the same reference and masks. They are left alone when stencil
        // is off.
        const TavStencilRefAndMasks face = {state.stencilRef, BltAllStencilBits, state.stencilWriteMask};
        SetReg(out, TavReg::StencilRefAndMasks, face, face);
    }
}

void TavBltDevice::SetColorBuffer(Pm4Writer& out, uint32_t target, const TavBltColorBufState& state)
{
    const BltSurface* surface = state.surface;
    if (surface) {
        WriteColorPlanes(out, target, state, FormatVariant());
    } else {
        // With no surface the target is overwritten with empty state, which unbinds it.
        WriteColorPlane(out, target, {}, {}, 0);
    }
    MarkDirty(TavReg::ColorBuffer);

    // The output registers belong to the shader program and are left alone when the caller gives
    // none.
    if (state.program) {
        const _ZPXPIXELFORMAT format = surface ? RenderedFormat(surface->format) : ZPX_FORMAT_UNKNOWN;
        out.Reg(TavReg::FsOutputRegister + target,
                surface ? state.program->OutputRegister(target) : TavFsOutputRegister{});
        // The same packed format is repeated for each plane, to match the consecutive targets that
        // WriteColorPlanes filled.
        out.RegFill(TavReg::FsOutputFormat + target, ZpxPlaneCount(format),
                    TavFsOutputFormat::Of(format, FormatVariant()).Pack());
        MarkDirty(TavReg::FsOutputRegister);
        MarkDirty(TavReg::FsOutputFormat);
    }

    if (surface && surface->flags.compressed) {
        TavWriteColorFlagBuffer(out, target, surface->planes[0]);
        MarkDirty(TavReg::ColorFlagBuffer);
    }
}

void TavBltDevice::SetResolveBuffer(Pm4Writer& out, const BltSurface& surface, uint32_t plane)
{
    // The flag buffer is written on the compressed flag alone, whereas the mode below needs both
    // flags. For an uncompressed surface the old flag registers remain, unused by that mode.
    if (surface.flags.compressed) {
        TavWriteResolveFlagBuffer(out, surface.planes[plane]);
        MarkDirty(TavReg::ResolveFlagBuffer);
    }
    const TavResolveBufferMode mode = {.tile = TavMemoryTileCode(surface),
                                       .inMemory = !surface.flags.gmem,
                                       .compressed = surface.flags.compressed && surface.flags.compressionBit2};
    TavWriteResolveBuffer(out, mode, surface.planes[plane]);
    MarkDirty(TavReg::ResolveBuffer);
}

void TavBltDevice::SetupBlendState(Pm4Writer& out, const TavBltBlendState& state)
{
    constexpr uint32_t RgbChannels = BltAllChannels & ~Bit(BltAlpha);
    const bool blends = state.blend != nullptr;
    // Only the low four bits count, so a code of 0xCC comes down to 0xC.
    const auto rop = static_cast<BltRopCode>(Field<0, 3>(state.rop));
    const bool usesRop = rop != BltRopCode::Source;
    // Any one of three things makes the destination an input: blending, an explicit request, or a
    // raster operation that depends on it.
    const bool readsDst = blends || state.readsDst || BltRopReadsDestination(rop);

    SetReg(
        out, TavReg::RbBlendControl,
        TavBlendControl{.targets = readsDst ? LowBits(std::clamp(state.numRenderTargets, 1u, TavMaxColorTargets)) : 0,
                        .sampleMask = ~0u});
    SetReg(out, TavReg::RegE1A8, blends ? Field<9, 11>(~0u) : 0);

    const TavTargetControl control = {.blend = blends,
                                      .logicOp = usesRop,
                                      .rop = usesRop ? ToUnderlying(rop) : 0,
                                      .writeMask = blends && state.blendRgbOnly ? RgbChannels : state.writeMask};
    for (uint32_t target = 0; target < state.numRenderTargets; target++) {
        out.Reg(TavReg::TargetControl + target * TavColorTargetStride, control);
        MarkDirty(TavReg::TargetControl);
    }
    SetReg(out, TavReg::SpBlendControl, TavBlendControl{.targets = blends});
    // Constants and factors have no effect without blending, so their registers keep their old
    // contents.
    if (!blends) return;

    // Each channel takes two words, a packed form and the plain float, so four channels make 8.
    // The loop must supply exactly the number announced here.
    out.BeginReg(TavReg::BlendConstants, 2 * BltChannelCount);
    for (const float channel : state.blend->constant)
        out.Words(PackBlendConstant(channel), channel);
    MarkDirty(TavReg::BlendConstants);
    for (uint32_t target = 0; target < state.numRenderTargets; target++)
        out.Reg(TavReg::TargetBlend + target * TavColorTargetStride, TargetBlendOf(*state.blend));
}

uint32_t TavBltDevice::PackBlendConstant(float value)
{
    // The packed word is built from the float together with its half-precision form; 1.0, for
    // instance, is 0x3C00 in half precision.
    return TavPackBlendConstant(value, BltFloat32ToFloatN(value, Float16Format));
}

void TavBltDevice::SetVpcReplacementMode(Pm4Writer& out, uint32_t registers, ZPXROTATION rotation)
{
    // With no varyings there is nothing to fill, and a packet without registers must not be
    // written.
    if (registers == 0) return;

    // A quarter turn exchanges the two texture axes, so the varyings are exchanged too. The same
    // word goes to each register.
    out.RegFill(TavReg::VaryingReplacement, registers,
                BltRotationKeepsAxes(rotation) ? TavVaryingsStraight : TavVaryingsExchanged);
    MarkDirty(TavReg::VaryingReplacement);
}
