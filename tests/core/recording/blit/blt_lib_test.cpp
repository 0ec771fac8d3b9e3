/*
 * Calls the blit library directly and checks which engine it picks, what it writes and what it
 * refuses. A test makes images or buffers through the driver fixture, borrows a library from the
 * device's pool and hands it a request, which for GPU work names a stream. A status of Recorded
 * means that the work lies in the stream and has yet to run. Such a stream is then executed on the
 * test GPU, and the register writes or the bytes in memory are compared. A GpuRecorder has to
 * exist before the stream is executed, or it misses the writes.
 */
#include "core/recording/blit/blt_lib.h"

#include "backend/state/resources/flag_clear.h"
#include "core/recording/command_buffer.h"
#include "core/recording/passes/rendering_layout.h"
#include "support/command_fixture.h"

#include <thread>

namespace {

using enum ZelBltStatus;

// Adds to the driver fixture the two things that nearly every blit request names, an image and a
// stream, and a way to run the stream without a command buffer or a queue submission.
class BltLibTest : public CommandDriverTest {
protected:
    // Four layers leave room for a base layer plus a view mask: the flag clear below starts at
    // layer 1 with views 0 and 2, and so reaches layer 3.
    const ZelResource* MakeTarget(VkFormat format, VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT)
    {
        return FromHandle(MakeImage({.format = format, .layers = 4, .usage = usage}));
    }

    ZelManagedBuf* MakeStream()
    {
        return MakeObject<ZelManagedBuf>(Device().StreamCreateData(ZelBufferManagedTypeAsync, Device()));
    }

    // The stream must have stayed in one chunk.
    static void Execute(ZelManagedBuf& stream)
    {
        // Execute runs confirmed words, so entries still pending have to be confirmed first. The
        // chain is then checked because only the current chunk is run; with a second chunk, the
        // words of the first would be left out.
        stream.ConfirmEntries();
        ASSERT_EQ(stream.GetChainSize(), 1u);
        TestGpu().Run(stream.CurrentChunk()->ConfirmedWords());
    }
};

TEST_F(BltLibTest, AnAspectSelectsItsPlaneFormatAndSize)
{
    Open();
    // `plane` indexes the planes of the image's subresource, while `planeCount` tells whether the
    // blit surface itself has a second plane. D32 with stencil keeps the stencil in plane 1, under
    // its own format. D24 with stencil keeps both in plane 0, so there the stencil aspect still
    // gets the combined format.
    const struct {
        VkFormat image;
        ZelImageAspectFlags aspect;
        _ZPXPIXELFORMAT format;
        uint32_t plane, planeCount, width;
    } cases[] = {
        {VK_FORMAT_D32_SFLOAT_S8_UINT, ZelAspectStencil, ZPX_FORMAT_S8_UINT, 1, 1, 64},
        {VK_FORMAT_D32_SFLOAT_S8_UINT, ZelAspectDepth, ZPX_FORMAT_D32_FLOAT, 0, 1, 64},
        {VK_FORMAT_D24_UNORM_S8_UINT, ZelAspectStencil, ZPX_FORMAT_D24_UNORM_S8_UINT, 0, 1, 64},
        {VK_FORMAT_G8_B8R8_2PLANE_420_UNORM, ZelAspectPlane1, ZPX_FORMAT_PLANE_CBCR8, 1, 1, 32},
        {VK_FORMAT_G8_B8R8_2PLANE_420_UNORM, ZelAspectColor, ZPX_FORMAT_NV12, 0, 2, 64},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.format);
        const ZelResource* image = FromHandle(MakeImage({.format = expected.image}));
        BltSurface surface;
        BltRect rect = {1, 2, 3, 4};
        // The rectangle is passed by pointer and is changed in place, so every case needs a fresh
        // one.
        ZelBltLib::SetupBltSurface(surface, {image, 0, expected.aspect, image->Format(), BltSurfaceOrigin::BottomLeft},
                                   0, &rect);

        EXPECT_EQ(surface.format, expected.format);
        // The width is that of the chosen plane: the chroma plane of a 4:2:0 image that is 64 wide
        // has 32 texels in a row.
        EXPECT_EQ(surface.width, expected.width);
        EXPECT_EQ(surface.planes[0].gpuAddress, image->GpuAddress(image->SubResource(0).planes[expected.plane].offset));
        EXPECT_EQ(surface.planes[1].gpuAddress != 0, expected.planeCount == 2);
        // An origin at the bottom left swaps top and bottom and leaves the numbers as they are:
        // {1, 2, 3, 4} becomes {1, 4, 3, 2}.
        EXPECT_EQ(rect, (BltRect{1, 4, 3, 2}));
    }
}

TEST_F(BltLibTest, APreferenceCountsOnlyForAListedEngine)
{
    // The order counts: the first entry is the answer if the preference is Automatic or names an
    // engine that is not in the list.
    const BltLibEngine listed[] = {BltLibEngineResolve, BltLibEngine3D};
    EXPECT_EQ(ZelBltLib::ChooseBltEngine(listed, ZelHwBltEngine::Automatic), BltLibEngineResolve);
    EXPECT_EQ(ZelBltLib::ChooseBltEngine(listed, ZelHwBltEngine::Engine2D), BltLibEngineResolve);
    EXPECT_EQ(ZelBltLib::ChooseBltEngine(listed, ZelHwBltEngine::Engine3D), BltLibEngine3D);
    // The value 7 is not treated like an unlisted engine, which would give the first entry, but
    // yields the 3D engine. An empty list yields it too, even where another engine is preferred.
    EXPECT_EQ(ZelBltLib::ChooseBltEngine(listed, ZelHwBltEngine{7}), BltLibEngine3D);
    EXPECT_EQ(ZelBltLib::ChooseBltEngine({}, ZelHwBltEngine::Resolve), BltLibEngine3D);
}

TEST_F(BltLibTest, AZeroClearInGmemMayGoByWayOfDepth)
{
    Open({.settings = {{"FillColorViaDepth", "1"}}});
    const ZelResource* image = MakeTarget(VK_FORMAT_R8G8B8A8_UNORM);
    ZelRenderingLayout layout;
    layout.binning.binWidth = layout.binning.binHeight = 64;
    ASSERT_EQ(layout.surfaces.Allocate(nullptr, ZelScopeObject, 1), ZelSuccess);
    layout.surfaces[0].samples = 1;

    // Fills one 64 by 64 bin and returns the engines used and the number of words written. Each
    // call takes a new stream, so the word counts of two fills can be compared.
    const auto fill = [&](float red, uint32_t viewMask) {
        // The colour is passed as raw bits, so a red of 0.0f is the word 0 and the whole colour is
        // zero.
        const ZelBltColorFill color = {.color = {FloatBits(red)}, .format = image->Format(), .resource = image};
        std::pair<ZelBltEngineUsed, uint32_t> report = {};
        ZelBltStatus colorStatus, depthStatus;
        ZelPooledBltLib(Device())->FillImage({.flags = {.inGmem = true},
                                              .rect = {0, 0, 64, 64},
                                              .renderingLayout = &layout,
                                              .binningLayout = &layout.binning,
                                              .stream = MakeStream(),
                                              .viewMask = viewMask},
                                             &color, nullptr, &report.second, &report.first, colorStatus, depthStatus);
        EXPECT_EQ(colorStatus, Recorded);
        return report;
    };
    // The report shows the route. Black leaves the colour engine at Automatic and names one for
    // depth and stencil, though no depth fill was passed; red, below, does the opposite. The
    // status of a black fill still comes back as that of the colour.
    const auto [black, blackWords] = fill(0.0f, 0);
    EXPECT_EQ(black.color, ZelHwBltEngine::Automatic);
    EXPECT_NE(black.depthStencil, ZelHwBltEngine::Automatic);
    // The mask 0b101 has two views, and the fill takes exactly twice the words of one without a
    // mask. The cost thus follows the number of set bits and not the highest one, which would give
    // three times the words.
    EXPECT_EQ(fill(0.0f, 0b101).second, 2 * blackWords);

    const ZelBltEngineUsed red = fill(1.0f, 0).first;
    EXPECT_NE(red.color, ZelHwBltEngine::Automatic);
    EXPECT_EQ(red.depthStencil, ZelHwBltEngine::Automatic);
}

// A level that the image lacks has no record to describe it; the other part is then filled on the CPU.
TEST_F(BltLibTest, AMissingLevelFailsTheFillOnTheGpuBeforeAnythingIsWritten)
{
    Open();
    const ZelResource* color = MakeTarget(VK_FORMAT_R8G8B8A8_UNORM);
    const ZelResource* depth = MakeTarget(VK_FORMAT_D16_UNORM, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
    const ZelBltFill fill = {.rect = {0, 0, 16, 16}, .stream = MakeStream()};
    // Levels count from 0, so a level equal to MipCount() is the first one past the end.
    const ZelBltColorFill missing = {
        .format = color->Format(), .resource = color, .mipLevel = color->MipCount(), .aspect = ZelAspectColor};
    const ZelBltDepthFill present = {
        .resource = depth, .format = depth->Format(), .aspect = ZelAspectDepth, .depth = 1.0f};

    ZelBltStatus colorStatus, depthStatus;
    // Starts at a value other than the expected one, so that the check for 0 holds only if the
    // call stores the count even when the GPU fill fails.
    uint32_t words = 1;
    ZelPooledBltLib(Device())->FillImage(fill, &missing, &present, &words, nullptr, colorStatus, depthStatus);
    EXPECT_EQ(colorStatus, NotDone);
    EXPECT_EQ(depthStatus, DoneOnCpu);
    EXPECT_EQ(words, 0u);
    // A stream to which nothing was written may have no chunk at all, so both a null chunk and an
    // unused one pass.
    const ZelBufferDesc* chunk = fill.stream->CurrentChunk();
    EXPECT_TRUE(!chunk || chunk->used == 0);
}

TEST_F(BltLibTest, AStencilWithoutADepthIsFilledInGmem)
{
    // Not zero, so that a base address left at its default cannot pass for the right one.
    constexpr uint32_t GmemOffset = 0x8000;
    Open();
    const ZelResource* image = MakeTarget(VK_FORMAT_S8_UINT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
    ZelRenderingLayout layout;
    layout.binning.binWidth = layout.binning.binHeight = 64;
    ASSERT_EQ(layout.surfaces.Allocate(nullptr, ZelScopeObject, 1), ZelSuccess);
    layout.surfaces[0] = {
        .samples = 1, .gmemOffset = GmemOffset, .gmemFormat = ZPX_FORMAT_S8_UINT, .gmemBytesPerElement = 1};

    const ZelBltFill fill = {.flags = {.inGmem = true},
                             .rect = {0, 0, 64, 64},
                             .renderingLayout = &layout,
                             .binningLayout = &layout.binning,
                             .stream = MakeStream()};
    const ZelBltDepthFill stencil = {.resource = image, .format = image->Format(), .aspect = ZelAspectStencil};
    ZelBltStatus colorStatus, depthStatus;
    ZelPooledBltLib(Device())->FillImage(fill, nullptr, &stencil, nullptr, nullptr, colorStatus, depthStatus);
    ASSERT_EQ(depthStatus, Recorded);

    const GpuRecorder gpu;
    Execute(*fill.stream);
    // A single expected element also rules out a second write, such as one that would come from a
    // depth part that this image does not have.
    EXPECT_THAT(gpu.ValuesWritten(TavReg::StencilBuffer + 1), testing::ElementsAre(GmemOffset));
}

TEST_F(BltLibTest, AMetaSurfaceIsClearedInTheLayersOfItsViews)
{
    Open({.settings = {{"BltEngineColorFill", "3"}}}); // which does not apply here
    // A row of 32 texels at two bytes each fills its pitch of 64, and three rows make 192 bytes. A
    // layer therefore has no padding, and each of its bytes can be checked.
    constexpr uint32_t LayerBytes = 64 * 3;
    const VkBuffer buffer = MakeBuffer(5 * LayerBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    // The untouched layers are compared with 0 below, so the memory needs known contents first.
    std::ranges::fill(Bytes(buffer), 0);

    ZelManagedBuf* stream = MakeStream();
    const ZelBltClearMetaSurface clear = {.gpuAddress = FromHandle(buffer)->GpuAddress(),
                                          .width = 32,
                                          .rowPitch = 64,
                                          .height = 3,
                                          .slicePitch = LayerBytes,
                                          .baseLayer = 1,
                                          .viewMask = 0b110,
                                          .format = ZPX_FORMAT_R16_UNORM,
                                          .color = BltColor::FromFloats(1, 0, 0, 0),
                                          .stream = stream};
    ASSERT_EQ(ZelPooledBltLib(Device())->ClearMetaSurface(clear), Recorded);
    Execute(*stream);
    for (uint32_t layer = 0; layer < 5; layer++) {
        // View bits count from the base layer: bits 1 and 2 on top of layer 1 give layers 2 and 3.
        // Red at 1.0 in R16_UNORM is 0xFFFF, hence 0xFF in every byte.
        EXPECT_THAT(Bytes(buffer).subspan(layer * LayerBytes, LayerBytes),
                    testing::Each(IsAnyOf(layer, 2u, 3u) ? 0xFF : 0));
    }
}

TEST_F(BltLibTest, AFlagClearWritesItsCodeIntoTheFlagsOfEachView)
{
    Open();
    const ZelResource* image = MakeTarget(VK_FORMAT_R8G8B8A8_UNORM);
    const ZelBltFill fill = {.stream = MakeStream(), .viewMask = 0b101};
    const ZelBltColorFill color = {.color = BltColor::FromFloats(0, 0, 0, 1).channels,
                                   .format = image->Format(),
                                   .resource = image,
                                   .baseLayer = 1};
    ASSERT_TRUE(Device().HwIsFlagClearSupported(&fill, &color, nullptr));

    // Colour starts at NotDone, so the Recorded expected below has to come from the call.
    ZelBltStatus colorStatus = NotDone, depthStatus = Recorded;
    FromHandle(BeginPrimary())
        ->HwClearFlagBuffer(*ZelPooledBltLib(Device()), fill, &color, nullptr, nullptr, colorStatus, depthStatus);
    EXPECT_EQ(colorStatus, Recorded);

    // This is work for the resolve engine, of which the stand-in GPU runs only the packets.
    const GpuRecorder gpu;
    // The clear was requested through a command buffer but went into the stream of the fill, so it
    // is that stream which is run.
    Execute(*fill.stream);
    const ZelSubResourcePlane& plane = image->SubResource(0).planes[0];
    // The flags of a layer lie one flagSlicePitch after those of the layer before. The register
    // takes the low half of the address.
    const auto flagsOf = [&](uint32_t layer) {
        return Low32(image->GpuAddress(plane.flagOffset + layer * plane.flagSlicePitch));
    };
    // Base layer 1 with views 0 and 2 gives layers 1 and 3, in this order, and opaque black has
    // the code 4 in both.
    EXPECT_THAT(gpu.ValuesWritten(TavReg::ColorBuffer + 3), testing::ElementsAre(flagsOf(1), flagsOf(3)));
    EXPECT_THAT(gpu.ValuesWritten(TavReg::ResolveClearValue), testing::ElementsAre(4, 4));
}

TEST_F(BltLibTest, FlagClearsAreRefusedWhereTheyWouldWriteTooMuch)
{
    Open();
    const ZelBltFill whole = {};
    const ZelBltFill partial = {.flags = {.partial = true}};
    const ZelResource* colorImage = MakeTarget(VK_FORMAT_R8G8B8A8_UNORM);
    ZelBltColorFill color = {.format = colorImage->Format(), .resource = colorImage};
    EXPECT_TRUE(Device().HwIsFlagClearSupported(&whole, &color, nullptr));
    EXPECT_FALSE(Device().HwIsFlagClearSupported(&partial, &color, nullptr));
    // Leaves out the fourth channel. A code in the flags speaks for whole texels, so it cannot
    // spare one channel.
    color.channelMask = 0x7;
    EXPECT_FALSE(Device().HwIsFlagClearSupported(&whole, &color, nullptr));

    const auto supports = [&](VkFormat format, ZelImageAspectFlags aspect) {
        const ZelResource* image = MakeTarget(format, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
        const ZelBltDepthFill depth = {.resource = image, .format = image->Format(), .aspect = aspect};
        return Device().HwIsFlagClearSupported(&whole, nullptr, &depth);
    };
    EXPECT_TRUE(supports(VK_FORMAT_D32_SFLOAT_S8_UINT, ZelAspectDepth));
    EXPECT_FALSE(supports(VK_FORMAT_D24_UNORM_S8_UINT, ZelAspectDepth | ZelAspectStencil)); // never compressed
    // Depth alone is accepted for this format because the stencil has a plane of its own; the
    // stencil alone is refused.
    EXPECT_FALSE(supports(VK_FORMAT_D32_SFLOAT_S8_UINT, ZelAspectStencil));
}

TEST(FlagClearCodeTest, CodesFollowTheChannelsThatAFormatHas)
{
    const auto code = [](_ZPXPIXELFORMAT format, float r, float g, float b, float a) {
        return TavColorFlagClearCode(format, BltColor::FromFloats(r, g, b, a).channels);
    };
    EXPECT_EQ(code(ZPX_FORMAT_R8G8B8A8_UNORM, 1, 0, 0, 1), 12);
    // A channel that is neither 0 nor 1 has no code of its own and gives 0.
    EXPECT_EQ(code(ZPX_FORMAT_R8G8B8A8_UNORM, 0.5f, 0.5f, 0.5f, 0.5f), 0);
    // Green, blue and alpha are 1 here, but R8 lacks them, so red at 0 decides alone. In the same
    // way B5G6R5 ignores the alpha of the next case.
    EXPECT_EQ(code(ZPX_FORMAT_R8_UNORM, 0, 1, 1, 1), 0);
    EXPECT_EQ(code(ZPX_FORMAT_B5G6R5_UNORM, 0, 0, 1, 1), 8);
    EXPECT_EQ(code(ZPX_FORMAT_R8G8B8A8_TYPELESS, 1, 1, 1, 1), 0);
    // For an integer format a channel counts as one if it holds the integer 1, not the bits of
    // 1.0f.
    EXPECT_EQ(TavColorFlagClearCode(ZPX_FORMAT_R8G8B8A8_UINT, std::array{1u, 0u, 0u, 0u}), 8);
    EXPECT_EQ(TavDepthFlagClearCode(1.0f, 255), 12);
}

using BltLibPoolThreadedTest = DriverTest;

TEST_F(BltLibPoolThreadedTest, ThePoolGrowsToWhatIsBorrowedAtOnce)
{
    constexpr size_t ThreadCount = 4;
    Open({.settings = {{"BltLibPoolSize", "1"}}});
    // Read after Open, so what the pool holds from the start is not counted as growth.
    const size_t before = KrnControl::LiveObjects().allocations;
    {
        // The threads are joined where this block ends, so the count below is taken when all
        // libraries have been handed back.
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < ThreadCount; i++) {
            threads.emplace_back([&] {
                for (int round = 0; round < 500; round++) {
                    const ZelPooledBltLib first(Device());
                    const ZelPooledBltLib second(Device());
                    // Two libraries held at once must differ, which with a pool of one forces it
                    // to grow even on a single thread.
                    EXPECT_NE(&*first, &*second);
                }
            });
        }
    }
    // Each library has one allocation.
    EXPECT_THAT(KrnControl::LiveObjects().allocations - before,
                testing::AllOf(testing::Ge(1u), testing::Lt(2 * ThreadCount)));
}

TEST_F(BltLibTest, AFastClearColourHasRedFirstWhateverTheFormat)
{
    Open();
    const auto packed = [&](_ZPXPIXELFORMAT format, std::array<uint32_t, 4> color) {
        std::array<uint32_t, 4> words = {};
        ZelPooledBltLib(Device())->SetFastClearColor(words.data(), {.color = color, .format = format});
        return words[0];
    };
    const uint32_t one = std::bit_cast<uint32_t>(1.0f);
    // Red ends up in the lowest byte for both channel orders, so the packed word is the same and
    // does not follow the memory layout of B8G8R8A8.
    EXPECT_EQ(packed(ZPX_FORMAT_R8G8B8A8_UNORM, {one, 0, 0, one}), 0xff0000ffu);
    EXPECT_EQ(packed(ZPX_FORMAT_B8G8R8A8_UNORM, {one, 0, 0, one}), 0xff0000ffu);
    EXPECT_EQ(packed(ZPX_FORMAT_R8G8B8A8_UINT, {1, 2, 3, 4}), 0x04030201u);
}

TEST_F(BltLibTest, AHostReadConvertsItsBoxAndRefusesAMissingLevel)
{
    Open();
    const VkImage image = MakeImage({.tiling = VK_IMAGE_TILING_LINEAR});
    const ZelResource* resource = FromHandle(image);
    const uint8_t texel[] = {1, 2, 3, 4};
    // Row 2, column 3 of an image with 64 texels of 4 bytes in a row, which is byte 524.
    std::ranges::copy(texel, &Bytes(image)[2 * 64 * 4 + 3 * 4]);

    std::array<uint8_t, 4> host = {};
    ZelBltReadHostPtr read = {.src = {resource, 0, ZelAspectColor, resource->Format()},
                              .srcBox = {3, 2, 0, 4, 3, 1},
                              .host = host.data(),
                              .hostRowPitch = 4,
                              .hostSlicePitch = 4,
                              .hostFormat = ZPX_FORMAT_B8G8R8A8_UNORM,
                              .hostBox = {0, 0, 0, 1, 1, 1}};
    // Which way the read goes is left open, but the bytes must be there when the call returns, as
    // no stream is run in between. Going from RGBA to BGRA turns 1, 2, 3, 4 into 3, 2, 1, 4.
    EXPECT_NE(ZelPooledBltLib(Device())->ReadHostPtrBlt(read), NotDone);
    EXPECT_THAT(host, testing::ElementsAre(3, 2, 1, 4));

    read.src.mipLevel = 1;
    EXPECT_EQ(ZelPooledBltLib(Device())->ReadHostPtrBlt(read), NotDone);
}

TEST_F(BltLibTest, ADecompressionInPlaceEndsByResettingTheFlagsOfEachLayer)
{
    for (const char* engine : {"0", "3"}) {
        SCOPED_TRACE(engine);
        Open({.settings = {{"BltEngineDecompress", engine}}});
        const ZelResource* image = FromHandle(MakeImage({.layers = 2, .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT}));
        // Without a flag buffer there would be no flags to reset, and the addresses expected below
        // would mean nothing.
        ASSERT_TRUE(image->SubResource(0).hasFlagBuffer);

        // Source and destination are the same image, level and aspect, which makes this a
        // decompression in place.
        ZelBltDecompress request = {image, 0, ZelAspectColor, image, 0, ZelAspectColor, MakeStream()};
        ASSERT_EQ(ZelPooledBltLib(Device())->DecompressHw(request), Recorded);
        const GpuRecorder gpu;
        Execute(*request.stream);

        const ZelSubResourcePlane& plane = image->SubResource(0).planes[0];
        const auto at = [&](uint64_t offset) { return Low32(image->GpuAddress(offset)); };
        // The pixels of both layers are written before the flags of either are reset. Until then
        // the flags are needed to read the compressed pixels, so the order must hold with either
        // engine.
        EXPECT_THAT(gpu.ValuesWritten(TavReg::ColorBuffer + 3),
                    testing::ElementsAre(at(plane.offset), at(plane.offset + plane.slicePitch), at(plane.flagOffset),
                                         at(plane.flagOffset + plane.flagSlicePitch)));
        EXPECT_THAT(gpu.ValuesWritten(TavReg::ResolveClearValue), testing::ElementsAre(0xffu, 0xffu));

        request.dstMipLevel = 1;
        EXPECT_EQ(ZelPooledBltLib(Device())->DecompressHw(request), NotDone);
    }
}

} // namespace
