/*
 * Allocates, frees and resets descriptor sets through the Vulkan calls and checks the outcome
 * against the pool's own count of free entries and its usage map. The layout helper makes a single
 * storage binding, so a set of count n takes n entries of one chunk. Two of the tests repeat their
 * steps on pools with and without the free-set flag. The last one builds layouts, pool and sets
 * while host allocations fail in turn.
 */
#include "core/objects/descriptors/descriptor_pool.h"

#include "support/descriptor_fixture.h"

namespace {

using testing::Each;
using testing::ElementsAre;
using testing::Ne;

constexpr VkDescriptorType Storage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER; // one entry for each descriptor
constexpr uint32_t StorageChunk = 3;
constexpr VkDescriptorPoolCreateFlags CanFree = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;

class DescriptorPoolTest : public DescriptorDriverTest {
protected:
    void SetUp() override { Open(); }

    VkDescriptorSetLayout LayoutOf(uint32_t count) { return MakeSetLayout({Binding(0, Storage, count)}); }
    void Free(VkDescriptorPool pool, VkDescriptorSet set) { EXPECT_VK(vkFreeDescriptorSets(m_device, pool, 1, &set)); }
    static uint32_t FreeEntries(VkDescriptorPool pool) { return FromHandle(pool)->Chunk(StorageChunk).freeEntries; }
};

TEST_F(DescriptorPoolTest, AResetPoolHandsOutTheSameSetsInOrder)
{
    for (const VkDescriptorPoolCreateFlags flags : {0u, CanFree}) {
        // Both types draw on the same chunk, so 4 storage buffers and 2 storage images make 6
        // entries, which three sets of 2 use up.
        const VkDescriptorPool pool = MakeDescriptorPool({{Storage, 4}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 2}}, flags);
        const VkDescriptorSetLayout layout = LayoutOf(2);
        VkDescriptorSet first[3], again[3];
        ASSERT_VK(AllocateSets(pool, {layout, layout, layout}, first));
        EXPECT_EQ(FreeEntries(pool), 0u);

        ASSERT_VK(vkResetDescriptorPool(m_device, pool, 0));
        EXPECT_EQ(FreeEntries(pool), 6u);
        ASSERT_VK(AllocateSets(pool, {layout, layout}, again));
        ASSERT_VK(AllocateSets(pool, {layout}, &again[2]));
        EXPECT_THAT(again, testing::ElementsAreArray(first));
        EXPECT_EQ(FreeEntries(pool), 0u);
    }
}

TEST_F(DescriptorPoolTest, TellsAFragmentedPoolFromAFullOne)
{
    const VkDescriptorPool pool = MakeDescriptorPool({{Storage, 8}}, CanFree);
    const VkDescriptorSetLayout one = LayoutOf(1), two = LayoutOf(2);
    VkDescriptorSet sets[4], set;
    ASSERT_VK(AllocateSets(pool, {two, one, two, one}, sets));
    Free(pool, sets[0]);
    Free(pool, sets[2]); // entries 2 and 5 stay in use, and the cursor is at 6

    // Six entries are free, in runs of two: 0-1, 3-4 and 6-7. Seven exceed the total, so the pool
    // is out of memory. Three would fit by count but find no run long enough, so the pool is
    // fragmented.
    EXPECT_EQ(AllocateSets(pool, {LayoutOf(7)}, &set), VK_ERROR_OUT_OF_POOL_MEMORY);
    EXPECT_EQ(AllocateSets(pool, {LayoutOf(3)}, &set), VK_ERROR_FRAGMENTED_POOL);

    const auto& usage = FromHandle(pool)->Chunk(StorageChunk).usageMap;
    // The search goes on from the cursor and takes entries 6 and 7, although 0 and 1 are free too.
    // The handle is that of the set freed first, so a handle says nothing of where its entries
    // lie.
    EXPECT_EQ(MakeSet(two, pool), sets[0]);
    EXPECT_THAT(std::vector(usage.begin(), usage.end()), ElementsAre(0, 0, 1, 0, 0, 1, 1, 1));
    // With the cursor at the end, the search starts over and finds entries 0 and 1.
    MakeSet(two, pool);
    EXPECT_THAT(std::vector(usage.begin(), usage.end()), ElementsAre(1, 1, 1, 0, 0, 1, 1, 1));
}

TEST_F(DescriptorPoolTest, AFailedAllocationGivesNoSetsAndOnlyAFreeingPoolGetsItsEntriesBack)
{
    // Three of the four sets fit into 7 entries and leave 1. The fourth fails the whole call: a
    // pool without the flag keeps the 6 entries spent, a freeing pool gets all 7 back.
    for (const auto& [flags, freeEntries] : {std::pair(0u, 1u), std::pair(CanFree, 7u)}) {
        const VkDescriptorPool pool = MakeDescriptorPool({{Storage, 7}}, flags);
        VkDescriptorSet sets[4];
        EXPECT_EQ(AllocateSets(pool, std::vector(4, LayoutOf(2)), sets), VK_ERROR_OUT_OF_POOL_MEMORY);
        EXPECT_THAT(sets, Each(nullptr));
        EXPECT_EQ(FreeEntries(pool), freeEntries);

        const VkDescriptorSetLayout one = LayoutOf(1);
        // Read after the layout is made, since making it may allocate too.
        const size_t allocations = m_allocator.CallCount();
        MakeSet(one, pool);
        EXPECT_EQ(m_allocator.CallCount(), allocations) << "the failed call's sets are used again";
    }
}

TEST_F(DescriptorPoolTest, APushLayoutGetsNoSet)
{
    const VkDescriptorSetLayout push =
        MakeSetLayout({Binding(0, Storage)}, VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR);
    VkDescriptorSet sets[3];
    // The two entries are just enough for the ordinary sets. The push layout's place gets null and
    // the call still succeeds, so each result keeps the index of its layout.
    ASSERT_VK(AllocateSets(MakeDescriptorPool({{Storage, 2}}), {LayoutOf(1), push, LayoutOf(1)}, sets));
    EXPECT_THAT(sets, ElementsAre(Ne(nullptr), nullptr, Ne(nullptr)));
}

TEST_F(DescriptorPoolTest, RunningOutOfHostMemoryLeavesNothingBehind)
{
    const VkSampler sampler = MakeSampler();
    const Bindings bindings = {Binding(1, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_ALL, &sampler),
                               Binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC)};
    const auto layoutInfo = SetLayoutInfo(bindings);
    const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_SAMPLER, 2}, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2}};
    const VkDescriptorPoolCreateInfo poolInfo = {
        VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO, nullptr, CanFree, 2, 2, sizes};

    StrictAllocator allocator;
    const VkAllocationCallbacks* callbacks = allocator.Callbacks();
    ForEachFailingAllocation(allocator, [&] {
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
        VkDescriptorPool pool = VK_NULL_HANDLE;
        VkDescriptorSet sets[2];

        VkResult result = vkCreateDescriptorSetLayout(m_device, &layoutInfo, callbacks, &layout);
        const std::vector layouts = {layout, layout};
        const auto pipelineInfo = PipelineLayoutInfo(layouts);
        if (result == VK_SUCCESS) result = vkCreatePipelineLayout(m_device, &pipelineInfo, callbacks, &pipelineLayout);
        if (result == VK_SUCCESS) result = vkCreateDescriptorPool(m_device, &poolInfo, callbacks, &pool);
        if (result == VK_SUCCESS) result = AllocateSets(pool, layouts, sets);
        EXPECT_EQ(result, allocator.HasFailed() ? VK_ERROR_OUT_OF_HOST_MEMORY : VK_SUCCESS);

        // Destroying a null handle does nothing in Vulkan, so the same three calls clean up
        // wherever the sequence stopped. The sets need no call, since they go with their pool.
        vkDestroyDescriptorSetLayout(m_device, layout, callbacks);
        vkDestroyPipelineLayout(m_device, pipelineLayout, callbacks);
        vkDestroyDescriptorPool(m_device, pool, callbacks);
    });
}

} // namespace
