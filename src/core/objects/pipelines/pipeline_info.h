// The description of a pipeline: its shaders, and all its fixed-function state in the driver's encoding.
#pragma once

#include "common/pixel_format.h"
#include "core/objects/geometry.h"
#include "core/objects/pipelines/pipeline_types.h"

#include <array>
#include <span>

class ZelPipeline;
class ZelPipelineCache;
class ZelPipelineLayout;
class ZelShaderModule;

// The limits that applications are told stay within these.
constexpr uint32_t ZelMaxViewports = 16;
constexpr uint32_t ZelMaxVertexSlots = 32; // attribute locations, and bindings

using ZelViewport = VkViewport;
using ZelBlendLogicOp = VkLogicOp;

enum class ZelBlendFactor : uint32_t {
    Zero,
    One,
    SrcColor,
    OneMinusSrcColor,
    DstColor,
    OneMinusDstColor,
    SrcAlpha,
    OneMinusSrcAlpha,
    DstAlpha,
    OneMinusDstAlpha,
    SrcAlphaSaturate,
    ConstantColor,
    OneMinusConstantColor,
    ConstantAlpha,
    OneMinusConstantAlpha,
    Src1Color,
    OneMinusSrc1Color,
    Src1Alpha,
    OneMinusSrc1Alpha,
};

enum class ZelBlendEquation : uint32_t { Add, Min, Max, Subtract, ReverseSubtract };

// The states that a pipeline holds no value for: they are dynamic, or it does not use them.
enum ZelDynamicStateMask : uint32_t {
    ZelDynamicViewport = 0x1,
    ZelDynamicScissor = 0x2,
    ZelDynamicDepthBias = 0x4,
    ZelDynamicBlendConstants = 0x8,
    ZelDynamicStencilCompareMask = 0x10,
    ZelDynamicStencilWriteMask = 0x20,
    ZelDynamicStencilReference = 0x40,
    ZelDynamicDepthBounds = 0x80,
    ZelDynamicStencilValues = ZelDynamicStencilCompareMask | ZelDynamicStencilWriteMask | ZelDynamicStencilReference,
};

struct ZelLogicOpState {
    bool enable = false;
    ZelBlendLogicOp op = VK_LOGIC_OP_CLEAR;

    bool operator==(const ZelLogicOpState&) const = default;
};

struct ZelBlendState {
    bool enable = false;
    ZelBlendFactor srcColor = ZelBlendFactor::Zero;
    ZelBlendFactor dstColor = ZelBlendFactor::Zero;
    ZelBlendFactor srcAlpha = ZelBlendFactor::Zero;
    ZelBlendFactor dstAlpha = ZelBlendFactor::Zero;
    ZelBlendEquation colorOp = ZelBlendEquation::Add;
    ZelBlendEquation alphaOp = ZelBlendEquation::Add;

    bool operator==(const ZelBlendState&) const = default;
};

struct ZelColorTargetState {
    _ZPXPIXELFORMAT format = ZPX_FORMAT_UNKNOWN;
    ZelBlendState blend = {};
    VkColorComponentFlags writeMask = 0;
};

struct ZelDepthState {
    bool test = false;
    bool write = false;
    bool clamp = false;
    bool boundsTest = false;
    VkCompareOp compare = VK_COMPARE_OP_NEVER;

    bool operator==(const ZelDepthState&) const = default;
};

struct ZelStencilFaceState {
    VkStencilOp failOp = VK_STENCIL_OP_KEEP;
    VkStencilOp passOp = VK_STENCIL_OP_KEEP;
    VkStencilOp depthFailOp = VK_STENCIL_OP_KEEP;
    VkCompareOp compare = VK_COMPARE_OP_NEVER;

    bool operator==(const ZelStencilFaceState&) const = default;
};

struct ZelStencilState {
    bool test = false;
    ZelStencilFaceState front = {};
    ZelStencilFaceState back = {};

    bool operator==(const ZelStencilState&) const = default;
};

struct ZelRasterState {
    VkPolygonMode polygonMode = VK_POLYGON_MODE_FILL;
    VkCullModeFlags cullMode = VK_CULL_MODE_NONE;
    bool counterClockwise = false;
    bool depthBias = false;
    bool discard = false;

    bool operator==(const ZelRasterState&) const = default;
};

struct ZelMultisampleState {
    bool sampleShading = false;
    uint32_t samples = 0;
    float minSampleShading = 0;
    uint32_t sampleMask = 0;
    bool alphaToCoverage = false;
    bool alphaToOne = false;

    bool operator==(const ZelMultisampleState&) const = default;
};

struct ZelVertexAttribInfo {
    bool used = false;
    uint32_t bytesPerElement = 0;
    uint32_t offset = 0;
    _ZPXPIXELFORMAT format = ZPX_FORMAT_UNKNOWN;
    uint32_t binding = 0;

    bool operator==(const ZelVertexAttribInfo&) const = default;
};

struct ZelVertexBindingInfo {
    uint32_t stride = 0;
    bool perInstance = false;

    bool operator==(const ZelVertexBindingInfo&) const = default;
};

struct ZelVertexInputState {
    std::array<ZelVertexAttribInfo, ZelMaxVertexSlots> attributes = {}; // by location
    std::array<ZelVertexBindingInfo, ZelMaxVertexSlots> bindings = {};

    bool operator==(const ZelVertexInputState&) const = default;
};

struct ZelGraphicsStateInfo {
    ZelLogicOpState logicOp;
    uint32_t colorTargetCount = 0;
    std::array<ZelColorTargetState, ZelMaxColorTargets> colorTargets = {};
    _ZPXPIXELFORMAT depthStencilFormat = ZPX_FORMAT_UNKNOWN;
    ZelDepthState depth;
    ZelStencilState stencil;
    ZelRasterState raster;
    ZelVertexInputState vertexInput;
    bool primitiveRestart = false;
    uint32_t restartIndex = 0;
    ZelMultisampleState multisample;
    ZelPrimitiveType topology = ZelPrimitiveType::PointList;
    uint32_t viewCount = 0; // both 0 without multiview
    uint32_t viewMask = 0;
};

struct ZelDepthBias {
    float constantFactor = 0;
    float clamp = 0;
    float slopeFactor = 0;
};

struct ZelStencilValues {
    uint32_t reference = 0;
    uint32_t compareMask = 0;
    uint32_t writeMask = 0;
};

// The values of the states that could be dynamic; zero for those that are.
struct ZelPipelineStateValues {
    std::array<float, 4> blendConstants = {};
    ZelDepthBias depthBias;
    ZelStencilValues frontStencil;
    ZelStencilValues backStencil;
    uint32_t viewportCount = 0;
    std::array<ZelViewport, ZelMaxViewports> viewports = {};
    uint32_t scissorCount = 0;
    std::array<ZelEdgeRect, ZelMaxViewports> scissors = {};
    float minDepthBounds = 0;
    float maxDepthBounds = 0;

    std::span<const ZelViewport> Viewports() const { return {viewports.data(), viewportCount}; }
    std::span<const ZelEdgeRect> Scissors() const { return {scissors.data(), scissorCount}; }
};

struct ZelPipelineStageInfo {
    const ZelShaderModule* module = nullptr;
    const char* entryName = nullptr;
    const VkSpecializationInfo* specialization = nullptr;
};

struct ZelPipelineInfo {
    ZelPipelineType type = ZelPipelineTypeGraphics;
    ZelGraphicsStateInfo graphics; // these two stay as they are in a compute pipeline
    ZelPipelineStateValues values;
    ZelShaderStageMask stageMask = 0;
    uint32_t dynamicStates = 0; // ZelDynamicStateMask
    VkPipelineCreateFlags flags = 0;

    // The application may destroy what these point to as soon as the pipeline is made.
    std::array<ZelPipelineStageInfo, ZelShaderStageCount> stages = {};
    const ZelPipelineLayout* layout = nullptr;
    ZelPipeline* base = nullptr;
    ZelPipelineCache* cache = nullptr;

    bool IsDynamic(ZelDynamicStateMask state) const { return (dynamicStates & state) != 0; }
    bool IsDerivative() const { return (flags & VK_PIPELINE_CREATE_DERIVATIVE_BIT) != 0; }
};
