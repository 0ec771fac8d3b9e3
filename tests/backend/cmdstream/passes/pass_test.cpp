/*
 * Records render passes through the Vulkan entry points, runs them, and compares the packets,
 * events and register values that a GpuRecorder caught with what the render mode should produce.
 * Tests that record call Open with their driver settings first, then make targets and pipelines,
 * and construct the recorder before the Run they want to see. RecordPass calls a body once for
 * each subpass; Draw hides a tag in the vertex count, and Tagged finds those draws again among the
 * driver's own. The LRZ tests build on the same helpers and read one control register for a draw
 * in both the visibility pass and the render pass. A few tests call the decision and writer
 * functions directly instead of recording.
 */
#include "backend/cmdstream/passes/pass_writer.h"

#include "backend/cmdstream/passes/render_mode.h"
#include "common/scope_exit.h"
#include "support/pipeline_fixture.h"
#include "support/recorded_chunks.h"

#include <sstream>

namespace {

using testing::ElementsAre;
using Reason = ZelRenderModeReason;

// Large enough that a pass with a draw is split into several bins, which tests that compare counts
// between bins rely on.
constexpr VkExtent2D Screen = {1920, 1080};

// Enough for a visibility pass to pay, and unlike any draw of the blit library.
constexpr uint32_t Vertices = 3000;

// The other options keep their defaults. Loading gives a bin something to fetch before it renders,
// so tests use it to make loads appear in the stream.
constexpr AttachmentOptions Loaded = {.load = VK_ATTACHMENT_LOAD_OP_LOAD};
// The format has both depth and stencil, so one attachment serves either aspect.
constexpr AttachmentOptions Depth = {VK_FORMAT_D24_UNORM_S8_UINT};

// Shared helpers for recording a pass and for telling the test's draws from those the driver adds.
// The fixture opens no device by itself: a test calls Open before it makes a target.
class PassTest : public PipelineDriverTest {
protected:
    using Body = std::function<void(VkCommandBuffer commands, uint32_t subpass)>;

    // Returns an ended primary, ready for Run. The body is called once for each subpass in order,
    // and receives either the primary itself or a secondary begun for that subpass alone, so the
    // same body serves both ways of recording.
    VkCommandBuffer RecordPass(const RenderTarget& target, const Body& body, bool secondaries = false)
    {
        const auto contents = secondaries ? VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS : VK_SUBPASS_CONTENTS_INLINE;
        VkCommandBuffer primary = BeginPrimary();
        const VkRenderPassBeginInfo begin = target.BeginInfo();
        vkCmdBeginRenderPass(primary, &begin, contents);
        for (uint32_t subpass = 0; subpass < target.FrameBuffer().SubpassCount(); subpass++) {
            // Beginning the render pass already enters subpass 0, so only the later ones need a
            // step forward.
            if (subpass != 0) vkCmdNextSubpass(primary, contents);
            VkCommandBuffer commands =
                secondaries ? BeginSecondary(target.renderPass, subpass, target.framebuffer) : primary;
            body(commands, subpass);
            // A secondary must be ended before a primary may execute it. The assignment yields the
            // variable itself, whose address can then be passed as an array of one.
            if (secondaries) vkCmdExecuteCommands(primary, 1, &(commands = End(commands)));
        }
        vkCmdEndRenderPass(primary);
        return End(primary);
    }

    // Of Vertices + tag vertices.
    void Draw(VkCommandBuffer commands, const GraphicsOptions& pipeline, uint32_t tag = 0)
    {
        // The pipeline is requested anew at each call, so tests that need the same pipeline object
        // over many draws bind it themselves instead.
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, MakeGraphicsPipeline(pipeline));
        vkCmdDraw(commands, Vertices + tag, 1, 0, 0);
    }

    // Tags each draw with its subpass index: subpass 0 draws 3000 vertices, subpass 1 draws 3001.
    // The returned body refers to the target, which must outlive the recording.
    Body DrawInEachSubpass(const RenderTarget& target)
    {
        return [&](VkCommandBuffer commands, uint32_t subpass) {
            Draw(commands, {.renderPass = target.renderPass, .subpass = subpass}, subpass);
        };
    }

    // Of all three engines.
    static size_t BlitsAndDraws(const GpuRecorder& gpu)
    {
        // The sum includes the test's own draws, because the 3D engine's blits are draws as well.
        // A caller that wants blits alone subtracts its tagged draws.
        return std::ranges::count(gpu.Events(), Pm4EventResolve) + gpu.Packets(Pm4OpBlit2D).size() + gpu.Draws().size();
    }

    // Takes the list by value and erases the rest from that copy. A draw that runs in several bins
    // stays in the result once for each bin, so the size of the result is also a count of bins.
    static std::vector<GpuDraw> Tagged(std::vector<GpuDraw> draws, uint32_t tag = 0)
    {
        // Word 2 of the draw packet is the vertex count: tag 1 keeps the draws of 3001 vertices.
        std::erase_if(draws, [tag](const GpuDraw& draw) { return draw.packet.payload[2] != Vertices + tag; });
        return draws;
    }
};

// One row of the parameterised loop test. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct Configuration {
    const char* name;
    SettingValues settings = {};
    std::string chip = {};
};

// Runs one test body under each row of Configurations, with helpers that check coverage and spoil
// used command memory.
class PassLoopTest : public PassTest, public testing::WithParamInterface<Configuration> {
protected:
    // The device is opened here from the row, so the test body must not call Open with settings of
    // its own.
    void SetUp() override { Open({.settings = GetParam().settings, .chip = GetParam().chip}); }

    // Leaves the pool with chunks in which no word is a packet, for the next recording to reuse.
    void PoisonAndFree(VkCommandBuffer commands)
    {
        // The words are overwritten before the command buffer is freed, while its chunks can still
        // be reached through it. The commands must have finished running by then.
        ForEachRecordedChunk(commands, [](ZelBufferManagedType, const ZelBufferDesc& chunk) {
            std::fill_n(chunk.hostAddress, chunk.size, 0xa5a5a5a5);
        });
        vkFreeCommandBuffers(m_device, CommandPool(), 1, &commands);
    }

    // Each pixel lies in the bin scissor of exactly `times` of the draws.
    static void ExpectCover(const std::vector<GpuDraw>& draws, VkExtent2D extent, int times)
    {
        // One counter for each pixel. Every draw adds one to the pixels inside its scissor, so a
        // gap leaves a counter too low and an overlap makes one too high.
        std::vector<uint8_t> cover(extent.width * extent.height);
        for (const GpuDraw& draw : draws) {
            // The two registers pack x into the low and y into the high 16 bits, and the second
            // corner is inclusive: 0 to 0x1f003f covers x 0 to 63 and y 0 to 31, which is 64 x 32
            // pixels.
            const uint32_t from = RegisterValue(draw, TavReg::BinScissor);
            const uint32_t to = RegisterValue(draw, TavReg::BinScissor + 1);
            // The limits are asserted before the loops index the counters, since a corner outside
            // the extent would write past the vector. A failed assertion leaves this helper only,
            // not the calling test.
            ASSERT_LT(to & 0xffff, extent.width);
            ASSERT_LT(to >> 16, extent.height);
            for (uint32_t y = from >> 16; y <= to >> 16; y++) {
                uint8_t* row = &cover[y * extent.width];
                // The parentheses are needed, as <= binds tighter than &. The shift in the row
                // loop binds tighter than <= and needs none.
                for (uint32_t x = from & 0xffff; x <= (to & 0xffff); x++)
                    row[x]++;
            }
        }
        // Comparing the count of matching pixels with the whole size gives one failure for the
        // image instead of one for each pixel.
        EXPECT_EQ(std::ranges::count(cover, times), std::ssize(cover));
    }
};

TEST_P(PassLoopTest, EachDrawCoversTheFramebufferOnceForEachViewAndAResubmissionIsTheSame)
{
    // Neither side is a multiple of 16 or 32, so the last column and row of bins are cut by the
    // edge of the framebuffer.
    constexpr VkExtent2D Extent = {1003, 601};
    const AttachmentOptions multisampled = {.samples = 4};
    // The rows cover, in turn: colour with depth, a multisample resolve, two subpasses that share
    // depth, a subpass that reads the one before, views 0 and 2 with a gap between them, and two
    // subpasses with different view masks.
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
        // Passes at even positions are recorded through secondaries, the others inline, so both
        // ways are exercised under each configuration.
        const bool secondaries = (&pass - passes) % 2 == 0;
        SCOPED_TRACE("pass " + std::to_string(&pass - passes));
        const RenderTarget target = MakeTarget(pass, Extent);
        VkCommandBuffer commands = RecordPass(target, DrawInEachSubpass(target), secondaries);

        GpuRecorder gpu;
        Run(commands);
        // The tag is the subpass, and the expected cover is its number of views: mask 0b101 gives
        // 2 and 0b10 gives 1. A mask of zero means no multiview and still renders once, hence the
        // lower limit of 1.
        for (uint32_t subpass = 0; subpass < pass.subpasses.size(); subpass++)
            ExpectCover(Tagged(gpu.Draws(), subpass), Extent,
                        std::max(std::popcount(pass.subpasses[subpass].viewMask), 1));

        // Kept as a copy, because the recorder is cleared before the second submission.
        const std::vector<GpuPacket> first = gpu.Packets();
        gpu.Clear();
        Run(commands);
        const std::vector<GpuPacket> second = gpu.Packets();
        // Equal addresses show that the second run executed the same memory in the same order, and
        // equal payloads that running it changed nothing it reads.
        EXPECT_TRUE(std::ranges::equal(first, second, [](const GpuPacket& a, const GpuPacket& b) {
            return a.address == b.address && a.payload == b.payload;
        }));
        // The next pass of the loop then records over the poison, so a word it forgets to write
        // shows up as garbage and not as a leftover that happens to be valid.
        PoisonAndFree(commands);
    }
}

// Each row steers the driver down another path: bin sizes, tiny stream chunks, a forced render
// mode, no visibility pass, repeated views, no preemption or inline state. The cover and the
// resubmission check must hold for all of them.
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
// The empty first argument leaves out the prefix, and the lambda replaces the running number with
// the row's name.
INSTANTIATE_TEST_SUITE_P(, PassLoopTest, testing::ValuesIn(Configurations),
                         [](const auto& row) { return row.param.name; });

// The top-level packets of the first subpass that renders: "re140" for registers, "26" for an opcode, "e19" for an
// event and "call" for any number of calls. The payloads that say something about the loop follow a colon.
std::string DescribeTopLevel(const std::vector<GpuPacket>& packets)
{
    // Every number below is printed in hexadecimal, register numbers and opcodes included.
    std::ostringstream text;
    text << std::hex;
    bool inSubpass = false;
    for (const GpuPacket& packet : packets) {
        // Register writes get opcode 0, so that a register whose number equals an opcode is not
        // taken for that packet.
        const uint32_t opcode = packet.isRegisterWrite ? 0 : packet.code;
        // The marker is looked for at any stream level, but only top-level packets are printed.
        // What comes before the first marker is setup and is left out.
        inSubpass |= opcode == Pm4OpSdsGroupMask;
        if (!inSubpass || packet.level != GpuStreamLevel::Top) continue;
        // A mask of all ones ends the description. The mask that starts it has some bits clear,
        // such as fff6ffff, and is printed as the first entry.
        if (opcode == Pm4OpSdsGroupMask && packet.payload[0] == ~0u) break;

        if (packet.isRegisterWrite) {
            text << " r" << packet.code;
            // Only these registers show their values, at most two words. The others appear by
            // number, which keeps addresses and unrelated state out of the expected strings.
            if (IsAnyOf(TavReg{packet.code}, TavReg::BinSize, TavReg::BinOffset, TavReg::GrasLrzCntl,
                        TavReg::SuperTileSize, TavReg::VizPipeConfig, TavReg::ResolveWindow, TavReg::BinScissor)) {
                text << ":" << packet.payload[0];
                if (packet.payload.size() > 1) text << "," << packet.payload[1];
            }
        } else if (opcode == Pm4OpIndirectBuffer) {
            // Neighbouring calls merge into one, so the text does not depend on how many chunks a
            // stream was split into.
            if (!text.str().ends_with("call")) text << " call";
        } else if (opcode == Pm4OpEventWrite) {
            text << " e" << packet.payload[0];
        } else {
            text << " " << opcode;
            // A memory write shows its third word, the value, because the first two are the
            // destination address, which varies from run to run.
            if (!packet.payload.empty()) text << ":" << packet.payload[opcode == Pm4OpMemWrite ? 2 : 0];
        }
    }
    return text.str();
}

// Compares whole strings, so an added, dropped or reordered top-level packet fails. Whoever
// changes the pass loop on purpose has to change the pieces below to match.
TEST_F(PassTest, EachRenderModeHasItsOwnSequenceOfTopLevelPackets)
{
    // 100 x 30 pixels make two bins of 64 x 32. The default chip has the erratum that needs register 0xb7b.
    const std::string whole = " re0ea:0,1d0063 re211:0,1f006f";
    // The corners are inclusive: x ends at 0x3f = 63. The first window stops at y 0x1d = 29, the
    // last row of the 30, while the second runs on to 0x1f = 31.
    const std::string left = " re0ea:0,1d003f re211:0,1f003f";
    // The second bin starts at x 0x40 = 64. Its first window ends at the framebuffer, x 0x63 = 99,
    // and its second at 0x6f = 111, the end of the next block of 16.
    const std::string right = " re0ea:40,1d0063 re211:40,1f006f";
    // The width is stored as 64 >> 5 = 2 and the height as 32 << 4 = 0x200, together 0x202.
    const std::string binSize = " re140:202";
    const std::string render = " call 23:0 1d:0 re100:0";
    const std::string lrzFlush = " re100:8 e26 re100:0";
    const std::string move = " call" + binSize; // loads, or stores
    // Expected once in the pass, before the first bin, and only in the case with a visibility
    // pass.
    const std::string visibility =
        " re0a1:4 rbd0:1100000,1100001 rbc2 rbc5 rbe0 rc00 re62 e2c re1d0:0 call e2d e4 26 re62";
    // Builds the packets of one bin that uses visibility. Only what differs between bins is a
    // parameter: the window, the pipe, the offset and the memory write that goes into the last bin
    // alone.
    const auto visibleBin = [&](const std::string& window, const std::string& pipe, const std::string& offset,
                                const std::string& passDone) {
        // The same guarded text stands before and after the draws: first as the load, then as the
        // store. The guard names the bin's pipe, so an empty bin can skip both.
        const std::string guardedMove = " 39:c1" + pipe + " 47:10000000" + move;
        return " 6a:0 6b:0" + window + " 13 64:0 2f:10000 re1d0:" + offset + guardedMove + " 1d:1" + passDone +
               " 64:0" + render + guardedMove;
    };
    const std::string reset = " 6c:3 6a:1";

    // In order: direct rendering, which has no loads or stores, binning without a visibility pass,
    // and the default with one. In each, the write 3d:0 comes at the start and 3d:1 just before
    // the last rendering of the pass.
    const std::pair<SettingValues, std::string> cases[] = {
        {{{"ForceDirectRenderMode", "1"}, {"PreemptionStyle", "0"}},
         " 18:fff6ffff call re140:20000 e19 e18 3d:0 rb7b re140:20000 26 rcc7" + whole + " 1d:0 3d:1 64:1" + render +
             " 1d:0 e1d" + lrzFlush},
        {{{"RenderMode", "2"}, {"PreemptionStyle", "0"}},
         " 18:fffaffff call" + binSize + " 3d:0 rb7b" + binSize + " 26 rcc7" + left + " re1d0:0" + move + " 1d:0 64:1" +
             render + move + right + " re1d0:40" + move + " 1d:0 3d:1 64:1" + render + move + " 1d:0" + lrzFlush},
        {{},
         " 18:fff9ffff call" + binSize + " 3d:0 6a:1 6c:2 rb7b" + whole + visibility + binSize + " 26 rcc7" +
             visibleBin(left, "0", "0", "") + visibleBin(right, "1", "40", " 3d:1") + " 1d:0" + reset},
    };
    // The bindings are copies, since the settings are extended before use.
    for (auto [settings, expected] : cases) {
        // Fixes the bin at 64 x 32 for each case. A framebuffer of 100 x 30 then needs two columns
        // and one row.
        settings.insert(settings.end(),
                        {{"MinBinWidth", "64"}, {"MaxBinWidth", "64"}, {"MinBinHeight", "32"}, {"MaxBinHeight", "32"}});
        Open({.settings = settings});
        const RenderTarget target = MakeTarget({{Loaded}}, {100, 30});
        const GpuRecorder gpu;
        Run(RecordPass(target, DrawInEachSubpass(target)));
        EXPECT_EQ(DescribeTopLevel(gpu.Packets()), expected);
    }
}

// Takes apart the payload of the first yield packet: the commands that save state when the pass is
// interrupted and those that restore it afterwards have to agree with each other and with the
// pass.
TEST_F(PassTest, AYieldPointResumesWithTheSavedVisibilityAndTheModeOfItsOwnPass)
{
    Open();
    const RenderTarget plain = MakeTarget({}, Screen);
    // The resolve makes the second pass expect another mode word on resuming than the plain one,
    // which is what the comparison with &resolved selects below.
    const RenderTarget resolved =
        MakeTarget({.attachments = {{.samples = 4}, {}}, .subpasses = {{.colors = {0}, .resolves = {1}}}}, Screen);

    for (const RenderTarget* target : {&plain, &resolved}) {
        const GpuRecorder gpu;
        Run(RecordPass(*target, DrawInEachSubpass(*target)));
        const std::vector<uint32_t> yield = gpu.Packets(Pm4OpContextYield).at(0).payload;
        // The header is asserted first, because the words after it are used as a size and an
        // address.
        ASSERT_THAT(std::span(yield).first(4), ElementsAre(0, 0, 0, 3));

        std::vector<uint32_t> postamble(yield[4]);
        // Word 4 is the length of the postamble in dwords, and words 5 and 6 are its address. The
        // read takes bytes, hence the factor of four.
        ASSERT_TRUE(KrnControl::ReadMemory(Make64(yield[5], yield[6]), postamble.data(), yield[4] * sizeof(uint32_t)));
        const std::span<const uint32_t> save = std::span(postamble).last(7);
        using testing::_;
        // The two wildcards are the address that the state is saved to. It differs between runs,
        // so it is not compared here but looked for again in the restoring commands.
        EXPECT_THAT(save, ElementsAre(0x70460001, 0x26, 0x703e8003, 0x00400c10, _, _, 0x70928000));

        const ZelBinningLayout& bins = target->FrameBuffer().Layout(0).binning;
        // The restoring part must read from save[4] and save[5], the very address that was saved
        // to. Its last word is the bin size in the encoding of register 0xe140: 64 x 32 would be 2
        // | 0x200 = 0x202.
        EXPECT_THAT(std::span(yield).last(13),
                    ElementsAre(0x70c28003, 0x00800c10, save[4], save[5], 0x70138000, 0x70438003, 0x40000, 0, 0,
                                target == &resolved ? 0x400cc701 : 0x70100001, _, 0x40e14001,
                                bins.binWidth >> 5 | bins.binHeight << 4));
    }
}

// The register is checked in both passes, because a draw in the visibility pass carries its own
// value of it.
TEST_F(PassTest, RenderControlNamesTheCompressedTargets)
{
    // Two fields are expected, at bits 16 and 24, each 0b11 for the two colour targets. Mode 2
    // keeps only the lower field and mode 3 only the upper one.
    for (const auto& [mode, bits] : {std::pair("0", 0x03030000u), {"2", 0x00030000u}, {"3", 0x03000000u}}) {
        Open({.settings = {{"MktzColorMode", mode}}});
        const RenderTarget target = MakeTarget({{Loaded, Loaded}, {{{0, 1}}}}, Screen);
        // Without compressed images the expected bits would have no ground, so this is asserted
        // before the pass is recorded.
        ASSERT_TRUE(FromHandle(target.images[0])->Flags().compressed);
        const GpuRecorder gpu;
        Run(RecordPass(target, DrawInEachSubpass(target)));
        EXPECT_EQ(RegisterValue(Tagged(gpu.Draws()).at(0), TavReg::RbRenderCntl), bits | 0x8);
        // The visibility pass adds 0x81 to the value of the render pass: 0x8 becomes 0x89.
        EXPECT_EQ(RegisterValue(Tagged(gpu.VisibilityDraws()).at(0), TavReg::RbRenderCntl), bits | 0x89);
    }
}

// The target address must change between the repetitions of the subpass, although the application
// recorded its draw once.
TEST_F(PassTest, EachViewOfARepeatedSubpassRendersIntoItsOwnLayer)
{
    Open({.settings = {{"MultiviewMode", "2"}, {"ForceDirectRenderMode", "1"}}});
    const RenderTarget target = MakeTarget({.subpasses = {{.colors = {0}, .viewMask = 0b101}}});
    const ZelResource& image = *FromHandle(target.images[0]);

    for (const bool secondaries : {false, true}) {
        VkCommandBuffer commands = RecordPass(target, DrawInEachSubpass(target), secondaries);
        // The first submission is not recorded. The check looks at the second, so addresses have
        // to be right when the same commands run again as well.
        Run(commands);
        const GpuRecorder gpu;
        Run(commands);

        std::vector<uint64_t> addresses;
        for (const GpuDraw& draw : Tagged(gpu.Draws()))
            addresses.push_back(RegisterAddress(draw.registers, TavReg::ColorBuffer + 3));
        // The mask 0b101 names views 0 and 2, so the draw appears twice and layer 1 is passed
        // over. The order matters as well: the lower view comes first.
        EXPECT_THAT(addresses, ElementsAre(image.PlaneGpuAddress(0, 0, 0), image.PlaneGpuAddress(0, 0, 2)));
    }
}

// With nothing to load or store, every blit that runs is the clear: one in each bin, or one into memory.
TEST_F(PassTest, OnlyTheFormOfAClearThatSuitsTheRenderModeRuns)
{
    Open();
    // The columns are binned, load op and secondary. Without a load op, the clear is recorded
    // inside the subpass instead.
    for (const auto& [binned, loadOp, secondaries] : std::vector<std::array<bool, 3>>{{false, true, false},
                                                                                      {true, true, false},
                                                                                      {false, false, false},
                                                                                      {true, false, false},
                                                                                      {false, false, true},
                                                                                      {true, false, true}}) {
        SCOPED_TRACE(testing::Message() << "binned " << binned << ", load op " << loadOp << ", secondary "
                                        << secondaries);
        const VkAttachmentLoadOp load = loadOp ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        // Storing is switched off and nothing is loaded, so no other blit can enter the count
        // below.
        const RenderTarget target =
            MakeTarget({.attachments = {{.load = load, .store = VK_ATTACHMENT_STORE_OP_DONT_CARE}}}, Screen);

        const GpuRecorder gpu;
        Run(RecordPass(
            target,
            [&, binned = binned, loadOp = loadOp](VkCommandBuffer commands, uint32_t) {
                const VkClearAttachment clear = {VK_IMAGE_ASPECT_COLOR_BIT, 0, target.clearValues[0]};
                const VkClearRect rect = {{{0, 0}, Screen}, 0, 1};
                // The rectangle spans the whole screen, and the clear precedes the draw, as a load
                // operation would.
                if (!loadOp) vkCmdClearAttachments(commands, 1, &clear, 1, &rect);
                // The draw is what makes the pass worth binning. Without one the pass runs direct
                // and the clear goes straight into memory.
                if (binned) Draw(commands, {.renderPass = target.renderPass});
            },
            secondaries));

        // Each bin runs the tagged draw once, so their number is the number of bins, and it is 0
        // in the cases without a draw.
        const size_t bins = Tagged(gpu.Draws()).size();
        const size_t blits = BlitsAndDraws(gpu) - bins;
        EXPECT_EQ(bins > 1, binned);
        // With 12 bins, for instance, exactly 12 blits are expected. One more would mean that the
        // form for memory ran as well as the one for bins.
        EXPECT_EQ(blits, binned ? bins : 1);
    }
}

// The result is read back from memory instead of from the packets, as a fill by the CPU leaves no
// blit to look for.
TEST_F(PassTest, AClearThatTheCpuDoesReachesEveryView)
{
    Open({.settings = {{"PreferSwBltFlags", std::to_string(ZelPreferSwColorFill)}, {"MktzColorMode", "1"}}});
    RenderTarget target = MakeTarget({.subpasses = {{.colors = {0}, .viewMask = 0b11}}});
    // White sets every bit of the pixel, so the comparison does not depend on the order of the
    // channels.
    target.clearValues[0].color = {{1.0f, 1.0f, 1.0f, 1.0f}};
    // The empty body leaves the load operation's clear as the only work of the pass.
    Run(RecordPass(target, [](VkCommandBuffer, uint32_t) {}));

    for (const uint32_t layer : {0, 1}) {
        // Starting from 0 makes a read that delivers nothing fail the comparison.
        uint32_t pixel = 0;
        KrnControl::ReadMemory(FromHandle(target.images[0])->PlaneGpuAddress(0, 0, layer), &pixel, sizeof(pixel));
        EXPECT_EQ(pixel, 0xffffffff) << "layer " << layer;
    }
}

// The subpass has two colour slots: slot 0 is unused and slot 1 is attachment 0. It has no depth
// attachment.
TEST_F(PassTest, UnusedAttachmentsAreNotCleared)
{
    Open();
    const RenderTarget target = MakeTarget({.subpasses = {{{VK_ATTACHMENT_UNUSED, 0}}}});
    Run(RecordPass(target, [](VkCommandBuffer commands, uint32_t) {
        // The index counts colour slots of the subpass, not attachments of the framebuffer. Index
        // 0 therefore names the unused slot, and the depth clear finds no attachment, so neither
        // has an effect.
        const VkClearAttachment clears[] = {{VK_IMAGE_ASPECT_COLOR_BIT, 0}, {VK_IMAGE_ASPECT_DEPTH_BIT}};
        const VkClearRect rect = {{{0, 0}, {8, 8}}, 0, 1};
        vkCmdClearAttachments(commands, 2, clears, 1, &rect);
        // The statistics are read while the subpass is still being recorded. The load operation
        // has marked its clear of attachment 0, but the two clears above must leave no mark.
        EXPECT_TRUE(FromHandle(commands)->Stats().flags & ZelSubpassStatFlagLoadClear);
        EXPECT_FALSE(FromHandle(commands)->Stats().flags & ZelSubpassStatFlagAttachmentClear);
    }));
}

// The parameter is the value of the setting FormatCapsFromHw, which may change the formats that
// are offered.
class DepthClearTest : public PassTest, public testing::WithParamInterface<const char*> {};

// Applications may leave any value in the load operation of an aspect that the format lacks.
TEST_P(DepthClearTest, EveryAdvertisedFormatTakesAClearOfEitherAspect)
{
    constexpr auto Load = VK_ATTACHMENT_LOAD_OP_LOAD, Clear = VK_ATTACHMENT_LOAD_OP_CLEAR;
    Open({.settings = {{"FormatCapsFromHw", GetParam()}}});
    // The Vulkan values from D16 to D32 with S8 are consecutive: three formats with depth only,
    // then S8, then three with both. The conditions below depend on that order.
    for (auto format = VK_FORMAT_D16_UNORM; format <= VK_FORMAT_D32_SFLOAT_S8_UINT; format = VkFormat(format + 1)) {
        VkFormatProperties properties;
        vkGetPhysicalDeviceFormatProperties(m_physicalDevice, format, &properties);
        // Formats that are not offered as depth or stencil attachments are skipped, as a target
        // may not be made of them.
        if (!(properties.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)) continue;

        for (const auto& [depth, stencil] : {std::pair(Clear, Load), {Load, Clear}, {Clear, Clear}}) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", operations " << depth << " and " << stencil);
            const RenderTarget target =
                MakeTarget({{{.format = format, .load = depth, .stencilLoad = stencil}}, {{.depthStencil = 0}}});
            const GpuRecorder gpu;
            ASSERT_NO_THROW(Run(RecordPass(target, [](VkCommandBuffer, uint32_t) {})));

            // A clear is due only for an aspect the format has. S8 is the only one without depth,
            // and the formats from S8 on have stencil. D32 with a stencil clear and a depth load
            // thus has nothing to clear.
            const bool clears =
                (depth == Clear && format != VK_FORMAT_S8_UINT) || (stencil == Clear && format >= VK_FORMAT_S8_UINT);
            // The check goes one way: a due clear needs at least one blit or draw, while a format
            // with nothing to clear may still cause some.
            EXPECT_TRUE(!clears || BlitsAndDraws(gpu) != 0);
        }
    }
}
INSTANTIATE_TEST_SUITE_P(FormatCapsFromHw, DepthClearTest, testing::Values("0", "1"));

// A bin in which nothing is visible may leave out its moves only if memory already holds the right
// result. A clear or a resolve changes pixels without any draw, so its bins must be stored anyway.
TEST_F(PassTest, EmptyBinsSkipTheirLoadsAndStoresUnlessSomeSubpassClearsOrResolves)
{
    Open();
    // Runs the pass with the same visibility result for each pipe, ~0 for visible and 0 for empty,
    // and counts the resolve events, which stand for loads, stores and clears.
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
    // The first line shows that there are moves to skip. Without it, a count of 0 for empty bins
    // would prove nothing.
    EXPECT_GT(resolveEvents(loaded, ~0u), 0);
    EXPECT_EQ(resolveEvents(loaded, 0), 0);

    // The attachment that is not loaded is first used by the second subpass. The decision must
    // therefore look at the whole pass and not at its first subpass alone.
    const RenderTarget clearedLater = MakeTarget({{Loaded, {}}, subpasses}, Screen);
    EXPECT_EQ(resolveEvents(clearedLater, 0), resolveEvents(clearedLater, ~0u));

    const RenderTarget resolved = MakeTarget(
        {{{.samples = 4, .load = VK_ATTACHMENT_LOAD_OP_LOAD}, Loaded}, {{.colors = {0}, .resolves = {1}}}}, Screen);
    // The multisampled attachment is loaded, so here it is the resolve, not a clear, that keeps
    // the moves of empty bins.
    EXPECT_EQ(resolveEvents(resolved, 0), resolveEvents(resolved, ~0u));
}

TEST_F(PassTest, AnIntegerResolveOnThe3DEngineMarksItsTargetUncompressed)
{
    Open({.settings = {{"DynamicRenderMode", "0"}, {"BltEngineStore", "3"}}});
    const RenderTarget target = MakeTarget({.attachments = {{VK_FORMAT_R32_UINT, 4}, {VK_FORMAT_R32_UINT}},
                                            .subpasses = {{.colors = {0}, .resolves = {1}}}},
                                           {256, 256});
    const ZelResource& resolved = *FromHandle(target.images[1]);
    // The test is about the flags that go with the resolved image, so an image without a flag
    // buffer would make it pointless.
    ASSERT_TRUE(resolved.SubResource(0).hasFlagBuffer);
    const GpuRecorder gpu;
    // Nothing is drawn: the writes checked below come from the clears and the resolve of the pass
    // itself.
    Run(RecordPass(target, [](VkCommandBuffer, uint32_t) {}));

    // The flags are filled as a surface of their own, by the resolve engine.
    EXPECT_THAT(gpu.ValuesWritten(TavReg::ColorBuffer + 3),
                testing::Contains(Low32(resolved.HwFlagBufferGpuAddr(0, 0, 0))));
    EXPECT_THAT(gpu.ValuesWritten(TavReg::ResolveClearValue), testing::Contains(0xff));
}

// State that is written once for a pass must not depend on the first subpass having draws, whether
// the subpasses share one pass over the bins or each has its own.
TEST_F(PassTest, AnEmptyFirstSubpassLosesNeitherTheLaterDrawsNorTheStaticState)
{
    Open();
    for (const bool trueMultipass : {false, true}) {
        const RenderTarget target =
            MakeTarget({{Loaded, Loaded}, {{{0}}, {.colors = {1}, .inputs = {0}}}, trueMultipass}, Screen);
        const GpuRecorder gpu;
        Run(RecordPass(target, [&](VkCommandBuffer commands, uint32_t subpass) {
            // Only the second subpass draws, and it keeps tag 0 because no other draw has to be
            // told apart.
            if (subpass == 1) Draw(commands, {.renderPass = target.renderPass, .subpass = 1});
        }));
        // More than one copy of the draw shows that the pass was binned in spite of its empty
        // start.
        EXPECT_GT(Tagged(gpu.Draws()).size(), 1u);
        // This register stands for the static state as a whole: any write shows that the state was
        // sent.
        EXPECT_FALSE(gpu.ValuesWritten(TavReg::BorderColorAddress).empty());
    }
}

// Async work leaves the blit library's values in registers of the static state. Here a subpass that renders nothing
// stands for one that has such work: the next subpass that renders must not draw with them.
TEST_F(PassTest, ASubpassAfterAsyncWorkDrawsWithTheStaticStateAgain)
{
    Open();
    // Three subpasses on the same attachment: one that draws, one that pretends to have async
    // work, and one whose draws are checked.
    const RenderTarget target = MakeTarget({{Loaded}, {{{0}}, {{0}}, {{0}}}}, Screen);
    const GpuRecorder gpu;
    Run(RecordPass(target, [&](VkCommandBuffer commands, uint32_t subpass) {
        if (subpass == 1) {
            // Setting the flag by hand is enough, as the driver decides from the statistics of the
            // subpass whether the static state must be sent again.
            FromHandle(commands)->Stats().flags |= ZelSubpassStatFlagAsyncFill;
        } else {
            Draw(commands, {.renderPass = target.renderPass, .subpass = subpass}, subpass);
        }
    }));

    const std::vector<GpuDraw> first = Tagged(gpu.Draws(), 0);
    const std::vector<GpuDraw> last = Tagged(gpu.Draws(), 2);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(last.empty());
    // The register must have taken another value at some point. Had it only ever held that of the
    // first draw, the comparison below would pass without anything being restored.
    EXPECT_NE(gpu.ValuesWritten(TavReg::RegEC2), std::vector{RegisterValue(first[0], TavReg::RegEC2)});
    for (const GpuDraw& draw : last)
        EXPECT_EQ(RegisterValue(draw, TavReg::RegEC2), RegisterValue(first[0], TavReg::RegEC2));
}

// A clear, a load or a patch point that is lost must not go unreported.
TEST_F(PassTest, ARecordingWithoutMemoryFailsOrIsComplete)
{
    Open({.settings = {{"MaxBinWidth", "64"}, {"MinBinWidth", "64"}}});
    const RenderTarget target = MakeTarget({.attachments = {Loaded, Depth}, .subpasses = {{{0}, 1}}}, {100, 30});
    // Made outside the failing part, so that only the pool, the command buffer and the recording
    // are put to the test.
    VkPipeline pipeline = MakeGraphicsPipeline({.renderPass = target.renderPass});
    const VkRenderPassBeginInfo begin = target.BeginInfo();
    Run(RecordPass(target, DrawInEachSubpass(target))); // fills the device's pool of blit libraries

    StrictAllocator allocator;
    ForEachFailingAllocation(allocator, [&] {
        const auto poolInfo = VkStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
        auto info = VkStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
        info.commandBufferCount = 1;
        // An error from any of these calls is an accepted outcome, so the attempt ends there
        // without a check.
        if (vkCreateCommandPool(m_device, &poolInfo, allocator.Callbacks(), &info.commandPool) != VK_SUCCESS) return;
        // Destroys the pool on the early returns as well. The command buffer goes with its pool
        // and needs no call of its own.
        const ScopeExit destroyPool([&] { vkDestroyCommandPool(m_device, info.commandPool, allocator.Callbacks()); });

        VkCommandBuffer commands = VK_NULL_HANDLE;
        const auto beginInfo = VkStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
        if (vkAllocateCommandBuffers(m_device, &info, &commands) != VK_SUCCESS) return;
        if (vkBeginCommandBuffer(commands, &beginInfo) != VK_SUCCESS) return;
        // The vkCmd functions return nothing, so an allocation that fails in one of them can be
        // reported only by vkEndCommandBuffer.
        vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        vkCmdDraw(commands, Vertices, 1, 0, 0);
        vkCmdEndRenderPass(commands);
        if (vkEndCommandBuffer(commands) != VK_SUCCESS) return;
        // Called before the submission, which would otherwise run into failing allocations too and
        // blur what is being tested.
        allocator.StopFailing();

        // Only a failure that cost nothing may pass.
        const GpuRecorder gpu;
        Run(commands, 1);
        // A width of 100 in bins of 64 makes two bins, and each runs the draw once.
        EXPECT_EQ(Tagged(gpu.Draws()).size(), 2u);
        EXPECT_EQ(std::ranges::count(gpu.Events(), Pm4EventResolve), 2 * 4); // a load, a clear and two stores
        // The stream address depends on the queue that the commands run on, here queue 1. Finding
        // it in the register shows that the place to patch was not lost.
        EXPECT_THAT(gpu.ValuesWritten(TavReg::VizStreamAddress),
                    ElementsAre(Low32(AsTav(FromHandle(Queue(1)))->VizStreams().addresses[0])));
    });
}

// One recording is submitted to several queues, each of which has streams of its own, so the
// addresses in it must follow the queue at each submission.
TEST_F(PassTest, BinsReadTheVisibilityStreamsOfTheQueueThatRunsThem)
{
    Open();
    const RenderTarget target = MakeTarget({}, Screen);
    VkCommandBuffer commands = RecordPass(target, DrawInEachSubpass(target));

    // The order changes queue three times, once back to a lower one, and ends with the same queue
    // twice, where the addresses already in place must still be right.
    for (const uint32_t queue : {1, 0, 2, 2}) {
        const GpuRecorder gpu;
        Run(commands, queue);
        const TavVizStreamInfo& streams = AsTav(FromHandle(Queue(queue)))->VizStreams();
        // The visibility pass writes to one base address only. An address left over from the queue
        // before would appear here.
        EXPECT_THAT(gpu.ValuesWritten(TavReg::VizStreamAddress), ElementsAre(Low32(streams.addresses[0])));

        const std::vector<GpuPacket> bins = gpu.Packets(Pm4OpSetBinData);
        // Each bin names its stream once, runs the draw once and offers one point to yield.
        EXPECT_EQ(bins.size(), Tagged(gpu.Draws()).size());
        EXPECT_EQ(gpu.Packets(Pm4OpContextYield).size(), bins.size());
        // Bins may read different streams, so each address has only to be one of those that belong
        // to this queue.
        for (const GpuPacket& bin : bins)
            EXPECT_THAT(streams.addresses, testing::Contains(Make64(bin.payload[1], bin.payload[2])));
    }
}

// GRAS_LRZ_CNTL: enable, write, greater, fast clear.
constexpr uint32_t Off = 0, Less = 0b1011, LessTestOnly = 0b1001, Greater = 0b1111, LessAfterFill = 0b0011,
                   GreaterAfterFill = 0b0111;

// One draw and the control it should get. A value such as Less = 0b1011 reads as enable, write and
// fast clear; without the fast clear it becomes LessAfterFill = 0b0011.
struct LrzStep {
    VkCompareOp compare;
    bool write;
    uint32_t control; // in the visibility pass; only the lowest bit counts where that is clear
};

// The steps run in order within one pass, and an earlier step can change what a later one may use,
// so their order is part of the case.
struct LrzCase {
    float clear;
    std::vector<LrzStep> steps;
};

// Draws with a choice of depth tests and compares the LRZ control of the two passes with the
// expected bits.
class LrzTest : public PassTest {
protected:
    // Each step draws with a pipeline of its depth test, in one pass whose depth is cleared to the case's value.
    void ExpectControls(std::span<const LrzCase> cases)
    {
        Open({.settings = {{"LrzMode", "0"}}});
        RenderTarget target = MakeTarget({.attachments = {{}, Depth}, .subpasses = {{{0}, 1}}}, Screen);

        for (const LrzCase& row : cases) {
            // Attachment 1 is the depth attachment of the target, so its clear value is the one
            // that starts the record.
            target.clearValues[1].depthStencil.depth = row.clear;
            const GpuRecorder gpu;
            Run(RecordPass(target, [&](VkCommandBuffer commands, uint32_t) {
                for (const LrzStep& step : row.steps)
                    Draw(commands,
                         {.renderPass = target.renderPass, .depthStencil = DepthTest(step.compare, step.write)},
                         &step - row.steps.data());
            }));

            // Clears to 0.0 and 1.0 are expected to use the fast clear and its event. For 0.5
            // there is no event, and no fast clear bit in the controls either.
            EXPECT_EQ(std::ranges::count(gpu.Events(), Pm4EventLrzClear), row.clear == 0.5f ? 0 : 1);
            for (uint32_t i = 0; i < row.steps.size(); i++) {
                SCOPED_TRACE(testing::Message() << "case " << &row - cases.data() << ", draw " << i);
                // Where LRZ is enabled, all four bits are compared. Where it is off, the other
                // bits have no effect and only the enable bit must be 0.
                const uint32_t mask = row.steps[i].control & 1 ? 0xf : 0x1;
                EXPECT_EQ(RegisterValue(Tagged(gpu.VisibilityDraws(), i).at(0), TavReg::GrasLrzCntl) & mask,
                          row.steps[i].control);
                // The visibility pass builds LRZ and the render pass only tests against it, so the
                // write bit is removed: 0b1011 becomes 0b1001.
                EXPECT_EQ(RegisterValue(Tagged(gpu.Draws(), i).at(0), TavReg::GrasLrzCntl) & mask,
                          row.steps[i].control & ~0b10);
            }
        }
    }
};

TEST_F(LrzTest, LrzFollowsTheDirectionOfTheDepthTests)
{
    // In turn: a draw that always passes but writes nothing leaves the direction intact; a write
    // the other way turns LRZ off for good; greater fits a clear to 0.0; after 1.0 it has to give
    // up the fast clear; and 0.5 never had one.
    const LrzCase cases[] = {
        {1.0f,
         {{VK_COMPARE_OP_LESS, true, Less},
          {VK_COMPARE_OP_ALWAYS, false, Off},
          {VK_COMPARE_OP_LESS, false, LessTestOnly}}},
        {1.0f, {{VK_COMPARE_OP_LESS, true, Less}, {VK_COMPARE_OP_GREATER, true, Off}, {VK_COMPARE_OP_LESS, true, Off}}},
        {0.0f, {{VK_COMPARE_OP_GREATER, true, Greater}}},
        {1.0f, {{VK_COMPARE_OP_GREATER, true, GreaterAfterFill}}},
        {0.5f, {{VK_COMPARE_OP_GREATER, true, GreaterAfterFill}}},
    };
    ExpectControls(cases);
}

// The answers for two pipelines that take turns are kept; a change of the record between the turns makes them void.
TEST_F(LrzTest, PipelinesThatTakeTurnsGetTheAnswerOfTheRecordAsItIsNow)
{
    // Only the enable bit: the test goes on, but nothing is written and the fast clear has been
    // given up.
    constexpr uint32_t TestOnlyAfterFill = 0b0001;
    // The first case changes nothing about the record between the turns, so both pipelines must
    // get the same two answers again.
    const LrzCase cases[] = {
        {1.0f,
         {{VK_COMPARE_OP_LESS, false, LessTestOnly},
          {VK_COMPARE_OP_LESS, true, Less},
          {VK_COMPARE_OP_LESS, false, LessTestOnly},
          {VK_COMPARE_OP_LESS, true, Less}}},
        // The greater test gives up the fast clear; the other two then find their record as before but for that.
        {1.0f,
         {{VK_COMPARE_OP_LESS, true, Less},
          {VK_COMPARE_OP_LESS, false, LessTestOnly},
          {VK_COMPARE_OP_GREATER, false, Off},
          {VK_COMPARE_OP_LESS, false, TestOnlyAfterFill},
          {VK_COMPARE_OP_LESS, true, LessAfterFill},
          {VK_COMPARE_OP_LESS, false, TestOnlyAfterFill}}},
        // A write against the direction disables the record for the rest of the pass.
        {1.0f,
         {{VK_COMPARE_OP_LESS, false, LessTestOnly},
          {VK_COMPARE_OP_GREATER, true, Off},
          {VK_COMPARE_OP_LESS, false, Off}}},
    };
    ExpectControls(cases);
}

// Two pipelines that take turns for many draws, in streams of small chunks: the blocks of a bind then sometimes find
// room together in the open chunks and sometimes not. Each draw has the LRZ control of its own pipeline in both
// passes, and the render control of the pass.
TEST_F(LrzTest, PipelinesThatTakeTurnsAcrossChunksKeepTheirControls)
{
    Open({.settings = {{"LrzMode", "0"},
                       {"ManagedBufChunkDwords[0]", "128"},
                       {"ManagedBufChunkDwords[1]", "128"},
                       {"ManagedBufChunkDwords[3]", "256"}}});
    // The clear of 1.0 set below suits the less test, so both pipelines keep the fast clear bit
    // throughout the pass.
    RenderTarget target = MakeTarget({.attachments = {{}, Depth}, .subpasses = {{{0}, 1}}}, {1024, 512});
    target.clearValues[1].depthStencil.depth = 1.0f;
    // Each draws a few pixels only, so that the GPU has little to do.
    const auto pipeline = [&](bool write) {
        return MakeGraphicsPipeline({.renderPass = target.renderPass,
                                     .scissors = {{{0, 0}, {4, 4}}},
                                     .depthStencil = DepthTest(VK_COMPARE_OP_LESS, write)});
    };
    // Both pipelines are made once and bound in turn, so that the answers kept for a pipeline can
    // be used again.
    const std::array<VkPipeline, 2> pipelines = {pipeline(false), pipeline(true)};
    // Matches the pipelines by index: the one that does not write depth only tests, the other also
    // writes LRZ.
    const std::array<uint32_t, 2> controls = {LessTestOnly, Less};
    constexpr uint32_t Draws = 120;

    const GpuRecorder gpu;
    Run(RecordPass(target, [&](VkCommandBuffer commands, uint32_t) {
        for (uint32_t draw = 0; draw < Draws; draw++) {
            vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines[draw % 2]);
            // The tag is the number of the draw, so each of the 120 can be found on its own.
            vkCmdDraw(commands, Vertices + draw, 1, 0, 0);
        }
    }));

    const std::vector<GpuDraw> renders = gpu.Draws(), visibilities = gpu.VisibilityDraws();
    // Finds the first copy of a draw, as one that is repeated for several bins is in the list more
    // than once. If it is absent, the failure is noted and the front of the list stands in, so the
    // list must not be empty.
    const auto first = [](const std::vector<GpuDraw>& draws, uint32_t tag) -> const GpuDraw& {
        const auto found = std::ranges::find_if(
            draws, [tag](const GpuDraw& draw) { return draw.packet.payload[2] == Vertices + tag; });
        EXPECT_NE(found, draws.end());
        return found != draws.end() ? *found : draws.front();
    };
    const uint32_t renderControl = RegisterValue(first(renders, 0), TavReg::RbRenderCntl);
    const uint32_t binningControl = RegisterValue(first(visibilities, 0), TavReg::RbRenderCntl);
    // The visibility pass has the extra bits 0x81, as in the test of the compressed targets. From
    // here on, both values serve as the reference for all the draws.
    EXPECT_EQ(binningControl, renderControl | 0x81);
    for (uint32_t draw = 0; draw < Draws; draw++) {
        SCOPED_TRACE(testing::Message() << "draw " << draw);
        const GpuDraw& visibility = first(visibilities, draw);
        const GpuDraw& render = first(renders, draw);
        // Even draws expect 0b1001 in both passes. Odd ones expect 0b1011 in the visibility pass
        // and 0b1001 when rendering.
        EXPECT_EQ(RegisterValue(visibility, TavReg::GrasLrzCntl) & 0xf, controls[draw % 2]);
        EXPECT_EQ(RegisterValue(render, TavReg::GrasLrzCntl) & 0xf, controls[draw % 2] & ~0b10);
        EXPECT_EQ(RegisterValue(visibility, TavReg::RbRenderCntl), binningControl);
        EXPECT_EQ(RegisterValue(render, TavReg::RbRenderCntl), renderControl);
    }
}

// Whether a subpass used LRZ decides whether its end flushes LRZ. A draw that does not test depth leaves that as the
// draws before it made it, also when its pipeline takes turns with one that uses LRZ, and their answers are kept.
TEST_F(LrzTest, ADrawWithoutLrzKeepsWhatTheDrawsBeforeItUsed)
{
    Open({.settings = {{"LrzMode", "0"}}});
    RenderTarget target = MakeTarget({.attachments = {{}, Depth}, .subpasses = {{{0}, 1}}}, Screen);
    target.clearValues[1].depthStencil.depth = 1.0f;
    // Differs from the first pipeline only in that the depth test is disabled. The compare
    // operation stays, but must not count.
    VkPipelineDepthStencilStateCreateInfo untested = DepthTest(VK_COMPARE_OP_LESS, false);
    untested.depthTestEnable = VK_FALSE;
    const std::array<VkPipeline, 2> pipelines = {
        MakeGraphicsPipeline({.renderPass = target.renderPass, .depthStencil = DepthTest(VK_COMPARE_OP_LESS)}),
        MakeGraphicsPipeline({.renderPass = target.renderPass, .depthStencil = untested})};

    // Each entry of the order is an index into the two pipelines. The flushes are counted over the
    // whole submission, so only counts of the same target are compared.
    const auto flushes = [&](std::vector<uint32_t> order) {
        const GpuRecorder gpu;
        Run(RecordPass(target, [&](VkCommandBuffer commands, uint32_t) {
            for (uint32_t draw = 0; draw < order.size(); draw++) {
                vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines[order[draw]]);
                vkCmdDraw(commands, Vertices + draw, 1, 0, 0);
            }
        }));
        return std::ranges::count(gpu.Events(), Pm4EventLrzFlush);
    };
    const auto afterLrz = flushes({0});
    // Shows that the count depends on LRZ at all. Otherwise, the equalities below would hold for
    // any driver behaviour.
    EXPECT_LT(flushes({1}), afterLrz);
    // The orders that end with the untested pipeline are the telling ones: the last draw must not
    // make the subpass look as if it had not used LRZ. The longer ones reach the answers that were
    // kept.
    for (const std::vector<uint32_t>& order : {std::vector<uint32_t>{1, 0}, {0, 1, 0, 1}, {0, 1, 0, 1, 0, 1}})
        EXPECT_EQ(flushes(order), afterLrz) << testing::PrintToString(order);
}

// Answers kept in one subpass are asked again in the next, whose record may then differ from any that they were kept
// for only by what the question must hold. In the first case the second subpass has other colour targets, and what a
// draw hides in the first one's may still have to be drawn into the second's: LRZ writes stop for the same depth
// attachment. In the second each subpass has its own depth attachment, and the greater test that the first kept an
// answer for is against the direction of the second's record.
TEST_F(LrzTest, TheAnswersKeptInOneSubpassFollowTheRecordOfTheNext)
{
    struct Case {
        PassOptions pass;
        float clear;
        std::array<std::vector<LrzStep>, 2> steps; // by subpass
    };
    // Each subpass draws twice with its tests, so that an answer can be kept and then asked for
    // again within the subpass and across the step to the next.
    const Case cases[] = {
        {{.attachments = {{}, Depth, {}}, .subpasses = {{{0}, 1}, {{2}, 1}}},
         1.0f,
         {{{{VK_COMPARE_OP_LESS, true, Less}, {VK_COMPARE_OP_LESS, true, Less}},
           {{VK_COMPARE_OP_LESS, true, LessTestOnly}, {VK_COMPARE_OP_LESS, true, LessTestOnly}}}}},
        {{.attachments = {{}, Depth, Depth}, .subpasses = {{{0}, 1}, {{0}, 2}}},
         0.5f,
         {{{{VK_COMPARE_OP_GREATER, true, GreaterAfterFill}, {VK_COMPARE_OP_GREATER, true, GreaterAfterFill}},
           {{VK_COMPARE_OP_LESS, true, LessAfterFill}, {VK_COMPARE_OP_GREATER, true, Off}}}}},
    };
    Open({.settings = {{"LrzMode", "0"}}});
    for (const Case& row : cases) {
        RenderTarget target = MakeTarget(row.pass, Screen);
        // A clear value is a union, so for a colour attachment this changes the first component of
        // the colour, which the test does not look at.
        for (VkClearValue& value : target.clearValues)
            value.depthStencil.depth = row.clear;

        const GpuRecorder gpu;
        Run(RecordPass(target, [&](VkCommandBuffer commands, uint32_t subpass) {
            // Tags run through both subpasses: subpass 1 has tags 2 and 3, and the checking loop
            // turns tag 3 back into subpass 1, step 1.
            for (uint32_t draw = 0; draw < 2; draw++) {
                const LrzStep& step = row.steps[subpass][draw];
                Draw(commands,
                     {.renderPass = target.renderPass,
                      .subpass = subpass,
                      .depthStencil = DepthTest(step.compare, step.write)},
                     2 * subpass + draw);
            }
        }));
        for (uint32_t draw = 0; draw < 4; draw++) {
            SCOPED_TRACE(testing::Message() << "case " << &row - cases << ", draw " << draw);
            const uint32_t control = row.steps[draw / 2][draw % 2].control;
            const uint32_t mask = control & 1 ? 0xf : 0x1;
            EXPECT_EQ(RegisterValue(Tagged(gpu.VisibilityDraws(), draw).at(0), TavReg::GrasLrzCntl) & mask, control);
            EXPECT_EQ(RegisterValue(Tagged(gpu.Draws(), draw).at(0), TavReg::GrasLrzCntl) & mask, control & ~0b10);
        }
    }
}

// Each subpass follows the record of its own depth attachment: the first clears one to 1.0 and tests less, the second
// clears the other to 0.0 and tests greater, which would be a change of direction on the first one's record. Recorded
// again, the command buffer takes up its workload of before for the pass with the attachments the other way round.
// In a true multipass the end of the recording looks the first subpass up last, and the next recording looks it up
// first again, when it has the other attachment: a record remembered from before would be the wrong one.
TEST_F(LrzTest, EachSubpassFollowsTheRecordOfItsOwnDepthAttachment)
{
    Open({.settings = {{"LrzMode", "0"}}});
    // Indexed by subpass. Both subpasses write depth, so a record shared between them would be
    // disabled by the second one's direction.
    const std::array<VkCompareOp, 2> compares = {VK_COMPARE_OP_LESS, VK_COMPARE_OP_GREATER};
    const std::array<uint32_t, 2> controls = {Less, Greater};

    for (const bool trueMultipass : {false, true}) {
        std::array<RenderTarget, 2> targets;
        // Order 0 uses attachments 2 and then 3, order 1 uses 3 and then 2. The roles of the two
        // depth attachments are thereby swapped.
        for (uint32_t order = 0; order < targets.size(); order++) {
            const uint32_t first = 2 + order, second = 3 - order;
            // Reading the first subpass as an input makes the pair a true multipass. With the same
            // colour attachment and no input they stay separate, which the assertion below
            // confirms.
            const SubpassOptions later = trueMultipass
                                             ? SubpassOptions{.colors = {1}, .depthStencil = second, .inputs = {0}}
                                             : SubpassOptions{.colors = {0}, .depthStencil = second};
            targets[order] = MakeTarget(
                {.attachments = {{}, {}, Depth, Depth}, .subpasses = {{.colors = {0}, .depthStencil = first}, later}},
                Screen);
            ASSERT_EQ(targets[order].FrameBuffer().IsTrueMultipass(), trueMultipass);
            targets[order].clearValues[first].depthStencil.depth = 1.0f;
            targets[order].clearValues[second].depthStencil.depth = 0.0f;
        }

        // One command buffer serves the three recordings, since what it remembers from the one
        // before is the point of the test. RecordPass begins a new one and cannot be used here.
        VkCommandBuffer commands = MakeCommandBuffer();
        // Going back to the first order shows that the second left nothing behind either.
        for (const uint32_t order : {0u, 1u, 0u}) {
            const RenderTarget& target = targets[order];
            const GpuRecorder gpu;
            BeginPrimary(commands);
            const VkRenderPassBeginInfo begin = target.BeginInfo();
            vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
            for (uint32_t subpass = 0; subpass < 2; subpass++) {
                if (subpass != 0) vkCmdNextSubpass(commands, VK_SUBPASS_CONTENTS_INLINE);
                Draw(commands,
                     {.renderPass = target.renderPass,
                      .subpass = subpass,
                      .depthStencil = DepthTest(compares[subpass], true)},
                     subpass);
            }
            vkCmdEndRenderPass(commands);
            Run(End(commands));

            for (uint32_t subpass = 0; subpass < 2; subpass++) {
                SCOPED_TRACE(testing::Message()
                             << "true multipass " << trueMultipass << ", order " << order << ", subpass " << subpass);
                EXPECT_EQ(RegisterValue(Tagged(gpu.VisibilityDraws(), subpass).at(0), TavReg::GrasLrzCntl) & 0xf,
                          controls[subpass]);
                EXPECT_EQ(RegisterValue(Tagged(gpu.Draws(), subpass).at(0), TavReg::GrasLrzCntl) & 0xf,
                          controls[subpass] & ~0b10);
            }
        }
    }
}

// Compares two passes that differ only in the depth state of their draw, so the clears of a target
// with two views must come out equal in number whether or not the draw can use LRZ.
TEST_F(PassTest, MultiviewKeepsTheLrzClearThatWasAskedFor)
{
    Open({.settings = {{"LrzMode", "0"}}});
    RenderTarget target = MakeTarget(
        {.attachments = {{}, Depth}, .subpasses = {{.colors = {0}, .depthStencil = 1, .viewMask = 0b11}}}, Screen);
    target.clearValues[1].depthStencil.depth = 1.0f;

    const auto blits = [&](const VkPipelineDepthStencilStateCreateInfo& depthStencil) {
        const GpuRecorder gpu;
        Run(RecordPass(target, [&](VkCommandBuffer commands, uint32_t) {
            Draw(commands, {.renderPass = target.renderPass, .depthStencil = depthStencil});
        }));
        return BlitsAndDraws(gpu);
    };
    // The empty state has the depth test disabled. The draw itself is counted on both sides alike
    // and does not disturb the comparison.
    EXPECT_EQ(blits(DepthTest(VK_COMPARE_OP_LESS)), blits({}));
}

TEST_F(PassTest, TheStatisticsChooseTheRenderMode)
{
    Open();
    // The layout below plans a visibility pass, so any other mode in a row is the work of the
    // statistics.
    constexpr ZelRenderMode Direct = ZelRenderMode::Direct, Planned = ZelRenderMode::HwVizBinning;
    // Rows come in pairs around a limit: 499 vertices for 100 textured ones render direct and 500
    // do not, and 1001 draws do where 1000 do not. Few vertices alone are not enough: 99 instances
    // render direct, 100 keep the plan. Flag 0x40 rules out direct rendering, so such a row falls
    // back to binning or stays as planned.
    const struct {
        ZelSubpassStats stats;
        TavRenderModeChoice expected;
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
        // Only the number of bins varies, all in one row; the rest of the layout keeps its
        // defaults.
        const ZelRenderingLayout layout = {.mode = Planned, .binning = {.binsX = row.bins, .binsY = 1}};
        EXPECT_EQ(TavChooseRenderMode(AsTav(Device().Settings()), layout, row.stats, row.colors), row.expected)
            << "case " << &row - cases;
    }
}

TEST(SuperTileTest, IsTheLargestThatDividesTheBin)
{
    // The codes fit squares of 128, 64 and 32 pixels for 3, 2 and 1, which must divide both sides.
    // 96 is no multiple of 64, so 96 x 64 gets 1; 48 and 40 are no multiples of 32, so the last
    // two get 0.
    const std::array<uint32_t, 3> cases[] = {{256, 128, 3}, {128, 64, 2}, {96, 64, 1}, {96, 48, 0}, {64, 40, 0}};
    for (const auto& [width, height, code] : cases)
        EXPECT_EQ(DetermineOptimalSuperTileSize(width, height, false), code) << width << " x " << height;
    // With the last argument set, even a bin that would get 3 gets 0.
    EXPECT_EQ(DetermineOptimalSuperTileSize(256, 128, true), 0u);
}

// A clear takes the render targets over, and only the primary knows where those of a repeated subpass lie.
TEST_F(PassTest, ADrawAfterAClearInASecondaryGoesToEachViewInTurn)
{
    // Both modes must give the same result: the clear and the draw of the secondary are repeated
    // for each view.
    for (const char* multiviewMode : {"1", "2"}) {
        SCOPED_TRACE(multiviewMode);
        Open({.settings = {{"MultiviewMode", multiviewMode}, {"ForceDirectRenderMode", "1"}}});
        const RenderTarget target = MakeTarget({{Loaded}, {{.colors = {0}, .viewMask = 0b101}}});
        const Body clearAndDraw = [&](VkCommandBuffer commands, uint32_t) {
            const VkClearAttachment attachment = {VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
            // The rectangle covers only part of the target, away from its corner.
            const VkClearRect rect = {{{1, 1}, {9, 9}}, 0, 1};
            // The clear comes before the draw, so the draw depends on the targets being put back
            // after it.
            vkCmdClearAttachments(commands, 1, &attachment, 1, &rect);
            Draw(commands, {.renderPass = target.renderPass});
        };
        const GpuRecorder gpu;
        Run(RecordPass(target, clearAndDraw, true));

        std::vector<uint64_t> addresses;
        for (const GpuDraw& draw : Tagged(gpu.Draws()))
            addresses.push_back(RegisterAddress(draw.registers, TavReg::ColorBuffer + 3));
        const ZelResource& image = *FromHandle(target.images[0]);
        const ZelSubResourcePlane& plane = image.SubResource(0).planes[0];
        // Views 0 and 2 lie two slices apart. Had the clear left its own target in place, or the
        // first view's been kept for the second, one of the two addresses would differ.
        EXPECT_THAT(addresses,
                    ElementsAre(image.GpuAddress(plane.offset), image.GpuAddress(plane.offset + 2 * plane.slicePitch)));
    }
}

} // namespace

// Only a visibility pass bins into GMEM here; every other mode renders to memory.
TEST(RbCntlTest, WritesTheBinSizeOnlyForTheVisibilityPass)
{
    // Only the bin size is set, as the other members of the layout play no part in the value.
    ZelRenderingLayout layout;
    layout.binning.binWidth = 96;
    layout.binning.binHeight = 48;
    const struct {
        ZelRenderMode mode;
        uint32_t value;
    } cases[] = {
        {ZelRenderMode::HwVizBinning, 0x303}, {ZelRenderMode::Binning, 0x20000}, {ZelRenderMode::Direct, 0x20000}};
    for (const auto& row : cases) {
        // Two words are all that one register write takes: a header and the value. They start at
        // zero, so a word that is not written fails the comparison.
        std::array<uint32_t, 2> words{};
        Pm4Writer out{std::span<uint32_t>(words)};
        TavPassWriter::WriteRbCntl(out, row.mode, layout);
        EXPECT_EQ(words, (std::array<uint32_t, 2>{0x40e14001, row.value})) << static_cast<int>(row.mode);
    }
}
