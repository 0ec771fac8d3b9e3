/*
 * Creates and destroys devices against a simulated kernel and a host allocator that can fail on
 * demand, then compares results, live kernel objects and call counts. The later tests open a
 * device and exercise what it owns: counter selections, the blit library pool, the list of freed
 * memory and an IFD API object.
 */
#include "device/ifd_api.h"
#include "device/memory/mem_obj.h"
#include "device/submission/queue_fixture.h"

namespace {

using DeviceLifeTest = QueueFixture;

TEST_F(DeviceLifeTest, MakesNoMoreQueuesThanAskedForOrAllowed)
{
    Open({.queuePriorities = {1, 1}});
    EXPECT_NE(Queue(1), VK_NULL_HANDLE);
    EXPECT_EQ(Queue(2), VK_NULL_HANDLE);

    // Five priorities are asked for, but the device stops at three queues.
    Open({.queuePriorities = {1, 1, 1, 1, 1}});
    EXPECT_EQ(Device().Queues().size(), 3u);
    EXPECT_EQ(KrnControl::LiveObjects().counterSelections, 3u);
    EXPECT_NE(Device().AlwaysOnCounterLow(), 0u);
}

TEST_F(DeviceLifeTest, ChecksExtensionsAndFeatures)
{
    OpenInstance({.settings = {{"FeatureWideLines", "0"}}});
    // Passing null for the extension gives a count of 0, so the name array is not read. Destroying
    // a null handle does nothing, which lets refused creations take the same path.
    const auto tryCreate = [&](const char* extension, const void* chain, const VkPhysicalDeviceFeatures* features) {
        VkDeviceCreateInfo info = {};
        info.pNext = chain;
        info.enabledExtensionCount = extension ? 1 : 0;
        info.ppEnabledExtensionNames = &extension;
        info.pEnabledFeatures = features;
        VkDevice device = VK_NULL_HANDLE;
        const VkResult result = CreateDevice(&device, info);
        vkDestroyDevice(device, nullptr);
        return result;
    };

    EXPECT_VK(tryCreate("VK_KHR_multiview", nullptr, nullptr));
    // This is an instance extension, so a device must not accept it.
    EXPECT_EQ(tryCreate("VK_KHR_get_physical_device_properties2", nullptr, nullptr), VK_ERROR_EXTENSION_NOT_PRESENT);

    VkPhysicalDeviceFeatures wideLines = {};
    wideLines.wideLines = VK_TRUE;
    EXPECT_EQ(tryCreate(nullptr, nullptr, &wideLines), VK_ERROR_FEATURE_NOT_PRESENT);

    auto chained = VkStruct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    auto multiview = VkStruct<VkPhysicalDeviceMultiviewFeatures>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTIVIEW_FEATURES);
    chained.pNext = &multiview;
    multiview.multiview = VK_TRUE;
    // The same wideLines struct was refused on its own above. Success here shows that a chained
    // VkPhysicalDeviceFeatures2 takes the place of pEnabledFeatures, and the next check that
    // structs behind it are examined too.
    EXPECT_VK(tryCreate(nullptr, &chained, &wideLines));
    multiview.multiviewGeometryShader = VK_TRUE;
    EXPECT_EQ(tryCreate(nullptr, &chained, nullptr), VK_ERROR_FEATURE_NOT_PRESENT);
}

TEST_F(DeviceLifeTest, SurvivesEveryFailingHostAllocation)
{
    OpenInstance();
    const KrnLiveObjects before = KrnControl::LiveObjects();
    // Creation may end in two ways when an allocation fails: an out-of-memory error, or a working
    // device whose counter reads 0. Either way the kernel objects must be back at the starting
    // count after the destroy.
    ForEachFailingAllocation(m_allocator, [&] {
        VkDevice device = VK_NULL_HANDLE;
        const VkResult result = CreateDevice(&device);
        if (result == VK_SUCCESS) {
            // The counter is all that a device can do without.
            EXPECT_EQ(FromHandle(device)->AlwaysOnCounterLow() == 0, m_allocator.HasFailed());
        } else {
            EXPECT_EQ(result, VK_ERROR_OUT_OF_HOST_MEMORY);
        }
        vkDestroyDevice(device, nullptr);
        EXPECT_EQ(KrnControl::LiveObjects(), before);
    });
}

TEST_F(DeviceLifeTest, SurvivesEveryFailingKernelCall)
{
    // The static state outgrows the device stream's first chunk.
    OpenInstance({.settings = {{"ManagedBufChunkDwords[7]", "16"}}});
    const KrnLiveObjects before = KrnControl::LiveObjects();

    for (const char* function : {"krn_memory_alloc_pure", "krn_context_create"}) {
        // The count has to cover just the one successful creation below. Calls left over from the
        // previous function would give indices that creation never reaches, and it would then
        // succeed.
        KrnControl::Reset();
        VkDevice device = VK_NULL_HANDLE;
        ASSERT_VK(CreateDevice(&device));
        vkDestroyDevice(device, nullptr);

        // The count is read once, before failing runs add calls of their own. With 3 calls the
        // loop fails index 2, then 1, then 0.
        for (size_t call = KrnControl::CallCount(function); call-- > 0;) {
            KrnControl::FailCall(function, call);
            // Nothing is destroyed after a failure, so creation itself has to release whatever it
            // had already made.
            EXPECT_NE(CreateDevice(&device), VK_SUCCESS) << function << ' ' << call;
            EXPECT_EQ(KrnControl::LiveObjects(), before) << function << ' ' << call;
        }
    }
}

TEST_F(DeviceLifeTest, CounterSelectionReportsPartialAndTotalRefusal)
{
    Open();
    uint32_t low = 0;
    uint32_t high = 0;
    ZelDevice::CounterNode* node = nullptr;

    // When the whole group is refused there is nothing to give back, so no node is handed out.
    KrnControl::RefuseCounterGroup(KrnCounterGroupSp);
    EXPECT_EQ(Device().SelectCounter(KrnCounterGroupSp, 1, &low, &high, &node), ZelErrorGeneral);
    EXPECT_EQ(node, nullptr);

    // Index 1 lets the first select through and fails the second. The error still comes with a
    // node, because the half that was selected has to be released by the caller.
    KrnControl::FailCall("krn_perfcounter_select", 1, KrnStatusOutOfMemory);
    EXPECT_EQ(Device().SelectCounter(KrnCounterGroupTp, 1, &low, &high, &node), ZelErrorOutOfHostMemory);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Device().DeselectCounter(Device().Allocator(), KrnCounterGroupTp, 1, node), ZelSuccess);
    // These three belong to the device itself, the same number the first test finds, so neither
    // attempt left a selection behind.
    EXPECT_EQ(KrnControl::LiveObjects().counterSelections, 3u);
}

TEST_F(DeviceLifeTest, TheBlitPoolGrowsOnlyWhenEveryLibraryIsInUse)
{
    Open({.settings = {{"BltLibPoolSize", "1"}, {"TracingGroups", "4"}}});
    AndroidControl::EnableTracing();
    std::array<ZelDevice::BltLibNode*, 2> nodes = {};
    // In round one the second request finds the single library taken and the pool grows to 2.
    // Round two takes two libraries again, but both were returned, so the trace shows one growth
    // only.
    for (int round = 0; round < 2; round++) {
        for (ZelDevice::BltLibNode*& node : nodes)
            ASSERT_EQ(Device().GetBltLibPoolNode(node), ZelSuccess);
        EXPECT_NE(nodes[0]->data, nodes[1]->data);
        for (ZelDevice::BltLibNode* node : nodes)
            Device().ReturnBltLibPoolNode(node);
    }
    EXPECT_THAT(AndroidControl::TakeTrace(), testing::ElementsAre("B|Bltlib pool grows to 2\n", "E"));
}

TEST_F(DeviceLifeTest, FreedMemoryIsReusedOnlyOnceTheGpuIsDoneWithIt)
{
    Open();
    ZelMemObj* memory = nullptr;
    ASSERT_EQ(
        ZelCreate(memory,
                  {.device = &Device(), .allocator = Device().Allocator(), .size = 4096, .flags = ZelMemFlagsShared}),
        ZelSuccess);
    // Memory that no queue has stamped counts as free without asking the kernel for a timestamp.
    EXPECT_TRUE(memory->IsObjImmediateFree());
    EXPECT_EQ(KrnControl::CallCount("krn_command_readtimestamp"), 0u);

    // Work has to be held before it is submitted, or it could finish before the first lookup.
    KrnControl::Hold();
    SubmitWork(2);
    // The stamp ties the memory to the pending work on that queue. Dropping the reference then
    // parks the object in the freed list instead of destroying it, so the pointer stays good for
    // the comparison below.
    memory->UpdateTimestamp(&QueueObject(2));
    memory->DecrementRefCount(memory->Allocator(), ZelTagMode::DeferIfInUse);
    EXPECT_EQ(Device().AcquireMemObjFromFreedList(4096, ZelMemFlagsShared), nullptr);

    KrnControl::Step();
    // The work is done now, so only size and flags can rule the object out: one byte too many,
    // then other flags. These misses come before the hit, which takes the object off the list. A
    // request for 100 bytes is met by the 4096-byte object.
    EXPECT_EQ(Device().AcquireMemObjFromFreedList(4097, ZelMemFlagsShared), nullptr);
    EXPECT_EQ(Device().AcquireMemObjFromFreedList(4096, ZelMemFlagsGpuOnly), nullptr);
    ASSERT_EQ(Device().AcquireMemObjFromFreedList(100, ZelMemFlagsShared), memory);

    // The device frees what is left in the cache.
    memory->DecrementRefCount(memory->Allocator(), ZelTagMode::Defer);
}

TEST_F(DeviceLifeTest, AnIfdApiIsMadeWholeOrNotAtAll)
{
    Open();
    ZelIfdApi* api = MakeObject<ZelIfdApi>({});
    EXPECT_EQ(api->Buffer().size(), 0x800000u);
    // Reading the last byte shows that the buffer is backed and zeroed to its full size.
    EXPECT_EQ(api->Buffer().back(), std::byte{0});

    m_allocator.FailCall(1); // the buffer
    // The pointer still holds the first object here, so finding null afterwards proves that the
    // failed creation cleared it.
    EXPECT_EQ(ZelCreate(api, {.allocator = Device().Allocator()}), ZelErrorOutOfHostMemory);
    EXPECT_EQ(api, nullptr);
}

TEST_F(DeviceLifeTest, GrantsAChainedFeatureExactlyWhenItIsReported)
{
    // Vulkan feature structs share this layout: type, next pointer, then a row of VkBool32 flags.
    // One struct can therefore stand in for all three, with the count telling how many flags are
    // real.
    struct Features {
        VkStructureType type;
        void* next = nullptr;
        std::array<VkBool32, 4> flags = {};
    };
    const std::pair<VkStructureType, uint32_t> structures[] = {
        {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_16BIT_STORAGE_FEATURES, 4},
        {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VARIABLE_POINTERS_FEATURES, 2},
        {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLER_YCBCR_CONVERSION_FEATURES, 1},
    };
    OpenInstance({.queuePriorities = {1}});
    for (const auto& [type, count] : structures) {
        // 7 is neither VK_TRUE nor VK_FALSE, so a flag the query leaves unwritten trips the
        // ASSERT_LE below.
        Features reported = {.type = type, .flags = {7, 7, 7, 7}};
        VkPhysicalDeviceFeatures2 query = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &reported};
        vkGetPhysicalDeviceFeatures2(m_physicalDevice, &query);

        // Each device asks for a single flag, so a refusal can be pinned on that flag alone.
        for (uint32_t i = 0; i < count; i++) {
            Features wanted = {type};
            wanted.flags[i] = VK_TRUE;
            VkDevice device = VK_NULL_HANDLE;
            ASSERT_LE(reported.flags[i], VK_TRUE);
            EXPECT_EQ(CreateDevice(&device, {.pNext = &wanted}),
                      reported.flags[i] ? VK_SUCCESS : VK_ERROR_FEATURE_NOT_PRESENT);
            vkDestroyDevice(device, nullptr);
        }
    }
}

} // namespace
