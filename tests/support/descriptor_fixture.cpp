/*
 * Builds the Vulkan structures for descriptors and passes them to the driver, in the order layout,
 * pool, set, write. Layouts, pools and samplers come from Make, so the fixture destroys them at
 * close; sets are not freed one by one but go with their pool. The structures point into the
 * caller's vectors and spans, which must therefore outlive the call that reads them.
 */
#include "support/descriptor_fixture.h"

namespace {

// Leaves every info pointer null; each WriteOf sets the one that suits its element type. The count
// is the number of infos, so two infos at element 3 write array elements 3 and 4 of the binding.
VkWriteDescriptorSet WriteWithoutInfos(VkDescriptorSet set, uint32_t binding, uint32_t element, VkDescriptorType type,
                                       size_t count)
{
    auto write = VkStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    write.dstSet = set;
    write.dstBinding = binding;
    write.dstArrayElement = element;
    write.descriptorType = type;
    write.descriptorCount = static_cast<uint32_t>(count);
    return write;
}

} // namespace

VkWriteDescriptorSet WriteOf(VkDescriptorSet set, uint32_t binding, uint32_t element, VkDescriptorType type,
                             std::span<const VkDescriptorBufferInfo> infos)
{
    VkWriteDescriptorSet write = WriteWithoutInfos(set, binding, element, type, infos.size());
    // Vulkan reads this for uniform and storage buffers, dynamic ones included. Texel buffer types
    // read pTexelBufferView instead, which stays null.
    write.pBufferInfo = infos.data();
    return write;
}

VkWriteDescriptorSet WriteOf(VkDescriptorSet set, uint32_t binding, uint32_t element, VkDescriptorType type,
                             std::span<const VkDescriptorImageInfo> infos)
{
    VkWriteDescriptorSet write = WriteWithoutInfos(set, binding, element, type, infos.size());
    // Read for samplers, images and input attachments. The type decides which members of an info
    // count: a plain sampler ignores the view and the layout.
    write.pImageInfo = infos.data();
    return write;
}

VkDescriptorSetLayoutCreateInfo DescriptorDriverTest::SetLayoutInfo(const Bindings& bindings,
                                                                    VkDescriptorSetLayoutCreateFlags flags)
{
    auto info = VkStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    info.flags = flags;
    info.bindingCount = static_cast<uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    return info;
}

VkPipelineLayoutCreateInfo DescriptorDriverTest::PipelineLayoutInfo(const std::vector<VkDescriptorSetLayout>& layouts)
{
    auto info = VkStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    info.setLayoutCount = static_cast<uint32_t>(layouts.size());
    info.pSetLayouts = layouts.data();
    return info;
}

VkDescriptorSetLayout DescriptorDriverTest::MakeSetLayout(const Bindings& bindings,
                                                          VkDescriptorSetLayoutCreateFlags flags)
{
    // The temporary structure lives until the end of the full expression, so it is still there
    // when Make calls the create function.
    return Make(vkCreateDescriptorSetLayout, vkDestroyDescriptorSetLayout, SetLayoutInfo(bindings, flags));
}

VkPipelineLayout DescriptorDriverTest::MakePipelineLayout(const std::vector<VkDescriptorSetLayout>& layouts)
{
    return Make(vkCreatePipelineLayout, vkDestroyPipelineLayout, PipelineLayoutInfo(layouts));
}

VkDescriptorPool DescriptorDriverTest::MakeDescriptorPool(const std::vector<VkDescriptorPoolSize>& sizes,
                                                          VkDescriptorPoolCreateFlags flags)
{
    auto info = VkStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    info.flags = flags;
    // A pool promises room for one set at a time. A test that needs two sets can call MakeSet
    // twice without a pool, which makes a pool for each.
    info.maxSets = 1;
    info.poolSizeCount = static_cast<uint32_t>(sizes.size());
    info.pPoolSizes = sizes.data();
    return Make(vkCreateDescriptorPool, vkDestroyDescriptorPool, info);
}

VkSampler DescriptorDriverTest::MakeSampler(VkFilter filter, const void* next)
{
    auto info = VkStruct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    info.pNext = next;
    // All else stays zero, which in Vulkan means repeat addressing, the nearest mipmap level, no
    // anisotropy or comparison, and a level of detail clamped to 0.
    info.magFilter = info.minFilter = filter;
    return Make(vkCreateSampler, vkDestroySampler, info);
}

// Returns the result instead of throwing, so a caller can expect a failure. `sets` needs room for
// one handle per layout.
VkResult DescriptorDriverTest::AllocateSets(VkDescriptorPool pool, const std::vector<VkDescriptorSetLayout>& layouts,
                                            VkDescriptorSet* sets) const
{
    auto info = VkStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    info.descriptorPool = pool;
    info.descriptorSetCount = static_cast<uint32_t>(layouts.size());
    info.pSetLayouts = layouts.data();
    return vkAllocateDescriptorSets(m_device, &info, sets);
}

VkDescriptorSet DescriptorDriverTest::MakeSet(VkDescriptorSetLayout layout, VkDescriptorPool pool)
{
    if (!pool) {
        std::vector<VkDescriptorPoolSize> sizes;
        // The core types are numbered without gaps from sampler, 0, to input attachment, 10, so
        // the loop adds eleven sizes. Types from extensions have much larger values and get no
        // room here.
        for (int type = VK_DESCRIPTOR_TYPE_SAMPLER; type <= VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT; type++)
            sizes.push_back({static_cast<VkDescriptorType>(type), 64});
        pool = MakeDescriptorPool(sizes);
    }
    VkDescriptorSet set = VK_NULL_HANDLE;
    Require(AllocateSets(pool, {layout}, &set));
    return set;
}

// No pending command buffer may be using the set, unless the binding was made for update after
// bind.
void DescriptorDriverTest::WriteBuffers(VkDescriptorSet set, uint32_t binding, VkDescriptorType type,
                                        const std::vector<VkDescriptorBufferInfo>& infos, uint32_t element) const
{
    // The vector turns into a span, and its element type picks the WriteOf overload. The update is
    // done when the call returns, so `infos` is not needed afterwards.
    const VkWriteDescriptorSet write = WriteOf(set, binding, element, type, infos);
    vkUpdateDescriptorSets(m_device, 1, &write, 0, nullptr);
}

void DescriptorDriverTest::WriteImages(VkDescriptorSet set, uint32_t binding, VkDescriptorType type,
                                       const std::vector<VkDescriptorImageInfo>& infos, uint32_t element) const
{
    const VkWriteDescriptorSet write = WriteOf(set, binding, element, type, infos);
    vkUpdateDescriptorSets(m_device, 1, &write, 0, nullptr);
}
