/*
 * Checks the memory layout computed for images: where levels, planes, flag data and LRZ buffers
 * land, and which tiling and compression are picked. Most tests pass a set of options to the
 * fixture, which creates an image without bound memory and hands back the driver object for
 * inspection. One group checks rules that hold for every translatable format by collecting byte
 * ranges per binding, sorting them and walking them in order. The other tests compare against
 * exact numbers, so a deliberate layout change means recalculating these.
 */
#include "backend/state/resources/resource.h"

#include "api/format_translation.h"
#include "blt/core/surface.h"
#include "common/int_math.h"
#include "core/objects/formats/format_utils.h"
#include "support/resource_fixture.h"

namespace {

class LayoutTest : public ResourceDriverTest {
protected:
    // Settings belong to the opened device, so a test that needs other ones calls Open again
    // before it creates its images.
    void SetUp() override { Open({.settings = {{"FeatureSparseBinding", "1"}, {"WorkaroundOverrideAll", "2"}}}); }

    const TavResource& Layout(const ImageOptions& options) { return AsTav(*FromHandle(MakeUnboundImage(options))); }
};

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

// Every range that the hardware may touch in one binding.
Ranges RangesOf(const TavResource& image, uint32_t binding)
{
    Ranges ranges;
    // Empty ranges are dropped first, so a plane without flag data is not checked for the
    // alignment of its unused offset.
    const auto add = [&](uint64_t offset, uint64_t size, uint64_t alignment) {
        if (size == 0) return;
        EXPECT_EQ(offset % alignment, 0u);
        // An aligned offset gives an aligned address only if the binding's own alignment is a
        // multiple of the one needed here.
        EXPECT_EQ(image.MemoryRequirements(binding).alignment % alignment, 0u);
        ranges.emplace_back(offset, offset + size);
    };

    for (const ZelSubResource& level : image.SubResources()) {
        for (uint32_t p = 0; p < level.planeCount; p++) {
            const ZelSubResourcePlane& plane = level.planes[p];
            if (plane.memoryIndex != binding) continue;

            const ZelExtent3D extent = image.PlaneExtent(level.mipLevel, p);
            const ZpxBlockShape block = ZpxBlockOf(image.Format());
            // Plane sizes count blocks while the extent counts texels, hence the multiplication
            // before comparing.
            EXPECT_GE(plane.width * block.width, extent.width);
            EXPECT_GE(plane.height * block.height, extent.height);
            // Slices are added one by one because flags and pixels of one level can alternate:
            // flags of slice 0, pixels of slice 0, flags of slice 1. A single range over all
            // slices would report a false overlap.
            for (uint64_t layer = 0; layer < level.depth; layer++) {
                add(plane.offset + layer * plane.slicePitch, uint64_t{plane.height} * plane.rowPitch,
                    level.tileMode == ZelTileModeTiled ? 4096 : 64);
                add(plane.flagOffset + layer * plane.flagSlicePitch, plane.flagSize, 4096);
            }
        }
        // LRZ data is counted against binding 0, so other bindings of a disjoint image must not
        // include it.
        if (const TavLrzBufferDesc* lrz = image.LrzBuffer(level.mipLevel); lrz && binding == 0) {
            add(lrz->offset, lrz->size, 4096);
            add(lrz->auxiliaryOffset, 512, 64);
        }
    }
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

void ExpectDisjointAndInside(const TavResource& image)
{
    for (uint32_t binding = 0; binding < image.BindingCount(); binding++) {
        uint64_t end = 0;
        for (const auto& range : RangesOf(image, binding)) {
            // Ends are exclusive, so ranges may touch. A failed ASSERT leaves just this helper,
            // and the caller goes on with its next format or shape.
            ASSERT_GE(range.first, end);
            end = range.second;
        }
        // After the sorted walk, end belongs to the last range and is the highest byte used, or 0
        // if the binding has no ranges.
        EXPECT_LE(end, image.MemoryRequirements(binding).size);
    }
}

TEST_F(LayoutTest, RangesOfEveryFormatAreDisjointAlignedAndInsideTheMemory)
{
    // The shapes cover a tiny image, a mipmapped array, a volume, multisampling and planes in
    // separate bindings.
    const ImageOptions shapes[] = {
        {.width = 2, .height = 2},
        {.width = 334, .height = 78, .levels = 9, .layers = 3},
        {.width = 130, .height = 520, .depth = 5, .levels = 10},
        {.width = 50, .height = 34, .layers = 2, .samples = 4},
        {.width = 66, .height = 10, .flags = VK_IMAGE_CREATE_DISJOINT_BIT},
    };
    for (uint32_t number = 1; number <= ZpxLastFormat; number++) {
        const VkFormat format = ZpxPixelFormatToVkFormat(static_cast<_ZPXPIXELFORMAT>(number));
        if (format == VK_FORMAT_UNDEFINED) continue;
        // Copied by value because the format is filled in per iteration while the table stays
        // const.
        for (ImageOptions options : shapes) {
            SCOPED_TRACE(testing::Message() << "format " << number << ", width " << options.width);
            options.format = format;
            ExpectDisjointAndInside(Layout(options));
        }
    }
}

TEST_F(LayoutTest, PlacesLevelsWhereTheTexturePipeLooksForThem)
{
    using Level = std::array<uint64_t, 4>; // offset, row pitch, rows, slice pitch
    const struct {
        const char* name;
        ImageOptions options;
        // Offsets follow from the sizes before them. In LinearTail, 128 * 64 puts level 1 at 8192,
        // 128 * 32 more puts level 2 at 12288, and the total of 14208 is the slice pitch shared by
        // all levels. CompressedArray starts at 36864 because flags precede the pixels. Volumes
        // have a slice pitch per level: in VolumeRaisesTheMinimum level 2 needs 256 * 16 = 4096
        // but gets 16384. The sparse 1024 wide image needs 4096 bytes per row and gets 4352, 256
        // more, as do its smaller levels.
        std::vector<Level> levels;
    } cases[] = {
        {"LinearTail",
         {.format = VK_FORMAT_R8_UNORM, .width = 40, .height = 40, .levels = 4},
         {{0, 128, 64, 14208}, {8192, 128, 32, 14208}, {12288, 128, 10, 14208}, {13568, 128, 5, 14208}}},
        {"Narrow", {.format = VK_FORMAT_R8_UNORM, .width = 15, .height = 7}, {{0, 64, 7, 448}}},
        {"Linear",
         {.width = 100, .height = 9, .levels = 2, .tiling = VK_IMAGE_TILING_LINEAR},
         {{0, 448, 9, 5056}, {4032, 256, 4, 5056}}},
        {"ThreeBytes", {.format = VK_FORMAT_R8G8B8_UNORM, .width = 10, .height = 3}, {{0, 64, 3, 192}}},
        {"CompressedArray",
         {.width = 1920, .height = 1080, .levels = 3, .layers = 6},
         {{36864, 7680, 1088, 11059200}, {8404992, 3840, 544, 11059200}, {10502144, 2048, 272, 11059200}}},
        {"WideElements",
         {.format = VK_FORMAT_R32G32B32A32_SFLOAT, .width = 37, .height = 20, .levels = 4},
         {{4096, 768, 32, 57344}, {32768, 384, 16, 57344}, {45056, 256, 16, 57344}, {53248, 128, 16, 57344}}},
        {"Multisample",
         {.format = VK_FORMAT_R16G16B16A16_SFLOAT, .width = 70, .height = 30, .samples = 4},
         {{4096, 2560, 32, 86016}}},
        {"LinearMultisampleTarget",
         {.format = VK_FORMAT_B8G8R8A8_UNORM,
          .width = 21,
          .height = 9,
          .samples = 4,
          .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT},
         {{0, 512, 12, 6144}}},
        {"VolumeRaisesTheMinimum",
         {.format = VK_FORMAT_A2B10G10R10_UNORM_PACK32, .width = 130, .height = 40, .depth = 8, .levels = 4},
         {{0, 768, 48, 36864}, {294912, 512, 32, 16384}, {360448, 256, 16, 16384}, {393216, 256, 16, 16384}}},
        {"VolumeRaisesEarlierLevels",
         {.width = 520, .height = 520, .depth = 4, .levels = 3},
         {{12288, 2304, 528, 1781760}, {7135232, 1280, 272, 450560}, {8032256, 768, 144, 114688}}},
        {"SparseAvoidsBankPitches",
         {.width = 1024, .height = 64, .levels = 3, .flags = VK_IMAGE_CREATE_SPARSE_RESIDENCY_BIT},
         {{4096, 4352, 64, 385024}, {286720, 2304, 32, 385024}, {364544, 1280, 16, 385024}}},
        {"SparseLaterLevelWidensTheBase",
         {.width = 448, .height = 64, .levels = 3, .flags = VK_IMAGE_CREATE_SPARSE_RESIDENCY_BIT},
         {{4096, 2304, 64, 212992}, {155648, 1280, 32, 212992}, {200704, 768, 16, 212992}}},
    };
    for (const auto& c : cases) {
        std::vector<Level> levels;
        for (const ZelSubResource& level : Layout(c.options).SubResources()) {
            const ZelSubResourcePlane& plane = level.planes[0];
            levels.push_back({plane.offset, plane.rowPitch, plane.height, plane.slicePitch});
        }
        // The whole vector is compared, so a wrong number of levels fails too, and EXPECT lets the
        // remaining cases run.
        EXPECT_EQ(levels, c.levels) << c.name;
    }
}

TEST_F(LayoutTest, ChoosesTilingAndCompression)
{
    // Tiling and compression are separate results: a format can be tiled yet uncompressed, and for
    // the 32-bit float format the sample count decides, with 4 samples uncompressed and 8
    // compressed.
    const struct {
        ImageOptions options;
        bool tiled;
        bool compressed;
    } cases[] = {
        {{}, true, true},
        {{.width = 4}, true, true},
        {{.usage = VK_IMAGE_USAGE_STORAGE_BIT}, false, false},
        {{.flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT}, false, false},
        {{.flags = VK_IMAGE_CREATE_ALIAS_BIT}, false, false},
        {{.format = VK_FORMAT_B8G8R8A8_UNORM}, false, false},
        {{.format = VK_FORMAT_ASTC_4x4_UNORM_BLOCK}, false, false},
        {{.format = VK_FORMAT_G8_B8R8_2PLANE_420_UNORM}, false, false},
        {{.format = VK_FORMAT_A2B10G10R10_UNORM_PACK32}, true, false},
        {{.format = VK_FORMAT_R32G32B32A32_SFLOAT, .samples = 4}, true, false},
        {{.format = VK_FORMAT_R32G32B32A32_SFLOAT, .samples = 8}, true, true},
        {{.format = VK_FORMAT_D16_UNORM}, true, true},
        {{.format = VK_FORMAT_D24_UNORM_S8_UINT, .width = 4, .usage = VK_IMAGE_USAGE_STORAGE_BIT}, true, false},
    };
    for (const auto& c : cases) {
        // The cases have no names, so the trace shows the index in the table.
        SCOPED_TRACE(&c - cases);
        const TavResource& image = Layout(c.options);
        EXPECT_EQ(image.SubResource(0).tileMode == ZelTileModeTiled, c.tiled);
        EXPECT_EQ(image.Flags().compressed, c.compressed);
    }
}

TEST_F(LayoutTest, SettingsSwitchOffCompressionAndLrz)
{
    Open({.settings = {{"MktzColorMode", "1"}, {"LrzMode", "1"}}});
    const TavResource& color = Layout({.width = 32, .height = 32, .levels = 4});
    EXPECT_FALSE(color.Flags().compressed);
    EXPECT_TRUE(color.Flags().linearTail);
    // Levels are 32, 16, 8 and 4 texels wide. Without compression the linear tail begins between
    // 16 and 8, so level 1 is still tiled and level 2 is not.
    EXPECT_EQ(color.SubResource(1).tileMode, ZelTileModeTiled);
    EXPECT_EQ(color.SubResource(2).tileMode, ZelTileModeLinear);

    const TavResource& depth = Layout({.format = VK_FORMAT_D32_SFLOAT});
    // The color setting must leave depth compression alone, and losing the LRZ buffer must not
    // disable it either.
    EXPECT_TRUE(depth.Flags().compressed);
    EXPECT_EQ(depth.LrzBuffer(0), nullptr);
}

TEST_F(LayoutTest, FullHdFlagAndLrzBuffers)
{
    const TavResource& image = Layout({.format = VK_FORMAT_D32_SFLOAT, .width = 1920, .height = 1080});
    EXPECT_EQ(image.SubResource(0).planes[0].flagPitch, 128u);
    EXPECT_EQ(image.SubResource(0).planes[0].flagSize, 36864u);

    // LRZ data follows the flags (36864 bytes) and the depth pixels, whose 1080 rows are padded to
    // 1088. It covers 1920 / 8 = 240 by 1088 / 8 = 136, and 512 * 136 gives the 69632 bytes after
    // which the auxiliary area starts.
    constexpr uint64_t Start = 36864 + 1920 * 4 * 1088;
    EXPECT_EQ(*image.LrzBuffer(0), (TavLrzBufferDesc{240, 136, 512, 69632, 69632, Start, Start + 69632}));
}

TEST_F(LayoutTest, PaddingErratumCountsEveryPlaneOfASharedBinding)
{
    const ImageOptions nv12 = {.format = VK_FORMAT_G8_B8R8_2PLANE_420_UNORM, .width = 64, .height = 10};
    EXPECT_EQ(Layout(nv12).MemoryRequirements().size, (10 + 5) * 64u);

    // With the workaround, 10 luma rows count as 12 and 5 chroma rows as 8. Padding just the last
    // plane would give (10 + 8) * 64.
    Open({.settings = {{"WorkaroundOverride[12]", "1"}}});
    EXPECT_EQ(Layout(nv12).MemoryRequirements().size, (12 + 8) * 64u);
}

TEST_F(LayoutTest, StridesBeyond32BitsAreRefusedButLargeArraysAreNot)
{
    // 16384 * 16384 * 16 bytes is 2^32, one more than 32 bits can hold. The call is made directly
    // because the fixture's helper is meant for images that get created.
    const VkImageCreateInfo huge =
        ImageOptions{.format = VK_FORMAT_R32G32B32A32_SFLOAT, .width = 16384, .height = 16384}.Info();
    VkImage image = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateImage(m_device, &huge, nullptr, &image), VK_ERROR_OUT_OF_DEVICE_MEMORY);

    // Each layer is 2^30 bytes, so the stride fits, and only the total of eight layers, 2^33,
    // needs 64 bits.
    const ImageOptions array = {.width = 16384, .height = 16384, .layers = 8, .tiling = VK_IMAGE_TILING_LINEAR};
    EXPECT_EQ(Layout(array).MemoryRequirements().size, Bit64(33));
    EXPECT_EQ(FromHandle(MakeUnboundBuffer(Bit64(31), 0))->MemoryRequirements().size, Bit64(31));
}

TEST_F(LayoutTest, MacroTileOffsetInterleavesAndSwizzlesBanks)
{
    // The bank bits expected below, 13 and 14, are fixed numbers that hold for this value, so the
    // test stops if the device reports another.
    ASSERT_EQ(Device().HwGetHighestBankBit(), 15u);
    const TavResource& image = Layout({});
    const auto offset = [&](uint32_t x, uint32_t y, uint32_t pitch) {
        return image.MacroTileOffset(ZPX_FORMAT_R8G8B8A8_UNORM, x, y, pitch);
    };

    // Low coordinate bits interleave: x = 3 fills bits 0 and 1, y = 1 fills bit 2, giving texel 7
    // at 4 bytes each.
    EXPECT_EQ(offset(3, 1, 256), 0b111 * 4u);
    EXPECT_EQ(offset(32, 16, 256), (512 + 128) * 4u + 16 * 256);
    // x = 32 adds the same 640 texels as above, but the wider pitch also flips a bank bit, 13 here
    // and 14 at a pitch of 2048.
    EXPECT_EQ(offset(32, 0, 1024), (512 + 128) * 4u + Bit(13));
    EXPECT_EQ(offset(0, 16, 2048), 16 * 2048u + Bit(14));
}

TEST_F(LayoutTest, BltSurfaceCarriesTheFlagsOfOneLayerButNotForStencil)
{
    const ZelResource& image = *FromHandle(MakeImage({.format = VK_FORMAT_D32_SFLOAT_S8_UINT, .layers = 2}));
    BltSurface surface;
    surface.format = ZPX_FORMAT_D32_FLOAT;
    image.HwSetupBltSurface(0, 0, 1, surface);
    EXPECT_EQ(surface.flags, (BltSurfaceFlags{.compressed = true, .compressionBit2 = true, .compressionBit3 = true}));
    // Layer 0 takes one page of flags and 64 rows of 256 bytes, so the flags of layer 1 begin
    // right after it.
    EXPECT_EQ(surface.planes[0].flagAddress, image.GpuAddress() + 4096 + 64 * 256);
    EXPECT_EQ(surface.planes[0].flagPitch, 64u);

    surface.format = ZPX_FORMAT_S8_UINT;
    // The surface is reused on purpose: the flags left by the depth call must be cleared for the
    // stencil plane.
    image.HwSetupBltSurface(0, 1, 1, surface);
    EXPECT_EQ(surface.flags, BltSurfaceFlags{});
}

} // namespace
