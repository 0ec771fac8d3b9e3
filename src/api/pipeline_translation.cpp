/*
 * Rewrites Vulkan's pipeline create structures as the driver's ZelPipelineInfo. For graphics, the
 * dynamic states are collected first, then the shader stages, and then GraphicsTranslator fills
 * the fixed-function state and the static values. On the way it adds some states that the pipeline
 * does not use to the dynamic mask, so a bit there means that the pipeline holds no value of its
 * own. Compute pipelines need just flags, layout and one stage. Small switch functions convert
 * single enum values and fall back to a default for numbers they do not list.
 */
#include "api/pipeline_translation.h"

#include "api/format_translation.h"
#include "core/recording/passes/render_pass.h"
#include "platform/handle.h"
#include "platform/settings/settings.h"

namespace {

// Create flags outside this set are masked off in both kinds of pipeline.
constexpr VkPipelineCreateFlags KnownCreateFlags =
    VK_PIPELINE_CREATE_DISABLE_OPTIMIZATION_BIT | VK_PIPELINE_CREATE_ALLOW_DERIVATIVES_BIT |
    VK_PIPELINE_CREATE_DERIVATIVE_BIT | VK_PIPELINE_CREATE_VIEW_INDEX_FROM_DEVICE_INDEX_BIT |
    VK_PIPELINE_CREATE_DISPATCH_BASE;

// Triangle lists have no case of their own and share the default with unknown topologies.
ZelPrimitiveType TranslateTopology(VkPrimitiveTopology topology)
{
    using enum ZelPrimitiveType;
    switch (topology) {
    case VK_PRIMITIVE_TOPOLOGY_POINT_LIST: return PointList;
    case VK_PRIMITIVE_TOPOLOGY_LINE_LIST: return LineList;
    case VK_PRIMITIVE_TOPOLOGY_LINE_STRIP: return LineStrip;
    case VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP: return TriangleStrip;
    case VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN: return TriangleFan;
    case VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY: return LineListWithAdjacency;
    case VK_PRIMITIVE_TOPOLOGY_LINE_STRIP_WITH_ADJACENCY: return LineStripWithAdjacency;
    case VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST_WITH_ADJACENCY: return TriangleListWithAdjacency;
    case VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP_WITH_ADJACENCY: return TriangleStripWithAdjacency;
    case VK_PRIMITIVE_TOPOLOGY_PATCH_LIST: return PatchList;
    default: return TriangleList;
    }
}

ZelBlendFactor TranslateBlendFactor(VkBlendFactor factor)
{
    using enum ZelBlendFactor;
    switch (factor) {
    case VK_BLEND_FACTOR_CONSTANT_COLOR: return ConstantColor;
    case VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR: return OneMinusConstantColor;
    case VK_BLEND_FACTOR_CONSTANT_ALPHA: return ConstantAlpha;
    case VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA: return OneMinusConstantAlpha;
    case VK_BLEND_FACTOR_SRC_ALPHA_SATURATE: return SrcAlphaSaturate;
    default: // the others have the same number in both
        // VK_BLEND_FACTOR_DST_ALPHA, number 8, passes through as 8. The bound, number 18, keeps
        // larger numbers out of the cast and turns them into Zero.
        return factor <= VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA ? static_cast<ZelBlendFactor>(factor) : Zero;
    }
}

ZelBlendEquation TranslateBlendOp(VkBlendOp op)
{
    switch (op) {
    case VK_BLEND_OP_SUBTRACT: return ZelBlendEquation::Subtract;
    case VK_BLEND_OP_REVERSE_SUBTRACT: return ZelBlendEquation::ReverseSubtract;
    case VK_BLEND_OP_MIN: return ZelBlendEquation::Min;
    case VK_BLEND_OP_MAX: return ZelBlendEquation::Max;
    default: return ZelBlendEquation::Add;
    }
}

ZelBlendState TranslateBlend(const VkPipelineColorBlendAttachmentState& attachment)
{
    // With blending off the factors have no effect and are not read, so constant factors left in a
    // disabled attachment do not count as a use of the blend constants.
    if (!attachment.blendEnable) return {};
    return {.enable = true,
            .srcColor = TranslateBlendFactor(attachment.srcColorBlendFactor),
            .dstColor = TranslateBlendFactor(attachment.dstColorBlendFactor),
            .srcAlpha = TranslateBlendFactor(attachment.srcAlphaBlendFactor),
            .dstAlpha = TranslateBlendFactor(attachment.dstAlphaBlendFactor),
            .colorOp = TranslateBlendOp(attachment.colorBlendOp),
            .alphaOp = TranslateBlendOp(attachment.alphaBlendOp)};
}

bool UsesBlendConstants(const ZelColorTargetState& target)
{
    const ZelBlendState& blend = target.blend;
    return std::ranges::any_of(
        std::array{blend.srcColor, blend.dstColor, blend.srcAlpha, blend.dstAlpha}, [](ZelBlendFactor factor) {
            // Tests a range, so the four factors that read the blend constants must stay next to
            // each other in ZelBlendFactor, with ConstantColor first and OneMinusConstantAlpha
            // last.
            return factor >= ZelBlendFactor::ConstantColor && factor <= ZelBlendFactor::OneMinusConstantAlpha;
        });
}

uint32_t TranslateDynamicState(VkDynamicState state)
{
    switch (state) {
    case VK_DYNAMIC_STATE_VIEWPORT: return ZelDynamicViewport;
    case VK_DYNAMIC_STATE_SCISSOR: return ZelDynamicScissor;
    case VK_DYNAMIC_STATE_DEPTH_BIAS: return ZelDynamicDepthBias;
    case VK_DYNAMIC_STATE_BLEND_CONSTANTS: return ZelDynamicBlendConstants;
    case VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK: return ZelDynamicStencilCompareMask;
    case VK_DYNAMIC_STATE_STENCIL_WRITE_MASK: return ZelDynamicStencilWriteMask;
    case VK_DYNAMIC_STATE_STENCIL_REFERENCE: return ZelDynamicStencilReference;
    case VK_DYNAMIC_STATE_DEPTH_BOUNDS: return ZelDynamicDepthBounds;
    // A state not listed here adds no bit when the caller ORs the results together.
    default: return 0;
    }
}

// Geometry and tessellation shaders are not told apart from vertex shaders.
void AddStage(ZelPipelineInfo& info, const VkPipelineShaderStageCreateInfo& source)
{
    const ZelShaderStage stage = source.stage & VK_SHADER_STAGE_COMPUTE_BIT    ? ZelShaderStageCompute
                                 : source.stage & VK_SHADER_STAGE_FRAGMENT_BIT ? ZelShaderStageFragment
                                                                               : ZelShaderStageVertex;
    info.stages[stage] = {
        .module = FromHandle(source.module), .entryName = source.pName, .specialization = source.pSpecializationInfo};
    info.stageMask |= Bit(stage);
}

// Fills the fixed-function state of a description whose dynamic states are known.
class GraphicsTranslator {
public:
    // The render pass handle must be valid and source.subpass in its range, since both are
    // followed right here. The application's dynamic states must already be in info, because
    // KeepsValue reads them.
    GraphicsTranslator(ZelPipelineInfo& info, const VkGraphicsPipelineCreateInfo& source, const ZelSettings& settings)
        : m_info(info), m_state(info.graphics), m_values(info.values), m_source(source), m_settings(settings),
          m_pass(FromHandle(source.renderPass)->Info()), m_subpass(m_pass.subpasses[source.subpass])
    {
    }

    void Translate()
    {
        if (m_source.pVertexInputState) VertexInput(*m_source.pVertexInputState);
        if (m_source.pInputAssemblyState) InputAssembly(*m_source.pInputAssemblyState);
        // Has to run before the states below, as it sets the discard flag that decides whether
        // they may be read at all.
        if (m_source.pRasterizationState) Rasterization(*m_source.pRasterizationState);

        // Where a state has no use, its pointer may dangle.
        const bool rasterizes = !m_state.raster.discard;
        if (rasterizes && m_source.pViewportState) Viewports(*m_source.pViewportState);
        // This and the next two are called even when their state must not be read: null makes them
        // write defaults. Viewports writes no defaults and is skipped instead.
        Multisample(rasterizes ? m_source.pMultisampleState : nullptr);
        ColorBlend(rasterizes && m_subpass.ColorCount() != 0 ? m_source.pColorBlendState : nullptr);
        DepthStencil(rasterizes && Format(m_subpass.depthStencil) != ZPX_FORMAT_UNKNOWN ? m_source.pDepthStencilState
                                                                                        : nullptr);

        if (m_pass.multiviewMode != ZelMultiviewMode::Off) {
            m_state.viewCount = m_subpass.viewCount;
            m_state.viewMask = m_subpass.viewMask;
        }
    }

private:
    _ZPXPIXELFORMAT Format(uint32_t attachment) const
    {
        // The unused marker must be caught before it serves as an index into the attachments.
        return attachment == ZelUnusedAttachment ? ZPX_FORMAT_UNKNOWN : m_pass.attachments[attachment].format;
    }

    // Whether the pipeline holds the state's value. A state that it does not use counts as dynamic from here on.
    bool KeepsValue(ZelDynamicStateMask state, bool used = true)
    {
        // With depth bias disabled, for example, ZelDynamicDepthBias is set here and the answer is
        // false, so the caller stores no bias values. The bit stays in the finished description.
        if (!used) m_info.dynamicStates |= state;
        return !m_info.IsDynamic(state);
    }

    void VertexInput(const VkPipelineVertexInputStateCreateInfo& input)
    {
        // Locations and bindings share this bound. With 16 slots, 0 to 15 are kept, and an
        // attribute at location 16, or one that reads binding 16, is left out.
        const uint32_t slots = std::min(m_settings.VertexBufferSlotCount, ZelMaxVertexSlots);
        for (const auto& attribute :
             std::span(input.pVertexAttributeDescriptions, input.vertexAttributeDescriptionCount)) {
            if (attribute.location >= slots || attribute.binding >= slots) continue;
            const _ZPXPIXELFORMAT format = VkFormatToZpxPixelFormat(attribute.format);
            // Attributes are stored by shader location, and bindings below by binding number, not
            // in the order of the lists. Gaps therefore keep their initial state.
            m_state.vertexInput.attributes[attribute.location] = {.used = true,
                                                                  .bytesPerElement = ZpxBytesPerElement(format),
                                                                  .offset = attribute.offset,
                                                                  .format = format,
                                                                  .binding = attribute.binding};
        }
        for (const auto& binding : std::span(input.pVertexBindingDescriptions, input.vertexBindingDescriptionCount)) {
            if (binding.binding >= slots) continue;
            m_state.vertexInput.bindings[binding.binding] = {
                .stride = binding.stride, .perInstance = binding.inputRate == VK_VERTEX_INPUT_RATE_INSTANCE};
        }
    }

    void InputAssembly(const VkPipelineInputAssemblyStateCreateInfo& assembly)
    {
        m_state.topology = TranslateTopology(assembly.topology);
        m_state.primitiveRestart = assembly.primitiveRestartEnable;
        // All 32 bits set is the restart value that Vulkan defines for 32-bit indices. Without
        // restart the field keeps its initial value.
        if (m_state.primitiveRestart) m_state.restartIndex = ~0u;
    }

    void Rasterization(const VkPipelineRasterizationStateCreateInfo& raster)
    {
        // Vulkan's cull mode is a mask of two bits, so valid values run from 0 to 3; a larger one
        // becomes 0, which culls nothing.
        m_state.raster = {.polygonMode = raster.polygonMode,
                          .cullMode = raster.cullMode <= VK_CULL_MODE_FRONT_AND_BACK ? raster.cullMode : 0,
                          .counterClockwise = raster.frontFace != VK_FRONT_FACE_CLOCKWISE,
                          .depthBias = raster.depthBiasEnable != VK_FALSE,
                          .discard = raster.rasterizerDiscardEnable != VK_FALSE};
        m_state.depth.clamp = m_settings.FeatureDepthClamp && raster.depthClampEnable;

        // The bias values are kept only if bias is on and not dynamic. The clamp becomes 0, which
        // means no clamping, when the settings withhold that feature.
        if (KeepsValue(ZelDynamicDepthBias, m_state.raster.depthBias)) {
            m_values.depthBias = {.constantFactor = raster.depthBiasConstantFactor,
                                  .clamp = m_settings.FeatureDepthBiasClamp ? raster.depthBiasClamp : 0,
                                  .slopeFactor = raster.depthBiasSlopeFactor};
        }
    }

    void Viewports(const VkPipelineViewportStateCreateInfo& viewport)
    {
        // Vulkan ignores the viewport array when the state is dynamic, so its pointer must not be
        // followed then. Viewport and scissor are tested separately because either may be dynamic
        // alone.
        if (KeepsValue(ZelDynamicViewport)) {
            m_values.viewportCount = std::min(viewport.viewportCount, ZelMaxViewports);
            std::copy_n(viewport.pViewports, m_values.viewportCount, m_values.viewports.begin());
        }
        if (KeepsValue(ZelDynamicScissor)) {
            m_values.scissorCount = std::min(viewport.scissorCount, ZelMaxViewports);
            std::transform(viewport.pScissors, viewport.pScissors + m_values.scissorCount, m_values.scissors.begin(),
                           ZelEdgeRectFromVk);
        }
    }

    void Multisample(const VkPipelineMultisampleStateCreateInfo* multisample)
    {
        if (!multisample) {
            // Only the mask is set; the sample count and the other fields keep their initial
            // values.
            m_state.multisample.sampleMask = LowBits(16);
            return;
        }
        // Without a sample mask all samples are covered. Only the first 32-bit word is read, which
        // is enough for up to 32 samples.
        m_state.multisample = {.sampleShading = multisample->sampleShadingEnable != VK_FALSE,
                               .samples = multisample->rasterizationSamples,
                               .minSampleShading = multisample->minSampleShading,
                               .sampleMask = multisample->pSampleMask ? multisample->pSampleMask[0] : ~0u,
                               .alphaToCoverage = multisample->alphaToCoverageEnable != VK_FALSE,
                               .alphaToOne = multisample->alphaToOneEnable != VK_FALSE};
    }

    void ColorBlend(const VkPipelineColorBlendStateCreateInfo* blend)
    {
        // These defaults let colour through unchanged: copy as logic op, source factors of one and
        // a full write mask. The target count is not set.
        if (!blend) {
            m_state.logicOp.op = VK_LOGIC_OP_COPY;
            m_state.colorTargets.fill(
                {.blend = {.srcColor = ZelBlendFactor::One, .srcAlpha = ZelBlendFactor::One}, .writeMask = ~0u});
            return;
        }

        m_state.colorTargetCount = std::min(blend->attachmentCount, ZelMaxColorTargets);
        for (uint32_t i = 0; i < m_state.colorTargetCount; i++) {
            // The blend state may list more attachments than the subpass has colours. With 4
            // entries and 2 colours, targets 2 and 3 get ZPX_FORMAT_UNKNOWN but still their own
            // blend state and write mask.
            m_state.colorTargets[i] = {
                .format = Format(i < m_subpass.ColorCount() ? m_subpass.colors[i] : ZelUnusedAttachment),
                .blend = TranslateBlend(blend->pAttachments[i]),
                .writeMask = blend->pAttachments[i].colorWriteMask};
        }
        m_state.logicOp = {.enable = m_settings.FeatureLogicOp && blend->logicOpEnable, .op = blend->logicOp};

        // Has to follow the loop, since it looks at the translated targets. If none of them uses
        // the constants, the state is marked dynamic and the constants are not copied.
        if (KeepsValue(ZelDynamicBlendConstants, std::ranges::any_of(m_state.colorTargets, UsesBlendConstants)))
            m_values.blendConstants = std::to_array(blend->blendConstants);
    }

    void DepthStencil(const VkPipelineDepthStencilStateCreateInfo* source)
    {
        ZelDepthState& depth = m_state.depth;
        ZelStencilState& stencil = m_state.stencil;
        // Without a usable state the comparisons still get defined values, and the tests are not
        // switched on.
        if (!source) {
            depth.compare = VK_COMPARE_OP_LESS;
            stencil.front.compare = stencil.back.compare = VK_COMPARE_OP_ALWAYS;
            return;
        }
        m_state.depthStencilFormat = Format(m_subpass.depthStencil);

        depth.test = source->depthTestEnable;
        // Vulkan writes no depth while the depth test is off, so a write request without the test
        // is not taken over.
        if (depth.test) {
            depth.write = source->depthWriteEnable;
            depth.compare = source->depthCompareOp;
        }

        stencil.test = source->stencilTestEnable;
        if (stencil.test) {
            StencilFace(source->front, stencil.front, m_values.frontStencil);
            StencilFace(source->back, stencil.back, m_values.backStencil);
        } else {
            // A disabled stencil test has no values to keep, so they are marked dynamic together;
            // the faces keep their initial operations.
            m_info.dynamicStates |= ZelDynamicStencilValues;
        }

        depth.boundsTest = source->depthBoundsTestEnable;
        if (KeepsValue(ZelDynamicDepthBounds, depth.boundsTest)) {
            m_values.minDepthBounds = source->minDepthBounds;
            m_values.maxDepthBounds = source->maxDepthBounds;
        }
    }

    void StencilFace(const VkStencilOpState& source, ZelStencilFaceState& face, ZelStencilValues& values)
    {
        // Filled by position, so the order of the members of ZelStencilFaceState must match this
        // list.
        face = {source.failOp, source.passOp, source.depthFailOp, source.compareOp};
        // The three values can be dynamic one by one. If only the reference is, both faces still
        // store their two masks.
        if (KeepsValue(ZelDynamicStencilReference)) values.reference = source.reference;
        if (KeepsValue(ZelDynamicStencilCompareMask)) values.compareMask = source.compareMask;
        if (KeepsValue(ZelDynamicStencilWriteMask)) values.writeMask = source.writeMask;
    }

    // The references point into the caller's description and create structure, so the translator
    // must not outlive them; it is used as a temporary.
    ZelPipelineInfo& m_info;
    ZelGraphicsStateInfo& m_state;
    ZelPipelineStateValues& m_values;
    const VkGraphicsPipelineCreateInfo& m_source;
    const ZelSettings& m_settings;
    // Must be declared before m_subpass, because members are initialised in declaration order and
    // m_subpass is taken from m_pass.
    const ZelRenderPassInfo& m_pass;
    const ZelSubpassDescription& m_subpass;
};

} // namespace

ZelPipelineInfo TranslatePipelineInfo(const VkGraphicsPipelineCreateInfo& source, const ZelSettings& settings)
{
    ZelPipelineInfo info;
    info.type = ZelPipelineTypeGraphics;
    info.flags = source.flags & KnownCreateFlags;
    info.layout = FromHandle(source.layout);

    if (const VkPipelineDynamicStateCreateInfo* dynamic = source.pDynamicState) {
        for (const VkDynamicState state : std::span(dynamic->pDynamicStates, dynamic->dynamicStateCount))
            info.dynamicStates |= TranslateDynamicState(state);
    }
    for (const VkPipelineShaderStageCreateInfo& stage : std::span(source.pStages, source.stageCount))
        AddStage(info, stage);

    GraphicsTranslator(info, source, settings).Translate();
    return info;
}

// Sets no dynamic states; the single stage goes through the same AddStage as those of a graphics
// pipeline.
ZelPipelineInfo TranslatePipelineInfo(const VkComputePipelineCreateInfo& source)
{
    ZelPipelineInfo info;
    info.type = ZelPipelineTypeCompute;
    info.flags = source.flags & KnownCreateFlags;
    info.layout = FromHandle(source.layout);
    AddStage(info, source.stage);
    return info;
}
