/*
 * Draws small slices of texels as 8-bit pictures and compares the pixels, whose bytes are in the
 * order blue, green, red, alpha.
 */
#include "core/objects/resources/dump_picture.h"

#include "platform/settings/settings.h"

#include <gmock/gmock.h>

namespace {

using Pixels = std::vector<ZelDumpPicture::Pixel>;

template <typename Element>
Pixels Draw(_ZPXPIXELFORMAT imageFormat, _ZPXPIXELFORMAT planeFormat, const std::vector<Element>& slice)
{
    ZelSettings settings = {};
    settings.DumpDepthFalseColor = true;
    settings.DumpDepthTopBand = 0.125f;
    settings.DumpDepthSecondBand = 0.25f;

    const ZelDumpPicture picture(settings, imageFormat, planeFormat);
    EXPECT_EQ(ZpxBytesPerElement(picture.ReadFormat()), sizeof(Element));
    Pixels pixels(slice.size());
    picture.Convert(slice.data(), pixels);
    return pixels;
}

TEST(DumpPictureTest, DepthRunsFromMagentaThroughYellowAndCyanToBlue)
{
    const auto draw = [](const std::vector<std::array<float, 4>>& slice) {
        return Draw(ZPX_FORMAT_D16_UNORM, ZPX_FORMAT_D16_UNORM, slice);
    };
    // The bands below depth 1 end at 1 - 0.125 = 0.875 and 0.875 - 0.25 = 0.625, which gives the
    // depths of the pure colours.
    EXPECT_EQ(draw({{0}, {0.625f}, {0.875f}, {1}}),
              (Pixels{{255, 0, 255, 255}, {0, 255, 255, 255}, {255, 255, 0, 255}, {255, 0, 0, 255}}));
    // A slice of one depth has no range to spread and comes out red.
    EXPECT_EQ(draw({{0.5f}, {0.5f}}), Pixels(2, {0, 0, 255, 255}));
}

TEST(DumpPictureTest, IntegersAreScaledAndVideoPlanesShownRaw)
{
    // The largest value, 1000, becomes 255, so 200 becomes 255 * 200 / 1000 = 51, and negative
    // values become 0.
    EXPECT_EQ((Draw<std::array<int32_t, 4>>(ZPX_FORMAT_R16G16_SINT, ZPX_FORMAT_R16G16_SINT,
                                            {{1000, 200, 0, 1}, {-5, 0, 0, 1}})),
              (Pixels{{0, 51, 255, 255}, {0, 0, 0, 255}}));
    EXPECT_EQ(Draw<uint16_t>(ZPX_FORMAT_P010, ZPX_FORMAT_PLANE_Y16, {0x4080}), (Pixels{{0x40, 0x40, 0x40, 255}}));
    EXPECT_EQ(Draw<uint16_t>(ZPX_FORMAT_YCrCb_420_SP, ZPX_FORMAT_PLANE_CRCB8, {0x4080}),
              (Pixels{{0x40, 0, 0x80, 255}}));
}

} // namespace
