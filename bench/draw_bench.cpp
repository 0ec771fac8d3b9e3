// The cost of recording draws, from vkBeginCommandBuffer to vkEndCommandBuffer, in a 1920 x 1080 pass with depth. The
// argument is the number of draws. scripts/count-draws counts the instructions of the same recordings.
#include "support/pipeline_fixture.h"

#include <benchmark/benchmark.h>

namespace {

enum class Change { Nothing, Bindings, Pipeline };

class Scene : public PipelineDriverTest {
public:
    Scene()
    {
        Open();
        m_target = MakeTarget({.attachments = {{}, {VK_FORMAT_D24_UNORM_S8_UINT}}, .subpasses = {{{0}, 1}}}, Extent);
        VkDescriptorSetLayout setLayout =
            MakeSetLayout({Binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT),
                           Binding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT)});
        m_layout = MakePipelineLayout({setLayout});
        m_objects = {MakeSceneObject(setLayout, NoBlend()), MakeSceneObject(setLayout, Blend())};
        m_commands = MakePlainCommandBuffer();
    }
    ~Scene() override { Close(); }

    size_t HostAllocations() const { return m_allocations; }

    void Record(Change change, int64_t draws)
    {
        BeginPrimary(m_commands);
        const VkRenderPassBeginInfo pass = m_target.BeginInfo();
        vkCmdBeginRenderPass(m_commands, &pass, VK_SUBPASS_CONTENTS_INLINE);
        BindPipeline(m_objects[0]);
        BindResources(m_objects[0]);

        for (int64_t draw = 0; draw < draws; draw++) {
            if (change == Change::Bindings) BindResources(m_objects[draw & 1]);
            if (change == Change::Pipeline) BindPipeline(m_objects[draw & 1]);
            vkCmdDraw(m_commands, 36, 1, 0, 0);
        }
        vkCmdEndRenderPass(m_commands);
        End(m_commands);
    }

private:
    static constexpr VkExtent2D Extent = {1920, 1080};

    struct Object {
        VkPipeline pipeline;
        VkDescriptorSet set;
        VkBuffer vertices;
    };

    void TestBody() override {}

    // Its memory comes straight from the heap, so that the fixture's checking allocator is not measured too.
    VkCommandBuffer MakePlainCommandBuffer()
    {
        const VkAllocationCallbacks heap = {
            .pUserData = &m_allocations,
            .pfnAllocation =
                [](void* count, size_t size, size_t alignment, VkSystemAllocationScope) {
                    ++*static_cast<size_t*>(count);
                    return std::aligned_alloc(alignment, AlignUp(size, alignment));
                },
            .pfnReallocation = [](void*, void* memory, size_t size, size_t,
                                  VkSystemAllocationScope) { return std::realloc(memory, size); },
            .pfnFree = [](void*, void* memory) { std::free(memory); },
        };
        auto poolInfo = VkStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
        poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        auto info = VkStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
        info.commandBufferCount = 1;
        Require(vkCreateCommandPool(m_device, &poolInfo, &heap, &info.commandPool));
        AtClose([=, this] { vkDestroyCommandPool(m_device, info.commandPool, &heap); });

        VkCommandBuffer commands = VK_NULL_HANDLE;
        Require(vkAllocateCommandBuffers(m_device, &info, &commands));
        return commands;
    }

    Object MakeSceneObject(VkDescriptorSetLayout setLayout, const VkPipelineColorBlendAttachmentState& blend)
    {
        VkDescriptorSet set = MakeSet(setLayout);
        WriteBuffers(set, 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
                     {{MakeBuffer(64, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT), 0, VK_WHOLE_SIZE}});
        WriteImages(set, 1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                    {{MakeSampler(), MakeView(MakeImage({})), VK_IMAGE_LAYOUT_GENERAL}});
        VkPipeline pipeline = MakeGraphicsPipeline({.renderPass = m_target.renderPass,
                                                    .layout = m_layout,
                                                    .vertex = {"material.vert"},
                                                    .fragment = {"material.frag"},
                                                    .viewports = {{0, 0, Extent.width, Extent.height, 0, 1}},
                                                    .scissors = {{{0, 0}, Extent}},
                                                    .depthStencil = DepthTest(VK_COMPARE_OP_LESS),
                                                    .blends = {blend}});
        return {pipeline, set, MakeBuffer(4096, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)};
    }

    void BindPipeline(const Object& object)
    {
        vkCmdBindPipeline(m_commands, VK_PIPELINE_BIND_POINT_GRAPHICS, object.pipeline);
    }

    void BindResources(const Object& object)
    {
        const VkDeviceSize offset = 0;
        vkCmdBindDescriptorSets(m_commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_layout, 0, 1, &object.set, 0, nullptr);
        vkCmdBindVertexBuffers(m_commands, 0, 1, &object.vertices, &offset);
    }

    size_t m_allocations = 0;
    RenderTarget m_target;
    VkPipelineLayout m_layout = VK_NULL_HANDLE;
    std::array<Object, 2> m_objects = {};
    VkCommandBuffer m_commands = VK_NULL_HANDLE;
};

// scripts/count-draws finds this function by its name.
[[gnu::noinline]] void CountedRecording(Scene& scene, Change change, int64_t draws)
{
    scene.Record(change, draws);
    benchmark::ClobberMemory();
}

void Draws(benchmark::State& state, Change change)
{
    using benchmark::Counter;
    const int64_t draws = state.range(0);

    // As in an application's later frames, the pool already has its chunks.
    Scene scene;
    scene.Record(change, draws);

    const size_t allocationsBefore = scene.HostAllocations();
    for (auto _ : state)
        CountedRecording(scene, change, draws);

    state.counters["per_draw"] =
        Counter(static_cast<double>(draws), Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["allocations"] =
        Counter(static_cast<double>(scene.HostAllocations() - allocationsBefore), Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(Draws, unchanged, Change::Nothing)->Arg(1000)->Arg(100000);
BENCHMARK_CAPTURE(Draws, rebound, Change::Bindings)->Arg(1000)->Arg(100000);
BENCHMARK_CAPTURE(Draws, switched, Change::Pipeline)->Arg(1000)->Arg(100000);

} // namespace
