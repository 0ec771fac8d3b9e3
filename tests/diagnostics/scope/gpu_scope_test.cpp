/*
 * Tests a sampling layer for GPU work: which counters and registers it picks, the words it leaves
 * in sample buffers, the text parsed from those words, and what happens when allocation or parsing
 * fails. Most tests open a device with chosen settings, record and run Vulkan commands, take the
 * printed text and compare it line by line. Clock values differ between runs, so they are masked
 * before the comparison. Others skip the GPU and hand-write words into a sample buffer, or look at
 * the emitted command packets themselves. Text is taken after the work has been submitted, since
 * reading it also yields the closing "GPU SCOPE: Disabled" line.
 */
#include "diagnostics/scope/scope_fixture.h"

#include "core/objects/pipelines/pipeline.h"
#include "core/objects/shaders/program.h"
#include "device/submission/queue.h"
#include "diagnostics/backend/gpu_scope.h"
#include "diagnostics/scope/scope_hooks.h"

#include <numeric>
#include <random>
#include <thread>

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::StartsWith;

// The line for the default choice of counters. It stands in the file's header and again at the
// start of each buffer's lines, so the trailing comma matters in both places.
const std::string Counters = "CountersAllocated=ALWAYSON:0,CP:0,";
// Loading the attachment keeps the start of a pass from adding a clear of its own, which would
// show up as an extra sample.
constexpr AttachmentOptions Loaded = {.load = VK_ATTACHMENT_LOAD_OP_LOAD};

template <typename... Values>
std::string Format(const char* format, Values... values)
{
    // Longer text is cut at 255 characters, so this suits single short lines only.
    char text[256];
    snprintf(text, sizeof(text), format, values...);
    return text;
}

// The lines between the file's header and its last words, with "#" for whatever the clock decides.
Lines Samples(const Lines& text)
{
    Lines samples;
    // Skips the mode, the two counter lines and the blank line, and drops the closing line. The
    // text must have at least five lines, or the unsigned length wraps. Selected registers add a
    // fifth header line, so tests that select registers don't use this helper.
    for (const std::string& line : std::span(text).subspan(4, text.size() - 5)) {
        std::istringstream fields(line);
        std::string& sample = samples.emplace_back();
        // Times are printed as two numbers joined by "_", which is how they are recognised.
        // "L,H,5_6,0_9" becomes "L,H,#,#".
        for (std::string field; std::getline(fields, field, ',');)
            sample += (field.find('_') != std::string::npos ? "#" : field) + ",";
        // The loop puts a comma after each field, so one is taken back unless the line really
        // ended with one, as the counter line does.
        if (!line.ends_with(',')) sample.pop_back();
        // What follows these three prefixes varies from run to run even where it has no "_", so
        // only the prefix is kept.
        if (sample.starts_with("M,Z,") || sample.starts_with("M,S,") || sample.starts_with("M,P,")) sample.resize(3);
    }
    return samples;
}

void Append(Lines& lines, const Lines& more) { lines.insert(lines.end(), more.begin(), more.end()); }

// Adds to the base fixture a way to open a device in a given mode, the expected lines of a
// submission, and a way to feed hand-written words to the parser.
class GpuScopeTest : public ScopeTest {
protected:
    // The mode and a 64 KB buffer are appended after the test's own settings.
    void OpenMode(int mode, SettingValues settings = {})
    {
        settings.insert(settings.end(), {{"GpuScopeMode", std::to_string(mode)}, {"GpuScopeBufferKb", "64"}});
        Open({.settings = settings});
    }

    // All the lines of one buffer.
    static Lines Submission(uint32_t timestamp, const Lines& samples)
    {
        // With the two lines of an empty command buffer this gives six lines: counters, "M,Z",
        // "M,T", the pair and "E". The timestamp is the number of the submission on its device,
        // starting at 1.
        Lines lines = {Counters, "M,Z", Format("M,T,%u,8,0,0,0,0,0,0,0,0", timestamp)};
        Append(lines, samples);
        lines.push_back("E");
        return lines;
    }

    static std::string Address(const ZelFrameBuffer& frameBuffer)
    {
        // A surface line prints the framebuffer's address as low word, then high word, both in hex
        // without leading zeros.
        const auto address = reinterpret_cast<uintptr_t>(&frameBuffer);
        return Format("%x,%x", Low32(address), High32(address));
    }

    // Plays the part of the GPU: takes a buffer from the scope, fills its start from the CPU and
    // gives it back for parsing. The copy has no bounds check, so the words must fit the buffer.
    // Words beyond them are left as they were handed out.
    void Parse(const std::vector<uint32_t>& words)
    {
        ZelMemObj* buffer = Scope().GetScopeBufferInternal();
        std::ranges::copy(words, buffer->HostAddress<uint32_t>());
        Scope().ReleaseScopeBuffer(buffer);
    }
};

// ---- Selection ----

TEST_F(GpuScopeTest, FlagsFollowTheMode)
{
    Open();
    EXPECT_EQ(Device().GpuScope(), nullptr);
    // Mode 5 appears twice because its flags also depend on whether a tool drives the scope.
    const std::tuple<uint32_t, bool, uint32_t> cases[] = {{1, false, 0x8007147E}, {2, false, 0x80070401},
                                                          {3, false, 0x80070400}, {5, false, 0x80079F72},
                                                          {5, true, 0x80049772},  {10, false, 0x83071442}};
    for (const auto& [mode, toolDriven, flags] : cases)
        EXPECT_EQ(ZelGpuScope::DetermineScopeFlags(ZelGpuScopeMode{mode}, toolDriven, Device().Settings()), flags);
}

TEST_F(GpuScopeTest, TheSettingsChooseCountersRegistersAndTheBufferSize)
{
    // Group names ignore case, and countables may be decimal, hex or octal: 0x10 reads as 16 and
    // 010 as 8. Counters that are already selected add nothing. An unknown group discards the
    // whole list, even the valid SP:4 after it, while a negative or absent countable drops just
    // its own entry.
    const std::pair<const char*, const char*> cases[] = {{"sp:4,TP:0x10,vbif_pwr:010", "SP:4,TP:16,VBIF_PWR:8,"},
                                                         {"cp:0,CP:0", ""},
                                                         {"FOO:1,SP:4", ""},
                                                         {"SP:-1,TP:2,RB", "TP:2,"}};
    for (const auto& [setting, added] : cases) {
        OpenMode(2, {{"GpuScopeCounters", setting}, {"GpuScopeRegOffsets", "A0,0x5,a4,B0"}});
        // The offset 0x5 is dropped. 0xb0 stands at the front of the list as well as in its own
        // place, though the printed selection names it once.
        EXPECT_THAT(Scope().Registers(), ElementsAre(0xb0, 0xa0, 0xa4, 0xb0));
        EXPECT_THAT(TakeText(), ElementsAre("Mode=2", Counters + added, "CountersNotAllocated=",
                                            "RegOffsetsSelected=A0,A4,B0,", "", "GPU SCOPE: Disabled"));
    }

    // Zero falls back to 16 MiB, and large requests are capped at 128 MiB. 4194304 KB is exactly
    // 2^32 bytes, which would become 0 in 32-bit arithmetic and wrongly take the fallback.
    for (const auto& [kilobytes, size] : {std::pair{"0", 16 * MiB}, {"200000", 128 * MiB}, {"4194304", 128 * MiB}}) {
        Open({.settings = {{"GpuScopeMode", "5"}, {"GpuScopeBufferKb", kilobytes}}});
        EXPECT_EQ(Scope().MemstoreSize(), size);
    }
}

TEST_F(GpuScopeTest, RefusedCountersAreLeftOutAndTheCpuSynchronisesTheTime)
{
    // Both refusals must be in place before the device opens, because the counters are claimed
    // while the scope is being set up.
    KrnControl::RefuseCounterGroup(KrnCounterGroupAlwaysOn);
    KrnControl::RefuseCounterGroup(KrnCounterGroupCp);
    OpenMode(2);
    EndAndRun(BeginPrimary());
    // Refused counters move to the "not allocated" line. With no counters left, the "F" lines
    // carry no values, and "M,P" stands where "M,Z" otherwise would.
    EXPECT_THAT(TakeText(), ElementsAre("Mode=2", "CountersAllocated=", "CountersNotAllocated=ALWAYSON:0,CP:0,",
                                        "Mode=-1", StartsWith("All Counter"), "Mode=-1", testing::_, "Mode=-1",
                                        testing::_, "", "CountersAllocated=", StartsWith("M,P,"), StartsWith("M,T,1,"),
                                        "F,H", "F,F", "E", "GPU SCOPE: Disabled"));
}

TEST_F(GpuScopeTest, FailuresLeaveNothingBehind)
{
    Open();
    EXPECT_EQ(Device().EnableScope(ZelGpuScopeMode{3}), ZelErrorGeneral);
    EXPECT_THAT(TakeText(),
                ElementsAre("Mode=3", "Invalid GPU SCOPE Mode. GPU SCOPE Disabled.", "", "GPU SCOPE: Disabled"));

    OpenInstance({.settings = {{"GpuScopeMode", "2"}, {"GpuScopeRegOffsets", "A0"}}});
    VkDevice device = VK_NULL_HANDLE;
    // Creation is tried with failing allocations. Some attempts may still succeed, and those
    // devices must be destroyed here or they would themselves be left behind.
    ForEachFailingAllocation(m_allocator, [&] {
        if (CreateDevice(&device) == VK_SUCCESS) vkDestroyDevice(device, nullptr);
    });
    // With its directory gone, creation has to report failure instead of carrying on without the
    // scope.
    std::filesystem::remove_all(m_root.HostPath("/data/vendor/gpu"));
    EXPECT_NE(CreateDevice(&device), VK_SUCCESS);
}

// ---- Frames through the GPU ----

TEST_F(GpuScopeTest, StagesOfABinnedFrame)
{
    OpenMode(1);
    const RenderTarget target = MakeTarget(
        {.attachments = {Loaded, {VK_FORMAT_D24_UNORM_S8_UINT}}, .subpasses = {{{VK_ATTACHMENT_UNUSED, 0}, 1}}},
        {1024, 512});
    const ZelBinningLayout& bins = target.FrameBuffer().Layout(0).binning;
    // Whether an image is compressed is read from the image itself, so the expected flags hold on
    // either outcome: the colour image adds 4 and the depth image 2, giving 6 if both are
    // compressed.
    const auto compressed = [&](int index) { return FromHandle(target.images[index])->Flags().compressed; };
    Lines frame = {"L,H,#,#",
                   "L,F,#,#", // the fill
                   "L,H,#,#",
                   "L,F,#,#", // the clear of the depth buffer
                   Format("S,1024,512,32,24,8,1,2,%u,%u,%u,%s,V,0,6,%u", bins.binsX * bins.binsY, bins.binWidth,
                          bins.binHeight, Address(target.FrameBuffer()).c_str(), 4 * compressed(0) + 2 * compressed(1)),
                   "B,H,#,#",
                   "B,F,#,#"};
    // With a single bin, the loop below could not show that the samples repeat for each bin.
    ASSERT_GT(bins.binsX * bins.binsY, 1u);
    for (uint32_t bin = 0; bin < bins.binsX * bins.binsY; bin++)
        Append(frame, {"U,H,#,#", "U,F,#,#", "R,H,#,#", "R,F,#,#", "V,H,#,#", "V,F,#,#"});

    VkCommandBuffer commands = BeginPrimary();
    Fill(commands);
    DrawPass(commands, target);
    // The same recording runs twice, so the second buffer must show the same frame and differ only
    // in its submission number. Presenting then adds the closing "M,F".
    EndAndRun(commands);
    Run(commands);
    Present();

    Lines expected = Submission(1, frame);
    Append(expected, Submission(2, frame));
    expected.push_back("M,F");
    EXPECT_THAT(Samples(TakeText()), ElementsAreArray(expected));
}

TEST_F(GpuScopeTest, DrawsOfADirectFrameWithASecondary)
{
    OpenMode(5, {{"ForceDirectRenderMode", "1"}, {"PreemptionStyle", "2"}});
    const RenderTarget target = MakeTarget({.attachments = {Loaded}});
    const VkPipeline pipeline = MakeGraphicsPipeline({.renderPass = target.renderPass});

    VkCommandBuffer secondary = BeginSecondary(target.renderPass, 0, target.framebuffer);
    vkCmdBindPipeline(secondary, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdDraw(secondary, 3, 1, 0, 0);
    vkCmdDraw(secondary, 3, 1, 0, 0);
    const VkClearAttachment clear = {VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
    const VkClearRect rect = {{{0, 0}, {8, 8}}, 0, 1};
    vkCmdClearAttachments(secondary, 1, &clear, 1, &rect);
    End(secondary);

    VkCommandBuffer commands = BeginPrimary();
    const VkRenderPassBeginInfo begin = target.BeginInfo();
    vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
    vkCmdExecuteCommands(commands, 1, &secondary);
    vkCmdEndRenderPass(commands);
    Dispatch(commands);
    EndAndRun(commands);

    // A program line holds the low half of the program's address and then its source hashes, each
    // as eight hex digits.
    std::string program = Format("P,%08X", Low32(reinterpret_cast<uintptr_t>(FromHandle(pipeline)->Program())));
    for (const uint32_t hash : FromHandle(pipeline)->Hashes().sources)
        program += Format(",%08X", hash);
    // A direct frame reports one bin as large as the 64 by 64 surface and the letter D, where the
    // binned frame has V.
    const std::string surface = "S,64,64,32,0,0,1,1,1,64,64," + Address(target.FrameBuffer()) + ",D,0,";
    // The program is printed once for its bind, although two draws use it. The clear inside the
    // secondary gets a C sample, and the dispatch brings a program line of its own before its P
    // sample.
    EXPECT_THAT(Samples(TakeText()), ElementsAre(Counters, "M,Z", StartsWith("M,T,1,"), StartsWith(surface),
                                                 "M,N,0,0,0,0,0,0,0,0,0,0", "D,R,G,#,#", program, "D,R,D,#,#",
                                                 "D,R,D,#,#", "D,R,C,#,#", StartsWith("P,"), "D,R,P,#,#", "E"));
}

// With draws sampled, each draw of the render stream stands between a marker 0 before it and a marker 1 after it: the
// pre-draw and the post-draw samples. (The payload's last word of a draw is its vertex count.)
TEST_F(GpuScopeTest, EachDrawIsMarkedBeforeAndAfter)
{
    OpenMode(5, {{"ForceDirectRenderMode", "1"}});
    const RenderTarget target = MakeTarget({.attachments = {Loaded}});
    const VkPipeline pipeline = MakeGraphicsPipeline({.renderPass = target.renderPass});

    VkCommandBuffer commands = BeginPrimary();
    const VkRenderPassBeginInfo begin = target.BeginInfo();
    vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdDraw(commands, 3, 1, 0, 0);
    vkCmdDraw(commands, 6, 1, 0, 0);
    vkCmdEndRenderPass(commands);
    // Recording starts just before the submission, so packets from setting up the device and
    // target stay out of the list.
    const GpuRecorder gpu;
    EndAndRun(commands);

    std::vector<std::pair<uint32_t, uint32_t>> sequence;
    // Only streams called from the primary are kept, as the draws are there. Register writes are
    // passed over because their code is not an opcode to compare.
    for (const GpuPacket& packet : gpu.Packets())
        if (!packet.isRegisterWrite && packet.level == GpuStreamLevel::Called &&
            (packet.code == Pm4Op23 || packet.code == Pm4OpDraw))
            sequence.emplace_back(packet.code, packet.payload.empty() ? 0 : packet.payload.back());
    // The render stream starts with a marker 1 of its own.
    using Step = std::pair<uint32_t, uint32_t>;
    EXPECT_THAT(sequence, ElementsAre(Step{Pm4Op23, 1}, Step{Pm4Op23, 0}, Step{Pm4OpDraw, 3}, Step{Pm4Op23, 1},
                                      Step{Pm4Op23, 0}, Step{Pm4OpDraw, 6}, Step{Pm4Op23, 1}));
}

// A clear that the CPU has done leaves nothing in the stream, so no sample may stand for it there.
TEST_F(GpuScopeTest, AClearDoneOnTheCpuHasNoSample)
{
    // The GPU case is the control: it shows that this clear does yield a C sample when it reaches
    // the stream.
    for (const bool onCpu : {false, true}) {
        OpenMode(5, {{"ForceDirectRenderMode", "1"}, {"PreferSwBltFlags", onCpu ? "1" : "0"}});
        const RenderTarget target = MakeTarget({.attachments = {Loaded}});
        VkCommandBuffer commands = BeginPrimary();
        const VkRenderPassBeginInfo begin = target.BeginInfo();
        vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        const VkClearAttachment clear = {VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
        const VkClearRect rect = {{{0, 0}, {8, 8}}, 0, 1};
        vkCmdClearAttachments(commands, 1, &clear, 1, &rect);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS,
                          MakeGraphicsPipeline({.renderPass = target.renderPass}));
        vkCmdDraw(commands, 3, 1, 0, 0);
        vkCmdEndRenderPass(commands);
        EndAndRun(commands);
        const Lines samples = Samples(TakeText());
        EXPECT_EQ(std::ranges::count(samples, "D,R,C,#,#"), onCpu ? 0 : 1) << onCpu;
        // The draw is still sampled in both cases, so a missing clear sample cannot come from
        // sampling being off.
        EXPECT_EQ(std::ranges::count(samples, "D,R,D,#,#"), 1) << onCpu;
        Close();
    }
}

TEST_F(GpuScopeTest, WorkloadsAndRunsOfComputeAndCopies)
{
    OpenMode(10);
    VkCommandBuffer commands = BeginPrimary();
    Dispatch(commands);
    Fill(commands);
    // Neighbouring work of the same kind shares one pair of samples: these two dispatches give a
    // single "R" pair, whereas the first one, cut off by the fill, has its own.
    Dispatch(commands);
    Dispatch(commands);
    DrawPass(commands, MakeTarget({.attachments = {Loaded}}));
    Fill(commands);
    EndAndRun(commands);

    Lines samples = Samples(TakeText());
    // Removes the line that describes the 64-wide surface but keeps the "S,H" and "S,F" samples,
    // which begin with the same letter.
    std::erase_if(samples, [](const std::string& line) { return line.starts_with("S,64,"); });
    EXPECT_EQ(samples, Submission(1, {"R,H,#,#", "R,F,#,#", "L,H,#,#", "L,F,#,#", "R,H,#,#", "R,F,#,#", "S,H,#,#",
                                      "S,F,#,#", "L,H,#,#", "L,F,#,#"}));
}

TEST_F(GpuScopeTest, OnlyCountingBytes)
{
    OpenMode(2, {{"GpuScopeShortSamples", "1"}});
    VkCommandBuffer commands = End(BeginPrimary());
    Run(commands);
    Run(commands);

    // Two samples of six words.
    const std::string used = "Buffer Bytes Used 0x30";
    EXPECT_THAT(Samples(TakeText()), ElementsAre(Counters, used, "E", Counters, used, "E"));
}

TEST_F(GpuScopeTest, LinesBecomeTraceCounters)
{
    AndroidControl::EnableTracing();
    OpenMode(2, {{"TracingGroups", "32"}, {"GpuScopeDeviceMarker", "0"}});
    // Built after opening, because the prefix contains the low half of the device's address.
    const std::string prefix = Format("C|GS|0x%08x|", Low32(reinterpret_cast<uintptr_t>(&Device())));
    EndAndRun(BeginPrimary());

    // The lines go to the trace instead of the text, so nothing may turn up here. Each one becomes
    // a counter whose name is the line and whose value is 0.
    EXPECT_THAT(TakeText(), testing::IsEmpty());
    EXPECT_THAT(AndroidControl::TakeTrace(),
                ElementsAre(prefix + Counters + "|0", StartsWith(prefix + "M,X,"), StartsWith(prefix + "M,S,"),
                            StartsWith(prefix + "M,T,"), StartsWith(prefix + "F,H,"), StartsWith(prefix + "F,F,"),
                            prefix + "E|0"));
}

TEST_F(GpuScopeTest, WithoutABufferNothingIsSampled)
{
    // Parsing inline keeps the retiring of buffers on this thread, so which recording gets the
    // last free buffer does not depend on timing.
    OpenMode(5, {{"GpuScopeParseThread", "0"}, {"PreemptionStyle", "2"}});
    const RenderTarget target = MakeTarget();
    VkCommandBuffer commands = MakeCommandBuffer();
    EndAndRun(BeginPrimary(commands));

    // The pool has the chunks by now. Another recording takes the buffer that has just retired.
    BeginPrimary();
    KrnControl::FailCall("krn_memory_alloc_pure");
    BeginPrimary(commands);
    // The rest proves nothing if the recording did get a buffer, so the test stops here in that
    // case.
    ASSERT_EQ(FromHandle(commands)->ScopeData().ScopeBuffer(), nullptr);
    DrawPass(commands, target);

    const GpuRecorder gpu;
    EndAndRun(commands);
    EXPECT_THAT(gpu.Packets(Pm4OpRegToMemOffset), testing::IsEmpty());

    // Nor would a preemption sample: only that needs a preamble, which makes the packet longer.
    EXPECT_EQ(gpu.Packets(Pm4OpSetRenderMode).back().payload.size(), 8u);
}

TEST_F(GpuScopeTest, ACaptureOnDemandEndsAndItsRecordingsStayUsable)
{
    OpenMode(2, {{"GpuScopeOnDemand", "1"}});
    // Acquiring an image is the frame boundary at which the properties take effect, so a changed
    // property shows only after the next call.
    const auto acquire = [this] {
        Require(vkAcquireImageANDROID(m_device, VK_NULL_HANDLE, -1, VK_NULL_HANDLE, VK_NULL_HANDLE));
        return Device().GpuScope() != nullptr;
    };
    EXPECT_FALSE(acquire());

    property_set("debug.scope.enabled", "1");
    property_set("debug.scope.frames", "2");
    ASSERT_TRUE(acquire());
    EXPECT_THAT(AndroidControl::TakeLog(), Contains(HasSubstr("SCOPE will capture 2 frames")));
    VkCommandBuffer submitted = End(BeginPrimary());
    // Recorded during the capture but first run after it has ended, when its sampling commands no
    // longer have a live scope behind them.
    VkCommandBuffer held = End(BeginPrimary());
    Run(submitted);
    // The acquire that started the capture counts as the first of the two frames and this one as
    // the second. The next ends it, and it does not start again by itself although the enabling
    // property is still 1.
    EXPECT_TRUE(acquire());
    EXPECT_FALSE(acquire());
    EXPECT_FALSE(acquire());
    Run(submitted);
    Run(held);

    // Changing the frame count starts a new capture, and -1 lets it run until it is switched off.
    property_set("debug.scope.frames", "-1");
    EXPECT_TRUE(acquire() && acquire() && acquire());
    Run(submitted);
    property_set("debug.scope.enabled", "0");
    EXPECT_FALSE(acquire());

    const Lines text = TakeText();
    // Of four submissions, only the first and the last fall within a capture. The last is still
    // numbered 4, so submissions outside a capture are counted too.
    EXPECT_EQ(std::ranges::count(text, "E"), 2);
    EXPECT_THAT(text, Contains("M,T,4,8,0,0,0,0,0,0,0,0"));
}

// A command buffer made before a capture on demand begins, and recorded during it, samples its programs as one made
// during the capture does: whether a scope samples is asked at each pipeline bind, not when the buffer is made.
TEST_F(GpuScopeTest, ACommandBufferMadeBeforeACaptureOnDemandSamplesItsPrograms)
{
    // Runs one capture and returns how many program lines it printed. Only the moment at which the
    // command buffer is made differs between the two calls.
    const auto programSamples = [this](bool madeBefore) {
        OpenMode(5, {{"GpuScopeOnDemand", "1"}});
        const auto acquire = [this] {
            Require(vkAcquireImageANDROID(m_device, VK_NULL_HANDLE, -1, VK_NULL_HANDLE, VK_NULL_HANDLE));
            return Device().GpuScope() != nullptr;
        };
        const RenderTarget target = MakeTarget(
            {.attachments = {Loaded, {VK_FORMAT_D24_UNORM_S8_UINT}}, .subpasses = {{{VK_ATTACHMENT_UNUSED, 0}, 1}}});
        VkCommandBuffer commands = madeBefore ? MakeCommandBuffer() : VK_NULL_HANDLE;
        EXPECT_FALSE(acquire());
        property_set("debug.scope.enabled", "1");
        // A count of -1 keeps the capture open across recording, running and the later acquire.
        property_set("debug.scope.frames", "-1");
        EXPECT_TRUE(acquire());
        if (!madeBefore) commands = MakeCommandBuffer();
        BeginPrimary(commands);
        DrawPass(commands, target);
        EndAndRun(commands);
        EXPECT_TRUE(acquire());
        property_set("debug.scope.enabled", "0");
        const Lines text = TakeText();
        return std::ranges::count_if(text, [](const std::string& line) { return line.starts_with("P,"); });
    };
    const auto ofOneMadeDuring = programSamples(false);
    // Without this, the comparison below would also hold if neither run sampled a program.
    EXPECT_GT(ofOneMadeDuring, 0);
    EXPECT_EQ(programSamples(true), ofOneMadeDuring);
}

// ---- Buffers and the parser: inline, and on its thread ----

class GpuScopeThreadedTest : public GpuScopeTest, public testing::WithParamInterface<int> {
protected:
    // The test parameter decides where parsing happens: 0 parses inline, 1 on the parser's thread.
    // The expected text is the same for both.
    void OpenScope(SettingValues settings = {})
    {
        settings.emplace_back("GpuScopeParseThread", std::to_string(GetParam()));
        OpenMode(2, settings);
    }
};

INSTANTIATE_TEST_SUITE_P(Parser, GpuScopeThreadedTest, testing::Values(0, 1));

TEST_P(GpuScopeThreadedTest, BuffersArePrintedOnceEachInTheOrderOfTheirRelease)
{
    OpenScope();
    // While the GPU is held, the first buffer cannot finish. The ones released after it are ready
    // at once but must still be printed behind it.
    KrnControl::Hold();
    Require(Submit(Queue(), {.commandBuffers = {End(BeginPrimary())}}));
    Lines expected = Submission(1, {"F,H,#,#", "F,F,#,#"});

    // These are retired from the start. There are more than are kept for reuse.
    for (uint32_t i = 0; i < 12; i++) {
        // A marker packet carries ten values and only the first is written here. The nine zeros
        // expected after it require that a reused buffer comes back cleared.
        Parse({5, 3, i});
        Present();
        Append(expected, {Counters, Format("M,C,%u,0,0,0,0,0,0,0,0,0", i), "E", "M,F"});
    }
    // Must come before the text is taken, since the first submission can finish only now.
    KrnControl::Release();
    EXPECT_THAT(Samples(TakeText()), ElementsAreArray(expected));
}

TEST_P(GpuScopeThreadedTest, QueuesSubmitAtOnce)
{
    OpenScope();
    std::vector<std::thread> threads;
    const VkCommandBuffer commands[] = {End(BeginPrimary()), End(BeginPrimary()), End(BeginPrimary())};
    for (uint32_t index = 0; index < 3; index++) {
        // Each thread has its own queue and command buffer, because Vulkan leaves it to the caller
        // to synchronise access to either one. Both are copied into the thread, so the loop
        // variable is not shared.
        threads.emplace_back([queue = Queue(index), batch = Batch{.commandBuffers = {commands[index]}}] {
            for (int i = 0; i < 20; i++) {
                EXPECT_VK(Submit(queue, batch));
                // The command buffer must be finished before it is submitted again.
                EXPECT_VK(vkQueueWaitIdle(queue));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    const Lines samples = Samples(TakeText());
    // Three threads with 20 submissions each make 60 buffers of six lines.
    EXPECT_EQ(samples.size(), 60u * 6);
    EXPECT_EQ(std::ranges::count(samples, "F,F,#,#"), 60);
}

TEST_P(GpuScopeThreadedTest, PacketsReadAsTheirLinesAndABadOneDisablesTheScope)
{
    OpenScope({{"GpuScopeRegOffsets", "A0"}, {"GpuScopeNoAlwaysOnCounter", "1"}});
    const size_t selections = KrnControl::LiveObjects().counterSelections;
    // Recorded while the scope still works, to be run after it has been disabled.
    VkCommandBuffer held = End(BeginPrimary());
    // A packet starts with its kind. In kind 1 the next word holds the stage in its upper half and
    // the event in its lower half: 0x70001 with 1 and 2 prints "I,H,1_2", while 0x80003 reports
    // both stage 8 and event 3 as invalid and still prints its time. Such errors let parsing go
    // on. The unknown kind 7 ends it, so the words after it print nothing.
    Parse({1,   0x70001,    1, 2,   1,   0x80003, 3,    4,          2,  0x10004, 5, 6, 2,      0x20006, 7, 8, 3, 640,
           480, 0x10180843, 6, 320, 160, 0xabc,   0x7f, 0x22052,    3,  0,       0, 0, 0,      0,       0, 0, 0, 3,
           4,   0xa,        1, 2,   3,   4,       5,    0xfffffff6, 5,  8,       1, 2, 3,      4,       5, 6, 7, 8,
           9,   10,         6, 1,   11,  12,      6,    2,          13, 14,      7, 1, 0x10001});
    // The bad packet may be parsed on the other thread, so this polls for up to about five
    // seconds, retiring buffers as it goes.
    for (int i = 0; i < 5000 && Scope().IsEnabled(); i++) {
        Scope().RetirePendingBuffers(Scope().Allocator(), false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Disabling must also give the counters back, not merely stop the printing.
    EXPECT_EQ(KrnControl::LiveObjects().counterSelections, selections - 3);
    // Neither the old recording, a new one nor a present may add lines now: the text has to end
    // with the bad buffer.
    Run(held);
    EndAndRun(BeginPrimary());
    Present();

    const Lines text = TakeText();
    // Guards the iterator below, which skips the five header lines and the buffer's own counter
    // line.
    ASSERT_GT(text.size(), 7u);
    EXPECT_THAT(
        Lines(text.begin() + 6, text.end()),
        ElementsAreArray<std::string>(
            {"RegOffsetsSelected=A0,", "I,H,1_2", "Error: Invalid GPU SCOPE STAGE: 8,Error: Invalid GPU SCOPE EVENT: 3",
             ",3_4", "D,B,L,5_6", "Error: Invalid GPU SCOPE Draw Stage: 2,Error: Invalid GPU SCOPE DRAWTYPE: 6", ",7_8",
             "S,640,480,128,24,8,4,3,6,320,160,abc,7f,B,5,4,2,Error: Invalid ZelRenderMode: 3",
             "S,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0", "P,0000000A,00000001,00000002,00000003,00000004,00000005,FFFFFFF6",
             "Error: Invalid GPU SCOPE MARKER: 8", ",1,2,3,4,5,6,7,8,9,10", "O,N,12",
             "Error: Invalid GPU SCOPE Register data packet: 2", ",14", "Error: Invalid GPU SCOPE PACKET: 7", "E",
             "GPU SCOPE: Disabled"}));
}

// Host memory of the exact size, so that the sanitizer sees a read beyond it.
TEST_F(GpuScopeTest, RandomBuffersAreNotReadBeyondTheirEnd)
{
    OpenMode(2, {{"GpuScopeRegOffsets", "A0,A1,A2"}, {"DebugGroups", "4"}});
    // The fixed seed makes each run parse the same buffers.
    std::mt19937 random(1);
    constexpr int Rounds = 200;
    for (int round = 0; round < Rounds; round++) {
        const size_t words = 1 + random() % 60;
        const ZelMemObj* buffer =
            MakeObject<ZelMemObj>({.device = &Device(), .size = 4 * words, .alignment = 4, .flags = ZelMemFlagsHost});
        // Words from 1 to 6 include neither the zero that ends the samples nor the unknown kind 7
        // that would stop the parser, so each buffer must run into its end and log that once.
        std::generate_n(buffer->HostAddress<uint32_t>(), words, [&] { return 1 + random() % 6; });
        Scope().ParseScopeBuffer(buffer);
    }
    EXPECT_THAT(AndroidControl::TakeLog(), Contains(HasSubstr("Memstore was not large enough")).Times(Rounds));
}

TEST_F(GpuScopeTest, ALongLineIsCut)
{
    Open();
    std::vector<uint32_t> groups(300, KrnCounterGroupSp), countables(300);
    std::iota(countables.begin(), countables.end(), 0);
    // The counters are passed directly, which gets around the settings string.
    ASSERT_EQ(Device().EnableScope(ZelGpuScopeMode::Mode2, groups, countables), ZelSuccess);

    // A sample of two leading words and two words per counter. The largest values make the printed
    // line as long as it can be.
    std::vector<uint32_t> words(2 + 2 * Scope().Counters().size(), UINT32_MAX);
    words[0] = 1;
    words[1] = 0x10001;
    Parse(words);

    const Lines text = TakeText();
    // The list of counters is cut after a complete entry, hence the closing comma. The sample line
    // is cut at 4095 characters, and "E" must still start a line of its own.
    EXPECT_THAT(text[1], testing::AllOf(testing::SizeIs(testing::Lt(1024)), testing::EndsWith(",")));
    EXPECT_EQ(text[text.size() - 3].size(), 4095u);
    EXPECT_EQ(text[text.size() - 2], "E");
}

// ---- Commands ----

TEST_F(GpuScopeTest, APreemptionSamplesAndKeepsTheOffsetPointer)
{
    OpenMode(2, {{"GpuScopeRegOffsets", "B79,B7A"}});
    const TavGpuScope& scope = *AsTav(&Scope());
    EXPECT_EQ(scope.HwSizeOfInsertPacketLogPerfCounters(), 26u);
    // The size reserved for the event has to equal the sum of its parts, 96 words here.
    EXPECT_EQ(scope.HwSizeOfWritePreemptionEvent(ZelGpuScopeEventBegin), 4 + 24 + 20 + 44 + 4u);

    TestGpu gpu;
    const GpuBuffer samples = gpu.Allocate(32);
    const GpuBuffer saved = gpu.Allocate(3);
    gpu.Run([&](Pm4Writer& out) {
        out.Reg(TavReg::Scratch0, 11, 12);
        // The register holds the address where the next sample goes, and each sample moves it on.
        out.Reg(TavReg::ScopeOffsetLow, Pm4Address{samples.address});
        scope.HwWritePreemptionEvent(out, ZelGpuScopeEventBegin, saved.address);
        // Wiping the pointer stands for the state lost in a preemption. The end event can then
        // find its place only through what the begin event stored in the saved buffer.
        out.Reg(TavReg::ScopeOffsetLow, 0, 0);
        scope.HwWritePreemptionEvent(out, ZelGpuScopeEventEnd, saved.address);
    });
    using testing::_;
    // Each sample takes ten words: kind and event, four words of counter values, then the register
    // packet with 11 and 12. The second starts directly after the first, and the zero at word 21
    // shows that nothing follows.
    EXPECT_THAT(samples.words.first(21),
                ElementsAre(1, 0x70001, _, _, _, _, 6, 0, 11, 12, 1, 0x70002, _, _, _, _, 6, 0, 11, 12, 0));
}

TEST_F(GpuScopeTest, AWordReachesTheBufferThroughTheDataRegister)
{
    OpenMode(2);
    auto* stream = MakeObject<ZelManagedBuf>(Device().StreamCreateData(ZelBufferManagedTypeIb1, Device()));
    // With no source given, the word written is 0xffffffff. It goes into register 0xb7e first, is
    // then stored at the address held in 0xb7c and 0xb7d, and finally that address grows by 4, one
    // word.
    Scope().HwMemstoreGpuWrite(*stream, nullptr, 1);
    Scope().HwSaveOffsetPointer(*stream, *Device().ScratchMemory());
    Scope().HwRestoreOffsetPointer(*stream, *Device().ScratchMemory());
    // The words have to be confirmed before the chunk lists them.
    stream->ConfirmEntries();

    using testing::_;
    // The last two packets save and restore the pair starting at 0xb7c. Their memory addresses
    // change from run to run, so they are left open.
    EXPECT_THAT(stream->CurrentChunk()->ConfirmedWords(),
                ElementsAre(_, 0xffffffff, Pm4Type7(Pm4Opcode{0x72}, 5), 0xb7e, 0, 0, 0xb7c, 0xb7d,
                            Pm4Type7(Pm4Opcode{0x21}, 3), 0x20000b7c, 0xffffffff, 4, 0x703e8003, 0x40080b7c, _, _,
                            0x70c28003, 0x100b7c, _, _));
}

} // namespace
