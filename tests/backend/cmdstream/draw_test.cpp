// Draws and dispatches, judged by the packets that the stand-in GPU runs and the registers in force when it does.

#include "compiler/control.h"
#include "core/recording/command_buffer.h"
#include "device/memory/chained_ib1_descriptors.h"
#include "support/pipeline_fixture.h"

#include <memory>
#include <set>

using testing::Each;
using testing::ElementsAre;

namespace {

using Words = std::vector<uint32_t>;

// A list of triangles without indices, as the visibility pass draws it and as the bins then do.
constexpr uint32_t Triangles = 0x200884;
// This bit of a draw's first word is set in the bins of a binned pass and clear in its visibility
// pass, so a list of triangles has 0x200984 in a bin.
constexpr uint32_t UsesVisibility = 0x100;

constexpr VkExtent2D Extent = {1024, 512}; // several bins

const SettingValues Binned = {{"DynamicRenderMode", "0"}};
// With this setting a recorded draw reaches the GPU once, which suits tests that compare an exact
// list of draws or packets. With Binned a draw comes back in the visibility pass and in the bins.
const SettingValues Direct = {{"RenderMode", "0"}};

// StateValues::Set gives a value to each of these seven states, so a pipeline made with this list
// should take none of them from its own options.
const std::vector<VkDynamicState> AllDynamic = {
    VK_DYNAMIC_STATE_VIEWPORT,           VK_DYNAMIC_STATE_SCISSOR,           VK_DYNAMIC_STATE_DEPTH_BIAS,
    VK_DYNAMIC_STATE_BLEND_CONSTANTS,    VK_DYNAMIC_STATE_STENCIL_REFERENCE, VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK,
    VK_DYNAMIC_STATE_STENCIL_WRITE_MASK,
};

uint64_t AddressOf(VkBuffer buffer) { return FromHandle(buffer)->GpuAddress(); }

// The draws of blits lack bit 21.
bool IsApplications(const GpuDraw& draw) { return draw.packet.payload[0] & Bit(21); }

// Records a command buffer and runs it on the recorder. The order is Start, then pipelines, state
// and passes, then Finish, after which the packets are read from m_gpu. Start has to come first,
// since it makes the render pass that Pipeline needs and the command buffer that the helpers
// record into. A test may exchange m_commands for a secondary command buffer, and the same helpers
// then record into that one.
class DrawTest : public PipelineDriverTest {
protected:
    void Start(const SettingValues& settings, uint32_t viewMask = 0)
    {
        Open({.settings = settings});
        // Attachment 0 takes the default description and is the colour target. Attachment 1 has
        // depth and stencil, so that the stencil state, the depth bias and the depth clears have
        // something to act on.
        m_target = MakeTarget({.attachments = {{}, {VK_FORMAT_D24_UNORM_S8_UINT}},
                               .subpasses = {{.colors = {0}, .depthStencil = 1, .viewMask = viewMask}}},
                              Extent);
        // One buffer serves as vertex, index, indirect and uniform buffer, and its uses are told
        // apart by their offsets. Its size comes back in the expectations: a vertex binding at
        // offset 32 leaves 4096 - 32 bytes, and 16-bit indices from offset 96 number 4000 / 2 =
        // 2000.
        m_buffer = MakeBuffer(4096, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                                        VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
        m_commands = BeginPrimary();
    }

    void Finish()
    {
        // Packets recorded before this point, such as those of an earlier run in the same test,
        // must not mix with those of this command buffer.
        m_gpu.Clear();
        EndAndRun(m_commands);
    }

    void BeginPass(VkSubpassContents contents = VK_SUBPASS_CONTENTS_INLINE)
    {
        const VkRenderPassBeginInfo info = m_target.BeginInfo();
        vkCmdBeginRenderPass(m_commands, &info, contents);
    }
    void EndPass() { vkCmdEndRenderPass(m_commands); }

    // The options are taken by value because the render pass is filled in here; one set by the
    // caller is overwritten.
    VkPipeline Pipeline(GraphicsOptions options = {})
    {
        options.renderPass = m_target.renderPass;
        return MakeGraphicsPipeline(options);
    }
    void Bind(VkPipeline pipeline) { vkCmdBindPipeline(m_commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline); }

    // A draw is known by its vertex count.
    void Draw(uint32_t tag) { vkCmdDraw(m_commands, tag, 1, 0, 0); }

    // A draw is listed once for each time the GPU runs it, so with bins the length depends on
    // their number. Binned tests therefore ask for a minimum of draws and not for an exact count.
    std::vector<GpuDraw> Draws(bool visibilityPass = false) const
    {
        std::vector<GpuDraw> draws = visibilityPass ? m_gpu.VisibilityDraws() : m_gpu.Draws();
        std::erase_if(draws, std::not_fn(IsApplications));
        return draws;
    }

    // Those that write to one place in the scratch RAM, without that word.
    std::vector<Words> ScratchWrites(uint32_t destination) const
    {
        std::vector<Words> writes;
        for (const GpuPacket& packet : m_gpu.Packets(Pm4OpScratchWrite)) {
            if (packet.payload[0] == destination) writes.emplace_back(packet.payload.begin() + 1, packet.payload.end());
        }
        return writes;
    }

    GpuRecorder m_gpu;
    RenderTarget m_target;
    VkBuffer m_buffer = VK_NULL_HANDLE;
    VkCommandBuffer m_commands = VK_NULL_HANDLE;
};

// ---- The state in force ----

// Every state that may be dynamic, with values that follow from one small number.
struct StateValues {
    // The values are staggered so that a mix-up shows: the front stencil reference is n, the
    // compare mask n + 1, the write mask n + 2 and the back reference n + 3.
    uint32_t n;

    float F() const { return static_cast<float>(n); }
    // With x = 0 and a width of 2n, half the width and the centre are both n, which is the value
    // expected in the first viewport register.
    VkViewport Viewport() const { return {0, 0, 2 * F(), 64, 0, 1}; }
    VkRect2D Scissor() const { return {{static_cast<int32_t>(n), 20}, {30, 40}}; }

    // Gives the same values as Set, but as part of a pipeline. Blending with the constant colour
    // gives the blend constants a use, as enabling the depth bias does for its three factors.
    GraphicsOptions Static() const
    {
        const VkStencilOpState front = {.compareMask = n + 1, .writeMask = n + 2, .reference = n};
        const VkStencilOpState back = {.compareMask = n + 1, .writeMask = n + 2, .reference = n + 3};
        return {.viewports = {Viewport()},
                .scissors = {Scissor()},
                .raster = {.depthBiasEnable = VK_TRUE,
                           .depthBiasConstantFactor = F(),
                           .depthBiasClamp = 2,
                           .depthBiasSlopeFactor = 3},
                .depthStencil = StencilTest(front, back),
                .blends = {Blend(VK_BLEND_FACTOR_CONSTANT_COLOR)},
                .blendConstants = {F(), 0, 0, 0}};
    }

    void Set(VkCommandBuffer commands) const
    {
        const VkViewport viewport = Viewport();
        const VkRect2D scissor = Scissor();
        const float constants[] = {F(), 0, 0, 0};
        vkCmdSetViewport(commands, 0, 1, &viewport);
        vkCmdSetScissor(commands, 0, 1, &scissor);
        vkCmdSetDepthBias(commands, F(), 2, 3);
        vkCmdSetBlendConstants(commands, constants);
        vkCmdSetStencilReference(commands, VK_STENCIL_FACE_BACK_BIT, n + 3);
        // The reference has 8 bits in its register. For n = 1 the value 0x701 must arrive as 0x01,
        // since the higher bits would otherwise land in the compare mask, which starts at bit 8.
        // The back face was set just before, so this call must also leave the back reference
        // alone.
        vkCmdSetStencilReference(commands, VK_STENCIL_FACE_FRONT_BIT, 0x700 + n);
        vkCmdSetStencilCompareMask(commands, VK_STENCIL_FRONT_AND_BACK, n + 1);
        vkCmdSetStencilWriteMask(commands, VK_STENCIL_FRONT_AND_BACK, n + 2);
    }

    void ExpectInForce(const GpuDraw& draw) const
    {
        SCOPED_TRACE(testing::Message() << "values " << n << (draw.inVisibilityPass ? ", visibility pass" : ""));
        // For n = 1 the masks are 2 << 8 | 3 << 16 = 0x30200. The front register then reads
        // 0x30201 and the back one, whose reference is 4, reads 0x30204.
        const uint32_t masks = (n + 1) << 8 | (n + 2) << 16;
        EXPECT_EQ(RegisterValue(draw, TavReg::ViewportTransform), FloatBits(F()));
        EXPECT_EQ(RegisterValue(draw, TavReg::Scissor), 20 << 16 | n);
        // The second corner is inclusive: 20 + 40 - 1 = 59 down and n + 30 - 1 = n + 29 across.
        EXPECT_EQ(RegisterValue(draw, TavReg::Scissor + 1), 59 << 16 | (n + 29));
        EXPECT_EQ(RegisterValue(draw, TavReg::StencilRefAndMasks), masks | n);
        EXPECT_EQ(RegisterValue(draw, TavReg::StencilRefAndMasks + 1), masks | (n + 3));
        // Blend constants and depth bias are compared only for the draws outside the visibility
        // pass.
        if (draw.inVisibilityPass) return;

        EXPECT_EQ(RegisterValue(draw, TavReg::BlendConstants + 1), FloatBits(F()));
        // The registers hold slope factor, constant factor and clamp, in another order than the
        // arguments of vkCmdSetDepthBias, where the constant factor comes first and the slope
        // factor last.
        EXPECT_EQ(RegisterValue(draw, TavReg::DepthBias), FloatBits(3));
        EXPECT_EQ(RegisterValue(draw, TavReg::DepthBias + 1), FloatBits(F()));
        EXPECT_EQ(RegisterValue(draw, TavReg::DepthBias + 2), FloatBits(2));
    }
};

// Each draw's vertex count is the number of the values that it must meet.
class DrawStateTest : public DrawTest, public testing::WithParamInterface<SettingValues> {
protected:
    void SetUp() override
    {
        Start(GetParam());
        // No draw has 99 vertices, so one that takes a value from this pipeline instead of the
        // dynamic one fails against its own tag.
        GraphicsOptions options = StateValues{99}.Static();
        options.dynamic = AllDynamic;
        m_dynamic = Pipeline(options);
    }

    void Set(uint32_t n) { StateValues{n}.Set(m_commands); }
    VkPipeline Static(uint32_t n) { return Pipeline(StateValues{n}.Static()); }

    // Reads the tag of a draw from its vertex count and checks the registers against the values of
    // that number. The tags are gathered too, because a draw that got lost would otherwise go
    // unnoticed. They form a set, since the same draw may run in the visibility pass and in
    // several bins.
    void FinishAndExpect(const std::set<uint32_t>& tags)
    {
        Finish();
        std::set<uint32_t> seen;
        for (const bool visibilityPass : {false, true}) {
            for (const GpuDraw& draw : Draws(visibilityPass)) {
                seen.insert(draw.packet.payload[2]);
                StateValues{draw.packet.payload[2]}.ExpectInForce(draw);
            }
        }
        EXPECT_EQ(seen, tags);
    }

    VkPipeline m_dynamic = VK_NULL_HANDLE;
};

// PipelineStreamsInGpuMemory must stay the last setting of its list, because the push constant
// test recognises this configuration by the last entry.
INSTANTIATE_TEST_SUITE_P(Settings, DrawStateTest,
                         testing::Values(Binned, Direct, SettingValues{{"DynamicRenderMode", "0"}, {"RenderMode", "2"}},
                                         SettingValues{{"DynamicRenderMode", "0"},
                                                       {"PipelineStreamsInGpuMemory", "0"}}));

// The values pass back and forth between the two sources. Set(3) comes while a static pipeline is
// bound and must be held for the dynamic one. The second Draw(4) repeats the first with nothing
// changed. Set(6) falls between two static pipelines, so no draw carries the tag 6.
TEST_P(DrawStateTest, ValuesComeFromThePipelineOrTheCommandsAsThePipelineDeclares)
{
    BeginPass();
    Set(1);
    Bind(Static(2));
    Draw(2);
    Set(3);
    Bind(m_dynamic);
    Draw(3);
    Set(4);
    Draw(4);
    Draw(4);
    Bind(Static(5));
    Draw(5);
    // Between two pipelines that supply the same state, what is set goes to neither.
    Set(6);
    Bind(Static(7));
    Draw(7);
    EndPass();
    FinishAndExpect({2, 3, 4, 5, 7});
}

TEST_P(DrawStateTest, DynamicValuesOutliveClearsPassesAndDispatches)
{
    Bind(m_dynamic);
    Set(1);
    BeginPass();
    Draw(1);
    const VkClearAttachment clear = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, {}};
    const VkClearRect rect = {{{3, 3}, {9, 9}}, 0, 1};
    // The clear stands between two draws with the same tag, so any state that it changes for its
    // own work has to be back in force for the second one.
    vkCmdClearAttachments(m_commands, 1, &clear, 1, &rect);
    Draw(1);
    EndPass();

    vkCmdBindPipeline(m_commands, VK_PIPELINE_BIND_POINT_COMPUTE, MakeComputePipeline());
    vkCmdDispatch(m_commands, 1, 1, 1);

    // Later bins start with what the second draw left.
    BeginPass();
    // No graphics pipeline is bound again for this draw: in Vulkan, binding a compute pipeline
    // leaves the graphics bind point as it was.
    Draw(1);
    Set(2);
    Draw(2);
    EndPass();
    FinishAndExpect({1, 2});
}

TEST_P(DrawStateTest, ValuesSetForTheNextPipelineSurviveThePreviousOne)
{
    Bind(Static(1));
    BeginPass();
    Draw(1);
    EndPass();
    // These values are set outside a pass, while the bound pipeline ignores them, and they are not
    // repeated once the dynamic pipeline is bound.
    Set(2);
    BeginPass();
    Bind(m_dynamic);
    Draw(2);
    EndPass();
    FinishAndExpect({1, 2});
}

TEST_P(DrawStateTest, ASecondaryBringsItsOwnState)
{
    // m_commands is exchanged so that Bind, Set and Draw record into the secondary, and the
    // exchange is undone when the secondary ends. The primary binds no pipeline and sets no state,
    // so the values in force must come from the secondary alone.
    VkCommandBuffer primary = std::exchange(m_commands, BeginSecondary(m_target.renderPass));
    Bind(m_dynamic);
    Set(1);
    Draw(1);
    Bind(Static(2));
    Draw(2);
    VkCommandBuffer secondary = End(std::exchange(m_commands, primary));

    BeginPass(VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
    vkCmdExecuteCommands(m_commands, 1, &secondary);
    EndPass();
    FinishAndExpect({1, 2});
}

// The vertex count doubles as the offset expected at binding 1: 32 for the draws before the
// rebinding and 48 for the one after it. In the second pass both occur, so a later bin, which
// begins with the draw of 32, has to get the earlier binding back. Binding 0 stays at offset 16
// throughout.
TEST_P(DrawStateTest, VertexBuffersAndOffsetsAreThoseOfEachDraw)
{
    const VkBuffer buffers[] = {m_buffer, m_buffer};
    const VkDeviceSize offsets[] = {16, 32, 48};
    Bind(Static(1));
    vkCmdBindVertexBuffers(m_commands, 0, 2, buffers, offsets);
    for (const bool last : {false, true}) {
        BeginPass();
        vkCmdDraw(m_commands, 32, 1, 5, 6);
        if (last) {
            vkCmdBindVertexBuffers(m_commands, 1, 1, buffers, offsets + 2);
            vkCmdDraw(m_commands, 48, 1, 5, 7);
        }
        EndPass();
    }
    Finish();

    ASSERT_GE(Draws().size(), 3u);
    for (const bool visibilityPass : {false, true}) {
        for (const GpuDraw& draw : Draws(visibilityPass)) {
            const uint32_t offset = draw.packet.payload[2];
            // The registers of neighbouring bindings are 4 apart, so 0xe40a starts the address of
            // binding 0 and 0xe40e that of binding 1. 0xe410 holds the bytes from the offset to
            // the end of the buffer, 4096 - 32 = 4064 for the first draw.
            EXPECT_EQ(RegisterAddress(draw.registers, TavReg{0xe40a}), AddressOf(m_buffer) + 16);
            EXPECT_EQ(RegisterAddress(draw.registers, TavReg{0xe40e}), AddressOf(m_buffer) + offset);
            EXPECT_EQ(RegisterValue(draw, TavReg{0xe410}), 4096 - offset);
            EXPECT_EQ(RegisterValue(draw, TavReg::VfdIndexOffset), 5u);
            EXPECT_EQ(RegisterValue(draw, TavReg::VfdInstanceOffset), offset == 32 ? 6u : 7u);
        }
    }
}

TEST_P(DrawStateTest, PushConstantsAreInTheScratchRamAndLoadedAgainAtEachChange)
{
    // The value is the second of four words, so it is found in payload[2] of the scratch write,
    // behind the destination and the first word.
    const auto push = [&](uint32_t value) {
        const uint32_t values[] = {0, value, 0, 0};
        vkCmdPushConstants(m_commands, VK_NULL_HANDLE, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(values), values);
    };
    Bind(Pipeline({.vertex = {"placed.vert"}}));
    push(1);
    for (const bool last : {false, true}) {
        BeginPass();
        Draw(1);
        if (last) {
            push(2);
            Draw(2);
        }
        EndPass();
    }
    Finish();

    // The loop below follows the packets in the order they run. A load takes what the scratch RAM
    // holds at that moment, so loaded falls behind when a write is not followed by a load: after
    // push(2) without a new load, the draw of 2 vertices would find loaded still at 1.
    uint32_t written = 0;
    uint32_t loaded = 0;
    uint32_t draws = 0;
    for (const GpuPacket& packet : m_gpu.Packets()) {
        if (packet.isRegisterWrite) continue;
        if (packet.code == Pm4OpScratchWrite && packet.payload[0] == 0) written = packet.payload[2];
        if (packet.code == Pm4OpLoadState) loaded = written;
        if (packet.code == Pm4OpDraw && (packet.payload[0] & Bit(21))) {
            draws++;
            EXPECT_EQ(written, packet.payload[2]);
            // Inline loads come before the group that writes the scratch RAM is fetched.
            if (GetParam().back().first == "PipelineStreamsInGpuMemory") continue;
            EXPECT_EQ(loaded, packet.payload[2]);
        }
    }
    // One draw in the first pass and two in the second make at least 3. Without this check the
    // loop would also pass if no draw were found.
    EXPECT_GE(draws, 3u);
}

TEST_F(DrawTest, ARecordingTakesNoVertexOffsetsForGrantedFromTheLast)
{
    Start(Direct);
    // The secondary is begun by hand further down because the same command buffer has to be
    // recorded twice.
    VkCommandBuffer primary = std::exchange(m_commands, MakeCommandBuffer(VK_COMMAND_BUFFER_LEVEL_SECONDARY));
    const VkCommandBufferInheritanceInfo inheritance = {.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO,
                                                        .renderPass = m_target.renderPass};
    const VkCommandBufferBeginInfo begin = {.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                            .flags = VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT,
                                            .pInheritanceInfo = &inheritance};
    // Both recordings are the same. If the second took the offsets remembered from the first to be
    // in the registers already, it would leave them out, and the draw that runs, which is from the
    // second recording, would not find -1 and 7.
    for (int recording = 0; recording < 2; recording++) {
        ASSERT_VK(vkBeginCommandBuffer(m_commands, &begin));
        Bind(Pipeline());
        vkCmdBindIndexBuffer(m_commands, m_buffer, 0, VK_INDEX_TYPE_UINT16);
        vkCmdDrawIndexed(m_commands, 3, 1, 0, -1, 7);
        End(m_commands);
    }

    VkCommandBuffer secondary = std::exchange(m_commands, primary);
    BeginPass(VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
    vkCmdExecuteCommands(m_commands, 1, &secondary);
    EndPass();
    Finish();
    // The vertex offset of -1 appears as its 32-bit pattern, all ones.
    EXPECT_EQ(RegisterValue(Draws().at(0), TavReg::VfdIndexOffset), ~0u);
    EXPECT_EQ(RegisterValue(Draws().at(0), TavReg::VfdInstanceOffset), 7u);
}

// ---- Packets ----

// With the stream dump on, each chunk that the command buffer calls is also kept for the dump: those kept must be the
// calls that the GPU runs, one for one and in order, whether they call the device's static state or, in each bin, a
// subpass's draws and the commands around them.
TEST_F(DrawTest, TheDumpKeepsEachChunkThatTheGpuCalls)
{
    using Call = std::pair<uint64_t, uint32_t>; // GPU address, words
    for (const SettingValues& mode : {Binned, Direct}) {
        SCOPED_TRACE(mode.begin()->first);
        SettingValues settings = mode;
        settings.emplace_back("Pm4DumpEnable", "1");
        Start(settings);
        BeginPass();
        Bind(Pipeline());
        Draw(3);
        EndPass();
        Finish();

        std::vector<Call> called;
        // The payload of a call is the low half of the address, the high half and the size in
        // words.
        for (const GpuPacket& packet : m_gpu.Packets(Pm4OpIndirectBuffer))
            called.emplace_back(packet.payload[0] | uint64_t{packet.payload[1]} << 32, packet.payload[2]);
        std::vector<Call> kept;
        for (const ZelBufferDesc* chunk : FromHandle(m_commands)->SubmitList()->Ib2List().Items<ZelBufferDesc>())
            kept.emplace_back(chunk->BaseGpuAddress(), chunk->confirmed);
        // Two empty lists would be equal as well, so the run has to contain more than one call.
        EXPECT_GT(called.size(), 1u);
        EXPECT_EQ(kept, called);
        Close();
    }
}

TEST_F(DrawTest, EachKindOfDrawHasItsPacket)
{
    Start(Direct);
    BeginPass();
    Bind(Pipeline());
    vkCmdDraw(m_commands, 3, 2, 0, 0);
    vkCmdBindIndexBuffer(m_commands, m_buffer, 96, VK_INDEX_TYPE_UINT16);
    vkCmdDrawIndexed(m_commands, 6, 2, 9, -1, 0);
    vkCmdDrawIndirect(m_commands, m_buffer, 64, 0, 16);
    vkCmdDrawIndirect(m_commands, m_buffer, 64, 2, 32);
    vkCmdBindIndexBuffer(m_commands, m_buffer, 96, VK_INDEX_TYPE_UINT32);
    vkCmdDrawIndexedIndirect(m_commands, m_buffer, 128, 1, 20);

    // Read while the subpass is still open. The vertices are 3 * 2 + 6 * 2 = 18 and the instances
    // 2 + 2 = 4. The indirect calls add their draw counts, 0 + 2 + 1 = 3, so the draws are 1 + 1 +
    // 3 = 5, but they add no vertices or instances, as those numbers are in the buffer.
    const ZelSubpassStats stats = FromHandle(m_commands)->Stats();
    EXPECT_THAT((Words{stats.draws, stats.indirectDraws, stats.vertices, stats.instances}), ElementsAre(5, 3, 18, 4));
    EndPass();
    Finish();

    const uint32_t low = Low32(AddressOf(m_buffer));
    const uint32_t high = High32(AddressOf(m_buffer));
    std::vector<std::pair<uint32_t, Words>> packets;
    for (const GpuDraw& draw : Draws())
        packets.emplace_back(draw.packet.code, draw.packet.payload);
    // In a direct draw the instances precede the vertex count. The indirect call for two draws
    // becomes two packets, the second 32 bytes on at 96, and the call for none leaves no packet.
    // The figure behind the index address is the number of indices that fit: the 4000 bytes from
    // offset 96 hold 2000 of 16 bits or 1000 of 32 bits.
    EXPECT_EQ(packets, (decltype(packets){{0x38, {Triangles, 2, 3}},
                                          {0x38, {0x200404, 2, 6, 9, low + 96, high, 2000}},
                                          {0x28, {Triangles, low + 64, high}},
                                          {0x28, {Triangles, low + 96, high}},
                                          {0x29, {0x200804, low + 96, high, 1000, low + 128, high}}}));
}

TEST_F(DrawTest, TopologiesHaveTheirHardwareCodes)
{
    Start(Direct);
    BeginPass();
    // The loop covers the eleven topologies from the point list, 0, to the patch list, 10. The
    // patch list pipeline is still bound for the indexed draw that follows, which gives the
    // twelfth code.
    for (uint32_t topology = 0; topology <= VK_PRIMITIVE_TOPOLOGY_PATCH_LIST; topology++) {
        Bind(Pipeline({.topology = static_cast<VkPrimitiveTopology>(topology)}));
        Draw(6);
    }
    vkCmdBindIndexBuffer(m_commands, m_buffer, 0, VK_INDEX_TYPE_UINT16);
    vkCmdDrawIndexed(m_commands, 6, 1, 0, 0, 0);
    EndPass();
    Finish();

    Words codes;
    for (const GpuDraw& draw : Draws())
        codes.push_back(draw.packet.payload[0] & 0x3f);
    // The codes do not follow the order of the API: Vulkan has the triangle strip before the fan,
    // but the strip is 6 and the fan 5.
    EXPECT_THAT(codes, ElementsAre(9, 2, 3, 4, 6, 5, 0xa, 0xb, 0xc, 0xd, 0x20, 0x20));

    // The whole initiators of the patch lists: without indices, source 2 and index size 2; with 16-bit ones, source 0
    // and index size 1. Bit 21 is always set.
    const std::vector<GpuDraw> draws = Draws();
    ASSERT_GE(draws.size(), 2u);
    // Taken apart, this is 1 << 21 | 2 << 10 | 2 << 6 | 0x20, and the indexed one is 1 << 21 | 1
    // << 10 | 0x20.
    EXPECT_EQ(draws[draws.size() - 2].packet.payload[0], 0x2008a0u);
    EXPECT_EQ(draws.back().packet.payload[0], 0x200420u);
}

// Each row is a draw and what its subpass has counted once it is recorded, worked out by hand: the vertices add
// instances x count (an indirect draw has no count), the textured vertices add that product, or 1 when it is 0, times
// the pipeline's texture weight, and the punt flags gather those of every pipeline drawn with.
TEST_F(DrawTest, DrawsAddTheirCountsAndTheirPipelinesPuntsAndTextureWeightsToTheSubpass)
{
    Start(Direct);
    const VkPipeline plain = Pipeline();
    const VkPipeline blended = Pipeline({.blends = {Blend()}}); // prefers binning
    // The vertex shader reads one texture three times and another once: a texture weight of 3.
    std::array<ZelcSymbol, 2> samplers = {};
    samplers[0].useCount = 1;
    samplers[1].useCount = 3;
    // Changes the link results from here on, until the override is replaced by an empty one after
    // the textured pipeline is made. The function refers to the local samplers array and hands out
    // a pointer to it, so the array must outlive that pipeline's creation. Shaders of other types,
    // and vertex shaders whose hardware flags are not 0, are passed over.
    CompilerControl::OverrideMetadata([&](ZELC_LINKPROGRAM_RESULT& link) {
        for (ZELC_METADATA_SHADER* shader : std::span(link.shaders, link.shaderCount)) {
            if (shader->hardware->type != ZelcShaderVertex || shader->hardware->flags != 0) continue;
            shader->samplers = samplers.data();
            shader->samplerCount = static_cast<uint32_t>(samplers.size());
        }
    });
    const VkPipeline textured = Pipeline({.vertex = {"tuned.vert"}});
    CompilerControl::OverrideMetadata({});

    enum class Kind { Direct, Indexed, Indirect };
    struct Row {
        VkPipeline pipeline;
        Kind kind;
        uint32_t count;
        uint32_t instances;
        Words expected; // punt flags, vertices, draws, instances, textured vertices, indirect draws
    };
    // The figures are running totals. The first textured draw has 4 * 5 = 20 vertices, which gives
    // 6 + 20 = 26 and 20 * 3 = 60 textured ones. The indexed draw adds 6 and 18. The indirect draw
    // and the one with 0 instances have a product of 0 and add 1 * 3 each, from 78 to 81 and then
    // 84. The last row goes back to the plain pipeline, yet the flag 0x40 stays.
    const Row rows[] = {
        {plain, Kind::Direct, 3, 2, {0, 6, 1, 2, 0, 0}},        {textured, Kind::Direct, 4, 5, {0, 26, 2, 7, 60, 0}},
        {textured, Kind::Indexed, 6, 1, {0, 32, 3, 8, 78, 0}},  {textured, Kind::Indirect, 0, 0, {0, 32, 4, 8, 81, 1}},
        {textured, Kind::Direct, 5, 0, {0, 32, 5, 8, 84, 1}},   {blended, Kind::Direct, 10, 1, {0x40, 42, 6, 9, 84, 1}},
        {plain, Kind::Indexed, 2, 3, {0x40, 48, 7, 12, 84, 1}},
    };

    BeginPass();
    vkCmdBindIndexBuffer(m_commands, m_buffer, 0, VK_INDEX_TYPE_UINT16);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "draw " << &row - rows);
        Bind(row.pipeline);
        switch (row.kind) {
        case Kind::Direct: vkCmdDraw(m_commands, row.count, row.instances, 0, 0); break;
        case Kind::Indexed: vkCmdDrawIndexed(m_commands, row.count, row.instances, 0, 0, 0); break;
        case Kind::Indirect: vkCmdDrawIndirect(m_commands, m_buffer, 64, 1, 16); break;
        }
        const ZelSubpassStats stats = FromHandle(m_commands)->Stats();
        EXPECT_EQ((Words{stats.puntFlags, stats.vertices, stats.draws, stats.instances, stats.texturedVertices,
                         stats.indirectDraws}),
                  row.expected);
        EXPECT_EQ(stats.flags & ZelSubpassStatFlagDraw, ZelSubpassStatFlagDraw);
    }
    EndPass();
    Finish();
}

TEST_F(DrawTest, UnchangedStateCostsOnlyTheDrawPacketInEachStream)
{
    Start(Binned);
    BeginPass();
    VkPipeline pipeline = Pipeline(StateValues{1}.Static());
    for (const uint32_t tag : {1, 2}) {
        // The same pipeline is bound a second time, and the offsets 4 and 5 are the same for both
        // draws, so no state is left to write. The tag differs to tell the draws apart.
        Bind(pipeline);
        vkCmdDraw(m_commands, tag, tag, 4, 5);
    }
    EndPass();
    Finish();

    for (const bool visibilityPass : {false, true}) {
        const std::vector<GpuDraw> draws = Draws(visibilityPass);
        ASSERT_GE(draws.size(), 2u);
        // The packet takes 4 words, a header and 3 of payload. The second packet starts right
        // behind the first, which proves that nothing was written between them.
        EXPECT_EQ(draws[1].packet.address, draws[0].packet.address + 4 * sizeof(uint32_t));
        EXPECT_THAT(draws[1].packet.payload, ElementsAre(Triangles | (visibilityPass ? 0 : UsesVisibility), 2, 2));
    }
}

// Indirect draws load their offsets from the buffer, so the values that the last direct draw set
// are no longer in force. The final direct draw has the same offsets as the direct one before the
// indirect draws, 0 and 0, and must write them all the same.
TEST_F(DrawTest, ADirectDrawSetsAgainWhatAnIndirectOneTookFromMemory)
{
    Start(Direct);
    BeginPass();
    Bind(Pipeline({.vertex = {"placed.vert"}}));
    vkCmdBindIndexBuffer(m_commands, m_buffer, 0, VK_INDEX_TYPE_UINT16);
    vkCmdDraw(m_commands, 3, 1, 7, 8);
    vkCmdDraw(m_commands, 3, 1, 0, 0);
    vkCmdDrawIndirect(m_commands, m_buffer, 0, 2, 16);
    vkCmdDrawIndexedIndirect(m_commands, m_buffer, 64, 1, 20);
    vkCmdDraw(m_commands, 3, 1, 0, 0);
    EndPass();
    Finish();

    // The writes of four words belong to the direct draws and carry the first vertex and the first
    // instance in the middle, 7 and 8 in the first. The writes of one word belong to the indirect
    // draws: 0 and 1 for the two of one call, then 0 for the single draw of the other.
    EXPECT_EQ(ScratchWrites(0x02400000), (std::vector<Words>{{0, 7, 8, 0}, {0, 0, 0, 0}, {0}, {1}, {0}, {0, 0, 0, 0}}));
    EXPECT_THAT(m_gpu.ValuesWritten(TavReg::VfdIndexOffset), testing::IsSupersetOf({7u, 0u, 0u}));

    Words offsets;
    for (const GpuPacket& load : m_gpu.Packets(Pm4OpMemToReg)) {
        if (load.payload[0] == 0x00100b79) offsets.push_back(load.payload[1] - Low32(AddressOf(m_buffer)));
    }
    // The vertex offset is the third word of a VkDrawIndirectCommand, at 0 + 8 and 16 + 8, and the
    // fourth of a VkDrawIndexedIndirectCommand, at 64 + 12 = 76.
    EXPECT_THAT(offsets, ElementsAre(8, 24, 76));
    EXPECT_THAT(m_gpu.Packets(Pm4OpRegToScratch), Each(testing::Field(&GpuPacket::payload, Words{0x06500b79})));
}

TEST_F(DrawTest, AMultiviewDrawRunsOnceForEachViewWithItsIndexAndLayer)
{
    // The mask 0b101 has views 0 and 2. Leaving out view 1 makes the index of a view differ from
    // the number of its run: the second run must show index 2 and layer 2, not 1.
    Start(Direct, 0b101);
    BeginPass();
    Bind(Pipeline({.vertex = {"placed.vert"}}));
    Draw(3);
    EndPass();
    Finish();

    EXPECT_EQ(ScratchWrites(0x02000000), (std::vector<Words>{{0, 0, 0, 0}, {2, 0, 0, 0}}));
    std::vector<uint64_t> targets;
    for (const GpuDraw& draw : Draws())
        targets.push_back(RegisterAddress(draw.registers, TavReg::ColorBuffer + 3));
    const ZelResource& image = *FromHandle(m_target.images[0]);
    EXPECT_THAT(targets, ElementsAre(image.PlaneGpuAddress(0, 0, 0), image.PlaneGpuAddress(0, 0, 2)));
}

TEST_F(DrawTest, TheErratumWaitPrecedesTheFirstDrawAndChangesOfTheStateItTracks)
{
    // The three pipelines make two switches, one that turns on blending and one that brings a
    // depth test, and every pipeline is drawn with twice. A total of 2 leaves one wait for the
    // first draw and one for the switches together, so the repeated draws add none.
    const auto waits = [&](const char* override) {
        Start({{"RenderMode", "0"}, {"WorkaroundOverride[10]", override}});
        BeginPass();
        for (const GraphicsOptions& options : {GraphicsOptions{}, GraphicsOptions{.blends = {Blend()}},
                                               GraphicsOptions{.depthStencil = DepthTest(VK_COMPARE_OP_LESS)}}) {
            Bind(Pipeline(options));
            Draw(3);
            Draw(3);
        }
        EndPass();
        Finish();
        return std::ranges::count(m_gpu.Packets(Pm4OpCondRegExec), Words{0x20000b7a, 0xb7b, 1}, &GpuPacket::payload);
    };
    EXPECT_EQ(waits("1"), 2);
    EXPECT_EQ(waits("2"), 0);
}

// A switch of pipelines repeats the previous packets, which must not outlive the sets that they came from.
TEST_F(DrawTest, UniformBuffersAfterASwitchOfPipelinesAreThoseOfTheBoundSet)
{
    Start(Direct);
    VkDescriptorSetLayout setLayout =
        MakeSetLayout({Binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT)});
    VkPipelineLayout layout = MakePipelineLayout({setLayout});
    VkDescriptorSet set = MakeSet(setLayout);
    WriteBuffers(set, 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, {{m_buffer, 0, 64}});

    BeginPass();
    // The offset marks the binding of the set. Each turn of the inner loop makes and binds a new
    // pipeline, so the later turns can repeat the packets of the earlier ones. The fourth draw
    // comes after the change to 512 and must not repeat a packet with 256.
    for (const uint32_t offset : {256, 512}) {
        vkCmdBindDescriptorSets(m_commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 1, &offset);
        for (int i = 0; i < 3; i++) {
            Bind(Pipeline({.layout = layout, .vertex = {"material.vert"}}));
            Draw(3);
        }
    }
    EndPass();
    Finish();

    Words offsets;
    for (const GpuPacket& load : m_gpu.Packets(Pm4OpLoadState)) {
        // The control word 0x580000 is that of the vertex stage, and the 2 picks the packet with
        // the addresses and not the one with the sizes. The low half of the address is in
        // payload[3].
        if (load.payload[0] == 0x580000 && load.payload[1] == 2)
            offsets.push_back(load.payload[3] - Low32(AddressOf(m_buffer)));
    }
    EXPECT_THAT(offsets, ElementsAre(256, 256, 256, 512, 512, 512));
}

// A switch keeps the uniform buffers of the sets only for a pipeline of the same stages: one without a fragment
// shader has none for that stage, and one with it has them again.
TEST_F(DrawTest, UniformBuffersAfterASwitchOfPipelinesAreThoseOfItsStages)
{
    Start(Direct);
    VkDescriptorSetLayout setLayout = MakeSetLayout(
        {Binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT)});
    VkPipelineLayout layout = MakePipelineLayout({setLayout});
    VkDescriptorSet set = MakeSet(setLayout);
    WriteBuffers(set, 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, {{m_buffer, 256, 64}});

    // Kind 0 has no fragment shader, while kind 1 keeps the default one. Both use the same layout,
    // so the set stays valid across the switches.
    const std::array<GraphicsOptions, 2> kinds = {{{.layout = layout, .vertex = {"material.vert"}, .fragment = {}},
                                                   {.layout = layout, .vertex = {"material.vert"}}}};
    // Three of a kind in a row, so that the later ones of each run are switches among pipelines of the same stages.
    const std::vector<int> order = {0, 0, 0, 1, 1, 1, 0, 0, 0};
    BeginPass();
    // The set is bound once for all nine draws, so after a switch the packets have to be made from
    // what is already bound.
    vkCmdBindDescriptorSets(m_commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
    for (const int kind : order) {
        Bind(Pipeline(kinds[kind]));
        Draw(3);
    }
    EndPass();
    Finish();

    // The packets that load a stage's addresses, told apart by the stage's place in the block.
    std::vector<uint32_t> stages;
    for (const GpuPacket& load : m_gpu.Packets(Pm4OpLoadState)) {
        // Bits 18 to 21 are 6 for the uniform buffers of the graphics stages, as in 0x580000, and
        // the low 16 bits tell the stages apart.
        if (GetField<18, 21>(load.payload[0]) == 6 && load.payload[1] == 2) {
            stages.push_back(GetField<0, 15>(load.payload[0]));
            EXPECT_EQ(load.payload[3], Low32(AddressOf(m_buffer) + 256));
        }
    }
    // All nine draws load the vertex stage, and the three of kind 1 load the fragment stage too: 9
    // + 3 = 12. The first three draws give stages[0] to stages[2] and the fourth gives stages[3]
    // and stages[4], so stages[4] is the first load for the fragment stage. The expected list is
    // built from these two places, which must differ.
    ASSERT_EQ(stages.size(), 12u);
    const uint32_t vertex = stages[0];
    std::vector<uint32_t> expected;
    for (const int kind : order) {
        expected.push_back(vertex);
        if (kind == 1) expected.push_back(stages[4]);
    }
    EXPECT_NE(stages[4], vertex);
    EXPECT_EQ(stages, expected);
}

// Once the packets are kept, each set still fills in its own slots, in every draw.
TEST_F(DrawTest, UniformBuffersOfTwoSetsInOneStageAreEachFromTheirOwnSet)
{
    Start(Direct);
    VkDescriptorSetLayout setLayout =
        MakeSetLayout({Binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT)});
    // The same set layout is used twice, so binding 0 of either set is a uniform buffer of the
    // vertex stage, and both addresses travel in one packet.
    VkPipelineLayout layout = MakePipelineLayout({setLayout, setLayout});
    const std::array sets = {MakeSet(setLayout), MakeSet(setLayout)};
    for (const VkDescriptorSet set : sets)
        WriteBuffers(set, 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, {{m_buffer, 0, 64}});

    // All eight offsets differ, so an address left over from another draw or taken from the other
    // set cannot pass for the right one.
    const uint32_t offsets[][2] = {{256, 512}, {768, 1024}, {1280, 1536}, {1792, 2048}};
    BeginPass();
    Bind(Pipeline({.layout = layout, .vertex = {"material.vert"}}));
    for (const auto& pair : offsets) {
        vkCmdBindDescriptorSets(m_commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 2, sets.data(), 2, pair);
        Draw(3);
    }
    EndPass();
    Finish();

    // The addresses and then the sizes of the stage's uniform buffers, for each draw.
    std::vector<GpuPacket> loads = m_gpu.Packets(Pm4OpLoadState);
    std::erase_if(loads, [](const GpuPacket& load) { return GetField<18, 21>(load.payload[0]) != 6; });
    // A draw loads the addresses and then the sizes, so the addresses of draw i are in loads[2 *
    // i].
    ASSERT_EQ(loads.size(), 2 * std::size(offsets));
    for (size_t i = 0; i < std::size(offsets); i++) {
        SCOPED_TRACE(testing::Message() << "draw " << i);
        for (const uint32_t offset : offsets[i])
            EXPECT_THAT(loads[2 * i].payload, testing::Contains(Low32(AddressOf(m_buffer) + offset)));
    }
}

// ---- Dispatches ----

class DispatchTest : public DrawTest {
protected:
    // Workgroups of 8 x 2 x 1.
    static constexpr uint32_t LocalSize = 7 << 2 | 1 << 12;

    // Dispatches are recorded outside a render pass, so the tests built on this go straight from
    // here to Finish without BeginPass.
    void StartCompute(const SettingValues& settings = {})
    {
        Start(settings);
        vkCmdBindPipeline(m_commands, VK_PIPELINE_BIND_POINT_COMPUTE, MakeComputePipeline());
    }
};

TEST_F(DispatchTest, SizesAndDimensionsFollowTheGroupCounts)
{
    for (const uint32_t rasterMode : {0, 1}) {
        StartCompute({{"ClRasMode", std::to_string(rasterMode)}});
        vkCmdDispatch(m_commands, 4, 3, 1);
        // A count of 0 in a dimension means that there is nothing to run. This call and the next
        // leave no packet, so 3 dispatches remain of the 5 calls.
        vkCmdDispatch(m_commands, 0, 3, 1);
        vkCmdDispatch(m_commands, 1, 0, 5);
        vkCmdDispatchBase(m_commands, 9, 9, 9, 1, 1, 5);
        vkCmdDispatchIndirect(m_commands, m_buffer, 32);
        Finish();

        const std::vector<GpuDraw> dispatches = m_gpu.Dispatches();
        ASSERT_EQ(dispatches.size(), 3u);
        const auto registers = [&](size_t index) {
            Words values;
            for (const uint32_t reg : {0xe7b0, 0xe7b1, 0xe7b3, 0xe7b5, 0xe7b8})
                values.push_back(RegisterValue(dispatches[index], TavReg{reg}));
            return values;
        };
        // LocalSize holds the workgroup's sizes less one, 8 - 1 at bit 2 and 2 - 1 at bit 12, and
        // the number of dimensions goes into the lowest bits. The 4 x 3 x 1 groups need 2
        // dimensions and give 4 * 8 = 32 by 3 * 2 = 6 by 1 invocations, while 1 x 1 x 5 needs 3.
        EXPECT_THAT(registers(0), ElementsAre(LocalSize | 2, 32, 6, 1, rasterMode));
        EXPECT_THAT(registers(1), ElementsAre(LocalSize | 3, 8, 2, 5, rasterMode));
        // The counts of an indirect dispatch are in the buffer and not known while recording, so
        // it gets all 3 dimensions, and the sizes are not compared.
        EXPECT_EQ(registers(2)[0], LocalSize | 3);

        const uint64_t counts = AddressOf(m_buffer) + 32;
        EXPECT_THAT(dispatches[0].packet.payload, ElementsAre(0, 4, 3, 1));
        EXPECT_THAT(dispatches[1].packet.payload, ElementsAre(0, 1, 1, 5));
        EXPECT_THAT(dispatches[2].packet.payload, ElementsAre(0, Low32(counts), High32(counts), LocalSize));
    }
}

// The shader reads the group counts, so they go to it in a block of constants.
TEST_F(DispatchTest, ConstantsAreWrittenAgainOnlyForOtherCountsOrAfterAnIndirectDispatch)
{
    StartCompute();
    vkCmdDispatch(m_commands, 4, 3, 1);
    vkCmdDispatch(m_commands, 4, 3, 1);
    vkCmdDispatchIndirect(m_commands, m_buffer, 0);
    vkCmdDispatch(m_commands, 4, 3, 1);
    vkCmdDispatch(m_commands, 4, 3, 2);
    Finish();

    // An entry tells whether a load came before its dispatch and after the one before. A new entry
    // is begun behind each dispatch, so the last one stands for the packets after the final
    // dispatch and has to stay false.
    std::vector<bool> loads = {false};
    for (const GpuPacket& packet : m_gpu.Packets()) {
        if (packet.isRegisterWrite) continue;
        if (packet.code == Pm4OpLoadState) loads.back() = true;
        if (IsAnyOf(packet.code, Pm4OpDispatch, Pm4OpDispatchIndirect)) loads.push_back(false);
    }
    // The second dispatch repeats the counts of the first and loads nothing. The fourth has the
    // same counts too, but follows the indirect one and loads again.
    EXPECT_THAT(loads, ElementsAre(true, false, true, true, true, false));
}

TEST_F(DrawTest, RangesBeyondTheLimitsAreLeftOut)
{
    Start(Direct);
    const std::vector<VkBuffer> buffers(4, m_buffer);
    const std::array<VkDeviceSize, 4> offsets = {};
    const std::array<VkRect2D, 4> scissors = {};
    BeginPass();
    Bind(Pipeline({.dynamic = AllDynamic}));
    // This call names bindings 30 to 33, while the table ends at 31, so the first two are to be
    // kept and the other two dropped.
    vkCmdBindVertexBuffers(m_commands, 30, 4, buffers.data(), offsets.data());
    vkCmdSetScissor(m_commands, 14, 4, scissors.data());
    // The 32 bytes from byte 120 would end at 152, beyond the 128 bytes, or 32 words, that the
    // scratch write is expected to have.
    vkCmdPushConstants(m_commands, VK_NULL_HANDLE, VK_SHADER_STAGE_ALL, 120, sizeof(offsets), offsets.data());
    Draw(3);
    EndPass();
    Finish();

    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(RegisterAddress(Draws()[0].registers, TavReg::VfdBuffer + 31 * 4), AddressOf(m_buffer));
    EXPECT_THAT(ScratchWrites(0), ElementsAre(testing::SizeIs(32)));
}

// A buffer bound on its own raises the count to its binding, with the bindings below it empty; one beyond the table has
// no record, but raises the count to the table's end.
TEST_F(DrawTest, ABufferBoundAloneCountsTheBindingsUpToItsOwn)
{
    Start(Direct);
    const VkDeviceSize offset = 64;
    BeginPass();
    Bind(Pipeline({.dynamic = AllDynamic}));
    vkCmdBindVertexBuffers(m_commands, 2, 1, &m_buffer, &offset);
    Draw(3);
    vkCmdBindVertexBuffers(m_commands, 32, 1, &m_buffer, &offset); // the table has 32
    Draw(3);
    EndPass();
    Finish();

    const std::vector<GpuDraw> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    const auto binding = [](uint32_t index, uint32_t word) {
        return static_cast<uint32_t>(TavReg::VfdBuffer) + index * TavVertexBindingStride + word;
    };
    // Binding 2 must read the same in both draws, although the second bind call lies wholly beyond
    // the table.
    for (const GpuDraw& draw : draws) {
        EXPECT_EQ(RegisterAddress(draw.registers, TavReg{binding(2, 0)}), AddressOf(m_buffer) + offset);
        EXPECT_EQ(RegisterValue(draw.registers, TavReg{binding(2, 2)}), 4096 - offset);
        for (const uint32_t index : {0, 1})
            EXPECT_EQ(RegisterAddress(draw.registers, TavReg{binding(index, 0)}), 0u);
    }
    // The bindings of each draw's block, which starts at binding 0.
    std::vector<uint32_t> counts;
    for (const GpuPacket& packet : m_gpu.Packets()) {
        // The subtraction is unsigned, so a code below the first binding wraps to a huge number
        // and is dropped by the comparison with 32, as are registers behind the table. A binding
        // is counted at its first register and not at the others.
        const uint32_t index = (packet.code - binding(0, 0)) / TavVertexBindingStride;
        if (!packet.isRegisterWrite || index >= 32 || packet.code != binding(index, 0)) continue;
        // Binding 0 opens a new block. It has to come first, because counts is empty until then
        // and back() needs an entry.
        if (index == 0) counts.push_back(0);
        counts.back()++;
    }
    EXPECT_THAT(counts, ElementsAre(3, 32));
}

// A size that is no multiple of 4 is not rounded up at the application's expense.
TEST_F(DrawTest, PushConstantsReadNoMoreThanTheyAreGiven)
{
    Start(Direct);
    // The heap block has exactly 6 bytes, so a memory checker can notice a read of the seventh.
    const auto values = std::make_unique<uint8_t[]>(6);
    for (uint8_t i = 0; i < 6; i++)
        values[i] = i + 1;
    BeginPass();
    Bind(Pipeline({.dynamic = AllDynamic}));
    vkCmdPushConstants(m_commands, VK_NULL_HANDLE, VK_SHADER_STAGE_ALL, 0, 6, values.get());
    Draw(3);
    EndPass();
    Finish();

    const std::vector<Words> writes = ScratchWrites(0);
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_GE(writes[0].size(), 2u);
    // The bytes 1 to 6 make two little-endian words, and the upper half of the second, for which
    // nothing was given, has to be 0.
    EXPECT_EQ(writes[0][0], 0x04030201u);
    EXPECT_EQ(writes[0][1], 0x0605u);
}

} // namespace
