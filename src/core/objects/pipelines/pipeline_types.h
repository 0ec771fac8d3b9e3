// The few enumerations and limits that pipelines, descriptors and command buffers all speak of.
#pragma once

#include "common/int_math.h"

#include <vulkan/vulkan_core.h>

// The limit that applications are told stays within this.
constexpr uint32_t ZelMaxColorTargets = 8;

enum ZelPipelineType : uint32_t { ZelPipelineTypeGraphics, ZelPipelineTypeCompute, ZelPipelineTypeCount };

constexpr ZelPipelineType ZelPipelineTypeFromVk(VkPipelineBindPoint bindPoint)
{
    return bindPoint == VK_PIPELINE_BIND_POINT_COMPUTE ? ZelPipelineTypeCompute : ZelPipelineTypeGraphics;
}

enum ZelShaderStage : uint32_t {
    ZelShaderStageVertex,
    ZelShaderStageFragment,
    ZelShaderStageGeometry,
    ZelShaderStageTessControl,
    ZelShaderStageTessEvaluation,
    ZelShaderStageCompute,
    ZelShaderStageCount,
};

// Bit s stands for stage s.
using ZelShaderStageMask = uint32_t;

// The geometry and tessellation stages are dropped.
constexpr ZelShaderStageMask ZelShaderStageMaskFromVk(VkShaderStageFlags flags)
{
    return (flags & VK_SHADER_STAGE_VERTEX_BIT ? Bit(ZelShaderStageVertex) : 0) |
           (flags & VK_SHADER_STAGE_FRAGMENT_BIT ? Bit(ZelShaderStageFragment) : 0) |
           (flags & VK_SHADER_STAGE_COMPUTE_BIT ? Bit(ZelShaderStageCompute) : 0);
}

enum class ZelPrimitiveType : uint32_t {
    PointList = 0,
    LineList = 1,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
    LineListWithAdjacency = 10,
    LineStripWithAdjacency = 11,
    TriangleListWithAdjacency = 12,
    TriangleStripWithAdjacency = 13,
    PatchList = 14,
};

// Why a subpass may have to give up binning. A pipeline has the flags of its program; recording adds the rest.
enum ZelPuntFlags : uint32_t {
    ZelPuntCompute = 0x1, // also set by every dispatch
    ZelPuntTessellation = 0x2,
    ZelPuntGeometry = 0x4,
    ZelPuntRenderFill = 0x10,          // a fill runs in the render stream; does not force direct rendering
    ZelPuntSecondaryFill = 0x20,       // the same, in a secondary command buffer
    ZelPuntPreferBinning = 0x40,       // a target blends, which keeps even a small subpass in GMEM
    ZelPuntMultisampledInteger = 0x80, // an integer colour target has several samples
};
