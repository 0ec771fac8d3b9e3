// Short ways to make pipelines of the shaders in tests/shaders. The fixture owns them all.
//     MakeGraphicsPipeline({.renderPass = target.renderPass, .depthStencil = DepthTest(VK_COMPARE_OP_LESS)})
//     MakeComputePipeline({.shader = {"specialized.comp"}, .layout = layout})
#pragma once

#include "support/descriptor_fixture.h"

#include <map>

struct StageOptions {
    std::string name = {}; // as TestShader takes it; empty: no such stage
    std::string entry = "main";
    std::map<uint32_t, uint32_t> constants = {}; // specialization, by constant id
};

VkPipelineColorBlendAttachmentState NoBlend(VkColorComponentFlags writeMask = 0xf);
VkPipelineColorBlendAttachmentState Blend(VkBlendFactor source = VK_BLEND_FACTOR_SRC_ALPHA,
                                          VkBlendFactor destination = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                          VkBlendOp op = VK_BLEND_OP_ADD);
VkPipelineDepthStencilStateCreateInfo DepthTest(VkCompareOp compare, bool write = true);
VkPipelineDepthStencilStateCreateInfo StencilTest(const VkStencilOpState& front, const VkStencilOpState& back);

// By default the triangle shaders, drawing triangle lists over 64 x 64 pixels with every test off. The fixture fills in
// the structure types.
struct GraphicsOptions {
    VkRenderPass renderPass = VK_NULL_HANDLE; // null: MakeRenderPass()
    uint32_t subpass = 0;
    VkPipelineLayout layout = VK_NULL_HANDLE; // null: no sets
    StageOptions vertex = {"triangle.vert"};
    StageOptions fragment = {"triangle.frag"};

    std::vector<VkVertexInputBindingDescription> bindings = {{0, 28, VK_VERTEX_INPUT_RATE_VERTEX}};
    std::vector<VkVertexInputAttributeDescription> attributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
                                                                 {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 12}};
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    bool primitiveRestart = false;
    std::vector<VkViewport> viewports = {{0, 0, 64, 64, 0, 1}};
    std::vector<VkRect2D> scissors = {{{0, 0}, {64, 64}}};
    VkPipelineRasterizationStateCreateInfo raster = {};
    VkPipelineMultisampleStateCreateInfo multisample = {}; // no sample count: that of the subpass
    VkPipelineDepthStencilStateCreateInfo depthStencil = {};
    std::vector<VkPipelineColorBlendAttachmentState> blends = {}; // NoBlend for the targets beyond these
    std::optional<VkLogicOp> logicOp = {};
    std::array<float, 4> blendConstants = {};
    std::vector<VkDynamicState> dynamic = {};

    VkPipelineCache cache = VK_NULL_HANDLE;
    VkPipelineCreateFlags flags = 0;
    VkPipeline base = VK_NULL_HANDLE; // makes it a derivative
};

struct ComputeOptions {
    StageOptions shader = {"specialized.comp"};
    VkPipelineLayout layout = VK_NULL_HANDLE; // null: no sets
    VkPipelineCache cache = VK_NULL_HANDLE;
    VkPipelineCreateFlags flags = 0;
    VkPipeline base = VK_NULL_HANDLE; // makes it a derivative
};

// Begin with Open, as in any DriverTest.
class PipelineDriverTest : public DescriptorDriverTest {
protected:
    VkShaderModule MakeShaderModule(const std::string& name);
    VkPipelineCache MakePipelineCache(std::span<const uint8_t> initialData = {});
    std::vector<uint8_t> CacheData(VkPipelineCache cache) const;

    VkPipeline MakeGraphicsPipeline(const GraphicsOptions& options = {});
    VkPipeline MakeComputePipeline(const ComputeOptions& options = {});

    // For tests that make the call themselves. All that these point to lives until the device is closed.
    VkGraphicsPipelineCreateInfo GraphicsInfo(const GraphicsOptions& options = {});
    VkComputePipelineCreateInfo ComputeInfo(const ComputeOptions& options = {});

private:
    template <typename T>
    T& Keep(T value);

    VkPipelineShaderStageCreateInfo StageInfo(VkShaderStageFlagBits stage, const StageOptions& options);
};

// Starts with a device under the default settings.
class PipelineTest : public PipelineDriverTest {
protected:
    void SetUp() override { Open(); }
};

// The registers that a pipeline's streams set when the stand-in GPU runs them from where they lie.
GpuRegisters PipelineRegisters(VkPipeline pipeline, bool binningPass = false);
