/*
 * Checks what the physical device reports: identity, limits, memory types, features and shareable
 * handles. A test selects a chip or settings, creates an instance, and then queries the API or the
 * adapter object behind it. Both follow the most recent instance, so values from an earlier
 * configuration have to be copied out before the next creation. Several expected numbers are
 * worked out from deliberately odd settings, so that a limit which ignores its setting shows up.
 */
#include "support/instance_fixture.h"

#include "device/memory/mem_obj.h"
#include "krn/control.h"

#include <gmock/gmock.h>

#include <map>
#include <set>

namespace {

using testing::ElementsAre;

class PhysicalDeviceTest : public InstanceTest {
protected:
    VkPhysicalDeviceProperties Properties() const
    {
        VkPhysicalDeviceProperties properties = {};
        vkGetPhysicalDeviceProperties(physicalDevice, &properties);
        return properties;
    }

    // Settings go in before the instance is created, as the limits are read from the new device.
    // It can be called repeatedly in one test, and the returned copy outlives the instance it came
    // from.
    VkPhysicalDeviceLimits LimitsWith(const SettingValues& settings)
    {
        UseSettings(settings);
        CreateInstance();
        return Properties().limits;
    }
};

// The kernel's own table of the chips it can be judges the driver's identification.
TEST_F(PhysicalDeviceTest, RunsOnEveryChipOfItsGenerationAndNoOther)
{
    std::set<ZelUuid> deviceUuids;
    std::map<std::string, ZelGpuModel> models; // by the kernel's name of the model
    for (const KrnChip& chip : KrnControl::Chips()) {
        SCOPED_TRACE(chip.name);
        UseChip(chip.name);
        // Chips of other generations must be refused. No instance exists then, so the checks below
        // are skipped.
        if (chip.generation != 4) {
            EXPECT_EQ(TryCreateInstance(), VK_ERROR_OUT_OF_HOST_MEMORY);
            continue;
        }

        CreateInstance();
        EXPECT_EQ(Properties().deviceName, "Korvia (TM) " + std::string(chip.model));
        EXPECT_EQ(Properties().deviceID, chip.id);
        EXPECT_EQ(Adapter().Chip().Generation(), chip.generation);
        EXPECT_EQ(Adapter().Chip().revision, chip.revision);
        // emplace keeps the first model stored under a name and returns that entry, so a later
        // revision with the same name must be identified as the same model.
        EXPECT_EQ(models.emplace(chip.model, Adapter().Chip().model).first->second, Adapter().Chip().model);
        // The period is in nanoseconds per tick: 1000 / 52.083 gives about 19.2 ticks per
        // microsecond.
        EXPECT_NEAR(Properties().limits.timestampPeriod, 52.083, 0.001);
        deviceUuids.insert(Adapter().DeviceUuid());
    }
    // The map only shows that each name has one model. Collecting the models in a set also catches
    // two names that were given the same one.
    std::set<ZelGpuModel> distinct;
    for (const auto& [name, model] : models)
        distinct.insert(model);
    EXPECT_EQ(distinct.size(), 8u) << "one model for each of the kernel's";
    EXPECT_EQ(deviceUuids.size(), 16u) << "one for each model and revision";
}

TEST_F(PhysicalDeviceTest, ASettingForcesTheChip)
{
    // The entry that succeeds has to come last, because the checks after the loop use its adapter.
    for (const auto& [entry, result] : {std::pair{"7", -1}, {"8", -3}, {"35", 0}}) {
        UseSettings({{"ChipIdOverride", entry}});
        ASSERT_EQ(TryCreateInstance(), result) << entry;
    }
    EXPECT_EQ(Adapter().Chip(), (ZelChip{ZelGpuModel::Quen, 100}));

    const VkPhysicalDeviceProperties properties = Properties();
    // The device ID is taken apart in memory order, as it must appear in bytes 10 to 13 of the
    // UUID. Cache data from one chip is thereby told apart from that of another.
    const auto id = std::bit_cast<std::array<uint8_t, 4>>(properties.deviceID);
    EXPECT_THAT(properties.pipelineCacheUUID,
                testing::ElementsAreArray<uint8_t>(
                    {0x15, 0xAE, 0x84, 0x09, 0x31, 0x7A, 0, 0, 0, 0, id[0], id[1], id[2], id[3], 0, 0}));
}

TEST_F(PhysicalDeviceTest, DerivesLimitsFromTheSettings)
{
    const VkPhysicalDeviceLimits limits = LimitsWith({
        {"FeatureTessellationShader", "1"},
        {"FeatureGeometryShader", "1"},
        {"MaxVertexOutputComponents", "10"},
        {"MaxGeometryOutputVertices", "7"},
        {"MaxTessellationGenerationLevel", "63.9"},
        {"MaxTessellationControlPerVertexOutputComponents", "11"},
        {"MaxTessellationPatchSize", "3"},
        {"MaxViewportDimension", "1000"},
        {"MaxSampleCount", "8"},
        {"MaxIntegerSampleCount", "0"},
    });
    // An output setting of 10 becomes 10 * 4 = 40 components.
    EXPECT_EQ(limits.maxFragmentInputComponents, 40u);
    // Those 40 components for each of 7 vertices make 280.
    EXPECT_EQ(limits.maxGeometryTotalOutputComponents, 280u);
    // The fraction is cut off, not rounded: 63.9 gives 63.
    EXPECT_EQ(limits.maxTessellationGenerationLevel, 63u);
    // 11 components for each of the 3 vertices in a patch.
    EXPECT_EQ(limits.maxTessellationControlTotalOutputComponents, 33u);
    EXPECT_EQ(limits.maxTessellationEvaluationInputComponents, 11u);
    // The range follows from the viewport size of 1000: -2 * 1000 up to 2 * 1000 - 1.
    EXPECT_THAT(limits.viewportBoundsRange, ElementsAre(-2000, 1999));
    // A maximum of 8 samples becomes a mask of all counts up to it: 1 + 2 + 4 + 8 = 15.
    EXPECT_EQ(limits.framebufferColorSampleCounts, 15u);
    // A maximum of 0 still leaves the bit for one sample.
    EXPECT_EQ(limits.sampledImageIntegerSampleCounts, 1u);
    EXPECT_EQ(limits.maxSampleMaskWords, 1u);
}

TEST_F(PhysicalDeviceTest, FeaturesThatAreOffTakeTheirLimitsAlong)
{
    // Picks the features by the prefix of their setting names, so a new setting that follows the
    // naming is covered without a change here.
    const auto limitsWithAll = [&](const char* value) {
        SettingValues settings;
        for (const SettingKeys& setting : AllSettings()) {
            if (setting.name.starts_with("Feature")) settings.emplace_back(setting.name, value);
        }
        return LimitsWith(settings);
    };

    const VkPhysicalDeviceLimits off = limitsWithAll("0");
    // These limits are unsigned, so one comparison of the sum with 0 stands for a check of each.
    EXPECT_EQ(off.maxTessellationPatchSize + off.maxGeometryInputComponents + off.maxFragmentDualSrcAttachments +
                  off.maxTexelGatherOffset + off.subPixelInterpolationOffsetBits + off.maxClipDistances +
                  off.maxCombinedClipAndCullDistances,
              0u);
    EXPECT_EQ(off.maxDrawIndexedIndexValue, 0xFFFFFFu);
    EXPECT_THAT((std::array{off.maxDrawIndirectCount, off.maxViewports, off.storageImageSampleCounts}),
                testing::Each(1u));
    EXPECT_THAT(off.pointSizeRange, ElementsAre(1, 1));
    EXPECT_THAT(off.lineWidthRange, ElementsAre(1, 1));
    EXPECT_EQ(off.maxSamplerAnisotropy, 1);

    // With every feature on, a limit that is still 0 has been forgotten.
    const VkPhysicalDeviceLimits on = limitsWithAll("1");
    // Reads the limits from maxBoundDescriptorSets to maxDrawIndirectCount as one array. This
    // relies on the members in that span all being uint32_t without gaps; the 64-bit and
    // floating-point limits lie outside it.
    const auto* first = &on.maxBoundDescriptorSets;
    EXPECT_THAT(std::vector(first, &on.maxDrawIndirectCount + 1), testing::Each(testing::Ne(0u)));
}

TEST_F(PhysicalDeviceTest, SparseBindingAddsTwoMemoryTypes)
{
    const auto flagsWith = [&](const char* sparse) {
        UseSettings(
            {{"FeatureSparseBinding", sparse}, {"SystemMemoryKb", "8388608"}, {"MemoryTypeAlignment", "65536"}});
        CreateInstance();
        VkPhysicalDeviceMemoryProperties2 memory = {};
        vkGetPhysicalDeviceMemoryProperties2(physicalDevice, &memory);
        // 8388608 KiB is 8 GiB, so the heap takes its size from the setting.
        EXPECT_EQ(memory.memoryProperties.memoryHeaps[0].size, uint64_t{8} << 30);

        std::vector<uint32_t> flags;
        for (uint32_t i = 0; i < memory.memoryProperties.memoryTypeCount; i++)
            flags.push_back(memory.memoryProperties.memoryTypes[i].propertyFlags);
        return flags;
    };
    // The flags are sums of Vulkan's bits: 1 device local, 2 host visible, 4 host coherent, 8 host
    // cached. So 11 is cached without being coherent, 15 has all four, and 7 is coherent but
    // uncached.
    EXPECT_THAT(flagsWith("0"), ElementsAre(1, 11, 15, 1, 7));
    // The new types are appended, so the indices of the first five do not move. This call must
    // stay the last, since the checks below look at types 5 and 6 of its adapter.
    EXPECT_THAT(flagsWith("1"), ElementsAre(1, 11, 15, 1, 7, 1, 1));
    EXPECT_EQ(Adapter().MemoryTypeInfo(1).cacheMode, ZelCacheMode::WriteBack);
    // Only the first of the two added types takes the configured alignment; the second stays at
    // 4096.
    EXPECT_EQ(Adapter().MemoryTypeInfo(5).alignment, 65536u);
    EXPECT_EQ(Adapter().MemoryTypeInfo(6).alignment, 4096u);
}

TEST_F(PhysicalDeviceTest, ExtensionFeaturesFollowTheVersion)
{
    for (const bool core : {false, true}) {
        UseSettings({{"ApiVersionMinor", core ? "1" : "0"}});
        CreateInstance();

        // The value 9 is neither VK_TRUE nor VK_FALSE, so a member that the driver did not write
        // can be recognised.
        VkPhysicalDeviceMultiviewFeatures multiview = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTIVIEW_FEATURES, nullptr, 9,
                                                       9, 9};
        // Sits in the middle of the chain, with multiview behind it. The driver must leave this
        // structure untouched and still walk on to the next one.
        VkPhysicalDeviceProtectedMemoryFeatures unknown = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROTECTED_MEMORY_FEATURES,
                                                           &multiview, 9};
        VkPhysicalDeviceShaderDrawParametersFeatures draw = {
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_DRAW_PARAMETERS_FEATURES, &unknown, 9};
        VkPhysicalDeviceSamplerYcbcrConversionFeatures ycbcr = {
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLER_YCBCR_CONVERSION_FEATURES, &draw, 9};
        VkPhysicalDeviceFeatures2 features = {.pNext = &ycbcr};
        vkGetPhysicalDeviceFeatures2(physicalDevice, &features);

        // Without the core version these become 0, not the initial 9, so the structures are filled
        // in either way.
        EXPECT_EQ(draw.shaderDrawParameters, core);
        EXPECT_EQ(ycbcr.samplerYcbcrConversion, core);
        EXPECT_EQ(unknown.protectedMemory, 9u);
        EXPECT_EQ(multiview.multiview, VK_TRUE);
        EXPECT_EQ(multiview.multiviewGeometryShader, VK_FALSE);
    }
}

TEST_F(PhysicalDeviceTest, FillsChainedProperties)
{
    // 0x80000000 is one more than a signed 32-bit integer can hold, and it is written in
    // hexadecimal; the value must come through unchanged.
    UseSettings({{"SubgroupFragmentStage", "1"}, {"MaxMemoryAllocationSize", "0x80000000"}});
    CreateInstance();

    // The last link of the chain, reached only if the driver passes through sizes, subgroup and
    // ids.
    VkPhysicalDevicePresentationPropertiesANDROID presentation = {static_cast<VkStructureType>(1000010002)};
    // deviceLUIDValid starts out true so that the false value expected below must come from the
    // driver.
    VkPhysicalDeviceIDProperties ids = {
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES, .pNext = &presentation, .deviceLUIDValid = VK_TRUE};
    VkPhysicalDeviceSubgroupProperties subgroup = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES, &ids};
    VkPhysicalDeviceMaintenance3Properties sizes = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES,
                                                    &subgroup};
    VkPhysicalDeviceProperties2 properties = {.pNext = &sizes};
    vkGetPhysicalDeviceProperties2(physicalDevice, &properties);

    EXPECT_EQ(properties.properties.vendorID, 0x7A31u);
    EXPECT_EQ(sizes.maxMemoryAllocationSize, 0x80000000u);
    // 0x30 is the fragment bit 0x10 together with the compute bit 0x20; the setting above concerns
    // the fragment one.
    EXPECT_EQ(subgroup.supportedStages, 0x30u);
    EXPECT_THAT(ids.driverUUID, testing::ElementsAreArray(Adapter().DriverUuid()));
    EXPECT_FALSE(ids.deviceLUIDValid);
    EXPECT_TRUE(presentation.sharedImage);
}

TEST_F(PhysicalDeviceTest, ReportsWhichHandlesItShares)
{
    CreateInstance();
    // Each row holds a handle type, the expected features and the compatible types. Features add
    // up 1 for dedicated only, 2 for exportable and 4 for importable, so 6 does not demand a
    // dedicated allocation. The last two types are not supported and must give zeros.
    const std::array<uint32_t, 3> buffers[] = {{0, 7, 1},         {1, 7, 1},     {0x80, 6, 0x80},   {0x100, 7, 1},
                                               {0x8000, 7, 0x80}, {0x400, 0, 0}, {0x40000000, 0, 0}};
    for (const auto& [type, features, compatible] : buffers) {
        const VkPhysicalDeviceExternalBufferInfo info = {.handleType =
                                                             static_cast<VkExternalMemoryHandleTypeFlagBits>(type)};
        VkExternalBufferProperties properties = {};
        vkGetPhysicalDeviceExternalBufferProperties(physicalDevice, &info, &properties);
        EXPECT_EQ(properties.externalMemoryProperties.externalMemoryFeatures, features) << type;
        EXPECT_EQ(properties.externalMemoryProperties.compatibleHandleTypes, compatible) << type;
    }

    // The same number means different things in the two enums: the sync file descriptor is 8 for
    // fences and 16 for semaphores. Trying each value on both catches a mix-up.
    for (const uint32_t type : {1, 8, 16}) {
        const VkPhysicalDeviceExternalFenceInfo fenceInfo = {.handleType =
                                                                 static_cast<VkExternalFenceHandleTypeFlagBits>(type)};
        VkExternalFenceProperties fence = {};
        vkGetPhysicalDeviceExternalFenceProperties(physicalDevice, &fenceInfo, &fence);
        // 3 is exportable (1) plus importable (2).
        EXPECT_EQ(fence.externalFenceFeatures, type == 8 ? 3u : 0u);

        const VkPhysicalDeviceExternalSemaphoreInfo semaphoreInfo = {
            .handleType = static_cast<VkExternalSemaphoreHandleTypeFlagBits>(type)};
        VkExternalSemaphoreProperties semaphore = {};
        vkGetPhysicalDeviceExternalSemaphoreProperties(physicalDevice, &semaphoreInfo, &semaphore);
        EXPECT_EQ(semaphore.exportFromImportedHandleTypes, type == 16 ? 16u : 0u);
    }
}

} // namespace
