/*
 * Sets up the driver that the benchmarks share and the objects of an everyday draw. The
 * constructor works in order of dependence: instance, physical device, device, then the screen's
 * target and the layouts that every material uses. MakeMaterial fills a set of that layout and
 * builds a pipeline against the screen's pass, and BeginFrame and EndFrame wrap a recording around
 * them. Driver allocations made through the instance's callbacks raise one counter, which a
 * benchmark can read before and after its loop.
 */
#include "bench_driver.h"

namespace {

// The callbacks keep the counter's address, so the counter must stay in place for as long as
// anything may allocate through them.
VkAllocationCallbacks CountingHeap(std::atomic<size_t>& allocations)
{
    return {
        .pUserData = &allocations,
        .pfnAllocation =
            [](void* count, size_t size, size_t alignment, VkSystemAllocationScope) {
                ++*static_cast<std::atomic<size_t>*>(count);
                // aligned_alloc wants a size that is a multiple of the alignment: 20 bytes at an
                // alignment of 16 become 32.
                return std::aligned_alloc(alignment, AlignUp(size, alignment));
            },
        .pfnReallocation = [](void*, void* memory, size_t size, size_t,
                              VkSystemAllocationScope) { return std::realloc(memory, size); },
        .pfnFree = [](void*, void* memory) { std::free(memory); },
    };
}

} // namespace

BenchDriver::BenchDriver() : m_heap(CountingHeap(m_allocations))
{
    const auto info = VkStruct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    Require(vkCreateInstance(&info, &m_heap, &m_instance));
    // On input the count is the room in the handle, so at most one physical device is written.
    uint32_t count = 1;
    Require(vkEnumeratePhysicalDevices(m_instance, &count, &m_physicalDevice));
    Require(CreateDevice(&m_device));

    m_screen = MakeTarget({.attachments = {{}, {VK_FORMAT_D24_UNORM_S8_UINT}}, .subpasses = {{{0}, 1}}}, ScreenExtent);
    // The binding numbers, types and stages here must agree with the writes in MakeMaterial.
    m_setLayout =
        MakeSetLayout({Binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT),
                       Binding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT)});
    m_layout = MakePipelineLayout({m_setLayout});
}

// Close would give the instance back to the checking allocator.
BenchDriver::~BenchDriver()
{
    // With the member already null, Close finds no instance to destroy. The instance was created
    // with m_heap and so must be destroyed with matching callbacks, which are still alive in the
    // destructor's body.
    const VkInstance instance = std::exchange(m_instance, nullptr);
    Close();
    vkDestroyInstance(instance, &m_heap);
}

VkDescriptorBufferInfo BenchDriver::MakeUniforms()
{
    return {MakeBuffer(64, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT), 0, VK_WHOLE_SIZE};
}

VkDescriptorImageInfo BenchDriver::MakeTexture()
{
    return {MakeSampler(), MakeView(MakeImage({})), VK_IMAGE_LAYOUT_GENERAL};
}

GraphicsOptions BenchDriver::MaterialOptions() const
{
    return {.renderPass = m_screen.renderPass,
            .layout = m_layout,
            .vertex = {"material.vert"},
            .fragment = {"material.frag"},
            .viewports = {{0, 0, ScreenExtent.width, ScreenExtent.height, 0, 1}},
            .scissors = {{{0, 0}, ScreenExtent}},
            .depthStencil = DepthTest(VK_COMPARE_OP_LESS)};
}

BenchDriver::Material BenchDriver::MakeMaterial(const VkPipelineColorBlendAttachmentState& blend)
{
    const VkDescriptorSet set = MakeSet(m_setLayout);
    WriteBuffers(set, 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, {MakeUniforms()});
    WriteImages(set, 1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, {MakeTexture()});

    // MaterialOptions leaves the blends empty, so the one for the single colour attachment is
    // added here.
    GraphicsOptions options = MaterialOptions();
    options.blends = {blend};
    return {set, MakeGraphicsPipeline(options), MakeBuffer(4096, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)};
}

void BenchDriver::BeginFrame(VkCommandBuffer commands, const Material& material)
{
    BeginPrimary(commands);
    const VkRenderPassBeginInfo pass = m_screen.BeginInfo();
    vkCmdBeginRenderPass(commands, &pass, VK_SUBPASS_CONTENTS_INLINE);
    BindPipeline(commands, material);
    BindResources(commands, material);
}

void BenchDriver::EndFrame(VkCommandBuffer commands)
{
    vkCmdEndRenderPass(commands);
    End(commands);
}

void ReportEach(benchmark::State& state, int64_t count)
{
    using benchmark::Counter;
    // The flags multiply the count by the iterations, divide by the time and invert the result.
    // With a count of 1000, 10 iterations and 0.002 seconds, 10,000 things give 0.0000002 seconds
    // each.
    state.counters["each"] = Counter(static_cast<double>(count), Counter::kIsIterationInvariantRate | Counter::kInvert);
}
