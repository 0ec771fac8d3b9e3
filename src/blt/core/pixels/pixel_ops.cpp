/*
 * Combines a source colour with the destination colour under it, channel by channel as floats: by
 * a bitwise raster operation, a blend state, a constant or premultiplied alpha, or a test against
 * a colour key. A raster operation takes each channel to a byte, combines the bits and goes back
 * to a float. Blending gathers a set of inputs for each channel, weighs both sides and joins them
 * with one operator. Raster operations and alpha blending end by restoring the destination's bits
 * in an unused alpha field; state blending does not.
 */
#include "blt/core/pixels/pixel_ops.h"

#include "blt/core/pixels/conversions.h"

namespace {

// The formats with a field where alpha would be.
bool HasUnusedAlphaField(_ZPXPIXELFORMAT format)
{
    return IsAnyOf(format, ZPX_FORMAT_B8G8R8X8_UNORM, ZPX_FORMAT_B8G8R8X8_TYPELESS, ZPX_FORMAT_B8G8R8X8_UNORM_SRGB,
                   ZPX_FORMAT_R8G8B8X8_UNORM, ZPX_FORMAT_R8G8B8X8_SNORM, ZPX_FORMAT_R8G8B8X8_UINT,
                   ZPX_FORMAT_R8G8B8X8_SINT, ZPX_FORMAT_R8G8B8X8_SRGB, ZPX_FORMAT_R16G16B16X16_FLOAT,
                   ZPX_FORMAT_R32G32B32X32_FLOAT, ZPX_FORMAT_R16G16B16X16_SINT, ZPX_FORMAT_R32G32B32X32_SINT,
                   ZPX_FORMAT_R16G16B16X16_UINT, ZPX_FORMAT_R32G32B32X32_UINT, ZPX_FORMAT_R10G10B10X2_UNORM,
                   ZPX_FORMAT_X8R8G8B8_UNORM, ZPX_FORMAT_B5G5R5X1_UNORM, ZPX_FORMAT_R5G5B5X1_UNORM);
}

// A code is its own truth table: bit 2 * S + D holds the outcome for a source bit S and a destination bit D.
uint32_t CombineBytes(BltRopCode rop, uint32_t src, uint32_t dst)
{
    // The order is that of the index 2 * S + D. Code 8, an AND, has bit 3 alone and so takes only
    // the last case: 0xF0 with 0xCC gives 0xC0.
    const std::array<uint32_t, 4> cases = {~src & ~dst, ~src & dst, src & ~dst, src & dst};
    uint32_t bits = 0;
    for (uint32_t i = 0; i < cases.size(); i++) {
        if (ToUnderlying(rop) & Bit(i)) bits |= cases[i];
    }
    // The complements also set bits 8 to 31, which would put the result far above a byte.
    return bits & UINT8_MAX;
}

// Unlike std::fmin and std::fmax, these two are bound to put -0 below +0.
float Minimum(float a, float b) { return a == b ? (std::signbit(a) ? a : b) : std::fmin(a, b); }
// A NaN fails the equality test, and std::fmax then returns the other operand; Minimum does
// likewise.
float Maximum(float a, float b) { return a == b ? (std::signbit(a) ? b : a) : std::fmax(a, b); }

} // namespace

uint32_t BltUnitToByte(float value) { return BltFloatToUFixed(value, 0, 8, true); }

bool BltRopReadsDestination(BltRopCode rop)
{
    // In these four codes (0, 3, 12 and 15) the outcome for a source bit is the same whether D is
    // 0 or 1.
    return !IsAnyOf(rop, BltRopCode::Black, BltRopCode::NotSource, BltRopCode::Source, BltRopCode::White);
}

void ApplyRop(const BltColor& src, const BltColor& dst, _ZPXPIXELFORMAT format, BltRopCode rop, BltColor& result)
{
    // A whole copy keeps the kind and full precision, without the trip through 8 bits. Values past
    // White also end here.
    if (rop == BltRopCode::Source || rop > BltRopCode::White) {
        result = src;
    } else if (rop == BltRopCode::Dest) {
        result = dst;
    } else {
        for (uint32_t c = 0; c < BltChannelCount; c++) {
            result.SetFloat(c,
                            BltByteToUnit(CombineBytes(rop, BltUnitToByte(src.Float(c)), BltUnitToByte(dst.Float(c)))));
        }
    }
    // The loop has already overwritten the result's alpha, so dst must be a different object from
    // result.
    if (HasUnusedAlphaField(format)) result.channels[BltAlpha] = dst.channels[BltAlpha];
}

float ChooseBlendFactor(const BltBlendInputs& inputs, BltBlendFactor factor)
{
    switch (factor) {
    case BltBlendFactor::One: return 1.0f;
    case BltBlendFactor::SrcColor: return inputs.src;
    case BltBlendFactor::OneMinusSrcColor: return 1.0f - inputs.src;
    case BltBlendFactor::SrcAlpha: return inputs.srcAlpha;
    case BltBlendFactor::OneMinusSrcAlpha: return 1.0f - inputs.srcAlpha;
    case BltBlendFactor::DstColor: return inputs.dst;
    case BltBlendFactor::OneMinusDstColor: return 1.0f - inputs.dst;
    case BltBlendFactor::DstAlpha: return inputs.dstAlpha;
    case BltBlendFactor::OneMinusDstAlpha: return 1.0f - inputs.dstAlpha;
    case BltBlendFactor::ConstantColor: return inputs.constant;
    case BltBlendFactor::OneMinusConstantColor: return 1.0f - inputs.constant;
    case BltBlendFactor::ConstantAlpha: return inputs.constantAlpha;
    case BltBlendFactor::OneMinusConstantAlpha: return 1.0f - inputs.constantAlpha;
    // A source alpha of 0.75 over a destination alpha of 0.5 gives 0.5, the room left in the
    // destination.
    case BltBlendFactor::SrcAlphaSaturate: return Minimum(1.0f - inputs.dstAlpha, inputs.srcAlpha);
    default: return 0.0f;
    }
}

float ApplyBlendSingleChannel(const BltBlendInputs& inputs, BltBlendFactor srcFactor, BltBlendOp op,
                              BltBlendFactor dstFactor, bool isColor)
{
    const float src = isColor ? inputs.src : inputs.srcAlpha;
    const float dst = isColor ? inputs.dst : inputs.dstAlpha;
    const auto weigh = [&](float value, BltBlendFactor factor) {
        // For alpha this factor counts as one, so the value passes unweighted.
        return !isColor && factor == BltBlendFactor::SrcAlphaSaturate ? value
                                                                      : ChooseBlendFactor(inputs, factor) * value;
    };

    switch (op) {
    case BltBlendOp::Add: return weigh(src, srcFactor) + weigh(dst, dstFactor);
    case BltBlendOp::Subtract: return weigh(src, srcFactor) - weigh(dst, dstFactor);
    case BltBlendOp::ReverseSubtract: return weigh(dst, dstFactor) - weigh(src, srcFactor);
    // Min and Max ignore both factors.
    case BltBlendOp::Min: return Minimum(src, dst);
    case BltBlendOp::Max: return Maximum(src, dst);
    }
    return 0.0f;
}

void ApplyBlend(const BltColor& src, const BltColor& dst, const BltBlendState& blend, BltColor& result)
{
    const auto inputs = [&](uint32_t c) -> BltBlendInputs {
        return {src.Float(c),        dst.Float(c),      src.Float(BltAlpha),
                dst.Float(BltAlpha), blend.constant[c], blend.ConstantAlpha()};
    };

    // The result takes the destination's kind, and src, which may be the result, stays intact
    // until all channels are done. Sums are not clamped here: 0.75 + 0.5 gives 1.25.
    BltColor blended = {.kind = dst.kind};
    for (const uint32_t c : {BltRed, BltGreen, BltBlue}) {
        blended.SetFloat(
            c, ApplyBlendSingleChannel(inputs(c), blend.srcColorFactor, blend.colorOp, blend.dstColorFactor, true));
    }
    // Here src and srcAlpha are the same number, so SrcColor weighs by alpha too.
    blended.SetFloat(BltAlpha, ApplyBlendSingleChannel(inputs(BltAlpha), blend.srcAlphaFactor, blend.alphaOp,
                                                       blend.dstAlphaFactor, false));
    result = blended;
}

void GdiAlphaBlend(const BltColor& src, _ZPXPIXELFORMAT dstFormat, const BltColor& dst, bool perPixelAlpha,
                   uint32_t constantAlpha, BltColor& result)
{
    const bool opaque = !perPixelAlpha && constantAlpha == BltOpaqueByte;
    const float srcWeight = BltByteToUnit(constantAlpha);
    // Premultiplied colour needs only the constant weight, but its alpha still decides how much
    // destination shows: constant 51 (0.2) and source alpha 0.5 leave a weight of 0.9.
    const float dstWeight = 1.0f - (perPixelAlpha ? src.Float(BltAlpha) * srcWeight : srcWeight);

    for (uint32_t c = 0; c < BltChannelCount; c++) {
        // The opaque case skips the destination term, since an infinity or NaN there times zero
        // would still give NaN.
        result.SetFloat(c, ClampToUnit(opaque ? src.Float(c) : src.Float(c) * srcWeight + dst.Float(c) * dstWeight));
    }
    if (opaque) result.kind = src.kind;
    if (HasUnusedAlphaField(dstFormat)) result.channels[BltAlpha] = dst.channels[BltAlpha];
}

bool GdiTransparency(const BltColor& key, const BltColor& color, bool ignoreAlpha)
{
    // The comparison is exact, with no tolerance: NaN matches nothing, and -0 matches +0.
    const auto matches = [&](uint32_t c) { return key.Float(c) == color.Float(c); };
    return matches(BltRed) && matches(BltGreen) && matches(BltBlue) && (ignoreAlpha || matches(BltAlpha));
}
