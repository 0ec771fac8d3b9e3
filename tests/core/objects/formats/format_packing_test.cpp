/*
 * Converts single pixels between a ZelColor and the raw bytes of a format and compares them with
 * fixed expectations. One table holds values that survive the trip both ways; the other holds
 * values that are rounded, clamped or not written, and so are only packed. Marker values fill the
 * output beforehand, so a conversion that writes nothing can be told from one that writes zeros.
 */
#include "core/objects/formats/format_utils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr auto Floats = ZelColor::FromFloats;
constexpr uint8_t Untouched = 0xCD;

ZelColor Uints(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return {{r, g, b, a}, ZelColorTypeUint}; }

// A negative value goes in as its bit pattern, so -2 is stored as 0xFFFFFFFE, and only the type
// says how to read it.
ZelColor Sints(int32_t r, int32_t g, int32_t b, int32_t a)
{
    return {std::bit_cast<std::array<uint32_t, 4>>(std::array{r, g, b, a}), ZelColorTypeSint};
}

// Exactly one element long, so that the sanitizer sees any byte too many.
Bytes Pack(_ZPXPIXELFORMAT format, const ZelColor& color)
{
    Bytes bytes(ZpxBytesPerElement(format), Untouched);
    ZelFormatUtils::ConvertTo(format, color, bytes.data());
    return bytes;
}

ZelColor Unpack(_ZPXPIXELFORMAT format, const Bytes& bytes)
{
    ZelColor color = Uints(9, 9, 9, 9);
    ZelFormatUtils::ConvertFrom(format, bytes.data(), color);
    return color;
}

struct Case {
    _ZPXPIXELFORMAT format;
    ZelColor color;
    Bytes bytes;
};

TEST(FormatPackingTest, ExactValuesGoBothWays)
{
    // A channel that the format lacks holds what unpacking puts there, 0 for a colour and 1 for
    // alpha. Depth goes in red and stencil in green. Packed formats are little-endian words:
    // B4G4R4A4 has blue 0, green 3, red 15 and alpha 6 from the top, so 0x03F6 becomes F6 03.
    const Case cases[] = {
        {ZPX_FORMAT_B8G8R8A8_UNORM, Floats(1, 0.2f, 0, 0.4f), {0, 51, 255, 102}},
        {ZPX_FORMAT_A8R8G8B8_UNORM, Floats(1, 0.2f, 0, 0.4f), {102, 255, 51, 0}},
        {ZPX_FORMAT_R8G8B8X8_SNORM, Floats(-1, 0, 1, 1), {0x81, 0, 127, 127}},
        {ZPX_FORMAT_R8X8_SINT, Sints(-2, 0, 0, 1), {0xFE, 0}},
        {ZPX_FORMAT_R16G16B16X16_UINT, Uints(1, 0x203, 4, 1), {1, 0, 3, 2, 4, 0, 1, 0}},
        {ZPX_FORMAT_R16G16B16X16_FLOAT, Floats(-2, 65504, 0x1p-24f, 1), {0, 0xC0, 0xFF, 0x7B, 1, 0, 0, 0x3C}},
        {ZPX_FORMAT_A32_FLOAT, Floats(0, 0, 0, -2), {0, 0, 0, 0xC0}},
        {ZPX_FORMAT_B5G6R5_UNORM, Floats(1, 0, 0, 1), {0, 0xF8}},
        {ZPX_FORMAT_R5G5B5A1_UNORM_PACK16, Floats(0, 0, 1, 1), {0x3F, 0}},
        {ZPX_FORMAT_B4G4R4A4_UNORM_PACK16, Floats(1, 0.2f, 0, 0.4f), {0xF6, 0x03}},
        {ZPX_FORMAT_A2R10G10B10_UINT_PACK32, Uints(1, 2, 3, 2), {3, 8, 0x10, 0x80}},
        {ZPX_FORMAT_R11G11B10_FLOAT, Floats(1, 0, 2, 1), {0xC0, 3, 0, 0x80}},
        {ZPX_FORMAT_R9G9B9E5_SHAREDEXP, Floats(1, 0, 0, 1), {0, 1, 0, 0x80}},
        {ZPX_FORMAT_S8_UINT_D24_UNORM, Floats(1, 7, 0, 1), {7, 0xFF, 0xFF, 0xFF}},
        {ZPX_FORMAT_D24_UNORM, Floats(1, 0, 0, 1), {0xFF, 0xFF, 0xFF}},
        {ZPX_FORMAT_D32_FLOAT_S8X24_UINT, Floats(0.5f, 7, 0, 1), {0, 0, 0, 0x3F, 7, 0, 0, 0}},
        {ZPX_FORMAT_D32_SFLOAT_S8_UINT, Floats(0.5f, 7, 0, 1), {0, 0, 0, 0x3F, 0, 0, 0, 7}},
        {ZPX_FORMAT_S8_UINT, Uints(0, 7, 0, 1), {7}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Pack(c.format, c.color), c.bytes) << c.format;
        EXPECT_EQ(Unpack(c.format, c.bytes), c.color) << c.format;
    }
}

TEST(FormatPackingTest, RoundsAndSaturates)
{
    // Normalised values round to nearest: 0.5 * 255 = 127.5 gives 128, and 0.5 * 127 = 63.5 gives
    // 64. The sRGB curve applies to the colours but not to alpha, so 0.5 is 188 in red and 128 in
    // alpha. A stencil given as a float is cut off, 3.7 to 3, and held to 255.
    const Case cases[] = {
        {ZPX_FORMAT_R8G8B8A8_UNORM, Floats(0.5f, 1.2f, -0.1f, NAN), {128, 255, 0, 0}},
        {ZPX_FORMAT_R8G8B8A8_SNORM, Floats(0.5f, -1, -2, NAN), {64, 0x81, 0x80, 0}},
        {ZPX_FORMAT_R8G8B8A8_UNORM_SRGB, Floats(0.5f, 2, NAN, 0.5f), {188, 255, 0, 128}},
        {ZPX_FORMAT_R16G16B16A16_FLOAT,
         Floats(1 + 0x1p-11f, 65520, -INFINITY, NAN),
         {0, 0x3C, 0xFF, 0x7F, 0, 0xFC, 0xFF, 0x7F}},
        {ZPX_FORMAT_R11G11B10_FLOAT, Floats(-1, INFINITY, NAN, 0), {0, 0, 0xFE, 0xFF}},
        {ZPX_FORMAT_R16G16_UINT, Uints(70000, 5, 0, 0), {0xFF, 0xFF, 5, 0}},
        {ZPX_FORMAT_R16G16_SINT, Sints(-40000, 40000, 0, 0), {0, 0x80, 0xFF, 0x7F}},
        {ZPX_FORMAT_D24_UNORM_S8_UINT, Floats(1, 3.7f, 0, 0), {0xFF, 0xFF, 0xFF, 3}},
        {ZPX_FORMAT_D24_UNORM_S8_UINT, Floats(-1, 300, 0, 0), {0, 0, 0, 255}},
        {ZPX_FORMAT_D32_FLOAT, Floats(2, 0, 0, 0), {0, 0, 0x80, 0x3F}},
        {ZPX_FORMAT_S8_UINT, Uints(0, 1000, 0, 0), {255}},
        {ZPX_FORMAT_BC1_UNORM, Floats(1, 1, 1, 1), Bytes(8, Untouched)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pack(c.format, c.color), c.bytes) << c.format;
}

TEST(FormatPackingTest, UnpackingLeavesTheColorAloneWithoutALayout)
{
    EXPECT_EQ(Unpack(ZPX_FORMAT_B5G6R5_UNORM_PACK16, {1, 2}), Uints(9, 9, 9, 9));
    EXPECT_EQ(Unpack(ZPX_FORMAT_KXB3, {1}), Uints(9, 9, 9, 9));
}

TEST(FormatPackingTest, ConvertsBetweenKindsAndFormats)
{
    const auto convert = [](ZelColor color, ZelColorType type) { return ZelFormatUtils::ConvertDataType(color, type); };
    // Halves round away from zero: 1.5 gives 2, -1.5 gives -2 and 2.5 gives 3. Values outside the
    // target range go to its nearest end, and NaN becomes 0.
    EXPECT_EQ(convert(Floats(1.5f, -1.5f, 3e9f, NAN), ZelColorTypeSint), Sints(2, -2, INT32_MAX, 0));
    EXPECT_EQ(convert(Floats(2.5f, -1.5f, 5e9f, NAN), ZelColorTypeUint), Uints(3, 0, UINT32_MAX, 0));
    EXPECT_EQ(convert(Uints(UINT32_MAX, 5, 0, 0), ZelColorTypeSint), Sints(INT32_MAX, 5, 0, 0));
    EXPECT_EQ(convert(Sints(-3, 5, 0, 0), ZelColorTypeUint), Uints(0, 5, 0, 0));
    EXPECT_EQ(convert(Sints(-3, 5, 0, 0), ZelColorTypeFloat), Floats(-3, 5, 0, 0));

    const Bytes source = {0xFD, 5};
    Bytes halves(4);
    // The destination comes first. As a signed byte 0xFD is -3, which becomes the half float
    // 0xC200, and 5 becomes 0x4500.
    ZelFormatUtils::ConvertPixel(halves.data(), ZPX_FORMAT_R16G16_FLOAT, source.data(), ZPX_FORMAT_R8G8_SINT);
    EXPECT_EQ(halves, (Bytes{0, 0xC2, 0, 0x45}));
}

} // namespace
