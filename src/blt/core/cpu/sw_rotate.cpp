// Rotated copies of 32-bit pixels, in tiles of 8 x 8 so that reads and writes both run along rows.
#include "blt/core/cpu/sw_fast_copy.h"

#include <cstring>

namespace {

constexpr int32_t TileSize = 8;
constexpr ptrdiff_t PixelBytes = sizeof(uint32_t);
constexpr uintptr_t PrefetchDistance = 128;
constexpr uint32_t OpaqueAlpha = 0xff000000;

// Source pixel (y, x) lands at dst + y * stepPerRow + x * stepPerColumn. One step is a pixel, the other a row.
struct Rotation {
    const uint8_t* src;
    ptrdiff_t srcPitch;
    int32_t width;
    int32_t height;
    uint8_t* dst;
    ptrdiff_t stepPerRow;
    ptrdiff_t stepPerColumn;
    uint32_t setBits;

    const uint8_t* From(int32_t y, int32_t x) const { return src + y * srcPitch + x * PixelBytes; }
    uint8_t* To(int32_t y, int32_t x) const { return dst + y * stepPerRow + x * stepPerColumn; }
};

// Transposed: a source column becomes a destination row. Reversed: that row runs from right to left.
template <bool Transposed, bool Reversed>
void RotateTile(const Rotation& rotation, int32_t y, int32_t x)
{
    uint32_t tile[TileSize][TileSize];
#pragma GCC unroll 8
    for (int32_t row = 0; row < TileSize; row++) {
        const uint8_t* from = rotation.From(y + row, x);
        std::memcpy(tile[row], from, sizeof(tile[row]));
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(from) + PrefetchDistance), 0, 0);
    }

    constexpr int32_t Leftmost = Reversed ? TileSize - 1 : 0;
#pragma GCC unroll 8
    for (int32_t line = 0; line < TileSize; line++) {
        uint32_t pixels[TileSize];
#pragma GCC unroll 8
        for (int32_t i = 0; i < TileSize; i++) {
            const int32_t along = Reversed ? TileSize - 1 - i : i;
            pixels[i] = (Transposed ? tile[along][line] : tile[line][along]) | rotation.setBits;
        }
        uint8_t* to = Transposed ? rotation.To(y + Leftmost, x + line) : rotation.To(y + line, x + Leftmost);
        std::memcpy(to, pixels, sizeof(pixels));
    }
}

void RotatePixels(const Rotation& rotation, const BltRect& part)
{
    for (int32_t y = part.top; y < part.bottom; y++) {
        for (int32_t x = part.left; x < part.right; x++) {
            uint32_t pixel;
            std::memcpy(&pixel, rotation.From(y, x), sizeof(pixel));
            pixel |= rotation.setBits;
            std::memcpy(rotation.To(y, x), &pixel, sizeof(pixel));
        }
    }
}

template <bool Transposed, bool Reversed>
void Rotate(const Rotation rotation)
{
    const int32_t tiledWidth = AlignDown(rotation.width, TileSize);
    const int32_t tiledHeight = AlignDown(rotation.height, TileSize);
    for (int32_t y = 0; y < tiledHeight; y += TileSize) {
        for (int32_t x = 0; x < tiledWidth; x += TileSize)
            RotateTile<Transposed, Reversed>(rotation, y, x);
    }
    RotatePixels(rotation, {tiledWidth, 0, rotation.width, tiledHeight});
    RotatePixels(rotation, {0, tiledHeight, rotation.width, rotation.height});
}

// `from` is in memory rows.
void RotateRect(const BltExecSwCopy& copy, const BltRect& from, const BltRect& to)
{
    const bool transposed = BltRotationSwapsAxes(copy.rotation);
    const bool rightToLeft = copy.rotation != ZPXROTATION::Rotate270;
    const bool bottomUp = (copy.rotation == ZPXROTATION::Rotate90) == copy.flags.flip;

    const BltPlane& dst = copy.dst->planes[0];
    const int32_t lastColumn = (transposed ? from.Height() : from.Width()) - 1;
    const int32_t lastRow = (transposed ? from.Width() : from.Height()) - 1;
    const ptrdiff_t pixelStep = rightToLeft ? -PixelBytes : PixelBytes;
    const ptrdiff_t rowStep = bottomUp ? -ptrdiff_t{dst.pitch} : ptrdiff_t{dst.pitch};

    const Rotation rotation = {
        .src = copy.src->planes[0].At(from.top, from.left, PixelBytes),
        .srcPitch = copy.src->planes[0].pitch,
        .width = from.Width(),
        .height = from.Height(),
        .dst = dst.At(to.top + (bottomUp ? lastRow : 0), to.left + (rightToLeft ? lastColumn : 0), PixelBytes),
        .stepPerRow = transposed ? pixelStep : rowStep,
        .stepPerColumn = transposed ? rowStep : pixelStep,
        .setBits = copy.src->format == ZPX_FORMAT_R8G8B8X8_UNORM ? OpaqueAlpha : 0,
    };
    if (!transposed) {
        Rotate<false, true>(rotation);
    } else if (rightToLeft) {
        Rotate<true, true>(rotation);
    } else {
        Rotate<true, false>(rotation);
    }
}

bool SuitsTheKernel(const BltSurface& src, const BltSurface& dst)
{
    return src.format == dst.format && IsAnyOf(src.format, ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8G8B8X8_UNORM) &&
           !src.IsTopLeft() && dst.IsTopLeft() && src.samples <= 1 && dst.samples <= 1;
}

ZPXROTATION Opposite(ZPXROTATION rotation)
{
    switch (rotation) {
    case ZPXROTATION::Rotate90: return ZPXROTATION::Rotate270;
    case ZPXROTATION::Rotate270: return ZPXROTATION::Rotate90;
    default: return rotation;
    }
}

BltResult UntileAndRotate(const BltDevice& device, const BltExecSwCopy& copy, uint32_t pair)
{
    const BltRect from = copy.src->InMemoryRows(copy.srcRects[pair]);
    if (from.Width() <= 0 || from.Height() <= 0) return BltNotHandled;

    BltSurface staging = *copy.dst;
    staging.width = staging.paddedWidth = from.Width();
    staging.height = staging.paddedHeight = from.Height();
    BltPlane& plane = staging.planes[0];
    plane.slicePitch = plane.pitch = staging.width * PixelBytes;
    BltArray<uint8_t> memory;
    if (memory.Allocate(device.SysMem(), size_t{plane.pitch} * staging.height) != BltSuccess) return BltNotHandled;
    plane.hostAddress = memory.data();
    BltRect stagingRect = BltRect::OfSize(staging.width, staging.height);

    BltExecSwCopy untile = copy;
    untile.srcRects = copy.srcRects.subspan(pair, 1);
    untile.dst = &staging;
    untile.dstRects = {&stagingRect, 1};
    untile.rotation = ZPXROTATION::None;
    ZEL_TRY(device.ExecFastSwCopyMacroTiledInputLinearOutput(untile));

    // Untiling has done the flip, and a mirrored image turns the other way.
    staging.origin = BltSurfaceOrigin::BottomLeft;
    BltVerticalFlipRect(stagingRect);
    BltExecSwCopy rotate = copy;
    rotate.src = &staging;
    rotate.srcRects = {&stagingRect, 1};
    rotate.dstRects = copy.dstRects.subspan(pair, 1);
    rotate.rotation = Opposite(copy.rotation);
    rotate.flags.flip = !copy.flags.flip;
    return ExecFastRotatedLinearSwCopy(rotate);
}

} // namespace

BltResult ExecFastRotatedLinearSwCopy(const BltExecSwCopy& copy)
{
    const auto srcAddress = reinterpret_cast<uintptr_t>(copy.src->planes[0].hostAddress);
    const auto dstAddress = reinterpret_cast<uintptr_t>(copy.dst->planes[0].hostAddress);
    if (!SuitsTheKernel(*copy.src, *copy.dst) || copy.rotation == ZPXROTATION::None || srcAddress == dstAddress ||
        !IsAligned(srcAddress | dstAddress, PixelBytes)) {
        return BltNotHandled;
    }

    for (uint32_t pair = 0; pair < copy.RectCount(); pair++) {
        const BltRect from = copy.src->InMemoryRows(copy.srcRects[pair]);
        if (from.Width() < TileSize || from.Height() < TileSize) return BltNotHandled;
        RotateRect(copy, from, copy.dstRects[pair]);
    }
    return BltSuccess;
}

BltResult ExecFastRotatedSwCopy(const BltDevice& device, const BltExecSwCopy& copy)
{
    if (!copy.dst->IsLinear()) return BltNotHandled;
    if (copy.src->IsLinear()) return ExecFastRotatedLinearSwCopy(copy);
    if (!copy.src->IsMacrotiled() || !SuitsTheKernel(*copy.src, *copy.dst) || copy.RectCount() == 0)
        return BltNotHandled;

    for (uint32_t pair = 0; pair < copy.RectCount(); pair++)
        ZEL_TRY(UntileAndRotate(device, copy, pair));
    return BltSuccess;
}
