/*
 * Compares the packed hardware words of samplers and border colors with values built field by
 * field. The sampler tests edit one shared create info and build a new sampler from it on each
 * request, so later expectations include the earlier edits.
 */
#include "backend/state/resources/sampler.h"

#include "support/device_fixture.h"

#include <cmath>

namespace {

using testing::ElementsAre;

class SamplerTest : public DeviceTest {
protected:
    const TavTexSampler& Words() { return AsTav(FromHandle(Make(vkCreateSampler, vkDestroySampler, info)))->Words(); }

    VkSamplerCreateInfo info = VkStruct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
};

TEST_F(SamplerTest, PacksEveryField)
{
    info.minFilter = VK_FILTER_LINEAR;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    info.mipLodBias = -0.5f;
    info.minLod = 0.25f;
    info.maxLod = 1000;
    info.compareEnable = VK_TRUE;
    info.compareOp = VK_COMPARE_OP_GREATER;
    info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    // LOD values have 8 fraction bits: -0.5 becomes -128, which is 0x1F80 in 13 bits, 0.25 becomes
    // 64, and 1000 is clamped to 4095. The third word is a byte offset into the border colors, 4 *
    // 128 for opaque float white.
    EXPECT_THAT(Words(), ElementsAre(1 | 1 << 3 | 2 << 5 | 4 << 8 | 3 << 11 | 0x1F80u << 19,
                                     1 | 4 << 1 | 4095 << 8 | 64 << 20, 512, 0));

    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.mipLodBias = 20;
    info.minLod = NAN;
    info.compareEnable = VK_FALSE;
    info.unnormalizedCoordinates = VK_TRUE;
    // The border color is still set, but no address mode uses it now, so its offset is 0. The NaN
    // minimum also becomes 0.
    EXPECT_THAT(Words(),
                ElementsAre(1 | 1 << 3 | 2 << 5 | 4 << 8 | 1 << 11 | 4095u << 19, 1 | 1 << 5 | 4095 << 8, 0, 0));
}

TEST_F(SamplerTest, AnisotropyIsLimitedByTheSettings)
{
    constexpr uint32_t AnisotropicFilters = 2 << 1 | 2 << 3;
    info.maxAnisotropy = 16;
    EXPECT_EQ(Words()[0], 0u);

    info.anisotropyEnable = VK_TRUE;
    // The ratio is stored as a logarithm: 16 gives 4, and the limit of 4 below gives 2.
    EXPECT_EQ(Words()[0], AnisotropicFilters | 4 << 14);
    Open({.settings = {{"MaxSamplerAnisotropy", "4"}}});
    EXPECT_EQ(Words()[0], AnisotropicFilters | 2 << 14);
    Open({.settings = {{"FeatureSamplerAnisotropy", "0"}}});
    EXPECT_EQ(Words()[0], 0u);
}

TEST(BorderColorTest, HoldsTheColorInEveryForm)
{
    using Words = std::array<uint32_t, 32>;
    const auto words = [](ZelBorderColor color) {
        TavBorderColorDesc desc = {};
        TavSampler::GetBorderColorDesc(desc, color);
        // The cast compiles only while the record is exactly 128 bytes, and it lets unlisted words
        // be compared with zero.
        return std::bit_cast<Words>(desc);
    };

    EXPECT_EQ(words(ZelBorderColor::IntTransparentBlack), Words{});
    EXPECT_EQ(words(ZelBorderColor::IntOpaqueWhite), (Words{1, 1, 1, 1, 0, 0, 0, 0, 0x10001, 0x10001}));
    EXPECT_EQ(words(ZelBorderColor::FloatOpaqueBlack),
              (Words{0, 0, 0, 0x3F800000, 0, 0xFFFF0000, 0, 0x7FFF0000, 0, 0x3C000000, 0x80000000, 0xF000, 0xFF000000,
                     0x7F000000, 0xC0000000, 0, 0, 0x3C000000}));
    EXPECT_EQ(words(ZelBorderColor::FloatOpaqueWhite)[15], 0xFFFFFFu);
}

} // namespace
