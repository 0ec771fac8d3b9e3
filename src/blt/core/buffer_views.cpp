/*
 * Cuts a copy between one-row surfaces into passes whose views fit the hardware limits. Create
 * picks one of two layouts and fills the steps, which hold byte offsets and rectangles but no
 * addresses. Pass later adds those offsets to the addresses of the copy it is given, and Request
 * aims a duplicate of the whole request at the resulting views. Get2DRectsFrom1DRect is a separate
 * cut, from ranges to rectangles of a view several rows high.
 */
#include "blt/core/buffer_views.h"

#include <numeric>

namespace {

BltRect RowRange(uint32_t first, uint32_t count)
{
    return {static_cast<int32_t>(first), 0, static_cast<int32_t>(first + count), 1};
}

uint32_t PixelBytes(const BltSurface& surface) { return surface.samples * ZpxBytesPerElement(surface.format); }

struct Widening {
    uint32_t factor;
    _ZPXPIXELFORMAT format;
};

// The widest element on which both ranges start and end.
Widening WidenElements(const BltSurface& src, const BltRect& srcRect, const BltRect& dstRect)
{
    constexpr _ZPXPIXELFORMAT WidestFirst[] = {ZPX_FORMAT_R32G32B32A32_FLOAT, ZPX_FORMAT_R16G16B16A16_FLOAT,
                                               ZPX_FORMAT_R32_VERTEX_C, ZPX_FORMAT_R16_UNORM};
    const uint32_t bytes = ZpxBytesPerElement(src.format);
    // With a power of two the quotient of two element sizes is exact. A 12-byte element would not
    // fit evenly into a 16-byte one, so it keeps its own format.
    if (src.samples == 1 && std::has_single_bit(bytes)) {
        // A low bit set in one of the four edges survives the OR, so a single test covers them
        // all. For one-byte elements, edges 4, 20, 8 and 24 give 28, which is a multiple of 4 but
        // not of 8 or 16, so the factor is 4.
        const auto edges = static_cast<uint32_t>(srcRect.left | srcRect.right | dstRect.left | dstRect.right);
        for (const _ZPXPIXELFORMAT format : WidestFirst) {
            const uint32_t factor = ZpxBytesPerElement(format) / bytes;
            // The quotient is 1 or 0 for formats no wider than the source, and those are passed
            // over.
            if (factor > 1 && IsAligned(edges, factor)) return {factor, format};
        }
    }
    return {1, src.format};
}

} // namespace

bool RectExceedsScissor(std::span<const BltRect> rects, uint32_t limit)
{
    // The comparison is made in 64 bits, so a limit above the int32_t range is not misread and a
    // negative edge does not turn into a huge one. An edge equal to the limit passes, because
    // edges are exclusive.
    return std::ranges::any_of(rects,
                               [&](const BltRect& rect) { return std::max(rect.right, rect.bottom) > int64_t{limit}; });
}

// The width is a divisor and is cast to int32_t, so it must be neither zero nor above that range.
// When `out` is given it needs room for BltMaxRectsPerRange rectangles per range, or for the
// number a counting call returned.
uint32_t Get2DRectsFrom1DRect(std::span<const BltRect> rects, uint32_t width, BltRect* out)
{
    const auto rowLength = static_cast<int32_t>(width);
    uint32_t count = 0;
    const auto add = [&](const BltRect& rect) {
        if (out) out[count] = rect;
        ++count;
    };

    for (const BltRect& range : rects) {
        // With a width of 10, the range 7 to 35 starts in row 0 at column 7 and ends in row 3 at
        // column 5. It becomes {7, 0, 10, 1}, then {0, 3, 5, 4}, then the whole rows {0, 1, 10,
        // 3}.
        const int32_t firstRow = range.left / rowLength;
        const int32_t firstColumn = range.left % rowLength;
        const int32_t endRow = DivRoundUp(range.right, rowLength);
        // A range that ends on a row boundary gets the full row length here, not 0. With a width
        // of 10, an end of 20 gives endRow 2 and endColumn 10, so no partial last row is cut off.
        const int32_t endColumn = range.right - (endRow - 1) * rowLength;
        const bool severalRows = firstRow + 1 < endRow;
        const int32_t firstRowEnd = severalRows ? rowLength : endColumn;

        BltRect middle = {0, firstRow, firstRowEnd, endRow};
        if (firstColumn != 0) {
            add({firstColumn, firstRow, firstRowEnd, firstRow + 1});
            ++middle.top;
        }
        // A range inside a single row is already covered by the first rectangle or by `middle`, so
        // without severalRows it would be added twice.
        if (endColumn != rowLength && severalRows) {
            add({0, endRow - 1, endColumn, endRow});
            --middle.bottom;
        }
        if (middle.Height() > 0) add(middle);
    }
    return count;
}

// Only the surfaces and rectangles are replaced, so every other setting of the whole copy applies
// to each pass. The pass must outlive the request.
BltExecHwCopy BltCopyPass::Request(const BltExecHwCopy& whole)
{
    BltExecHwCopy request = whole;
    request.src = &src;
    request.dst = &dst;
    request.srcRects = {&srcRect, 1};
    request.dstRects = {&dstRect, 1};
    return request;
}

BltMultipassPlan* BltMultipassPlan::Create(BltSysMem* sysMem, const BltExecHwCopy& copy, const BltBufferLimits& limits)
{
    auto* plan = new (sysMem) BltMultipassPlan(sysMem);
    if (!plan) return nullptr;

    const BltRect& src = copy.srcRects[0];
    const BltRect& dst = copy.dstRects[0];
    // The product is taken in 64 bits because the square of a large extent overflows 32. An
    // optimized step uses one offset and one rectangle for both sides, which is why the ranges
    // must also coincide.
    const bool fitsOneView = src.Width() <= int64_t{limits.maxExtent} * limits.maxExtent;
    const BltResult result = src.left == dst.left && src.right == dst.right && fitsOneView
                                 ? plan->CalculateMultipassBufferCopyInfoOptimized(copy, limits)
                                 : plan->CalculateMultipassBufferCopyInfoFallback(copy, limits);
    if (result == BltSuccess) return plan;
    delete plan;
    return nullptr;
}

// A head up to the first aligned address, then whole rows, then what is left.
BltResult BltMultipassPlan::CalculateMultipassBufferCopyInfoOptimized(const BltExecHwCopy& copy,
                                                                      const BltBufferLimits& limits)
{
    const uint32_t rowLength = limits.maxExtent;
    const uint64_t pixelBytes = PixelBytes(*copy.src);
    const auto first = static_cast<uint32_t>(copy.srcRects[0].left);
    const auto length = static_cast<uint32_t>(copy.srcRects[0].Width());

    // This is the smallest number of pixels that fills whole alignment units. Pixels of 12 bytes
    // and an alignment of 256 have a divisor of 4 in common, which gives 64 pixels, or 768 bytes.
    const uint32_t alignedEvery = limits.textureAlignment / std::gcd(PixelBytes(*copy.src), limits.textureAlignment);
    const uint32_t head = std::min(AlignUp(first, alignedEvery) - first, length);
    // A remainder of exactly one row is left to the tail, so the tail can be as long as a full
    // row.
    const uint32_t rows = length - head > rowLength ? (length - head) / rowLength : 0;
    const uint32_t tail = length - head - rows * rowLength;

    m_mode = Mode::Optimized;
    ZEL_TRY(m_steps.Allocate(SysMem(), (head != 0) + (rows != 0) + (tail != 0)));
    Step* next = m_steps.data();
    const auto add = [&](uint32_t viewStart, const BltRect& rect, uint32_t width, uint32_t height) {
        *next++ = {viewStart * pixelBytes, viewStart * pixelBytes, rect, rect, width, height};
    };

    if (head != 0) {
        // The view starts at a multiple of the row length, and the rectangle skips to the first
        // element. With rows of 16384, an alignment of 64 elements and a start of 16400, the head
        // is 48 long and covers columns 16 to 64 of a view at 16384.
        const uint32_t viewStart = AlignDown(first, rowLength);
        add(viewStart, RowRange(first - viewStart, head), first - viewStart + head, 1);
    }
    if (rows != 0) add(first + head, BltRect::OfSize(rowLength, rows), rowLength, rows);
    if (tail != 0) add(first + length - tail, RowRange(0, tail), rowLength, 1);
    return BltSuccess;
}

// Each side starts at an aligned address of its own, and its rectangle makes up the difference.
BltResult BltMultipassPlan::CalculateMultipassBufferCopyInfoFallback(const BltExecHwCopy& copy,
                                                                     const BltBufferLimits& limits)
{
    const auto [factor, format] = WidenElements(*copy.src, copy.srcRects[0], copy.dstRects[0]);
    const uint32_t srcFirst = static_cast<uint32_t>(copy.srcRects[0].left) / factor;
    const uint32_t dstFirst = static_cast<uint32_t>(copy.dstRects[0].left) / factor;
    const uint32_t length = static_cast<uint32_t>(copy.srcRects[0].Width()) / factor;

    const uint32_t bytes = ZpxBytesPerElement(format);
    const uint32_t alignment = std::max(limits.textureAlignment, limits.colorBufferAlignment);
    const uint32_t alignedEvery = alignment / std::gcd(bytes, alignment);
    // The lead is the distance from the aligned element below. With 16-byte elements and an
    // alignment of 256, a start of 20 gives a lead of 4 and an offset of 16 elements, or 256
    // bytes.
    const uint32_t srcLead = srcFirst % alignedEvery;
    const uint32_t dstLead = dstFirst % alignedEvery;

    m_passFormat = format;
    ZEL_TRY(m_steps.Allocate(SysMem(), DivRoundUp(length, limits.maxRectCoordinate)));
    uint32_t done = 0;
    for (Step& step : m_steps) {
        const uint32_t count = std::min(limits.maxRectCoordinate, length - done);
        // The leads stay the same in each step while `done` moves by maxRectCoordinate, so later
        // offsets are aligned only if that limit is a multiple of alignedEvery.
        step = {.srcOffset = uint64_t{srcFirst - srcLead + done} * bytes,
                .dstOffset = uint64_t{dstFirst - dstLead + done} * bytes,
                .srcRect = RowRange(srcLead, count),
                .dstRect = RowRange(dstLead, count)};
        done += count;
    }
    return BltSuccess;
}

BltCopyPass BltMultipassPlan::Pass(size_t index, const BltExecHwCopy& copy) const
{
    const Step& step = m_steps[index];
    // The surface is taken by value, so the changes stay out of the caller's record.
    const auto view = [&](BltSurface surface, uint64_t offset, const BltRect& rect) {
        surface.planes[0].gpuAddress += offset;
        if (m_mode == Mode::Optimized) {
            surface.width = surface.paddedWidth = step.viewWidth;
            surface.height = surface.paddedHeight = step.viewHeight;
            surface.planes[0].pitch = step.viewWidth * PixelBytes(*copy.src);
        } else {
            surface.format = m_passFormat;
            surface.width = static_cast<uint32_t>(rect.left + rect.right);
        }
        return surface;
    };
    return {view(*copy.src, step.srcOffset, step.srcRect), view(*copy.dst, step.dstOffset, step.dstRect), step.srcRect,
            step.dstRect};
}
