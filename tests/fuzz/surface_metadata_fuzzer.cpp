// The input is what another process has put in the metadata block of shared memory. Its first byte chooses the image
// and who copies it; the others replace the start of a true block. An image that can be bound is then copied out and
// in, which must stay within its memory and the application's buffer.
#include "core/objects/resources/surface_metadata.h"
#include "device/memory/mem_obj.h"
#include "fuzz/fuzz_target.h"
#include "support/standalone_driver.h"

#include <unistd.h>

#include <cstring>

namespace {

constexpr auto OpaqueFd = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
constexpr VkExternalMemoryImageCreateInfo SharedByFd = {VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO, nullptr,
                                                        OpaqueFd};

// Bytes kept behind the room for a copy in the staging buffer. A changed byte there shows that a
// copy out wrote too far.
constexpr size_t GuardBytes = 16;
constexpr uint8_t GuardValue = 0xa5;

struct ImageCase {
    ImageOptions options;
    VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT; // the one to copy
    uint32_t bytesPerTexel = 4;                            // at most

    // Room for the largest level. Each level is copied to the start of the buffer, so the sizes
    // are not added up. An image of 40 by 20 with two layers and a depth of one needs 40 * 20 * 2
    // * 4 = 6400 bytes. For ASTC 4x4 one byte per texel is exact, as a block of 16 texels takes 16
    // bytes.
    size_t CopyBytes() const { return options.width * options.height * options.depth * options.layers * bytesPerTexel; }
};

// The first byte of an input selects by position, so inserting or reordering entries changes what
// saved inputs mean.
constexpr ImageCase Images[] = {
    {{.width = 40, .height = 20, .tiling = VK_IMAGE_TILING_LINEAR}},
    {{.width = 40, .height = 20, .levels = 2, .layers = 2}},
    {{.format = VK_FORMAT_R8_UNORM, .width = 8, .height = 8},
     VK_IMAGE_ASPECT_COLOR_BIT,
     1}, // its rows are mostly padding
    {{.width = 20, .height = 8, .depth = 4, .levels = 2}},
    {{.format = VK_FORMAT_D16_UNORM, .width = 64, .height = 16}, VK_IMAGE_ASPECT_DEPTH_BIT, 2},
    {{.format = VK_FORMAT_D32_SFLOAT_S8_UINT, .width = 16, .height = 16}, VK_IMAGE_ASPECT_STENCIL_BIT, 1},
    {{.format = VK_FORMAT_G8_B8_R8_3PLANE_420_UNORM, .width = 32, .height = 16}, VK_IMAGE_ASPECT_PLANE_0_BIT, 1},
    {{.format = VK_FORMAT_ASTC_4x4_UNORM_BLOCK, .width = 32, .height = 16, .levels = 2}, VK_IMAGE_ASPECT_COLOR_BIT, 1},
};
constexpr size_t ImageCount = std::size(Images);

VkImageCreateInfo SharedInfo(ImageOptions options)
{
    // The options are a copy, so the table stays as it is. The chained structure is a namespace
    // constant because the returned info still points to it.
    options.next = &SharedByFd;
    return options.Info();
}

// Exporter and importer in one.
class Sharer : public StandaloneDriver {
public:
    explicit Sharer(const SettingValues& settings)
    {
        Open({.settings = settings});
        m_commands = MakeCommandBuffer();
        // Exported in the order of the table, so one index serves both Images and m_exports.
        for (const ImageCase& image : Images)
            m_exports.push_back(Export(image));
    }

    // Without the levels that the image does not have, on which mutations would be wasted. It admits to no more width
    // than it must, so that a single mutation can lay claim to the padding.
    FuzzInput SeedBlock(size_t index) const
    {
        const ImageOptions& options = Images[index].options;
        surface_metadata block;
        std::memcpy(&block, m_exports[index].trueBlock.data(), sizeof(block));
        uint32_t& width = block.levels[0].planes[0].width;
        width = std::min(width, options.width);

        FuzzInput bytes;
        AppendBytes(bytes, std::span(&block, 1));
        // Cut behind the last level that the image has: with two levels, levels 0 and 1 remain.
        // Import fills in the rest from the true block.
        bytes.resize(offsetof(surface_metadata, levels) + options.levels * sizeof(surface_metadata::Level));
        return bytes;
    }

    // Whether the driver took the block.
    bool Import(size_t index, std::span<const uint8_t> block)
    {
        const Exported& exported = m_exports[index];
        // The memory is shared by all inputs for this image, so the true block is restored first.
        // The input then replaces its start: 10 bytes of input change 10 bytes, and input beyond
        // the block is ignored.
        std::ranges::copy(exported.trueBlock, exported.block.begin());
        std::copy_n(block.begin(), std::min(block.size(), exported.block.size()), exported.block.begin());

        // The block must be complete by now, as importing and binding work with what it says.
        // Either may refuse it, which is a normal result and not a failure of the test.
        const VkDeviceMemory memory = ImportMemory(exported);
        if (!memory) return false;

        const VkImageCreateInfo info = SharedInfo(Images[index].options);
        VkImage image = VK_NULL_HANDLE;
        Require(vkCreateImage(m_device, &info, nullptr, &image));
        const bool bound = vkBindImageMemory(m_device, image, memory, 0) == VK_SUCCESS;
        if (bound) CopyOutAndIn(image, Images[index], exported.staging);

        // Done also when binding was refused. The image goes before the memory it may be bound to.
        vkDestroyImage(m_device, image, nullptr);
        vkFreeMemory(m_device, memory, nullptr);
        return bound;
    }

private:
    // What one image keeps for all inputs: block looks straight into the exported memory, while
    // trueBlock is a copy of what the driver wrote there, taken before any input touches it.
    struct Exported {
        VkDeviceMemory memory;
        VkMemoryRequirements requirements;
        std::span<uint8_t> block;
        FuzzInput trueBlock;
        VkBuffer staging;
    };

    Exported Export(const ImageCase& imageCase)
    {
        const ImageOptions& options = imageCase.options;
        const VkImage image = Make(vkCreateImage, vkDestroyImage, SharedInfo(options));
        const VkMemoryRequirements requirements = FromHandle(image)->MemoryRequirements();
        const VkExportMemoryAllocateInfo byFd = {VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO, nullptr, OpaqueFd};
        // Chained to the export structure, so that a single allocation is both dedicated to the
        // image and exportable.
        const VkMemoryDedicatedAllocateInfo dedicated = {VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO, &byFd,
                                                         image};
        const VkDeviceMemory memory = MakeMemory(requirements, &dedicated);

        // The block takes up the last bytes of the memory, behind the image's own data.
        const auto block = std::span(FromHandle(memory)->HostAddress<uint8_t>(), FromHandle(memory)->Size())
                               .last(sizeof(surface_metadata));
        // Used in both directions, and larger than any copy by the guard.
        const VkBuffer staging = MakeBuffer(imageCase.CopyBytes() + GuardBytes,
                                            VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        return {memory, requirements, block, FuzzInput(block.begin(), block.end()), staging};
    }

    // Null when it is refused.
    VkDeviceMemory ImportMemory(const Exported& exported) const
    {
        const VkMemoryGetFdInfoKHR get = {VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR, nullptr, exported.memory, OpaqueFd};
        VkImportMemoryFdInfoKHR import = {VK_STRUCTURE_TYPE_IMPORT_MEMORY_FD_INFO_KHR, nullptr, OpaqueFd};
        // Each call gives a new descriptor, which belongs to this function until an import
        // succeeds.
        Require(vkGetMemoryFdKHR(m_device, &get, &import.fd));

        // The type index is the lowest bit that is set: bits of binary 1100 give type 2.
        const VkMemoryAllocateInfo info = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, &import, exported.requirements.size,
                                           Low32(std::countr_zero(exported.requirements.memoryTypeBits))};
        VkDeviceMemory memory = VK_NULL_HANDLE;
        // A successful import hands the descriptor over to the driver. After a failure it is still
        // ours, and without this close the fuzzer would run out of descriptors.
        if (vkAllocateMemory(m_device, &info, nullptr, &memory) != VK_SUCCESS) close(import.fd);
        return memory;
    }

    void CopyOutAndIn(VkImage image, const ImageCase& imageCase, VkBuffer staging)
    {
        const ImageOptions& options = imageCase.options;
        const auto guard = Bytes(staging).subspan(imageCase.CopyBytes(), GuardBytes);
        // Written afresh each time, so that damage done by one input is not blamed on the next.
        std::ranges::fill(guard, GuardValue);

        // Out first: a copy in that read the guard would make a copy out restore it.
        BeginPrimary(m_commands);
        for (uint32_t level = 0; level < options.levels; level++) {
            // Level 1 of the image of 20 by 8 by 4 is 10 by 4 by 2. A depth of 1 would shift down
            // to 0, so it is held at 1. The buffer offset stays 0 for every level.
            const VkBufferImageCopy region = {
                .imageSubresource = {imageCase.aspect, level, 0, options.layers},
                .imageExtent = {options.width >> level, options.height >> level, std::max(options.depth >> level, 1u)}};
            vkCmdCopyImageToBuffer(m_commands, image, VK_IMAGE_LAYOUT_GENERAL, staging, 1, &region);
            vkCmdCopyBufferToImage(m_commands, staging, image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
        }
        // A copy that can't be recorded shows up here; then nothing is submitted and the guard is
        // not looked at.
        if (vkEndCommandBuffer(m_commands) != VK_SUCCESS) return;
        Require(Submit(Queue(), {.commandBuffers = {m_commands}}));
        // The guard may only be read once the copies have finished.
        Require(vkQueueWaitIdle(Queue()));
        EXPECT_THAT(std::vector(guard.begin(), guard.end()), testing::Each(GuardValue));
    }

    VkCommandBuffer m_commands;
    std::vector<Exported> m_exports;
};

constexpr size_t SharerCount = 2;

Sharer& SharerFor(uint8_t choice)
{
    static Sharer onGpu({});
    static Sharer onCpu(SettingValues{{"PreferSwBltFlags", "0xffffffff"}});
    // The byte divided by 8 chooses the driver and its remainder the image: 3 is image 3 on the
    // first driver, 11 is image 3 on the second, and 19 wraps round to the first again.
    return choice / ImageCount % SharerCount == 0 ? onGpu : onCpu;
}

} // namespace

std::vector<FuzzInput> FuzzSeeds()
{
    std::vector<FuzzInput> seeds;
    for (uint8_t choice = 0; choice < SharerCount * ImageCount; choice++) {
        const FuzzInput block = SharerFor(choice).SeedBlock(choice % ImageCount);
        // An unspoiled block must be accepted, or the fuzzer would start from seeds that never
        // reach the copies.
        EXPECT_TRUE(SharerFor(choice).Import(choice % ImageCount, block));
        // The same layout that FuzzOne takes apart: the choice, then the block.
        AppendBytes(seeds.emplace_back(1, choice), block);
    }
    return seeds;
}

void FuzzOne(std::span<const uint8_t> input)
{
    if (!input.empty()) SharerFor(input[0]).Import(input[0] % ImageCount, input.subspan(1));
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed)
{
    std::minstd_rand random(seed);
    // One time in eight libFuzzer may change anything, including the length and the choice.
    // Otherwise the first byte is kept and the words are counted from the second, where the block
    // starts.
    if (size == 0 || random() % 8 == 0) return LLVMFuzzerMutate(data, size, maxSize);
    MutateWord({data + 1, size - 1}, random);
    return size;
}
