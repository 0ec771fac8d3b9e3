/*
 * Translates requests, row positions and blend descriptions into the forms that the blit code
 * takes. The functions keep no state and write straight into what the caller passes. Only the
 * fields assigned here change, so the caller must prepare the rest of each record.
 */
#include "blt/core/adapters.h"

#include "blt/core/pixels/pixel_ops.h"

#include <utility>

void ConvertDecompressArgsToHwCopyArgs(const BltExecDecompress& decompress, BltExecHwCopy& copy)
{
    copy.src = decompress.src;
    copy.dst = decompress.dst;
    copy.engine = decompress.engine;
    copy.cursor = decompress.cursor;
    copy.rotation = ZPXROTATION::None;
    copy.component = BltCopyComponent::All;
    // Read through the copy's own surfaces, so src and dst must be assigned first.
    copy.flags.planarSrc = ZpxIsMultiPlanar(copy.src->format);
    copy.flags.planarDst = ZpxIsMultiPlanar(copy.dst->format);
    copy.srcRects[0] = BltRect::OfSize(copy.src->width, copy.src->height);
    copy.dstRects[0] = BltRect::OfSize(copy.dst->width, copy.dst->height);
}

void ConvertDecompressArgsToSetupCopyArgs(const BltExecDecompress& decompress, BltSetupCopy& setup)
{
    setup.src = decompress.src;
    setup.dst = decompress.dst;
    setup.engine = decompress.engine;
    setup.cursor = decompress.cursor;
}

void AdjustForOrigin(BltSurfaceOrigin origin, uint32_t height, int32_t& y0, int32_t& y1)
{
    if (origin != BltSurfaceOrigin::BottomLeft) return;
    // At height 100, rows 10 and 30 become 90 and 70, so an ordered pair comes out reversed.
    y0 = static_cast<int32_t>(height) - y0;
    y1 = static_cast<int32_t>(height) - y1;
}

void AdjustForInvert(ZPXROTATION* rotation, int32_t* y0, int32_t* y1, bool invert)
{
    if (!rotation || !invert) return;
    if (y0 && y1) std::swap(*y0, *y1);
    // Other rotations stay as they are, and only the rows are exchanged.
    if (BltRotationKeepsAxes(*rotation)) {
        *rotation = *rotation == ZPXROTATION::None ? ZPXROTATION::Rotate180 : ZPXROTATION::None;
    }
}

void DxKmdBlendTypeToBltBlendType(const BltDxKmdBlendType& type, BltBlendState& blend)
{
    blend.srcColorFactor = type.perPixelAlpha ? BltBlendFactor::SrcAlpha : BltBlendFactor::One;
    blend.dstColorFactor = BltBlendFactor::OneMinusSrcAlpha;
    // Constant alpha counts only when neither other mode is set.
    if (type.constantAlpha && !type.perPixelAlpha && !type.premultipliedAlpha) {
        blend.srcColorFactor = BltBlendFactor::ConstantAlpha;
        blend.dstColorFactor = BltBlendFactor::OneMinusConstantAlpha;
        blend.constant[BltAlpha] = BltByteToUnit(type.alpha);
        blend.constantKind = BltColorKind::Float;
    }
    // Factors of zero and one leave the destination's alpha unchanged.
    blend.srcAlphaFactor = type.keepDstAlpha ? BltBlendFactor::Zero : blend.srcColorFactor;
    blend.dstAlphaFactor = type.keepDstAlpha ? BltBlendFactor::One : blend.dstColorFactor;
    blend.colorOp = BltBlendOp::Add;
    blend.alphaOp = BltBlendOp::Add;
}
