/*
 * Checks the driver's answers about formats on two levels: the physical device queries of Vulkan,
 * and the format helpers behind them, which tests reach through Adapter(). SetUp opens an instance
 * for each test, and a test that needs other settings opens one again with them. Image queries
 * leave their limits in a member of the fixture, so a test must read them before it asks the next
 * question. The expected values are mostly literal masks and format numbers, so a change to the
 * driver's format data shows up here.
 */
#include "core/objects/formats/format_utils.h"
#include "device/gpu_adapter.h"
#include "support/device_fixture.h"

namespace {

using Features = std::array<VkFormatFeatureFlags, 3>; // linear, optimal, buffer

class FormatTest : public DriverTest {
protected:
    void SetUp() override { OpenInstance(); }

    Features FeaturesOf(VkFormat format) const
    {
        auto properties = VkStruct<VkFormatProperties2>(VK_STRUCTURE_TYPE_FORMAT_PROPERTIES_2);
        vkGetPhysicalDeviceFormatProperties2(m_physicalDevice, format, &properties);
        // VkFormatProperties is three 32-bit masks in the order linear, optimal, buffer, which is
        // the order of Features. The cast does not compile unless both types have the same size.
        return std::bit_cast<Features>(properties.formatProperties);
    }

    // Overwrites the member answer, whether the combination is supported or refused. The defaults
    // ask for a 2D image with optimal tiling and no flags.
    VkResult Query(VkFormat format, VkImageUsageFlags usage, VkImageCreateFlags flags = 0,
                   VkImageType type = VK_IMAGE_TYPE_2D, VkImageTiling tiling = VK_IMAGE_TILING_OPTIMAL)
    {
        return vkGetPhysicalDeviceImageFormatProperties(m_physicalDevice, format, type, tiling, usage, flags, &answer);
    }

    const ZelGpuAdapter& Adapter() const { return *FromHandle(m_physicalDevice); }

    VkImageFormatProperties answer = {};
};

TEST_F(FormatTest, ReportsFeatures)
{
    EXPECT_EQ(FeaturesOf(VK_FORMAT_R8G8B8A8_UNORM), (Features{0x6DD83, 0x6DD83, 0x58}));
    // The buffer masks differ in one bit: 0x78 is 0x58 plus 0x20, Vulkan's bit for atomic
    // operations on storage texel buffers, which the integer format has and R8G8B8A8_UNORM lacks.
    EXPECT_EQ(FeaturesOf(VK_FORMAT_R32_UINT), (Features{0xCC87, 0xCC87, 0x78}));
    EXPECT_EQ(FeaturesOf(VK_FORMAT_D24_UNORM_S8_UINT), (Features{0, 0xD601, 0}));
    // 0xC401 lacks 0x200, the depth stencil attachment bit that 0xD601 has one line up. That is
    // why RefusedCombinationsZeroTheAnswer expects this format to be refused as a depth
    // attachment.
    EXPECT_EQ(FeaturesOf(VK_FORMAT_D32_SFLOAT), (Features{0xC401, 0xC401, 0}));
    EXPECT_EQ(FeaturesOf(VK_FORMAT_G8_B8R8_2PLANE_420_UNORM), (Features{0xC6D001, 0xC6D001, 0}));
    EXPECT_EQ(FeaturesOf(VK_FORMAT_D32_SFLOAT_S8_UINT), Features{});
    EXPECT_EQ(FeaturesOf(VK_FORMAT_BC1_RGB_UNORM_BLOCK), Features{});
}

TEST_F(FormatTest, SettingsChooseTheSourceAndSwitchOffCompressedFamilies)
{
    OpenInstance({.settings = {{"FormatCapsFromHw", "1"},
                               {"FeatureTextureCompressionETC2", "0"},
                               {"FeatureTextureCompressionASTC_LDR", "0"}}});
    // With default settings this format has no features at all, and D32_SFLOAT is refused as a
    // depth attachment. Both change here, which shows that the other source is in use.
    EXPECT_EQ(FeaturesOf(VK_FORMAT_D32_SFLOAT_S8_UINT), (Features{0, 0x200, 0}));
    EXPECT_EQ(FeaturesOf(VK_FORMAT_G8_B8R8_2PLANE_420_UNORM)[1], 0xC6D001u);
    EXPECT_VK(Query(VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT));

    EXPECT_EQ(FeaturesOf(VK_FORMAT_EAC_R11_UNORM_BLOCK), Features{});
    // The ASTC switch takes the SRGB format away, while the UNORM format of the same block size
    // keeps its optimal features.
    EXPECT_EQ(FeaturesOf(VK_FORMAT_ASTC_4x4_SRGB_BLOCK), Features{});
    EXPECT_EQ(FeaturesOf(VK_FORMAT_ASTC_4x4_UNORM_BLOCK)[1], 0xD401u);
}

TEST_F(FormatTest, RefusedCombinationsZeroTheAnswer)
{
    constexpr VkImageUsageFlags Sampled = VK_IMAGE_USAGE_SAMPLED_BIT;
    // Sets a limit to 1 first, so that reading 0 afterwards proves that the refusal cleared the
    // answer. The arguments go on to Query as they are, so its defaults fill in what a question
    // leaves out.
    const auto refused = [this](auto... question) {
        answer.maxMipLevels = 1;
        return Query(question...) == VK_ERROR_FORMAT_NOT_SUPPORTED && answer.maxMipLevels == 0;
    };
    EXPECT_TRUE(refused(VK_FORMAT_R64_UINT, 0));
    EXPECT_TRUE(refused(VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT));
    EXPECT_TRUE(refused(VK_FORMAT_D16_UNORM, Sampled, 0, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_LINEAR));
    EXPECT_TRUE(refused(VK_FORMAT_R8_UNORM, VK_IMAGE_USAGE_STORAGE_BIT));
    // The same question as the line before plus one flag. Extended usage allows a usage that the
    // format itself lacks, as a view of another format may support it, so the query is not
    // refused.
    EXPECT_FALSE(refused(VK_FORMAT_R8_UNORM, VK_IMAGE_USAGE_STORAGE_BIT, VK_IMAGE_CREATE_EXTENDED_USAGE_BIT));
    EXPECT_TRUE(refused(VK_FORMAT_R8_UNORM, Sampled, VK_IMAGE_CREATE_DISJOINT_BIT));
    EXPECT_TRUE(refused(VK_FORMAT_R8_UNORM, Sampled, VK_IMAGE_CREATE_SPARSE_BINDING_BIT));
    EXPECT_TRUE(refused(VK_FORMAT_R8_UNORM, Sampled, VK_IMAGE_CREATE_SPARSE_ALIASED_BIT));
    EXPECT_TRUE(refused(VK_FORMAT_G8_B8R8_2PLANE_420_UNORM, Sampled, 0, VK_IMAGE_TYPE_3D));
}

TEST_F(FormatTest, ReportsImageLimits)
{
    const VkPhysicalDeviceLimits& limits = Adapter().Limits();
    ASSERT_VK(Query(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT));
    EXPECT_EQ(answer.maxExtent.height, 16384u);
    // A full mip chain for 16384 texels: halving down to 1 takes 14 steps, and the base level
    // makes 15.
    EXPECT_EQ(answer.maxMipLevels, 15u);
    EXPECT_EQ(answer.maxArrayLayers, limits.maxImageArrayLayers);
    EXPECT_EQ(answer.sampleCounts, limits.framebufferColorSampleCounts);
    EXPECT_EQ(answer.maxResourceSize, Bit64(49));

    ASSERT_VK(Query(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_STORAGE_BIT));
    // An image used both ways can have only the sample counts that both usages allow, hence the
    // intersection of the two limits.
    EXPECT_EQ(answer.sampleCounts, limits.framebufferColorSampleCounts & limits.storageImageSampleCounts);
    ASSERT_VK(
        Query(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT));
    // Vulkan allows cube compatible images one sample, whatever the format and usage could do
    // otherwise.
    EXPECT_EQ(answer.sampleCounts, 1u);

    ASSERT_VK(Query(VK_FORMAT_R8_UNORM, 0, 0, VK_IMAGE_TYPE_3D));
    EXPECT_EQ(std::pair(answer.maxExtent.depth, answer.maxArrayLayers), std::pair(limits.maxImageDimension3D, 1u));
    ASSERT_VK(Query(VK_FORMAT_G8B8G8R8_422_UNORM, 0));
    EXPECT_EQ(std::pair(answer.maxMipLevels, answer.maxArrayLayers), std::pair(1u, 1u));
}

TEST_F(FormatTest, ExternalQueriesFollowTheHandleType)
{
    VkPhysicalDeviceExternalImageFormatInfo external = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO,
                                                        nullptr, ZelHandleTypeHardwareBuffer};
    // Constant itself, but it points to the handle type structure above, which the test changes
    // between the three queries.
    const VkPhysicalDeviceImageFormatInfo2 info = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2,
                                                   &external,
                                                   VK_FORMAT_R8G8B8A8_UNORM,
                                                   VK_IMAGE_TYPE_2D,
                                                   VK_IMAGE_TILING_OPTIMAL,
                                                   VK_IMAGE_USAGE_SAMPLED_BIT,
                                                   0};
    auto memory = VkStruct<VkExternalImageFormatProperties>(VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES);
    VkImageFormatProperties2 properties = {VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2, &memory, {}};

    ASSERT_VK(vkGetPhysicalDeviceImageFormatProperties2(m_physicalDevice, &info, &properties));
    EXPECT_EQ(properties.imageFormatProperties.maxMipLevels, 1u);
    EXPECT_EQ(memory.externalMemoryProperties.compatibleHandleTypes, 0x80u);

    // An unknown structure fails the query, but those behind it are still filled.
    external.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    // A real structure type that does not belong in this chain, placed in front of the external
    // properties.
    VkBaseOutStructure unknown = {VK_STRUCTURE_TYPE_APPLICATION_INFO, reinterpret_cast<VkBaseOutStructure*>(&memory)};
    properties.pNext = &unknown;
    EXPECT_EQ(vkGetPhysicalDeviceImageFormatProperties2(m_physicalDevice, &info, &properties),
              VK_ERROR_FORMAT_NOT_SUPPORTED);
    // Now 1, where the first query left 0x80, so the structure was filled again and does not just
    // keep its old value.
    EXPECT_EQ(memory.externalMemoryProperties.compatibleHandleTypes, 1u);

    external.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_WIN32_BIT;
    // Takes the unknown structure out of the chain, so that the handle type is the one reason left
    // to fail.
    properties.pNext = nullptr;
    EXPECT_EQ(vkGetPhysicalDeviceImageFormatProperties2(m_physicalDevice, &info, &properties),
              VK_ERROR_FORMAT_NOT_SUPPORTED);
}

TEST_F(FormatTest, PlanesHaveTheirOwnAspectsAndFormats)
{
    const ZelFormatUtils& utils = Adapter().FormatUtils();
    // A plane counts where the format stores its parts apart: D32 S8 gives 2 for plane 0 and 4 for
    // plane 1. D24 S8 keeps both together and gives 6, which is 2 | 4. Plane 5 of a plain colour
    // format is ignored. NV12 has no plane 3, so its aspect is 0 and the format comes back
    // unchanged.
    const struct {
        _ZPXPIXELFORMAT format;
        uint32_t plane;
        ZelImageAspectFlags aspect;
        _ZPXPIXELFORMAT planeFormat;
    } cases[] = {
        {ZPX_FORMAT_D32_SFLOAT_S8_UINT, 0, 2, ZPX_FORMAT_D32_FLOAT},
        {ZPX_FORMAT_D32_SFLOAT_S8_UINT, 1, 4, ZPX_FORMAT_S8_UINT},
        {ZPX_FORMAT_D24_UNORM_S8_UINT, 1, 6, ZPX_FORMAT_D24_UNORM_S8_UINT},
        {ZPX_FORMAT_R8G8B8A8_UNORM, 5, 1, ZPX_FORMAT_R8G8B8A8_UNORM},
        {ZPX_FORMAT_YCrCb_420_SP, 1, 32, ZPX_FORMAT_PLANE_CRCB8},
        {ZPX_FORMAT_NV12, 2, 64, ZPX_FORMAT_NV12},
        {ZPX_FORMAT_NV12, 3, 0, ZPX_FORMAT_NV12},
        {ZPX_FORMAT_YV12, 2, 64, ZPX_FORMAT_PLANE_8},
        {ZPX_FORMAT_YCBCR10_420_PACKED3, 1, 32, ZPX_FORMAT_YCBCR10_420_PACKED3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utils.GetPlaneAspect(c.format, c.plane), c.aspect) << c.format;
        EXPECT_EQ(utils.GetPlaneFormat(c.format, c.plane), c.planeFormat) << c.format;
    }
}

// A fast clear takes its value in red-first order. Unlike the blit library's fill values, the four formats of
// A8B8G8R8 and B8G8R8 clear as they are.
TEST_F(FormatTest, FastClearsOfSwappedFormatsPackTheirValueRedFirst)
{
    // Pairs of a format and the one whose packing its clear value takes. Several formats can share
    // a substitute: 115, 518 and 652 all give 612. The last five map to themselves, among them 28,
    // which is itself the substitute of 87 and 538.
    constexpr std::pair<uint32_t, uint32_t> Substitutes[] = {
        {85, 610},  {86, 611},  {87, 28},  {88, 507},  {91, 29},   {93, 520},  {115, 612},
        {518, 612}, {519, 611}, {532, 24}, {538, 28},  {539, 507}, {540, 613}, {648, 24},
        {652, 612}, {653, 611}, {28, 28},  {621, 621}, {622, 622}, {623, 623}, {624, 624},
    };
    const ZelFormatUtils& formats = Adapter().FormatUtils();
    for (const auto& [format, substitute] : Substitutes) {
        EXPECT_EQ(formats.HwGetFastColorClearConvertToFormat(static_cast<_ZPXPIXELFORMAT>(format)), substitute)
            << format;
    }
}

TEST_F(FormatTest, SampleCountsComeHighestFirstAsFarAsTheyFit)
{
    const ZelFormatUtils& formats = Adapter().FormatUtils();
    std::array<int32_t, 2> samples = {};
    // Three counts are supported but the array holds two, so 4 and 2 are written and the lowest is
    // dropped. The return value is the number supported, not the number written.
    EXPECT_EQ(formats.GetMsaaSamplesSupported(ZPX_FORMAT_R8G8B8A8_UNORM, samples), 3u);
    EXPECT_THAT(samples, testing::ElementsAre(4, 2));
    EXPECT_EQ(formats.GetMsaaSamplesSupported(ZPX_FORMAT_R32_UINT, samples), 1u);
    // One count is written. The 2 is left over from the call before, which shows that elements
    // past the supported counts are not touched.
    EXPECT_THAT(samples, testing::ElementsAre(1, 2));
    // An empty span is a way to ask for the number alone.
    EXPECT_EQ(formats.GetMsaaSamplesSupported(ZPX_FORMAT_R32_UINT, {}), 1u);
}

} // namespace
