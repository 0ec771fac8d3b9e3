/*
 * Records render passes through the Vulkan entry points, submits them, and checks the packets,
 * events, draws and register values that a GpuRecorder captures. Each draw of the tests carries a
 * vertex count of Vertices plus a tag, which Tagged uses to pick it out of the captured stream,
 * apart from draws the driver adds by itself. A device has to be opened before targets or
 * pipelines are made: the parameterised fixture does so in SetUp with the settings of its row, the
 * other pass tests call Open first. Recorders are created before the submission they observe. The
 * last two tests call the mode and tile size decisions directly, without recording a pass.
 */
#include "backend/cmdstream/pass_writer.h"

#include "backend/cmdstream/render_mode.h"
#include "support/pipeline_fixture.h"

namespace {

using testing::ElementsAre;
using Reason = ZelRenderModeReason;

// Large enough that a binned pass is expected to need more than one bin, which several tests below
// assert.
constexpr VkExtent2D Screen = {1920, 1080};

// Enough for a visibility pass to pay, and unlike any draw of the blit library.
constexpr uint32_t Vertices = 3000;

// Sets only the load op, so the old contents must be brought in before drawing. An attachment left
// at its defaults is cleared instead, which the tests of clears rely on.
constexpr AttachmentOptions Loaded = {.load = VK_ATTACHMENT_LOAD_OP_LOAD};
constexpr AttachmentOptions Depth = {VK_FORMAT_D24_UNORM_S8_UINT};

class PassTest : public PipelineDriverTest {
protected:
    using Body = std::function<void(VkCommandBuffer commands, uint32_t subpass)>;

    // Calls the body once for each subpass. With secondaries the body gets a fresh secondary each
    // time, which is ended and executed before the next subpass starts. The body must record only
    // into the buffer it is handed, because the primary then accepts no inline draws inside the
    // pass.
    VkCommandBuffer RecordPass(const RenderTarget& target, const Body& body, bool secondaries = false)
    {
        const auto contents = secondaries ? VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS : VK_SUBPASS_CONTENTS_INLINE;
        VkCommandBuffer primary = BeginPrimary();
        const VkRenderPassBeginInfo begin = target.BeginInfo();
        vkCmdBeginRenderPass(primary, &begin, contents);
        for (uint32_t subpass = 0; subpass < target.FrameBuffer().SubpassCount(); subpass++) {
            // vkCmdBeginRenderPass has already entered subpass 0, so only the later ones need a
            // step.
            if (subpass != 0) vkCmdNextSubpass(primary, contents);
            VkCommandBuffer commands =
                secondaries ? BeginSecondary(target.renderPass, subpass, target.framebuffer) : primary;
            body(commands, subpass);
            // The assignment yields an lvalue, so its address can be passed as the array of one
            // command buffer, holding what End returned.
            if (secondaries) vkCmdExecuteCommands(primary, 1, &(commands = End(commands)));
        }
        vkCmdEndRenderPass(primary);
        return End(primary);
    }

    // Of Vertices + tag vertices.
    void Draw(VkCommandBuffer commands, const GraphicsOptions& pipeline, uint32_t tag = 0)
    {
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, MakeGraphicsPipeline(pipeline));
        vkCmdDraw(commands, Vertices + tag, 1, 0, 0);
    }

    // The body keeps a reference to the target, which must outlive it. The subpass index doubles
    // as the tag: subpass 1 draws 3001 vertices, so its draws can be told from those of subpass 0.
    Body DrawInEachSubpass(const RenderTarget& target)
    {
        return [&](VkCommandBuffer commands, uint32_t subpass) {
            Draw(commands, {.renderPass = target.renderPass, .subpass = subpass}, subpass);
        };
    }

    // Keeps every execution of a matching draw. A draw that is recorded once but replayed in each
    // bin therefore comes back once per bin, and the size of the result serves as the number of
    // bins.
    static std::vector<GpuDraw> Tagged(std::vector<GpuDraw> draws, uint32_t tag = 0)
    {
        // Payload word 2 of the draw packet holds the vertex count.
        std::erase_if(draws, [tag](const GpuDraw& draw) { return draw.packet.payload[2] != Vertices + tag; });
        return draws;
    }
};

// One row of the parameterised test. The name becomes the test's suffix, so it has to be unique
// and alphanumeric.
struct Configuration {
    const char* name;
    SettingValues settings = {};
    std::string chip = {};
};

class PassLoopTest : public PassTest, public testing::WithParamInterface<Configuration> {
protected:
    void SetUp() override { Open({.settings = GetParam().settings, .chip = GetParam().chip}); }

    // Each pixel lies in the bin scissor of exactly `times` of the draws.
    static void ExpectCover(const std::vector<GpuDraw>& draws, VkExtent2D extent, int times)
    {
        // One counter per pixel, row by row. A counter is a byte, which is ample for the one or
        // two hits expected.
        std::vector<uint8_t> cover(extent.width * extent.height);
        for (const GpuDraw& draw : draws) {
            // Two consecutive registers hold the first and last corner, x in the low 16 bits and y
            // in the high ones. Both corners are inclusive: a 96 x 48 bin at the origin ends at x
            // 95, y 47. Hence the strict bound checks and the loops with <=.
            const uint32_t from = RegisterValue(draw, TavReg::BinScissor);
            const uint32_t to = RegisterValue(draw, TavReg::BinScissor + 1);
            // Must come before the loops, since a corner outside the framebuffer would index past
            // the counters. A failure leaves only this function, and the test goes on with the
            // next subpass.
            ASSERT_LT(to & 0xffff, extent.width);
            ASSERT_LT(to >> 16, extent.height);
            for (uint32_t y = from >> 16; y <= to >> 16; y++) {
                uint8_t* row = &cover[y * extent.width];
                for (uint32_t x = from & 0xffff; x <= (to & 0xffff); x++)
                    row[x]++;
            }
        }
        // Every pixel has to match, so a gap between bins fails just as an overlap does.
        EXPECT_EQ(std::ranges::count(cover, times), std::ssize(cover));
    }
};

TEST_P(PassLoopTest, EachDrawCoversTheFramebufferOnceForEachViewAndAResubmissionIsTheSame)
{
    // Both sides are odd, so bins of even size cannot tile it exactly and those at the right and
    // bottom edges must be clipped.
    constexpr VkExtent2D Extent = {1003, 601};
    const AttachmentOptions multisampled = {.samples = 4};
    const PassOptions passes[] = {
        {.attachments = {{}, Depth}, .subpasses = {{{0}, 1}}},
        {.attachments = {multisampled, Loaded}, .subpasses = {{.colors = {0}, .resolves = {1}}}},
        {.attachments = {{}, Loaded, Depth}, .subpasses = {{{0}, 2}, {{1}, 2}}},
        {.attachments = {{}, {}}, .subpasses = {{{0}}, {.colors = {1}, .inputs = {0}}}},
        {.attachments = {{}, Depth}, .subpasses = {{.colors = {0}, .depthStencil = 1, .viewMask = 0b101}}},
        {.attachments = {{}, {}},
         .subpasses = {{.colors = {0}, .viewMask = 0b11}, {.colors = {1}, .inputs = {0}, .viewMask = 0b10}}},
    };
    for (const PassOptions& pass : passes) {
        // Alternating by index, passes 0, 2 and 4 go through secondaries and the others are
        // recorded inline. The range loop has to bind by reference for this pointer difference to
        // be valid.
        const bool secondaries = (&pass - passes) % 2 == 0;
        SCOPED_TRACE("pass " + std::to_string(&pass - passes));
        const RenderTarget target = MakeTarget(pass, Extent);
        VkCommandBuffer commands = RecordPass(target, DrawInEachSubpass(target), secondaries);

        GpuRecorder gpu;
        Run(commands);
        // A view mask of 0b101 has two views and expects each pixel twice. A mask of 0 means no
        // multiview and has a bit count of 0, which is raised to 1.
        for (uint32_t subpass = 0; subpass < pass.subpasses.size(); subpass++)
            ExpectCover(Tagged(gpu.Draws(), subpass), Extent,
                        std::max(std::popcount(pass.subpasses[subpass].viewMask), 1));

        // Copied before the recorder is cleared. The same command buffer then runs again without
        // being recorded anew, so anything the first run left behind in command memory that alters
        // the stream shows up as a difference.
        const std::vector<GpuPacket> first = gpu.Packets();
        gpu.Clear();
        Run(commands);
        const std::vector<GpuPacket> second = gpu.Packets();
        EXPECT_TRUE(std::ranges::equal(first, second, [](const GpuPacket& a, const GpuPacket& b) {
            return a.address == b.address && a.payload == b.payload;
        }));
    }
}

// Each row steers the driver down another path, while the expected cover stays the same: whether
// bins or one direct draw produce it, each view must touch each pixel once.
const Configuration Configurations[] = {
    {"Default"},
    {"SmallChip", {}, "Quen-200"},
    {"SmallGmem", {{"GmemSize", "96"}}},
    {"SmallChunks",
     {{"ManagedBufChunkDwords[0]", "8"},
      {"ManagedBufChunkDwords[1]", "8"},
      {"ManagedBufChunkDwords[2]", "8"},
      {"ManagedBufChunkDwords[3]", "8"},
      {"ManagedBufChunkDwords[4]", "8"},
      {"ManagedBufChunkDwords[5]", "8"}}},
    {"Direct", {{"RenderMode", "0"}}},
    {"DirectByChoice", {{"ForceDirectRenderMode", "1"}}},
    {"Binning", {{"RenderMode", "2"}}},
    {"NoVisibilityPass", {{"DisableHwVizPass", "1"}}},
    {"ViewsInTurn", {{"MultiviewMode", "2"}}},
    {"ViewsInTurnDirect", {{"MultiviewMode", "2"}, {"ForceDirectRenderMode", "1"}}},
    {"NoPreemption", {{"PreemptionStyle", "0"}}},
    {"InlineState", {{"PipelineStreamsInGpuMemory", "0"}}},
};
INSTANTIATE_TEST_SUITE_P(, PassLoopTest, testing::ValuesIn(Configurations),
                         [](const auto& row) { return row.param.name; });

TEST_F(PassTest, EachViewOfARepeatedSubpassRendersIntoItsOwnLayer)
{
    // With these settings the views are drawn one after another straight into memory, so each draw
    // has a colour address of its own to check.
    Open({.settings = {{"MultiviewMode", "2"}, {"ForceDirectRenderMode", "1"}}});
    // Views 0 and 2 are set, so the layers must be 0 and 2. Counting the repetitions instead of
    // using the view index would give layers 0 and 1.
    const RenderTarget target = MakeTarget({.subpasses = {{.colors = {0}, .viewMask = 0b101}}});
    const ZelResource& image = *FromHandle(target.images[0]);

    for (const bool secondaries : {false, true}) {
        VkCommandBuffer commands = RecordPass(target, DrawInEachSubpass(target), secondaries);
        // Runs once unobserved, so that the recorder sees a resubmission. It must start again at
        // the first view's layer.
        Run(commands);
        const GpuRecorder gpu;
        Run(commands);

        std::vector<uint64_t> addresses;
        for (const GpuDraw& draw : Tagged(gpu.Draws()))
            addresses.push_back(RegisterAddress(draw.registers, TavReg::ColorBuffer + 3));
        EXPECT_THAT(addresses, ElementsAre(image.PlaneGpuAddress(0, 0, 0), image.PlaneGpuAddress(0, 0, 2)));
    }
}

// With nothing to load or store, every blit that runs is the clear: one in each bin, or one into memory.
TEST_F(PassTest, OnlyTheFormOfAClearThatSuitsTheRenderModeRuns)
{
    Open();
    for (const auto& [binned, loadOp, secondaries] : std::vector<std::array<bool, 3>>{{false, true, false},
                                                                                      {true, true, false},
                                                                                      {false, false, false},
                                                                                      {true, false, false},
                                                                                      {false, false, true},
                                                                                      {true, false, true}}) {
        SCOPED_TRACE(testing::Message() << "binned " << binned << ", load op " << loadOp << ", secondary "
                                        << secondaries);
        // Without the load op, the clear comes from vkCmdClearAttachments alone. Discarding on
        // store keeps resolves to memory out of the count below.
        const VkAttachmentLoadOp load = loadOp ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        const RenderTarget target =
            MakeTarget({.attachments = {{.load = load, .store = VK_ATTACHMENT_STORE_OP_DONT_CARE}}}, Screen);

        const GpuRecorder gpu;
        Run(RecordPass(
            target,
            [&, binned = binned, loadOp = loadOp](VkCommandBuffer commands, uint32_t) {
                const VkClearAttachment clear = {VK_IMAGE_ASPECT_COLOR_BIT, 0, target.clearValues[0]};
                const VkClearRect rect = {{{0, 0}, Screen}, 0, 1};
                if (!loadOp) vkCmdClearAttachments(commands, 1, &clear, 1, &rect);
                // The draw is what makes the pass binned. With only a clear in it, the pass is
                // rendered directly.
                if (binned) Draw(commands, {.renderPass = target.renderPass});
            },
            secondaries));

        // Zero in the rows without a draw, which also satisfies the check that they are not
        // binned.
        const size_t bins = Tagged(gpu.Draws()).size();
        // A clear may run as a resolve event, a 2D blit packet or a draw of the driver's own, so
        // all three are added up and the test's draws taken off. With 6 bins cleared by events
        // that is 6 + 0 + 6 - 6 = 6; a direct clear by one 2D blit gives 0 + 1 + 0 - 0 = 1.
        const size_t blits = std::ranges::count(gpu.Events(), Pm4EventResolve) + gpu.Packets(Pm4OpBlit2D).size() +
                             gpu.Draws().size() - bins;
        EXPECT_EQ(bins > 1, binned);
        EXPECT_EQ(blits, binned ? bins : 1);
    }
}

TEST_F(PassTest, UnusedAttachmentsAreNotCleared)
{
    Open();
    // Colour slot 0 is unused, slot 1 is attachment 0, and there is no depth attachment. Both
    // clears below, of slot 0 and of depth, thus have no target.
    const RenderTarget target = MakeTarget({.subpasses = {{{VK_ATTACHMENT_UNUSED, 0}}}});
    Run(RecordPass(target, [](VkCommandBuffer commands, uint32_t) {
        const VkClearAttachment clears[] = {{VK_IMAGE_ASPECT_COLOR_BIT, 0}, {VK_IMAGE_ASPECT_DEPTH_BIT}};
        const VkClearRect rect = {{{0, 0}, {8, 8}}, 0, 1};
        vkCmdClearAttachments(commands, 2, clears, 1, &rect);
        // Read while the subpass is still being recorded. The load clear of attachment 0 must be
        // counted, the two clears without a target must not.
        EXPECT_TRUE(FromHandle(commands)->Stats().flags & ZelSubpassStatFlagLoadClear);
        EXPECT_FALSE(FromHandle(commands)->Stats().flags & ZelSubpassStatFlagAttachmentClear);
    }));
}

TEST_F(PassTest, EmptyBinsSkipTheirLoadsAndStoresUnlessSomeSubpassClears)
{
    Open();
    // Gives all pipes the same visibility word before submitting: 0 makes the bins empty, ~0u
    // makes them visible. Recording anew each time keeps the two results comparable.
    const auto resolveEvents = [&](const RenderTarget& target, uint32_t visibility) {
        std::array<uint32_t, GpuPipeCount> pipes;
        pipes.fill(visibility);
        KrnControl::SetVisibility(pipes);
        const GpuRecorder gpu;
        Run(RecordPass(target, DrawInEachSubpass(target)));
        return std::ranges::count(gpu.Events(), Pm4EventResolve);
    };
    const std::vector<SubpassOptions> subpasses = {{{0}}, {.colors = {1}, .inputs = {0}}};

    const RenderTarget loaded = MakeTarget({{Loaded, Loaded}, subpasses}, Screen);
    // Shows that there are loads and stores to skip, without which the zero on the next line would
    // prove nothing.
    EXPECT_GT(resolveEvents(loaded, ~0u), 0);
    EXPECT_EQ(resolveEvents(loaded, 0), 0);

    // The second attachment is cleared in the second subpass. That clear has to reach memory even
    // where nothing is drawn, so empty bins may not be skipped and the count must not depend on
    // visibility.
    const RenderTarget clearedLater = MakeTarget({{Loaded, {}}, subpasses}, Screen);
    EXPECT_EQ(resolveEvents(clearedLater, 0), resolveEvents(clearedLater, ~0u));
}

TEST_F(PassTest, AnEmptyFirstSubpassLosesNeitherTheLaterDrawsNorTheStaticState)
{
    Open();
    for (const bool trueMultipass : {false, true}) {
        const RenderTarget target =
            MakeTarget({{Loaded, Loaded}, {{{0}}, {.colors = {1}, .inputs = {0}}}, trueMultipass}, Screen);
        const GpuRecorder gpu;
        Run(RecordPass(target, [&](VkCommandBuffer commands, uint32_t subpass) {
            // Keeps the default tag of 0 although it is in subpass 1, so Tagged finds it without
            // an argument.
            if (subpass == 1) Draw(commands, {.renderPass = target.renderPass, .subpass = 1});
        }));
        EXPECT_GT(Tagged(gpu.Draws()).size(), 1u);
        // State written once for the pass must still be emitted when the first subpass has no draw
        // to trigger it.
        EXPECT_FALSE(gpu.ValuesWritten(TavReg::BorderColorAddress).empty());
    }
}

TEST_F(PassTest, BinsReadTheVisibilityStreamsOfTheQueueThatRunsThem)
{
    Open();
    const RenderTarget target = MakeTarget({}, Screen);
    VkCommandBuffer commands = RecordPass(target, DrawInEachSubpass(target));

    // One recording is submitted to several queues, so the stream addresses cannot be fixed at
    // recording time. Going back from 1 to 0 and repeating 2 covers both a change of queue and
    // none.
    for (const uint32_t queue : {1, 0, 2, 2}) {
        const GpuRecorder gpu;
        Run(commands, queue);
        const TavVizStreamInfo& streams = AsTavQueue(FromHandle(Queue(queue)))->VizStreams();
        // Exactly one write per submission, with the low half of the first stream's address.
        EXPECT_THAT(gpu.ValuesWritten(TavReg::VizStreamAddress), ElementsAre(Low32(streams.addresses[0])));

        const std::vector<GpuPacket> bins = gpu.Packets(Pm4OpSetBinData);
        EXPECT_EQ(bins.size(), Tagged(gpu.Draws()).size());
        EXPECT_EQ(gpu.Packets(Pm4OpContextYield).size(), bins.size());
        // Payload words 1 and 2 form the 64-bit address of the stream a bin reads. It has to be
        // one of this queue's, not one left over from the queue before.
        for (const GpuPacket& bin : bins)
            EXPECT_THAT(streams.addresses, testing::Contains(Make64(bin.payload[1], bin.payload[2])));
    }
}

TEST_F(PassTest, LrzFollowsTheDirectionOfTheDepthTests)
{
    // Bit 0 enables LRZ, bit 1 is dropped when depth is only tested, bit 2 is set for the greater
    // direction, and bit 3 is missing where the clear value does not suit that direction.
    constexpr uint32_t Off = 0, Less = 0b1011, LessTestOnly = 0b1001, Greater = 0b1111, GreaterAfterFill = 0b0111;
    struct Step {
        VkCompareOp compare;
        bool write;
        uint32_t control; // in the visibility pass; only the lowest bit counts where that is clear
    };
    // In the first case an ALWAYS test that writes no depth turns LRZ off for its own draw only,
    // and the next LESS can still use it. In the second a writing GREATER after LESS reverses the
    // direction, and LRZ stays off even when LESS returns.
    const struct {
        float clear;
        std::vector<Step> steps;
    } cases[] = {
        {1.0f,
         {{VK_COMPARE_OP_LESS, true, Less},
          {VK_COMPARE_OP_ALWAYS, false, Off},
          {VK_COMPARE_OP_LESS, false, LessTestOnly}}},
        {1.0f, {{VK_COMPARE_OP_LESS, true, Less}, {VK_COMPARE_OP_GREATER, true, Off}, {VK_COMPARE_OP_LESS, true, Off}}},
        {0.0f, {{VK_COMPARE_OP_GREATER, true, Greater}}},
        {1.0f, {{VK_COMPARE_OP_GREATER, true, GreaterAfterFill}}},
        {0.5f, {{VK_COMPARE_OP_GREATER, true, GreaterAfterFill}}},
    };
    Open({.settings = {{"LrzMode", "0"}}});
    RenderTarget target = MakeTarget({.attachments = {{}, Depth}, .subpasses = {{{0}, 1}}}, Screen);

    for (const auto& row : cases) {
        // Set before recording, because the clear values go into the begin info there.
        target.clearValues[1].depthStencil.depth = row.clear;
        const GpuRecorder gpu;
        Run(RecordPass(target, [&](VkCommandBuffer commands, uint32_t) {
            // The index of the step is the tag, so each draw can be looked up by itself in both
            // the visibility pass and the bins.
            for (const Step& step : row.steps)
                Draw(commands, {.renderPass = target.renderPass, .depthStencil = DepthTest(step.compare, step.write)},
                     &step - row.steps.data());
        }));

        // Only the extremes 0 and 1 use the clear event; 0.5 must do without it.
        EXPECT_EQ(std::ranges::count(gpu.Events(), Pm4EventLrzClear), row.clear == 0.5f ? 0 : 1);
        for (uint32_t i = 0; i < row.steps.size(); i++) {
            SCOPED_TRACE(testing::Message() << "case " << &row - cases << ", draw " << i);
            const uint32_t mask = row.steps[i].control & 1 ? 0xf : 0x1;
            EXPECT_EQ(RegisterValue(Tagged(gpu.VisibilityDraws(), i).at(0), TavReg::GrasLrzCntl) & mask,
                      row.steps[i].control);
            // The bins test against what the visibility pass built but do not write it, so bit 1
            // is clear: 0b1011 there becomes 0b1001 here.
            EXPECT_EQ(RegisterValue(Tagged(gpu.Draws(), i).at(0), TavReg::GrasLrzCntl) & mask,
                      row.steps[i].control & ~0b10);
        }
    }
}

TEST_F(PassTest, MultiviewKeepsTheLrzClearThatWasAskedFor)
{
    Open({.settings = {{"LrzMode", "0"}}});
    RenderTarget target = MakeTarget(
        {.attachments = {{}, Depth}, .subpasses = {{.colors = {0}, .depthStencil = 1, .viewMask = 0b11}}}, Screen);
    target.clearValues[1].depthStencil.depth = 1.0f;

    // Counts 2D blits and all draws, since a clear may be either. The test's own draw adds the
    // same number each time, so equal totals mean that the depth test neither adds nor loses a
    // clear.
    const auto blits = [&](const VkPipelineDepthStencilStateCreateInfo& depthStencil) {
        const GpuRecorder gpu;
        Run(RecordPass(target, [&](VkCommandBuffer commands, uint32_t) {
            Draw(commands, {.renderPass = target.renderPass, .depthStencil = depthStencil});
        }));
        return gpu.Packets(Pm4OpBlit2D).size() + gpu.Draws().size();
    };
    EXPECT_EQ(blits(DepthTest(VK_COMPARE_OP_LESS)), blits({}));
}

TEST_F(PassTest, TheStatisticsChooseTheRenderMode)
{
    Open();
    constexpr ZelRenderMode Direct = ZelRenderMode::Direct, Planned = ZelRenderMode::HwVizBinning;
    // Most rows come in pairs on either side of a limit. With 100 textured vertices, 499 in all go
    // direct and 500 keep the planned mode. At 255 vertices it takes 100 instances to keep it, and
    // 1001 draws go direct where 1000 do not, unless there are two colour attachments.
    const struct {
        ZelSubpassStats stats;
        TavRenderModeChoice expected;
        // Multiplied by a binsY of 1 below, so this is the total number of bins. Rows that end in
        // an extra 1 lower it to a single bin.
        uint32_t bins = 4;
        uint32_t colors = 1;
    } cases[] = {
        {{.puntFlags = 0x20, .vertices = 999, .draws = 1}, {Direct, Reason::ForcedPunt}},
        {{.puntFlags = 0x10, .vertices = 256, .draws = 1}, {Planned, Reason::Default}},
        {{.dispatches = 1}, {Direct, Reason::NoDraws}},
        {{.vertices = 499, .draws = 1, .texturedVertices = 100}, {Direct, Reason::HighVertTextureRatio}},
        {{.vertices = 500, .draws = 1, .texturedVertices = 100}, {Planned, Reason::Default}},
        {{.vertices = 999, .draws = 1}, {Direct, Reason::LowVertOrBinCount}, 1},
        {{.puntFlags = 0x40, .vertices = 999, .draws = 1}, {ZelRenderMode::Binning, Reason::LowVertOrBinCount}, 1},
        {{.vertices = 255, .draws = 99, .instances = 99}, {Direct, Reason::LowVertOrBinCount}},
        {{.vertices = 255, .draws = 99, .instances = 100}, {Planned, Reason::Default}},
        {{.draws = 1, .indirectDraws = 1}, {Planned, Reason::Default}},
        {{.draws = 1000}, {Planned, Reason::Default}},
        {{.draws = 1001}, {Direct, Reason::HighDrawCount}},
        {{.draws = 1001}, {Planned, Reason::Default}, 4, 2},
        {{.puntFlags = 0x40, .draws = 1001}, {Planned, Reason::Default}},
    };
    for (const auto& row : cases) {
        const ZelRenderingLayout layout = {.mode = Planned, .binning = {.binsX = row.bins, .binsY = 1}};
        // Compares mode and reason together, so the right mode chosen for the wrong reason fails
        // too.
        EXPECT_EQ(TavChooseRenderMode(AsTavSettings(Device().Settings()), layout, row.stats, row.colors), row.expected)
            << "case " << &row - cases;
    }
}

TEST(SuperTileTest, IsTheLargestThatDividesTheBin)
{
    // The codes fit a square of 16 << code pixels that divides both sides. 128 x 64 allows 64,
    // code 2; 96 x 64 allows only 32, code 1, as 96 is no multiple of 64. 48 and 40 are not
    // multiples of 32, which leaves code 0.
    const std::array<uint32_t, 3> cases[] = {{256, 128, 3}, {128, 64, 2}, {96, 64, 1}, {96, 48, 0}, {64, 40, 0}};
    for (const auto& [width, height, code] : cases)
        EXPECT_EQ(DetermineOptimalSuperTileSize(width, height, false), code) << width << " x " << height;
    // The flag overrides the size: the same bin yields 3 without it.
    EXPECT_EQ(DetermineOptimalSuperTileSize(256, 128, true), 0u);
}

} // namespace
