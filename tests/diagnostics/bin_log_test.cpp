/*
 * Checks the binary log on two levels. The first tests call ZelBinLog directly and compare the
 * bytes of the file, or the records decoded from it. The others open a device with chosen log
 * groups, record and submit Vulkan work, and compare what the driver wrote. Objects are given
 * names with Named, CloseLog destroys the device to complete the file, and ReadBinLog prints the
 * names in place of addresses. Names therefore have to be given before CloseLog.
 */
#include "diagnostics/bin_log.h"

#include "core/recording/blit/blt_requests.h"
#include "core/recording/command_buffer.h"
#include "device/submission/queue.h"
#include "device/submission/sync_obj.h"
#include "diagnostics/bin_log_reader.h"
#include "support/pipeline_fixture.h"
#include "support/recorded_chunks.h"

#include <unistd.h>

#include <algorithm>
#include <thread>

using namespace std::string_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::IsSupersetOf;
using testing::StartsWith;

namespace {

// Text beyond 199 characters is cut off, so this suits short expectations only.
std::string Format(const char* format, auto... values)
{
    char text[200];
    snprintf(text, sizeof(text), format, values...);
    return text;
}

// The name holds the process id and the low half of the device's address, so several devices of
// one process get separate files. A null device gives 0.
std::string LogPath(const void* device)
{
    return Format("/data/vendor/gpu/zel_bin_log_%u_%x.bin", getpid(), Low32(reinterpret_cast<uintptr_t>(device)));
}

std::vector<std::string> LinesOf(const std::vector<BinLogRecord>& records, std::string_view kindPrefix = "")
{
    std::vector<std::string> lines;
    for (const BinLogRecord& record : records) {
        if (record.kind.starts_with(kindPrefix)) lines.push_back(record.line);
    }
    return lines;
}

// ---- The file ----

class BinLogFileTest : public testing::Test {
protected:
    // The device may be a made-up address, as DeviceThatDraws returns, so it must never be
    // dereferenced. Dropping the log comes before reading, since that completes the file.
    std::string Written(const std::function<void(ZelBinLog&)>& write, const ZelDevice* device = nullptr)
    {
        ZelBinLog* log = nullptr;
        EXPECT_EQ(ZelCreate(log, {.device = device}), ZelSuccess);
        write(*log);
        ZelDrop(log);
        return m_root.ReadFile(LogPath(device));
    }

    // An address for which the generator's first numbers end in a given byte.
    static const ZelDevice* DeviceThatDraws(int marker)
    {
        // Relies on the log seeding the generator with the same sum of process id and address. The
        // search has no upper bound and ends when an address draws the wanted byte, on average
        // after some 256 tries.
        for (uint32_t address = 1;; address++) {
            srand(getpid() + address);
            if (rand() % 256 == marker) return reinterpret_cast<const ZelDevice*>(uintptr_t{address});
        }
    }

    DeviceRoot m_root;
};

TEST_F(BinLogFileTest, IdsFollowTheMarkersAndSkipZero)
{
    // The ids are given out after the three markers. With marker 251 these are 251 to 253, so the
    // ids are 254 and 255, then the byte wraps, 0 is left out, and 1 and 2 follow.
    const std::vector<std::pair<int, std::string>> cases = {
        {1, "\4\5\6\7"}, {251, "\xfe\xff\1\2"}, {252, "\xff\1\2\3"}, {253, "\1\2\3\4"}};
    for (const auto& [marker, ids] : cases) {
        const std::string file = Written(
            [](ZelBinLog& log) {
                // GmemSize is called second, yet its definition leads the file together with the
                // enumerations. DriverFlow is defined right before its first record, and the
                // second call does not define it again.
                log.DriverFlow("a%d", 1);
                log.GmemSize(0x01020304);
                log.DriverFlow("b");
            },
            DeviceThatDraws(marker));

        const auto byte = [](int value) { return std::string(1, static_cast<char>(value)); };
        const std::string kind = byte(marker), enumeration = byte(marker + 1), end = byte(marker + 2);
        // The s suffix keeps the zero bytes inside the literals, at which a plain C string would
        // end. Two zeros in a row close the last member and then the list.
        EXPECT_EQ(file, kind + ids[0] + "GmemSize\0iGMEM Size In Bytes\0\0"s +                         //
                            enumeration + ids[1] + "Render Mode\0Direct\0HwVizBinning\0Binning\0\0"s + //
                            enumeration + ids[2] +
                            "Render Mode Reason\0Default\0Forced Punt\0Low Vert or Bin Count\0High Instancing Ratio\0"
                            "High Vert Texture Ratio\0No Draws\0High Draw count\0\0"s +
                            kind + ids[3] + "DriverFlow\0sDriver Flow\0\0"s + ids[3] + "a1\0"s + end + //
                            ids[0] + "\4\3\2\1" + end + ids[3] + "b\0"s + end)
            << marker;
    }
}

TEST_F(BinLogFileTest, AMarkerWithoutRoomForTheOthersIsDrawnAgain)
{
    // The marker needs two more values above it within a byte, so 253 is the highest, using 254
    // and 255. Zero is no marker either.
    for (const int unusable : {0, 254, 255}) {
        const auto marker = static_cast<uint8_t>(Written([](ZelBinLog&) {}, DeviceThatDraws(unusable)).at(0));
        EXPECT_TRUE(marker >= 1 && marker <= 253) << unusable;
    }
}

TEST_F(BinLogFileTest, WritesWhatNoValidCallReaches)
{
    const std::string file = Written([](ZelBinLog& log) {
        const ZelBltImage src = {.mipLevel = 2, .origin = BltSurfaceOrigin::TopLeft};
        const ZelBltImage dst = {.mipLevel = 3, .origin = BltSurfaceOrigin::BottomLeft};
        log.MsaaResolve(nullptr, src, dst, 4, 5, 6);
        log.MsaaUnresolve(nullptr, src, dst);
        log.Copy({.src = src, .dst = dst}); // a copy's record holds no origins
        // These four numbers reach the record unchanged. Through Vulkan they are the edges of the
        // area, not its size, as the test of a command buffer's life shows.
        log.CommandBufferRenderpassBegin(nullptr, {.renderArea = {1, 2, 3, 4}});
        // An offset that needs more than 32 bits: 2 to the 40th is 1099511627776, and it must
        // arrive whole.
        log.DispatchIndirect(nullptr, nullptr, uint64_t{1} << 40);
        // The formatted text is cut to 4095 characters, and the record still ends properly.
        log.DriverFlow("%s", std::string(5000, 'x').c_str());
    });
    EXPECT_THAT(LinesOf(ReadBinLog(file)),
                ElementsAre("Msaa Resolve null null 2 0 null 3 1 4 5 6", "Msaa Unresolve null null 2 0 null 3 1",
                            "Copy null null 2 0 0 0 0 0 0 0 null 3 0 0 0 0 0 0 0 1 0",
                            "CommandBufferRenderpassBegin null null 0 0 0 0 null 0 1 2 3 4",
                            "DispatchIndirect null null 1099511627776", "DriverFlow " + std::string(4095, 'x')));
}

// ---- What the driver writes ----

class BinLogTest : public PipelineDriverTest {
protected:
    // Takes the groups to switch on, while the setting lists those to switch off, hence the
    // inversion. The mask keeps the number within a positive int: for group 0x1 the setting
    // becomes 0x7FFFFFFE, and for ~0u it becomes 0.
    void OpenLog(uint32_t groups, SettingValues settings = {})
    {
        settings.insert(settings.end(),
                        {{"BinLogEnable", "1"}, {"BinLogDisabledGroups", std::to_string(~groups & INT32_MAX)}});
        Open({.settings = settings});
    }

    // Returns the handle, so a call can be wrapped around the creation of an object. An object
    // that is not named is printed as "?".
    template <typename Handle>
    Handle Named(const char* name, Handle handle)
    {
        m_names[FromHandle(handle)] = name;
        return handle;
    }

    // Destroys the device, which completes the file.
    std::vector<BinLogRecord> CloseLog()
    {
        // The path depends on the device's address, so it has to be built before the device is
        // gone.
        const std::string path = LogPath(&Device());
        Close();
        return ReadBinLog(m_root.ReadFile(path), m_names);
    }

    static void BeginPass(VkCommandBuffer commands, const RenderTarget& target)
    {
        const VkRenderPassBeginInfo info = target.BeginInfo();
        vkCmdBeginRenderPass(commands, &info, VK_SUBPASS_CONTENTS_INLINE);
    }

    void BindGraphics(VkCommandBuffer commands, const GraphicsOptions& options)
    {
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, Named("pipeline", MakeGraphicsPipeline(options)));
    }

    // Subpass 1 reads what subpass 0 has rendered.
    RenderTarget MakeMultipassTarget(VkExtent2D extent)
    {
        return MakeTarget({.attachments = {{}, {}}, .subpasses = {{{0}}, {.colors = {1}, .inputs = {0}}}}, extent);
    }

    PointerNames m_names;
};

TEST_F(BinLogTest, ExistsOnlyOnRequestAndBeginsWithTheGmemSize)
{
    Open();
    EXPECT_EQ(Device().BinLog(), nullptr);
    EXPECT_THAT(m_root.List(), testing::Not(Contains(StartsWith("zel_bin_log"))));

    OpenLog(~0u);
    // The size is 1024 * 1024 bytes. With all groups on other records may follow, so the check
    // asks for this line among them.
    EXPECT_THAT(LinesOf(CloseLog()), Contains("GmemSize 1048576"));
}

TEST_F(BinLogTest, AFileThatCannotBeMadeFailsTheDevice)
{
    OpenInstance({.settings = {{"BinLogEnable", "1"}}});
    // The directory disappears between creating the instance and creating the device, which is
    // when the file is opened. A requested log that cannot be written is an error, not something
    // to go on without.
    std::filesystem::remove_all(m_root.HostPath("/data/vendor/gpu"));
    VkDevice device = VK_NULL_HANDLE;
    EXPECT_EQ(CreateDevice(&device), VK_ERROR_INITIALIZATION_FAILED);
}

TEST_F(BinLogTest, AGroupThatIsOffEvaluatesNothingUntilItIsSwitchedOn)
{
    OpenLog(0);
    // Counts how often the macro evaluates its argument. The 1 in the expected record shows that
    // the first call, with its group off, did not touch the counter.
    uint32_t evaluated = 0;
    ZEL_BIN_LOG(&Device(), Dispatch, nullptr, ++evaluated, 2, 3);
    g_zelDbgInfo.BinLogGroupMask = 0x1;
    ZEL_BIN_LOG(&Device(), Dispatch, nullptr, ++evaluated, 4, 5);
    EXPECT_THAT(LinesOf(CloseLog()), ElementsAre("Dispatch null 1 4 5"));
}

TEST_F(BinLogTest, DrawsAndDispatches)
{
    OpenLog(0x1);
    const RenderTarget target = MakeTarget();
    const VkBuffer indices = Named("indices", MakeBuffer(256, VK_BUFFER_USAGE_INDEX_BUFFER_BIT));
    const VkBuffer arguments = Named("arguments", MakeBuffer(256, VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT));
    const VkCommandBuffer commands = Named("cb", BeginPrimary());

    BeginPass(commands, target);
    BindGraphics(commands, {.renderPass = target.renderPass, .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP});
    vkCmdBindIndexBuffer(commands, indices, 0, VK_INDEX_TYPE_UINT16);
    vkCmdDraw(commands, 30, 2, 7, 1);
    vkCmdDrawIndexed(commands, 12, 3, 1, 0, 0);
    vkCmdDrawIndirect(commands, arguments, 0, 1, 16);
    vkCmdDrawIndexedIndirect(commands, arguments, 0, 1, 20);
    vkCmdEndRenderPass(commands);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, MakeComputePipeline());
    vkCmdDispatch(commands, 2, 3, 4);
    vkCmdDispatchIndirect(commands, arguments, 64);
    End(commands);

    // The 5 stands for the triangle strip and is not Vulkan's own value, which is 4. A direct draw
    // records first vertex, vertex count and instance count, so 7, 30 and 2; its first instance is
    // left out.
    EXPECT_THAT(LinesOf(CloseLog()),
                ElementsAre("DrawArrays cb 5 7 30 2", "DrawElements cb 12 5 indices 3",
                            "DrawArraysIndirect cb 5 arguments", "DrawElementsIndirect cb 5 arguments indices",
                            "Dispatch cb 2 3 4", "DispatchIndirect cb arguments 64"));
}

TEST_F(BinLogTest, TheLifeOfACommandBuffer)
{
    OpenLog(0x400);
    // The load and store operations of the depth attachment all differ from those of the color
    // one, so swapped fields would show. They appear below as 0 1 2 0: load, don't care, don't
    // care, store. The unused slots are recorded as well, with -1 as their attachment.
    const RenderTarget target = MakeTarget(
        {.attachments = {{.samples = 4},
                         {VK_FORMAT_D16_UNORM, 4, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_DONT_CARE,
                          VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_STORE},
                         {}},
         .subpasses = {{.colors = {VK_ATTACHMENT_UNUSED, 0},
                        .depthStencil = 1,
                        .resolves = {VK_ATTACHMENT_UNUSED, 2}}}},
        {64, 48});
    Named("view", target.views[1]);
    Named("image", target.images[1]);

    // Recorded before the primary begins, which is why its lines come first in the log.
    const VkCommandBuffer secondary =
        Named("secondary", BeginSecondary(Named("pass", target.renderPass), 0, Named("fb", target.framebuffer)));
    BindGraphics(secondary, {.renderPass = target.renderPass});
    End(secondary);

    const VkCommandBuffer commands = Named("cb", BeginPrimary());
    VkRenderPassBeginInfo info = target.BeginInfo();
    // An offset of 1, 2 and a size of 30 x 40 are recorded as the edges 1 2 31 42.
    info.renderArea = {{1, 2}, {30, 40}};
    vkCmdBeginRenderPass(commands, &info, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
    vkCmdExecuteCommands(commands, 1, &secondary);
    vkCmdEndRenderPass(commands);
    End(commands);
    // Freed by hand, so its destruction is logged before that of the secondary, which lasts until
    // the device closes.
    vkFreeCommandBuffers(m_device, CommandPool(), 1, &commands);

    // The prefix leaves out the Workload records, which belong to the same group.
    EXPECT_THAT(
        LinesOf(CloseLog(), "CommandBuffer"),
        testing::ElementsAreArray<testing::Matcher<std::string>>({
            "CommandBufferCreate secondary 1",
            "CommandBufferBegin secondary 2 fb pass 0",
            "CommandBufferReset secondary",
            "CommandBufferSetPipeline secondary pipeline Graphics",
            "CommandBufferEnd secondary",
            "CommandBufferCreate cb 0",
            "CommandBufferBegin cb 0 null null 0",
            "CommandBufferReset cb",
            "CommandBufferRenderpassBegin cb fb 3 0 64 48 pass 1 1 2 31 42 [View ? ? 0 28 4 Color 64 48]"
            " [View view image 0 55 4 DS 64 48] [View ? ? 0 28 1 Color 64 48]",
            "CommandBufferSubpassBegin cb 0 1 2 31 42 0 2 0 0 [Attachment Description Color 0 0 0 0 0 0 0 0 -1]"
            " [Attachment Description Color 28 4 1 0 1 0 1 1 0] [Attachment Description Depth/Stencil 55 4 0 1 2 0 1 1 "
            "1]"
            " [Attachment Description Resolve 0 0 0 0 0 0 0 0 -1] [Attachment Description Resolve 28 1 1 0 1 0 1 1 2]",
            "CommandBufferSecondary cb secondary",
            "CommandBufferResetPipeline cb null Graphics",
            "CommandBufferSubpassEnd cb",
            "CommandBufferRenderpassEnd cb",
            "CommandBufferEnd cb",
            "CommandBufferDestroy cb",
            "CommandBufferDestroy secondary",
        }));
}

// With its record on, a bind still binds: the draw takes its topology from the pipeline, and binding it again writes
// nothing, so the recording is as long as one with a single bind.
TEST_F(BinLogTest, ALoggedPipelineBindStillBinds)
{
    OpenLog(0x1 | 0x400);
    const RenderTarget target = MakeTarget();
    const VkPipeline pipeline = Named(
        "pipeline",
        MakeGraphicsPipeline({.renderPass = target.renderPass, .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP}));
    // Both recordings hold two draws. The extra binds come between them, where the pipeline is
    // bound already, so any difference in length is due to the repeated binds.
    const auto record = [&](const char* name, uint32_t binds) {
        const VkCommandBuffer commands = Named(name, BeginPrimary());
        BeginPass(commands, target);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        vkCmdDraw(commands, 30, 1, 0, 0);
        for (uint32_t bind = 1; bind < binds; bind++)
            vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        vkCmdDraw(commands, 30, 1, 0, 0);
        vkCmdEndRenderPass(commands);
        End(commands);

        // Adds up the words of all chunks, since a recording can be spread over several.
        uint64_t words = 0;
        ForEachRecordedChunk(
            commands, [&](ZelBufferManagedType, const ZelBufferDesc& chunk) { words += chunk.base + chunk.used; });
        return words;
    };
    EXPECT_EQ(record("twice", 2), record("once", 1));

    const auto lines = LinesOf(CloseLog());
    // The log counts the calls, not their effect: both binds appear although the second added
    // nothing to the recording.
    EXPECT_EQ(std::ranges::count(lines, "CommandBufferSetPipeline twice pipeline Graphics"s), 2);
    EXPECT_EQ(std::ranges::count(lines, "CommandBufferSetPipeline once pipeline Graphics"s), 1);
    EXPECT_THAT(lines, Contains("DrawArrays twice 5 0 30 1"));
}

// The keys are the field names in the log without their type letter, so the map can be compared
// directly with the fields of a decoded subpass.
std::map<std::string, std::string> BinFields(const ZelBinningLayout& bins)
{
    return {{"Num Binning Passes", std::to_string(bins.passCount)},
            {"Total Num Bins In X", std::to_string(bins.binsX)},
            {"Total Num Bins In Y", std::to_string(bins.binsY)},
            {"Bin Width", std::to_string(bins.binWidth)},
            {"Bin Height", std::to_string(bins.binHeight)}};
}

TEST_F(BinLogTest, AWorkloadHoldsItsStatisticsAndNoBinsWhenItIsDirect)
{
    OpenLog(0x400, {{"RenderMode", "0"}});
    const RenderTarget target =
        MakeTarget({.attachments = {{}, {VK_FORMAT_D16_UNORM}, {}}, .subpasses = {{{2, 0}, 1}}});
    const VkCommandBuffer commands = Named("cb", BeginPrimary());
    BeginPass(commands, target);
    BindGraphics(commands, {.renderPass = target.renderPass});
    vkCmdDraw(commands, 30, 2, 0, 0);
    vkCmdDraw(commands, 6, 1, 0, 0);
    vkCmdEndRenderPass(commands);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, MakeComputePipeline());
    vkCmdDispatch(commands, 1, 1, 1);
    End(commands);

    // The pass has 30 * 2 + 6 * 1 = 66 vertices in 2 draws, and the dispatch is a workload of its
    // own with a count of 1. Five zeros stand where a binned pass would have its bins. Then come 2
    // colors, attachments 2 and 0, two empty slots as -1, and depth attachment 1.
    EXPECT_THAT(
        LinesOf(CloseLog(), "Workload"),
        ElementsAre(testing::MatchesRegex(R"(Workload cb 1 \[Subpass [0-9]+ 66 2 0 3 0 0 Direct [A-Za-z ]+ [0-9]+ )"
                                          R"(0 0 0 0 0 2 2 0 -1 -1 1\])"),
                    "Workload cb 1 [Subpass 1 0 0 1 0 0 0 Direct Default 256 0 0 0 0 0 0 -1 -1 -1 -1 -1]"));
}

TEST_F(BinLogTest, EverySubpassOfAMultipassHasTheOneBinPlan)
{
    OpenLog(0x400);
    const RenderTarget target = MakeMultipassTarget({1280, 720});
    ASSERT_TRUE(target.FrameBuffer().IsTrueMultipass());
    // Copied into strings now, because closing the log destroys the framebuffer that holds the
    // layout.
    const auto bins = BinFields(target.FrameBuffer().Layout(0).binning);

    const VkCommandBuffer commands = Named("cb", BeginPrimary());
    BeginPass(commands, target);
    vkCmdNextSubpass(commands, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdEndRenderPass(commands);
    End(commands);

    const std::vector<BinLogRecord> records = CloseLog();
    EXPECT_THAT(
        LinesOf(records),
        Contains("CommandBufferSubpassBegin cb 1 0 0 1280 720 1 1 0 1 [Attachment Description Input 28 1 1 0 1 0 "
                 "1 1 0] [Attachment Description Color 28 1 1 0 1 0 1 1 1]"));
    // The workload is a single record with one element per subpass, and each of them has to repeat
    // the same plan.
    const auto workload = std::ranges::find(records, "MultipassWorkload", &BinLogRecord::kind);
    ASSERT_NE(workload, records.end());
    ASSERT_EQ(workload->elements.size(), 2u);
    for (const BinLogRecord& subpass : workload->elements)
        EXPECT_THAT(subpass.fields, IsSupersetOf(bins));
}

TEST_F(BinLogTest, ClearsAndCopies)
{
    OpenLog(0x40 | 0x80);
    const VkImage color = Named("color", MakeImage({.width = 64, .height = 32, .levels = 2}));
    const VkImage other = Named("other", MakeImage({}));
    const VkImage depth = Named("depth", MakeImage({.format = VK_FORMAT_D24_UNORM_S8_UINT, .width = 16, .height = 8}));
    const VkCommandBuffer commands = Named("cb", BeginPrimary());

    const VkClearColorValue grey = {{0.5f, 0.5f, 0.5f, 1}};
    const VkClearDepthStencilValue half = {0.5f, 3};
    const VkImageSubresourceRange level1 = {VK_IMAGE_ASPECT_COLOR_BIT, 1, 1, 0, 1};
    const VkImageSubresourceRange both = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    const VkImageCopy region = {
        {VK_IMAGE_ASPECT_COLOR_BIT, 1, 0, 1}, {1, 2, 0}, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {3, 4, 0}, {20, 10, 1}};
    // Level 1 of a 64 x 32 image is 32 x 16, and it is recorded with the height first, as 16 32.
    // Clearing depth and stencil in one call gives a record for each aspect.
    vkCmdClearColorImage(commands, color, VK_IMAGE_LAYOUT_GENERAL, &grey, 1, &level1);
    vkCmdClearDepthStencilImage(commands, depth, VK_IMAGE_LAYOUT_GENERAL, &half, 1, &both);
    // Copies are recorded as top, left, bottom, right. The source starts at x 1, y 2 and measures
    // 20 x 10, giving 2 1 12 21; the destination starts at 3, 4 and gives 4 3 14 23.
    vkCmdCopyImage(commands, color, VK_IMAGE_LAYOUT_GENERAL, other, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    End(commands);

    EXPECT_THAT(LinesOf(CloseLog()),
                ElementsAre("Clear cb null Color color 1 0 0 16 32 0 1 0", "Clear cb null Depth depth 0 0 0 8 16 0 1 0",
                            "Clear cb null Stencil depth 0 0 0 8 16 0 1 0",
                            "Copy cb color 1 2 1 12 21 1 0 0 other 0 4 3 14 23 1 0 0 1 0"));
}

TEST_F(BinLogTest, LoadClearsToBlackAreFlagClears)
{
    OpenLog(0x40, {{"RenderMode", "0"}});
    const RenderTarget target =
        MakeTarget({.attachments = {{}, {VK_FORMAT_D16_UNORM}}, .subpasses = {{{0}, 1}}}, {512, 256});
    Named("pass", target.renderPass);
    Named("color", target.images[0]);
    Named("depth", target.images[1]);
    // Beginning the pass is enough to get the clears recorded. It is neither drawn to nor ended.
    BeginPass(Named("cb", BeginPrimary()), target);

    EXPECT_THAT(LinesOf(CloseLog()), ElementsAre("Clear cb pass Color Flag color 0 0 0 256 512 0 1 0",
                                                 "Clear cb pass Depth Flag depth 0 0 0 256 512 0 1 0"));
}

TEST_F(BinLogTest, OnlyAWaitForAnotherQueueIsRecorded)
{
    OpenLog(0x800);
    const VkQueue first = Named("first", Queue(0)), second = Named("second", Queue(1));
    const VkSemaphore semaphore = Named("semaphore", MakeSemaphore());
    ASSERT_VK(Submit(first, {.commandBuffers = {End(BeginPrimary())}, .signals = {semaphore}}));
    // Waits on the queue that signalled the semaphore, so no wait is recorded, just the new
    // signal. The submission after it waits on another queue and does leave a QueueWait.
    ASSERT_VK(Submit(first, {.waits = {semaphore}, .signals = {semaphore}}));
    ASSERT_VK(Submit(second, {.waits = {semaphore}}));

    // The last is the second queue's own object, into which the semaphore is merged.
    EXPECT_THAT(LinesOf(CloseLog()), ElementsAre("QueueSignal first semaphore", "QueueSignal first semaphore",
                                                 "QueueWait second first semaphore", "QueueSignal first ?"));
}

TEST_F(BinLogTest, TheFlowOfAFrame)
{
    OpenLog(0x10, {{"RenderMode", "2"}});
    // Attachment 1 is multisampled and loads its old contents, and attachment 0 receives the
    // resolve. That way a single pass logs a load, a store and a resolve.
    const RenderTarget target = MakeTarget({.attachments = {{}, {.samples = 4, .load = VK_ATTACHMENT_LOAD_OP_LOAD}},
                                            .subpasses = {{.colors = {1}, .resolves = {0}}}},
                                           {1280, 720});
    ASSERT_VK(vkAcquireImageANDROID(m_device, target.images[0], -1, VK_NULL_HANDLE, VK_NULL_HANDLE));
    const VkCommandBuffer commands = BeginPrimary();
    BeginPass(commands, target);
    BindGraphics(commands, {.renderPass = target.renderPass});
    vkCmdDraw(commands, 3000, 1, 0, 0);
    vkCmdEndRenderPass(commands);
    ASSERT_VK(Submit(Queue(), {.commandBuffers = {End(commands)}}));
    // Produces the line about waiting on a timestamp, which has to come before the end of the
    // frame.
    ASSERT_VK(vkQueueWaitIdle(Queue()));
    int fence = -1;
    ASSERT_VK(vkQueueSignalReleaseImageANDROID(Queue(), 0, nullptr, target.images[0], &fence));

    const uint32_t image = Low32(reinterpret_cast<uintptr_t>(target.images[0]));
    const std::vector<std::string> expected = {
        Format("DriverFlow Calculating rendering layout for the framebuffer %p", &target.FrameBuffer()),
        Format("DriverFlow Acquire image %16X", image),
        "DriverFlow Loading Attachment 1 View 0 for Subpass 0",
        "DriverFlow Storing Attachment 1 View 0 for Subpass 0",
        "DriverFlow Resolving Color Attachment 1 View 0 for Subpass 0",
        Format("DriverFlow Submitting Command Buffer: %p to queue %p", FromHandle(commands), FromHandle(Queue())),
        "DriverFlow Submit Timestamp 1",
        Format("DriverFlow **WAIT ON TIMESTAMP of Queue %p**", FromHandle(Queue())),
        Format("DriverFlow End of Frame using image %16X", image)};

    std::vector<std::string> lines = LinesOf(CloseLog());
    // If there are too few lines, this pads the list with empty ones, and the comparison fails
    // instead of overlooking the gap.
    lines.resize(expected.size()); // closing waits for every queue
    EXPECT_EQ(lines, expected);
}

TEST_F(BinLogTest, SaysWhyLrzIsLost)
{
    OpenLog(0x10);
    RenderTarget target =
        MakeTarget({.attachments = {{}, {VK_FORMAT_D16_UNORM}}, .subpasses = {{{0}, 1}}}, {1280, 720});
    target.clearValues[1].depthStencil.depth = 1;
    const VkCommandBuffer commands = BeginPrimary();
    BeginPass(commands, target);
    // Reversing the direction is harmless to LRZ for good as long as depth is not written, so the
    // second test disables it for a time and the third, which writes, permanently. The op 4 in the
    // log is Vulkan's GREATER.
    for (const auto& test :
         {DepthTest(VK_COMPARE_OP_LESS), DepthTest(VK_COMPARE_OP_GREATER, false), DepthTest(VK_COMPARE_OP_GREATER)}) {
        BindGraphics(commands, {.renderPass = target.renderPass, .depthStencil = test});
        vkCmdDraw(commands, 3, 1, 0, 0);
    }

    std::vector<std::string> lines = LinesOf(CloseLog());
    // The group also logs loads, stores and submissions, which do not matter here.
    std::erase_if(lines, [](const std::string& line) { return line.find("LRZ") == std::string::npos; });
    EXPECT_THAT(lines,
                ElementsAre("DriverFlow LRZ temporarily disabled due to direction change.",
                            "DriverFlow Falling back from LRZ fast clear to fill in subpass 0 for depth op 4",
                            "DriverFlow LRZ permanently disabled due to direction change while depth writes enabled."));
}

using BinLogThreadedTest = BinLogTest;

TEST_F(BinLogThreadedTest, RecordsOfSeveralThreadsStayWholeAndInOrder)
{
    constexpr uint32_t Passes = 40;
    OpenLog(~0u);
    const RenderTarget target = MakeMultipassTarget({64, 64});
    const VkPipeline pipeline = MakeGraphicsPipeline({.renderPass = target.renderPass});
    const std::vector<const char*> names = {"a", "b", "c", "d"};

    std::vector<VkCommandBuffer> commandBuffers;
    // Vulkan forbids recording from one pool on several threads at once, so each command buffer
    // gets a pool of its own.
    for (const char* name : names) {
        const auto pool = VkStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
        auto info = VkStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
        info.commandPool = Make(vkCreateCommandPool, vkDestroyCommandPool, pool);
        info.commandBufferCount = 1;
        ASSERT_VK(vkAllocateCommandBuffers(m_device, &info, &commandBuffers.emplace_back()));
        Named(name, commandBuffers.back());
    }

    const auto record = [&](VkCommandBuffer commands) {
        BeginPrimary(commands);
        for (uint32_t pass = 0; pass < Passes; pass++) {
            BeginPass(commands, target);
            vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            // The pass number goes in as the first vertex, which the draw's record holds. Each
            // pass is thus distinguishable, and records that swap places are noticed.
            vkCmdDraw(commands, 3, 1, pass, 0);
            vkCmdNextSubpass(commands, VK_SUBPASS_CONTENTS_INLINE);
            vkCmdEndRenderPass(commands);
        }
        End(commands);
    };
    std::vector<std::jthread> threads;
    for (const VkCommandBuffer commands : commandBuffers)
        threads.emplace_back(record, commands);
    // Destroying the threads joins them, so all recording is over before CloseLog destroys the
    // device.
    threads.clear();

    // All threads recorded the same, so their records differ only in the command buffer.
    std::map<std::string, std::vector<std::string>> byThread;
    for (const BinLogRecord& entry : CloseLog()) {
        const auto owner = entry.fields.find("Command Buffer");
        // Cuts out the space and the one-letter name after the kind, so "Dispatch a 2 3" becomes
        // "Dispatch 2 3". This needs names of exactly one letter and the command buffer as the
        // first value.
        if (owner != entry.fields.end())
            byThread[owner->second].push_back(entry.kind + entry.line.substr(entry.kind.size() + 2));
    }
    ASSERT_EQ(byThread.size(), names.size());
    // Without this, four equally incomplete lists would pass the comparison below.
    EXPECT_THAT(byThread["a"], Contains(StartsWith("MultipassWorkload")).Times(Passes));
    for (const char* name : names)
        EXPECT_EQ(byThread[name], byThread["a"]) << name;
}

} // namespace
