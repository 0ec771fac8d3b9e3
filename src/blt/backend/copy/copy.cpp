// The copy operation: which engines can do a request, and the hand-over to the one that the client chose.
#include "blt/backend/copy/copy.h"

#include "blt/backend/copy/copy_formats.h"
#include "blt/backend/engines.h"
#include "blt/core/format_pairs.h"
#include "blt/core/pixels/conversions.h"
#include "common/result.h"

namespace {

// Only the 3D engine unpremultiplies, and only it can address a buffer that is not aligned like a surface.
bool NeedsShader(const BltExecHwCopy& copy)
{
    // One unaligned side is enough to have the pair checked as unaligned on both. A flagged buffer
    // that passes the alignment check does not need the shader on that account.
    const bool flagged = copy.flags2.unalignedSrc || copy.flags2.unalignedDst;
    return TavIsSpecialCopy(*copy.src, *copy.dst, TavSetupFlagsOf(copy)) ||
           !TavCheckAlignmentOfUnalignedBuffer(*copy.src, *copy.dst, flagged, flagged);
}

// ---- Resolve engine ----

bool ResolveTakesFormats(const BltExecHwCopy& copy)
{
    const BltSurface& src = *copy.src;
    const BltSurface& dst = *copy.dst;
    // Differing formats pass only as a raw copy into an uncompressed destination.
    if (src.format != dst.format && (!copy.flags.raw || dst.flags.compressed)) return false;
    if (ZpxBytesPerElement(src.format) == 3 || dst.format == ZPX_FORMAT_R8_SRGB) return false;
    // Depth and stencil share one 32-bit element in these formats, so copying whole elements would
    // overwrite the component that was not asked for.
    if (IsAnyOf(src.format, ZPX_FORMAT_D24_UNORM_S8_UINT, ZPX_FORMAT_S8_UINT_D24_UNORM) &&
        copy.component != BltCopyComponent::All)
        return false;
    return !TavIsCompressedVideo(src);
}

bool ResolveTakesRect(const BltExecHwCopy& copy, uint32_t index)
{
    // Both rects are compared in blocks of their own surface's format: with 4x4 blocks, an edge at
    // texel 8 becomes 2.
    const auto inBlocks = [](const BltSurface& surface, const BltRect& rect) {
        return BltRectInBlocks(surface.InMemoryRows(rect), ZpxBlockOf(surface.format));
    };
    const BltRect rect = inBlocks(*copy.dst, copy.dstRects[index]);
    // Source and destination must cover the same blocks, which rules out moving or scaling the
    // contents.
    if (rect != inBlocks(*copy.src, copy.srcRects[index])) return false;

    BltRect clipped = rect;
    // Alignment is judged after clipping, since a clip can turn an aligned rect into an unaligned
    // one. A rect that has no intersection with the clip makes the engine refuse.
    if (copy.clipRect && !BltGetRectIntersection(rect, *copy.clipRect, &clipped)) return false;
    return TavRectAligned(clipped);
}

// ---- 2D engine ----

bool T2dTakesOperation(const BltExecHwCopy& copy)
{
    const BltCopyFlags& flags = copy.flags;
    if (copy.flags2.secondTexture || flags.flip || flags.colorKey || flags.gdiAlphaBlend || flags.gdiConstantAlpha)
        return false;
    if (copy.src->samples > 1 || copy.dst->samples > 1) return false;
    // Without source rects there is no origin to check; otherwise the first must not start at a
    // negative position.
    return copy.srcRects.empty() || (copy.srcRects[0].left >= 0 && copy.srcRects[0].top >= 0);
}

bool T2dTakesDepth(const BltExecHwCopy& copy)
{
    // Copies with no depth or stencil format on either side skip the restrictions below.
    if (!ZpxIsDepthOrStencil(copy.src->format) && !ZpxIsDepthOrStencil(copy.dst->format)) return true;
    if (copy.src->flags.compressed || copy.dst->flags.compressed || copy.IsScaled() || !copy.flags.raw) return false;
    // A planar depth destination is limited to a single rect. Other destinations must take all
    // components at once, so copying depth without stencil is refused for them.
    return BltIsPlanarDepth(copy.dst->format) ? copy.RectCount() == 1 : copy.component == BltCopyComponent::All;
}

bool T2dReads(_ZPXPIXELFORMAT format, bool raw)
{
    // A raw copy moves bits without interpreting them, so these formats are refused just for
    // converting copies. The list below holds for both kinds.
    if (!raw && (ZpxIsTypeless(format) || IsAnyOf(format, ZPX_FORMAT_R9G9B9E5_SHAREDEXP, ZPX_FORMAT_R8G8B8X8_UNORM,
                                                  ZPX_FORMAT_B5G5R5X1_UNORM, ZPX_FORMAT_R5G5B5X1_UNORM)))
        return false;
    return !ZpxIsCompressed(format) && !ZpxIsInRange(format, ZPX_FORMAT_L16A16_FLOAT, ZPX_FORMAT_L32_FLOAT) &&
           !IsAnyOf(format, ZPX_FORMAT_AYUV, ZPX_FORMAT_R8G8B8_SNORM, ZPX_FORMAT_R16G16B16X16_FLOAT,
                    ZPX_FORMAT_R32G32B32X32_FLOAT, ZPX_FORMAT_R16G16B16X16_SINT, ZPX_FORMAT_R32G32B32X32_SINT,
                    ZPX_FORMAT_R16G16B16X16_UINT, ZPX_FORMAT_R32G32B32X32_UINT, ZPX_FORMAT_R8_SRGB,
                    ZPX_FORMAT_YCBCR10_420_PACKED3);
}

bool T2dWrites(const BltSurface& dst, bool raw)
{
    // A typeless format does not say how to encode a converted value, so it can be written only
    // raw.
    if (ZpxIsTypeless(dst.format) && !raw) return false;
    if (dst.flags.compressed && ZpxIsMultiPlanar(dst.format)) return false;
    return !ZpxIsCompressed(dst.format) && !ZpxIsInRange(dst.format, ZPX_FORMAT_L8A8_UNORM, ZPX_FORMAT_A32_FLOAT) &&
           !IsAnyOf(dst.format, ZPX_FORMAT_AYUV, ZPX_FORMAT_PLANE_8, ZPX_FORMAT_R8_SRGB);
}

bool T2dTakesFormatPair(const TavBltDevice& device, _ZPXPIXELFORMAT src, _ZPXPIXELFORMAT dst, bool raw)
{
    // Equal formats pass before any other test, even integer formats, or raw copies on a device
    // limited to mode 3.
    if (src == dst) return true;
    if (raw) {
        // Packed 4:2:2 formats store two pixels together, so a raw copy must have them on both
        // sides or on neither.
        return ZpxIsPacked422(src) == ZpxIsPacked422(dst) && !device.Config().createFlags.no2DRawCopies &&
               !TavT2dIsLimitedToMode3(device);
    }

    // True for a signed 8-bit a with an unsigned 8-bit kind as b. It looks in one direction, so
    // the caller asks it twice with the formats swapped.
    const auto changesSign = [&device](_ZPXPIXELFORMAT a, _ZPXPIXELFORMAT b) {
        using enum TavT2dMacroType;
        return device.TavZpxFormatToT2dMacroType(a) == Snorm8 &&
               IsAnyOf(device.TavZpxFormatToT2dMacroType(b), Unorm8, Srgb, YCbCr);
    };
    return !ZpxIsInteger(src) && !ZpxIsInteger(dst) && !changesSign(src, dst) && !changesSign(dst, src);
}

// The engine has one equation for colour and alpha, and of the constant only its alpha.
bool T2dTakesBlend(const BltBlendState& blend)
{
    if (blend.colorOp != blend.alphaOp) return false;
    // Min and max ignore the blend factors, so those need no check.
    if (IsAnyOf(blend.colorOp, BltBlendOp::Min, BltBlendOp::Max)) return true;

    // Equal factors for colour and alpha are still refused if they need the constant's colour.
    const auto takes = [](BltBlendFactor color, BltBlendFactor alpha) {
        return color == alpha && !IsAnyOf(color, BltBlendFactor::ConstantColor, BltBlendFactor::OneMinusConstantColor);
    };
    return takes(blend.srcColorFactor, blend.srcAlphaFactor) && takes(blend.dstColorFactor, blend.dstAlphaFactor);
}

// ---- 3D engine ----

bool DecompressesIntoStorageImage(_ZPXPIXELFORMAT format)
{
    // Two formats are the ends of a run and one stands for itself. The runs rest on the numeric
    // order of the format enum, so a value placed between two ends is accepted without being
    // named.
    constexpr BltFormatRun Runs[] = {
        {ZPX_FORMAT_R32G32B32A32_TYPELESS, ZPX_FORMAT_R32_FLOAT_X8X24_TYPELESS},
        {ZPX_FORMAT_R10G10B10A2_TYPELESS, ZPX_FORMAT_R24G8_TYPELESS},
        {ZPX_FORMAT_R24_UNORM_X8_TYPELESS},
        {ZPX_FORMAT_R8G8_TYPELESS, ZPX_FORMAT_R8_SINT},
        {ZPX_FORMAT_R8G8_B8G8_UNORM, ZPX_FORMAT_G8R8_G8B8_UNORM},
        {ZPX_FORMAT_B8G8R8A8_UNORM, ZPX_FORMAT_B8G8R8X8_UNORM_SRGB},
        {ZPX_FORMAT_S8_UINT_D24_UNORM, ZPX_FORMAT_L8_UNORM},
        {ZPX_FORMAT_R8G8B8X8_UNORM, ZPX_FORMAT_R8X8_SINT},
        {ZPX_FORMAT_R8G8B8X8_SRGB, ZPX_FORMAT_L32_FLOAT},
        {ZPX_FORMAT_X8_D24_UNORM_PACK32, ZPX_FORMAT_D32_SFLOAT_S8_UINT},
        {ZPX_FORMAT_R32_VERTEX_A, ZPX_FORMAT_R32G32B32A32_VERTEX_C},
        {ZPX_FORMAT_A8B8G8R8_UNORM, ZPX_FORMAT_B8G8R8_SRGB},
        {ZPX_FORMAT_R8_SRGB},
        {ZPX_FORMAT_A2R10G10B10_UNORM_PACK32, ZPX_FORMAT_A2R10G10B10_SINT_PACK32},
    };
    return ZpxIsYCbCr(format) || BltIsInAnyRun(format, Runs);
}

} // namespace

bool TavCanUseResolveCopy(const BltExecHwCopy& copy)
{
    const bool plain = !copy.HasRop() && !copy.flags.blend && !copy.flags.flip && copy.rotation == ZPXROTATION::None;
    if (!plain || NeedsShader(copy) || !ResolveTakesFormats(copy)) return false;

    // One engine carries out the whole request, so a single unsuitable rect rules this one out.
    for (uint32_t i = 0; i < copy.RectCount(); i++)
        if (!ResolveTakesRect(copy, i)) return false;
    return true;
}

// The tests are joined by &&, and the blend equation is examined just for copies that blend, since
// its state matters to no other.
bool TavCanUseT2DCopy(const TavBltDevice& device, const BltExecHwCopy& copy)
{
    const bool raw = copy.flags.raw;
    return TavT2dIsAvailable(device) && T2dTakesOperation(copy) && !NeedsShader(copy) && T2dTakesDepth(copy) &&
           T2dReads(copy.src->format, raw) && T2dWrites(*copy.dst, raw) &&
           T2dTakesFormatPair(device, copy.src->format, copy.dst->format, raw) &&
           (!copy.flags.blend || T2dTakesBlend(copy.blend));
}

bool TavCanUse3DCopy(const BltExecHwCopy& copy, BltUnsupportedOp& refusal)
{
    const BltSurface& src = *copy.src;
    const BltSurface& dst = *copy.dst;
    // Reset first, because the return value is read from it and the caller's old value must not
    // count.
    refusal = BltUnsupportedOp::None;
    if (copy.flags2.unalignedDst) {
        // The destination is written as a storage image here, so a compressed source passes only
        // if its format can be written that way.
        if (src.flags.compressed && !DecompressesIntoStorageImage(src.format))
            refusal = BltUnsupportedOp::CompressedToUnalignedBuffer;
    } else if (copy.flags.raw && src.format != dst.format && dst.flags.compressed) {
        refusal = BltUnsupportedOp::RawCopyToCompressed;
    }
    return refusal == BltUnsupportedOp::None;
}

uint32_t TavBltDevice::HwGetEngineSupportCopy(BltEngineList engines, const BltExecHwCopy& copy,
                                              BltUnsupportedOp& refusal) const
{
    // Runs before the early return so that refusal is set in either case. It speaks for the 3D
    // engine alone: another engine may still be offered when it names a reason.
    const bool canDraw = TavCanUse3DCopy(copy, refusal);
    // The programs have one storage image, for either buffer.
    if (copy.flags2.unalignedSrc && copy.flags2.unalignedDst) return 0;

    TavEngineOffers offers(engines);
    offers.Add(BltLibEngineResolve, TavCanUseResolveCopy(copy));
    offers.Add(BltLibEngineT2D, TavCanUseT2DCopy(*this, copy));
    offers.Add(BltLibEngine3D, canDraw);
    return offers.Count();
}

uint32_t TavBltDevice::HwSizeOfSetupCopy(const BltSetupCopy& setup)
{
    // Uses the same test as HwSetupCopy, so space is counted exactly for the engines whose setup
    // loads a program.
    return TavEngineUsesProgram(setup.engine) ? SizeOfShaderLoad(Get3DCopyProgram(*setup.src, *setup.dst, setup.flags))
                                              : 0;
}

BltResult TavBltDevice::HwSetupCopy(const BltSetupCopy& setup)
{
    return TavEngineUsesProgram(setup.engine) ? TavSetupCopy3D(*this, setup) : BltSuccess;
}

uint32_t TavBltDevice::HwSizeOfExecCopy(BltExecHwCopy& copy)
{
    // This choice of engine must match the one in HwExecCopy, or the size reserved would belong to
    // another engine's commands. Engines not named go to 3D in both.
    switch (copy.engine) {
    case BltLibEngineResolve: return TavSizeOfExecCopyResolve(*this, copy);
    case BltLibEngineT2D: return TavSizeOfExecCopyT2D(*this, copy);
    default: return TavSizeOfExecCopy3D(*this, copy);
    }
}

BltResult TavBltDevice::HwExecCopy(BltExecHwCopy& copy)
{
    TavCursorWriter out(*copy.cursor, [&] { return HwSizeOfExecCopy(copy); });
    switch (copy.engine) {
    case BltLibEngineResolve: TavExecCopyResolve(*this, copy, out); break;
    case BltLibEngineT2D: TavExecCopyT2D(*this, copy, out); break;
    // The one path that can fail. It returns before Advance, so the cursor does not move past a
    // copy that was not completed.
    default: ZEL_TRY(TavExecCopy3D(*this, copy, out));
    }
    out.Advance();
    return BltSuccess;
}
