/*
 * Compares software color and depth fills with images changed sample by sample in the tests.
 * Changed copies an image and applies a function to the raw value of each sample inside the
 * rectangles, so an expectation can depend on the old pixel, as masks and raster operations
 * require. Most comparisons cover the whole image, and so also catch writes outside the
 * rectangles. Packed and planar formats are checked through individual words, because there one
 * word holds several pixels.
 */
#include "support/blt_client.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

// In eight bits the channels are 0xff, 0x33, 0x00 and 0x66. All four differ, so a swapped channel
// shows in the result.
const BltColor Orange = BltColor::FromFloats(1, 0.2f, 0, 0.4f);

class BltSwFill : public testing::Test {
protected:
    // The image after `change` has been applied to each sample of plane 0, taken as an integer of `bytes` bytes.
    BltImage Changed(const BltImage& image, std::span<const BltRect> rects, uint32_t bytes,
                     const std::function<uint64_t(uint64_t)>& change)
    {
        BltImage expected = image;
        const BltSurface& surface = expected.surface;
        for (const BltRect& rect : rects) {
            for (int32_t row = rect.top; row < rect.bottom; row++) {
                // The samples of a pixel lie next to each other, so the loop counts samples
                // instead of columns. With two samples, columns 1 to 19 are i = 2 to 39, and i = 5
                // is the second sample of column 2.
                for (uint32_t i = rect.left * surface.samples; i < rect.right * surface.samples; i++) {
                    const BltPosition at = m_device.GenTiledRowCol(surface, row, i / surface.samples);
                    uint8_t* sample =
                        surface.planes[0].At(at.row, at.column * surface.samples + i % surface.samples, bytes);
                    // Must start at zero, as the copy below fills only the low bytes of the value
                    // when an element is shorter than eight.
                    uint64_t value = 0;
                    std::memcpy(&value, sample, bytes);
                    value = change(value);
                    std::memcpy(sample, &value, bytes);
                }
            }
        }
        return expected;
    }

    BltClient m_client;
    BltDevice& m_device = m_client.Device();
    // The first rectangle leaves pixels free on both sides; the second spans all 24 columns of the
    // images it is used on.
    const std::array<BltRect, 2> m_rects = {{{1, 2, 20, 5}, {0, 6, 24, 9}}};
};

TEST_F(BltSwFill, ColorsFillEverySampleAndNothingElse)
{
    // Values are in memory order read as little-endian integers, so the first channel named is the
    // lowest. Orange in B8G8R8A8 is the bytes 00 33 ff 66, hence 0x66ff3300.
    const std::pair<_ZPXPIXELFORMAT, uint64_t> cases[] = {
        {ZPX_FORMAT_R8_UNORM, 0xff},
        {ZPX_FORMAT_R8G8B8_UNORM, 0x0033ff},
        {ZPX_FORMAT_B8G8R8A8_UNORM, 0x66ff3300},
        {ZPX_FORMAT_R16G16B16A16_UNORM, 0x6666'0000'3333'ffff},
    };
    for (const auto& [format, element] : cases) {
        for (const BltTiling tiling : {BltTiling::Linear, BltTiling::Macrotiled}) {
            if (tiling == BltTiling::Macrotiled && format == ZPX_FORMAT_R8G8B8_UNORM) continue;
            BltImage image({.format = format, .width = 24, .height = 10, .samples = 2, .tiling = tiling});
            const BltImage expected =
                Changed(image, m_rects, ZpxBytesPerElement(format), [value = element](uint64_t) { return value; });
            EXPECT_EQ(m_device.ExecSwColorFill({.color = Orange, .dst = image.surface, .rects = m_rects}), BltSuccess);
            EXPECT_TRUE(image == expected) << format;
        }
    }
}

// Elements that divide a cache line and those that do not, over rows whose runs end within a line.
TEST_F(BltSwFill, LongRunsStayInPhaseAndBottomLeftRowsCountUpwards)
{
    // A three-byte element does not fit evenly into 64 bytes: 64 = 21 * 3 + 1, so the pattern is
    // one byte further on in each 64-byte block and repeats only after 192. The other sizes here
    // divide 64.
    const std::pair<_ZPXPIXELFORMAT, uint64_t> cases[] = {
        {ZPX_FORMAT_R8G8_UNORM, 0x33ff},
        {ZPX_FORMAT_R8G8B8_UNORM, 0x0033ff},
        {ZPX_FORMAT_B8G8R8A8_UNORM, 0x66ff3300},
        {ZPX_FORMAT_R16G16B16A16_UNORM, 0x6666'0000'3333'ffff},
    };
    for (const auto& [format, element] : cases) {
        for (const uint32_t padding : {0u, 5u}) {
            BltImage image({.format = format,
                            .width = 1001,
                            .height = 30,
                            .origin = BltSurfaceOrigin::BottomLeft,
                            .rowPadding = padding});
            // Besides two long ones, runs of one and of three elements.
            const BltRect inMemory[] = {{0, 10, 1001, 30}, {3, 2, 1000, 5}, {7, 6, 8, 8}, {11, 6, 14, 7}};
            // The same rectangles counted from the bottom of the 30 rows: memory row r becomes 30
            // - r. Rows 10 to 30 turn into 20 to 0, so top is greater than bottom.
            const BltRect given[] = {{0, 20, 1001, 0}, {3, 28, 1000, 25}, {7, 24, 8, 22}, {11, 24, 14, 23}};
            const BltImage expected =
                Changed(image, inMemory, ZpxBytesPerElement(format), [value = element](uint64_t) { return value; });
            m_device.ExecSwColorFill({.color = Orange, .dst = image.surface, .rects = given});
            EXPECT_TRUE(image == expected) << format << " with padding " << padding;
        }
    }
}

TEST_F(BltSwFill, MasksAndRasterOperationsSeeTheOldPixel)
{
    BltImage image({.format = ZPX_FORMAT_B8G8R8A8_UNORM, .width = 24, .height = 10});
    const BltImage masked = Changed(image, m_rects, 4, [](uint64_t old) { return (old & 0xff000000) | 0xff3300; });
    // Mask 7 selects red, green and blue, so the old alpha byte has to survive.
    m_device.ExecSwColorFill({.color = Orange, .channelMask = 7, .dst = image.surface, .rects = m_rects});
    EXPECT_TRUE(image == masked);

    const BltImage xored = Changed(image, m_rects, 4, [](uint64_t old) { return old ^ 0x66003300; });
    // Mask 0xa is bits 1 and 3, green and alpha. Of the color 0x66ff3300 that leaves 0x66003300 to
    // be combined with the old pixel, which by now holds the result of the first fill.
    m_device.ExecSwColorFill({{.useRop = true}, Orange, 0xa, BltRopCode::Xor, image.surface, {}, m_rects});
    EXPECT_TRUE(image == xored);
}

TEST_F(BltSwFill, PackedFormatsCountColumnsInElements)
{
    // Luma is 0x33, Cb 0x66 and Cr 0x99. A YUY2 pair stores luma, Cb, luma, Cr, which reads as
    // 0x99336633.
    const BltColor gray = BltColor::FromFloats(0.2f, 0.4f, 0.6f, 1, BltColorKind::YCbCr);
    BltImage pairs({.format = ZPX_FORMAT_YUY2, .width = 12, .height = 1});
    BltImage expected = pairs;
    for (uint32_t pair = 1; pair <= 4; pair++)
        expected.Set<uint32_t>(0, pair, 0x99336633);
    // Columns 2 to 9 are the pairs 1 to 4.
    const BltRect even[] = {{2, 0, 10, 1}};
    m_device.ExecSwColorFill({.color = gray, .dst = pairs.surface, .rects = even});
    EXPECT_TRUE(pairs == expected);

    // Column 11 is the second half of pair 5, which occupies bytes 20 to 23. Only its own luma at
    // byte 22 may take the new value; the luma of column 10 at byte 20 has to stay.
    const BltRect odd[] = {{11, 0, 12, 1}};
    m_device.ExecSwColorFill({.color = gray, .dst = pairs.surface, .rects = odd});
    EXPECT_EQ(pairs.Get<uint8_t>(0, 20), expected.Get<uint8_t>(0, 20));
    EXPECT_EQ(pairs.Get<uint8_t>(0, 22), 0x33);

    // Three pixels share a 32-bit word, so twelve columns are the words 0 to 3. Taking columns for
    // words would also overwrite word 4.
    BltImage triples({.format = ZPX_FORMAT_PLANE_Y10_PACKED3, .width = 12, .height = 1});
    const BltImage before = triples;
    const BltRect whole[] = {{0, 0, 12, 1}};
    m_device.ExecSwColorFill({.color = gray, .dst = triples.surface, .rects = whole});
    EXPECT_EQ(triples.Get<uint32_t>(0, 3), triples.Get<uint32_t>(0, 0));
    EXPECT_EQ(triples.Get<uint32_t>(0, 4), before.Get<uint32_t>(0, 4));

    BltImage rgbg({.format = ZPX_FORMAT_R8G8_B8G8_UNORM, .width = 12, .height = 1});
    BltImage sixPairs = rgbg;
    // Two pixels share four bytes, so twelve columns are six words. The fill below gives no color,
    // and zeros are expected.
    sixPairs.Set(0, 0, std::array<uint32_t, 6>{});
    m_device.ExecSwColorFill({.dst = rgbg.surface, .rects = whole});
    EXPECT_TRUE(rgbg == sixPairs);
}

TEST_F(BltSwFill, PackedTenBitFillsReachTheChromaPlane)
{
    BltImage image({.format = ZPX_FORMAT_YCBCR10_420_PACKED3, .width = 12, .height = 2});
    const BltImage before = image;
    const BltRect firstSix[] = {{0, 0, 6, 2}};
    const BltColor white = BltColor::FromFloats(1, 1, 1, 1, BltColorKind::YCbCr);
    m_device.ExecSwColorFill({.color = white, .dst = image.surface, .rects = firstSix});
    // Six luma samples fill words 0 and 1 of plane 0. Their three CbCr pairs are also six values
    // and fill the same words of plane 1, so one check serves both planes.
    for (const uint32_t plane : {0, 1}) {
        // White sets each ten-bit field to all ones. The two bits above the three fields keep
        // their old value.
        EXPECT_EQ(image.Get<uint32_t>(0, 1, plane), before.Get<uint32_t>(0, 1, plane) | LowBits(30));
        EXPECT_EQ(image.Get<uint32_t>(0, 2, plane), before.Get<uint32_t>(0, 2, plane));
    }
}

TEST_F(BltSwFill, PlanarFillsNeedTheirChromaPlane)
{
    BltImage image({.format = ZPX_FORMAT_NV12, .width = 24, .height = 10});
    const BltImage before = image;
    BltExecColorFill fill = {.flags = {.multiPlane = true}, .dst = image.surface, .rects = m_rects};
    fill.color = BltColor::FromFloats(0.2f, 0.4f, 0.6f, 1, BltColorKind::YCbCr);
    // The fill has its own copy of the surface description, so the image keeps its chroma address
    // and can be assigned again below.
    fill.dst.planes[1].hostAddress = nullptr;
    EXPECT_EQ(m_device.ExecSwColorFill(fill), BltErrorBadArgument);
    EXPECT_TRUE(image == before);

    fill.dst = image.surface;
    EXPECT_EQ(m_device.ExecSwColorFill(fill), BltSuccess);
    // Chroma row 1, pair 1 belongs to columns 2 and 3 of rows 2 and 3, inside the first rectangle.
    // Cb is the low byte.
    EXPECT_EQ(image.Get<uint16_t>(1, 1, 1), 0x9966);
    EXPECT_EQ(image.Get<uint16_t>(1, 0, 1), before.Get<uint16_t>(1, 0, 1)); // owned by column 0, outside the rectangle
}

TEST_F(BltSwFill, DepthAndStencilChangeOnlyTheRequestedBits)
{
    // Depth 0.25 is 0x400000 in 24 bits, 0x4000 in 16 bits and 0x3e800000 as a float. Stencil 0xa5
    // is cut by the mask: 0x0f leaves 0x05, 0xf0 leaves 0xa0 and 0x3c leaves 0x24. Asking for an
    // aspect the format does not have changes nothing and still succeeds.
    const struct {
        _ZPXPIXELFORMAT format;
        bool depth;
        uint8_t stencilMask; // 0: no stencil
        uint32_t changedBits;
        uint32_t value;
    } cases[] = {
        {ZPX_FORMAT_D24_UNORM_S8_UINT, true, 0xff, 0xffffffff, 0xa5400000},
        {ZPX_FORMAT_D24_UNORM_S8_UINT, true, 0, 0x00ffffff, 0x00400000},
        {ZPX_FORMAT_D24_UNORM_S8_UINT, false, 0x0f, 0x0f000000, 0x05000000},
        {ZPX_FORMAT_D24_UNORM_S8_UINT, false, 0, 0, 0},
        {ZPX_FORMAT_S8_UINT_D24_UNORM, true, 0xf0, 0xfffffff0, 0x400000a0},
        {ZPX_FORMAT_D16_UNORM, true, 0xff, 0xffff, 0x4000},
        {ZPX_FORMAT_D16_UNORM, false, 0xff, 0, 0},
        {ZPX_FORMAT_D32_FLOAT, true, 0, 0xffffffff, 0x3e800000},
        {ZPX_FORMAT_S8_UINT, false, 0x3c, 0x3c, 0x24},
        {ZPX_FORMAT_S8_UINT, true, 0, 0, 0},
    };
    for (const auto& c : cases) {
        for (const BltTiling tiling : {BltTiling::Linear, BltTiling::Macrotiled}) {
            BltImage image({.format = c.format, .width = 24, .height = 10, .tiling = tiling});
            const uint32_t bytes = ZpxBytesPerElement(c.format);
            const BltImage expected =
                Changed(image, m_rects, bytes, [&](uint64_t old) { return (old & ~c.changedBits) | c.value; });
            // Where the table says no stencil, the mask passed is the one with all bits, so that
            // the cleared writeStencil flag alone has to prevent the write.
            const BltExecDepthFill fill = {.flags = {.writeDepth = c.depth, .writeStencil = c.stencilMask != 0},
                                           .depth = 0.25f,
                                           .stencil = 0xa5,
                                           .stencilMask = c.stencilMask ? c.stencilMask : BltAllStencilBits,
                                           .depthSurface = image.surface,
                                           .rects = m_rects};
            EXPECT_EQ(m_device.ExecSwDepthFill(fill), BltSuccess);
            EXPECT_TRUE(image == expected)
                << c.format << " mask " << +c.stencilMask << " tiling " << ToUnderlying(tiling);
        }
    }
}

TEST_F(BltSwFill, SeparateStencilGoesToItsOwnSurface)
{
    // This format has a stencil plane of its own. Only plane 0 is changed in the expected image,
    // so the comparison at the end also proves that the plane was left alone.
    BltImage depth({.format = ZPX_FORMAT_D32_SFLOAT_S8_UINT, .width = 24, .height = 10});
    BltImage stencil({.format = ZPX_FORMAT_S8_UINT, .width = 24, .height = 10});
    const BltImage expectedDepth = Changed(depth, m_rects, 4, [](uint64_t) { return 0x3f000000; });
    const BltImage expectedStencil = Changed(stencil, m_rects, 1, [](uint64_t) { return 7; });
    BltExecDepthFill fill = {.flags = {.writeDepth = true, .writeStencil = true, .separateStencil = true},
                             .depth = 0.5f,
                             .stencil = 7,
                             .depthSurface = depth.surface,
                             .rects = m_rects};
    // No stencil surface has been given yet, and the fill must not fall back to the stencil plane
    // of the depth surface.
    EXPECT_EQ(m_device.ExecSwDepthFill(fill), BltErrorBadArgument);
    fill.stencilSurface = stencil.surface;
    EXPECT_EQ(m_device.ExecSwDepthFill(fill), BltSuccess);
    EXPECT_TRUE(depth == expectedDepth);
    EXPECT_TRUE(stencil == expectedStencil);
}

} // namespace
