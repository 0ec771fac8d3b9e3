/*
 * Pins how surface memory and BltColor turn into each other by setting hand-written bytes against
 * hand-written colours. Single elements live in a byte vector that SurfaceOver wraps as a surface;
 * Write and Encoded go from colour to bytes, and ExpectPixel goes from bytes to colour. Tests on
 * planes, samples and blocks use a BltImage instead, and several compare it whole with an edited
 * copy, so a stray byte written elsewhere shows up as well. Separate tests compare the layout
 * table with the format queries and check the native fill values.
 */
#include "blt/core/pixels/pixel_codec.h"

#include "blt/core/format_pairs.h"
#include "blt/core/pixels/pixel_layout.h"
#include "support/blt_client.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// The lowest bit of 0xee is clear, so a one-bit format can set it while the seven bits above keep
// their old value.
constexpr uint8_t Old = 0xee; // what the memory held before

constexpr BltColor F(float r, float g, float b, float a) { return BltColor::FromFloats(r, g, b, a); }
constexpr BltColor U(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return {{r, g, b, a}, BltColorKind::Uint}; }
// Channels are stored as raw 32-bit words, so a negative value keeps its two's complement bits: -1
// is held as 0xffffffff.
constexpr BltColor S(int32_t r, int32_t g, int32_t b, int32_t a)
{
    return {std::bit_cast<std::array<uint32_t, 4>>(std::array{r, g, b, a}), BltColorKind::Sint};
}
constexpr BltColor Y(float y, float cb, float cr, float a = 1)
{
    return BltColor::FromFloats(y, cb, cr, a, BltColorKind::YCbCr);
}

// The surface points into the vector without owning it, so the vector must outlive the surface and
// must not be resized while it is in use. The pitch is the whole vector, which leaves row 0 as the
// one usable row.
BltSurface SurfaceOver(Bytes& bytes, _ZPXPIXELFORMAT format)
{
    return {.planes = {{{.hostAddress = bytes.data(), .pitch = static_cast<uint32_t>(bytes.size())}}},
            .format = format};
}

// The assertions leave this helper but not the test that called it, so a failed read skips the
// channel comparison and the caller goes on.
void ExpectPixel(const BltSurface& surface, const BltPosition& position, const BltColor& expected, uint32_t sample = 0)
{
    BltColor color;
    ASSERT_TRUE(BltConvertFrom(surface, false, position, sample, color));
    ASSERT_EQ(color.kind, expected.kind);
    // Integer channels must match to the bit. The tolerance below suits float channels; it is well
    // under one step of a 16-bit code, about 1.5e-5.
    if (IsAnyOf(color.kind, BltColorKind::Uint, BltColorKind::Sint)) {
        EXPECT_EQ(color.channels, expected.channels);
        return;
    }
    for (uint32_t c = 0; c < BltChannelCount; c++)
        EXPECT_NEAR(color.Float(c), expected.Float(c), 2e-6) << "channel " << c;
}

// The surface also stands in as the source, so the value is written with the source flags of its
// own surface. Passing false for chroma writes the luma of a pixel and leaves the shared chroma
// alone.
bool Write(const BltColor& color, const BltSurface& surface, const BltPosition& position, bool chroma = true,
           uint32_t sample = 0)
{
    return BltConvertTo(color, surface, surface, false, position, sample, chroma);
}

// The buffer has the element's size, so the sanitizer sees any access beyond it.
Bytes Encoded(const BltColor& color, _ZPXPIXELFORMAT format, size_t size)
{
    // Starting from Old instead of zero makes bits that the write leaves alone distinguishable
    // from bits it clears.
    Bytes bytes(size, Old);
    EXPECT_TRUE(Write(color, SurfaceOver(bytes, format), {}));
    return bytes;
}

// Holds bytes in memory order, lowest address first, with the colour they stand for. Some tests
// use it one way, as input colour and resulting bytes, where the colour need not read back.
struct Element {
    _ZPXPIXELFORMAT format;
    Bytes bytes;
    BltColor color;
};

constexpr float Srgb188 = 0.5028865f;

// Each row must hold in both directions, so its colour has to be one that the format represents
// exactly or rounds back to the same code. Colour channels that a format lacks mostly read as 0
// and a lacking alpha as 1; stencil sits in the second channel.
TEST(BltPixelCodecTest, ElementsReadAndWriteAsLaidOut)
{
    // Packed rows are little-endian words. R10G10B10A2_UNORM is 0x800557ff: 1023 in bits 0 to 9,
    // 341 in bits 10 to 19 and 2 in bits 30 to 31, hence 1, 1/3 and 2/3. The shared exponent row
    // is 0x81010100, with mantissas 256, 128 and 64 and exponent 16; 256 * 2^(16 - 24) is 1. The
    // lowest SNORM code reads below -1, as 0x80 does with -128/127. Padding differs by format:
    // R8G8B8X8 keeps Old, B8G8R8X8 receives 0xff and R8X8 receives 0.
    const Element elements[] = {
        {ZPX_FORMAT_R32G32_FLOAT, {0, 0, 0x80, 0x3f, 0, 0, 0, 0xc0}, F(1, -2, 0, 1)},
        {ZPX_FORMAT_R32G32B32X32_UINT,
         {1, 0, 0, 0, 2, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, Old, Old, Old, Old},
         U(1, 2, ~0u, 1)},
        {ZPX_FORMAT_R32_SINT, {0, 0, 0, 0x80}, S(INT32_MIN, 0, 0, 1)},
        {ZPX_FORMAT_L32A32_FLOAT, {0, 0, 0, 0x3f, 0, 0, 0, 0x40}, F(0.5f, 0.5f, 0.5f, 2)},
        {ZPX_FORMAT_R16G16B16A16_FLOAT, {0, 0x3c, 0, 0xc0, 0, 0x38, 0, 0x44}, F(1, -2, 0.5f, 4)},
        {ZPX_FORMAT_R16G16B16A16_SNORM, {0xff, 0x7f, 0, 0x80, 0, 0, 1, 0x80}, F(1, -1.0000305f, 0, -1)},
        {ZPX_FORMAT_R16G16B16_UNORM, {0x33, 0x33, 0x66, 0x66, 0xff, 0xff}, F(0.2f, 0.4f, 1, 1)},
        {ZPX_FORMAT_R16G16_SINT, {0xfe, 0xff, 0x34, 0x12}, S(-2, 0x1234, 0, 1)},
        {ZPX_FORMAT_A16_FLOAT, {0, 0x38}, F(0, 0, 0, 0.5f)},
        {ZPX_FORMAT_R8G8B8A8_UNORM, {51, 102, 153, 204}, F(0.2f, 0.4f, 0.6f, 0.8f)},
        {ZPX_FORMAT_B8G8R8A8_UNORM, {153, 102, 51, 204}, F(0.2f, 0.4f, 0.6f, 0.8f)},
        {ZPX_FORMAT_A8R8G8B8_UNORM, {204, 51, 102, 153}, F(0.2f, 0.4f, 0.6f, 0.8f)},
        {ZPX_FORMAT_A8B8G8R8_UNORM, {204, 153, 102, 51}, F(0.2f, 0.4f, 0.6f, 0.8f)},
        {ZPX_FORMAT_R8G8B8X8_UNORM, {51, 102, 153, Old}, F(0.2f, 0.4f, 0.6f, 1)},
        {ZPX_FORMAT_X8R8G8B8_UNORM, {Old, 51, 102, 153}, F(0.2f, 0.4f, 0.6f, 1)},
        {ZPX_FORMAT_B8G8R8X8_UNORM, {153, 102, 51, 0xff}, F(0.2f, 0.4f, 0.6f, 1)},
        {ZPX_FORMAT_B8G8R8_UNORM, {153, 102, 51}, F(0.2f, 0.4f, 0.6f, 1)},
        {ZPX_FORMAT_R8G8B8A8_UNORM_SRGB, {188, 0, 255, 51}, F(Srgb188, 0, 1, 0.2f)},
        {ZPX_FORMAT_A8B8G8R8_SRGB, {51, 255, 0, 188}, F(Srgb188, 0, 1, 0.2f)},
        {ZPX_FORMAT_R8G8B8A8_SNORM, {0x7f, 0x81, 0x80, 0}, F(1, -1, -128 / 127.0f, 0)},
        {ZPX_FORMAT_R8X8_SINT, {0xfb, 0}, S(-5, 0, 0, 1)},
        {ZPX_FORMAT_A8_UNORM, {51}, F(0, 0, 0, 0.2f)},
        {ZPX_FORMAT_L8A8_UNORM, {51, 204}, F(0.2f, 0.2f, 0.2f, 0.8f)},
        {ZPX_FORMAT_R10G10B10A2_UNORM, {0xff, 0x57, 0x05, 0x80}, F(1, 1 / 3.0f, 0, 2 / 3.0f)},
        {ZPX_FORMAT_R10G10B10X2_UNORM, {0xff, 0x03, 0, 0}, F(1, 0, 0, 1)},
        {ZPX_FORMAT_A2B10G10R10_SNORM_PACK32, {0, 0xfe, 0x07, 0x80}, F(-512 / 511.0f, 1, 0, -2)},
        {ZPX_FORMAT_A2R10G10B10_UINT_PACK32, {3, 0x08, 0x10, 0xc0}, U(1, 2, 3, 3)},
        {ZPX_FORMAT_A2R10G10B10_SINT_PACK32, {0xff, 0x03, 0x10, 0xc0}, S(1, 0, 1023, 3)},
        {ZPX_FORMAT_R10G10B10A2_UINT_REVERSED, {0x0d, 0x20, 0x40, 0}, U(1, 2, 3, 1)},
        {ZPX_FORMAT_R11G11B10_FLOAT, {0xc0, 0x03, 0x20, 0x70}, F(1, 2, 0.5f, 1)},
        {ZPX_FORMAT_R9G9B9E5_SHAREDEXP, {0, 0x01, 0x01, 0x81}, F(1, 0.5f, 0.25f, 1)},
        {ZPX_FORMAT_B5G6R5_UNORM, {0xa0, 0xfa}, F(1, 21 / 63.0f, 0, 1)},
        {ZPX_FORMAT_B5G6R5_UNORM_PACK16, {0xbf, 0x02}, F(1, 21 / 63.0f, 0, 1)},
        {ZPX_FORMAT_B5G5R5A1_UNORM, {0x20, 0xfc}, F(1, 1 / 31.0f, 0, 1)},
        {ZPX_FORMAT_R5G5B5X1_UNORM, {0x3f, 0}, F(1, 1 / 31.0f, 0, 1)},
        {ZPX_FORMAT_R5G5B5A1_UNORM_PACK16, {0x41, 0xf8}, F(1, 1 / 31.0f, 0, 1)},
        {ZPX_FORMAT_B5G5R5A1_UNORM_PACK16, {0x7e, 0}, F(1, 1 / 31.0f, 0, 0)},
        {ZPX_FORMAT_B4G4R4A4_UNORM, {0x69, 0xc3}, F(0.2f, 0.4f, 0.6f, 0.8f)},
        {ZPX_FORMAT_R4G4B4A4_UNORM_PACK16, {0x9c, 0x36}, F(0.2f, 0.4f, 0.6f, 0.8f)},
        {ZPX_FORMAT_RGBA_4444, {0x63, 0xc9}, F(0.2f, 0.4f, 0.6f, 0.8f)},
        {ZPX_FORMAT_B4G4R4A4_UNORM_PACK16, {0x3c, 0x96}, F(0.2f, 0.4f, 0.6f, 0.8f)},
        {ZPX_FORMAT_R1_UNORM, {Old | 1}, F(1, 0, 0, 1)},
        {ZPX_FORMAT_D24_UNORM_S8_UINT, {0x33, 0x33, 0x33, 7}, F(0.2f, 7, 0, 1)},
        {ZPX_FORMAT_S8_UINT_D24_UNORM, {7, 0x33, 0x33, 0x33}, F(0.2f, 7, 0, 1)},
        {ZPX_FORMAT_X8_D24_UNORM_PACK32, {0x33, 0x33, 0x33, 0}, F(0.2f, 0, 0, 1)},
        {ZPX_FORMAT_D24_UNORM, {0x33, 0x33, 0x33}, F(0.2f, 0, 0, 1)},
        {ZPX_FORMAT_D32_UNORM, {0xff, 0xff, 0xff, 0xff}, F(1, 0, 0, 1)},
        {ZPX_FORMAT_X24_S8_UINT, {0, 0, 0, 7}, F(0, 7, 0, 1)},
        {ZPX_FORMAT_X32_TYPELESS_G8X24_UINT, {0, 0, 0, 0, 0, 0, 0, 7}, F(0, 7, 1, 1)},
        {ZPX_FORMAT_S8_UINT, {7}, U(0, 7, 0, 1)},
        {ZPX_FORMAT_AYUV, {153, 102, 51, 204}, Y(0.2f, 0.4f, 0.6f, 0.8f)},
        {ZPX_FORMAT_PLANE_CRCB8, {153, 102}, Y(0, 0.4f, 0.6f)},
        {ZPX_FORMAT_YUY2, {51, 102, Old, 153}, Y(0.2f, 0.4f, 0.6f)},
        {ZPX_FORMAT_B8G8R8G8_422_UNORM, {102, 51, 153, Old}, Y(0.2f, 0.4f, 0.6f)},
        {ZPX_FORMAT_YCBCR_VENDOR, {51, 153, Old, 102}, Y(0.2f, 0.4f, 0.6f)},
        {ZPX_FORMAT_VYUY, {153, 51, 102, Old}, Y(0.2f, 0.4f, 0.6f)},
    };
    // Iterates by copy because SurfaceOver needs a mutable vector and the table is const.
    for (Element element : elements) {
        SCOPED_TRACE(element.format);
        ExpectPixel(SurfaceOver(element.bytes, element.format), {}, element.color);
        // Rows with Old in their bytes also prove that the write skips that part, such as the
        // second luma of a YUY2 pair.
        EXPECT_EQ(Encoded(element.color, element.format, element.bytes.size()), element.bytes);
    }
}

// These rows go one way, from colour to bytes, since a clamped or rounded value does not read back
// as it was.
TEST(BltPixelCodecTest, WritingRoundsAndSaturates)
{
    // UNORM codes round to nearest: 0.5 * 255 + 0.5 gives 128. NaN and negatives become 0 and
    // infinity the largest code. Stencil from a float differs by format: 3.7 becomes 4 in
    // X24_S8_UINT and S8_UINT but 3 in X24_TYPELESS_G8_UINT. With exponent 16, 1.999 has the
    // mantissa 511.7, which rounds to 512 and no longer fits nine bits, so 256 with exponent 17 is
    // stored. Red in YUVA becomes limited-range codes. A write to BC1 reports success and leaves
    // the byte as it was.
    const Element elements[] = {
        {ZPX_FORMAT_R8G8B8A8_UNORM, {0x80, 0, 0, 0xff}, F(0.5f, NAN, -0.2f, INFINITY)},
        {ZPX_FORMAT_B5G6R5_UNORM, {0x10, 0x84}, F(0.5f, 0.5f, 0.5f, 0)},
        {ZPX_FORMAT_RGBA_5551,
         {0x01, 0x80},
         F(0.06f, 0, 0, 0.5f)}, // 15 of 255 keeps its top bits; 1.86 of 31 would round up
        {ZPX_FORMAT_R8G8B8A8_UINT, {255, 255, 0, 1}, U(256, ~0u, 0, 1)},
        {ZPX_FORMAT_R8G8_SINT, {0x80, 0x7f}, S(-129, 128, 0, 0)},
        {ZPX_FORMAT_A2R10G10B10_SINT_PACK32, {0xff, 0x03, 0, 0}, S(-1, -1, 5000, -1)},
        {ZPX_FORMAT_D32_FLOAT, {0, 0, 0x80, 0x3f}, F(2, 0, 0, 0)},
        {ZPX_FORMAT_X24_S8_UINT, {0, 0, 0, 4}, F(0, 3.7f, 0, 0)},
        {ZPX_FORMAT_X24_TYPELESS_G8_UINT, {0, 0, 0, 3}, F(0, 3.7f, 0, 0)},
        {ZPX_FORMAT_S8_UINT, {4}, F(0, 3.7f, 0, 0)},
        {ZPX_FORMAT_S8_UINT, {255}, U(0, 1000, 0, 0)},
        {ZPX_FORMAT_R9G9B9E5_SHAREDEXP, {0, 0, 0, 0}, F(0, NAN, -1, 0)},
        {ZPX_FORMAT_R9G9B9E5_SHAREDEXP, {0xff, 0x01, 0, 0xf8}, F(INFINITY, 0, 0, 0)},
        {ZPX_FORMAT_R9G9B9E5_SHAREDEXP,
         {0, 0x01, 0, 0x88},
         F(1.999f, 0, 0, 0)}, // the mantissa carries into the exponent
        {ZPX_FORMAT_YUVA, {81, 90, 240, 255}, F(1, 0, 0, 1)},
        {ZPX_FORMAT_BC1_UNORM, {Old}, F(1, 1, 1, 1)},
    };
    for (const Element& element : elements)
        EXPECT_EQ(Encoded(element.color, element.format, element.bytes.size()), element.bytes) << element.format;
}

// Catches a row of the table that disagrees with what the rest of the driver knows of the format.
TEST(BltPixelCodecTest, LayoutsAgreeWithTheFormatTable)
{
    // Walks the format numbers themselves, so a format added below ZpxLastFormat is covered
    // without touching the test.
    for (uint32_t number = 1; number <= ZpxLastFormat; number++) {
        const auto format = static_cast<_ZPXPIXELFORMAT>(number);
        const BltPixelLayout& layout = BltPixelLayoutOf(format);
        SCOPED_TRACE(number);
        // A format may lack a layout if the slow path does not support it, if it is typeless or if
        // it is compressed; one signed packed format is the named exception. Any other format
        // without a row fails here.
        if (layout.packing == BltPacking::None) {
            EXPECT_TRUE(!BltFormatSupportedInSlowPath(format) || ZpxIsTypeless(format) || ZpxIsCompressed(format) ||
                        format == ZPX_FORMAT_A2B10G10R10_SINT_PACK32);
            continue;
        }

        // The comparisons work both ways: a row with a wrong kind fails, and so does a format
        // whose query says yes while its row says something else.
        EXPECT_EQ(layout.kind == BltColorKind::Uint, ZpxIsUint(format));
        EXPECT_EQ(layout.kind == BltColorKind::Sint, ZpxIsSint(format));
        EXPECT_EQ(layout.kind == BltColorKind::YCbCr, ZpxIsYCbCr(format));
        const auto fields = layout.planes[0].Fields();
        EXPECT_EQ(std::ranges::count(fields, BltFieldType::Srgb, &BltField::type) != 0, ZpxIsSrgb(format));
        // An element larger than the format's would reach into its neighbour or past the end of a
        // row. Layouts of pixel pairs cover two pixels, so they may take twice the size, as YUY2
        // does with four bytes for two pixels.
        EXPECT_LE(layout.planes[0].bytes,
                  ZpxBytesPerElement(format) * (layout.packing == BltPacking::PixelPairs ? 2 : 1));
    }
}

// Raw access moves the bits of an element without interpreting them, so it works for a format
// whose ordinary conversion is refused.
TEST(BltPixelCodecTest, RawAccessNeedsNoLayout)
{
    Bytes bytes = {1, 2, 3, 4};
    const BltSurface surface = SurfaceOver(bytes, ZPX_FORMAT_P010);
    // Starts from a value the reader would not produce, so the check below proves that a refused
    // read still overwrites the colour.
    BltColor color = U(5, 5, 5, 5);
    EXPECT_FALSE(BltConvertFrom(surface, false, {}, 0, color));
    EXPECT_EQ(color, BltColor::FromFloats(0, 0, 0, 1, BltColorKind::Uint));

    // Elements here are two bytes, so column 1 holds 3 and 4. Writing them raw to column 0 must
    // give 3, 4, 3, 4.
    EXPECT_TRUE(BltConvertFrom(surface, true, {.column = 1}, 0, color));
    EXPECT_TRUE(BltConvertTo(color, surface, surface, true, {}, 0, true));
    EXPECT_EQ(bytes, (Bytes{3, 4, 3, 4}));
}

TEST(BltPixelCodecTest, AnOddPixelOfAPairOwnsOnlyItsLuma)
{
    // Column 3 is the second pixel of the second pair, whose bytes are luma, Cb, luma, Cr at 4 to
    // 7. The write may change byte 6 alone, although its colour carries a chroma of 1.
    Bytes bytes = {0, 0, 0, 0, 1, 102, 3, 153};
    const BltSurface surface = SurfaceOver(bytes, ZPX_FORMAT_YUY2);
    Write(Y(0.2f, 1, 1), surface, {.column = 3});
    EXPECT_EQ(bytes, (Bytes{0, 0, 0, 0, 1, 102, 51, 153}));
    // Reading the odd pixel still takes the pair's chroma: 102 / 255 is 0.4 and 153 / 255 is 0.6,
    // not the 1 that was passed in.
    ExpectPixel(surface, {.column = 3}, Y(0.2f, 0.4f, 0.6f));
}

TEST(BltPixelCodecTest, ChromaGoesToItsPlanes)
{
    // Row 3 and column 5 for luma, then row 1 and column 2 for the subsampled chroma. Interleaved
    // chroma takes two bytes per column, so its pair starts at byte 4; separate planes use byte 2.
    constexpr BltPosition Position = {3, 5, 1, 2};
    const struct {
        _ZPXPIXELFORMAT format;
        uint32_t cbPlane, cbByte, crPlane, crByte;
    } cases[] = {{ZPX_FORMAT_NV12, 1, 4, 1, 5},
                 {ZPX_FORMAT_YCrCb_420_SP, 1, 5, 1, 4},
                 {ZPX_FORMAT_G8_B8_R8_3PLANE_420_UNORM, 1, 2, 2, 2},
                 {ZPX_FORMAT_YV12, 2, 2, 1, 2}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        BltImage image({c.format, 8, 4});
        // The copy is edited by hand to the result wanted, so the comparisons cover the bytes of
        // the image that must stay unchanged too.
        BltImage expected = image;
        expected.Set<uint8_t>(3, 5, 51);
        // Without chroma, the luma byte is the one change; the chroma planes must match the copy
        // taken before.
        Write(Y(0.2f, 0.4f, 0.6f), image.surface, Position, false);
        EXPECT_TRUE(image == expected);

        expected.Set<uint8_t>(1, c.cbByte, 102, c.cbPlane);
        expected.Set<uint8_t>(1, c.crByte, 153, c.crPlane);
        Write(Y(0.2f, 0.4f, 0.6f), image.surface, Position);
        EXPECT_TRUE(image == expected);
        ExpectPixel(image.surface, Position, Y(0.2f, 0.4f, 0.6f));
    }
}

TEST(BltPixelCodecTest, TenBitValuesShareWordsInThrees)
{
    BltImage image({ZPX_FORMAT_YCBCR10_420_PACKED3, 12, 4});
    BltImage expected = image;
    // Three ten-bit values share a 32-bit word, so column 8 falls in word 8 / 3 = 2 and slot 8 % 3
    // = 2, which is bits 20 to 29.
    expected.Set(2, 2, WithField<20, 29>(image.Get<uint32_t>(2, 2), 1023));
    // Chroma column 4 holds the values 8 and 9 of its row. Value 8 is the last slot of word 2 and
    // value 9 the first of word 3, so one chroma pair straddles two words. The codes 341 and 682
    // of 1023 are 1/3 and 2/3.
    expected.Set(1, 2, WithField<20, 29>(image.Get<uint32_t>(1, 2, 1), 341), 1);
    expected.Set(1, 3, WithField<0, 9>(image.Get<uint32_t>(1, 3, 1), 682), 1);

    constexpr BltColor Color = Y(1, 1 / 3.0f, 2 / 3.0f);
    Write(Color, image.surface, {2, 8}, false);
    EXPECT_TRUE(image == expected);
    ExpectPixel(image.surface, {2, 8, 1, 4}, Color);
}

TEST(BltPixelCodecTest, PlanarDepthNeedsBothPlanes)
{
    BltImage image({ZPX_FORMAT_D32_SFLOAT_S8_UINT, 4, 2, 4});
    BltImage expected = image;
    // Samples of a pixel lie side by side: with four samples, column 3 and sample 2 give index 14
    // in both planes. The depth 1.5 is stored unclamped, unlike a write to D32_FLOAT.
    expected.Set(1, 3 * 4 + 2, 1.5f);
    expected.Set<uint8_t>(1, 3 * 4 + 2, 9, 1);
    EXPECT_TRUE(Write(F(1.5f, 9, 0, 0), image.surface, {1, 3}, true, 2));
    ExpectPixel(image.surface, {1, 3}, F(1.5f, 9, 0, 1), 2);

    // With the stencil plane gone, both directions must fail as a whole. The comparison at the end
    // shows that the refused write did not store a depth first.
    image.surface.planes[1].hostAddress = nullptr;
    BltColor color;
    EXPECT_FALSE(Write(color, image.surface, {}));
    EXPECT_FALSE(BltConvertFrom(image.surface, false, {}, 0, color));
    EXPECT_TRUE(image == expected);
}

// The colour does not carry its range, so the conversion takes it from the source's flags; the
// source needs no memory for that. In full range a luma of 0.2 with neutral chroma is grey 51,
// while limited range would give (51 - 16) * 255 / 219, about 41.
TEST(BltPixelCodecTest, YCbCrIsReadInTheRangeOfItsSource)
{
    Bytes bytes(4);
    const BltSurface source = {.flags = {.fullRange = true}, .format = ZPX_FORMAT_NV12};
    BltConvertTo(Y(0.2f, 0.5f, 0.5f), source, SurfaceOver(bytes, ZPX_FORMAT_R8G8B8A8_UNORM), false, {}, 0, true);
    EXPECT_EQ(bytes, (Bytes{51, 51, 51, 255}));
}

TEST(BltPixelCodecTest, CompressedBlocksDecode)
{
    // Texels 4 to 7 have the colour codes 0, 1, 2, 3 and the channel codes 0, 2, 6, 7.
    const Bytes redOverBlue = {0, 0xf8, 0x1f, 0, 0, 0xe4, 0, 0};
    // The order of the two end colours selects the mode in BC1. With the larger 0xf800 first,
    // codes 2 and 3 are thirds between the ends; with 0x001f first, code 2 is the midpoint and
    // code 3 transparent black. BC2 ignores the order and uses thirds for the same bytes.
    const Bytes blueUnderRed = {0x1f, 0, 0, 0xf8, 0, 0xe4, 0, 0};
    // The order selects the mode here too. With the first end larger, six values are interpolated
    // in sevenths, so code 7 of 255 and 0 is 1/7. Otherwise four are interpolated in fifths, and
    // codes 6 and 7 are the ends of the range: 0 and 1, or -1 and 1 when signed.
    const auto channel = [](uint8_t first, uint8_t second) { return Bytes{first, second, 0, 0, 0xf9, 0, 0, 0}; };
    const auto join = [](Bytes first, const Bytes& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    const struct {
        _ZPXPIXELFORMAT format;
        Bytes block;
        uint32_t column;
        BltColor color;
    } cases[] = {
        {ZPX_FORMAT_BC1_UNORM, redOverBlue, 1, F(0, 0, 1, 1)},
        {ZPX_FORMAT_BC1_UNORM, redOverBlue, 3, F(1 / 3.0f, 0, 2 / 3.0f, 1)},
        {ZPX_FORMAT_BC1_UNORM, blueUnderRed, 3, F(0, 0, 0, 0)},
        {ZPX_FORMAT_BC1_UNORM_SRGB, blueUnderRed, 2, F(0.2140411f, 0, 0.2140411f, 1)},
        {ZPX_FORMAT_BC2_UNORM, join({0, 0, 0, 0x30, 0, 0, 0, 0}, blueUnderRed), 3, F(2 / 3.0f, 0, 1 / 3.0f, 0.2f)},
        {ZPX_FORMAT_BC3_UNORM, join(channel(0, 255), redOverBlue), 2, F(2 / 3.0f, 0, 1 / 3.0f, 0)},
        {ZPX_FORMAT_BC4_UNORM, channel(0, 51), 3, F(1, 0, 0, 1)},
        {ZPX_FORMAT_BC4_UNORM, channel(255, 0), 3, F(1 / 7.0f, 0, 0, 1)},
        {ZPX_FORMAT_BC5_UNORM, join(channel(0, 255), channel(255, 0)), 1, F(0.2f, 6 / 7.0f, 0, 1)},
        {ZPX_FORMAT_BC4_SNORM, channel(0x80, 0), 0, F(-128 / 127.0f, 0, 0, 1)},
        {ZPX_FORMAT_BC5_SNORM, join(channel(0x81, 0x7f), channel(0x7f, 0x81)), 2, F(-1, -3 / 7.0f, 0, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << ", column " << c.column);
        BltImage image({c.format, 8, 8});
        // An 8 by 8 image has two blocks in each row, so block 3 is the lower right one. Pixel row
        // 5 is its second row, and columns 4 to 7 reach its texels 4 to 7.
        std::ranges::copy(c.block, image.surface.planes[0].hostAddress + 3 * c.block.size());
        ExpectPixel(image.surface, {5, 4 + c.column}, c.color);
    }
}

TEST(BltPixelCodecTest, FillValuesHoldTheWholeElement)
{
    // A fill value is one packed element even where the image has several planes. YUY2 repeats the
    // luma for both pixels of the pair. The three-plane format yields its luma byte alone, and
    // P010, which has no layout, leaves the buffer untouched.
    const Element elements[] = {
        {ZPX_FORMAT_YUY2, {51, 102, 51, 153}, Y(0.2f, 0.4f, 0.6f)},
        {ZPX_FORMAT_YCrCb_420_SP, {51, 153, 102}, Y(0.2f, 0.4f, 0.6f)},
        {ZPX_FORMAT_G8_B8_R8_3PLANE_420_UNORM, {51}, Y(0.2f, 0.4f, 0.6f)},
        {ZPX_FORMAT_D32_SFLOAT_S8_UINT, {0, 0, 0, 0x3f, Old, Old, Old, 3}, F(0.5f, 3, 0, 0)},
        {ZPX_FORMAT_P010, {}, Y(0.2f, 0.4f, 0.6f)},
    };
    for (Element element : elements) {
        Bytes value(BltMaxElementSize, Old);
        BltGenerateNativeColorFillValue(element.color, element.format, std::span(value).first<BltMaxElementSize>());
        // Pads the expectation with Old, so bytes beyond the listed ones must be left as they
        // were, like the gap between depth and stencil.
        element.bytes.resize(BltMaxElementSize, Old);
        EXPECT_EQ(value, element.bytes) << element.format;
    }

    // The depth code comes back right-aligned, not shifted to its place above the stencil byte.
    // For D16, 0.5 * 65535 + 0.5 gives 0x8000. The float 2 keeps its own bits, without the clamp
    // of a pixel write, and a format without depth gives 0.
    EXPECT_EQ(BltGenerateNativeDepthFillValue(1, ZPX_FORMAT_S8_UINT_D24_UNORM), 0xffffffu);
    EXPECT_EQ(BltGenerateNativeDepthFillValue(0.5f, ZPX_FORMAT_D16_UNORM), 0x8000u);
    EXPECT_EQ(BltGenerateNativeDepthFillValue(2, ZPX_FORMAT_D32_FLOAT), 0x40000000u);
    EXPECT_EQ(BltGenerateNativeDepthFillValue(1, ZPX_FORMAT_S8_UINT), 0u);
}

} // namespace
