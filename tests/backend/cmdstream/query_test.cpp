/*
 * Runs queries through the Vulkan entry points and checks both the values that come back and when
 * they count as available. The tests record command buffers, run them with EndAndRun and only then
 * read the pool from the host, because a result exists only after the run. Timestamps, occlusion
 * and pipeline statistics share one fixture, which makes the pools and reads a value together with
 * its availability word. The occlusion cases also walk through the recorded packets, since the
 * final count alone can't show that a query was published too early.
 */
#include "core/recording/command_buffer.h"
#include "support/pipeline_fixture.h"

namespace {

using testing::Each;
using testing::ElementsAre;

constexpr VkQueryResultFlags WideWithAvailability = VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT;
// A non-zero fill, so that a word which the driver left alone can be told from a zero that it
// wrote.
constexpr uint64_t Untouched = 0x5a5a5a5a5a5a5a5a;

class QueryTest : public PipelineDriverTest {
protected:
    // The statistics mask matters only to a pipeline statistics pool, where its set bits decide
    // how many values a query holds. Vulkan ignores it for other types, so a caller may pass it
    // regardless.
    VkQueryPool MakePool(VkQueryType type, uint32_t count, VkQueryPipelineStatisticFlags statistics = 0)
    {
        return Make(vkCreateQueryPool, vkDestroyQueryPool,
                    VkQueryPoolCreateInfo{.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO,
                                          .queryType = type,
                                          .queryCount = count,
                                          .pipelineStatistics = statistics});
    }

    // The value and the availability.
    std::array<uint64_t, 2> Read(VkQueryPool pool, uint32_t query, VkResult expected = VK_SUCCESS,
                                 VkQueryResultFlags flags = 0)
    {
        std::array<uint64_t, 2> result = {Untouched, Untouched};
        // With a single query, the size of the array serves as both the data size and the stride.
        // The 64-bit flag makes both words eight bytes wide, which puts the availability in
        // result[1].
        EXPECT_EQ(vkGetQueryPoolResults(m_device, pool, query, 1, sizeof result, &result, sizeof result,
                                        WideWithAvailability | flags),
                  expected);
        return result;
    }
};

TEST_F(QueryTest, TimestampsBecomeAvailableInPrimariesAndSecondariesAndAResetTakesThatBack)
{
    Open();
    VkQueryPool pool = MakePool(VK_QUERY_TYPE_TIMESTAMP, 2);
    // Recorded before the primary but executed after the primary's reset, so the reset doesn't
    // wipe out its timestamp.
    VkCommandBuffer secondary = BeginSecondary();
    vkCmdWriteTimestamp(secondary, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, pool, 1);
    End(secondary);

    VkCommandBuffer commands = BeginPrimary();
    vkCmdResetQueryPool(commands, pool, 0, 2);
    vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, pool, 0);
    vkCmdExecuteCommands(commands, 1, &secondary);
    EndAndRun(commands);
    EXPECT_THAT(Read(pool, 0), ElementsAre(testing::Gt(0u), 1));
    // Equality is allowed, as two writes may fall within one tick of the counter.
    EXPECT_THAT(Read(pool, 1), ElementsAre(testing::Ge(Read(pool, 0)[0]), 1));

    // Records the same command buffer anew with nothing but a reset of query 1. Query 0 must stay
    // available, which shows that the reset keeps to its range.
    vkCmdResetQueryPool(BeginPrimary(commands), pool, 1, 1);
    EndAndRun(commands);
    EXPECT_EQ(Read(pool, 0)[1], 1u);
    EXPECT_THAT(Read(pool, 1, VK_NOT_READY), Each(Untouched));
    EXPECT_THAT(Read(pool, 1, VK_NOT_READY, VK_QUERY_RESULT_PARTIAL_BIT), Each(0));
}

TEST_F(QueryTest, ATimestampWithoutACounterStillBecomesAvailable)
{
    // Set before Open, so that the refusal already holds while the device comes up. The query must
    // still complete, with the value 0, or a host that waits for it would never return.
    KrnControl::RefuseCounterGroup(static_cast<krn_perfcountergroupid>(27));
    Open();
    VkQueryPool pool = MakePool(VK_QUERY_TYPE_TIMESTAMP, 1);
    VkCommandBuffer commands = BeginPrimary();
    vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, pool, 0);
    EndAndRun(commands);
    EXPECT_THAT(Read(pool, 0), ElementsAre(0, 1));
}

TEST_F(QueryTest, TheGpuCopiesWhatTheHostReads)
{
    Open();
    // The second number is how many values a query of that type yields. The mask 0b101 given to
    // MakePool has two bits set, hence 2 for pipeline statistics.
    const std::pair<VkQueryType, uint32_t> kinds[] = {
        {VK_QUERY_TYPE_OCCLUSION, 1}, {VK_QUERY_TYPE_PIPELINE_STATISTICS, 2}, {VK_QUERY_TYPE_TIMESTAMP, 1}};
    for (const auto& [type, values] : kinds) {
        for (VkQueryResultFlags flags : {0u, 1u, 4u, 5u}) { // 64 bits, with availability
            // The widest result is two values and an availability word of 8 bytes each, 24 in all,
            // so this stride leaves a gap behind each query that must stay unwritten.
            constexpr uint32_t Stride = 40;
            VkQueryPool pool = MakePool(type, 2, 0b101);
            VkBuffer buffer = MakeBuffer(2 * Stride, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
            const std::span<uint8_t> copied = Bytes(buffer).first(2 * Stride);
            std::ranges::fill(copied, 0xee);

            VkCommandBuffer commands = BeginPrimary();
            vkCmdResetQueryPool(commands, pool, 0, 2);
            for (uint32_t query = 0; query < 2; query++) {
                if (type == VK_QUERY_TYPE_TIMESTAMP) {
                    vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, pool, query);
                } else {
                    vkCmdBeginQuery(commands, pool, query, 0);
                    vkCmdEndQuery(commands, pool, query);
                }
            }
            vkCmdCopyQueryPoolResults(commands, pool, 0, 2, buffer, 0, Stride, flags);
            EndAndRun(commands);

            std::vector<uint8_t> read(2 * Stride, 0xee);
            // Waiting is asked of the host call only. It doesn't alter the layout, so both results
            // can be compared byte for byte, including the fill in the gaps.
            ASSERT_VK(vkGetQueryPoolResults(m_device, pool, 0, 2, read.size(), read.data(), Stride,
                                            flags | VK_QUERY_RESULT_WAIT_BIT));
            EXPECT_THAT(read, testing::ElementsAreArray(copied)) << "type " << type << ", flags " << flags;

            // Looks at the second query. For statistics with flags 5 the width is 8, so the
            // availability starts at byte 40 + 16 = 56 and the gap at 64. With flags 0 the bytes
            // looked at are 48 and 52, and both keep the fill.
            const size_t width = flags & VK_QUERY_RESULT_64_BIT ? 8 : 4;
            EXPECT_EQ(read[Stride + values * width], flags & VK_QUERY_RESULT_WITH_AVAILABILITY_BIT ? 1 : 0xee);
            EXPECT_EQ(read[Stride + (values + 1) * width], 0xee);
        }
    }
}

struct OcclusionCase {
    const char* name;
    SettingValues settings = {};
    // A mask of 0 means no multiview. A second entry gives the pass a second subpass.
    std::vector<uint32_t> viewMasks = {0}; // of each subpass; the query is in the first
    bool secondary = false;
};

class OcclusionQueryTest : public QueryTest, public testing::WithParamInterface<OcclusionCase> {};

// The stand-in GPU counts one sample for each vertex of each draw that it executes outside a visibility pass.
TEST_P(OcclusionQueryTest, SumsAllBinsAndIsAvailableOnlyAfterTheLast)
{
    constexpr uint32_t Vertices = 3000;
    const OcclusionCase& row = GetParam();
    Open({.settings = row.settings});

    PassOptions pass = {.attachments = {{.load = VK_ATTACHMENT_LOAD_OP_LOAD}},
                        .subpasses = {{.colors = {0}, .viewMask = row.viewMasks[0]}}};
    // The second subpass reads the first one's colour attachment as its input, which ties the two
    // together.
    if (row.viewMasks.size() > 1) {
        pass.attachments.push_back(pass.attachments[0]);
        pass.subpasses.push_back({.colors = {1}, .inputs = {0}, .viewMask = row.viewMasks[1]});
    }
    const RenderTarget target = MakeTarget(pass, {1920, 1080});
    ASSERT_EQ(target.FrameBuffer().IsTrueMultipass(), row.viewMasks.size() > 1);
    VkQueryPool pool = MakePool(VK_QUERY_TYPE_OCCLUSION, 3);

    VkCommandBuffer primary = BeginPrimary();
    vkCmdResetQueryPool(primary, pool, 0, 3);
    const VkRenderPassBeginInfo begin = target.BeginInfo();
    vkCmdBeginRenderPass(primary, &begin,
                         row.secondary ? VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS : VK_SUBPASS_CONTENTS_INLINE);

    VkCommandBuffer commands = row.secondary ? BeginSecondary(target.renderPass) : primary;
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS,
                      MakeGraphicsPipeline({.renderPass = target.renderPass}));
    // Lies outside the query and has one vertex more, so that its packets can be told from the
    // counted draw and its samples would spoil the total if they leaked in.
    vkCmdDraw(commands, Vertices + 1, 1, 0, 0);
    vkCmdBeginQuery(commands, pool, 0, 0);
    vkCmdDraw(commands, Vertices, 1, 0, 0);
    vkCmdEndQuery(commands, pool, 0);
    if (row.secondary) vkCmdExecuteCommands(primary, 1, &(commands = End(commands)));
    if (row.viewMasks.size() > 1) vkCmdNextSubpass(primary, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdEndRenderPass(primary);

    const GpuRecorder gpu;
    EndAndRun(primary);

    // Once the pass-done word is 1 at a query's accumulation, no more of its draws may follow.
    uint64_t draws = 0;
    uint32_t passDone = 0;
    bool published = false;
    // Follows the packets in order and keeps the last value written to the pass-done word. A
    // memory-to-memory packet with nine payload words counts as an accumulation, and it publishes
    // the query if that value isn't 0 by then.
    for (const GpuPacket& packet : gpu.Packets()) {
        if (packet.isRegisterWrite) continue;
        if (packet.code == Pm4OpMemWrite &&
            Make64(packet.payload[0], packet.payload[1]) == FromHandle(primary)->PassDoneAddress()) {
            passDone = packet.payload[2];
        }
        if (packet.code == Pm4OpMemToMem && packet.payload.size() == 9) published |= passDone;
        ASSERT_FALSE(packet.code == Pm4OpDraw && packet.payload[2] == Vertices && published);
    }
    for (const GpuDraw& draw : gpu.Draws())
        draws += draw.packet.payload[2] == Vertices;

    // The sum below would also match if draws were missing, as both sides would shrink together.
    // This lower bound guards against that.
    EXPECT_GE(draws, KrnControl::Totals().bins / 2);
    EXPECT_THAT(Read(pool, 0), ElementsAre(draws * Vertices, 1));
    // Under multiview a query takes up one consecutive query for each view in the mask. With 0b101
    // queries 0 and 1 become available and query 2 doesn't; with a mask of 0 only query 0 does.
    const int queries = std::max(std::popcount(row.viewMasks[0]), 1);
    for (int extra = 1; extra < 3; extra++)
        EXPECT_EQ(Read(pool, extra, extra < queries ? VK_SUCCESS : VK_NOT_READY, VK_QUERY_RESULT_PARTIAL_BIT)[0], 0u);
}

const OcclusionCase OcclusionCases[] = {
    {"Binned"},
    {"Direct", {{"ForceDirectRenderMode", "1"}}},
    {"SeveralBinningPasses", {{"GmemSize", "64"}}},
    {.name = "Secondary", .secondary = true},
    {"ViewsTogether", {}, {0b101}},
    {"ViewsInTurn", {{"MultiviewMode", "2"}}, {0b101}},
    {"ViewsInASecondaryWithoutAFramebuffer", {{"MultiviewMode", "2"}}, {0b101}, true},
    {"Multipass", {}, {0, 0}},
    {"MultipassOfSeveralBinningPasses", {{"GmemSize", "96"}}, {0, 0}},
    {"MultipassViewsTogether", {}, {0b110, 0b110}},
    {"MultipassWhoseLastSubpassLacksTheLastView", {{"MultiviewMode", "2"}}, {0b11, 0b01}},
};
// The names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(, OcclusionQueryTest, testing::ValuesIn(OcclusionCases),
                         [](const auto& row) { return row.param.name; });

} // namespace
