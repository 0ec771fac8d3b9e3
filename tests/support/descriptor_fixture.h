// Short ways to make set layouts, pools, sets and pipeline layouts, and to write descriptors. The fixture owns them
// all.
#pragma once

#include "support/render_pass_fixture.h"

constexpr VkDescriptorSetLayoutBinding Binding(uint32_t number, VkDescriptorType type, uint32_t count = 1,
                                               VkShaderStageFlags stages = VK_SHADER_STAGE_ALL,
                                               const VkSampler* immutableSamplers = nullptr)
{
    return {number, type, count, stages, immutableSamplers};
}

using Bindings = std::vector<VkDescriptorSetLayoutBinding>;

// The result points into `infos`.
VkWriteDescriptorSet WriteOf(VkDescriptorSet set, uint32_t binding, uint32_t element, VkDescriptorType type,
                             std::span<const VkDescriptorBufferInfo> infos);
VkWriteDescriptorSet WriteOf(VkDescriptorSet set, uint32_t binding, uint32_t element, VkDescriptorType type,
                             std::span<const VkDescriptorImageInfo> infos);

// Begin with Open, as in any DriverTest.
class DescriptorDriverTest : public RenderPassDriverTest {
protected:
    // These two results point into their arguments.
    static VkDescriptorSetLayoutCreateInfo SetLayoutInfo(const Bindings& bindings,
                                                         VkDescriptorSetLayoutCreateFlags flags = 0);
    static VkPipelineLayoutCreateInfo PipelineLayoutInfo(const std::vector<VkDescriptorSetLayout>& layouts);

    VkDescriptorSetLayout MakeSetLayout(const Bindings& bindings, VkDescriptorSetLayoutCreateFlags flags = 0);
    VkPipelineLayout MakePipelineLayout(const std::vector<VkDescriptorSetLayout>& layouts = {});
    VkDescriptorPool MakeDescriptorPool(const std::vector<VkDescriptorPoolSize>& sizes,
                                        VkDescriptorPoolCreateFlags flags = 0);
    VkSampler MakeSampler(VkFilter filter = VK_FILTER_NEAREST, const void* next = nullptr);

    VkResult AllocateSets(VkDescriptorPool pool, const std::vector<VkDescriptorSetLayout>& layouts,
                          VkDescriptorSet* sets) const;

    // Without a pool, from one of its own that has room for 64 descriptors of each type.
    VkDescriptorSet MakeSet(VkDescriptorSetLayout layout, VkDescriptorPool pool = VK_NULL_HANDLE);

    void WriteBuffers(VkDescriptorSet set, uint32_t binding, VkDescriptorType type,
                      const std::vector<VkDescriptorBufferInfo>& infos, uint32_t element = 0) const;
    void WriteImages(VkDescriptorSet set, uint32_t binding, VkDescriptorType type,
                     const std::vector<VkDescriptorImageInfo>& infos, uint32_t element = 0) const;
};
