// The macrotiled layout as the CPU paths see it: the place of a pixel, and fast copies to and from linear surfaces.
#include "blt/backend/device.h"
#include "blt/backend/tiling_kernels.h"
#include "blt/core/cpu/sw_fast_copy.h"
#include "blt/core/format_pairs.h"
#include "blt/core/plane_layout.h"

namespace {

// ---- Positions ----

uint32_t ElementSize(const BltSurface& surface, uint32_t plane = 0)
{
    // All samples of a pixel form one element: a 4-byte format with 4 samples gives 16.
    return BltGetPlaneLayout(surface.format).elementBytes[plane] * surface.samples;
}

// The element size is a parameter, not taken from the surface, because TiledPoint splits some
// chroma blocks into smaller elements.
MacrotileLayout LayoutOf(const BltSurface& surface, uint32_t plane, uint32_t elementSize, uint32_t bankBit)
{
    return MacrotileLayout({.format = surface.format,
                            .elementSize = elementSize,
                            .pitch = surface.planes[plane].pitch,
                            .firstPlanePitch = surface.planes[0].pitch,
                            .highestBankBit = bankBit});
}

struct Point {
    uint32_t row = 0;
    uint32_t column = 0;
};

Point ChromaPoint(_ZPXPIXELFORMAT format, uint32_t plane, Point luma)
{
    // Only the corner matters: the planar conversion scales the rectangle in place, and its right
    // and bottom are ignored.
    BltRect corner = {.left = static_cast<int32_t>(luma.column), .top = static_cast<int32_t>(luma.row)};
    BltGetPlanarRect(corner, format, plane);
    return {static_cast<uint32_t>(corner.top), static_cast<uint32_t>(corner.left)};
}

// Gives the row and column at which a linear surface of the same pitch would hold the byte that
// the tiled layout assigns to the point. With single-pixel blocks, a pitch of 256 and 4-byte
// elements, a tiled offset of 1040 becomes row 4, column 4.
Point TiledPoint(const BltSurface& surface, uint32_t plane, Point point, uint32_t bankBit)
{
    const uint32_t pitch = surface.planes[plane].pitch;
    // The pitch is a divisor below.
    if (pitch == 0) return {};

    // A block of three 10-bit chroma pairs is swizzled as two words.
    const bool splitsBlock = plane != 0 && surface.format == ZPX_FORMAT_YCBCR10_420_PACKED3;
    const uint32_t size = splitsBlock ? sizeof(uint32_t) : ElementSize(surface, plane);
    const uint32_t elementsPerBlock = splitsBlock ? 2 : 1;
    const ZpxBlockShape block = ZpxBlockOf(surface.format);
    // The layout counts elements, not pixels, so the point is first reduced to its block. For a
    // split block this addresses the first of its two words.
    const uint64_t offset = LayoutOf(surface, plane, size, bankBit)
                                .Offset(point.column / block.width * elementsPerBlock, point.row / block.height);

    // A format without an element size yields element 0 instead of a division by zero.
    const uint32_t element = size == 0 ? 0 : Low32(offset % pitch) / size;
    // Scales from blocks back to pixels and restores the position inside the block. With 4x4
    // blocks, column 13 went in as block 3, and its remainder 1 is added back here. Multiplying
    // before dividing keeps an odd word of a split block from being rounded away too early.
    return {Low32(offset / pitch) * block.height + point.row % block.height,
            element * block.width / elementsPerBlock + point.column % block.width};
}

// ---- Kernels ----

constexpr uint32_t SwapOuter565(uint32_t p) { return Field<0, 4>(p >> 11) | Field<5, 10>(p >> 5) | Field<11, 15>(p); }
// Mirrors the order of the four nibbles, so 0x1234 becomes 0x4321. Applying it twice restores the
// pixel.
constexpr uint32_t Reverse4444(uint32_t p)
{
    return Field<0, 3>(p >> 12) | Field<4, 7>(p >> 8) | Field<8, 11>(p >> 4) | Field<12, 15>(p);
}
// Turns a 5-5-5-1 order into 1-5-5-5: 0x0001 becomes 0x8000 and 0xF800 becomes 0x001F. Unlike the
// 565 and 4444 swaps it is not its own inverse, so it cannot be reused as it stands for untiling.
constexpr uint32_t Reverse1555(uint32_t p)
{
    return Field<0, 4>(p >> 11) | Field<5, 9>(p >> 6) | Field<10, 14>(p >> 1) | Field<15>(p);
}
// Both bytes are taken from the original p, so the inner write does not disturb the outer one:
// 0x11223344 becomes 0x11443322.
constexpr uint32_t SwapBytes0And2(uint32_t p) { return WithField<0, 7>(WithField<16, 23>(p, p), p >> 16); }
// Supplies the alpha byte that a 3-byte source lacks. When going from 32 to 24 bits, the byte it
// sets is the one that is dropped.
constexpr uint32_t MakeOpaque(uint32_t p) { return WithField<24, 31>(p, UINT8_MAX); }

template <typename Pixels>
using Tiler = TavTileMover<TavTileDirection::Tile, Pixels>;
template <typename Pixels>
using Untiler = TavTileMover<TavTileDirection::Untile, Pixels>;

using TavBltMacroTileGeneral565Swizzle = Tiler<TavTransformPixels<2, 2, SwapOuter565>>;
using TavBltMacroTileGeneral4444Swizzle = Tiler<TavTransformPixels<2, 2, Reverse4444>>;
using TavBltMacroTileGeneral1555Swizzle = Tiler<TavTransformPixels<2, 2, Reverse1555>>;
using TavBltMacroTileGeneral8888Swizzle = Tiler<TavTransformPixels<4, 4, SwapBytes0And2>>;
using TavBltMacroTileGeneral24to32bpp = Tiler<TavTransformPixels<3, 4, MakeOpaque>>;
using TavBltUntileMacroTileGeneral32Bpp = Untiler<TavCopyPixels<4>>;
using TavBltUntileMacroTileGeneral565Swizzle = Untiler<TavTransformPixels<2, 2, SwapOuter565>>;
using TavBltUntileMacroTileGeneral32BppTo24Bpp = Untiler<TavTransformPixels<4, 3, MakeOpaque>>;

// For elements of any size, also those that the hardware does not swizzle.
template <TavTileDirection Direction>
void CopyElements(const TavTileTransfer& transfer, const BltRect& rect)
{
    // Computes the tiled offset anew for each element. That is slow, but it asks nothing of
    // alignment or size.
    for (int32_t y = rect.top; y < rect.bottom; y++) {
        for (int32_t x = rect.left; x < rect.right; x++) {
            uint8_t* to = transfer.tiled + transfer.layout.Offset(x, y);
            uint8_t* from = transfer.LinearAt(x, y);
            // The pointers are set up for tiling; the other direction just exchanges them.
            if constexpr (Direction == TavTileDirection::Untile) std::swap(to, from);
            // Copies as many bytes as the linear element has, so the tiled element must be equally
            // large. The functions that choose a kernel compare the sizes before they pick this
            // one.
            std::memcpy(to, from, transfer.linearElementSize);
        }
    }
}

// A block kernel with its preconditions, and the general kernel that takes what it leaves.
struct TileKernel {
    TavTileRectKernel general = CopyElements<TavTileDirection::Tile>;
    TavTileRectKernel blocks = nullptr;
    int32_t blockColumns = 1;
    uint32_t blockSize = 1;
    uint32_t clearPitchBits = 0; // of the destination
    uint32_t srcAlignment = 1;   // of address and pitch

    // How many leading columns it copied. The rectangle's rows are whole blocks.
    int32_t CopyBlocks(const TavTileTransfer& transfer, const BltRect& rect) const
    {
        const auto source = reinterpret_cast<uintptr_t>(transfer.LinearAt(rect.left, rect.top));
        // The null test of blocks comes first, so a kernel without a block version ends here. Rows
        // are not checked: TileRect has already aligned them.
        const bool usable = blocks && IsAligned(rect.left, blockColumns) &&
                            IsAligned(reinterpret_cast<uintptr_t>(transfer.tiled), blockSize) &&
                            (transfer.tiledPitch & clearPitchBits) == 0 && IsAligned(source, srcAlignment) &&
                            IsAligned(transfer.linearPitch, srcAlignment);
        // Not an error: with 0 columns copied, the caller's general kernel takes the whole
        // rectangle.
        if (!usable) return 0;

        // Rounds down to whole blocks: with blocks of 8 columns, a width of 45 gives 40 and leaves
        // 5 to the caller.
        const int32_t columns = AlignDown(rect.Width(), blockColumns);
        blocks(transfer, {rect.left, rect.top, rect.left + columns, rect.bottom});
        return columns;
    }
};

constexpr bool Prefetching = true;

template <typename General, bool Prefetch = false>
constexpr TileKernel MakeKernel(uint32_t srcAlignment = 1,
                                uint32_t clearPitchBits = std::max(General::TiledSize, 4u) - 1)
{
    // By default the tiled pitch must be a multiple of the element size and at least of 4:
    // elements of 1, 2 or 4 bytes give mask 3, and those of 16 bytes give mask 15. blockSize is in
    // bytes, columns times rows times element size, and is the alignment required of the surface's
    // base address.
    return {.general = General::MoveAnyRect,
            .blocks = General::template MoveBlocks<Prefetch>,
            .blockColumns = General::BlockColumns,
            .blockSize = General::BlockColumns * TavTileBlockRows * General::TiledSize,
            .clearPitchBits = clearPitchBits,
            .srcAlignment = srcAlignment};
}

constexpr uint32_t WordAligned = 4;
constexpr TileKernel TavBltMacroTileGeneral = {};
constexpr TileKernel TavBltMacroTileFast8bpp = MakeKernel<Tiler<TavCopyPixels<1>>, Prefetching>();
constexpr TileKernel TavBltMacroTileFast16bpp = MakeKernel<Tiler<TavCopyPixels<2>>, Prefetching>();
constexpr TileKernel TavBltMacroTileFast32bpp = MakeKernel<Tiler<TavCopyPixels<4>>>(WordAligned);
constexpr TileKernel TavBltMacroTileFast32bppQuen = MakeKernel<Tiler<TavCopyPixels<4>>, Prefetching>();
constexpr TileKernel TavBltMacroTileFast64bpp = MakeKernel<Tiler<TavCopyPixels<8>>, Prefetching>(WordAligned);
constexpr TileKernel TavBltMacroTileFast128bpp = MakeKernel<Tiler<TavCopyPixels<16>>, Prefetching>(WordAligned);
// A 3-byte source pixel need not start on a word, so the source alignment stays 1. The second
// argument replaces the default pitch mask.
constexpr TileKernel TavBltMacroTileFast24to32bpp =
    MakeKernel<TavBltMacroTileGeneral24to32bpp, Prefetching>(1, Bit(2) | Bit(3));
constexpr TileKernel TavBltMacroTileFast565Swizzle = MakeKernel<TavBltMacroTileGeneral565Swizzle, Prefetching>();
constexpr TileKernel TavBltMacroTileFast4444Swizzle = MakeKernel<TavBltMacroTileGeneral4444Swizzle>();
constexpr TileKernel TavBltMacroTileFast1555Swizzle = MakeKernel<TavBltMacroTileGeneral1555Swizzle>();
constexpr TileKernel TavBltMacroTileFast8888Swizzle = MakeKernel<TavBltMacroTileGeneral8888Swizzle>(WordAligned);

// The kernels move one plane of single pixels.
bool HasPlainElements(const BltSurface& surface)
{
    return BltGetPlaneLayout(surface.format).planeCount == 1 && ZpxBlockOf(surface.format) == ZpxBlockShape{};
}

bool KernelsCanReach(const BltSurface& src, const BltSurface& dst)
{
    // A surface cannot be converted onto its own memory, since the two layouts order pixels
    // differently and a write would destroy pixels not yet read. The orientation of the source is
    // left to the callers, because untiling can flip and tiling cannot.
    return dst.IsTopLeft() && src.planes[0].hostAddress != dst.planes[0].hostAddress && HasPlainElements(src) &&
           HasPlainElements(dst);
}

// ---- Linear to macrotiled ----

const TileKernel& SameFormatKernel(const BltSurface& dst, bool isQuen)
{
    if (ZpxIsYCbCr(dst.format)) return TavBltMacroTileGeneral;
    // The size includes the samples, so a 4-byte format with 4 samples takes the 128-bit kernel.
    switch (ElementSize(dst)) {
    case 1: return TavBltMacroTileFast8bpp;
    case 2: return TavBltMacroTileFast16bpp;
    // The Quen version prefetches and accepts a source at any alignment; the other one needs word
    // alignment.
    case 4: return isQuen ? TavBltMacroTileFast32bppQuen : TavBltMacroTileFast32bpp;
    case 8: return TavBltMacroTileFast64bpp;
    case 16: return TavBltMacroTileFast128bpp;
    default: return TavBltMacroTileGeneral;
    }
}

const TileKernel* ConvertingKernel(BltFormatRelation relation)
{
    switch (relation) {
    case BltFormatRelation::Expand24To32: return &TavBltMacroTileFast24to32bpp;
    case BltFormatRelation::Swap565: return &TavBltMacroTileFast565Swizzle;
    case BltFormatRelation::Swap4444: return &TavBltMacroTileFast4444Swizzle;
    case BltFormatRelation::Reorder5551: return &TavBltMacroTileFast1555Swizzle;
    case BltFormatRelation::Swap8888: return &TavBltMacroTileFast8888Swizzle;
    // Means only that the pair needs no converting kernel; ChooseTileKernel then looks for a plain
    // copy.
    default: return nullptr;
    }
}

// Null when no kernel serves the pair.
const TileKernel* ChooseTileKernel(const BltSurface& src, const BltSurface& dst, bool isQuen)
{
    const BltFormatRelation relation = BltRelationOfFormats(src.format, dst.format);
    if (const TileKernel* kernel = ConvertingKernel(relation)) {
        // The expanding kernel always writes an alpha of 255, so a destination format with another
        // default must be refused.
        const bool wrongAlpha = relation == BltFormatRelation::Expand24To32 &&
                                Fast24bppTo32bppConversionDefaultAlpha(dst.format) != UINT8_MAX;
        // The converting kernels work on single pixels, whereas an element of a multisampled
        // surface holds several.
        return wrongAlpha || src.samples > 1 || dst.samples > 1 ? nullptr : kernel;
    }
    // From here on the bytes are moved unchanged, which needs elements of equal size.
    if (ElementSize(src) != ElementSize(dst)) return nullptr;
    return relation == BltFormatRelation::Same ? &SameFormatKernel(dst, isQuen) : &TavBltMacroTileGeneral;
}

void TileRect(const TileKernel& kernel, const TavTileTransfer& transfer, uint32_t elementSize)
{
    const BltRect& rect = transfer.rect;
    // Columns that span 32 bytes: 32, 16 or 8 for elements of 1, 2 or 4 bytes. Larger elements
    // need no column alignment here.
    const int32_t columnAlignment = IsAnyOf(elementSize, 1u, 2u, 4u) ? static_cast<int32_t>(32 / elementSize) : 1;
    // Aligned in the coordinates of the tiled surface, wherever the linear pixels lie. The right
    // edge is not rounded, because CopyBlocks rounds the width itself and reports how far it got.
    const BltRect inner = {AlignUp(rect.left, columnAlignment), AlignUp(rect.top, TavTileBlockRows), rect.right,
                           AlignDown(rect.bottom, TavTileBlockRows)};
    if (inner.Width() <= 0 || inner.Height() <= 0) return kernel.general(transfer, rect);

    // The strips above, below and to the left of the inner rectangle go first, then whole blocks,
    // then the columns on the right. With 4-byte elements, columns 3 to 45 and blocks of 8
    // columns, the left strip is 3 to 8, the blocks cover 8 to 40, and 40 to 45 remain. A strip
    // may be empty, so a general kernel must accept a rectangle without rows or columns.
    kernel.general(transfer, {rect.left, rect.top, rect.right, inner.top});
    kernel.general(transfer, {rect.left, inner.bottom, rect.right, rect.bottom});
    kernel.general(transfer, {rect.left, inner.top, inner.left, inner.bottom});
    const int32_t copied = kernel.CopyBlocks(transfer, inner);
    kernel.general(transfer, {inner.left + copied, inner.top, inner.right, inner.bottom});
}

// ---- Macrotiled to linear ----

struct UntileKernel {
    TavTileRectKernel general = CopyElements<TavTileDirection::Untile>;
    // Initialised from general, so it has to be declared after it. A kernel without a block
    // version then runs the same function for all sizes.
    TavTileRectKernel large = general;
};

template <typename General>
constexpr UntileKernel MakeUntileKernel()
{
    return {General::MoveAnyRect, General::MoveAnyRectInBlocks};
}

// Both width and height must reach this before the large kernel is used.
constexpr int32_t LargeRectExtent = 33;
constexpr UntileKernel TavBltUntileMacroTileGeneral = {};
constexpr UntileKernel TavBltUntileMacroTileFast32Bpp = MakeUntileKernel<TavBltUntileMacroTileGeneral32Bpp>();
constexpr UntileKernel TavBltUntileMacroTileFast565Swizzle = MakeUntileKernel<TavBltUntileMacroTileGeneral565Swizzle>();
constexpr UntileKernel TavBltUntileMacroTileFast32BppTo24Bpp =
    MakeUntileKernel<TavBltUntileMacroTileGeneral32BppTo24Bpp>();

// Null when no kernel serves the pair.
const UntileKernel* ChooseUntileKernel(const BltSurface& src, const BltSurface& dst, BltFormatRelation relation)
{
    // Only an unchanged copy can treat all samples of a pixel as one element.
    if (relation != BltFormatRelation::Same && (src.samples > 1 || dst.samples > 1)) return nullptr;
    switch (relation) {
    case BltFormatRelation::Swap565: return &TavBltUntileMacroTileFast565Swizzle;
    case BltFormatRelation::Demote32To24: return &TavBltUntileMacroTileFast32BppTo24Bpp;
    // The X byte is copied as it is here; ExecFastSwCopyMacroTiledInputLinearOutput fills in the
    // alpha afterwards.
    case BltFormatRelation::PromoteXToAlpha:
    case BltFormatRelation::Same:
        if (ElementSize(src) != ElementSize(dst)) return nullptr;
        return ElementSize(src) == 4 ? &TavBltUntileMacroTileFast32Bpp : &TavBltUntileMacroTileGeneral;
    default: return nullptr;
    }
}

// ---- Both directions ----

TavTileTransfer MakeTransfer(const BltSurface& tiled, const BltRect& rect, const BltSurface& linear,
                             int32_t linearColumn, int32_t linearRow, uint32_t bankBit)
{
    // Signed, because a flipping copy negates the pitch later.
    const ptrdiff_t pitch = linear.planes[0].pitch;
    const uint32_t size = ElementSize(linear);
    // The linear address is that of the pixel matching the top left corner of rect, not the start
    // of the surface. With a pitch of 256 and 4-byte elements, row 3 and column 2 add 768 + 8 =
    // 776 bytes. Tiled and linear element sizes are taken separately, since converting kernels
    // change the size.
    return {.layout = LayoutOf(tiled, 0, ElementSize(tiled), bankBit),
            .tiled = tiled.planes[0].hostAddress,
            .tiledPitch = tiled.planes[0].pitch,
            .rect = rect,
            .linear = linear.planes[0].hostAddress + linearRow * pitch + ptrdiff_t{linearColumn} * size,
            .linearPitch = pitch,
            .linearElementSize = size};
}

} // namespace

BltPosition TavBltDevice::GenTiledRowCol(const BltSurface& surface, uint32_t row, uint32_t column) const
{
    const auto place = [&](uint32_t plane, Point point) {
        // For a surface that is not macrotiled, the position in memory is the pixel's own.
        return surface.IsMacrotiled() ? TiledPoint(surface, plane, point, m_bankBit) : point;
    };

    const Point first = place(0, {row, column});
    // Only the first and the last plane are reported. A format with one plane gets zeros for its
    // chroma position.
    const uint32_t lastPlane = ZpxPlaneCount(surface.format) - 1;
    const Point chroma =
        lastPlane == 0 ? Point{} : place(lastPlane, ChromaPoint(surface.format, lastPlane, {row, column}));
    return {first.row, first.column, chroma.row, chroma.column};
}

BltResult TavBltDevice::ExecFastSwCopyLinearInputMacroTiledOutput(const BltExecSwCopy& copy) const
{
    const BltSurface& src = *copy.src;
    const BltSurface& dst = *copy.dst;
    const TileKernel* kernel = ChooseTileKernel(src, dst, IsModel(ZelGpuModel::Quen));
    // All refusals come before the first pixel is written, so on BltNotHandled the destination is
    // untouched.
    if (!kernel || !KernelsCanReach(src, dst) || !src.IsTopLeft() || copy.flags.flip) return BltNotHandled;

    for (uint32_t i = 0; i < copy.RectCount(); i++) {
        const BltRect& from = copy.srcRects[i];
        const BltRect& to = copy.dstRects[i];
        // The size comes from the source rectangle and only the position from the destination, so
        // nothing is scaled here.
        const BltRect rect = {to.left, to.top, to.left + from.Width(), to.top + from.Height()};
        TileRect(*kernel, MakeTransfer(dst, rect, src, from.left, from.top, m_bankBit), ElementSize(dst));
    }
    return BltSuccess;
}

BltResult TavBltDevice::ExecFastSwCopyMacroTiledInputLinearOutput(const BltExecSwCopy& copy) const
{
    const BltSurface& src = *copy.src;
    const BltSurface& dst = *copy.dst;
    const BltFormatRelation relation = BltRelationOfFormats(src.format, dst.format);
    const UntileKernel* kernel = ChooseUntileKernel(src, dst, relation);
    // Accepts a top-left source without a flip or a bottom-up source with one; the other two
    // combinations are refused.
    if (!kernel || !KernelsCanReach(src, dst) || src.IsTopLeft() == copy.flags.flip) return BltNotHandled;

    for (uint32_t i = 0; i < copy.RectCount(); i++) {
        BltRect rect = src.InMemoryRows(copy.srcRects[i]);
        // Makes the height positive, as the kernels walk from top down to bottom and would copy
        // nothing from an inverted rectangle.
        rect.bottom = rect.top + rect.AbsHeight();
        if (rect.Height() == 0) continue;

        const BltRect& to = copy.dstRects[i];
        // A flip starts at the last destination row and steps upwards through the negated pitch:
        // for rows 0 to 10, the first source row in memory lands in row 9 and the next in row 8.
        TavTileTransfer transfer =
            MakeTransfer(src, rect, dst, to.left, copy.flags.flip ? to.bottom - 1 : to.top, m_bankBit);
        if (copy.flags.flip) transfer.linearPitch = -transfer.linearPitch;

        const bool isLarge = rect.Width() >= LargeRectExtent && rect.Height() >= LargeRectExtent;
        (isLarge ? kernel->large : kernel->general)(transfer, rect);
    }
    // The fill runs once, after all rectangles are copied, because the copy would overwrite its
    // alpha. Its result becomes the result of the whole operation.
    return relation == BltFormatRelation::PromoteXToAlpha ? ExecFastAlphaFill(copy) : BltSuccess;
}
