/*
 * Checks which allocator serves a request, and what the allocation helpers do with sizes,
 * alignments and failures at the edge of what they accept. Where callbacks matter, a
 * StrictAllocator supplies the stack, counts the calls and can make one fail; other cases pass a
 * null stack to do without callbacks. Each test makes its own allocator and frees what it
 * allocated, so the tests share no state and need no order.
 */
#include "platform/allocator.h"

#include "platform/array.h"
#include "support/strict_allocator.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

using testing::Each;
using testing::ElementsAre;

TEST(AllocatorTest, ScopeChoosesTheNodeByItsLevel)
{
    // The nodes form a chain from the command level outwards to the instance, each pointing to the
    // next wider one.
    const ZelAllocatorStack instance = {.level = ZelScopeInstance};
    const ZelAllocatorStack device = {.level = ZelScopeDevice, .next = &instance};
    const ZelAllocatorStack object = {.level = ZelScopeObject, .next = &device};
    const ZelAllocatorStack command = {.level = ZelScopeCommand, .next = &object};

    // A scope without a node of its own falls to the next wider level: an object asked of a chain
    // that starts at the device gets the device, and the cache scope gets the object. The library
    // scope, an empty chain and a number outside the known scopes give null.
    const struct {
        const ZelAllocatorStack* top;
        ZelSystemAllocationScope scope;
        const ZelAllocatorStack* expected;
    } cases[] = {
        {&command, ZelScopeCommand, &command},   {&command, ZelScopeObject, &object},
        {&command, ZelScopeCache, &object},      {&command, ZelScopeDevice, &device},
        {&command, ZelScopeInstance, &instance}, {&command, ZelScopeLibrary, nullptr},
        {&device, ZelScopeObject, &device},      {&instance, ZelScopeDevice, &instance},
        {nullptr, ZelScopeObject, nullptr},      {&command, static_cast<ZelSystemAllocationScope>(6), nullptr},
    };
    for (const auto& [top, scope, expected] : cases)
        EXPECT_EQ(GetAllocator(top, scope), expected) << "scope " << scope;
}

TEST(AllocatorTest, MemoryIsZeroedAndAlignedThoughTheCallerAsksForOneByte)
{
    StrictAllocator allocator;
    auto* memory = static_cast<uint8_t*>(ZelCalloc(allocator.Stack(), 40, 1, ZelScopeObject, ZelAllocZero));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % alignof(std::max_align_t), 0u);
    EXPECT_THAT(std::vector(memory, memory + 40), Each(0));

    // Marks the last byte of the old block, to show that growing from 40 to 80 bytes carries all
    // of it over.
    memory[39] = 7;
    memory = static_cast<uint8_t*>(ZelRealloc(allocator.Stack(), memory, 80, 1, ZelScopeObject, 0));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(memory[39], 7);
    ZelFree(allocator.Stack(), memory, ZelScopeObject);
}

TEST(AllocatorTest, RefusesEmptyOverflowingAndUnalignableRequests)
{
    StrictAllocator allocator;
    EXPECT_EQ(ZelCalloc(allocator.Stack(), 0, 1, ZelScopeObject, 0), nullptr);
    // Rounding this size up to a multiple of 16 would wrap round to 0. The call count below shows
    // that the request is refused before it reaches the callbacks.
    EXPECT_EQ(ZelCalloc(allocator.Stack(), UINT64_MAX - 3, 16, ZelScopeObject, ZelAllocAligned), nullptr);
    EXPECT_EQ(allocator.CallCount(), 0u);

    // An alignment is first rounded up to a multiple of 8 and must then be a power of two: 24 is
    // not, 256 is.
    EXPECT_EQ(ZelCalloc(nullptr, 8, 20, ZelScopeObject, ZelAllocAligned), nullptr); // rounds to 24
    void* memory = ZelCalloc(nullptr, 8, 250, ZelScopeObject, ZelAllocAligned);     // rounds to 256
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % 256, 0u);
    ZelFree(nullptr, memory, ZelScopeObject);
}

TEST(AllocatorTest, InternalAndLibraryMemoryBypassTheCallbacks)
{
    StrictAllocator allocator;
    void* internal = ZelCalloc(allocator.Stack(), 24, 1, ZelScopeDevice, ZelAllocInternal);
    void* library = ZelCalloc(allocator.Stack(), 100, 1, ZelScopeLibrary, ZelAllocInternal);
    EXPECT_EQ(allocator.CallCount(), 0u);
    // Only the 24 bytes of device scope are reported as internal; the 100 bytes of library scope
    // are not.
    EXPECT_EQ(allocator.InternalBytes(), 24u);

    // Freed with the same scope, size and flags that were given at allocation.
    ZelFree(allocator.Stack(), library, ZelScopeLibrary, 100, ZelAllocInternal);
    ZelFree(allocator.Stack(), internal, ZelScopeDevice, 24, ZelAllocInternal);
}

TEST(ArrayTest, ResizeKeepsTheElementsAlsoWhenItFails)
{
    StrictAllocator allocator;
    ZelArray<int> array;
    ASSERT_EQ(array.Assign(allocator.Stack(), ZelScopeObject, std::array{1, 2}), ZelSuccess);

    // Makes the next allocation fail, which is the one that growing from 2 to 3 elements needs.
    allocator.FailCall(0);
    EXPECT_EQ(array.Resize(allocator.Stack(), ZelScopeObject, 3), ZelErrorOutOfHostMemory);
    // Fails by its size alone: this many elements of 4 bytes are more than size_t can count.
    EXPECT_EQ(array.Resize(allocator.Stack(), ZelScopeObject, SIZE_MAX / 2), ZelErrorOutOfHostMemory);
    ASSERT_EQ(array.Resize(allocator.Stack(), ZelScopeObject, 3), ZelSuccess);
    // The first two elements have survived both failures, and the new one is zero.
    EXPECT_THAT(std::vector(array.begin(), array.end()), ElementsAre(1, 2, 0));
}

TEST(AllocatorTest, AStringIsCopiedWithItsTerminator)
{
    char* copy = ZelStrDup(nullptr, ZelScopeObject, "tile");
    EXPECT_STREQ(copy, "tile");
    ZelFree(nullptr, copy, ZelScopeObject);
    // A null string gives null and not an empty copy.
    EXPECT_EQ(ZelStrDup(nullptr, ZelScopeObject, nullptr), nullptr);
}

TEST(AllocatorTest, EachTagIsNamedByItsNumber)
{
    const std::vector<std::string> names = {
        "Any",           "MemObj",
        "Compiler",      "BltLib",
        "Instance",      "PhysicalDevice",
        "Device",        "Queue",
        "CommandBuffer", "DeviceMemory",
        "Buffer",        "BufferView",
        "Image",         "ImageView",
        "ShaderModule",  "Pipeline",
        "PipelineCache", "PipelineLayout",
        "Sampler",       "SamplerYCbCrConversion",
        "DescriptorSet", "DescriptorSetLayout",
        "Fence",         "Semaphore",
        "Event",         "QueryPool",
        "Framebuffer",   "RenderPass",
        "Program",       "CommandPool",
        "Query",         "Unknown",
    };
    for (uint32_t tag = 0; tag < names.size(); tag++)
        EXPECT_EQ(ZelMemTypeToString(static_cast<ZelMemType>(tag)), names[tag]) << tag;
    // The table has 32 names, so 32 is the first number beyond it and gets the same name as 0.
    EXPECT_STREQ(ZelMemTypeToString(static_cast<ZelMemType>(names.size())), "Any");
}

} // namespace
