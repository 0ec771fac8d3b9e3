// The entry points that make, drop and wait for a device.

#include "api/api_utils.h"
#include "api/entry_points.h"
#include "device/device.h"
#include "device/extensions.h"
#include "device/gpu_adapter.h"
#include "device/submission/queue.h"
#include "diagnostics/bin_log.h"

#include <bit>

namespace {

bool Grants(bool supported, VkBool32 requested) { return supported || requested != VK_TRUE; }

bool GrantsCoreFeatures(const VkPhysicalDeviceFeatures& supported, const VkPhysicalDeviceFeatures& requested)
{
    using Members = std::array<VkBool32, sizeof(VkPhysicalDeviceFeatures) / sizeof(VkBool32)>;
    const auto supportedMembers = std::bit_cast<Members>(supported);
    const auto requestedMembers = std::bit_cast<Members>(requested);
    return std::equal(supportedMembers.begin(), supportedMembers.end(), requestedMembers.begin(), Grants);
}

bool GrantsExtensionFeatures(const ZelExtensionFeatures& has, const VkBaseInStructure& link)
{
    switch (link.sType) {
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTIVIEW_FEATURES: {
        const auto& wants = LinkAs<VkPhysicalDeviceMultiviewFeatures>(link);
        return Grants(has.multiview, wants.multiview) &&
               Grants(has.multiviewGeometryShader, wants.multiviewGeometryShader) &&
               Grants(has.multiviewTessellationShader, wants.multiviewTessellationShader);
    }
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_16BIT_STORAGE_FEATURES: {
        const auto& wants = LinkAs<VkPhysicalDevice16BitStorageFeatures>(link);
        return Grants(has.storageBuffer16BitAccess, wants.storageBuffer16BitAccess) &&
               Grants(has.uniformAndStorageBuffer16BitAccess, wants.uniformAndStorageBuffer16BitAccess) &&
               Grants(has.storagePushConstant16, wants.storagePushConstant16) &&
               Grants(has.storageInputOutput16, wants.storageInputOutput16);
    }
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VARIABLE_POINTERS_FEATURES: {
        const auto& wants = LinkAs<VkPhysicalDeviceVariablePointersFeatures>(link);
        return Grants(has.variablePointersStorageBuffer, wants.variablePointersStorageBuffer) &&
               Grants(has.variablePointers, wants.variablePointers);
    }
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLER_YCBCR_CONVERSION_FEATURES: {
        const auto& wants = LinkAs<VkPhysicalDeviceSamplerYcbcrConversionFeatures>(link);
        return Grants(has.samplerYcbcrConversion, wants.samplerYcbcrConversion);
    }
    default: return true;
    }
}

bool GrantsFeatures(const ZelGpuAdapter& adapter, const VkDeviceCreateInfo& info)
{
    for (const VkBaseInStructure& link : ChainLinks(info.pNext)) {
        if (!GrantsExtensionFeatures(adapter.ExtensionFeatures(), link)) return false;
    }

    const auto* chained =
        FindInChain<VkPhysicalDeviceFeatures2>(info.pNext, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    const VkPhysicalDeviceFeatures* requested = chained ? &chained->features : info.pEnabledFeatures;
    return !requested || GrantsCoreFeatures(adapter.Features(), *requested);
}

} // namespace

namespace zelinternal {

VkResult vkCreateDevice(VkPhysicalDevice physicalDevice, const VkDeviceCreateInfo* info,
                        const VkAllocationCallbacks* callbacks, VkDevice* device)
{
    ZelGpuAdapter* adapter = FromHandle(physicalDevice);
    if (!adapter) return VK_ERROR_DEVICE_LOST;

    ZEL_TRY(ToVkResult(CheckExtensions(adapter->Settings(), ZelExtensionKind::Device,
                                       {info->ppEnabledExtensionNames, info->enabledExtensionCount}),
                       ZelCommandKind::DeviceSetup));
    if (!GrantsFeatures(*adapter, *info)) return VK_ERROR_FEATURE_NOT_PRESENT;

    const ZelPushedAllocator allocator(callbacks, ZelScopeDevice, adapter);
    ZEL_TRY(CreateHandle<ZelDevice>({.adapter = adapter,
                                     .allocator = allocator,
                                     .queueInfos = {info->pQueueCreateInfos, info->queueCreateInfoCount}},
                                    device, ZelCommandKind::DeviceSetup));
    ZEL_BIN_LOG(FromHandle(*device), GmemSize, adapter->GmemSize());
    return VK_SUCCESS;
}

void vkDestroyDevice(VkDevice device, const VkAllocationCallbacks* callbacks)
{
    if (device) DestroyHandle(FromHandle(device)->Adapter(), device, callbacks, ZelScopeDevice);
}

void vkGetDeviceQueue(VkDevice device, uint32_t, uint32_t index, VkQueue* queue)
{
    const std::span<ZelQueue* const> queues = FromHandle(device)->Queues();
    *queue = index < queues.size() ? ToHandle<VkQueue>(queues[index]) : VK_NULL_HANDLE;
}

VkResult vkDeviceWaitIdle(VkDevice device)
{
    return ToVkResult(FromHandle(device)->ZelDeviceWaitIdle(), ZelCommandKind::Submission);
}

} // namespace zelinternal
