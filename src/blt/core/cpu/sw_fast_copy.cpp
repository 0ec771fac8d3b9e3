/*
 * Copies and fills pixels as plain bytes, decoding none of them. ExecFastSwCopy walks the
 * rectangle pairs and, inside a pair, the planes; CopyPlane turns both rectangles into elements of
 * that plane and hands them to ExecFastCopyBlock, which makes one long move or goes row by row.
 * When an X-channel format is promoted to its twin with alpha, ExecFastAlphaFill has to run after
 * the planes, since they bring the source's unused fourth byte along. The 24-bit to 32-bit copy
 * stands apart and writes colour and alpha in one go. Layouts that a path does not cover come back
 * as BltNotHandled.
 */
#include "blt/core/cpu/sw_fast_copy.h"

#include "blt/core/format_pairs.h"
#include "blt/core/plane_layout.h"

#include <cstring>

namespace {

constexpr uint32_t RgbBytes = 3;
constexpr uint32_t RgbaBytes = 4;
constexpr uint32_t AlphaByte = 3;

static_assert(std::endian::native == std::endian::little, "pixels are handled as words with alpha at the top");

// The rectangle in memory rows and in the elements of one plane.
BltRect ElementRect(const BltSurface& surface, const BltRect& rect, uint32_t plane)
{
    // InMemoryRows works on the surface's own rows, so it runs before the rectangle is reduced to
    // the plane and then to blocks.
    BltRect inPlane = surface.InMemoryRows(rect);
    BltGetPlanarRect(inPlane, surface.format, plane);
    return BltRectInBlocks(inPlane, ZpxBlockOf(surface.format));
}

BltResult CopyPlane(const BltSysMem& sysMem, const BltExecSwCopy& copy, uint32_t pair, uint32_t plane,
                    uint32_t pixelBytes)
{
    BltPlane src = copy.src->planes[plane];
    const BltPlane& dst = copy.dst->planes[plane];
    BltRect srcRect = ElementRect(*copy.src, copy.srcRects[pair], plane);
    const BltRect dstRect = ElementRect(*copy.dst, copy.dstRects[pair], plane);
    if (pixelBytes == 0 || srcRect.Width() <= 0 || srcRect.Height() <= 0) return BltSuccess;

    BltArray<uint8_t> staging;
    // Within one allocation, rows written early could be read again later: moving an image down by
    // one row would put row 0 over row 1 before row 1 was read. The source is therefore packed
    // into staging first.
    if (src.hostAddress == dst.hostAddress && BltGetRectIntersection(srcRect, dstRect)) {
        const BltRect staged = {0, 0, srcRect.Width(), srcRect.Height()};
        const uint32_t pitch = staged.right * pixelBytes;
        ZEL_TRY(staging.Allocate(&sysMem, size_t{pitch} * staged.bottom));
        // Staging keeps the rows in source order; the flip is applied once, by the second copy.
        ExecFastCopyBlock(staging.data(), src.hostAddress, pitch, src.pitch, pixelBytes, pixelBytes, srcRect, staged,
                          false);
        // From here the source is the packed block, so its pitch and its rectangle, now at the
        // origin, must change together.
        src = {.hostAddress = staging.data(), .pitch = pitch};
        srcRect = staged;
    }
    ExecFastCopyBlock(dst.hostAddress, src.hostAddress, dst.pitch, src.pitch, pixelBytes, pixelBytes, srcRect, dstRect,
                      copy.flags.flip);
    return BltSuccess;
}

// Copies of constant size become inline vector moves. Calling the C library for each row of a large image measures
// about a fifth slower.
void CopyRow(uint8_t* dst, const uint8_t* src, size_t bytes)
{
    size_t done = 0;
    for (; done + BltCacheLineBytes <= bytes; done += BltCacheLineBytes)
        std::memcpy(dst + done, src + done, BltCacheLineBytes);
    if (done < bytes) std::memcpy(dst + done, src + done, bytes - done);
}

// Needs a width of at least 1, because width - 1 is unsigned. For three pixels, the loop reads
// bytes 0 to 3 and 3 to 6, and the tail reads 6 to 8, so nothing past the ninth byte is touched.
void ExpandRow(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t width, uint8_t alpha)
{
    // A word takes a byte of the next pixel along, so the last pixel goes on its own.
    for (size_t x = 0; x + 1 < width; x++) {
        uint32_t pixel;
        std::memcpy(&pixel, src + x * RgbBytes, sizeof(pixel));
        // Replaces the top byte, which came from the next pixel's first channel.
        pixel = WithField<24, 31>(pixel, alpha);
        std::memcpy(dst + x * RgbaBytes, &pixel, sizeof(pixel));
    }
    uint8_t* last = dst + (width - 1) * RgbaBytes;
    std::memcpy(last, src + (width - 1) * RgbBytes, RgbBytes);
    last[AlphaByte] = alpha;
}

} // namespace

void ExecFastCopyBlock(uint8_t* dst, const uint8_t* src, uint32_t dstPitch, uint32_t srcPitch,
                       uint32_t srcElementStride, uint32_t elementSize, const BltRect& srcRect, const BltRect& dstPoint,
                       bool flip)
{
    if (srcRect.Width() <= 0 || srcRect.Height() <= 0) return;
    const size_t rows = srcRect.Height();
    const size_t rowBytes = size_t{elementSize} * srcRect.Width();
    dst += size_t{dstPitch} * dstPoint.top + size_t{elementSize} * dstPoint.left;
    src += size_t{srcPitch} * srcRect.top + size_t{srcElementStride} * srcRect.left;

    // Given one long copy, the C library may bypass the cache.
    if (!flip && rowBytes == srcPitch && rowBytes == dstPitch) {
        std::memcpy(dst, src, rows * rowBytes);
        return;
    }
    for (size_t row = 0; row < rows; row++)
        CopyRow(dst + row * dstPitch, src + (flip ? rows - 1 - row : row) * srcPitch, rowBytes);
}

BltResult ExecFastSwCopy(const BltSysMem& sysMem, const BltExecSwCopy& copy)
{
    const BltPlaneLayout layout = BltGetPlaneLayout(copy.src->format);
    for (uint32_t pair = 0; pair < copy.RectCount(); pair++) {
        for (uint32_t plane = 0; plane < layout.planeCount; plane++) {
            // The samples of a pixel move as one unit: 4-byte elements with 4 samples are copied
            // as 16-byte pixels.
            ZEL_TRY(CopyPlane(sysMem, copy, pair, plane, layout.elementBytes[plane] * copy.src->samples));
        }
    }
    return BltPixelFormatsPromoteRGBXtoRGBA(copy.src->format, copy.dst->format) ? ExecFastAlphaFill(copy) : BltSuccess;
}

// Integer formats hold 1 as the byte 1. Signed normalized bytes reach 1.0 at 127 and unsigned
// normalized ones at 255.
uint8_t Fast24bppTo32bppConversionDefaultAlpha(_ZPXPIXELFORMAT format)
{
    switch (format) {
    case ZPX_FORMAT_R8G8B8A8_UINT:
    case ZPX_FORMAT_R8G8B8A8_SINT:
    case ZPX_FORMAT_R8G8B8X8_UINT:
    case ZPX_FORMAT_R8G8B8X8_SINT: return 1;
    case ZPX_FORMAT_R8G8B8A8_SNORM:
    case ZPX_FORMAT_R8G8B8X8_SNORM: return INT8_MAX;
    default: return UINT8_MAX;
    }
}

BltResult ExecFastAlphaFill(const BltExecSwCopy& copy)
{
    const BltSurface& dst = *copy.dst;
    // The loop below uses rectangle rows directly as memory rows and steps one element per pixel,
    // which holds only for a top-left surface with one sample.
    if (dst.samples != 1 || !dst.IsTopLeft()) return BltNotHandled;

    const uint8_t alpha = Fast24bppTo32bppConversionDefaultAlpha(dst.format);
    for (const BltRect rect : copy.dstRects) {
        for (int32_t row = rect.top; row < rect.bottom; row++) {
            uint8_t* alphas = dst.planes[0].At(row, rect.left, RgbaBytes) + AlphaByte;
            for (ptrdiff_t x = 0; x < rect.Width(); x++)
                alphas[x * RgbaBytes] = alpha;
        }
    }
    return BltSuccess;
}

BltResult ExecFastLinear24bppTo32bppCopy(const BltExecSwCopy& copy)
{
    const BltSurface& src = *copy.src;
    const BltSurface& dst = *copy.dst;
    if (!src.IsTopLeft() || !dst.IsTopLeft() || src.samples != 1 || copy.flags.flip) return BltNotHandled;

    const uint8_t alpha = Fast24bppTo32bppConversionDefaultAlpha(dst.format);
    for (uint32_t pair = 0; pair < copy.RectCount(); pair++) {
        const BltRect& from = copy.srcRects[pair];
        const BltRect& to = copy.dstRects[pair];
        // ExpandRow cannot take an empty row.
        if (to.Width() <= 0) continue;
        for (int32_t row = 0; row < to.Height(); row++) {
            ExpandRow(dst.planes[0].At(to.top + row, to.left, RgbaBytes),
                      src.planes[0].At(from.top + row, from.left, RgbBytes), to.Width(), alpha);
        }
    }
    return BltSuccess;
}
