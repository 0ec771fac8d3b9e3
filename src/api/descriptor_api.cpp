// Descriptor set layouts, pools, sets and update templates; pipeline layouts; and the commands that bind and push.
#include "api/api_utils.h"
#include "api/entry_points.h"
#include "api/recording.h"
#include "core/objects/descriptors/descriptor_pool.h"
#include "core/objects/descriptors/descriptor_template.h"
#include "core/objects/descriptors/pipeline_layout.h"
#include "device/device.h"

namespace {

ZelDescriptorInfo TranslateBinding(const VkDescriptorSetLayoutBinding& binding)
{
    if (binding.descriptorCount == 0) return {.binding = binding.binding};

    const ZelDescriptorTypeInfo type = ZelDescriptorTypeFromVk(binding.descriptorType);
    const bool hasSamplers = IsAnyOf(type.type, ZelDescriptorTypeSampler, ZelDescriptorTypeCombinedImageSampler) &&
                             binding.pImmutableSamplers;
    return {
        .binding = binding.binding,
        .type = type.type,
        .dynamic = type.dynamic,
        .count = binding.descriptorCount,
        .stages = ZelShaderStageMaskFromVk(binding.stageFlags),
        .immutableSamplers = {binding.pImmutableSamplers, hasSamplers ? binding.descriptorCount : 0},
    };
}

// What a VkWriteDescriptorSet and a VkDescriptorUpdateTemplateEntry have in common.
template <typename Update>
ZelDescriptorWriteData TranslateDestination(const Update& update)
{
    const ZelDescriptorTypeInfo type = ZelDescriptorTypeFromVk(update.descriptorType);
    return {
        .binding = update.dstBinding,
        .type = type.type,
        .dynamic = type.dynamic,
        .firstElement = update.dstArrayElement,
        .count = update.descriptorCount,
        .infoKind = type.infoKind,
    };
}

ZelDescriptorWriteData TranslateWrite(const VkWriteDescriptorSet& write)
{
    ZelDescriptorWriteData data = TranslateDestination(write);
    const auto take = [&data](const auto* infos) {
        data.infos = infos;
        data.stride = sizeof(*infos);
    };
    switch (data.infoKind) {
    case ZelDescriptorInfoKind::Image: take(write.pImageInfo); break;
    case ZelDescriptorInfoKind::Buffer: take(write.pBufferInfo); break;
    case ZelDescriptorInfoKind::TexelBufferView: take(write.pTexelBufferView); break;
    case ZelDescriptorInfoKind::None: break;
    }
    return data;
}

ZelDescriptorTemplateEntry TranslateTemplateEntry(const VkDescriptorUpdateTemplateEntry& entry)
{
    ZelDescriptorWriteData write = TranslateDestination(entry);
    write.stride = entry.stride;
    return {.write = write, .offset = entry.offset};
}

// A bind of several sets, or with dynamic offsets, takes the whole record. Kept out of vkCmdBindDescriptorSets, so
// that the usual bind needs no stack frame.
[[gnu::noinline]] void BindSets(ZelCommandBuffer& commandBuffer, VkPipelineBindPoint bindPoint, VkPipelineLayout layout,
                                uint32_t firstSet, std::span<const VkDescriptorSet> sets,
                                std::span<const uint32_t> dynamicOffsets)
{
    commandBuffer.SetBindDescriptorSetData({
        .layout = FromHandle(layout),
        .type = ZelPipelineTypeFromVk(bindPoint),
        .firstSet = firstSet,
        .sets = sets,
        .dynamicOffsets = dynamicOffsets,
    });
}

} // namespace

namespace zelinternal {

VkResult vkCreateDescriptorSetLayout(VkDevice handle, const VkDescriptorSetLayoutCreateInfo* info,
                                     const VkAllocationCallbacks* callbacks, VkDescriptorSetLayout* layout)
{
    ZelDevice* device = FromHandle(handle);
    const ZelPushedAllocator allocator(callbacks, ZelScopeObject, device);

    ZelArray<ZelDescriptorInfo> bindings;
    ZEL_TRY(ToVkResult(bindings.Allocate(allocator, ZelScopeObject, info->bindingCount), ZelCommandKind::Creation));
    std::transform(info->pBindings, info->pBindings + info->bindingCount, bindings.begin(), TranslateBinding);

    return CreateHandle<ZelDescriptorLayout>(
        {.device = device, .allocator = allocator, .bindings = bindings, .flags = info->flags}, layout);
}

void vkDestroyDescriptorSetLayout(VkDevice device, VkDescriptorSetLayout layout, const VkAllocationCallbacks* callbacks)
{
    DestroyHandle(FromHandle(device), layout, callbacks);
}

void vkGetDescriptorSetLayoutSupport(VkDevice, const VkDescriptorSetLayoutCreateInfo*,
                                     VkDescriptorSetLayoutSupport* support)
{
    support->supported = VK_TRUE;
}

VkResult vkCreatePipelineLayout(VkDevice handle, const VkPipelineLayoutCreateInfo* info,
                                const VkAllocationCallbacks* callbacks, VkPipelineLayout* layout)
{
    ZelDevice* device = FromHandle(handle);
    const ZelPushedAllocator allocator(callbacks, ZelScopeObject, device);
    return CreateHandle<ZelPipelineLayout>(
        {.device = device, .allocator = allocator, .setLayouts = {info->pSetLayouts, info->setLayoutCount}}, layout);
}

void vkDestroyPipelineLayout(VkDevice device, VkPipelineLayout layout, const VkAllocationCallbacks* callbacks)
{
    DestroyHandle(FromHandle(device), layout, callbacks);
}

VkResult vkCreateDescriptorPool(VkDevice handle, const VkDescriptorPoolCreateInfo* info,
                                const VkAllocationCallbacks* callbacks, VkDescriptorPool* pool)
{
    ZelDevice* device = FromHandle(handle);
    const ZelPushedAllocator allocator(callbacks, ZelScopeObject, device);
    ZelDescriptorPoolCreateData data = {
        .device = device,
        .allocator = allocator,
        .canFreeSets = (info->flags & VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT) != 0,
        .maxSets = info->maxSets,
    };
    for (const VkDescriptorPoolSize& size : std::span(info->pPoolSizes, info->poolSizeCount))
        data.descriptorCounts[ZelDescriptorTypeFromVk(size.type).type] += size.descriptorCount;
    return CreateHandle<ZelDescriptorPool>(data, pool);
}

void vkDestroyDescriptorPool(VkDevice device, VkDescriptorPool pool, const VkAllocationCallbacks* callbacks)
{
    DestroyHandle(FromHandle(device), pool, callbacks);
}

VkResult vkResetDescriptorPool(VkDevice, VkDescriptorPool pool, VkDescriptorPoolResetFlags)
{
    FromHandle(pool)->Reset();
    return VK_SUCCESS;
}

VkResult vkAllocateDescriptorSets(VkDevice, const VkDescriptorSetAllocateInfo* info, VkDescriptorSet* sets)
{
    const ZelResult result =
        FromHandle(info->descriptorPool)->CreateDescriptorSets({info->pSetLayouts, info->descriptorSetCount}, sets);
    if (result != ZelSuccess) std::fill_n(sets, info->descriptorSetCount, nullptr);
    return ToVkResult(result, ZelCommandKind::DescriptorSets);
}

VkResult vkFreeDescriptorSets(VkDevice, VkDescriptorPool pool, uint32_t count, const VkDescriptorSet* sets)
{
    if (!pool) return VK_SUCCESS;
    for (const VkDescriptorSet set : std::span(sets, count)) {
        if (set) FromHandle(pool)->FreeDescriptorSet(FromHandle(set));
    }
    return VK_SUCCESS;
}

void vkUpdateDescriptorSets(VkDevice, uint32_t writeCount, const VkWriteDescriptorSet* writes, uint32_t copyCount,
                            const VkCopyDescriptorSet* copies)
{
    for (const VkWriteDescriptorSet& write : std::span(writes, writeCount))
        FromHandle(write.dstSet)->UpdateWriteDescriptors(TranslateWrite(write));

    for (const VkCopyDescriptorSet& copy : std::span(copies, copyCount)) {
        FromHandle(copy.dstSet)
            ->UpdateCopyDescriptors({
                .srcSet = FromHandle(copy.srcSet),
                .srcBinding = copy.srcBinding,
                .srcElement = copy.srcArrayElement,
                .dstBinding = copy.dstBinding,
                .dstElement = copy.dstArrayElement,
                .count = copy.descriptorCount,
            });
    }
}

VkResult vkCreateDescriptorUpdateTemplate(VkDevice handle, const VkDescriptorUpdateTemplateCreateInfo* info,
                                          const VkAllocationCallbacks* callbacks,
                                          VkDescriptorUpdateTemplate* updateTemplate)
{
    ZelDevice* device = FromHandle(handle);
    const ZelPushedAllocator allocator(callbacks, ZelScopeObject, device);
    ZelDescriptorTemplateCreateData data = {
        .device = device,
        .allocator = allocator,
        .entryCount = info->descriptorUpdateEntryCount,
        .set = info->set,
    };
    if (info->templateType == VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_PUSH_DESCRIPTORS_KHR) {
        data.type = ZelDescriptorTemplateType::PushDescriptors;
        data.bindPoint = ZelPipelineTypeFromVk(info->pipelineBindPoint);
        data.pipelineLayout = FromHandle(info->pipelineLayout);
    } else if (info->templateType != VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_DESCRIPTOR_SET) {
        data.type = ZelDescriptorTemplateType::Unknown;
    }
    ZEL_TRY(CreateHandle<ZelDescriptorTemplate>(data, updateTemplate));

    std::transform(info->pDescriptorUpdateEntries, info->pDescriptorUpdateEntries + data.entryCount,
                   FromHandle(*updateTemplate)->Entries().begin(), TranslateTemplateEntry);
    return VK_SUCCESS;
}

void vkDestroyDescriptorUpdateTemplate(VkDevice device, VkDescriptorUpdateTemplate updateTemplate,
                                       const VkAllocationCallbacks* callbacks)
{
    DestroyHandle(FromHandle(device), updateTemplate, callbacks);
}

void vkUpdateDescriptorSetWithTemplate(VkDevice, VkDescriptorSet set, VkDescriptorUpdateTemplate updateTemplate,
                                       const void* data)
{
    for (const ZelDescriptorTemplateEntry& entry : FromHandle(updateTemplate)->Entries())
        FromHandle(set)->UpdateWriteDescriptors(entry.WriteFrom(data));
}

void vkCmdBindDescriptorSets(VkCommandBuffer handle, VkPipelineBindPoint bindPoint, VkPipelineLayout layout,
                             uint32_t firstSet, uint32_t setCount, const VkDescriptorSet* sets,
                             uint32_t dynamicOffsetCount, const uint32_t* dynamicOffsets)
{
    ZelCommandBuffer* commandBuffer = Recording(handle);
    if (!commandBuffer) return;
    if (setCount == 1 && dynamicOffsetCount == 0) [[likely]]
        return commandBuffer->BindDescriptorSet(ZelPipelineTypeFromVk(bindPoint), FromHandle(layout), firstSet,
                                                FromHandle(sets[0]));
    BindSets(*commandBuffer, bindPoint, layout, firstSet, {sets, setCount}, {dynamicOffsets, dynamicOffsetCount});
}

void vkCmdPushDescriptorSetKHR(VkCommandBuffer handle, VkPipelineBindPoint bindPoint, VkPipelineLayout layout,
                               uint32_t set, uint32_t writeCount, const VkWriteDescriptorSet* writes)
{
    ZelCommandBuffer* commandBuffer = Recording(handle);
    if (!commandBuffer || commandBuffer->CreatePushDescriptors(FromHandle(layout)) != ZelSuccess) return;
    for (const VkWriteDescriptorSet& write : std::span(writes, writeCount))
        commandBuffer->UpdatePushDescriptors(TranslateWrite(write));
    commandBuffer->BindPushDescriptors(ZelPipelineTypeFromVk(bindPoint), FromHandle(layout), set);
}

void vkCmdPushDescriptorSetWithTemplate(VkCommandBuffer handle, VkDescriptorUpdateTemplate updateTemplate,
                                        VkPipelineLayout layout, uint32_t set, const void* data)
{
    ZelCommandBuffer* commandBuffer = Recording(handle);
    if (!commandBuffer || commandBuffer->CreatePushDescriptors(FromHandle(layout)) != ZelSuccess) return;
    for (const ZelDescriptorTemplateEntry& entry : FromHandle(updateTemplate)->Entries())
        commandBuffer->UpdatePushDescriptors(entry.WriteFrom(data));
    commandBuffer->BindPushDescriptors(FromHandle(updateTemplate)->BindPoint(), FromHandle(layout), set);
}

} // namespace zelinternal
