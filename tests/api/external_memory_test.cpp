/*
 * Checks how image memory is shared through file descriptors and Android hardware buffers, and
 * which layouts an importer accepts. For descriptors, an image is created shareable, dedicated
 * exportable memory is made for it, and a surface_metadata block at the very end of that memory
 * carries the layout. A second image bound to the memory, directly or through an imported
 * descriptor, reads the block during vkBindImageMemory and either adopts the layout, keeps its
 * own, or fails with VK_ERROR_OUT_OF_DEVICE_MEMORY. The damage tests therefore write to the block
 * through its host address before they bind. Hardware buffers take their own path, where the
 * layout is settled at image creation for swapchain buffers and at the bind for imported ones.
 */
#include "backend/state/resources/resource.h"
#include "core/objects/resources/surface_metadata.h"
#include "device/memory/mem_obj.h"
#include "support/found_inputs.h"
#include "support/hardware_buffer.h"
#include "support/resource_fixture.h"

#include <unistd.h>

#include <cstring>

namespace {

constexpr auto OpaqueFd = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
// Kept at namespace scope because its address goes into the next pointer of ImageOptions, which
// must stay valid until the image is created.
constexpr VkExternalMemoryImageCreateInfo SharedByFd = {VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO, nullptr,
                                                        OpaqueFd};
constexpr VkExternalMemoryImageCreateInfo SharedAsHardwareBuffer = {VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO,
                                                                    nullptr, ZelHandleTypeHardwareBuffer};

class ExternalMemoryTest : public ResourceTest {
protected:
    // Overwrites options.next, so a chain set by the caller is lost. Images for hardware buffers
    // are made with MakeUnboundImage directly for that reason. The image comes back without
    // memory, and the test has to bind it.
    VkImage Shareable(ImageOptions options)
    {
        options.next = &SharedByFd;
        return MakeUnboundImage(options);
    }

    // The memory is sized by the image's own requirements and tied to that image. The given next
    // structure hangs behind the dedicated one, so a null next gives dedicated memory that is not
    // exportable.
    VkDeviceMemory Dedicated(VkImage image, const void* next)
    {
        const VkMemoryDedicatedAllocateInfo dedicated = {VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO, next, image,
                                                         VK_NULL_HANDLE};
        return MakeMemory(FromHandle(image)->MemoryRequirements(), &dedicated);
    }

    VkDeviceMemory Exportable(VkImage image)
    {
        const VkExportMemoryAllocateInfo exported = {VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO, nullptr, OpaqueFd};
        return Dedicated(image, &exported);
    }

    // A result of -1 stands for a failed export and must come with VK_ERROR_OUT_OF_HOST_MEMORY.
    // Starting fd at 0 makes a call that fails without writing -1 show up as a mismatch. The check
    // does not stop the test, so a caller can still compare the returned value with -1. A valid
    // descriptor belongs to the caller until it is imported.
    int FdOf(VkDeviceMemory memory)
    {
        const VkMemoryGetFdInfoKHR info = {VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR, nullptr, memory, OpaqueFd};
        int fd = 0;
        const VkResult result = vkGetMemoryFdKHR(m_device, &info, &fd);
        EXPECT_EQ(result, fd == -1 ? VK_ERROR_OUT_OF_HOST_MEMORY : VK_SUCCESS);
        return fd;
    }

    // A successful import takes over the descriptor, so the caller must neither close it nor
    // import it again.
    VkDeviceMemory Import(int fd, VkMemoryRequirements requirements)
    {
        const VkImportMemoryFdInfoKHR import = {VK_STRUCTURE_TYPE_IMPORT_MEMORY_FD_INFO_KHR, nullptr, OpaqueFd, fd};
        return MakeMemory(requirements, &import);
    }

    // The block has no stored position. It is found by counting back its size from the end of the
    // memory, so the memory must be visible to the host and its Size must be the same for exporter
    // and importer.
    static std::byte* BlockOf(VkDeviceMemory memory)
    {
        return FromHandle(memory)->HostAddress() + FromHandle(memory)->Size() - sizeof(surface_metadata);
    }
};

TEST_F(ExternalMemoryTest, BlockRecordsTheSizeAndEndsWithItsMagic)
{
    const VkImage image = Shareable({.width = 256, .height = 256, .tiling = VK_IMAGE_TILING_LINEAR});
    // Bits 3 and 4, so memory types 3 and 4 are allowed.
    EXPECT_EQ(FromHandle(image)->MemoryRequirements().memoryTypeBits, 0x18u);

    std::array<uint32_t, 5472 / 4> words;
    std::memcpy(words.data(), BlockOf(Exportable(image)), sizeof(words));
    // The first word is the whole size: 256 * 256 texels of 4 bytes are 262144, and the block's
    // 5472 bytes make it 267616.
    EXPECT_THAT(std::vector(words.begin(), words.begin() + 8), testing::ElementsAre(267616, 0, 64, 28, 1, 1, 0, 1));
    // 0x1560 is 5472, the size of the block itself, followed by the magic as the last word of the
    // memory.
    EXPECT_THAT(std::vector(words.end() - 2, words.end()), testing::ElementsAre(0x1560, 0xDE5CDA7A));
}

TEST_F(ExternalMemoryTest, ImporterTakesTheExportersLayoutWhateverItsOwnSettings)
{
    const SettingValues plain = {{"MktzColorMode", "1"}, {"MktzDepthMode", "1"}, {"LrzMode", "1"}};
    // The list mixes mip chains, layers, a 3D image, separate stencil, multisampling, three planes
    // and block compression. Some chains are complete: a width of 100 halves down to 1 in 7
    // levels, and 333 does so in 9.
    const ImageOptions images[] = {
        {.width = 100, .height = 50, .levels = 7, .layers = 2},
        {.width = 130, .height = 40, .depth = 8, .levels = 5},
        {.format = VK_FORMAT_D32_SFLOAT_S8_UINT, .levels = 3, .layers = 2},
        {.format = VK_FORMAT_D32_SFLOAT_S8_UINT, .width = 20, .samples = 4},
        {.format = VK_FORMAT_D24_UNORM_S8_UINT}, // an LRZ buffer this small would fit where the block is
        {.format = VK_FORMAT_G8_B8_R8_3PLANE_420_UNORM},
        {.format = VK_FORMAT_ASTC_10x5_UNORM_BLOCK, .width = 333, .levels = 9},
    };
    // Gathers copies of whatever the layout decides, so results from two devices can be compared.
    // The LRZ buffer is taken from the last level, and an image without one compares as an empty
    // description.
    const auto describe = [](VkImage handle) {
        const TavResource& image = AsTav(*FromHandle(handle));
        const TavLrzBufferDesc* lrz = image.LrzBuffer(image.MipCount() - 1);
        return std::tuple(std::vector(image.SubResources().begin(), image.SubResources().end()),
                          lrz ? *lrz : TavLrzBufferDesc{}, image.Min3dSlicePages(), image.Flags().linearTail,
                          image.Flags().compressed);
    };

    // Each image runs in both directions, first with a default exporter and a plain importer, then
    // the other way round. An importer that merely computed its own layout could match by chance
    // in one direction.
    for (const bool plainExporter : {false, true}) {
        for (const ImageOptions& options : images) {
            SCOPED_TRACE(testing::Message() << "format " << options.format << ", plain exporter " << plainExporter);
            Open({.settings = plainExporter ? plain : SettingValues{}});
            const VkImage exported = Shareable(options);
            const auto expected = describe(exported);
            const VkMemoryRequirements requirements = FromHandle(exported)->MemoryRequirements();
            const int fd = FdOf(Exportable(exported));

            // The expected layout, the requirements and the descriptor were taken before this
            // call, so nothing below refers to a handle of the exporter's device.
            Open({.settings = plainExporter ? SettingValues{} : plain});
            const VkImage imported = Shareable(options);
            // The import uses the exporter's requirements, because other settings may give the
            // importer's image a different size.
            ASSERT_VK(vkBindImageMemory(m_device, imported, Import(fd, requirements), 0));
            EXPECT_EQ(describe(imported), expected);
        }
    }
}

TEST_F(ExternalMemoryTest, CorruptedBlocksAreRefused)
{
    // Captured by reference in the last corruption and filled in once the memory exists, before
    // that corruption runs.
    uint64_t blockOffset = 0; // in the memory
    // Each entry damages a single field, so each must be enough for a refusal by itself. The
    // formats have texels of 16, 1 and 2 bytes against the 2 bytes of D16, so the third shows that
    // an equal size does not make a color format acceptable for a depth image. Offsets of ~4095
    // are page aligned, but adding 4096 wraps them to 0, which a plain comparison of the sum with
    // the memory size would let through. The last entry starts 64 to 127 bytes before the block,
    // inside the memory but close to its end.
    const std::function<void(surface_metadata&)> corruptions[] = {
        [](auto& block) { block.format = ZPX_FORMAT_R32G32B32A32_FLOAT; },
        [](auto& block) { block.format = ZPX_FORMAT_R8_UNORM; },
        [](auto& block) { block.format = ZPX_FORMAT_R16_UNORM; },
        [](auto& block) { block.sampleCount = 4; },
        [](auto& block) { block.levels[1].planeCount = 4; },
        [](auto& block) { block.levels[1].planeCount = 0; },
        [](auto& block) { block.levels[0].planes[0].offset = ~uint64_t{4095}; },
        [](auto& block) { block.levels[0].planes[0].rowPitch = 1 << 26; },
        [](auto& block) { block.levels[0].planes[0].width = 1; },
        [](auto& block) { block.levels[0].planes[0].height = 1; },
        [](auto& block) { block.levels[0].planes[0].bytesPerElement = 0; },
        [](auto& block) { block.levels[0].planes[0].bytesPerElement = 64; },
        [](auto& block) { block.levels[0].planes[0].slicePitch = 1 << 20; },
        [](auto& block) { block.levels[0].planes[0].flagOffset = 1 << 20; },
        [](auto& block) { block.levels[0].planes[0].flagPitch = 4; },
        [](auto& block) { block.levels[0].planes[0].flagSize = 64; },
        [](auto& block) { block.levels[1].planes[0].flagSize = ~uint64_t{0}; },
        [](auto& block) { block.levels[1].lrz.offset = ~uint64_t{4095}; },
        [](auto& block) { block.levels[1].lrz.size = 1 << 20; },
        [](auto& block) { block.levels[1].lrz.layerStride = 1 << 20; },
        [](auto& block) { block.levels[1].lrz.height = 1 << 26; },
        [](auto& block) { block.levels[1].lrz.auxiliaryOffset = 1 << 20; },
        [](auto& block) { block.levels[1].lrz.offset += 64; },
        [](auto& block) { block.levels[1].lrz.layerStride += 64; },
        [](auto& block) { block.levels[1].lrz.auxiliaryOffset += 16; },
        [&](auto& block) { block.levels[1].lrz.auxiliaryOffset = AlignDown(blockOffset, 64) - 64; },
    };
    // Two levels and two layers give the corruptions a levels[1] to damage and make the layer
    // strides matter.
    const ImageOptions options = {.format = VK_FORMAT_D16_UNORM, .width = 128, .levels = 2, .layers = 2};
    const VkImage exported = Shareable(options);
    const VkDeviceMemory memory = Exportable(exported);
    blockOffset = BlockOf(memory) - FromHandle(memory)->HostAddress();
    ASSERT_VK(vkBindImageMemory(m_device, exported, memory, 0));

    // The loop variable must be a reference, since the failure message gets the entry's index by
    // subtracting the array from its address.
    for (const auto& corrupt : corruptions) {
        // Starts again from the exporter's copy, as the block in the memory still holds the
        // previous corruption.
        surface_metadata block = *FromHandle(exported)->SurfaceMetadata();
        corrupt(block);
        std::memcpy(BlockOf(memory), &block, sizeof(block));
        // A new image for each try, because an image can be bound to memory just once.
        EXPECT_EQ(vkBindImageMemory(m_device, Shareable(options), memory, 0), VK_ERROR_OUT_OF_DEVICE_MEMORY)
            << &corrupt - corruptions;
    }
}

// A texture's descriptor carries only the address of the flags, so the GPU sizes them itself, takes the data to lie
// right behind them, and steps from layer to layer by the data's pitch.
TEST_F(ExternalMemoryTest, ACompressedLevelIsRefusedUnlessItLiesWhereTheGpuLooks)
{
    const ImageOptions options = {.width = 40, .height = 20, .levels = 2, .layers = 2}; // as in the fuzz target
    const VkImage exported = Shareable(options);
    const VkDeviceMemory memory = Exportable(exported);
    // A copy by value, which stays intact while the block in the memory is overwritten.
    const surface_metadata sound = *FromHandle(exported)->SurfaceMetadata();

    // The layout that the damage below is measured against: each layer holds flags 0, level 0, flags 1, level 1.
    const surface_metadata::Plane& level1 = sound.levels[1].planes[0];
    ASSERT_EQ(sound.levels[0].planes[0].compressed, 1u);
    ASSERT_EQ(std::tuple(level1.flagOffset, level1.flagSize, level1.offset, level1.size, level1.slicePitch),
              std::tuple(0x3000, 0x1000, 0x4000, 0x1000, 0x5000));
    // The block is 0x1560 bytes, so the memory ends at 0xc000. Layer 1 of level 1 ends at 0x4000 +
    // 0x5000 + 0x1000 = 0xa000, below the block at 0xaaa0.
    ASSERT_EQ(BlockOf(memory) - FromHandle(memory)->HostAddress(), 0xaaa0);

    using Damage = std::function<void(surface_metadata&)>;
    // Sets the pitch of flags and data alike, so that a difference between the two cannot be what
    // causes the refusal.
    const auto setLayerPitch = [](uint64_t pitch) {
        return [pitch](surface_metadata& block) {
            block.levels[1].planes[0].slicePitch = block.levels[1].planes[0].flagSlicePitch = pitch;
        };
    };
    // Each entry keeps the other relations intact where it can, so that a refusal points to the
    // rule in its name. A layer pitch of 0x4fc0 is a multiple of 64 but not of 4096, and one of
    // 0x6000 moves the end of layer 1 to 0x4000 + 0x6000 + 0x1000 = 0xb000, past the start of the
    // block.
    const std::pair<const char*, Damage> damages[] = {
        {"flag pitch", [](auto& block) { block.levels[0].planes[0].flagPitch = 128; }},
        {"flag size",
         [](auto& block) {
             // The flags now run from 0x2000 to 0x4000, so the data still lies right behind them
             // and just the size is wrong.
             block.levels[1].planes[0].flagOffset = 0x2000;
             block.levels[1].planes[0].flagSize = 0x2000;
         }},
        {"data not right behind its flags", [](auto& block) { block.levels[1].planes[0].offset = 0x3fc0; }},
        {"flag layer pitch unlike the data's", [](auto& block) { block.levels[0].planes[0].flagSlicePitch = 0x4000; }},
        {"offset that drops bits",
         [](auto& block) {
             // 0x2fe0 + 0x1000 = 0x3fe0, so the data still follows its flags. Both offsets are
             // multiples of 32 but not of 64.
             block.levels[1].planes[0].flagOffset = 0x2fe0;
             block.levels[1].planes[0].offset = 0x3fe0;
         }},
        {"layer pitch of part of a page", setLayerPitch(0x4fc0)},
        {"layer 1 running into the block", setLayerPitch(0x6000)},
        {"the fuzz target's find", [](auto& block) {
             // The first byte picks the target's case and the remaining bytes replace the block
             // from its start. A failed assertion leaves just this lambda, not the test.
             const std::vector<uint8_t> found = FoundInput("surface_metadata", "outside-memory.bin");
             ASSERT_EQ(found.at(0), 1) << "a block for the image of the target's second case, copied on the GPU";
             std::memcpy(&block, found.data() + 1, found.size() - 1);
         }}};

    for (const auto& [name, damage] : damages) {
        surface_metadata block = sound;
        damage(block);
        std::memcpy(BlockOf(memory), &block, sizeof(block));
        // A bind may fail only for lack of memory, so a refused layout is given as that.
        EXPECT_EQ(vkBindImageMemory(m_device, Shareable(options), memory, 0), VK_ERROR_OUT_OF_DEVICE_MEMORY) << name;
    }

    // With the sound block back in place the same memory and options bind, which shows that the
    // refusals above came from the damage.
    std::memcpy(BlockOf(memory), &sound, sizeof(sound));
    const VkImage imported = Shareable(options);
    ASSERT_VK(vkBindImageMemory(m_device, imported, memory, 0));
    EXPECT_EQ(std::vector(FromHandle(imported)->SubResources().begin(), FromHandle(imported)->SubResources().end()),
              std::vector(FromHandle(exported)->SubResources().begin(), FromHandle(exported)->SubResources().end()));
}

// Padded rows have room for wider texels, but the buffer that the application copies them to has not.
TEST_F(ExternalMemoryTest, TheBlockMayChangeTheFormatButNotTheSizeOfATexel)
{
    const ImageOptions options = {.format = VK_FORMAT_R8_UNORM, .width = 8, .height = 8};
    const VkImage exported = Shareable(options);
    const VkDeviceMemory memory = Exportable(exported);
    // Each call starts from the exporter's block, changes the format and binds a new image. With
    // the width held at 8, a row needs 8 bytes at one byte per texel and 32 at four.
    const auto bindAs = [&](_ZPXPIXELFORMAT format) {
        surface_metadata block = *FromHandle(exported)->SurfaceMetadata();
        block.format = format;
        block.levels[0].planes[0].width = options.width;
        std::memcpy(BlockOf(memory), &block, sizeof(block));
        return vkBindImageMemory(m_device, Shareable(options), memory, 0);
    };
    // R8_UINT has the same one-byte texel as the image and is accepted. The four-byte format is
    // refused even where the padded row could hold it.
    EXPECT_VK(bindAs(ZPX_FORMAT_R8_UINT));
    EXPECT_EQ(bindAs(ZPX_FORMAT_R8G8B8A8_UNORM), VK_ERROR_OUT_OF_DEVICE_MEMORY);
}

TEST_F(ExternalMemoryTest, AnotherLevelCountKeepsTheImportersLayout)
{
    const VkDeviceMemory memory = Exportable(Shareable({.levels = 3, .layers = 2}));
    const VkImage image = Shareable({.layers = 2});
    // Taken before the bind, which is the step that could replace the layout.
    const ZelSubResource own = FromHandle(image)->SubResource(0);
    ASSERT_VK(vkBindImageMemory(m_device, image, memory, 0));
    EXPECT_EQ(FromHandle(image)->SubResource(0), own);

    // Keeping its own layout does not excuse an image from fitting: 512 * 512 texels of 4 bytes
    // already need 1048576 bytes, and this memory was sized for another image.
    EXPECT_EQ(vkBindImageMemory(m_device, Shareable({.width = 512, .height = 512}), memory, 0),
              VK_ERROR_OUT_OF_DEVICE_MEMORY);
}

TEST_F(ExternalMemoryTest, ALevelThatClaimsToBeTiledNeedsRoomForWholeTiles)
{
    const VkImage image = Shareable({.width = 1024, .height = 1, .tiling = VK_IMAGE_TILING_LINEAR});
    const VkDeviceMemory memory = Exportable(image);
    surface_metadata block = *FromHandle(image)->SurfaceMetadata();
    // The memory was sized for a single linear row of 1024 * 4 = 4096 bytes of texels. Tiles span
    // several rows, so the same level claimed as tiled needs more than there is.
    block.levels[0].tiled = 1;
    std::memcpy(BlockOf(memory), &block, sizeof(block));
    EXPECT_EQ(vkBindImageMemory(m_device, image, memory, 0), VK_ERROR_OUT_OF_DEVICE_MEMORY);
}

TEST_F(ExternalMemoryTest, UnsharedMemoryHasNoBlockAndNoDescriptor)
{
    const VkImage image = Shareable({});
    // The image is shareable but its memory was not made for export, so the bind must succeed
    // without a block and leave the image's own format alone.
    ASSERT_VK(vkBindImageMemory(m_device, image, Dedicated(image, nullptr), 0));
    EXPECT_EQ(FromHandle(image)->Format(), ZPX_FORMAT_R8G8B8A8_UNORM);

    const VkExportMemoryAllocateInfo undedicated = {VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO, nullptr, OpaqueFd};
    // The reverse case: exportable memory that is dedicated to no image. FdOf also checks the
    // error code that goes with -1.
    EXPECT_EQ(FdOf(MakeMemory({4096, 64, 0x8}, &undedicated)), -1);
}

TEST_F(ExternalMemoryTest, BlockHasNoRoomForSixteenLevels)
{
    // 16 levels are the complete chain for a width of 32768, which is 2 to the 15th, so the count
    // itself is valid. The refusal comes at creation, before memory is made for the image.
    const VkImageCreateInfo info = ImageOptions{.width = 32768, .height = 1, .levels = 16, .next = &SharedByFd}.Info();
    VkImage image = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateImage(m_device, &info, nullptr, &image), VK_ERROR_OUT_OF_HOST_MEMORY);
}

TEST_F(ExternalMemoryTest, SwapchainImageIsUsableWithoutABind)
{
    const TestHardwareBuffer buffer(NativeFormatRgba8888, 100, 60, NativeUsageGpuColorOutput | NativeUsageCompressed);
    VkNativeBufferANDROID native = buffer.NativeBuffer();
    // The native buffer in the chain supplies the memory, so the image has an address and a size
    // as soon as it is created.
    const ImageOptions options = {.width = 100, .height = 60, .next = &native};

    const ZelResource& image = *FromHandle(MakeUnboundImage(options));
    const ZelSubResourcePlane& plane = image.SubResource(0).planes[0];
    EXPECT_NE(image.GpuAddress(), 0u);
    EXPECT_EQ(image.MemoryRequirements().size, buffer.Handle().size);
    EXPECT_TRUE(image.Flags().compressed);
    // The flags start at 0 and their size equals the data's offset, so the data begins where they
    // end.
    EXPECT_EQ(std::pair(plane.flagOffset, plane.flagSize), std::pair(uint64_t{0}, plane.offset));

    const VkImageCreateInfo info = options.Info();
    VkImage refused = VK_NULL_HANDLE;
    // The create info reaches native through its chain, so changes made here are seen by the next
    // vkCreateImage without building the info again.
    native.format = 12345;
    EXPECT_EQ(vkCreateImage(m_device, &info, nullptr, &refused), VK_ERROR_OUT_OF_HOST_MEMORY);
    native.handle = nullptr;
    EXPECT_EQ(vkCreateImage(m_device, &info, nullptr, &refused), VK_ERROR_OUT_OF_HOST_MEMORY);
}

TEST_F(ExternalMemoryTest, HardwareBufferImageGetsItsLayoutWhenBound)
{
    const TestHardwareBuffer buffer(NativeFormatYCbCr420SpAlt2, 128, 64, NativeUsageGpuSampled | NativeUsageCompressed);
    auto format =
        VkStruct<VkAndroidHardwareBufferFormatPropertiesANDROID>(ZelStructureTypeHardwareBufferFormatProperties);
    VkAndroidHardwareBufferPropertiesANDROID properties = {{}, &format, 0, 0};
    // The queried format, size and memory types feed the image and the import below, so this call
    // has to come first.
    ASSERT_VK(vkGetMemoryAndroidHardwareBufferPropertiesANDROID(m_device, buffer, &properties));
    EXPECT_EQ(format.format, VK_FORMAT_G8_B8R8_2PLANE_420_UNORM);
    EXPECT_EQ(format.formatFeatures, 0xC6D001u);

    const VkImportAndroidHardwareBufferInfoANDROID import = {
        VK_STRUCTURE_TYPE_IMPORT_ANDROID_HARDWARE_BUFFER_INFO_ANDROID, nullptr, buffer};
    const VkDeviceMemory memory = MakeMemory({properties.allocationSize, 1, properties.memoryTypeBits}, &import);
    const VkImage image = MakeUnboundImage({.format = format.format, .width = 128, .next = &SharedAsHardwareBuffer});
    ASSERT_VK(vkBindImageMemory(m_device, image, memory, 0));

    const auto& [luma, chroma, none] = FromHandle(image)->SubResource(0).planes;
    // After the bind the order is luma flags, luma data, chroma flags, chroma data. The data
    // follows its flags directly in both planes, while a gap is allowed between the luma rows and
    // the chroma flags.
    EXPECT_EQ(luma.flagOffset + luma.flagSize, luma.offset);
    EXPECT_GE(chroma.flagOffset, luma.offset + luma.height * luma.rowPitch);
    EXPECT_EQ(chroma.flagOffset + chroma.flagSize, chroma.offset);
    // The image's size is read after the bind, when it matches that of the imported memory.
    EXPECT_EQ(FromHandle(image)->MemoryRequirements().size, FromHandle(memory)->Size());
}

TEST_F(ExternalMemoryTest, AHardwareBufferImportOfNoBufferIsRefused)
{
    const VkImportAndroidHardwareBufferInfoANDROID import = {
        VK_STRUCTURE_TYPE_IMPORT_ANDROID_HARDWARE_BUFFER_INFO_ANDROID, nullptr, nullptr};
    const VkMemoryAllocateInfo info = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, &import, 4096, 0};
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // Called directly because the result is what matters, and the handle must stay null on
    // failure.
    EXPECT_EQ(vkAllocateMemory(m_device, &info, nullptr, &memory), VK_ERROR_OUT_OF_DEVICE_MEMORY);
    EXPECT_EQ(memory, VK_NULL_HANDLE);
}

TEST_F(ExternalMemoryTest, AnExportedHardwareBufferIsShapedLikeItsImage)
{
    const VkImage image = MakeUnboundImage({.format = VK_FORMAT_R16G16B16A16_SFLOAT,
                                            .width = 100,
                                            .height = 60,
                                            .tiling = VK_IMAGE_TILING_LINEAR,
                                            .next = &SharedAsHardwareBuffer});
    const VkExportMemoryAllocateInfo exported = {VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO, nullptr,
                                                 ZelHandleTypeHardwareBuffer};
    const VkDeviceMemory memory = Dedicated(image, &exported);
    ASSERT_VK(vkBindImageMemory(m_device, image, memory, 0));

    AHardwareBuffer_Desc buffer = {};
    AHardwareBuffer_describe(FromHandle(memory)->HardwareBuffer(), &buffer);
    EXPECT_EQ(std::tuple(buffer.width, buffer.height, buffer.layers, buffer.format, buffer.usage),
              std::tuple(100u, 60u, 1u, 22u, uint64_t{0x1FF}));
    // The stride of a hardware buffer counts pixels and rowPitch counts bytes. Four 16-bit
    // channels take 8 bytes, so a stride of 128 would mean a pitch of 1024.
    EXPECT_EQ(FromHandle(image)->SubResource(0).planes[0].rowPitch, buffer.stride * 8);
}

TEST_F(ExternalMemoryTest, AHardwareBufferOutlivesTheMemoryThatExportedIt)
{
    const VkExportMemoryAllocateInfo exported = {VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO, nullptr,
                                                 ZelHandleTypeHardwareBuffer};
    const VkImage image = MakeUnboundImage({.width = 100, .next = &SharedAsHardwareBuffer});
    VkMemoryGetAndroidHardwareBufferInfoANDROID info = {.memory = Dedicated(image, &exported)};
    AHardwareBuffer* buffer = nullptr;
    // The call hands out a reference of its own, which the test must release.
    ASSERT_VK(vkGetMemoryAndroidHardwareBufferANDROID(m_device, &info, &buffer));

    AHardwareBuffer* none = nullptr;
    // Memory that was not made for export has no hardware buffer to give. The result goes to a
    // separate variable, so the reference in buffer is not lost.
    info.memory = MakeMemory({4096, 64, 0x8});
    EXPECT_EQ(vkGetMemoryAndroidHardwareBufferANDROID(m_device, &info, &none), VK_ERROR_OUT_OF_HOST_MEMORY);

    // The device is closed before the buffer is described, so the description rests on the test's
    // own reference.
    Close();
    AHardwareBuffer_Desc description = {};
    AHardwareBuffer_describe(buffer, &description);
    EXPECT_EQ(description.width, 100u);
    AHardwareBuffer_release(buffer);
}

} // namespace
