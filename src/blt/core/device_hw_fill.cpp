// The front of hardware fills: it brings the colour into the target's terms, and cuts long buffers to size.
#include "blt/core/buffer_views.h"
#include "blt/core/device.h"
#include "blt/core/pixels/pixel_codec.h"

namespace {

// Works on a copy, so the caller's fill keeps its colour and formats.
BltExecColorFill WithPreparedColor(BltExecColorFill fill)
{
    const _ZPXPIXELFORMAT format = fill.Target().format;
    BltColorValidateMacrotype(fill.color, format, fill.dst.flags.fullRange, fill.dst.ycbcrEncoding);

    // No engine renders shared exponents, so the element is packed here and filled as an integer.
    if (format == ZPX_FORMAT_R9G9B9E5_SHAREDEXP) {
        // The packed element overwrites the channels it was made from, so the kind and both
        // formats have to change with it to describe the bits as an integer.
        BltColorToNative(fill.color, format, 0, 0, fill.color.channels.data());
        fill.color.kind = BltColorKind::Uint;
        fill.dst.format = fill.gmemDst.format = ZPX_FORMAT_R32_UINT;
    }
    return fill;
}

// Visits the backend requests that make up a colour fill, until one fails. Sizing and executing both come through
// here, because what an engine writes depends on the rectangles and not just on their number.
template <typename Visit>
BltResult ForEachPiece(const BltDevice& device, BltExecColorFill fill, Visit visit)
{
    const uint32_t limit = device.HwScissorWidthHeightLimit();
    if (!RectExceedsScissor(fill.rects, limit)) return visit(fill);

    std::array<BltRect, BltMaxRectsPerRange> few;
    BltArray<BltRect> many;
    // The first call has no output and yields the count. Up to BltMaxRectsPerRange rectangles fit
    // into the local array; more need an allocation, and if that fails no piece is visited.
    const uint32_t count = Get2DRectsFrom1DRect(fill.rects, limit, nullptr);
    if (count > few.size()) ZEL_TRY(many.Allocate(device.SysMem(), count));
    const std::span rects(many.empty() ? few.data() : many.data(), count);
    Get2DRectsFrom1DRect(fill.rects, limit, rects.data());

    BltSurface& view = fill.dst;
    // The long row is now seen as rows of limit elements: element x lies in row x / limit, column
    // x % limit. The height must be worked out before the width is overwritten. With a limit of
    // 16384, a width of 40000 gives 3 + 1 rows.
    view.height = DivRoundUp(view.width, limit) + 1;
    view.width = limit;
    // Rows follow each other without a gap, which keeps each element at its old address.
    view.planes[0].pitch = ZpxBytesPerElement(view.format) * limit * view.samples;

    // The 2D engine fills one rectangle at a time.
    const size_t rectsPerPiece = fill.engine == BltLibEngineT2D ? 1 : count;
    for (size_t first = 0; first < count; first += rectsPerPiece) {
        // The rectangles lie in this function's storage, so a visitor may use them only during the
        // call. The same fill object serves all pieces, so a visitor's changes to it carry over to
        // the next piece.
        fill.rects = rects.subspan(first, rectsPerPiece);
        ZEL_TRY(visit(fill));
    }
    return BltSuccess;
}

} // namespace

// The return value has no room for an error, so a failure is kept in m_fillIsUnsized, and
// ExecColorFillPieces then returns without visiting a piece. Each sizing sets the flag anew.
template <typename SizeOf>
uint32_t BltDevice::SizeOfColorFillPieces(const BltExecColorFill& fill, SizeOf sizeOf)
{
    uint32_t size = 0;
    const BltResult result = ForEachPiece(*this, fill, [&](BltExecColorFill& piece) {
        size += sizeOf(piece);
        return BltSuccess;
    });
    m_fillIsUnsized = result != BltSuccess;
    return size;
}

// The colour is prepared once, before the split, so that all pieces start from the same converted
// colour.
template <typename Exec>
BltResult BltDevice::ExecColorFillPieces(const BltExecColorFill& fill, Exec exec)
{
    return m_fillIsUnsized ? BltErrorOutOfMemory : ForEachPiece(*this, WithPreparedColor(fill), exec);
}

uint32_t BltDevice::SizeOfExecColorFill(BltExecColorFill& fill)
{
    return SizeOfColorFillPieces(fill, [&](BltExecColorFill& piece) { return HwSizeOfExecColorFill(piece); });
}

BltResult BltDevice::ExecHwColorFill(BltExecColorFill& fill)
{
    return ExecColorFillPieces(fill, [&](BltExecColorFill& piece) { return HwExecColorFill(piece); });
}

// Each colour piece is sized together with its setup, since ExecHwFill issues it as a request of
// its own: three pieces count three setups. Depth adds one more request.
uint32_t BltDevice::SizeOfExecFill(const BltFill& fill)
{
    if (!fill.HasColor()) return HwSizeOfExecFill(fill);
    const uint32_t colorSize = SizeOfColorFillPieces(*fill.color, [&](BltExecColorFill& piece) {
        return HwSizeOfExecFill({.colorSetup = fill.colorSetup, .color = &piece});
    });
    return colorSize + HwSizeOfExecFill({.depthSetup = fill.depthSetup, .depth = fill.depth});
}

BltResult BltDevice::ExecHwFill(const BltFill& fill)
{
    const bool combined = fill.HasColor() && fill.HasDepth();
    if (fill.HasColor()) {
        ZEL_TRY(ExecColorFillPieces(*fill.color, [&](BltExecColorFill& piece) {
            piece.combinedFill = combined;
            return HwExecFill({.colorSetup = fill.colorSetup, .color = &piece});
        }));
    }
    if (!fill.HasDepth()) return BltSuccess;

    // The caller's depth fill is left as it is; the flag is set on a copy.
    BltExecDepthFill depth = *fill.depth;
    depth.combinedFill = combined;
    return HwExecFill({.depthSetup = fill.depthSetup, .depth = &depth});
}

uint32_t BltDevice::HwSizeOfExecFill(const BltFill& fill)
{
    uint32_t size = 0;
    if (fill.HasColor()) size += HwSizeOfSetupColorFill(*fill.colorSetup) + HwSizeOfExecColorFill(*fill.color);
    if (fill.HasDepth()) size += HwSizeOfSetupDepthFill(*fill.depthSetup) + HwSizeOfExecDepthFill(*fill.depth);
    return size;
}

BltResult BltDevice::HwExecFill(const BltFill& fill)
{
    if (fill.HasColor()) {
        ZEL_TRY(HwSetupColorFill(*fill.colorSetup));
        ZEL_TRY(HwExecColorFill(*fill.color));
    }
    if (fill.HasDepth()) {
        ZEL_TRY(HwSetupDepthFill(*fill.depthSetup));
        ZEL_TRY(HwExecDepthFill(*fill.depth));
    }
    return BltSuccess;
}
