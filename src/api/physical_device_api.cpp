// What a physical device reports about itself, its formats aside.
#include "api/api_utils.h"
#include "api/entry_points.h"
#include "device/gpu_adapter.h"
#include "platform/settings/settings.h"

#include <algorithm>

namespace {

// Both queue family queries use this count, so they cannot disagree on the number of families.
constexpr size_t QueueFamilyCount = 1;

// Answers one link of the caller's chain. Only the feature members are written: sType and pNext
// belong to the caller and hold the chain together.
void FillFeatures(const ZelExtensionFeatures& features, VkBaseOutStructure& link)
{
    switch (link.sType) {
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTIVIEW_FEATURES: {
        auto& out = LinkAs<VkPhysicalDeviceMultiviewFeatures>(link);
        out.multiview = features.multiview;
        out.multiviewGeometryShader = features.multiviewGeometryShader;
        out.multiviewTessellationShader = features.multiviewTessellationShader;
        break;
    }
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_DRAW_PARAMETERS_FEATURES:
        LinkAs<VkPhysicalDeviceShaderDrawParametersFeatures>(link).shaderDrawParameters = features.shaderDrawParameters;
        break;
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_16BIT_STORAGE_FEATURES: {
        // 16-bit access is told apart by where the value lives, so support in storage buffers says
        // nothing about push constants or shader inputs and outputs.
        auto& out = LinkAs<VkPhysicalDevice16BitStorageFeatures>(link);
        out.storageBuffer16BitAccess = features.storageBuffer16BitAccess;
        out.uniformAndStorageBuffer16BitAccess = features.uniformAndStorageBuffer16BitAccess;
        out.storagePushConstant16 = features.storagePushConstant16;
        out.storageInputOutput16 = features.storageInputOutput16;
        break;
    }
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VARIABLE_POINTERS_FEATURES: {
        auto& out = LinkAs<VkPhysicalDeviceVariablePointersFeatures>(link);
        out.variablePointersStorageBuffer = features.variablePointersStorageBuffer;
        out.variablePointers = features.variablePointers;
        break;
    }
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLER_YCBCR_CONVERSION_FEATURES:
        LinkAs<VkPhysicalDeviceSamplerYcbcrConversionFeatures>(link).samplerYcbcrConversion =
            features.samplerYcbcrConversion;
        break;
    // A structure without a case keeps what the caller put in it, as Vulkan expects of unknown
    // links.
    default: break;
    }
}

// The counterpart of FillFeatures for limits and identities. It takes the whole adapter because
// the values come from two places: the settings and the adapter's UUIDs.
void FillProperties(const ZelGpuAdapter& adapter, VkBaseOutStructure& link)
{
    const ZelSettings& settings = adapter.Settings();

    // As a number, because the Android structure type is no enumerator.
    switch (static_cast<uint32_t>(link.sType)) {
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENTATION_PROPERTIES_ANDROID:
        LinkAs<VkPhysicalDevicePresentationPropertiesANDROID>(link).sharedImage = VK_TRUE;
        break;
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTIVIEW_PROPERTIES: {
        auto& out = LinkAs<VkPhysicalDeviceMultiviewProperties>(link);
        out.maxMultiviewViewCount = settings.MaxMultiviewViewCount;
        out.maxMultiviewInstanceIndex = settings.MaxMultiviewInstanceIndex;
        break;
    }
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES: {
        auto& out = LinkAs<VkPhysicalDeviceIDProperties>(link);
        // The copy takes its length from the source, so neither UUID may be longer than the
        // VK_UUID_SIZE bytes of the Vulkan arrays.
        std::ranges::copy(adapter.DeviceUuid(), out.deviceUUID);
        std::ranges::copy(adapter.DriverUuid(), out.driverUUID);
        // With the LUID marked invalid, deviceLUID and deviceNodeMask carry no meaning and are
        // left unwritten.
        out.deviceLUIDValid = VK_FALSE;
        break;
    }
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PUSH_DESCRIPTOR_PROPERTIES_KHR:
        LinkAs<VkPhysicalDevicePushDescriptorPropertiesKHR>(link).maxPushDescriptors = settings.MaxPushDescriptors;
        break;
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES: {
        auto& out = LinkAs<VkPhysicalDeviceSubgroupProperties>(link);
        out.subgroupSize = settings.SubgroupSize;
        // Compute is reported whatever the settings say; SubgroupFragmentStage only adds the
        // fragment stage. With that setting on, the mask holds both bits.
        out.supportedStages = VK_SHADER_STAGE_COMPUTE_BIT;
        if (settings.SubgroupFragmentStage) out.supportedStages |= VK_SHADER_STAGE_FRAGMENT_BIT;
        // Taken over as a plain number, so the setting has to use Vulkan's subgroup feature bits.
        out.supportedOperations = settings.SubgroupOperations;
        // False limits quad operations to the fragment and compute stages, the only ones that
        // supportedStages can name here.
        out.quadOperationsInAllStages = VK_FALSE;
        break;
    }
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_POINT_CLIPPING_PROPERTIES:
        // The setting must hold the number of a VkPointClippingBehavior value, since the cast
        // carries it over unchanged.
        LinkAs<VkPhysicalDevicePointClippingProperties>(link).pointClippingBehavior =
            static_cast<VkPointClippingBehavior>(settings.PointClippingBehavior);
        break;
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES: {
        auto& out = LinkAs<VkPhysicalDeviceMaintenance3Properties>(link);
        out.maxPerSetDescriptors = settings.MaxPerSetDescriptors;
        out.maxMemoryAllocationSize = settings.MaxMemoryAllocationSize;
        break;
    }
    default: break;
    }
}

} // namespace

namespace zelinternal {

void vkGetPhysicalDeviceFeatures(VkPhysicalDevice physicalDevice, VkPhysicalDeviceFeatures* features)
{
    *features = FromHandle(physicalDevice)->Features();
}

// The core features come from the older command, so the two queries agree on them. The chain is
// filled after that, link by link.
void vkGetPhysicalDeviceFeatures2(VkPhysicalDevice physicalDevice, VkPhysicalDeviceFeatures2* features)
{
    vkGetPhysicalDeviceFeatures(physicalDevice, &features->features);
    for (VkBaseOutStructure& link : ChainLinks(features->pNext))
        FillFeatures(FromHandle(physicalDevice)->ExtensionFeatures(), link);
}

void vkGetPhysicalDeviceProperties(VkPhysicalDevice physicalDevice, VkPhysicalDeviceProperties* properties)
{
    *properties = FromHandle(physicalDevice)->Properties();
}

// Works like the features query, except that each link is filled from the adapter itself instead
// of its feature record.
void vkGetPhysicalDeviceProperties2(VkPhysicalDevice physicalDevice, VkPhysicalDeviceProperties2* properties)
{
    vkGetPhysicalDeviceProperties(physicalDevice, &properties->properties);
    for (VkBaseOutStructure& link : ChainLinks(properties->pNext))
        FillProperties(*FromHandle(physicalDevice), link);
}

void vkGetPhysicalDeviceMemoryProperties(VkPhysicalDevice physicalDevice, VkPhysicalDeviceMemoryProperties* properties)
{
    *properties = FromHandle(physicalDevice)->MemoryProperties();
}

void vkGetPhysicalDeviceMemoryProperties2(VkPhysicalDevice physicalDevice,
                                          VkPhysicalDeviceMemoryProperties2* properties)
{
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &properties->memoryProperties);
}

void vkGetPhysicalDeviceQueueFamilyProperties(VkPhysicalDevice physicalDevice, uint32_t* count,
                                              VkQueueFamilyProperties* families)
{
    // The command returns void, so the result of Enumerate has nowhere to go and is dropped.
    Enumerate(QueueFamilyCount, count, families,
              [&](VkQueueFamilyProperties& family, uint32_t) { family = FromHandle(physicalDevice)->QueueFamily(); });
}

void vkGetPhysicalDeviceQueueFamilyProperties2(VkPhysicalDevice physicalDevice, uint32_t* count,
                                               VkQueueFamilyProperties2* families)
{
    Enumerate(QueueFamilyCount, count, families, [&](VkQueueFamilyProperties2& family, uint32_t) {
        // Assigns the nested member and not the whole element, which would overwrite the caller's
        // sType and pNext.
        family.queueFamilyProperties = FromHandle(physicalDevice)->QueueFamily();
    });
}

void vkGetPhysicalDeviceExternalBufferProperties(VkPhysicalDevice, const VkPhysicalDeviceExternalBufferInfo* info,
                                                 VkExternalBufferProperties* properties)
{
    // The answer depends on the handle type alone, so the physical device is not looked at.
    properties->externalMemoryProperties = ZelGpuAdapter::ExternalMemoryProperties(info->handleType);
}

void vkGetPhysicalDeviceExternalFenceProperties(VkPhysicalDevice, const VkPhysicalDeviceExternalFenceInfo* info,
                                                VkExternalFenceProperties* properties)
{
    // Sync descriptors are the one fence handle type on offer. For that type, bit 0x8, both handle
    // masks are 0x8 and the features are exportable and importable. For another type all three
    // members are 0, which is how Vulkan reports no support.
    const bool supported = info->handleType == VK_EXTERNAL_FENCE_HANDLE_TYPE_SYNC_FD_BIT;
    properties->compatibleHandleTypes = supported ? VkFlags{info->handleType} : 0;
    properties->exportFromImportedHandleTypes = properties->compatibleHandleTypes;
    properties->externalFenceFeatures =
        supported ? VK_EXTERNAL_FENCE_FEATURE_EXPORTABLE_BIT | VK_EXTERNAL_FENCE_FEATURE_IMPORTABLE_BIT : 0;
}

void vkGetPhysicalDeviceExternalSemaphoreProperties(VkPhysicalDevice, const VkPhysicalDeviceExternalSemaphoreInfo* info,
                                                    VkExternalSemaphoreProperties* properties)
{
    // Follows the pattern of the fence query, but the sync descriptor bit has another number among
    // semaphore handle types: 0x10 instead of 0x8. The constants of the two queries are therefore
    // not interchangeable.
    const bool supported = info->handleType == VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_SYNC_FD_BIT;
    properties->compatibleHandleTypes = supported ? VkFlags{info->handleType} : 0;
    properties->exportFromImportedHandleTypes = properties->compatibleHandleTypes;
    properties->externalSemaphoreFeatures =
        supported ? VK_EXTERNAL_SEMAPHORE_FEATURE_EXPORTABLE_BIT | VK_EXTERNAL_SEMAPHORE_FEATURE_IMPORTABLE_BIT : 0;
}

} // namespace zelinternal
