/*
 * Turns short option structs into complete Vulkan create infos and makes pipelines from them.
 * GraphicsInfo and ComputeInfo do the filling, with StageInfo for each shader stage, and the Make
 * functions pass the result to the driver and give the pipeline to the fixture. Create infos are
 * webs of pointers, so whatever they point to goes through Keep, which holds it until the device
 * is closed. PipelineRegisters goes the other way: it runs a finished pipeline's streams and reads
 * back the registers they set.
 */
#include "support/pipeline_fixture.h"

#include "backend/state/pipelines/pipeline.h"
#include "core/recording/passes/render_pass.h"
#include "support/shaders.h"

namespace {

template <typename Container>
uint32_t Count(const Container& container)
{
    return static_cast<uint32_t>(container.size());
}

// Takes the sample count from the used attachment with the lowest index, on the assumption that
// the others of the subpass share it. The minimum relies on ZelUnusedAttachment comparing above
// real indices: with no depth and colors {2, 1}, attachment 1 decides. A subpass without
// attachments gets one sample.
VkSampleCountFlagBits SubpassSamples(const ZelRenderPass& renderPass, uint32_t index)
{
    const ZelSubpassDescription& subpass = renderPass.Subpass(index);
    uint32_t attachment = subpass.depthStencil;
    for (const uint32_t color : subpass.colors)
        attachment = std::min(attachment, color);
    if (attachment == ZelUnusedAttachment) return VK_SAMPLE_COUNT_1_BIT;
    return static_cast<VkSampleCountFlagBits>(renderPass.Info().attachments[attachment].samples);
}

template <typename CreateInfo, typename Options>
void SetFlagsAndBase(CreateInfo& info, const Options& options)
{
    info.flags = options.flags | (options.base ? VK_PIPELINE_CREATE_DERIVATIVE_BIT : 0);
    info.basePipelineHandle = options.base;
    // Vulkan takes the base either as a handle or as an index, and -1 says that the index is not
    // in use.
    info.basePipelineIndex = -1;
}

} // namespace

VkPipelineColorBlendAttachmentState NoBlend(VkColorComponentFlags writeMask)
{
    VkPipelineColorBlendAttachmentState state = {};
    state.colorWriteMask = writeMask;
    return state;
}

VkPipelineColorBlendAttachmentState Blend(VkBlendFactor source, VkBlendFactor destination, VkBlendOp op)
{
    // Color and alpha share the factors and the operation, and 0xf writes all four channels. With
    // the default factors, a source alpha of 0.25 gives 0.25 * source + 0.75 * destination.
    return {VK_TRUE, source, destination, op, source, destination, op, 0xf};
}

VkPipelineDepthStencilStateCreateInfo DepthTest(VkCompareOp compare, bool write)
{
    VkPipelineDepthStencilStateCreateInfo state = {};
    state.depthTestEnable = VK_TRUE;
    state.depthWriteEnable = write;
    state.depthCompareOp = compare;
    return state;
}

VkPipelineDepthStencilStateCreateInfo StencilTest(const VkStencilOpState& front, const VkStencilOpState& back)
{
    // The depth test stays off, so depth neither rejects a fragment nor is written, and the
    // stencil test alone decides.
    VkPipelineDepthStencilStateCreateInfo state = {};
    state.stencilTestEnable = VK_TRUE;
    state.front = front;
    state.back = back;
    return state;
}

// Moves the value to the heap and gives a reference that stays valid until the device is closed.
// The callback does nothing when it runs; its capture is what owns the value. As a shared_ptr it
// also lets the callback be copied without copying the value.
template <typename T>
T& PipelineDriverTest::Keep(T value)
{
    const auto kept = std::make_shared<T>(std::move(value));
    AtClose([kept] {});
    return *kept;
}

VkShaderModule PipelineDriverTest::MakeShaderModule(const std::string& name)
{
    const std::vector<uint32_t> code = TestShader(name);
    auto info = VkStruct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    // Vulkan wants the size in bytes, while the code is counted in words.
    info.codeSize = code.size() * sizeof(uint32_t);
    info.pCode = code.data();
    return Make(vkCreateShaderModule, vkDestroyShaderModule, info);
}

VkPipelineCache PipelineDriverTest::MakePipelineCache(std::span<const uint8_t> initialData)
{
    auto info = VkStruct<VkPipelineCacheCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO);
    info.initialDataSize = initialData.size();
    info.pInitialData = initialData.data();
    return Make(vkCreatePipelineCache, vkDestroyPipelineCache, info);
}

std::vector<uint8_t> PipelineDriverTest::CacheData(VkPipelineCache cache) const
{
    size_t size = 0;
    // The first call only asks for the size, the second fills a buffer of that size.
    Require(vkGetPipelineCacheData(m_device, cache, &size, nullptr));
    std::vector<uint8_t> data(size);
    Require(vkGetPipelineCacheData(m_device, cache, &size, data.data()));
    return data;
}

VkPipeline PipelineDriverTest::MakeGraphicsPipeline(const GraphicsOptions& options)
{
    const VkGraphicsPipelineCreateInfo info = GraphicsInfo(options);
    VkPipeline pipeline = VK_NULL_HANDLE;
    Require(vkCreateGraphicsPipelines(m_device, options.cache, 1, &info, nullptr, &pipeline));
    return Own(pipeline, vkDestroyPipeline);
}

VkPipeline PipelineDriverTest::MakeComputePipeline(const ComputeOptions& options)
{
    const VkComputePipelineCreateInfo info = ComputeInfo(options);
    VkPipeline pipeline = VK_NULL_HANDLE;
    Require(vkCreateComputePipelines(m_device, options.cache, 1, &info, nullptr, &pipeline));
    return Own(pipeline, vkDestroyPipeline);
}

VkPipelineShaderStageCreateInfo PipelineDriverTest::StageInfo(VkShaderStageFlagBits stage, const StageOptions& options)
{
    auto info = VkStruct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    info.stage = stage;
    info.module = MakeShaderModule(options.name);
    // The name must be kept, because options may be a temporary that is gone before the create
    // info is used.
    info.pName = Keep(options.entry).c_str();
    if (options.constants.empty()) return info;

    auto& entries = Keep(std::vector<VkSpecializationMapEntry>());
    auto& data = Keep(std::vector<uint32_t>());
    for (const auto& [id, value] : options.constants) {
        // The offset is computed before the value is appended, so it is where that value will lie.
        // Constants {0: 5, 3: 9} give the entries {0, 0, 4} and {3, 4, 4} over the data {5, 9}.
        entries.push_back({id, Count(data) * uint32_t{sizeof(value)}, sizeof(value)});
        data.push_back(value);
    }
    // The pointers are taken once both vectors are full, since push_back may move their storage.
    info.pSpecializationInfo =
        &Keep(VkSpecializationInfo{Count(entries), entries.data(), data.size() * sizeof(uint32_t), data.data()});
    return info;
}

VkGraphicsPipelineCreateInfo PipelineDriverTest::GraphicsInfo(const GraphicsOptions& given)
{
    // From here on the code works on a kept copy, which it may complete in place and point into;
    // pointers into the caller's argument could dangle.
    GraphicsOptions& options = Keep(given);
    auto info = VkStruct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    info.layout = options.layout ? options.layout : MakePipelineLayout();
    info.renderPass = options.renderPass ? options.renderPass : MakeRenderPass();
    info.subpass = options.subpass;
    SetFlagsAndBase(info, options);
    const ZelRenderPass& renderPass = *FromHandle(info.renderPass);

    auto& stages = Keep(std::vector{StageInfo(VK_SHADER_STAGE_VERTEX_BIT, options.vertex)});
    // Without a fragment shader the pipeline has the vertex stage alone. The push_back may move
    // the array, so its address is taken afterwards.
    if (!options.fragment.name.empty()) stages.push_back(StageInfo(VK_SHADER_STAGE_FRAGMENT_BIT, options.fragment));
    info.stageCount = Count(stages);
    info.pStages = stages.data();

    // The positional initializers follow the field order of the Vulkan structures, and the arrays
    // belong to the kept options.
    info.pVertexInputState = &Keep(VkPipelineVertexInputStateCreateInfo{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO, nullptr, 0, Count(options.bindings),
        options.bindings.data(), Count(options.attributes), options.attributes.data()});
    info.pInputAssemblyState =
        &Keep(VkPipelineInputAssemblyStateCreateInfo{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
                                                     nullptr, 0, options.topology, options.primitiveRestart});
    info.pViewportState = &Keep(VkPipelineViewportStateCreateInfo{
        VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO, nullptr, 0, Count(options.viewports),
        options.viewports.data(), Count(options.scissors), options.scissors.data()});
    info.pDynamicState =
        &Keep(VkPipelineDynamicStateCreateInfo{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO, nullptr, 0,
                                               Count(options.dynamic), options.dynamic.data()});

    options.raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    // This replaces any width the caller set. Zero, the default of the options, is no valid static
    // width.
    options.raster.lineWidth = 1;
    info.pRasterizationState = &options.raster;

    options.multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    // A count that the caller set stays, even if it differs from the subpass.
    if (options.multisample.rasterizationSamples == 0)
        options.multisample.rasterizationSamples = SubpassSamples(renderPass, options.subpass);
    info.pMultisampleState = &options.multisample;

    options.depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    info.pDepthStencilState = &options.depthStencil;

    // One blend state per color target of the subpass: one given for three targets gains two of
    // NoBlend, and surplus ones are cut off. This has to come before the count and the address are
    // taken below.
    options.blends.resize(renderPass.Subpass(options.subpass).ColorCount(), NoBlend());
    auto& blend =
        Keep(VkStruct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO));
    blend.logicOpEnable = options.logicOp.has_value();
    // The operation has no effect while logicOpEnable is false; CLEAR merely fills the field.
    blend.logicOp = options.logicOp.value_or(VK_LOGIC_OP_CLEAR);
    blend.attachmentCount = Count(options.blends);
    blend.pAttachments = options.blends.data();
    std::ranges::copy(options.blendConstants, blend.blendConstants);
    info.pColorBlendState = &blend;
    return info;
}

VkComputePipelineCreateInfo PipelineDriverTest::ComputeInfo(const ComputeOptions& options)
{
    auto info = VkStruct<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
    info.stage = StageInfo(VK_SHADER_STAGE_COMPUTE_BIT, options.shader);
    info.layout = options.layout ? options.layout : MakePipelineLayout();
    SetFlagsAndBase(info, options);
    return info;
}

GpuRegisters PipelineRegisters(VkPipeline pipeline, bool binningPass)
{
    const auto streams = AsTav(FromHandle(pipeline))->Streams(binningPass ? ZelGfxPassBinning : ZelGfxPassRender);
    // A context of its own keeps the result apart from what other contexts have set. Run waits for
    // the stream to retire, so the registers are complete when they are read, and they are
    // returned by value before the context is destroyed.
    TestGpu gpu;
    gpu.Run([&](Pm4Writer& out) {
        for (const TavPipelineStream& stream : streams) {
            if (!stream.IsEmpty()) out.IndirectBuffer(stream.gpuAddress, stream.count);
        }
    });
    return gpu.Registers();
}
