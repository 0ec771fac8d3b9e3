/*
 * Drives the profiling interface as an outside tool would, through numbered functions, and checks
 * the words that monitors return. Start opens a device, enables the scope with two counters and
 * creates two monitors. A test then brackets commands or submissions with them, runs the work and
 * reads it back through Results and Packets. The calls return 0 for success, and 5 where these
 * tests expect a refusal.
 */
#include "diagnostics/tmx_server.h"

#include "diagnostics/scope/scope_fixture.h"
#include "diagnostics/scope/scope_monitor.h"

#include <dlfcn.h>

namespace {

using testing::Each;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

using Monitor = void*;

// As a tool does it: by number, and with its own idea of the arguments.
template <typename... Arguments>
int32_t Call(uint32_t id, Arguments... arguments)
{
    // The function type comes from the arguments alone, and nothing checks it against the
    // driver's, so widths must match by hand: a count is 2u, not 2, and Groups decays to a
    // pointer.
    return reinterpret_cast<int32_t (*)(Arguments...)>(tmxGetProcAddressVELT(id))(arguments...);
}

// Numbered on from 80 without gaps, so GetResults is 88; a name added in the middle would shift
// those after it.
enum : uint32_t { Enable = 80, Disable, Create, Delete, CmdBegin, CmdEnd, QueueBegin, QueueEnd, GetResults };

constexpr uint32_t Groups[] = {KrnCounterGroupSp, KrnCounterGroupCp};
constexpr uint32_t Countables[] = {4, 0};
// 21 words, or 84 bytes, come before the first packet.
constexpr size_t HeaderWords = 3 + 2 * 3 + 12;
constexpr uint32_t Surface = 3;

class TmxServerTest : public ScopeTest {
protected:
    void Start(uint32_t mode, SettingValues settings = {})
    {
        settings.emplace_back("GpuScopeBufferKb", "64");
        Open({.settings = settings});
        ASSERT_EQ(Call(Enable, m_device, mode, 2u, Groups, Countables), 0);
        ASSERT_EQ(Call(Create, m_device, 2u, m_monitors), 0);
        // Still returns 0 after a test has deleted the monitors itself, because Delete nulls the
        // handles and accepts null ones.
        AtClose([this] { EXPECT_EQ(Call(Delete, m_device, 2u, m_monitors), 0); });
    }

    static std::vector<uint32_t> Results(Monitor monitor)
    {
        uint64_t size = 0;
        EXPECT_EQ(Call(GetResults, monitor, &size, nullptr), 0);
        std::vector<uint32_t> words(size / 4 + 1);
        // The first call only asks for the size in bytes. The second offers one word more, which
        // is dropped afterwards, so a buffer larger than needed has to work too.
        size += 4;
        EXPECT_EQ(Call(GetResults, monitor, &size, words.data()), 0);
        words.pop_back();
        return words;
    }

    // Of a sample its second word, with the top bit set for a draw; of any other packet its type.
    static std::vector<uint32_t> Packets(Monitor monitor)
    {
        const std::vector<uint32_t> words = Results(monitor);
        std::vector<uint32_t> packets;
        // Steps by packet length: 10 words for a surface, 8 for the rest. A packet of type 2 with
        // second word 0x30005 comes out as 0x80030005.
        for (size_t i = HeaderWords; i < words.size(); i += words[i] == Surface ? 10 : 8)
            packets.push_back(words[i] == 1 ? words[i + 1] : words[i] == 2 ? 0x80000000 | words[i + 1] : words[i]);
        return packets;
    }

    Monitor m_monitors[2] = {};
};

TEST_F(TmxServerTest, TheLayerIsLoadedOnceWhenItIsAskedForAndAccepts)
{
    const char* const devicePath = "/data/local/tmp/vulkan/libVKLayer_p8vtools.so";
    const std::filesystem::path path = m_root.HostPath(devicePath);
    // RTLD_NOLOAD finds the library only if it is already in the process, so asking doesn't load
    // it. A non-null result adds a reference, which the dlclose at the end gives back.
    const auto loaded = [&] { return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD); };

    property_set("debug.vulkan.profiler", "1");
    OpenInstance();

    m_root.WriteFile(devicePath, "");
    std::filesystem::copy_file(KORVIA_PROFILER_LAYER, path, std::filesystem::copy_options::overwrite_existing);
    {
        const ScopedEnvironmentVariable refuse("TEST_PROFILER_REFUSES", "1");
        OpenInstance();
        // A layer that refuses has to be unloaded again, not just ignored.
        EXPECT_EQ(loaded(), nullptr);
    }

    property_set("debug.vulkan.profiler", "0");
    OpenInstance();
    EXPECT_EQ(loaded(), nullptr);

    property_set("debug.vulkan.profiler", "1");
    OpenInstance();
    OpenInstance();
    void* layer = loaded();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(reinterpret_cast<uint32_t (*)()>(dlsym(layer, "ProfilerInitializations"))(), 1u);

    const auto function = reinterpret_cast<void* (*)(uint32_t)>(dlsym(layer, "ProfilerFunction"));
    std::vector<uint32_t> served;
    // Unsigned wrap-around takes id from UINT32_MAX to 0, so the largest number is tried as well
    // as 0 to 199.
    for (uint32_t id = UINT32_MAX; id != 200; id++) {
        if (function(id)) served.push_back(id);
    }
    EXPECT_THAT(served, ElementsAre(1, 48, 49, 66, 80, 81, 82, 83, 84, 85, 86, 87, 88));
    dlclose(layer);
}

TEST_F(TmxServerTest, BadArgumentsAndFailures)
{
    Open();
    const uint32_t badGroup[] = {30};
    EXPECT_EQ(Call(Enable, m_device, 1u, 0u, Groups, Countables), 5);
    EXPECT_EQ(Call(Enable, m_device, 1u, 1u, badGroup, Countables), 5);
    EXPECT_EQ(Call(Enable, m_device, 1u, 1u, Groups, nullptr), 5);
    EXPECT_EQ(Call(Enable, m_device, 3u, 1u, Groups, Countables), 5);
    EXPECT_EQ(Device().GpuScope(), nullptr);

    Start(1);
    EXPECT_EQ(Call(QueueEnd, Queue(), m_monitors[0], nullptr), 5);
    EXPECT_EQ(KrnControl::Totals().submissions, 0u);

    // Filled with a non-null pointer, to show that Create writes the slots after the failure too.
    Monitor monitors[3] = {this, this, this};
    KrnControl::FailCall("krn_memory_alloc_pure", 3);
    // A failed allocation part way still returns 0; the caller learns from the null slots which
    // monitors it did not get.
    EXPECT_EQ(Call(Create, m_device, 3u, monitors), 0);
    EXPECT_THAT(monitors, ElementsAre(testing::NotNull(), nullptr, nullptr));
    EXPECT_EQ(Call(Delete, m_device, 3u, monitors), 0);
    EXPECT_THAT(monitors, Each(nullptr));
}

TEST_F(TmxServerTest, AQueueMonitorBracketsItsSubmissions)
{
    Start(2);
    const std::vector<uint32_t> unused = Results(m_monitors[1]);
    EXPECT_THAT(std::span(unused).first(9), ElementsAre(4 * HeaderWords, 8, 3, 27, 0, 0, 0, 10, 4));
    EXPECT_THAT(std::span(unused).subspan(9), Each(0));

    // Both submissions are still waiting when the second is made.
    const VkFence fence = MakeFence();
    KrnControl::Hold();
    EXPECT_EQ(Call(QueueBegin, Queue(), m_monitors[0]), 0);
    EXPECT_EQ(Call(QueueEnd, Queue(), m_monitors[0], fence), 0);
    EXPECT_EQ(vkGetFenceStatus(m_device, fence), VK_NOT_READY);
    KrnControl::Release();
    ASSERT_VK(Wait(fence));

    EXPECT_THAT(Packets(m_monitors[0]), ElementsAre(0x80001, 0x80002));
    const std::vector<uint32_t> all = Results(m_monitors[0]);
    EXPECT_THAT(std::span(all).subspan(9, 2), ElementsAre(5, 4));
    EXPECT_THAT(std::span(all).subspan(11, 10), testing::Contains(testing::Ne(0u)));

    // The full data is 21 + 2 * 8 = 37 words, and its 148 bytes are reported whatever was offered.
    // Room for just the header, 84 bytes, gets nothing written; 96 bytes get the first 24 words,
    // cutting a packet short.
    for (const size_t words : {HeaderWords, HeaderWords + 3}) {
        std::vector<uint32_t> part(words);
        uint64_t size = 4 * words;
        Call(GetResults, m_monitors[0], &size, part.data());
        EXPECT_EQ(size, 4 * all.size());
        EXPECT_EQ(part,
                  words == HeaderWords ? std::vector<uint32_t>(words) : std::vector(all.begin(), all.begin() + words));
    }

    // One whole 8-word packet and two words of another: only the whole one counts, 8 * 4 = 32
    // bytes.
    const std::vector<uint32_t> cut = {4, 0, 0, 0, 0, 0, 0, 0, 5, 1};
    EXPECT_EQ(static_cast<ZelGpuScopeMonitor*>(m_monitors[0])->GetDataSize(cut), 32u);
    EXPECT_THAT(TakeText(), IsEmpty());
}

TEST_F(TmxServerTest, NestedMonitorsGetTheirOwnSamplesAndOutliveTheScope)
{
    Start(1);
    const auto [outer, inner] = m_monitors;
    const RenderTarget target = MakeTarget({.attachments = {{.load = VK_ATTACHMENT_LOAD_OP_LOAD}}}, {1024, 512});
    const ZelBinningLayout& bins = target.FrameBuffer().Layout(0).binning;

    VkCommandBuffer commands = BeginPrimary();
    Call(CmdBegin, commands, outer);
    Fill(commands);
    Dispatch(commands);
    Call(CmdBegin, commands, inner);
    DrawPass(commands, target);
    Call(CmdEnd, commands, inner);
    Call(CmdEnd, commands, outer);
    EndAndRun(commands);
    Present();
    // The results are read after this, so monitors can't depend on the scope for them.
    ASSERT_EQ(Call(Disable, m_device), 0);

    // The fill and the dispatch share one 0x5 pair. The 0x1 and 0x3 pairs go only to the inner
    // monitor, while the surface and the 0x2 and 0x4 pairs go to both. With 2 by 2 bins that makes
    // 3 + 4 * 4 = 19 packets for outer and 3 + 4 * 6 = 27 for inner.
    std::vector<uint32_t> ofOuter = {0x50001, 0x50002, Surface};
    std::vector<uint32_t> ofInner = {Surface, 0x10001, 0x10002};
    for (uint32_t bin = 0; bin < bins.binsX * bins.binsY; bin++) {
        ofOuter.insert(ofOuter.end(), {0x20001, 0x20002, 0x40001, 0x40002});
        ofInner.insert(ofInner.end(), {0x20001, 0x20002, 0x30001, 0x30002, 0x40001, 0x40002});
    }
    EXPECT_THAT(Packets(outer), ElementsAreArray(ofOuter));
    EXPECT_THAT(Packets(inner), ElementsAreArray(ofInner));

    EXPECT_EQ(Call(CmdBegin, BeginPrimary(), outer), 5);
    EXPECT_EQ(Call(Delete, m_device, 2u, m_monitors), 0);
    // Recorded with monitors that are now deleted, the commands must still run.
    Run(commands);
}

TEST_F(TmxServerTest, WorkOutsideAMonitorLeavesItAlone)
{
    Start(5);
    VkCommandBuffer commands = BeginPrimary();
    DrawPass(commands, MakeTarget({.attachments = {{.load = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                                    .store = VK_ATTACHMENT_STORE_OP_DONT_CARE}}}));
    Call(CmdBegin, commands, m_monitors[0]);
    Dispatch(commands);
    Call(CmdEnd, commands, m_monitors[0]);
    // Comes after CmdEnd. Just one draw sample is expected, so neither this nor the draw before
    // CmdBegin may add another.
    Dispatch(commands);
    EndAndRun(commands);

    // Surfaces go to all monitors that the recording has when it ends.
    EXPECT_THAT(Packets(m_monitors[0]), ElementsAre(Surface, 4, 0x80030005));
}

TEST_F(TmxServerTest, AWorkloadKeepsBothOfItsSamples)
{
    Start(10);
    VkCommandBuffer commands = BeginPrimary();
    Call(CmdBegin, commands, m_monitors[0]);
    DrawPass(commands, MakeTarget({.attachments = {{.load = VK_ATTACHMENT_LOAD_OP_LOAD}}}));
    Call(CmdEnd, commands, m_monitors[0]);
    EndAndRun(commands);
    // One pair for the whole pass in this mode, where mode 1 gives pairs for each bin.
    EXPECT_THAT(Packets(m_monitors[0]), ElementsAre(Surface, 0xa0001, 0xa0002));
}

TEST_F(TmxServerTest, AMonitorInsideASecondaryGetsItsDraws)
{
    Start(5, {{"ForceDirectRenderMode", "1"}, {"GpuScopeProgramSamples", "0"}});
    const RenderTarget target = MakeTarget({.attachments = {{.load = VK_ATTACHMENT_LOAD_OP_LOAD}}});
    VkCommandBuffer secondary = BeginSecondary(target.renderPass, 0, VK_NULL_HANDLE);
    Call(CmdBegin, secondary, m_monitors[0]);
    vkCmdBindPipeline(secondary, VK_PIPELINE_BIND_POINT_GRAPHICS,
                      MakeGraphicsPipeline({.renderPass = target.renderPass}));
    vkCmdDraw(secondary, 3, 1, 0, 0);
    Call(CmdEnd, secondary, m_monitors[0]);
    End(secondary);

    VkCommandBuffer commands = BeginPrimary();
    const VkRenderPassBeginInfo begin = target.BeginInfo();
    vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
    vkCmdExecuteCommands(commands, 1, &secondary);
    vkCmdEndRenderPass(commands);
    EndAndRun(commands);
    // No surface here: the pass is begun in the primary, which has no monitor of its own.
    EXPECT_THAT(Packets(m_monitors[0]), ElementsAre(0x80030003, 0x80030001));
}

TEST_F(TmxServerTest, WithoutAMonitorNothingIsWritten)
{
    for (const char* bytesOnly : {"0", "1"}) {
        Start(5, {{"GpuScopeShortSamples", bytesOnly}});
        VkCommandBuffer commands = BeginPrimary();

        // An end that has no begin here takes the next begin with it.
        Call(CmdEnd, commands, m_monitors[0]);
        Call(CmdBegin, commands, m_monitors[0]);
        DrawPass(commands, MakeTarget());

        const GpuRecorder gpu;
        EndAndRun(commands);
        EXPECT_THAT(gpu.Packets(Pm4OpRegRmw), IsEmpty());
    }
}

} // namespace
