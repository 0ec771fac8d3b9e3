/*
 * Compares what images, buffers and memory objects report with numbers worked out in the tests:
 * sizes, usable memory types, subresource layouts, and GPU addresses after binding. The tests make
 * objects through the fixture, then query them through Vulkan calls or through the driver object
 * behind the handle. The image figures rest on the fixture's defaults, 64 by 64 texels of four
 * bytes, so a change to those defaults changes the expected numbers. Two tests also make host
 * allocations fail and expect VK_ERROR_OUT_OF_HOST_MEMORY.
 */
#include "common/int_math.h"
#include "device/memory/mem_obj.h"
#include "support/resource_fixture.h"

namespace {

constexpr VkFormat Nv12 = VK_FORMAT_G8_B8R8_2PLANE_420_UNORM;

TEST_F(ResourceTest, MemoryTypesFollowTilingAndTransferUse)
{
    const auto requirements = [this](VkBufferUsageFlags usage) {
        return FromHandle(MakeUnboundBuffer(100, usage))->MemoryRequirements();
    };
    EXPECT_EQ(requirements(0).size, 128u);
    // Each set bit is a usable memory type: 0x7 allows types 0, 1 and 2, and adding the transfer
    // source usage takes away type 1, which leaves 0x5.
    EXPECT_EQ(requirements(VK_BUFFER_USAGE_TRANSFER_DST_BIT).memoryTypeBits, 0x7u);
    EXPECT_EQ(requirements(VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT).memoryTypeBits, 0x5u);
    EXPECT_EQ(
        FromHandle(MakeUnboundImage({.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT}))->MemoryRequirements().memoryTypeBits,
        0x1u);
}

TEST_F(ResourceTest, BuffersOf4GiBAreRefused)
{
    auto info = VkStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    // The first size is one byte short of 4 GiB and is still refused. The second would look like
    // 16 bytes if it were cut to 32 bits, so it needs a check on the full 64-bit value.
    for (const uint64_t size : {Bit64(32) - 1, Bit64(32) + 16}) {
        info.size = size;
        VkBuffer buffer = VK_NULL_HANDLE;
        EXPECT_EQ(vkCreateBuffer(m_device, &info, nullptr, &buffer), VK_ERROR_OUT_OF_DEVICE_MEMORY);
    }
}

TEST_F(ResourceTest, DisjointPlanesHaveTheirOwnBindings)
{
    const VkImage image = MakeUnboundImage({.format = Nv12, .flags = VK_IMAGE_CREATE_DISJOINT_BIT});
    const VkImagePlaneMemoryRequirementsInfo plane = {VK_STRUCTURE_TYPE_IMAGE_PLANE_MEMORY_REQUIREMENTS_INFO, nullptr,
                                                      VK_IMAGE_ASPECT_PLANE_1_BIT};
    const VkImageMemoryRequirementsInfo2 info = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2, &plane, image};
    // Both flags start as VK_TRUE, so the check below passes only if the driver writes VK_FALSE
    // itself.
    VkMemoryDedicatedRequirements dedicated = {VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS, nullptr, VK_TRUE,
                                               VK_TRUE};
    VkMemoryRequirements2 requirements = {VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, &dedicated, {}};
    vkGetImageMemoryRequirements2(m_device, &info, &requirements);
    // Plane 1 has 32 by 32 chroma texels of two bytes: 64 bytes in each of 32 rows.
    EXPECT_EQ(requirements.memoryRequirements.size, 64u * 32);
    EXPECT_FALSE(dedicated.requiresDedicatedAllocation);

    const VkDeviceMemory memory = MakeMemory({8192, 64, 1});
    const VkBindImagePlaneMemoryInfo bindPlane = {VK_STRUCTURE_TYPE_BIND_IMAGE_PLANE_MEMORY_INFO, nullptr,
                                                  VK_IMAGE_ASPECT_PLANE_1_BIT};
    // Plane 1 is put below plane 0, so its address cannot come out right by adding a plane offset
    // to the first binding.
    const VkBindImageMemoryInfo binds[] = {
        {VK_STRUCTURE_TYPE_BIND_IMAGE_MEMORY_INFO, nullptr, image, memory, 4096},
        {VK_STRUCTURE_TYPE_BIND_IMAGE_MEMORY_INFO, &bindPlane, image, memory, 64},
    };
    ASSERT_VK(vkBindImageMemory2(m_device, 2, binds));
    EXPECT_EQ(FromHandle(image)->PlaneGpuAddress(0, 0, 0), FromHandle(memory)->GpuAddress() + 4096);
    EXPECT_EQ(FromHandle(image)->PlaneGpuAddress(0, 1, 0), FromHandle(memory)->GpuAddress() + 64);
}

TEST_F(ResourceTest, ReportsSubresourceLayouts)
{
    using Layout = std::array<uint64_t, 5>; // offset, size, row, array and depth pitch
    const auto layoutOf = [this](ImageOptions options, VkImageSubresource subresource) {
        options.tiling = VK_IMAGE_TILING_LINEAR;
        VkSubresourceLayout layout = {};
        vkGetImageSubresourceLayout(m_device, MakeUnboundImage(options), &subresource, &layout);
        return std::bit_cast<Layout>(layout);
    };
    // Level 0 takes 64 * 64 * 4 = 16384 bytes and level 1 takes 32 * 32 * 4 = 4096, so a layer
    // spans 20480. Level 1 of layer 3 thus starts at 61440 + 16384 = 77824.
    EXPECT_EQ(layoutOf({.levels = 2, .layers = 4}, {VK_IMAGE_ASPECT_COLOR_BIT, 1, 3}),
              (Layout{16384 + 3 * 20480, 4096, 128, 20480, 0}));
    EXPECT_EQ(layoutOf({.depth = 3}, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0}), (Layout{0, 3 * 16384, 256, 0, 16384}));
    EXPECT_EQ(layoutOf({.format = Nv12}, {VK_IMAGE_ASPECT_PLANE_1_BIT, 0, 0}), (Layout{4096, 2048, 64, 0, 0}));
}

TEST_F(ResourceTest, ImageOverABufferTakesTheAspectsFormatAndTheBuffersPacking)
{
    const ZelResource& buffer = *FromHandle(MakeBuffer(8192, VK_BUFFER_USAGE_TRANSFER_SRC_BIT));
    // The width comes from the image's aspect, 32 for half-width chroma. The row pitch comes from
    // the buffer's row length of 70 texels times the texel size of the aspect: 70 * 2 = 140, 70 *
    // 1 = 70 and 70 * 4 = 280.
    const struct {
        VkFormat imageFormat;
        ZelImageAspectFlags aspect;
        _ZPXPIXELFORMAT format;
        uint32_t width;
        uint32_t rowPitch;
    } cases[] = {
        {Nv12, ZelAspectPlane1, ZPX_FORMAT_PLANE_CBCR8, 32, 140},
        {VK_FORMAT_D24_UNORM_S8_UINT, ZelAspectStencil, ZPX_FORMAT_S8_UINT, 64, 70},
        {VK_FORMAT_D32_SFLOAT_S8_UINT, ZelAspectDepth, ZPX_FORMAT_D32_FLOAT, 64, 280},
    };
    for (const auto& c : cases) {
        ZelResource* view = FromHandle(MakeUnboundImage({.format = c.imageFormat}))
                                ->CreateTextureViewOfBuffer(Device().Allocator(), ZelScopeCommand, buffer, 0,
                                                            {.width = 70, .height = 3}, 24, c.aspect);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->Format(), c.format);
        EXPECT_EQ(view->SubResource(0).width, c.width);
        // Index 1 lies one buffer image height of three rows further on, so the chroma case
        // expects 24 + 3 * 140 = 444.
        EXPECT_EQ(view->PlaneGpuAddress(0, 0, 1), buffer.GpuAddress() + 24 + 3 * c.rowPitch);
        ZelDrop(view);
    }
}

TEST_F(ResourceTest, FailedAllocationsLeaveNothingBehind)
{
    const VkExternalMemoryImageCreateInfo external = {VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO, nullptr,
                                                      VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT};
    const VkImageCreateInfo info =
        ImageOptions{.format = VK_FORMAT_D32_SFLOAT_S8_UINT, .flags = VK_IMAGE_CREATE_DISJOINT_BIT, .next = &external}
            .Info();
    ForEachFailingAllocation(m_allocator, [&] {
        VkImage image = VK_NULL_HANDLE;
        const VkResult result = vkCreateImage(m_device, &info, nullptr, &image);
        // A handle must come with success and a null handle with the error, so a failing call that
        // still wrote a handle is caught too.
        EXPECT_EQ(result, image ? VK_SUCCESS : VK_ERROR_OUT_OF_HOST_MEMORY);
        vkDestroyImage(m_device, image, nullptr);
    });
}

TEST_F(ResourceTest, CacheMaintenanceResolvesWholeSizeAndReportsAFailedAllocation)
{
    const VkDeviceMemory memory = MakeMemory({65536, 64, 0x2});
    const VkMappedMemoryRange range = {VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, memory, 4096, VK_WHOLE_SIZE};
    const GpuRecorder recorder;
    ASSERT_VK(vkInvalidateMappedMemoryRanges(m_device, 1, &range));
    ASSERT_EQ(KrnControl::Recording().cacheOperations.size(), 1u);
    // VK_WHOLE_SIZE reaches from the offset to the end of the memory: 65536 - 4096 = 61440.
    EXPECT_EQ(KrnControl::Recording().cacheOperations[0].size, 61440u);

    // Armed only now, so that the invalidation above runs undisturbed and the flush meets the
    // failure.
    m_allocator.FailCall(0);
    EXPECT_EQ(vkFlushMappedMemoryRanges(m_device, 1, &range), VK_ERROR_OUT_OF_HOST_MEMORY);
}

TEST_F(ResourceTest, BuffersAreMeasuredAndBoundInABatch)
{
    const VkBuffer first = MakeUnboundBuffer(1000, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    const VkBuffer second = MakeUnboundBuffer(1000, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    const VkBufferMemoryRequirementsInfo2 info = {.buffer = first};
    VkMemoryRequirements2 needs = {};
    vkGetBufferMemoryRequirements2(m_device, &info, &needs);
    ASSERT_GE(needs.memoryRequirements.size, 1000u);

    const VkDeviceMemory memory = MakeMemory({8192, 1, needs.memoryRequirements.memoryTypeBits});
    // The higher offset comes first and the second entry leaves its offset at 0, so the addresses
    // differ by 4096 only if each entry is applied with its own offset.
    const VkBindBufferMemoryInfo binds[] = {{.buffer = first, .memory = memory, .memoryOffset = 4096},
                                            {.buffer = second, .memory = memory}};
    ASSERT_VK(vkBindBufferMemory2(m_device, 2, binds));
    EXPECT_NE(FromHandle(second)->GpuAddress(), 0u);
    EXPECT_EQ(FromHandle(first)->GpuAddress(), FromHandle(second)->GpuAddress() + 4096);
}

} // namespace
