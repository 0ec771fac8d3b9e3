/*
 * Compares the translation of Vulkan format numbers, and the traits of the pixel formats it
 * yields, with the tables of Vulkan-Hpp. The first test walks two ranges of numbers, passes those
 * that translate to ExpectSameTraits and sends them back through the reverse translation. The
 * other two tests use fixed expectations for numbers without a format and for ASTC regions and
 * buffer sizes.
 */
#include "api/format_translation.h"

#include "core/objects/formats/format_utils.h"

#include <gtest/gtest.h>
#include <vulkan/vulkan_format_traits.hpp>

namespace {

void ExpectSameTraits(vk::Format vulkan, _ZPXPIXELFORMAT format)
{
    const std::string_view kind = vk::componentNumericFormat(vulkan, 0);
    EXPECT_EQ(ZpxIsUint(format), kind == "UINT");
    EXPECT_EQ(ZpxIsSint(format), kind == "SINT");
    EXPECT_EQ(ZpxIsSrgb(format), kind == "SRGB");
    EXPECT_EQ(ZpxIsCompressed(format), *vk::compressionScheme(vulkan) != '\0');
    ASSERT_EQ(ZpxPlaneCount(format), vk::planeCount(vulkan));

    if (ZpxIsMultiPlanar(format)) {
        for (uint8_t plane = 0; plane < vk::planeCount(vulkan); plane++) {
            EXPECT_EQ(ZpxPlaneBytesPerElement(format, plane), vk::blockSize(vk::planeCompatibleFormat(vulkan, plane)));
            EXPECT_EQ(1 << ZpxPlaneSubsampling(format, plane).x, vk::planeWidthDivisor(vulkan, plane));
            EXPECT_EQ(1 << ZpxPlaneSubsampling(format, plane).y, vk::planeHeightDivisor(vulkan, plane));
        }
    } else if (ZpxIsPacked422(format)) {
        EXPECT_EQ(2 * ZpxBytesPerElement(format), vk::blockSize(vulkan)); // Vulkan counts pairs of pixels
    } else {
        // The second term must be 0 for a format without a second plane; D32_SFLOAT_S8_UINT must
        // add up to Vulkan's 5 bytes.
        EXPECT_EQ(ZpxPlaneBytesPerElement(format, 0) + ZpxPlaneBytesPerElement(format, 1), vk::blockSize(vulkan));
        EXPECT_EQ(ZpxBlockOf(format), (ZpxBlockShape{vk::blockExtent(vulkan)[0], vk::blockExtent(vulkan)[1]}));
    }
}

TEST(FormatTranslationTest, TranslatedFormatsHaveVulkansTraits)
{
    uint32_t translated = 0;
    for (const auto& [first, last] : {std::pair(0, 190), std::pair(1000156000, 1000156033)}) {
        for (int number = first; number <= last; number++) {
            const _ZPXPIXELFORMAT format = VkFormatToZpxPixelFormat(static_cast<VkFormat>(number));
            if (format == ZPX_FORMAT_UNKNOWN) continue;

            SCOPED_TRACE(number);
            translated++;
            ExpectSameTraits(static_cast<vk::Format>(number), format);
            EXPECT_EQ(VkFormatToZpxPixelFormat(ZpxPixelFormatToVkFormat(format)), format);
        }
    }
    // Keeps the loop from passing when numbers silently stop translating, since those are skipped
    // above.
    EXPECT_EQ(translated, 121u);
}

TEST(FormatTranslationTest, NumbersWithoutAFormatAreOneByteTexels)
{
    for (const uint32_t number : {0u, 136u, 400u, 665u, 0x3342584Bu, ~0u}) {
        EXPECT_EQ(ZpxBytesPerElement(static_cast<_ZPXPIXELFORMAT>(number)), 1u);
        EXPECT_EQ(ZpxBlockOf(static_cast<_ZPXPIXELFORMAT>(number)), ZpxBlockShape{});
    }
    EXPECT_EQ(ZpxPlaneCount(ZPX_FORMAT_KXB3), 2u);
}

TEST(FormatTranslationTest, RegionsAreCountedInBlocks)
{
    // The first corner rounds down, 6/5 to 1 and 6/4 to 1; the second rounds up, 5/5 to 1 and 5/4
    // to 2. Depth is kept.
    EXPECT_EQ(ZelFormatUtils::CompressedBox(ZPX_FORMAT_ASTC_5x4_UNORM_BLOCK, {6, 6, 2, 5, 5, 3}),
              (ZelBox{1, 1, 2, 1, 2, 3}));
    // 5x5 texels need 2x2 blocks of 16 bytes: 64 bytes suffice, 48 are one block short.
    EXPECT_TRUE(ZelFormatUtils::IsCompressedBufferSizeValid(ZPX_FORMAT_ASTC_4x4_UNORM_BLOCK, 64, 5, 5, 1));
    EXPECT_FALSE(ZelFormatUtils::IsCompressedBufferSizeValid(ZPX_FORMAT_ASTC_4x4_UNORM_BLOCK, 48, 5, 5, 1));
}

} // namespace
