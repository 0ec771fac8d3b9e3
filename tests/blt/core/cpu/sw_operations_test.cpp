// The CPU's resolve, upsample, comparison and ClearType blend.
#include "support/blt_client.h"

#include <gtest/gtest.h>

namespace {

// Red is the lowest byte of a 32-bit pixel and alpha the highest, which is how to read the
// hexadecimal values below.
constexpr _ZPXPIXELFORMAT Rgba = ZPX_FORMAT_R8G8B8A8_UNORM;

class BltSwOperationsTest : public testing::Test {
protected:
    // The 32-bit pixel at a logical position, wherever the tiling puts it.
    uint32_t Pixel(const BltImage& image, uint32_t row, uint32_t column)
    {
        const BltPosition at = device.GenTiledRowCol(image.surface, row, column);
        return image.Get<uint32_t>(at.row, at.column);
    }
    void SetPixel(BltImage& image, uint32_t row, uint32_t column, uint32_t value)
    {
        const BltPosition at = device.GenTiledRowCol(image.surface, row, column);
        image.Set(at.row, at.column, value);
    }

    BltClient client;
    // Refers into the client, so the client has to stay declared first.
    BltDevice& device = client.Device();
};

TEST_F(BltSwOperationsTest, DownsamplingAveragesOnlyColors)
{
    // The low bytes of the samples are 1, 3, 5 and 7, which average to 4; the other bytes are 0,
    // 0, 255 and 255, and 127.5 rounds up to 0x80. The integer and depth-stencil formats take the
    // first sample, 1, as it is.
    const std::pair<_ZPXPIXELFORMAT, uint32_t> cases[] = {
        {Rgba, 0x80808004}, {ZPX_FORMAT_R8G8B8A8_UINT, 1}, {ZPX_FORMAT_D24_UNORM_S8_UINT, 1}};
    for (const auto& [format, resolved] : cases) {
        BltImage src({format, 4, 4, 4});
        BltImage dst({.format = format, .width = 4, .height = 4, .origin = BltSurfaceOrigin::BottomLeft});
        src.Set<std::array<uint32_t, 4>>(2, 1, {0x00000001, 0x00000003, 0xffffff05, 0xffffff07});
        BltImage expected = dst;
        expected.Set(0, 3, resolved);

        const BltRect from = {1, 2, 2, 3};
        // The destination has its origin at the bottom left, so top is greater than bottom, and
        // logical row 3 of 4 is stored row 0.
        const BltRect to = {3, 4, 4, 3};
        EXPECT_EQ(device.ExecSwMsaaDownsample({src.surface, dst.surface, {&from, 1}, {&to, 1}}), BltSuccess);
        EXPECT_TRUE(dst == expected) << format;
    }
}

TEST_F(BltSwOperationsTest, DepthAndStencilPlanesSurviveUpAndDown)
{
    BltImage single({ZPX_FORMAT_D32_SFLOAT_S8_UINT, 5, 3});
    BltImage multi({.format = ZPX_FORMAT_D32_SFLOAT_S8_UINT,
                    .width = 5,
                    .height = 3,
                    .samples = 4,
                    .tiling = BltTiling::Macrotiled});
    // Copied before the values are set, so it can match at the end only if both planes come back.
    BltImage resolved = single;
    single.Set(2, 4, 0.25f);
    single.Set<uint8_t>(2, 4, 0x5a, 1);

    EXPECT_EQ(device.ExecSwMsaaUpsample({&single.surface, &multi.surface}), BltSuccess);
    // One 32-bit read spans the four one-byte samples of the pixel, so each must hold the stencil
    // value.
    EXPECT_EQ(multi.Get<uint32_t>(0, 16 + 8, 1), 0x5a5a5a5au); // column bit 2 and row bit 1 of the tile
    EXPECT_EQ(device.ExecSwMsaaDownsample({multi.surface, resolved.surface}), BltSuccess);
    EXPECT_TRUE(resolved == single);

    multi.surface.planes[1].hostAddress = nullptr;
    EXPECT_EQ(device.ExecSwMsaaUpsample({&single.surface, &multi.surface}), BltErrorBadArgument);
    single.surface.format = ZPX_FORMAT_R32_TYPELESS;
    EXPECT_EQ(device.ExecSwMsaaDownsample({single.surface, resolved.surface}), BltErrorBadArgument);
}

TEST_F(BltSwOperationsTest, UpsamplingStaysInsideTheSmallerSurface)
{
    BltImage src({Rgba, 3, 3});
    BltImage dst({Rgba, 1, 1, 2});
    BltImage expected = dst;
    // Without rectangles the copy is cut to the 1 by 1 destination, and source pixel (0, 0) fills
    // both of its samples.
    expected.Set(0, 0, std::array{src.Get<uint32_t>(0, 0), src.Get<uint32_t>(0, 0)});
    EXPECT_EQ(device.ExecSwMsaaUpsample({&src.surface, &dst.surface}), BltSuccess);
    EXPECT_TRUE(dst == expected);
}

TEST_F(BltSwOperationsTest, RawClearTypeKeepsThePixelsThatItDoesNotTouch)
{
    BltImage mask({ZPX_FORMAT_R32_TYPELESS});
    BltImage dst({ZPX_FORMAT_R32_UINT, 4, 4});
    const BltImage before = dst;
    EXPECT_EQ(device.ExecSwClearType({.mask = &mask.surface, .dst = &dst.surface}), BltSuccess);
    EXPECT_TRUE(dst == before);
}

TEST_F(BltSwOperationsTest, CompareLooksAtEverySample)
{
    BltImage first({Rgba, 3, 2, 2});
    BltImage second = first;
    BltExecCompare compare = {&first.surface, &second.surface};
    const auto equalWithin = [&](float tolerance) {
        compare.tolerance = tolerance;
        EXPECT_EQ(device.Compare(compare), BltSuccess);
        return compare.equal;
    };
    EXPECT_TRUE(equalWithin(0));
    // Column 5 is the second sample of the third pixel. Flipping bit 24 changes its alpha by 1 of
    // 255, about 0.004, which counts at tolerance 0 but not at 0.01.
    second.Set(1, 5, first.Get<uint32_t>(1, 5) ^ Bit(24));
    EXPECT_FALSE(equalWithin(0));
    EXPECT_TRUE(equalWithin(0.01f));

    first.surface.format = second.surface.format = ZPX_FORMAT_Y410;
    EXPECT_EQ(device.Compare(compare), BltErrorInvalidState);
    // The format is still one that Compare refuses, so this result shows that the size mismatch is
    // found first.
    second.surface.paddedWidth--;
    EXPECT_EQ(device.Compare(compare), BltErrorBadArgument);
}

TEST_F(BltSwOperationsTest, ClearTypeBlendsAtLogicalPositions)
{
    BltImage mask({.format = Rgba, .width = 1, .height = 2, .origin = BltSurfaceOrigin::BottomLeft});
    mask.Set(0, 0, 0x000000ffu); // lightens only
    mask.Set(1, 0, 0x0000ff00u); // darkens only
    BltImage dst({.format = Rgba, .width = 40, .height = 8, .tiling = BltTiling::Macrotiled});
    SetPixel(dst, 5, 33, 0x11ff0000);
    SetPixel(dst, 5, 34, 0x11ff0000);
    BltImage expected = dst;
    // The blend color is 0x33, 0x66, 0x99. After the rotation column 33 gets stored mask row 1, so
    // only blue changes, falling from 0xff to 0x99. Column 34 gets row 0, so red and green rise
    // from zero and blue stays. Alpha is kept in both.
    SetPixel(expected, 5, 33, 0x11990000);
    SetPixel(expected, 5, 34, 0x11ff6633);

    const BltRect from = {0, 2, 1, 0};
    const BltRect to = {33, 5, 35, 6};
    const BltExecClearType text = {.mask = &mask.surface,
                                   .dst = &dst.surface,
                                   .rotation = ZPXROTATION::Rotate90,
                                   .maskRects = {&from, 1},
                                   .dstRects = {&to, 1},
                                   .blendColor = BltColor::FromFloats(0.2f, 0.4f, 0.6f, 1)};
    EXPECT_EQ(device.ExecSwClearType(text), BltSuccess);
    EXPECT_TRUE(dst == expected);
}

TEST_F(BltSwOperationsTest, ClearTypeGoesThroughItsGammaTable)
{
    BltImage gamma({ZPX_FORMAT_A32_FLOAT, 512, 16});
    gamma.Set(3, 0x40, 0.2f);     // byte to linear
    gamma.Set(3, 256 + 92, 0.6f); // 0.2 + (1 - 0.2) * 0.2 is 92 of 255; back again
    BltImage mask({Rgba});
    BltImage dst({Rgba});
    mask.Set(0, 0, 0x00ff3300u);
    // Green is 0x40, linear 0.2, and its mask byte 0x33 is a coverage of 0.2, so it ends as 0.6 or
    // 0x99 through the table. Red has no coverage and keeps 0x33. Blue has full coverage and takes
    // fullColor's 0.8, or 0xcc.
    dst.Set(0, 0, 0x11224033u);

    const BltRect rect = {0, 0, 1, 1};
    const BltExecClearType text = {.flags = {.useGammaTable = true, .gammaIndex = 3},
                                   .mask = &mask.surface,
                                   .dst = &dst.surface,
                                   .gammaTable = &gamma.surface,
                                   .maskRects = {&rect, 1},
                                   .dstRects = {&rect, 1},
                                   .blendColor = BltColor::FromFloats(1, 1, 1, 1),
                                   .fullColor = BltColor::FromFloats(0, 0, 0.8f, 1)};
    // Each of the first three allocations fails in turn, and each failure has to reach the caller.
    for (size_t allocation = 0; allocation < 3; allocation++) {
        client.allocator.FailCall(allocation);
        EXPECT_EQ(device.ExecSwClearType(text), BltErrorOutOfMemory);
    }
    EXPECT_EQ(device.ExecSwClearType(text), BltSuccess);
    EXPECT_EQ(Pixel(dst, 0, 0), 0x11cc9933u);

    gamma.surface.paddedHeight = 17;
    EXPECT_EQ(device.ExecSwClearType(text), BltErrorBadArgument);
    // Put back to the valid height, so that the next refusal can come only from the mask's sample
    // count.
    gamma.surface.paddedHeight = 16;
    mask.surface.samples = 2;
    EXPECT_EQ(device.ExecSwClearType(text), BltErrorBadArgument);
}

} // namespace
