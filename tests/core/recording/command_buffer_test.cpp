/*
 * Records command buffers through the Vulkan entry points, runs them on the test GPU and checks
 * what ran, what was allocated and what state was left. Events serve as markers: one is set at a
 * place in the stream, and the addresses that the GPU writes show the order in which the places
 * were reached. Many tests record the same command buffer again, since a plain reset keeps memory
 * and workloads for the next recording, while a release or a trim gives them up. A GpuRecorder is
 * made before the run that it is to observe.
 */
#include "core/recording/command_buffer.h"

#include "backend/cmdstream/workload.h"
#include "device/memory/chained_ib1_descriptors.h"
#include "device/submission/event_obj.h"
#include "support/pipeline_fixture.h"

#include <cstring>
#include <functional>

namespace {

using testing::ElementsAre;
using Words = std::vector<uint32_t>;

// Helpers that look at a recording from two sides: the packets that the GPU ran, and the
// statistics that the driver keeps per subpass while it records.
class CommandBufferTest : public PipelineDriverTest {
protected:
    // The events that the GPU has set, in order.
    static std::vector<uint64_t> EventsSet(const GpuRecorder& gpu)
    {
        std::vector<uint64_t> addresses;
        // Event writes also serve other purposes, such as cache flushes, so only those whose first
        // word names an event object count. The two words after it make up the address.
        for (const GpuPacket& packet : gpu.Packets(Pm4OpEventWrite)) {
            if (packet.payload[0] == Pm4EventEventObjWrite)
                addresses.push_back(Make64(packet.payload[1], packet.payload[2]));
        }
        return addresses;
    }

    // Records an event of its own, which then stands for this place in the stream.
    void Tag(VkCommandBuffer commands, std::vector<uint64_t>& tags)
    {
        // A new event for every call gives every tag its own address, so a command that is
        // skipped, repeated or out of place shows up in the comparison.
        VkEvent event = MakeEvent();
        vkCmdSetEvent(commands, event, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
        tags.push_back(FromHandle(event)->GpuAddress());
    }

    // The vertices that each subpass of the current workload has counted, as the workload keeps them. The statistics
    // that the command buffer counts into must be those of its current subpass.
    static Words SubpassVertices(VkCommandBuffer handle)
    {
        const ZelCommandBuffer& commands = *FromHandle(handle);
        const ZelWorkload& workload = commands.Workload();
        // Compares addresses, not contents: the command buffer must count into the very entry that
        // the workload keeps. A secondary has a single entry, at index 0, whichever subpass of the
        // pass it continues.
        EXPECT_EQ(&commands.Stats(), &workload.Stats(commands.IsPrimary() ? commands.SubpassIndex() : 0));
        Words vertices;
        for (const ZelSubpassStats& stats : workload.AllStats())
            vertices.push_back(stats.vertices);
        return vertices;
    }

    VkQueryPool MakeTimestampPool()
    {
        return Make(vkCreateQueryPool, vkDestroyQueryPool,
                    VkQueryPoolCreateInfo{.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO,
                                          .queryType = VK_QUERY_TYPE_TIMESTAMP,
                                          .queryCount = 1});
    }
};

using ThreadedCommandBufferTest = CommandBufferTest;

TEST_F(CommandBufferTest, CommandsRunOnceAndInOrderAcrossChunksSecondariesAndQueryResets)
{
    // Asks for chunks so small that the least size applies, which makes the streams spill into
    // further chunks within one run of tags.
    Open({.settings = {{"ManagedBufChunkDwords[2]", "8"}, {"ManagedBufChunkDwords[4]", "8"}}});
    VkQueryPool queries = MakeTimestampPool();
    VkCommandBuffer primary = BeginPrimary();
    std::vector<uint64_t> tags;

    // More than a page of words, which is the least that a chunk gets.
    const auto tagMany = [&](VkCommandBuffer commands) {
        for (int i = 0; i < 230; i++)
            Tag(commands, tags);
    };
    for (int round = 0; round < 2; round++) {
        tagMany(primary);
        // Nothing goes into the primary until the secondary has been executed, so the list of
        // tags, filled in the order of the calls, is also the order in which they must run.
        VkCommandBuffer secondary = BeginSecondary();
        Tag(secondary, tags);
        // The reset falls between tags, so commands before and after it must keep their places
        // around it.
        vkCmdResetQueryPool(secondary, queries, 0, 1);
        tagMany(secondary);
        End(secondary);
        vkCmdExecuteCommands(primary, 1, &secondary);
        Tag(primary, tags);
        vkCmdResetQueryPool(primary, queries, 0, 1);
    }
    Tag(primary, tags);

    const GpuRecorder gpu;
    EndAndRun(primary);
    // Each round adds 230 + 1 + 230 + 1 tags, and one more follows the loop, so 925 events are
    // expected, each once.
    EXPECT_EQ(EventsSet(gpu), tags);
}

TEST_F(ThreadedCommandBufferTest, AnEventOfTheHostGatesTheQueue)
{
    Open();
    VkEvent gate = MakeEvent();
    VkEvent passed = MakeEvent();
    VkCommandBuffer commands = BeginPrimary();
    // Nothing has set the gate when the queue gets here, so it must stop until the host does so.
    vkCmdWaitEvents(commands, 1, &gate, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, nullptr, 0,
                    nullptr, 0, nullptr);
    vkCmdSetEvent(commands, passed, VK_PIPELINE_STAGE_TRANSFER_BIT);
    // Comes after the wait. The gate is thus reset only once it has let the queue through, which
    // the last check relies on.
    vkCmdResetEvent(commands, gate, VK_PIPELINE_STAGE_TRANSFER_BIT);

    VkFence fence = MakeFence();
    ASSERT_VK(Submit(Queue(), {.commandBuffers = {End(commands)}, .fence = fence}));
    // Waits 20 milliseconds. The timeout shows that the queue is held, and the event behind the
    // gate must still be unset.
    EXPECT_EQ(vkWaitForFences(m_device, 1, &fence, true, 20'000'000), VK_TIMEOUT);
    EXPECT_EQ(vkGetEventStatus(m_device, passed), VK_EVENT_RESET);

    ASSERT_VK(vkSetEvent(m_device, gate));
    ASSERT_VK(Wait(fence));
    EXPECT_EQ(vkGetEventStatus(m_device, passed), VK_EVENT_SET);
    EXPECT_EQ(vkGetEventStatus(m_device, gate), VK_EVENT_RESET);
}

TEST_F(CommandBufferTest, BarriersFlushAtTheNextSubpass)
{
    constexpr VkAccessFlags ColorWrite = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    constexpr VkAccessFlags DepthWrite = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    // The counts are what a barrier adds to a pass that has none. Depth read as an input
    // attachment needs only the invalidation, while a transfer on either side or a read by the
    // host flushes both colour and depth.
    const struct {
        VkAccessFlags src, dst;
        int colorFlushes, depthFlushes, invalidates;
    } cases[] = {
        {ColorWrite, VK_ACCESS_SHADER_READ_BIT, 1, 0, 1},
        {DepthWrite, VK_ACCESS_SHADER_READ_BIT, 0, 1, 1},
        {DepthWrite, VK_ACCESS_INPUT_ATTACHMENT_READ_BIT, 0, 0, 1},
        {ColorWrite, VK_ACCESS_TRANSFER_READ_BIT, 1, 1, 0},
        {VK_ACCESS_TRANSFER_READ_BIT, 0, 1, 1, 0},
        {VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT, 1, 1, 0},
        {VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, 0, 0, 0},
    };
    Open();
    const RenderTarget target = MakeTarget();
    // Records one barrier and then an empty pass, since the flushes are due when the next subpass
    // begins, and returns the colour flushes, depth flushes and invalidations that the GPU ran.
    const auto count = [&](VkAccessFlags src, VkAccessFlags dst) {
        VkCommandBuffer commands = BeginPrimary();
        const VkMemoryBarrier barrier = {
            .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER, .srcAccessMask = src, .dstAccessMask = dst};
        vkCmdPipelineBarrier(commands, 0, 0, 0, 1, &barrier, 0, nullptr, 0, nullptr);
        const VkRenderPassBeginInfo begin = target.BeginInfo();
        vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdEndRenderPass(commands);

        const GpuRecorder gpu;
        EndAndRun(commands);
        return std::array<int64_t, 3>{std::ranges::count(gpu.Events(), Pm4EventCcuFlushColor),
                                      std::ranges::count(gpu.Events(), Pm4EventCcuFlushDepth),
                                      std::ssize(gpu.ValuesWritten(TavReg::CacheInvalidate))};
    };

    // A barrier without access masks gives the baseline, because the pass flushes and invalidates
    // on its own account. The rows are compared with these counts plus their own.
    const auto [color, depth, invalidates] = count(0, 0);
    for (const auto& row : cases) {
        EXPECT_THAT(count(row.src, row.dst),
                    ElementsAre(color + row.colorFlushes, depth + row.depthFlushes, invalidates + row.invalidates))
            << std::hex << row.src << " to " << row.dst;
    }
}

TEST_F(CommandBufferTest, IndirectArgumentsThatADispatchWroteAreWaitedForAtOnce)
{
    Open();
    const VkMemoryBarrier barrier = {.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
                                     .srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT,
                                     .dstAccessMask = VK_ACCESS_INDIRECT_COMMAND_READ_BIT};
    VkCommandBuffer commands = BeginPrimary();
    const auto insertBarrier = [&] { vkCmdPipelineBarrier(commands, 0, 0, 0, 1, &barrier, 0, nullptr, 0, nullptr); };
    // Three barriers are recorded but only two waits are expected: with no dispatch before it,
    // this one has nothing to wait for.
    insertBarrier(); // nothing has been dispatched yet
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, MakeComputePipeline());
    for (int i = 0; i < 2; i++) {
        vkCmdDispatch(commands, 1, 1, 1);
        insertBarrier();
    }

    // Each wait ends only if the flush ahead of it stores that number at that address.
    const GpuRecorder gpu;
    EndAndRun(commands);
    std::vector<uint32_t> awaited;
    for (const GpuPacket& wait : gpu.Packets(Pm4OpWaitMemory))
        awaited.push_back(wait.payload[3]);
    // The number awaited goes up by one with each dispatch, so the second wait cannot be satisfied
    // by what the first dispatch stored.
    EXPECT_THAT(awaited, ElementsAre(1, 2));
}

TEST_F(CommandBufferTest, RecordingAgainAllocatesNoGpuMemoryUntilThePoolIsTrimmed)
{
    Open();
    const RenderTarget target = MakeTarget({}, {1920, 1080});
    VkCommandBuffer commands = MakeCommandBuffer();
    // Returns how many times GPU memory was allocated. The count is taken before Begin, so
    // allocations made while beginning or ending belong to the recording too.
    const auto record = [&] {
        const size_t before = KrnControl::CallCount("krn_memory_alloc_pure");
        BeginPrimary(commands);
        const VkRenderPassBeginInfo begin = target.BeginInfo();
        vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdEndRenderPass(commands);
        End(commands);
        return KrnControl::CallCount("krn_memory_alloc_pure") - before;
    };

    EXPECT_GT(record(), 0u);
    // Begin resets the command buffer implicitly and keeps its memory, so the same work fits into
    // what is there. Only the pool reset with the release flag, below, gives the memory back.
    EXPECT_EQ(record(), 0u);
    ASSERT_VK(vkResetCommandPool(m_device, CommandPool(), VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT));
    EXPECT_GT(record(), 0u);
}

// A workload's condition words are GPU memory that the command buffer keeps from one recording to the next. Each way
// of releasing the resources frees what no recording holds, and the next recording makes its own and runs.
TEST_F(CommandBufferTest, ReleasingTheResourcesFreesTheKeptConditionWords)
{
    Open();
    constexpr VkExtent2D Extent = {64, 48};
    constexpr uint32_t Cleared = 0xff408020, Inside = 0x80c0e0ff; // as bytes of R8G8B8A8_UNORM, red lowest
    const VkImage image = MakeImage({.width = Extent.width,
                                     .height = Extent.height,
                                     .tiling = VK_IMAGE_TILING_LINEAR,
                                     .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT});
    RenderTarget target = {.renderPass = MakeRenderPass(), .images = {image}, .views = {MakeView(image)}};
    target.extent = Extent;
    target.framebuffer = MakeFramebuffer(target.renderPass, target.views, Extent);
    // Byte c of the packed value becomes channel c: 0xff408020 gives a red of 0x20 / 255 and an
    // alpha of 1. Stored as R8G8B8A8_UNORM, the channels turn back into the same bytes, so pixels
    // can be compared exactly.
    const auto clearValueOf = [](uint32_t packed) {
        VkClearValue value = {};
        for (int c = 0; c < 4; c++)
            value.color.float32[c] = float(packed >> 8 * c & 0xff) / 255.0f;
        return value;
    };
    target.clearValues = {clearValueOf(Cleared)};
    // Smaller than the image on every side, covering x from 8 to 27 and y from 4 to 33. Both the
    // clear of the pass and the one inside it are therefore visible in the result.
    const VkRect2D inside = {{8, 4}, {20, 30}};

    VkCommandBuffer commands = MakeCommandBuffer();
    const auto record = [&] {
        BeginPrimary(commands);
        const VkRenderPassBeginInfo begin = target.BeginInfo();
        vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        const VkClearAttachment attachment = {VK_IMAGE_ASPECT_COLOR_BIT, 0, clearValueOf(Inside)};
        const VkClearRect rect = {inside, 0, 1};
        vkCmdClearAttachments(commands, 1, &attachment, 1, &rect);
        // Read inside the pass, where the current workload is the one that belongs to it.
        const uint64_t words = AsTav(FromHandle(commands)->Workload()).CondZeroAddress(0);
        vkCmdEndRenderPass(commands);
        End(commands);
        return words;
    };
    const auto runAndCheck = [&] {
        const VkImageSubresource subresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
        VkSubresourceLayout layout;
        vkGetImageSubresourceLayout(m_device, image, &subresource, &layout);
        // Every recording draws the same picture, so the pixels of an earlier run must be wiped or
        // they would hide a run that did nothing.
        std::ranges::fill(Bytes(image), 0);
        Run(commands);
        size_t wrong = 0;
        for (uint32_t y = 0; y < Extent.height; y++) {
            for (uint32_t x = 0; x < Extent.width; x++) {
                uint32_t pixel;
                std::memcpy(&pixel, &Bytes(image)[layout.offset + y * layout.rowPitch + x * 4], 4);
                const bool in = x >= uint32_t(inside.offset.x) && x < inside.offset.x + inside.extent.width &&
                                y >= uint32_t(inside.offset.y) && y < inside.offset.y + inside.extent.height;
                // Counts wrong pixels rather than checking each one, so a failure gives one
                // message and not up to 3072.
                wrong += pixel != (in ? Inside : Cleared);
            }
        }
        EXPECT_EQ(wrong, 0u);
    };

    const struct {
        const char* name;
        std::function<void()> release;
    } paths[] = {
        {"reset with release",
         [&] { ASSERT_VK(vkResetCommandBuffer(commands, VK_COMMAND_BUFFER_RESET_RELEASE_RESOURCES_BIT)); }},
        {"pool reset with release",
         [&] { ASSERT_VK(vkResetCommandPool(m_device, CommandPool(), VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT)); }},
        {"trim after a reset",
         [&] {
             ASSERT_VK(vkResetCommandBuffer(commands, 0));
             vkTrimCommandPool(m_device, CommandPool(), 0);
         }},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.name);
        const uint64_t words = record();
        vkTrimCommandPool(m_device, CommandPool(), 0); // the recording holds them
        ASSERT_TRUE(KrnControl::FindAllocation(words).has_value());
        runAndCheck();
        // A reset without the release flag keeps the words, and the next recording must take up
        // the same address and not allocate more.
        ASSERT_VK(vkResetCommandBuffer(commands, 0));
        ASSERT_TRUE(KrnControl::FindAllocation(words).has_value());
        EXPECT_EQ(record(), words);

        path.release();
        EXPECT_FALSE(KrnControl::FindAllocation(words).has_value());
        // The old words are gone, so the recording must make its own. Running it shows that no
        // command still points at the freed ones.
        EXPECT_NE(record(), words);
        runAndCheck();
    }
}

// Many chunks in every stream, pipelines that change, and passes of two shapes, so that workloads of both are kept.
// What is kept must leave the GPU's work as it was, but for the addresses of chunks, which the pool hands round.
TEST_F(CommandBufferTest, RecordingAgainAllocatesNoHostMemoryUntilTheResourcesAreReleased)
{
    Open();
    const RenderTarget screen =
        MakeTarget({.attachments = {{}, {VK_FORMAT_D24_UNORM_S8_UINT}}, .subpasses = {{{0}, 1}}}, {256, 256});
    const RenderTarget twoSubpasses = MakeTarget({.subpasses = {{{0}}, {{0}}}});
    // Two pipelines that differ in state, taken in turn by the draws, so that state has to be
    // written again and again.
    const std::array pipelines = {
        MakeGraphicsPipeline({.renderPass = screen.renderPass, .depthStencil = DepthTest(VK_COMPARE_OP_LESS)}),
        MakeGraphicsPipeline({.renderPass = screen.renderPass, .blends = {Blend()}})};
    const VkPipeline small = MakeGraphicsPipeline({.renderPass = twoSubpasses.renderPass});
    const VkBuffer vertices = MakeBuffer(4096, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    VkCommandBuffer commands = MakeCommandBuffer();

    struct Recorded {
        size_t allocations;
        std::vector<std::pair<uint32_t, size_t>> packets; // as the GPU ran them: opcode or register, payload size
    };
    const auto record = [&](VkCommandBufferResetFlags reset) {
        const GpuRecorder gpu;
        // The reset comes before the count is read, so what it allocates or frees is not charged
        // to the recording.
        EXPECT_EQ(vkResetCommandBuffer(commands, reset), VK_SUCCESS);
        const size_t before = m_allocator.CallCount();
        BeginPrimary(commands);
        const VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(commands, 0, 1, &vertices, &offset);
        // The pass with two subpasses stands between two instances of the other, so workloads of
        // both shapes have to be kept and found again.
        for (const RenderTarget* target : {&screen, &twoSubpasses, &screen}) {
            const VkRenderPassBeginInfo begin = target->BeginInfo();
            vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
            // Only the passes on `screen` get these draws, 300 in each, which is why more than 600
            // packets are expected in all.
            for (int draw = 0; draw < 300 && target == &screen; draw++) {
                vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines[draw & 1]);
                vkCmdDraw(commands, 3, 1, 0, 0);
            }
            if (target == &twoSubpasses) {
                vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, small);
                vkCmdDraw(commands, 3, 1, 0, 0);
                vkCmdNextSubpass(commands, VK_SUBPASS_CONTENTS_INLINE);
            }
            vkCmdEndRenderPass(commands);
        }
        End(commands);
        // Taken before the run, so that host allocations made by the submission do not count.
        Recorded recorded = {.allocations = m_allocator.CallCount() - before, .packets = {}};
        Run(commands);
        // Payload words are left out because they contain addresses of chunks, which may differ
        // from one recording to the next. Code and size still show a packet that is missing, added
        // or of another length.
        for (const GpuPacket& packet : gpu.Packets())
            recorded.packets.emplace_back(packet.code, packet.payload.size());
        return recorded;
    };

    const Recorded first = record(0);
    EXPECT_GT(first.allocations, 0u);
    EXPECT_GT(first.packets.size(), 600u);
    // The result is not checked: this round may still allocate. From the next one on, a plain
    // reset must leave nothing to allocate.
    record(0); // the first reset keeps what the first recording made
    for (const VkCommandBufferResetFlags reset : {0u, 0u}) {
        const Recorded again = record(reset);
        EXPECT_EQ(again.allocations, 0u);
        EXPECT_EQ(again.packets, first.packets);
    }
    // A release gives everything up, so the next recording allocates again. One such recording is
    // enough to fill the store, as the recording after it needs nothing.
    EXPECT_GT(record(VK_COMMAND_BUFFER_RESET_RELEASE_RESOURCES_BIT).allocations, 0u);
    EXPECT_EQ(record(0).allocations, 0u);
    ASSERT_VK(vkResetCommandPool(m_device, CommandPool(), VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT));
    EXPECT_GT(record(0).allocations, 0u);
}

// A command buffer that recorded other work of the same shapes before must run as one that is new. Its work leaves
// behind what a reset must forget: depth that LRZ trusts, attachments marked cleared, the words that choose between
// binned and direct, stored render-target commands, the state that a draw waits on. Words that differ between two new
// command buffers hold addresses of their own memory, and are not compared.
struct RerecordVariant {
    const char* name;
    DriverOptions options;
};
// GoogleTest finds this function by its name and argument types and prints the variant's name with
// it, where it would otherwise dump the bytes of the struct.
void PrintTo(const RerecordVariant& variant, std::ostream* out) { *out << variant.name; }

// Records a fixed scene in two versions and returns the packets that ran, so that a command buffer
// used before can be compared with a new one. The parameter picks the driver settings, and with
// them the path that rendering takes.
class RerecordTest : public CommandBufferTest, public testing::WithParamInterface<RerecordVariant> {
protected:
    // Render targets and the pipelines that fit them. All recordings of a test share one scene, so
    // differences between their packets cannot come from the application's own objects.
    struct Scene {
        RenderTarget clearing, loading, single, views;
        VkPipeline depth, secondPass, flat, multiview;
        VkBuffer vertices;
        VkQueryPool occlusion;
    };

    void MakeScene(Scene& scene)
    {
        // Two subpasses that write different colour attachments but share the depth attachment, so
        // depth from the first is still in force in the second.
        const auto twoSubpasses = [](VkAttachmentLoadOp depthLoad, uint32_t viewMask) {
            return PassOptions{.attachments = {{}, {}, {VK_FORMAT_D24_UNORM_S8_UINT, 1, depthLoad}},
                               .subpasses = {{.colors = {0}, .depthStencil = 2, .viewMask = viewMask},
                                             {.colors = {1}, .depthStencil = 2, .viewMask = viewMask}}};
        };
        scene.clearing = MakeTarget(twoSubpasses(VK_ATTACHMENT_LOAD_OP_CLEAR, 0), {256, 256});
        // Has the shape of `clearing` and differs only in that depth is loaded. Depth that an
        // earlier recording knew to be cleared must not be taken as known here.
        scene.loading = MakeTarget(twoSubpasses(VK_ATTACHMENT_LOAD_OP_LOAD, 0), {256, 256});
        scene.single = MakeTarget({.attachments = {{}, {VK_FORMAT_D24_UNORM_S8_UINT}}, .subpasses = {{{0}, 1}}});
        scene.views = MakeTarget(twoSubpasses(VK_ATTACHMENT_LOAD_OP_CLEAR, 0b11), {256, 256});
        // Built for `clearing` but also bound within `loading`. Vulkan allows that because render
        // passes that differ only in their load operations are compatible.
        scene.depth = MakeGraphicsPipeline(
            {.renderPass = scene.clearing.renderPass, .depthStencil = DepthTest(VK_COMPARE_OP_LESS)});
        // Compares in the opposite direction to the first subpass, so the depth test changes
        // direction in the middle of a pass.
        scene.secondPass = MakeGraphicsPipeline(
            {.renderPass = scene.clearing.renderPass, .subpass = 1, .depthStencil = DepthTest(VK_COMPARE_OP_GREATER)});
        scene.flat = MakeGraphicsPipeline(
            {.renderPass = scene.single.renderPass, .depthStencil = DepthTest(VK_COMPARE_OP_LESS)});
        scene.multiview =
            MakeGraphicsPipeline({.renderPass = scene.views.renderPass, .depthStencil = DepthTest(VK_COMPARE_OP_LESS)});
        scene.vertices = MakeBuffer(4096, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
        // Query 0 belongs to the primary and query 1 to the secondary.
        scene.occlusion = Make(vkCreateQueryPool, vkDestroyQueryPool,
                               VkQueryPoolCreateInfo{.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO,
                                                     .queryType = VK_QUERY_TYPE_OCCLUSION,
                                                     .queryCount = 2});
    }

    // `first` is the work that comes before: more draws, and a pass that clears depth where the other loads it.
    void Record(const Scene& scene, VkCommandBuffer commands, VkCommandBuffer secondary, bool first)
    {
        const VkDeviceSize offset = 0;
        const VkCommandBufferInheritanceInfo inheritance = {.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO,
                                                            .renderPass = scene.single.renderPass,
                                                            .framebuffer = scene.single.framebuffer};
        const VkCommandBufferBeginInfo beginSecondary = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                                         VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT,
                                                         &inheritance};
        // The secondary is recorded first, as it must be complete before the primary can execute
        // it.
        ASSERT_VK(vkBeginCommandBuffer(secondary, &beginSecondary));
        vkCmdBindVertexBuffers(secondary, 0, 1, &scene.vertices, &offset);
        vkCmdBindPipeline(secondary, VK_PIPELINE_BIND_POINT_GRAPHICS, scene.flat);
        vkCmdBeginQuery(secondary, scene.occlusion, 1, 0);
        // The first vertex changes from draw to draw, so the draw parameters cannot simply be
        // carried over from the one before.
        for (uint32_t draw = 0; draw < (first ? 10u : 2u); draw++)
            vkCmdDraw(secondary, 3, 1, draw % 3, 0);
        vkCmdEndQuery(secondary, scene.occlusion, 1);
        End(secondary);

        BeginPrimary(commands);
        // Resets both queries, including the one that the secondary uses, and does so outside a
        // pass, where Vulkan requires it.
        vkCmdResetQueryPool(commands, scene.occlusion, 0, 2);
        vkCmdBindVertexBuffers(commands, 0, 1, &scene.vertices, &offset);
        for (const RenderTarget* target : {first ? &scene.clearing : &scene.loading, &scene.views}) {
            const bool views = target == &scene.views;
            const VkRenderPassBeginInfo begin = target->BeginInfo();
            vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
            vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, views ? scene.multiview : scene.depth);
            // Under multiview a query takes one slot for each view. With two views, query 0 would
            // spill into slot 1, which the secondary uses, so the multiview pass goes without.
            if (!views) vkCmdBeginQuery(commands, scene.occlusion, 0, 0);
            for (uint32_t draw = 0; draw < (first ? 50u : 3u); draw++)
                vkCmdDraw(commands, 3, 1, 0, 0);
            if (!views) vkCmdEndQuery(commands, scene.occlusion, 0);
            vkCmdNextSubpass(commands, VK_SUBPASS_CONTENTS_INLINE);
            if (!views) {
                vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, scene.secondPass);
                // Vertex count, instance count, first vertex and first instance all differ from
                // the draws before, so each of these values must be written anew.
                vkCmdDraw(commands, 6, 2, 3, 1);
            }
            vkCmdEndRenderPass(commands);
        }
        const VkRenderPassBeginInfo begin = scene.single.BeginInfo();
        vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
        vkCmdExecuteCommands(commands, 1, &secondary);
        vkCmdEndRenderPass(commands);
        End(commands);
    }

    std::vector<GpuPacket> Run(const Scene& scene, VkCommandBuffer commands, VkCommandBuffer secondary, bool first)
    {
        Record(scene, commands, secondary, first);
        const GpuRecorder gpu;
        // The name has to be qualified: Run of this class hides the one of the base class, which
        // submits the command buffer.
        CommandBufferTest::Run(commands);
        return gpu.Packets();
    }
};

TEST_P(RerecordTest, ACommandBufferRecordedAgainRunsAsANewOne)
{
    DriverOptions options = GetParam().options;
    // The scene has a render pass with view masks, which needs this extension in every variant.
    options.extensions.push_back(VK_KHR_MULTIVIEW_EXTENSION_NAME);
    Open(options);
    Scene scene;
    MakeScene(scene);

    const auto pair = [&] {
        return std::pair{MakeCommandBuffer(), MakeCommandBuffer(VK_COMMAND_BUFFER_LEVEL_SECONDARY)};
    };
    // This pair first does the other work, so that it has something to forget. The pairs that
    // follow are new and give the reference.
    const auto [used, usedSecondary] = pair();
    Run(scene, used, usedSecondary, true);
    const auto [one, oneSecondary] = pair();
    const std::vector<GpuPacket> expected = Run(scene, one, oneSecondary, false);
    const auto [other, otherSecondary] = pair();
    // The same work from a second new pair. The first pair is still recorded, so the two have
    // memory of their own, and words that hold addresses differ and can be told from the rest.
    const std::vector<GpuPacket> alsoNew = Run(scene, other, otherSecondary, false);
    ASSERT_EQ(alsoNew.size(), expected.size());

    // Each way of resetting, and a trim that frees what a reset keeps.
    const auto resetBoth = [&](VkCommandBufferResetFlags flags) {
        ASSERT_VK(vkResetCommandBuffer(used, flags));
        ASSERT_VK(vkResetCommandBuffer(usedSecondary, flags));
    };
    const std::vector<std::function<void()>> resets = {
        [&] { resetBoth(0); },
        [&] { resetBoth(VK_COMMAND_BUFFER_RESET_RELEASE_RESOURCES_BIT); },
        [&] { ASSERT_VK(vkResetCommandPool(m_device, CommandPool(), 0)); },
        [&] { ASSERT_VK(vkResetCommandPool(m_device, CommandPool(), VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT)); },
        [&] {
            resetBoth(0);
            vkTrimCommandPool(m_device, CommandPool(), 0);
        },
        [] {}, // Begin resets
    };
    for (size_t round = 0; round < resets.size(); round++) {
        resets[round]();
        const std::vector<GpuPacket> again = Run(scene, used, usedSecondary, false);
        // Stops the test if the counts differ, because the loop below uses one index for both
        // lists.
        ASSERT_EQ(again.size(), expected.size()) << "round " << round;
        for (size_t index = 0; index < expected.size(); index++) {
            const GpuPacket& want = expected[index];
            const GpuPacket& got = again[index];
            // Also stops on a difference, since the words of both payloads are then read up to the
            // same length.
            ASSERT_EQ(std::make_tuple(got.level, got.isRegisterWrite, got.code, got.payload.size()),
                      std::make_tuple(want.level, want.isRegisterWrite, want.code, want.payload.size()))
                << "round " << round << ", packet " << index;
            for (size_t word = 0; word < want.payload.size(); word++) {
                if (want.payload[word] != alsoNew[index].payload[word]) continue; // an address
                EXPECT_EQ(got.payload[word], want.payload[word])
                    << "round " << round << ", packet " << index << ", code 0x" << std::hex << want.code;
            }
        }
        Run(scene, used, usedSecondary, true); // the other work again, before the next reset
    }
}

// Always binned, in several bins.
SettingValues SmallBins(SettingValues more = {})
{
    // The settings of the caller stay in front, and the two for the bins are added behind them.
    more.insert(more.end(), {{"DynamicRenderMode", "0"}, {"GmemSize", "256"}});
    return more;
}

using RerecordFailureTest = RerecordTest;

// Every allocation of a recording after the resources were released fails in turn. Whatever was kept or half made,
// the recording after that runs whole.
TEST_F(RerecordFailureTest, AFailedAllocationLeavesTheNextRecordingWhole)
{
    // This suite is not instantiated with variants, so there is no parameter to read, and the
    // options are given here.
    Open({.settings = SmallBins(), .extensions = {VK_KHR_MULTIVIEW_EXTENSION_NAME}});
    Scene scene;
    MakeScene(scene);
    const VkCommandBuffer commands = MakeCommandBuffer();
    const VkCommandBuffer secondary = MakeCommandBuffer(VK_COMMAND_BUFFER_LEVEL_SECONDARY);
    Run(scene, commands, secondary, true);
    // The number of packets of a recording in which nothing fails, which later serves as the
    // measure of a whole one.
    const size_t packets = Run(scene, commands, secondary, false).size();

    size_t call = 0;
    for (;; call++) {
        // Both are released before each round. Otherwise the memory kept from the round before
        // would leave few allocations to fail.
        ASSERT_VK(vkResetCommandBuffer(commands, VK_COMMAND_BUFFER_RESET_RELEASE_RESOURCES_BIT));
        ASSERT_VK(vkResetCommandBuffer(secondary, VK_COMMAND_BUFFER_RESET_RELEASE_RESOURCES_BIT));
        m_allocator.FailCall(call);
        try {
            // Even rounds record the heavier work and odd ones the lighter, so the next recording
            // follows on remains of both kinds. A failure may surface as an exception, but only as
            // one for lack of host memory.
            Record(scene, commands, secondary, call % 2 == 0);
        } catch (const VulkanError& error) {
            EXPECT_EQ(error.result, VK_ERROR_OUT_OF_HOST_MEMORY);
        }
        // Asked before the failing is switched off, and remembered, because the recording that
        // follows must be free to allocate.
        const bool failed = m_allocator.HasFailed();
        m_allocator.StopFailing();
        EXPECT_EQ(Run(scene, commands, secondary, false).size(), packets) << "call " << call;
        // No allocation was reached that could fail, so `call` has passed the last one that this
        // recording makes, and the search is over.
        if (!failed) break;
    }
    EXPECT_GT(call, 20u); // the allocations that were made to fail
}

// The empty first argument leaves the instantiation without a prefix, and the lambda uses the
// variant's name as the suffix. GoogleTest wants such names unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    , RerecordTest,
    testing::Values(RerecordVariant{"Default", {}}, RerecordVariant{"SmallBins", {.settings = SmallBins()}},
                    RerecordVariant{"Direct", {.settings = {{"RenderMode", "0"}}}},
                    RerecordVariant{"SeparateSubpasses", {.settings = SmallBins({{"DetectTrueMultipass", "0"}})}},
                    RerecordVariant{"PassPerView", {.settings = {{"MultiviewMode", "2"}}}},
                    RerecordVariant{"Scope", {.settings = SmallBins({{"GpuScopeMode", "5"}})}},
                    RerecordVariant{"AllErrata", {.settings = SmallBins({{"WorkaroundOverrideAll", "1"}})}},
                    RerecordVariant{"CoarsePreemption",
                                    {.settings = {{"PreemptionStyle", "1"}, {"ForceQueuePriorityLevel3", "1"}}}},
                    RerecordVariant{"BinPreemption", {.settings = SmallBins({{"PreemptionStyle", "2"}})}},
                    RerecordVariant{"TinyChunks", {.settings = SmallBins({{"ManagedBufChunkDwords[1]", "1"}})}},
                    RerecordVariant{"Quen200", {.chip = "Quen-200"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandBufferTest, AResetInTheMiddleOfAPassForgetsThePass)
{
    Open();
    const RenderTarget target = MakeTarget({.subpasses = {{{0}}, {{0}}}});
    VkCommandBuffer commands = BeginPrimary();
    const VkRenderPassBeginInfo begin = target.BeginInfo();
    vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdNextSubpass(commands, VK_SUBPASS_CONTENTS_INLINE);
    // The pass is still open, in its second subpass, and is never ended.
    ASSERT_VK(vkResetCommandBuffer(commands, 0));

    std::vector<uint64_t> tags;
    // Recorded outside any pass. If the command buffer still took itself to be in the old one, the
    // event would be lost or end up among leftovers of that pass.
    Tag(BeginPrimary(commands), tags);
    const GpuRecorder gpu;
    EndAndRun(commands);
    EXPECT_EQ(EventsSet(gpu), tags);
}

// Draws tell themselves apart by their vertex counts, powers of two, so that each subpass's sum names the draws that it
// has counted. Each step changes the current workload or subpass in another way.
TEST_F(CommandBufferTest, EachDrawCountsIntoTheSubpassThatRecordsIt)
{
    Open();
    const RenderTarget target = MakeTarget({.subpasses = {{{0}}, {{0}}}});
    const std::array pipelines = {MakeGraphicsPipeline({.renderPass = target.renderPass}),
                                  MakeGraphicsPipeline({.renderPass = target.renderPass, .subpass = 1})};
    VkQueryPool queries = MakeTimestampPool();
    const VkRenderPassBeginInfo begin = target.BeginInfo();

    // A secondary that continues subpass 1 counts its draws in the only subpass of its own.
    VkCommandBuffer secondary = BeginSecondary(target.renderPass, 1);
    vkCmdBindPipeline(secondary, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines[1]);
    vkCmdDraw(secondary, 64, 1, 0, 0);
    // The braces make a list with the one element 64, not 64 elements: the secondary has a single
    // subpass, although it continues subpass 1.
    EXPECT_EQ(SubpassVertices(secondary), Words{64});
    End(secondary);

    VkCommandBuffer commands = MakeCommandBuffer();
    // A pipeline is tied to the subpass it was made for, so the caller names the subpass it is in.
    const auto draw = [&](uint32_t subpass, uint32_t vertices) {
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines[subpass]);
        vkCmdDraw(commands, vertices, 1, 0, 0);
    };
    // The first recording is reset in the middle of its pass; the others take up the workloads of the one before.
    for (int recording = 0; recording < 3; recording++) {
        SCOPED_TRACE(testing::Message() << "recording " << recording);
        ASSERT_VK(vkResetCommandBuffer(commands, 0));
        BeginPrimary(commands);
        vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        draw(0, 1);
        draw(0, 2);
        // The draws of 1 and 2 vertices add up to 3. The second subpass has its entry already, at
        // 0.
        EXPECT_EQ(SubpassVertices(commands), (Words{3, 0}));
        vkCmdNextSubpass(commands, VK_SUBPASS_CONTENTS_INLINE);
        draw(1, 4);
        EXPECT_EQ(SubpassVertices(commands), (Words{3, 4}));
        // Leaves the pass open; the reset at the top of the next round has to cope with that.
        if (recording == 0) continue;
        vkCmdEndRenderPass(commands);

        // Another instance of the pass is another workload.
        vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        draw(0, 8);
        EXPECT_EQ(SubpassVertices(commands), (Words{8, 0}));
        vkCmdNextSubpass(commands, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
        vkCmdExecuteCommands(commands, 1, &secondary);
        // Executing the secondary adds its 64 vertices to the subpass that is current in the
        // primary, while the first subpass keeps its 8.
        EXPECT_EQ(SubpassVertices(commands), (Words{8, 64}));
        vkCmdEndRenderPass(commands);

        // A query reset between passes starts a workload of its own.
        vkCmdResetQueryPool(commands, queries, 0, 1);
        // Outside a pass the workload has one entry, and nothing is drawn in it.
        EXPECT_EQ(SubpassVertices(commands), Words{0});
        vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdNextSubpass(commands, VK_SUBPASS_CONTENTS_INLINE);
        draw(1, 16);
        // The first subpass had no draws and stays at 0, so the counts of the workloads before
        // have not leaked into this one.
        EXPECT_EQ(SubpassVertices(commands), (Words{0, 16}));
        vkCmdEndRenderPass(commands);
        End(commands);
    }
}

TEST_F(CommandBufferTest, AFailedAllocationOfSeveralLeavesNoneAndNullHandles)
{
    Open();
    const VkCommandPoolCreateInfo poolInfo = {.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    ForEachFailingAllocation(m_allocator, [&] {
        VkCommandPool pool = VK_NULL_HANDLE;
        // The allocation made to fail may be one that the pool needs. There is then nothing to
        // test in this round and nothing to destroy.
        if (vkCreateCommandPool(m_device, &poolInfo, nullptr, &pool) != VK_SUCCESS) return;

        std::array<VkCommandBuffer, 2> handles;
        // Neither null nor a real handle, so that null handles after a failure can only come from
        // the call itself.
        handles.fill(reinterpret_cast<VkCommandBuffer>(1));
        const VkCommandBufferAllocateInfo info = {.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                                  .commandPool = pool,
                                                  .commandBufferCount = handles.size()};
        const VkResult result = vkAllocateCommandBuffers(m_device, &info, handles.data());
        EXPECT_EQ(result, m_allocator.HasFailed() ? VK_ERROR_OUT_OF_HOST_MEMORY : VK_SUCCESS);
        // All or nothing: if the second command buffer cannot be made, the handle of the first
        // must be null as well.
        EXPECT_EQ(std::ranges::count(handles, nullptr), result == VK_SUCCESS ? 0 : 2);
        m_allocator.StopFailing();
        vkDestroyCommandPool(m_device, pool, nullptr);
    });
}

// A chunk that the kernel cannot map is lost as one that it cannot allocate; the pool does not keep it either.
TEST_F(CommandBufferTest, EndReportsAStreamThatRanOutOfMemoryAndAResetClearsIt)
{
    // Either the kernel refuses the next allocation, or it grants the memory but gives no address
    // through which the host could write to it.
    const std::pair<const char*, std::function<void()>> losses[] = {
        {"failed", [] { KrnControl::FailCall("krn_memory_alloc_pure", 0, KrnStatusOutOfMemory); }},
        {"unmapped", [] { KrnControl::WithholdHostAddress(); }},
    };
    for (const auto& [name, loseNextChunk] : losses) {
        SCOPED_TRACE(name);
        Open();
        VkEvent event = MakeEvent();
        VkCommandBuffer commands = BeginPrimary();
        // Comes after Begin, so that the recording has started normally and the loss hits a chunk
        // that it needs later on.
        loseNextChunk();
        // Enough commands to fill the chunk in use and ask for another. Commands return no result,
        // so the loss has to be remembered until End can report it.
        for (int i = 0; i < 1000; i++)
            vkCmdResetEvent(commands, event, VK_PIPELINE_STAGE_TRANSFER_BIT);
        EXPECT_EQ(vkEndCommandBuffer(commands), VK_ERROR_OUT_OF_HOST_MEMORY);
        // A recording that lost a part must not leave anything that could be submitted.
        EXPECT_TRUE(FromHandle(commands)->SubmitList()->Entries().empty());

        // Begin resets the command buffer and with it the error. The event that the GPU sets shows
        // that the new recording runs.
        vkCmdSetEvent(BeginPrimary(commands), event, VK_PIPELINE_STAGE_TRANSFER_BIT);
        EndAndRun(commands);
        EXPECT_EQ(vkGetEventStatus(m_device, event), VK_EVENT_SET);
    }
}

} // namespace
