/*
 * Binds pages of memory to buffers and images through the Vulkan sparse calls and checks which
 * page ends up behind each address. Most bind tests fill memory with numbered pages, point the
 * fixture's bind info at their own arrays, submit it, and read words back through the resource's
 * GPU address, where the number found names the page of memory. Other tests only ask what block
 * sizes, mip tails and requirements are reported. One fixture opens the device with sparse binding
 * on, the other with the default settings.
 */
#include "backend/state/resources/resource.h"
#include "device/memory/mem_obj.h"
#include "support/resource_fixture.h"

#include <numeric>
#include <set>

namespace {

constexpr VkImageCreateFlags Resident = VK_IMAGE_CREATE_SPARSE_RESIDENCY_BIT;
constexpr uint32_t Page = 4096;
// A mask as in memoryTypeBits, not an index: bit 6 stands for memory type 6.
constexpr uint32_t SparsePageType = 1 << 6;

class SparseTest : public ResourceDriverTest {
protected:
    void SetUp() override
    {
        Open({.settings = {{"FeatureSparseBinding", "1"}, {"FeatureSparseResidencyImage2D", "1"}}});
    }

    // Each page holds its own number, from 1.
    VkDeviceMemory NumberedPages(uint32_t count)
    {
        const VkDeviceMemory memory = MakeMemory({count * Page, Page, SparsePageType});
        void* words = nullptr;
        Require(vkMapMemory(m_device, memory, 0, VK_WHOLE_SIZE, 0, &words));
        // Offsets count 32-bit words, 1024 to a page: page 2 starts at word 2048 and is filled
        // with 3. Counting from 1 keeps 0 free to mean unbound.
        for (uint32_t page = 0; page < count; page++)
            std::fill_n(static_cast<uint32_t*>(words) + page * Page / 4, Page / 4, page + 1);
        vkUnmapMemory(m_device, memory);
        return memory;
    }

    // As the GPU reads it; 0 where nothing is bound.
    static uint32_t WordAt(const ZelResource* resource, uint64_t offset)
    {
        // The result of the read is not checked, so a read that writes nothing leaves 0.
        uint32_t word = 0;
        KrnControl::ReadMemory(resource->GpuAddress(offset), &word, sizeof(word));
        return word;
    }

    // Submits the info as it stands, so a test must fill in its counts and arrays first. They stay
    // for the next call, which submits the same binds again.
    VkResult Bind(VkFence fence = VK_NULL_HANDLE) { return vkQueueBindSparse(Queue(), 1, &info, fence); }

    VkBindSparseInfo info = VkStruct<VkBindSparseInfo>(VK_STRUCTURE_TYPE_BIND_SPARSE_INFO);
};

TEST_F(SparseTest, ReportsStandardBlocks)
{
    using Blocks = std::vector<std::array<uint32_t, 3>>; // aspect, width, height
    const auto query = [this](VkFormat format, uint32_t samples, VkImageUsageFlags usage = VK_IMAGE_USAGE_SAMPLED_BIT,
                              VkImageType type = VK_IMAGE_TYPE_2D) {
        const VkPhysicalDeviceSparseImageFormatInfo2 question = {
            {}, nullptr, format, type, static_cast<VkSampleCountFlagBits>(samples), usage, VK_IMAGE_TILING_OPTIMAL};
        std::array<VkSparseImageFormatProperties2, 3> answers = {};
        // Goes in as the room in the array and comes back as the number of answers written; an
        // unsupported combination gives 0 and so an empty list.
        uint32_t count = answers.size();
        vkGetPhysicalDeviceSparseImageFormatProperties2(m_physicalDevice, &question, &count, answers.data());

        Blocks blocks;
        for (const auto& [sType, next, answer] : std::span(answers).first(count))
            blocks.push_back({answer.aspectMask, answer.imageGranularity.width, answer.imageGranularity.height});
        return blocks;
    };
    // These blocks hold 64 KiB: 128 x 128 texels of 4 bytes here, and 32 x 64 texels of 4 bytes
    // with 8 samples below.
    EXPECT_EQ(query(VK_FORMAT_R8G8B8A8_UNORM, 1), (Blocks{{1, 128, 128}}));
    EXPECT_EQ(query(VK_FORMAT_R8G8B8A8_UNORM, 8), (Blocks{{1, 32, 64}}));
    // Aspects 2 and 4 are depth and stencil, each with an entry of its own.
    EXPECT_EQ(query(VK_FORMAT_D32_SFLOAT_S8_UINT, 2), (Blocks{{2, 64, 64}, {4, 64, 64}}));
    EXPECT_EQ(query(VK_FORMAT_R32G32B32A32_UINT, 8), Blocks{});
    EXPECT_EQ(query(VK_FORMAT_R8G8B8_UNORM, 1), Blocks{});
    EXPECT_EQ(query(VK_FORMAT_R8_UNORM, 1, VK_IMAGE_USAGE_STORAGE_BIT), Blocks{});
    EXPECT_EQ(query(VK_FORMAT_R8_UNORM, 1, 0, VK_IMAGE_TYPE_3D), Blocks{});
}

TEST_F(SparseTest, MipTailRunsToTheEndOfTheLayer)
{
    const VkImage image = MakeUnboundImage({.format = VK_FORMAT_A2B10G10R10_UNORM_PACK32,
                                            .width = 128,
                                            .height = 128,
                                            .levels = 8,
                                            .layers = 2,
                                            .flags = Resident});
    VkSparseImageMemoryRequirements requirements = {};
    uint32_t count = 1;
    vkGetImageSparseMemoryRequirements(m_device, image, &count, &requirements);

    // Level 0 takes 16 pages, the next two 4 and 2, and each further level 1.
    EXPECT_EQ(requirements.imageMipTailFirstLod, 1u);
    EXPECT_EQ(requirements.imageMipTailOffset, 16 * Page);
    // Levels 1 to 7: 4 + 2 + 5 x 1 pages.
    EXPECT_EQ(requirements.imageMipTailSize, 11 * Page);
    // One whole layer, 16 + 11 pages, so the tail of layer 1 starts at page 16 + 27 = 43.
    EXPECT_EQ(requirements.imageMipTailStride, 27 * Page);
    EXPECT_EQ(FromHandle(image)->MemoryRequirements().memoryTypeBits, SparsePageType);

    // Hides the fixture's bind info, which this test does not use.
    const VkImageSparseMemoryRequirementsInfo2 info = {.image = image};
    VkSparseImageMemoryRequirements2 extended = {};
    vkGetImageSparseMemoryRequirements2(m_device, &info, &count, &extended);
    EXPECT_EQ(extended.memoryRequirements.imageMipTailStride, 27 * Page);
}

TEST_F(SparseTest, BufferBindsGoInBatchesAndSignalAfterwards)
{
    constexpr uint32_t Count = 514;
    const VkBuffer buffer = MakeUnboundBuffer(Count * Page, 0, VK_BUFFER_CREATE_SPARSE_RESIDENCY_BIT);
    const VkDeviceMemory memory = NumberedPages(Count);
    // Buffer page i gets memory page 513 - i, so a bind that ignored the memory offset would show.
    std::vector<VkSparseMemoryBind> binds;
    for (uint64_t i = 0; i < Count; i++)
        binds.push_back({i * Page, Page, memory, (Count - 1 - i) * Page, 0});
    // Replaces the bind of page 513 with one that unbinds page 1. Page 1 was bound early in the
    // same list, so it reads 0 only if the batches keep the order of the binds.
    binds.back() = {Page, Page, VK_NULL_HANDLE, 0, 0};

    const VkSparseBufferMemoryBindInfo bufferBinds = {buffer, Count, binds.data()};
    info.bufferBindCount = 1;
    info.pBufferBinds = &bufferBinds;
    const VkFence fence = MakeFence();
    ASSERT_VK(Bind(fence));
    EXPECT_VK(Wait(fence));
    EXPECT_EQ(KrnControl::CallCount("krn_memory_bind"), 2u);
    EXPECT_EQ(WordAt(FromHandle(buffer), 0), Count);
    EXPECT_EQ(WordAt(FromHandle(buffer), Page), 0u);
    // Page 512 got memory page 1, whose number is 2; it lies near the end of the list.
    EXPECT_EQ(WordAt(FromHandle(buffer), 512 * Page), 2u);

    // The buffer binds are still in the info, so a submission that went ahead despite the failed
    // wait would raise the call count.
    const VkSemaphore neverSignaled = MakeSemaphore();
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &neverSignaled;
    EXPECT_EQ(Bind(), VK_ERROR_DEVICE_LOST);
    EXPECT_EQ(KrnControl::CallCount("krn_memory_bind"), 2u);
}

// The sparse memory types are not there, and have no alignment to give.
using SparseBindingOffTest = ResourceDriverTest;

TEST_F(SparseBindingOffTest, ASparseBufferKeepsItsOwnAlignment)
{
    Open();
    // 12388 bytes, not a whole number of pages, so that rounding up for the sparse buffer alone
    // would show in its size.
    const VkDeviceSize size = 3 * Page + 100;
    const VkBuffer ordinary = MakeUnboundBuffer(size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    const VkBuffer sparse =
        MakeUnboundBuffer(size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, VK_BUFFER_CREATE_SPARSE_BINDING_BIT);
    VkMemoryRequirements expected = {};
    VkMemoryRequirements requirements = {};
    vkGetBufferMemoryRequirements(m_device, ordinary, &expected);
    vkGetBufferMemoryRequirements(m_device, sparse, &requirements);
    // Otherwise two alignments of 0 would pass as equal.
    ASSERT_NE(expected.alignment, 0u);
    EXPECT_EQ(requirements.alignment, expected.alignment);
    EXPECT_EQ(requirements.size, expected.size);
}

TEST_F(SparseTest, ImageBindBacksExactlyItsRegion)
{
    const VkImage handle = MakeUnboundImage({.width = 256, .height = 256, .layers = 2, .flags = Resident});
    const TavResource& image = AsTav(*FromHandle(handle));
    // The first bind covers the lower right 128 x 128 block of layer 1: its width of 100 counts as
    // a whole block, and its height of 500 ends at the image's edge. It skips memory page 1. The
    // second starts at row 512 of an image 256 rows high and must back nothing.
    const VkSparseImageMemoryBind binds[] = {
        {{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1}, {128, 128, 0}, {100, 500, 1}, NumberedPages(17), Page, 0},
        {{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0}, {0, 512, 0}, {128, 128, 1}, NumberedPages(1), 0, 0},
    };
    const VkSparseImageMemoryBindInfo imageBinds = {handle, 2, binds};
    info.imageBindCount = 1;
    info.pImageBinds = &imageBinds;
    ASSERT_VK(Bind());

    const ZelSubResourcePlane& plane = image.SubResource(0).planes[0];
    std::set<uint32_t> pages;
    for (uint32_t y = 0; y < 256; y += 4) {
        for (uint32_t x = 0; x < 256; x += 8) {
            // Adding one slice pitch to the plane of layer 0 leads to layer 1.
            const uint32_t page = WordAt(&image, plane.offset + plane.slicePitch +
                                                     image.MacroTileOffset(image.Format(), x, y, plane.rowPitch));
            ASSERT_EQ(page != 0, x >= 128 && y >= 128) << x << ", " << y;
            pages.insert(page);
        }
    }
    // The 0 of the unbound texels, and 16 different pages for 128 x 128 texels of 4 bytes.
    EXPECT_EQ(pages.size(), 1u + 16);
    // Number 1 would come from the skipped page of the first memory or from the second bind's only
    // page.
    EXPECT_FALSE(pages.contains(1));
}

TEST_F(SparseTest, OpaqueBindInitialisesOnlyTheFlagPages)
{
    // Each layer is one page of flags and four of pixels.
    const VkImage image = MakeUnboundImage({.layers = 2, .flags = Resident});
    // Covers image pages 4 to 6 with the memory pages numbered 2 to 4: the last pixels of layer 0,
    // the flags of layer 1 and its first pixels.
    const VkSparseMemoryBind bind = {4 * Page, 3 * Page, NumberedPages(4), Page, 0};
    const VkSparseImageOpaqueMemoryBindInfo opaque = {image, 1, &bind};
    info.imageOpaqueBindCount = 1;
    info.pImageOpaqueBinds = &opaque;
    ASSERT_VK(Bind());

    EXPECT_EQ(WordAt(FromHandle(image), 5 * Page - 4), 2u);
    // The flag page held 3 before the bind, so all ones, in its first and last word, show that the
    // bind wrote it. The words on either side keep their page numbers.
    EXPECT_EQ(WordAt(FromHandle(image), 5 * Page), ~0u);
    EXPECT_EQ(WordAt(FromHandle(image), 6 * Page - 4), ~0u);
    EXPECT_EQ(WordAt(FromHandle(image), 6 * Page), 4u);
}

} // namespace
