// Which driver object stands behind each Vulkan handle, and the casts between the two.
#pragma once

#include "platform/object.h"

#include <type_traits>

static_assert(sizeof(void*) == 8, "non-dispatchable handles are distinct pointer types only on 64-bit targets");

template <typename Handle>
struct ZelHandleTraits;

// NOLINTBEGIN(bugprone-macro-parentheses): the arguments are types
#define ZEL_HANDLE(Handle, Class, Dispatchable)                                                                        \
    class Class;                                                                                                       \
    template <>                                                                                                        \
    struct ZelHandleTraits<Handle> {                                                                                   \
        using Object = Class;                                                                                          \
        static constexpr bool IsDispatchable = Dispatchable;                                                           \
    }
// NOLINTEND(bugprone-macro-parentheses)

ZEL_HANDLE(VkInstance, ZelInstance, true);
ZEL_HANDLE(VkPhysicalDevice, ZelGpuAdapter, true);
ZEL_HANDLE(VkDevice, ZelDevice, true);
ZEL_HANDLE(VkQueue, ZelQueue, true);
ZEL_HANDLE(VkCommandBuffer, ZelCommandBuffer, true);
ZEL_HANDLE(VkBuffer, ZelResource, false);
ZEL_HANDLE(VkBufferView, ZelView, false);
ZEL_HANDLE(VkCommandPool, ZelCommandPool, false);
ZEL_HANDLE(VkDescriptorPool, ZelDescriptorPool, false);
ZEL_HANDLE(VkDescriptorSet, ZelDescriptorSet, false);
ZEL_HANDLE(VkDescriptorSetLayout, ZelDescriptorLayout, false);
ZEL_HANDLE(VkDescriptorUpdateTemplate, ZelDescriptorTemplate, false);
ZEL_HANDLE(VkDeviceMemory, ZelMemObj, false);
ZEL_HANDLE(VkEvent, ZelEventObj, false);
ZEL_HANDLE(VkFence, ZelSyncObj, false);
ZEL_HANDLE(VkFramebuffer, ZelFrameBuffer, false);
ZEL_HANDLE(VkImage, ZelResource, false);
ZEL_HANDLE(VkImageView, ZelView, false);
ZEL_HANDLE(VkPipeline, ZelPipeline, false);
ZEL_HANDLE(VkPipelineCache, ZelPipelineCache, false);
ZEL_HANDLE(VkPipelineLayout, ZelPipelineLayout, false);
ZEL_HANDLE(VkQueryPool, ZelQueryPool, false);
ZEL_HANDLE(VkRenderPass, ZelRenderPass, false);
ZEL_HANDLE(VkSampler, ZelSampler, false);
ZEL_HANDLE(VkSamplerYcbcrConversion, ZelSamplerYCbCrConversion, false);
ZEL_HANDLE(VkSemaphore, ZelSyncObj, false);
ZEL_HANDLE(VkShaderModule, ZelShaderModule, false);

#undef ZEL_HANDLE

template <typename Handle>
using ZelObjectOf = typename ZelHandleTraits<Handle>::Object;

// A null non-dispatchable handle gives null; a dispatchable one must be valid.
template <typename Handle>
ZelObjectOf<Handle>* FromHandle(Handle handle)
{
    if constexpr (ZelHandleTraits<Handle>::IsDispatchable) {
        return static_cast<ZelObjectOf<Handle>*>(reinterpret_cast<ZelDispatchRecord*>(handle)->object);
    } else {
        return reinterpret_cast<ZelObjectOf<Handle>*>(handle);
    }
}

template <typename Handle>
Handle ToHandle(ZelObjectOf<Handle>* object)
{
    if constexpr (ZelHandleTraits<Handle>::IsDispatchable) {
        return reinterpret_cast<Handle>(object ? object->DispatchRecord() : nullptr);
    } else {
        return reinterpret_cast<Handle>(object);
    }
}
