/*
 * Checks the hardware records that image and buffer views produce for sampling, storage and render
 * targets. Each test creates a resource and a view of it, then compares descriptor words with
 * addresses computed from the resource's base and its layout. The expected offsets therefore
 * depend on the resource layout rules as well as on the view code.
 */
#include "backend/state/resources/view.h"

#include "support/resource_fixture.h"

namespace {

using testing::ElementsAre;

constexpr VkImageUsageFlags Sampled = VK_IMAGE_USAGE_SAMPLED_BIT;

class ViewTest : public ResourceTest {
protected:
    const TavView& View(VkImage image, const ViewOptions& options = {})
    {
        return AsTav(*FromHandle(MakeView(image, options)));
    }
    static uint64_t Base(VkImage image) { return FromHandle(image)->GpuAddress(); }
};

TEST_F(ViewTest, CompressedTextureAndColorTargetAddressOneLevelOfOneLayer)
{
    const VkImage image = MakeImage({.format = VK_FORMAT_R8G8B8A8_SRGB,
                                     .width = 256,
                                     .height = 128,
                                     .levels = 3,
                                     .layers = 2,
                                     .usage = Sampled | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT});
    const TavView& view = View(image, {.baseLevel = 1, .baseLayer = 1});

    // A layer is 45 pages, of which level 0 and its flags take 33.
    const uint64_t flags = Base(image) + (45 + 33) * 4096;
    // Level 1 has one page of flags before its 8 pages of pixels, and level 2 has 1 + 2, which
    // completes the 45 pages. The texture record takes the address of the flags, while the color
    // target takes both addresses separately.
    const uint64_t pixels = flags + 4096;
    EXPECT_THAT(*view.TextureDesc(),
                ElementsAre(0x0C016887, 128 | 64 << 15, 2 | 512 << 7 | 1 << 29, 45 | 1 << 23 | 3 << 27, Low32(flags),
                            High32(flags) | 1 << 17, 0, 0, 0, 0, 0));
    // Pitches are in units of 64 bytes here: 8 is 512 bytes per row, and 45 * 64 is the 45 pages
    // of a layer.
    EXPECT_THAT(view.ColorDesc()->regs.buffer.Words(), ElementsAre(0x8330, 8, 45 * 64, Low32(pixels), High32(pixels)));
    EXPECT_THAT(view.ColorDesc()->regs.flag.Words(), ElementsAre(Low32(flags), High32(flags), 1, 45 * 64));
    EXPECT_EQ(view.RenderTargetView()->gpuAddress, pixels);
    // The image was created without storage usage, so there is no storage record.
    EXPECT_EQ(view.ImageDesc(), nullptr);
}

TEST_F(ViewTest, SwizzlesComposeWithTheFormat)
{
    const VkComponentMapping components = {VK_COMPONENT_SWIZZLE_A, VK_COMPONENT_SWIZZLE_IDENTITY,
                                           VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_ZERO};
    const TavView& red = View(MakeImage({.format = VK_FORMAT_R8_UNORM}), {.components = components});
    // Each octal digit is one component, red lowest: 0 to 3 select a stored component, 4 is zero
    // and 5 is one. R8 has no alpha, so red, mapped to A, reads one (5), green reads zero (4),
    // blue takes the stored red (0) and alpha is zero (4).
    EXPECT_EQ((GetField<4, 15>((*red.TextureDesc())[0])), 04045u);

    const VkImage depth = MakeImage({.format = VK_FORMAT_D24_UNORM_S8_UINT});
    EXPECT_EQ((*View(depth, {.aspect = VK_IMAGE_ASPECT_DEPTH_BIT}).TextureDesc())[0], 160u << 22 | 05440 << 4 | 3);
    // Stencil is read from the fourth stored component, so the red digit is 3 instead of 0.
    EXPECT_EQ((*View(depth, {.aspect = VK_IMAGE_ASPECT_STENCIL_BIT}).TextureDesc())[0], 51u << 22 | 05443 << 4 | 3);
}

TEST_F(ViewTest, PlanarImageIsSampledWholeOrByPlane)
{
    auto info = VkStruct<VkSamplerYcbcrConversionCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_YCBCR_CONVERSION_CREATE_INFO);
    info.format = VK_FORMAT_G8_B8R8_2PLANE_420_UNORM;
    info.yChromaOffset = VK_CHROMA_LOCATION_MIDPOINT;
    const VkSamplerYcbcrConversionInfo conversion = {
        VK_STRUCTURE_TYPE_SAMPLER_YCBCR_CONVERSION_INFO, nullptr,
        Make(vkCreateSamplerYcbcrConversion, vkDestroySamplerYcbcrConversion, info)};
    const VkImage image = MakeImage({.format = info.format, .width = 128, .height = 32});
    // The chroma plane follows 32 luma rows of 128 bytes.
    const uint64_t chroma = Base(image) + 128 * 32;

    // With the conversion chained, one record holds the addresses of both planes.
    const TavTexMemObj& whole = *View(image, {.next = &conversion}).TextureDesc();
    EXPECT_EQ(whole[0], 142u << 22 | 1 << 18 | 05012 << 4);
    EXPECT_EQ(whole[4], Low32(Base(image)));
    EXPECT_EQ(whole[6], 2u << 13);
    EXPECT_EQ(Make64(whole[7], whole[8]), chroma);

    const TavTexMemObj& plane =
        *View(image, {.format = VK_FORMAT_R8G8_UNORM, .aspect = VK_IMAGE_ASPECT_PLANE_1_BIT}).TextureDesc();
    // Plane 1 has half the size in both directions, 64 by 16, and its view starts directly at the
    // chroma address.
    EXPECT_EQ(plane[1], 64u | 16 << 15);
    EXPECT_EQ(plane[4], Low32(chroma));
}

TEST_F(ViewTest, CubesAndBlocksChangeTheCounts)
{
    const VkImage cubes = MakeImage({.layers = 13, .usage = Sampled | VK_IMAGE_USAGE_STORAGE_BIT});
    const TavView& view = View(cubes, {.type = VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, .baseLayer = 1});
    // Layers 1 to 12 make two cubes of six faces. The texture record counts cubes, the storage
    // record below counts 12 layers.
    EXPECT_EQ((*view.TextureDesc())[2] >> 29, 2u);
    EXPECT_EQ((*view.TextureDesc())[5] >> 17, 2u);
    // The storage record keeps the address of the image and holds the start of layer 1 as a
    // separate offset of 16384, which is 64 rows of 256 bytes.
    EXPECT_THAT((std::bit_cast<std::array<uint32_t, 10>>(*view.ImageDesc())),
                ElementsAre(0, 256, 16384, 4, 4 | 48 << 8 | 64 << 16, 64 | 12 << 16, Low32(Base(cubes)),
                            High32(Base(cubes)), 16384, 0));

    const VkImage blocks = MakeImage({.format = VK_FORMAT_ASTC_12x10_UNORM_BLOCK});
    EXPECT_EQ((*View(blocks).TextureDesc())[1], 64u | 64 << 15);
    // Seen through an uncompressed format, each block is one texel: 64 / 12 and 64 / 10 round up
    // to 6 and 7.
    EXPECT_EQ((*View(blocks, {.format = VK_FORMAT_R32G32B32A32_UINT}).TextureDesc())[1], 6u | 7 << 15);
}

TEST_F(ViewTest, UsageDecidesWhichRecordsExist)
{
    const VkImage image =
        MakeImage({.usage = VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                            VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT});
    const TavView& all = View(image);
    // Depth usage alone is not enough: this image has a color format, so no depth record is made.
    EXPECT_TRUE(all.TextureDesc() && all.ColorDesc() && !all.DepthStencilDesc());

    const VkImageViewUsageCreateInfo usage = {VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO, nullptr, Sampled};
    const TavView& narrowed = View(image, {.next = &usage});
    // The usage chained to the view narrows that of the image, which itself allows color targets.
    EXPECT_TRUE(narrowed.TextureDesc() && !narrowed.RenderTargetView());
}

TEST_F(ViewTest, SplitDepthStencilTargetAddressesBothPlanesItsFlagsAndItsLrz)
{
    const VkImage image = MakeImage({.format = VK_FORMAT_D32_SFLOAT_S8_UINT,
                                     .layers = 2,
                                     .usage = Sampled | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT});
    const TavDepthStencilTargetRegs& regs = View(image, {.baseLayer = 1}).DepthStencilDesc()->regs;

    // Two layers each of flags and depth (1 + 4 pages), stencil (4) and LRZ (1), then the auxiliary area.
    const auto low = [&](uint32_t page) { return Low32(Base(image) + page * 4096); };
    const uint32_t high = High32(Base(image));
    // Layer 1 starts at page 5 with its flags and has its depth at page 6. Stencil starts after
    // both layers at page 10, so its layer 1 is at 14, and LRZ starts at 18, with layer 1 at 19
    // and the auxiliary area at 20.
    EXPECT_THAT(regs.flag.Words(), ElementsAre(low(5), high, 1 | 5 * 64 << 11));
    EXPECT_THAT(regs.depth.Words(), ElementsAre(4, low(6), high, 4, 5 * 64));
    EXPECT_THAT(regs.stencil.Words(), ElementsAre(1, low(14), high, 4, 4 * 64));
    EXPECT_THAT(regs.lrz.Words(), ElementsAre(low(19), high, 1, low(20), high));

    const TavTexMemObj& stencil = *View(image, {.aspect = VK_IMAGE_ASPECT_STENCIL_BIT}).TextureDesc();
    EXPECT_EQ(stencil[4], low(10));
    // This bit is set for the compressed color texture in the first test and must be clear here,
    // as stencil has no flags.
    EXPECT_EQ(GetField<28>(stencil[3]), 0u);
}

// The view runs to the end of the buffer, where the last three bytes make no whole element.
TEST_F(ViewTest, TexelBufferCountsDoNotWrapAt16Bits)
{
    const VkBuffer buffer = MakeBuffer(256 + 4 * 65536 + 3, VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT |
                                                                VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT);
    const TavBufferViewDesc& desc = AsTav(*FromHandle(MakeBufferView(buffer, VK_FORMAT_R32_SFLOAT, 256))).BufferDesc();

    const uint64_t address = FromHandle(buffer)->GpuAddress() + 256;
    // The size is 262147 bytes from offset 256, and dividing by 4 drops the remainder of 3,
    // leaving 65536 elements.
    EXPECT_THAT(desc.texture,
                ElementsAre(74 << 22 | 0x6880, 65536, 0x80000010, 0, Low32(address), High32(address), 0, 0, 0, 0, 0));
    // The storage record splits the count into 16-bit halves: the low half, 0, sits at the top of
    // the fifth word and the high half, 1, in the sixth.
    EXPECT_THAT((std::bit_cast<std::array<uint32_t, 10>>(desc.storage)),
                ElementsAre(0, 4, 0, 4, 4 | 74 << 8, 1, Low32(address), High32(address), 0, 0));
    EXPECT_EQ(desc.uniform.gpuAddress, 0u);
}

} // namespace
