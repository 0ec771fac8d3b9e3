/*
 * Plans framebuffers for small render passes and checks the outcome: bin sizes, GMEM offsets,
 * visibility passes, the fallbacks for multiview and multipass, and the prebuilt load, store and
 * resolve commands. A test opens a device with chosen settings, builds a target through the
 * fixture, then reads the plan back from the framebuffer's layouts and command runs. The settings
 * go in with Open, so they must be chosen before the target is made. The last tests call
 * vkCreateFramebuffer directly, because they look at the result of a creation that fails.
 */
#include "android/control.h"
#include "device/memory/managed_buf.h"
#include "platform/settings/settings.h"
#include "support/bin_cover.h"
#include "support/render_pass_fixture.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr uint32_t Unused = VK_ATTACHMENT_UNUSED;
constexpr AttachmentOptions Color = {};
constexpr AttachmentOptions Depth = {VK_FORMAT_D16_UNORM};
constexpr AttachmentOptions Multisampled = {.samples = 4};

// Subpass 1 reads as input what subpass 0 drew; this dependency is what makes the two a candidate
// for a true multipass.
const PassOptions Deferred = {{Color, Color}, {{{0}}, {.colors = {1}, .inputs = {0}}}};
const PassOptions Resolving = {{Multisampled, Color}, {{.colors = {0}, .resolves = {1}}}};

// Offers two ways to open a device whose plan can be worked out by hand, and two ways to look at a
// run of prebuilt commands: Execute tells what the GPU does with it, Words gives its raw contents
// to compare or search.
class FrameBufferTest : public RenderPassDriverTest {
protected:
    // Bins are made of 256 x 256 cells, and GMEM has room for three cells of four bytes a pixel.
    void OpenWithCells(SettingValues settings = {})
    {
        // A cell of four bytes a pixel is 256 x 256 x 4 = 256 KiB, so the tests that open this way
        // reckon with 768 KiB of GMEM.
        for (const char* name : {"MinBinWidth", "MinBinHeight", "BinWidthStep", "BinHeightStep"})
            settings.emplace_back(name, "256");
        settings.emplace_back("DebugGroups", "1024");
        Open({.settings = settings});
        // Drops what was logged while opening, so that the next TakeLog tells only of the
        // framebuffer made after it.
        AndroidControl::TakeLog();
    }

    // One bin for each 32 x 32 pixels.
    const ZelRenderingLayout& PlanGrid(uint32_t binsX, uint32_t binsY, SettingValues settings = {})
    {
        // With the minimum equal to the maximum the planner has no choice of bin size, and the
        // extent alone decides the grid.
        for (const char* name : {"MinBinWidth", "MinBinHeight", "MaxBinWidth", "MaxBinHeight"})
            settings.emplace_back(name, "32");
        Open({.settings = settings});
        // The extent is a whole multiple of the bin, so no bin at the edge is partly filled.
        return MakeTarget({{{VK_FORMAT_R8_UNORM}}}, {32 * binsX, 32 * binsY}).FrameBuffer().Layout(0);
    }

    // Calls the runs as a command buffer would, and gives the packets that the GPU executed in them.
    static std::vector<GpuPacket> Execute(const ZelOrderedBufferDescriptors& run)
    {
        TestGpu gpu;
        const GpuRecorder recorder;
        gpu.Run([&](Pm4Writer& out) {
            ZelLinkedListIterator chunks = run.Iterate();
            // A run may span several chunks, and each is called with its confirmed length, not its
            // capacity.
            while (const auto* chunk = chunks.Next<ZelBufferDesc>())
                out.IndirectBuffer(chunk->BaseGpuAddress(), chunk->confirmed);
        });
        return recorder.Packets();
    }

    // Joins the confirmed words of a run's chunks in list order without executing them, so that
    // chunk borders don't show in a comparison.
    static std::vector<uint32_t> Words(const ZelOrderedBufferDescriptors& run)
    {
        std::vector<uint32_t> words;
        ZelLinkedListIterator chunks = run.Iterate();
        while (const auto* chunk = chunks.Next<ZelBufferDesc>())
            words.insert(words.end(), chunk->ConfirmedWords().begin(), chunk->ConfirmedWords().end());
        return words;
    }
};

TEST_F(FrameBufferTest, TheCheapestBinThatFitsWins)
{
    // The costs quoted here come to 1.05 a bin for bins of two cells and 1.10 for bins of three: 8
    // x 1.05 = 8.4, 8 x 1.10 = 8.8, 2 x 1.10 = 2.2 and 3 x 1.05 = 3.15. A bin of 512 x 512 would
    // need only four bins for the first extent, but its four cells don't fit into GMEM.
    const struct {
        VkExtent2D extent;
        uint32_t width, height, bins;
    } cases[] = {
        {{1024, 1024}, 512, 256, 8}, // ties with 256 x 512 at 8.4, and comes later; 768 x 256 costs 8.8
        {{200, 300}, 256, 512, 1},   // the first single bin ends the search
        {{1536, 256}, 768, 256, 2},  // 2.2 against 3.15
        {{256, 1024}, 256, 512, 2},  // 2.1 against 2.2 for the taller one
    };
    OpenWithCells();
    for (const auto& [extent, width, height, bins] : cases) {
        const ZelBinningLayout& binning = MakeTarget({}, extent).FrameBuffer().Layout(0).binning;
        EXPECT_EQ(std::tuple(binning.binWidth, binning.binHeight, binning.binsX * binning.binsY),
                  std::tuple(width, height, bins));
    }
}

TEST_F(FrameBufferTest, AttachmentsFollowOneAnotherInGmemAndNeverOverflowIt)
{
    for (const char* chip : {"Ravo-100", "Quen-200"}) {
        Open({.chip = chip});
        // The formats take 2, 4 and 8 bytes a pixel in order of attachment. The subpass names them
        // in another order and leaves out attachment 3, which must get no place in GMEM.
        const PassOptions pass = {{Depth, Color, {VK_FORMAT_R16G16B16A16_SFLOAT}, Color},
                                  {{.colors = {2, Unused, 1}, .depthStencil = 0, .viewMask = 0b11}}};
        const ZelRenderingLayout& layout = MakeTarget(pass, {700, 500}).FrameBuffer().Layout(0);
        ASSERT_TRUE(layout.IsBinned());
        ASSERT_THAT(std::vector(layout.UsedAttachments().begin(), layout.UsedAttachments().end()),
                    ElementsAre(0, 1, 2));

        // End of what is placed so far; each attachment must start exactly there, without gap or
        // overlap.
        uint64_t end = 0;
        for (const uint32_t attachment : {0, 1, 2}) {
            const ZelRenderSurfaceDesc& surface = layout.surfaces[attachment];
            EXPECT_EQ(surface.gmemOffset, end);
            // 2u << attachment is the bytes a pixel: 2 for the depth, 4 and 8 for the colours.
            EXPECT_EQ(surface.gmemPitch, layout.binning.binWidth * (2u << attachment));
            EXPECT_GE(surface.gmemPlaneSize, surface.gmemPitch * layout.binning.binHeight);
            EXPECT_EQ(surface.gmemPlaneSize % Device().Settings().GmemAlignment, 0u);
            // The view mask 0b11 has two views, and each has a plane of its own.
            end += 2 * surface.gmemPlaneSize;
        }
        // The part of GMEM reserved for the cache is not available to attachments, so it counts
        // against the size too.
        EXPECT_LE(end + Device().HwGmemReservedForCache(), Device().Settings().GmemSize);
    }
}

// Four planes of 1 GiB each come to 0 in 32 bits, which would fit into any GMEM.
TEST_F(FrameBufferTest, WhatAttachmentsNeedOfGmemIsSummedWithoutWrapping)
{
    // The alignment rounds even a small plane up to 1 GiB, so the sum gets to 2^32 without any
    // large image.
    Open({.settings = {{"GmemAlignment", std::to_string(1u << 30)}}});
    const ZelRenderingLayout& layout =
        MakeTarget({{Color, Color, Color, Color}, {{{0, 1, 2, 3}}}}).FrameBuffer().Layout(0);
    EXPECT_EQ(layout.mode, ZelRenderMode::Direct);
}

TEST_F(FrameBufferTest, BinsCoverTheSmallestAttachment)
{
    Open();
    const auto view = [&](const AttachmentOptions& options, VkExtent2D extent) {
        return MakeView(MakeAttachmentImage(options, extent));
    };
    // Each view has a different extent from the framebuffer's 50 x 40, so the result tells which
    // of them the layout was taken from.
    const auto extentOf = [&](const PassOptions& pass, const std::vector<VkImageView>& views, uint32_t subpass = 0) {
        const auto& layout = FromHandle(MakeFramebuffer(MakeRenderPass(pass), views, {50, 40}))->Layout(subpass);
        EXPECT_EQ(layout.binning.binsX * layout.binning.binsY, 1u);
        return std::pair(layout.width, layout.height);
    };

    // The minimum is taken for each axis by itself: 80 wide from the depth view, 70 high from the
    // colour view.
    EXPECT_EQ(extentOf({{Color, Depth}, {{{0}, 1}}}, {view(Color, {100, 70}), view(Depth, {80, 90})}),
              std::pair(80u, 70u));
    // A resolve target counts like a drawn one: its width of 60 wins over 100.
    EXPECT_EQ(extentOf(Resolving, {view(Multisampled, {100, 70}), view(Color, {60, 90})}), std::pair(60u, 70u));
    // Subpass 1 has no attachments to measure, so the framebuffer's own extent applies.
    EXPECT_EQ(extentOf({{Color}, {{{0}}, {}}}, {view(Color, {100, 70})}, 1), std::pair(50u, 40u));
}

TEST_F(FrameBufferTest, FallsBackStepByStepWhenGmemIsTooSmall)
{
    using enum ZelMultiviewMode;
    // At 8 bytes a pixel one cell takes 512 KiB: one such attachment fits into the 768 KiB, two
    // don't. At 16 bytes a cell takes 1 MiB, and not even one fits.
    constexpr AttachmentOptions Wide = {VK_FORMAT_R16G16B16A16_SFLOAT};
    constexpr AttachmentOptions TooWide = {VK_FORMAT_R32G32B32A32_SFLOAT};
    constexpr auto Viz = ZelRenderMode::HwVizBinning;
    constexpr auto Direct = ZelRenderMode::Direct;
    // Each case gives up as little as it can. Two Wide attachments can't share GMEM, but each
    // subpass can still be binned by itself. Three views of Color fill the three cells exactly and
    // stay in a single pass, while the mask 0b1001, with a gap between its two views, has the
    // subpass repeated for each view. In the case of Color and TooWide it is subpass 1 that
    // doesn't fit, yet subpass 0 is rendered directly as well.
    const struct {
        PassOptions pass;
        SettingValues settings;
        bool trueMultipass;
        ZelMultiviewMode multiview;
        ZelRenderMode mode; // of subpass 0
        // Null means that nothing at all may be logged: rendering directly because of a setting,
        // or for want of attachments, is no fallback.
        const char* lastMessage;
    } cases[] = {
        {Deferred, {}, true, Off, Viz, nullptr},
        {{{Wide, Wide}, Deferred.subpasses}, {}, false, Off, Viz, "falling back to not multipass"},
        {Deferred, {{"DisableHwVizPass", "1"}}, false, Off, ZelRenderMode::Binning, "falling back to not multipass"},
        {Deferred, {{"RenderMode", "0"}}, false, Off, Direct, nullptr},
        {{{TooWide}}, {}, false, Off, Direct, "Could not determine a valid bin configuration"},
        {{{Color}, {{.colors = {0}, .viewMask = 0b111}}}, {}, false, SinglePass, Viz, nullptr},
        {{{Color}, {{.colors = {0}, .viewMask = 0b1001}}},
         {},
         false,
         PassPerView,
         Viz,
         "falling back to repeat subpass"},
        {{{Color, TooWide}, {{.colors = {0}, .viewMask = 0b11}, {.colors = {1}, .viewMask = 0b11}}},
         {},
         false,
         SinglePass,
         Direct,
         "Could not determine a valid bin configuration"},
        {{{}, {{}}}, {}, false, Off, Direct, nullptr},
    };
    for (const auto& test : cases) {
        // The difference of the pointers is the index of the case in the table.
        SCOPED_TRACE(&test - cases);
        OpenWithCells(test.settings);
        const ZelFrameBuffer& frameBuffer = MakeTarget(test.pass).FrameBuffer();
        EXPECT_EQ(frameBuffer.IsTrueMultipass(), test.trueMultipass);
        EXPECT_EQ(frameBuffer.MultiviewMode(), test.multiview);
        EXPECT_EQ(frameBuffer.Layout(0).mode, test.mode);
        // In these cases the prebuilt commands go with binning: a framebuffer rendered directly
        // has no stream.
        EXPECT_EQ(frameBuffer.PrebuiltStream() == nullptr, test.mode == Direct);

        const std::vector<std::string> log = AndroidControl::TakeLog();
        ASSERT_EQ(log.empty(), test.lastMessage == nullptr);
        if (test.lastMessage) {
            // Several steps may log on the way down, so only the last message tells where the
            // planner stopped.
            EXPECT_THAT(log.back(), HasSubstr(test.lastMessage));
        }
    }
}

TEST_F(FrameBufferTest, PassesAndGroupsTileTheGrid)
{
    // A pass runs out of groups by size as well as by number of bins: 16 groups of at most 15 bins
    // a side reach 240 bins along a row, so 300 x 1 takes two passes although it has few bins.
    const struct {
        uint32_t binsX, binsY;
        SettingValues settings;
        uint32_t passCount;
    } cases[] = {
        {1, 1, {}, 1},
        {4, 4, {}, 1},
        {17, 1, {}, 1},
        {40, 20, {}, 2},
        {9, 101, {}, 2},
        {300, 1, {}, 2},
        {41, 41, {}, 4},
        {5, 3, {{"MaxBinsPerBinGroup", "4"}}, 1},
        {6, 4, {{"MaxBinsPerBinGroup", "64"}}, 1},
    };
    for (const auto& [binsX, binsY, settings, passCount] : cases) {
        SCOPED_TRACE(testing::Message() << binsX << " x " << binsY);
        const ZelRenderingLayout& layout = PlanGrid(binsX, binsY, settings);
        ASSERT_EQ(layout.mode, ZelRenderMode::HwVizBinning);
        EXPECT_EQ(layout.binning.passCount, passCount);
        // Whatever the setting says, a pass has no more than 16 groups; the case with 64 checks
        // that cap, the one with 4 the setting.
        EXPECT_LE(layout.binning.maxGroupCount, std::min(Device().Settings().MaxBinsPerBinGroup, 16u));

        std::vector<ZelBinGroupLayout> all;
        for (const ZelBinningPass& pass : layout.binning.Passes()) {
            // Groups are placed relative to the first bin of their pass. Moved to places in the
            // whole grid, they also show a gap or an overlap between two passes.
            for (const auto& [x, y, w, h] : pass.Groups())
                all.push_back({pass.firstBinX + x, pass.firstBinY + y, w, h});
        }
        EXPECT_TRUE(CoversExactly(all, binsX, binsY, 15));
    }
}

TEST_F(FrameBufferTest, AGridThatNeedsTooManyPassesIsBinnedWithoutVisibility)
{
    // With default settings this grid takes four visibility passes, as the test above has it.
    const ZelRenderingLayout& layout = PlanGrid(41, 41, {{"MaxBinGroups", "3"}});
    EXPECT_EQ(layout.mode, ZelRenderMode::Binning);
    ASSERT_EQ(layout.binning.passCount, 1u);
    // Without visibility a single group spans the whole grid, here 41 bins a side, far beyond the
    // 15 that hold for groups otherwise.
    EXPECT_THAT(ToVector(layout.binning.passes[0].groups), ElementsAre(ZelBinGroupLayout{0, 0, 41, 41}));
    EXPECT_EQ(layout.binning.maxGroupCount, 1u);
}

TEST_F(FrameBufferTest, PrebuiltRunsShareOutTheStreamAndRunOnTheGpu)
{
    // Enough views to fill several chunks.
    constexpr uint32_t ViewCount = 6;
    // Colour 0 is unused and the drawing goes to colour 1, so commands filed under the
    // attachment's number instead of the colour slot would show up in slot 0.
    const PassOptions pass = {
        {Multisampled, Color, {VK_FORMAT_D24_UNORM_S8_UINT, 4}},
        {{.colors = {Unused, 0}, .depthStencil = 2, .resolves = {Unused, 1}, .viewMask = LowBits(ViewCount)}}};
    Open();
    const ZelFrameBuffer& frameBuffer = MakeTarget(pass).FrameBuffer();

    std::vector<ZelOrderedBufferDescriptors> runs;
    for (uint32_t view = 0; view < ViewCount; view++) {
        const ZelFrameBufferLoadStoreRecord& record = frameBuffer.LoadStoreCmds(0, view);
        EXPECT_EQ(record.loads[0].count + record.stores[0].count + record.resolves[0].count, 0u);
        // The order matters: the runs are joined below and compared with the stream word for word,
        // so they must be listed as the stream holds them, view by view, with the asynchronous
        // resolves of all views after that.
        runs.insert(runs.end(), {record.loads[1], record.stores[1], record.resolves[1],
                                 record.loads[ZelDepthStencilSlot], record.stores[ZelDepthStencilSlot]});
    }
    for (uint32_t view = 0; view < ViewCount; view++)
        runs.push_back(frameBuffer.AsyncResolveCmds(0, view));

    std::vector<uint32_t> fromRuns;
    for (const ZelOrderedBufferDescriptors& run : runs) {
        // The comparison is strict so that an empty run, with no packets and a count of 0, fails
        // too.
        EXPECT_GT(Execute(run).size(), run.count);
        std::ranges::copy(Words(run), std::back_inserter(fromRuns));
    }

    std::vector<uint32_t> fromStream;
    for (const ZelBufferDesc* chunk : frameBuffer.PrebuiltStream()->GetChainBufDescList().Items<ZelBufferDesc>())
        std::ranges::copy(chunk->ConfirmedWords(), std::back_inserter(fromStream));
    // With a single chunk the test would say nothing about runs that meet or cross a chunk border.
    EXPECT_GT(frameBuffer.PrebuiltStream()->GetChainSize(), 1u);
    // Equality means that the runs share out the stream completely: no word is left out, and none
    // belongs to two runs.
    EXPECT_EQ(fromRuns, fromStream);
}

TEST_F(FrameBufferTest, ATrueMultipassHasEachAttachmentUnderItsFirstSubpassAndForItsOwnViews)
{
    Open();
    const PassOptions pass = {{Color, Color},
                              {{.colors = {0}, .viewMask = 0b001},
                               {.colors = {1}, .inputs = {0}, .viewMask = 0b100},
                               {.colors = {0}, .inputs = {1}, .viewMask = 0b100}}};
    const ZelFrameBuffer& frameBuffer = MakeTarget(pass).FrameBuffer();
    ASSERT_TRUE(frameBuffer.IsTrueMultipass());

    // Attachment 0 is drawn for view 0 in subpass 0 and for view 2 in subpass 2, so both views,
    // 0b001 | 0b100 = 0b101, are filed under subpass 0. Attachment 1 first appears in subpass 1,
    // for view 2. Subpass 2 brings in nothing new and has no commands.
    const uint32_t expectedViews[] = {0b101, 0b100, 0};
    for (uint32_t subpass = 0; subpass < 3; subpass++) {
        for (uint32_t view = 0; view < 3; view++) {
            const ZelFrameBufferLoadStoreRecord& record = frameBuffer.LoadStoreCmds(subpass, view);
            EXPECT_EQ(record.loads[0].count != 0, (expectedViews[subpass] & Bit(view)) != 0);
            EXPECT_EQ(record.stores[0].count != 0, record.loads[0].count != 0);
        }
    }
}

TEST_F(FrameBufferTest, OnlyStoresThatBypassTheResolveEngineNeedACacheFlush)
{
    for (const auto& [engine, flush] : {std::pair("1", false), {"3", true}}) {
        Open({.settings = {{"BltEngineStore", engine}}});
        EXPECT_EQ(MakeTarget().FrameBuffer().StoresNeedCcuFlush(), flush);
    }
}

TEST_F(FrameBufferTest, ADirectResolveTouchesOnlyTheLayerOfItsView)
{
    Open({.settings = {{"RenderMode", "0"}}});
    // The views start at layer 3 of 5 and layer 1 of 3, so view 1 lands on the last layer of each
    // image, and layers before the base are there to be touched by mistake.
    const VkImage src = MakeAttachmentImage(Multisampled, {64, 64}, 5);
    const VkImage dst = MakeAttachmentImage(Color, {64, 64}, 3);
    PassOptions pass = Resolving;
    pass.subpasses[0].viewMask = 0b11;
    const ZelFrameBuffer& frameBuffer = *FromHandle(MakeFramebuffer(
        MakeRenderPass(pass), {MakeView(src, {.baseLayer = 3}), MakeView(dst, {.baseLayer = 1})}, {64, 64}));

    for (const uint32_t view : {0, 1}) {
        const std::vector<uint32_t> words = Words(frameBuffer.AsyncResolveCmds(0, view));
        for (const auto& [image, baseLayer] : {std::pair(FromHandle(src), 3u), {FromHandle(dst), 1u}}) {
            for (uint32_t layer = 0; layer < image->LayerCount(); layer++) {
                // A layer counts as touched if the low half of its address occurs anywhere among
                // the words of the run.
                const bool named = std::ranges::count(words, Low32(image->PlaneGpuAddress(0, 0, layer))) != 0;
                EXPECT_EQ(named, layer == baseLayer + view) << "layer " << layer;
            }
        }
        // These words don't depend on the view: the runs of both must begin and end alike.
        EXPECT_THAT(std::vector(words.begin(), words.begin() + 4), ElementsAre(0x70438003, 0x40000, 0, 0));
        EXPECT_EQ(words.end()[-9], 0x1du);
        EXPECT_EQ(words.end()[-4], 0x1cu);
    }
}

// One load, store or resolve that the blit library refuses would fail the whole framebuffer.
TEST_F(FrameBufferTest, EveryAdvertisedAttachmentFormatGetsItsCommands)
{
    Open();
    // The range takes in the core formats that are not block-compressed, which have consecutive
    // numbers in Vulkan.
    for (int number = VK_FORMAT_R4G4_UNORM_PACK8; number <= VK_FORMAT_D32_SFLOAT_S8_UINT; number++) {
        SCOPED_TRACE(number);
        const auto format = static_cast<VkFormat>(number);
        VkFormatProperties properties = {};
        vkGetPhysicalDeviceFormatProperties(m_physicalDevice, format, &properties);

        if (properties.optimalTilingFeatures & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) {
            EXPECT_NO_THROW(MakeTarget({{{format}}}));
            // The multisampled attachment is resolved into one of the same format, which calls for
            // resolve commands besides loads and stores.
            EXPECT_NO_THROW(MakeTarget({{{format, 4}, {format}}, Resolving.subpasses}));
        }
        if (properties.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) {
            // Depth is tried with one sample and with four, in a subpass each, as a subpass has
            // just one depth attachment.
            EXPECT_NO_THROW(MakeTarget({{{format}, {format, 4}}, {{.depthStencil = 0}, {.depthStencil = 1}}}));
        }
    }
}

// Each view has a slot of commands for each of 8 colour targets and one for depth, which a ninth would overrun.
TEST_F(FrameBufferTest, ASubpassOfMoreColourTargetsThanTheGpuHasIsRefused)
{
    Open();
    // Eight is the largest number that must work, nine the smallest that must not.
    for (const uint32_t colors : {8u, 9u}) {
        SubpassOptions subpass;
        RenderTarget target = {.extent = {64, 64}};
        for (uint32_t i = 0; i < colors; i++) {
            subpass.colors.push_back(i);
            target.views.push_back(MakeView(MakeAttachmentImage(Color, target.extent)));
        }
        target.renderPass = MakeRenderPass({std::vector(colors, Color), {subpass}});
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        const VkFramebufferCreateInfo info = target.FramebufferInfo();
        // The creation is called directly here, since the refusal is an expected result and its
        // code is to be checked.
        EXPECT_EQ(vkCreateFramebuffer(m_device, &info, nullptr, &framebuffer),
                  colors == 8 ? VK_SUCCESS : VK_ERROR_OUT_OF_HOST_MEMORY);
        EXPECT_EQ(framebuffer == VK_NULL_HANDLE, colors == 9);
        if (colors == 8) {
            // The full number of targets must still find room in GMEM, not merely be accepted.
            EXPECT_TRUE(FromHandle(framebuffer)->Layout(0).IsBinned());
        }
        // For nine targets the handle is null, which Vulkan allows to be destroyed without effect.
        vkDestroyFramebuffer(m_device, framebuffer, nullptr);
    }
}

TEST_F(FrameBufferTest, EveryFailedAllocationFailsTheCreation)
{
    Open();
    const RenderTarget target = MakeTarget(Resolving); // which also fills the device's pool of blit libraries
    // The same description serves all attempts, so they differ only in which allocation fails.
    const VkFramebufferCreateInfo info = target.FramebufferInfo();

    StrictAllocator allocator;
    ForEachFailingAllocation(allocator, [&] {
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        const VkResult result = vkCreateFramebuffer(m_device, &info, allocator.Callbacks(), &framebuffer);
        // The body also has to hold for a run in which nothing failed, so the expected result
        // follows from what the allocator did.
        EXPECT_EQ(result, allocator.HasFailed() ? VK_ERROR_OUT_OF_HOST_MEMORY : VK_SUCCESS);
        // Goes through the same callbacks as the creation, as Vulkan demands; after a failure the
        // handle is null, and the creation itself must have given back what it took.
        vkDestroyFramebuffer(m_device, framebuffer, allocator.Callbacks());
    });
}

} // namespace
