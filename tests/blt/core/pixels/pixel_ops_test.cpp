/*
 * Checks the arithmetic applied between reading and writing a pixel: raster operations, blends and
 * the GDI alpha blend, each against results worked out by hand. The operations take a source and a
 * destination colour and store into a result, which most calls here make the source itself, so
 * they must work in place.
 */
#include "blt/core/pixels/pixel_ops.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

constexpr auto Rgba = ZPX_FORMAT_R8G8B8A8_UNORM;

BltColor Gray(float value) { return BltColor::FromFloats(value, value, value, value); }

TEST(BltPixelOps, RasterOperations)
{
    // Together the two bytes contain each combination of a source bit and a destination bit, so no
    // two different logical operations can give the same result.
    constexpr uint32_t S = 0xca;
    constexpr uint32_t D = 0x5c;
    // The index is the operation code. Complements set bits above the byte, which the comparison
    // masks off; the extra code 16 yields the source.
    const uint32_t expected[] = {0,        ~(D | S), D & ~S, ~S, S & ~D, ~D,    D ^ S, ~(D & S), D & S,
                                 ~(D ^ S), D,        D | ~S, S,  S | ~D, D | S, 0xff,  S};
    for (uint32_t code = 0; code < std::size(expected); code++) {
        BltColor color = Gray(S / 255.0f);
        ApplyRop(color, Gray(D / 255.0f), Rgba, BltRopCode{code}, color);
        EXPECT_FLOAT_EQ(color.Float(BltAlpha) * 255, expected[code] & 0xff) << code;
    }

    BltColor result;
    // The operation works on the codes of the format: 0.5 becomes 128, whose complement is 127,
    // and NaN becomes 0 and thus 1. The format has no alpha, so the destination's 0.3 stays.
    ApplyRop(BltColor::FromFloats(0.5f, NAN, 2, 0), Gray(0.3f), ZPX_FORMAT_B8G8R8X8_UNORM, BltRopCode::NotSource,
             result);
    EXPECT_EQ(result, BltColor::FromFloats(127 * (1 / 255.0f), 1, 0, 0.3f));
}

TEST(BltPixelOps, Blends)
{
    using enum BltBlendFactor;
    const BltColor src = BltColor::FromFloats(1, 0.5f, 0, 0.5f);
    const BltColor dst = BltColor::FromFloats(0.5f, 1, 0.25f, 0.75f);
    const struct {
        BltBlendFactor src;
        BltBlendOp op;
        BltBlendFactor dst;
        BltColor expected;
    } cases[] = {
        {SrcAlpha, BltBlendOp::Add, OneMinusSrcAlpha, BltColor::FromFloats(0.75f, 0.75f, 0.125f, 0.625f)},
        {SrcAlphaSaturate, BltBlendOp::Subtract, One, BltColor::FromFloats(-0.25f, -0.875f, -0.25f, -0.25f)},
        {ConstantColor, BltBlendOp::ReverseSubtract, OneMinusDstColor,
         BltColor::FromFloats(0, -0.25f, 0.1875f, -0.3125f)},
        {Zero, BltBlendOp::Min, Zero, BltColor::FromFloats(0.5f, 0.5f, 0, 0.5f)},
        {Zero, BltBlendOp::Max, Zero, BltColor::FromFloats(1, 1, 0.25f, 0.75f)},
    };
    for (const auto& c : cases) {
        BltColor color = src;
        ApplyBlend(color, dst, {c.src, c.op, c.dst, c.src, c.op, c.dst, {0.25f, 0.5f, 0.75f, 1}}, color);
        EXPECT_EQ(color, c.expected) << ToUnderlying(c.op);
    }
}

TEST(BltPixelOps, GdiAlphaBlend)
{
    // With per-pixel alpha the source counts as premultiplied: green is 0 + 1 * (1 - 0.5). A
    // constant alpha of 51 scales by 0.2, leaving 0.9 or, without pixel alpha, 0.8 of the
    // destination's green.
    const auto blend = [](bool perPixel, uint32_t alpha) {
        BltColor color = BltColor::FromFloats(0.5f, 0, -1, 0.5f);
        GdiAlphaBlend(color, Rgba, BltColor::FromFloats(0, 1, 0, 1), perPixel, alpha, color);
        return color;
    };
    EXPECT_EQ(blend(true, 255), BltColor::FromFloats(0.5f, 0.5f, 0, 1));
    EXPECT_EQ(blend(false, 255), BltColor::FromFloats(0.5f, 0, 0, 0.5f));
    EXPECT_FLOAT_EQ(blend(true, 51).Float(BltGreen), 0.9f);
    EXPECT_FLOAT_EQ(blend(false, 51).Float(BltGreen), 0.8f);
    EXPECT_FLOAT_EQ(blend(false, 51).Float(BltRed), 0.1f);
}

} // namespace
