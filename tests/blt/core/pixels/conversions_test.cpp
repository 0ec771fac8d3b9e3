/*
 * Checks the pixel conversions against worked numbers or a second calculation made in the test:
 * fixed point, small floats, YCbCr both ways, color kinds and the planes of planar depth. The
 * tests share no state, and most run a table of cases through the functions. Several of those
 * functions change their argument in place, so their tests pass in copies or local values.
 */
#include "blt/core/pixels/conversions.h"

#include <gtest/gtest.h>

namespace {

using enum BltYCbCrEncoding;

TEST(BltConversionsTest, FixedPointRoundsAndSaturates)
{
    // Without integer bits the scale is the largest code, 255 unsigned or 127 signed: 0.5 gives
    // 127.5, which rounds to 128 or truncates to 127. With integer bits it is a power of two: 2.75
    // * 16 is 44, and 20 * 16 saturates. Signed -1 is -127, and only values below it reach -128.
    // NaN becomes 0.
    constexpr struct {
        float value;
        uint32_t intBits, fracBits;
        bool round;
        uint32_t asUnsigned;
        int32_t asSigned;
    } Cases[] = {
        {1.0f, 0, 8, true, 255, 127},
        {0.5f, 0, 8, true, 128, 64},
        {0.5f, 0, 8, false, 127, 63},
        {-0.5f, 0, 8, true, 0, -64},
        {-1.0f, 0, 8, true, 0, -127},
        {-1.5f, 0, 8, true, 0, -128},
        {300.0f, 0, 8, true, 255, 127},
        {NAN, 0, 8, true, 0, 0},
        {2.75f, 4, 4, false, 44, 44},
        {20.0f, 4, 4, true, 255, 127},
        {1.0f, 0, 32, true, UINT32_MAX, INT32_MAX},
        {7.9f, 32, 0, false, 7, 7},
        {-INFINITY, 32, 0, true, 0, INT32_MIN},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(BltFloatToUFixed(c.value, c.intBits, c.fracBits, c.round), c.asUnsigned);
        EXPECT_EQ(BltFloatToSFixed(c.value, c.intBits, c.fracBits, c.round), c.asSigned);
    }

    EXPECT_EQ(BltUFixedToFloat(44, 4, 4), 2.75f);
    EXPECT_EQ(BltUFixedToDouble(UINT32_MAX, 0, 32), 1.0);
    EXPECT_EQ(BltSFixedToFloat(-44, 4, 4), -2.75f);
    // The code -128 widens to slightly less than -1 and is not clamped.
    EXPECT_FLOAT_EQ(BltSFixedToFloat(-128, 0, 8), -128.0f / 127.0f);
}

TEST(BltConversionsTest, SmallFloatsTruncateAndNeverOverflow)
{
    // 65520 would round up to infinity, but truncation keeps the largest finite half, 65504. Only
    // a true infinity stays infinite. 2^-15 is a denormal, and 2^-25 is too small even for that.
    // 40000 is 32768 * 1.2207, and 0.2207 * 64 truncates to 14. The 11-bit and 10-bit formats have
    // no sign, so -1 becomes 0.
    const struct {
        float value;
        const BltNBitFloatParams& params;
        uint32_t bits;
    } Cases[] = {
        {65520.0f, Float16Format, 0x7bff}, {-1e9f, Float16Format, 0xfbff},   {-INFINITY, Float16Format, 0xfc00},
        {NAN, Float16Format, 0x7fff},      {-0.0f, Float16Format, 0x8000},   {0x1p-15f, Float16Format, 0x0200},
        {0x1p-25f, Float16Format, 0},      {1.0009f, Float16Format, 0x3c00}, {40000.0f, Float11Format, 30 << 6 | 14},
        {-1.0f, Float11Format, 0},         {INFINITY, Float11Format, 0x7c0}, {1e9f, Float10Format, 0x3df},
    };
    for (const auto& c : Cases)
        EXPECT_EQ(BltFloat32ToFloatN(c.value, c.params), c.bits) << c.value;
}

TEST(BltConversionsTest, EveryHalfFloatWidensExactly)
{
    // Runs over zero, the denormals and the finite normals; 0x7c00 is infinity.
    for (uint32_t bits = 0; bits < 0x7c00; bits++) {
        const int exponent = static_cast<int>(bits >> 10);
        // An exponent of 0 has no implied leading 1024 and scales like exponent 1. For 1.0 the
        // exponent is 15, giving 1024 * 2^-10.
        const float expected =
            std::ldexp(static_cast<float>(bits % 1024 + (exponent != 0 ? 1024 : 0)), std::max(exponent, 1) - 25);
        ASSERT_EQ(BltFloatNToFloat32(bits | 0x8000, Float16Format), -expected) << bits;
        ASSERT_EQ(BltFloat32ToFloatN(expected, Float16Format), bits);
    }
    EXPECT_EQ(BltFloatNToFloat32(0x7c00, Float16Format), INFINITY);
    EXPECT_TRUE(BltFloatIsNaN(BltFloatNToFloat32(0x7e00, Float16Format)));
}

// Against the standards' own definition, from Kr and Kb.
TEST(BltConversionsTest, YCbCrFollowsTheStandards)
{
    constexpr struct {
        BltYCbCrEncoding encoding;
        double kr, kb, lumaScale, chromaScale;
    } Standards[] = {{Bt601, 0.299, 0.114, 220.0 / 256, 225.0 / 256},
                     {Bt709, 0.2126, 0.0722, 220.0 / 256, 225.0 / 256},
                     {Bt2020, 0.2627, 0.0593, 877.0 / 1024, 897.0 / 1024}};
    constexpr BltColor Rgb = BltColor::FromFloats(0.9f, 0.3f, 0.6f, 0.25f);

    for (const auto& s : Standards) {
        for (const bool full : {false, true}) {
            // For BT.601 this is 0.2691 + 0.1761 + 0.0684 = 0.5136.
            const double luma = s.kr * 0.9 + (1 - s.kr - s.kb) * 0.3 + s.kb * 0.6;
            const double chromaScale = full ? 1 : s.chromaScale;
            // One factor of limited-range BT.601 is a thousandth off the standard's.
            const double tolerance = s.encoding == Bt601 && !full ? 1e-3 : 1e-5;

            const BltColor ycbcr = BltConvertRGBToYUV(Rgb, full, s.encoding);
            EXPECT_EQ(ycbcr.kind, BltColorKind::YCbCr);
            EXPECT_NEAR(ycbcr.Float(0), full ? luma : luma * s.lumaScale + 0.0625, 1e-5);
            // The divisor brings the difference into -0.5 to 0.5, and adding 0.5 centers it, so
            // gray has 0.5 in both chroma channels.
            EXPECT_NEAR(ycbcr.Float(1), (0.6 - luma) / (2 - 2 * s.kb) * chromaScale + 0.5, 1e-5);
            EXPECT_NEAR(ycbcr.Float(2), (0.9 - luma) / (2 - 2 * s.kr) * chromaScale + 0.5, tolerance);

            const BltColor back = BltConvertYUVToRGB(ycbcr, full, s.encoding);
            for (uint32_t c = 0; c < BltChannelCount; c++)
                EXPECT_NEAR(back.Float(c), Rgb.Float(c), tolerance);
        }
    }
}

TEST(BltConversionsTest, YCbCrIsClampedOnItsWayToRgb)
{
    const auto ycbcr = [](float y, float cb, float cr) {
        return BltColor::FromFloats(y, cb, cr, 1, BltColorKind::YCbCr);
    };
    // Luma 0 lies below the limited-range black of 0.0625. Green ends just above zero instead of
    // at about -0.07.
    EXPECT_NEAR(BltConvertYUVToRGB(ycbcr(0, 0.5f, 0.5f), false, Bt601).Float(BltGreen), 0.000285, 1e-6);
    // For encoding 3 no matrix is applied: 2, -1 and 0.25 are only clamped to 0 to 1 and keep
    // their places.
    EXPECT_EQ(BltConvertYUVToRGB(ycbcr(2, -1, 0.25f), true, BltYCbCrEncoding{3}), BltColor::FromFloats(1, 0, 0.25f, 1));
}

TEST(BltConversionsTest, ColorsTakeTheKindOfTheFormat)
{
    // Covers a negative, a fraction, an overflow and NaN. Integer formats truncate toward zero,
    // saturate and turn NaN into 0, while UNORM leaves the values untouched.
    constexpr BltColor Floats = BltColor::FromFloats(-2.5f, 0.5f, 5e9f, NAN);
    // Integer colors stay as they are for integer formats and for NV12, and become floats only for
    // UNORM, where ~0u reads as -1.
    constexpr BltColor Signed = {{~0u, 0, 1, 2}, BltColorKind::Sint};
    constexpr struct {
        BltColor color;
        _ZPXPIXELFORMAT format;
        BltColor expected;
    } Cases[] = {
        {Floats, ZPX_FORMAT_R8G8B8A8_UINT, {{0, 0, UINT32_MAX, 0}, BltColorKind::Uint}},
        {Floats, ZPX_FORMAT_R8G8B8A8_SINT, {{0u - 2, 0, INT32_MAX, 0}, BltColorKind::Sint}},
        {Floats, ZPX_FORMAT_R8G8B8A8_UNORM, Floats},
        {Signed, ZPX_FORMAT_R8G8B8A8_UINT, Signed},
        {Signed, ZPX_FORMAT_NV12, Signed},
        {Signed, ZPX_FORMAT_R8G8B8A8_UNORM, BltColor::FromFloats(-1, 0, 1, 2)},
        {BltColor::FromFloats(0, 0, 0, 1), ZPX_FORMAT_NV12,
         BltColor::FromFloats(0, 0.5f, 0.5f, 1, BltColorKind::YCbCr)},
    };
    // Copied, because the function rewrites the color in place.
    for (auto c : Cases) {
        BltColorValidateMacrotype(c.color, c.format, true, Bt601);
        EXPECT_EQ(c.color, c.expected) << c.format;
    }
}

TEST(BltConversionsTest, PlanarDepthIsFourBytesAndOne)
{
    const auto shape = [](_ZPXPIXELFORMAT format, bool planar) {
        // The 9 is a marker: where it remains, the function left the value alone.
        std::array<uint32_t, 4> values = {9, 9, 9, 9}; // the plane count, then the bytes of three planes
        BltAdjustNumPlanesForPlanarDepth(format, planar, values[0]);
        for (uint32_t plane = 0; plane < 3; ++plane)
            BltAdjustBppForPlanarDepth(format, planar, plane, values[1 + plane]);
        return values;
    };
    EXPECT_EQ(shape(ZPX_FORMAT_D32_SFLOAT_S8_UINT, true), (std::array{2u, 4u, 1u, 9u}));
    EXPECT_EQ(shape(ZPX_FORMAT_D32_SFLOAT_S8_UINT, false), (std::array{9u, 9u, 9u, 9u}));
    // Only the 32-bit depth format is split, so the planar flag changes nothing here.
    EXPECT_EQ(shape(ZPX_FORMAT_D24_UNORM_S8_UINT, true), (std::array{9u, 9u, 9u, 9u}));
}

} // namespace
