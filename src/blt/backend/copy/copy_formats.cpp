/*
 * Chooses the formats under which a copy binds its surfaces, so that elements keep their size and,
 * for raw copies, their bits. Separate mappings serve compressed surfaces, plain raw copies,
 * integer access to buffers and storage in a buffer. The functions change the surfaces they are
 * given, so anything that depends on the original format, such as its block shape, must be read
 * first. TavCopySurfaces applies the mappings to source and destination together.
 */
#include "blt/backend/copy/copy_formats.h"

#include "blt/backend/fields.h"
#include "blt/core/pixels/conversions.h"
#include "common/format_table.h"

#include <algorithm>
#include <iterator>

namespace {

_ZPXPIXELFORMAT RawFormatOfCompressed(_ZPXPIXELFORMAT format, uint32_t samples)
{
    switch (format) {
    case ZPX_FORMAT_D32_FLOAT_S8X24_UINT:
    case ZPX_FORMAT_D32_FLOAT:
    case ZPX_FORMAT_D32_SFLOAT_S8_UINT: return ZPX_FORMAT_R32_FLOAT;
    case ZPX_FORMAT_D24_UNORM_S8_UINT:
    // A multisampled surface keeps its packed depth format; just the single-sampled one is
    // renamed.
    case ZPX_FORMAT_X8_D24_UNORM_PACK32: return samples == 1 ? ZPX_FORMAT_YUVA : format;
    case ZPX_FORMAT_D16_UNORM: return ZPX_FORMAT_R16_UNORM;
    default: return format;
    }
}

_ZPXPIXELFORMAT RawFormatOfSameSize(_ZPXPIXELFORMAT format)
{
    // Formats that hold pixels in pairs stay as they are, because an element of theirs is not one
    // pixel.
    if (TavHasPixelPairs(format)) return format;

    switch (ZpxBytesPerElement(format)) {
    case 1:
        if (ZpxIsMultiPlanar(format)) return format;
        // Stencil is read through the alpha channel here, while other single bytes go through red.
        return format == ZPX_FORMAT_S8_UINT ? ZPX_FORMAT_A8_UNORM : ZPX_FORMAT_R8_UNORM;
    case 2: return ZPX_FORMAT_R8G8_UNORM;
    case 3: return ZPX_FORMAT_R8G8B8_UNORM;
    case 4: return ZPX_FORMAT_R8G8B8A8_UNORM;
    case 8: return ZPX_FORMAT_R16G16B16A16_UNORM;
    case 12: return ZPX_FORMAT_R32G32B32_FLOAT;
    case 16: return ZPX_FORMAT_R32G32B32A32_FLOAT;
    // Sizes without a case keep their own format, as the six bytes of R16G16B16_UNORM do.
    default: return format;
    }
}

// The 8-8-8-8 and 10-10-10-2 layouts, and packed depth with stencil.
bool MovesAsFourBytes(_ZPXPIXELFORMAT format)
{
    // The range tests rely on the numeric order of the format enumeration, so a format inserted
    // between two ends joins the range.
    return ZpxIsInRange(format, ZPX_FORMAT_R8G8B8A8_TYPELESS, ZPX_FORMAT_R8G8B8A8_SINT) ||
           ZpxIsInRange(format, ZPX_FORMAT_R10G10B10A2_TYPELESS, ZPX_FORMAT_R10G10B10A2_UINT) ||
           ZpxIsInRange(format, ZPX_FORMAT_R10G10B10A2_SNORM_REVERSED, ZPX_FORMAT_A2B10G10R10_SINT_PACK32) ||
           ZpxIsInRange(format, ZPX_FORMAT_A2R10G10B10_UNORM_PACK32, ZPX_FORMAT_A2R10G10B10_SINT_PACK32) ||
           IsAnyOf(format, ZPX_FORMAT_D24_UNORM_S8_UINT, ZPX_FORMAT_B8G8R8A8_UNORM,
                   ZPX_FORMAT_R10G10B10_XR_BIAS_A2_UNORM, ZPX_FORMAT_B8G8R8A8_TYPELESS, ZPX_FORMAT_B8G8R8A8_UNORM_SRGB,
                   ZPX_FORMAT_A8R8G8B8_UNORM, ZPX_FORMAT_A8B8G8R8_UNORM, ZPX_FORMAT_A8B8G8R8_SRGB);
}

_ZPXPIXELFORMAT IntegerFormatOfSameSize(_ZPXPIXELFORMAT format)
{
    switch (ZpxBytesPerElement(format)) {
    case 1: return ZpxIsMultiPlanar(format) ? format : ZPX_FORMAT_R8_UINT;
    case 2: return ZPX_FORMAT_R16_UINT;
    case 3: return ZPX_FORMAT_R8G8B8_UINT;
    // Four channels let a color mask pick single bytes, as a stencil-only copy into
    // D24_UNORM_S8_UINT must. Other four-byte formats, such as R32_FLOAT, move as one integer.
    case 4: return MovesAsFourBytes(format) ? ZPX_FORMAT_R8G8B8A8_UINT : ZPX_FORMAT_R32_UINT;
    case 8: return ZPX_FORMAT_R16G16B16A16_UINT;
    case 12: return ZPX_FORMAT_R32G32B32_UINT;
    case 16: return ZPX_FORMAT_R32G32B32A32_UINT;
    default: return format;
    }
}

// The format that a copy stores in, where it is not the format itself. Sorted by what each becomes.
constexpr ZpxFormatRow<_ZPXPIXELFORMAT> StorageRows[] = {
    {ZPX_FORMAT_A2R10G10B10_UNORM_PACK32, ZPX_FORMAT_R10G10B10A2_UNORM},
    {ZPX_FORMAT_A2R10G10B10_UINT_PACK32, ZPX_FORMAT_R10G10B10A2_UINT},
    {ZPX_FORMAT_R9G9B9E5_SHAREDEXP, ZPX_FORMAT_R8G8B8A8_UNORM},
    {ZPX_FORMAT_B8G8R8A8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM},
    {ZPX_FORMAT_B8G8R8A8_UNORM_SRGB, ZPX_FORMAT_R8G8B8A8_UNORM_SRGB},
    {ZPX_FORMAT_D32_FLOAT_S8X24_UINT, ZPX_FORMAT_R32_FLOAT},
    {ZPX_FORMAT_D32_FLOAT, ZPX_FORMAT_R32_FLOAT},
    {ZPX_FORMAT_D32_SFLOAT_S8_UINT, ZPX_FORMAT_R32_FLOAT},
    {ZPX_FORMAT_D24_UNORM_S8_UINT, ZPX_FORMAT_R32_UINT},
    {ZPX_FORMAT_X8_D24_UNORM_PACK32, ZPX_FORMAT_R32_UINT},
    {ZPX_FORMAT_X24_S8_UINT, ZPX_FORMAT_R32_UINT},
    {ZPX_FORMAT_YUVA, ZPX_FORMAT_R32_UINT},
    {ZPX_FORMAT_D16_UNORM, ZPX_FORMAT_R16_UNORM},
    {ZPX_FORMAT_B5G6R5_UNORM, ZPX_FORMAT_R16_UNORM},
    {ZPX_FORMAT_B5G5R5A1_UNORM, ZPX_FORMAT_R16_UNORM},
    {ZPX_FORMAT_YUY2, ZPX_FORMAT_R16_UNORM},
    {ZPX_FORMAT_B4G4R4A4_UNORM, ZPX_FORMAT_R16_UNORM},
    {ZPX_FORMAT_R4G4B4A4_UNORM_PACK16, ZPX_FORMAT_R16_UNORM},
    {ZPX_FORMAT_R5G5B5A1_UNORM_PACK16, ZPX_FORMAT_R16_UNORM},
    {ZPX_FORMAT_B5G5R5X1_UNORM, ZPX_FORMAT_R16_UNORM},
    {ZPX_FORMAT_B5G6R5_UNORM_PACK16, ZPX_FORMAT_R16_UNORM},
    {ZPX_FORMAT_RGBA_5551, ZPX_FORMAT_R16_UNORM},
    {ZPX_FORMAT_RGBA_4444, ZPX_FORMAT_R16_UNORM},
    {ZPX_FORMAT_R5G5B5X1_UNORM, ZPX_FORMAT_R16_UNORM},
    {ZPX_FORMAT_B8G8R8G8_422_UNORM, ZPX_FORMAT_R16_UNORM},
    {ZPX_FORMAT_YCBCR_VENDOR, ZPX_FORMAT_R16_UNORM},
    {ZPX_FORMAT_VYUY, ZPX_FORMAT_R16_UNORM},
    {ZPX_FORMAT_B4G4R4A4_UNORM_PACK16, ZPX_FORMAT_R16_UNORM},
    {ZPX_FORMAT_B5G5R5A1_UNORM_PACK16, ZPX_FORMAT_R16_UNORM},
    {ZPX_FORMAT_PLANE_CBCR8, ZPX_FORMAT_R16_UNORM},
    {ZPX_FORMAT_PLANE_CRCB8, ZPX_FORMAT_R16_UNORM},
    {ZPX_FORMAT_PLANE_CBCR8_ALT, ZPX_FORMAT_R16_UNORM},
    {ZPX_FORMAT_R8_SNORM, ZPX_FORMAT_R8_UNORM},
    {ZPX_FORMAT_S8_UINT, ZPX_FORMAT_R8_UINT},
    {ZPX_FORMAT_A2R10G10B10_SNORM_PACK32, ZPX_FORMAT_A2B10G10R10_SNORM_PACK32},
    {ZPX_FORMAT_A2R10G10B10_SINT_PACK32, ZPX_FORMAT_A2B10G10R10_SINT_PACK32},
};
static_assert(std::ranges::is_sorted(StorageRows, {}, &ZpxFormatRow<_ZPXPIXELFORMAT>::entry));
// The count must be raised together with each row added to the table.
static_assert(std::size(StorageRows) == 36);

constexpr ZpxFormatTable StorageFormats(StorageRows);

// The table comes first. Without a row, a block-compressed format or one with swapped channels
// becomes an integer format of equal size, as BC1 becomes R16G16B16A16_UINT, and the rest stay
// unchanged.
_ZPXPIXELFORMAT StorageFormat(_ZPXPIXELFORMAT format)
{
    if (const _ZPXPIXELFORMAT storage = StorageFormats[format]; storage != ZPX_FORMAT_UNKNOWN) return storage;
    return ZpxIsCompressed(format) || TavColorSwap(format) != TavSwapRgba ? IntegerFormatOfSameSize(format) : format;
}

bool IsAlignedLikeASurface(const BltSurface& surface)
{
    // The OR tests address and pitch at once, since a low bit set in either survives in the
    // result. With an alignment of 64, address 0x1000 and pitch 0x110 give 0x1110, which fails.
    // Only the first plane is examined.
    return IsAligned(surface.planes[0].gpuAddress | surface.planes[0].pitch, TavSurfaceAlignment);
}

} // namespace

void TavValidateCopyPixFormat(BltSurface& surface)
{
    surface.format = surface.flags.compressed ? RawFormatOfCompressed(surface.format, surface.samples)
                                              : RawFormatOfSameSize(surface.format);
}

// Turns a size in pixels into blocks, rounding up so that a partial block at the edge still
// counts: 10 pixels in blocks of 4 make 3. The format must still be the block-compressed one when
// this runs.
void TavValidateCopySurfDimensions(BltSurface& surface)
{
    const ZpxBlockShape block = ZpxBlockOf(surface.format);
    surface.width = DivRoundUp(surface.width, block.width);
    surface.height = DivRoundUp(surface.height, block.height);
}

bool TavOverrideFmtForCopyResolve(const BltSurface& src, const BltSurface& dst, bool raw)
{
    // For a depth or stencil source the layout alone decides; neither the raw flag nor the
    // destination is looked at.
    if (ZpxIsDepthOrStencil(src.format)) return src.IsLinear();
    return !src.flags.compressed && !dst.flags.compressed &&
           (raw || (ZpxIsTypeless(src.format) && ZpxIsTypeless(dst.format)));
}

void TavOverrideFormatUnalignedCopy(BltSurface& surface) { surface.format = IntegerFormatOfSameSize(surface.format); }

// The destination may be null, which UnalignedDstProgram uses to learn the source's new format
// alone.
void TavOverrideFormatUnalignedDstCopy(BltSurface& src, BltSurface* dst)
{
    // Must be read before the next statement, which replaces the source's format.
    const bool packedDepth =
        IsAnyOf(src.format, ZPX_FORMAT_D24_UNORM_S8_UINT, ZPX_FORMAT_X8_D24_UNORM_PACK32, ZPX_FORMAT_X24_S8_UINT);
    src.format = StorageFormat(src.format);
    // The destination normally takes the source's storage format. Stencil taken out of packed
    // depth is the exception: the source is read as R32_UINT, but the buffer holds one byte per
    // pixel and so becomes R8_UINT.
    if (dst) dst->format = packedDepth && dst->format == ZPX_FORMAT_S8_UINT ? ZPX_FORMAT_R8_UINT : src.format;
}

// Signed normalized values do not survive a round trip through float, since 0x80 and 0x81 both
// mean -1.0 in eight bits. The integer type of the same layout keeps them apart. BC4 and BC5 have
// no integer type and take their unsigned normalized one.
_ZPXPIXELFORMAT TavFormatWithoutSnorm(_ZPXPIXELFORMAT format)
{
    switch (format) {
    case ZPX_FORMAT_R16G16B16A16_SNORM: return ZPX_FORMAT_R16G16B16A16_SINT;
    case ZPX_FORMAT_R8G8B8A8_SNORM: return ZPX_FORMAT_R8G8B8A8_SINT;
    case ZPX_FORMAT_R16G16_SNORM: return ZPX_FORMAT_R16G16_SINT;
    case ZPX_FORMAT_R8G8_SNORM: return ZPX_FORMAT_R8G8_SINT;
    case ZPX_FORMAT_R16_SNORM: return ZPX_FORMAT_R16_SINT;
    case ZPX_FORMAT_R8_SNORM: return ZPX_FORMAT_R8_SINT;
    case ZPX_FORMAT_R8G8B8X8_SNORM: return ZPX_FORMAT_R8G8B8X8_SINT;
    case ZPX_FORMAT_R8G8B8_SNORM: return ZPX_FORMAT_R8G8B8_SINT;
    case ZPX_FORMAT_R10G10B10A2_SNORM_REVERSED: return ZPX_FORMAT_R10G10B10A2_SINT_REVERSED;
    case ZPX_FORMAT_A2B10G10R10_SNORM_PACK32: return ZPX_FORMAT_A2B10G10R10_SINT_PACK32;
    case ZPX_FORMAT_R16G16B16_SNORM: return ZPX_FORMAT_R16G16B16_SINT;
    case ZPX_FORMAT_R32_VERTEX_B: return ZPX_FORMAT_R32_SINT;
    case ZPX_FORMAT_R32G32_VERTEX_B: return ZPX_FORMAT_R32G32_SINT;
    case ZPX_FORMAT_R32G32B32_VERTEX_B: return ZPX_FORMAT_R32G32B32_SINT;
    case ZPX_FORMAT_R32G32B32A32_VERTEX_B: return ZPX_FORMAT_R32G32B32A32_SINT;
    case ZPX_FORMAT_A2R10G10B10_SNORM_PACK32: return ZPX_FORMAT_A2R10G10B10_SINT_PACK32;
    case ZPX_FORMAT_BC4_SNORM: return ZPX_FORMAT_BC4_UNORM;
    case ZPX_FORMAT_BC5_SNORM: return ZPX_FORMAT_BC5_UNORM;
    default: return format;
    }
}

_ZPXPIXELFORMAT OverrideMsaaResolveFormat(_ZPXPIXELFORMAT format, uint32_t samples)
{
    // The mapping for compressed surfaces runs first and decides what the switch sees.
    // D24_UNORM_S8_UINT with four samples passes through it and becomes R8G8B8A8_UNORM below,
    // while with one sample it is already YUVA and is returned as such.
    const _ZPXPIXELFORMAT raw = RawFormatOfCompressed(format, samples);
    switch (raw) {
    case ZPX_FORMAT_D24_UNORM_S8_UINT:
    case ZPX_FORMAT_X8_D24_UNORM_PACK32:
    case ZPX_FORMAT_S8_UINT_D24_UNORM:
    case ZPX_FORMAT_X24_S8_UINT: return ZPX_FORMAT_R8G8B8A8_UNORM;
    case ZPX_FORMAT_S8_UINT: return ZPX_FORMAT_R8_UNORM;
    default: return raw;
    }
}

// A side that is not flagged passes whatever its address, so a copy without unaligned buffers
// always gets true.
bool TavCheckAlignmentOfUnalignedBuffer(const BltSurface& src, const BltSurface& dst, bool srcFlagged, bool dstFlagged)
{
    return (!srcFlagged || IsAlignedLikeASurface(src)) && (!dstFlagged || IsAlignedLikeASurface(dst));
}

void TavCopySurfaces::UseRawFormats()
{
    TavValidateCopyPixFormat(src);
    TavValidateCopyPixFormat(dst);
}

void TavCopySurfaces::DrawDepthAsColor()
{
    src.format = OverrideMsaaResolveFormat(src.format, src.samples);
    dst.format = OverrideMsaaResolveFormat(dst.format, dst.samples);
}

// The first plane is overwritten, so the depth plane can no longer be reached through it. A caller
// that still needs depth must work on a copy, as DrawCopy::Write does.
void TavCopySurfaces::UseStencilPlanes(_ZPXPIXELFORMAT format)
{
    src.planes[0] = src.planes[1];
    dst.planes[0] = dst.planes[1];
    SetFormats(format);
}

// Both the size and the packets of the second pass depend on this test. A copy of depth alone or
// stencil alone is finished after one pass.
bool TavCopyHasStencilPass(const BltCopyRequest& copy)
{
    return BltIsPlanarDepth(copy.dst->format) && copy.component == BltCopyComponent::All;
}
