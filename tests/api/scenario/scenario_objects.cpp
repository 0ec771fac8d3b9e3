// What the scenario makes before it records anything.

#include "api/scenario/scenario.h"

#include "device/gpu_adapter.h"
#include "support/hardware_buffer.h"

#include <cstring>

namespace {

// Creates the objects that the scenario's command buffers use and stores them in the scene. The
// order follows what each step reads: MakeTargets wraps the swapchain image from MakeResources,
// MakeDescriptors needs the buffers, texture, sampler and resolved attachment, and MakePipelines
// needs the render passes and layouts. MakeCommandObjects reads nothing from the others. Reload
// passes a pipeline cache through its serialized bytes, so that pipelines can be made again from
// stored data. Indirect arguments, uniform blocks and binding numbers chosen here are relied on
// when the commands are recorded.
constexpr VkBufferUsageFlags AnyBufferUsage = (VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT << 1) - 1;
constexpr VkImageUsageFlags TransferUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;

} // namespace

// Creates a buffer, binds memory to it and copies the contents in. The memory stays mapped, so the
// returned bytes are a live view of what the GPU reads and writes.
ScenarioTest::HostBuffer ScenarioTest::MakeHostBuffer(std::span<const std::byte> contents, VkBufferUsageFlags usage)
{
    HostBuffer host = {.buffer = MakeUnboundBuffer(contents.size(), usage)};
    VkMemoryRequirements requirements = {};
    vkGetBufferMemoryRequirements(m_device, host.buffer, &requirements);
    // Keeps only the two cached memory types that the buffer also allows. One of them isn't
    // coherent, which is why the flush below is needed before the GPU can see the contents.
    requirements.memoryTypeBits &= Bit(ZelMemoryTypeCached) | Bit(ZelMemoryTypeCachedCoherent);
    host.memory = MakeMemory(requirements);
    Require(vkBindBufferMemory(m_device, host.buffer, host.memory, 0));

    void* mapping = nullptr;
    Require(vkMapMemory(m_device, host.memory, 0, VK_WHOLE_SIZE, 0, &mapping));
    // memcpy returns its destination, so the span covers the mapping and not the caller's
    // contents, which may be a temporary.
    host.bytes = {static_cast<uint8_t*>(std::memcpy(mapping, contents.data(), contents.size())), contents.size()};
    const VkMappedMemoryRange range = host.Range();
    Require(vkFlushMappedMemoryRanges(m_device, 1, &range));
    return host;
}

void ScenarioTest::MakeResources(Scene& scene)
{
    // The indirect draws give 3 * 1 + 6 * 2 = 15 vertices and the indexed one gives 9.
    // InlineVertices spells out the same numbers, so change both together. Fields not named here
    // are zero.
    const Geometry geometry = {.draws = {{3, 1, 0, 0}, {6, 2, 3, 0}}, .indexedDraw = {9, 1}, .dispatch = {2, 2, 1}};
    // AnyBufferUsage is 0x1ff: the indirect bit is 0x100, and shifting it up and subtracting one
    // sets it and the eight usage bits below it.
    scene.geometry = MakeHostBuffer(std::as_bytes(std::span(&geometry, 1)), AnyBufferUsage);

    std::vector<std::byte> pattern(PatternSize);
    // The bytes run from 1 to 251 and start again: index 250 gives 251 and index 251 gives 1. None
    // is zero, so a byte that was never copied can't match in the zeroed results. The period is
    // prime, so data displaced by a power of two doesn't match either.
    for (size_t i = 0; i < pattern.size(); i++)
        pattern[i] = static_cast<std::byte>(1 + i % 251);
    scene.pattern = MakeHostBuffer(pattern, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    scene.results = MakeHostBuffer(std::vector<std::byte>(sizeof(Results)), VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    // Four blocks, told apart by offset: the material set points at the first, the lighting set at
    // the second, and the dynamic offset in RecordDeferredPass reaches the third.
    scene.uniforms = MakeBuffer(4 * UniformSize, AnyBufferUsage);
    scene.storage = MakeBuffer(PatternSize, AnyBufferUsage);

    // The uploads write level 1 by blitting and layer 1 by copying, so the image needs at least
    // two of each. The view below shows a single layer.
    scene.texture = MakeImage({.levels = 3, .layers = 2});
    scene.textureView = MakeView(scene.texture, {.type = VK_IMAGE_VIEW_TYPE_2D, .layers = 1});
    scene.sampler = MakeSampler(VK_FILTER_LINEAR);
    scene.storageImage =
        MakeImage({.format = VK_FORMAT_R32_SFLOAT, .usage = VK_IMAGE_USAGE_STORAGE_BIT | TransferUsage});
    scene.volume = MakeImage({.width = 16, .height = 16, .depth = 4});
    scene.compressed = MakeImage({.format = VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK});
    scene.planarDepth = MakeAttachmentImage({VK_FORMAT_D32_SFLOAT_S8_UINT}, SmallExtent);
    for (VkImage& image : scene.linear)
        image = MakeImage({.tiling = VK_IMAGE_TILING_LINEAR, .usage = TransferUsage});

    constexpr VkImageUsageFlags SwapchainUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    uint64_t consumer = 0;
    uint64_t producer = 0;
    // The driver says which gralloc usage bits a swapchain image needs. The hardware buffer must
    // be allocated with the consumer and producer bits together.
    Require(vkGetSwapchainGrallocUsage2ANDROID(m_device, VK_FORMAT_R8G8B8A8_UNORM, SwapchainUsage, 0, &consumer,
                                               &producer));
    const auto buffer = std::make_shared<TestHardwareBuffer>(NativeFormatRgba8888, FrameExtent.width,
                                                             FrameExtent.height, consumer | producer);
    // The empty callback exists for its capture, which holds a reference to the hardware buffer
    // after this function returns. The swapchain image uses that buffer as its memory.
    AtClose([buffer] {});
    const VkNativeBufferANDROID native = buffer->NativeBuffer();
    // The image gets its memory from the native buffer chained in through next, so nothing is
    // bound to it here.
    scene.swapchainImage = MakeUnboundImage(
        {.width = FrameExtent.width, .height = FrameExtent.height, .usage = SwapchainUsage, .next = &native});
}

// Attachment numbers double as indices into a target's views and images. In the deferred target, 0
// is multisampled colour, 1 is depth and stencil, 2 receives the resolve and 3 is the lit result.
// The lighting subpass reads attachment 2 as input index 1, because index 0 is marked unused;
// reordering the list breaks the clears, the resolve and the input descriptor that use these
// numbers.
void ScenarioTest::MakeTargets(Scene& scene)
{
    constexpr VkAttachmentLoadOp Load = VK_ATTACHMENT_LOAD_OP_LOAD;
    // The resolve overwrites attachment 2, so what it held before needn't be loaded.
    constexpr VkAttachmentLoadOp Undefined = VK_ATTACHMENT_LOAD_OP_DONT_CARE;

    // Multisampled geometry, resolved, then lit into an attachment that is kept.
    scene.deferred = MakeTarget({.attachments = {{.samples = 4},
                                                 {.format = VK_FORMAT_D24_UNORM_S8_UINT,
                                                  .samples = 4,
                                                  .store = VK_ATTACHMENT_STORE_OP_DONT_CARE},
                                                 {.load = Undefined},
                                                 {.format = VK_FORMAT_R16G16B16A16_SFLOAT, .load = Load}},
                                 .subpasses = {{.colors = {0}, .depthStencil = 1, .resolves = {2}},
                                               {.colors = {3}, .inputs = {VK_ATTACHMENT_UNUSED, 2}}}},
                                FrameExtent);

    // A depth pre-pass, then colour over what the swapchain image holds.
    const AttachmentOptions depth = {VK_FORMAT_D32_SFLOAT};
    // This target is put together by hand because its first attachment is the existing swapchain
    // image.
    RenderTarget& forward = scene.forward;
    forward.renderPass = MakeRenderPass({.attachments = {{.load = Load}, depth},
                                         .subpasses = {{.depthStencil = 1}, {.colors = {0}, .depthStencil = 1}},
                                         .chained = false});
    forward.extent = FrameExtent;
    // The views must follow the order of the attachments in the render pass: colour, then depth.
    forward.views = {MakeView(scene.swapchainImage), MakeView(MakeAttachmentImage(depth, FrameExtent))};
    // One value for each attachment. The first is a placeholder, since colour is loaded and not
    // cleared; the second sets depth to 1, the far end.
    forward.clearValues = {{}, {.depthStencil = {1, 0}}};
    forward.framebuffer = MakeFramebuffer(forward.renderPass, forward.views, FrameExtent);

    // The mask 0b11 selects views 0 and 1, so one draw reaches two layers.
    scene.stereo = MakeTarget({.attachments = {{}, {VK_FORMAT_D16_UNORM}},
                               .subpasses = {{.colors = {0}, .depthStencil = 1, .viewMask = 0b11}}},
                              SmallExtent);
}

VkPipelineLayout ScenarioTest::MakeLayout(const std::vector<VkDescriptorSetLayout>& sets)
{
    // The range is 64 bytes and visible to all stages. PushAllConstants names the same stages and
    // size, as Vulkan requires the stages of a push to match the range.
    const VkPushConstantRange range = {VK_SHADER_STAGE_ALL, 0, 64};
    VkPipelineLayoutCreateInfo info = PipelineLayoutInfo(sets);
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &range;
    return Make(vkCreatePipelineLayout, vkDestroyPipelineLayout, info);
}

void ScenarioTest::MakeDescriptors(Scene& scene)
{
    constexpr VkDescriptorType Uniform = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    constexpr VkDescriptorType DynamicUniform = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
    constexpr VkDescriptorType Texture = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    constexpr VkDescriptorType Input = VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT;
    constexpr VkDescriptorType Storage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    constexpr VkDescriptorType StorageImage = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    constexpr VkDescriptorType Texels = VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    constexpr VkDescriptorSetLayoutCreateFlags Pushed = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
    constexpr VkShaderStageFlags Fragment = VK_SHADER_STAGE_FRAGMENT_BIT;
    constexpr VkImageLayout General = VK_IMAGE_LAYOUT_GENERAL;

    const VkDescriptorSetLayout material = MakeSetLayout({Binding(0, DynamicUniform), Binding(1, Texture)});
    // Binding 1 has the sampler built into the layout, so the sampler must exist before this call.
    const VkDescriptorSetLayout lighting = MakeSetLayout(
        {Binding(0, Uniform), Binding(1, Texture, 1, Fragment, &scene.sampler), Binding(2, Input, 1, Fragment)});
    // Binding numbers may have gaps; 2 and 3 are simply absent.
    const VkDescriptorSetLayout outputs =
        MakeSetLayout({Binding(0, Storage), Binding(1, StorageImage), Binding(4, Texels)});
    scene.materialLayout = MakeLayout({material});
    scene.lightingLayout = MakeLayout({lighting, outputs});
    scene.pushLayout = MakeLayout({MakeSetLayout({Binding(0, Uniform), Binding(1, Texture)}, Pushed)});
    // The pushed set comes second here and first in pushLayout, so the dispatches push to set 1
    // and the forward pass to set 0.
    scene.computeLayout =
        MakeLayout({material, MakeSetLayout({Binding(0, Uniform), Binding(1, Storage), Binding(2, Texture)}, Pushed)});

    scene.materialSet = MakeSet(material);
    WriteBuffers(scene.materialSet, 0, DynamicUniform, {{scene.uniforms, 0, UniformSize}});
    WriteImages(scene.materialSet, 1, Texture, {{scene.sampler, scene.textureView, General}});

    const VkDescriptorSet inputSet = scene.lightingSets[0] = MakeSet(lighting);
    WriteBuffers(inputSet, 0, Uniform, {{scene.uniforms, UniformSize, UniformSize}});
    // Takes the resolved colour of the deferred pass, so MakeTargets must have run. An input
    // attachment needs no sampler.
    WriteImages(inputSet, 2, Input, {{VK_NULL_HANDLE, scene.deferred.views[2], General}});
    // Copies the texture at binding 1 from the material set into the lighting set. The source has
    // to be written first, as it is above.
    const VkCopyDescriptorSet copy = {
        VK_STRUCTURE_TYPE_COPY_DESCRIPTOR_SET, nullptr, scene.materialSet, 1, 0, inputSet, 1, 0, 1};
    vkUpdateDescriptorSets(m_device, 0, nullptr, 1, &copy);

    const VkDescriptorSet outputSet = scene.lightingSets[1] = MakeSet(outputs);
    WriteBuffers(outputSet, 0, Storage, {{scene.storage, 0, VK_WHOLE_SIZE}});
    WriteImages(outputSet, 1, StorageImage, {{VK_NULL_HANDLE, MakeView(scene.storageImage), General}});
    // The storage buffer is also seen as 32-bit integer texels, so it needs texel buffer usage as
    // well as storage usage.
    const VkBufferView texels = MakeBufferView(scene.storage, VK_FORMAT_R32_UINT);
    // Texel buffers are passed through the last pointer, the buffer view, while the image and
    // buffer pointers stay null.
    const VkWriteDescriptorSet write = {
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, outputSet, 4, 0, 1, Texels, nullptr, nullptr, &texels};
    vkUpdateDescriptorSets(m_device, 1, &write, 0, nullptr);

    // Each entry gives binding, array element, count, type, offset and stride. The offsets
    // describe the struct that RecordForwardPass passes in: buffer info first, image info straight
    // after. The stride doesn't matter with one descriptor per entry.
    const VkDescriptorUpdateTemplateEntry entries[] = {{0, 0, 1, Uniform, 0, 0},
                                                       {1, 0, 1, Texture, sizeof(VkDescriptorBufferInfo), 0}};
    // Set is left at zero, and the push in RecordForwardPass must name that same set and this
    // layout.
    scene.pushTemplate = Make(vkCreateDescriptorUpdateTemplate, vkDestroyDescriptorUpdateTemplate,
                              {.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_UPDATE_TEMPLATE_CREATE_INFO,
                               .descriptorUpdateEntryCount = std::size(entries),
                               .pDescriptorUpdateEntries = entries,
                               .templateType = VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_PUSH_DESCRIPTORS_KHR,
                               .pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
                               .pipelineLayout = scene.pushLayout});
}

ScenarioTest::Pipelines ScenarioTest::MakePipelines(const Scene& scene, VkPipelineCache cache)
{
    Pipelines pipelines = {};
    // These options are the starting point for three pipelines. Allowing derivatives is what lets
    // the opaque pipeline serve as a base below.
    GraphicsOptions material = {.renderPass = scene.deferred.renderPass,
                                .layout = scene.materialLayout,
                                .vertex = {"material.vert"},
                                .fragment = {"material.frag"},
                                .depthStencil = DepthTest(VK_COMPARE_OP_LESS),
                                .dynamic = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR},
                                .cache = cache,
                                .flags = VK_PIPELINE_CREATE_ALLOW_DERIVATIVES_BIT};
    pipelines.opaque = MakeGraphicsPipeline(material);

    // Works on a copy, so the changes for blending don't carry over to the pushed pipeline.
    GraphicsOptions blended = material;
    blended.base = pipelines.opaque;
    blended.blends = {Blend(VK_BLEND_FACTOR_CONSTANT_COLOR)};
    blended.raster.depthBiasEnable = VK_TRUE;
    blended.depthStencil = StencilTest({.compareOp = VK_COMPARE_OP_EQUAL}, {.passOp = VK_STENCIL_OP_REPLACE});
    blended.dynamic.clear();
    // The core dynamic states are numbered without gaps from viewport, 0, to stencil reference, 8.
    // The list is cleared first so that viewport and scissor don't appear twice. A draw with this
    // pipeline needs all nine to be set.
    for (int state = VK_DYNAMIC_STATE_VIEWPORT; state <= VK_DYNAMIC_STATE_STENCIL_REFERENCE; state++)
        blended.dynamic.push_back(static_cast<VkDynamicState>(state));
    pipelines.blended = MakeGraphicsPipeline(blended);

    // Both deferred pipelines are already made, so the options can be changed in place. Shaders,
    // depth test, dynamic states and cache carry over; the render pass, subpass and layout become
    // those of the forward shading.
    material.renderPass = scene.forward.renderPass;
    material.subpass = 1;
    material.layout = scene.pushLayout;
    pipelines.pushed = MakeGraphicsPipeline(material);

    pipelines.lighting = MakeGraphicsPipeline({.renderPass = scene.deferred.renderPass,
                                               .subpass = 1,
                                               .layout = scene.lightingLayout,
                                               .fragment = {"resources.frag"},
                                               .cache = cache});
    // The empty fragment stage is deliberate: the first forward subpass has no colour attachment
    // and writes depth alone.
    pipelines.depthOnly = MakeGraphicsPipeline({.renderPass = scene.forward.renderPass,
                                                .layout = scene.materialLayout,
                                                .vertex = {"tuned.vert", "main", {{1, 7}}},
                                                .fragment = {},
                                                .depthStencil = DepthTest(VK_COMPARE_OP_LESS),
                                                .cache = cache});
    pipelines.views = MakeGraphicsPipeline({.renderPass = scene.stereo.renderPass,
                                            .layout = scene.materialLayout,
                                            .vertex = {"placed.vert"},
                                            .depthStencil = DepthTest(VK_COMPARE_OP_GREATER),
                                            .cache = cache});

    pipelines.compute = MakeComputePipeline({{"buffers.comp"}, scene.computeLayout, cache});
    pipelines.specialized = MakeComputePipeline({{"specialized.comp", "main", {{7, 4}}}, scene.materialLayout, cache});
    return pipelines;
}

// As the next launch of the application would find it.
VkPipelineCache ScenarioTest::Reload(VkPipelineCache cache)
{
    // The first call only asks for the size, and the second fills the buffer. If the cache has
    // grown in between, the second returns VK_INCOMPLETE with as much as fits, which is still
    // usable data.
    size_t size = 0;
    Require(vkGetPipelineCacheData(m_device, cache, &size, nullptr));
    std::vector<uint8_t> data(size);
    const VkResult result = vkGetPipelineCacheData(m_device, cache, &size, data.data());
    if (result != VK_INCOMPLETE) Require(result); // another thread may have added to it

    // Uses the size as updated by the second call, which may be smaller than the buffer.
    const VkPipelineCache stored = MakePipelineCache({data.data(), size});
    // Merging into an empty cache takes the stored data through one more path. The cache passed in
    // stays as it was.
    const VkPipelineCache merged = MakePipelineCache();
    Require(vkMergePipelineCaches(m_device, merged, 1, &stored));
    return merged;
}

void ScenarioTest::MakeCommandObjects(Scene& scene)
{
    const auto makeQueries = [&](VkQueryType type, uint32_t count) {
        return Make(vkCreateQueryPool, vkDestroyQueryPool,
                    {.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO, .queryType = type, .queryCount = count});
    };
    scene.occlusion = makeQueries(VK_QUERY_TYPE_OCCLUSION, QueryCount);
    // Three timestamps: the start of the frame, the deferred pass and the end.
    scene.timestamps = makeQueries(VK_QUERY_TYPE_TIMESTAMP, 3);
    scene.event = MakeEvent();
    // Without the reset flag, command buffers from this pool can't be reset one by one. Begin
    // allocates a fresh one at each call and doesn't need that.
    scene.pool = Make(vkCreateCommandPool, vkDestroyCommandPool, {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO});
}
