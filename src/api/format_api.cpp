// The entry points that say what can be done with a format.

#include "api/api_utils.h"
#include "api/entry_points.h"
#include "api/format_translation.h"
#include "core/objects/formats/format_utils.h"
#include "device/gpu_adapter.h"

namespace {

// Finds the external handle type that is asked about, if any, and narrows the answer for it.
VkResult ReadImageFormatChain(const void* chain, VkExternalMemoryHandleTypeFlags& handleType,
                              VkImageFormatProperties& properties)
{
    VkResult result = VK_SUCCESS;
    for (const VkBaseInStructure& link : ChainLinks(chain)) {
        if (link.sType != VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO) {
            result = VK_ERROR_FORMAT_NOT_SUPPORTED;
            continue;
        }

        handleType = LinkAs<VkPhysicalDeviceExternalImageFormatInfo>(link).handleType;
        if (handleType == ZelHandleTypeHardwareBuffer) {
            properties.maxMipLevels = 1;
            properties.sampleCounts = VK_SAMPLE_COUNT_1_BIT;
        } else if (handleType != VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT) {
            result = VK_ERROR_FORMAT_NOT_SUPPORTED;
        }
    }
    return result;
}

VkResult FillImageFormatChain(void* chain, VkExternalMemoryHandleTypeFlags handleType)
{
    VkResult result = VK_SUCCESS;
    for (VkBaseOutStructure& link : ChainLinks(chain)) {
        switch (link.sType) {
        case VK_STRUCTURE_TYPE_SAMPLER_YCBCR_CONVERSION_IMAGE_FORMAT_PROPERTIES:
            LinkAs<VkSamplerYcbcrConversionImageFormatProperties>(link).combinedImageSamplerDescriptorCount = 1;
            break;
        case VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES:
            if (handleType == 0) break;
            LinkAs<VkExternalImageFormatProperties>(link).externalMemoryProperties =
                ZelGpuAdapter::ExternalMemoryProperties(handleType);
            break;
        default: result = VK_ERROR_FORMAT_NOT_SUPPORTED;
        }
    }
    return result;
}

} // namespace

namespace zelinternal {

void vkGetPhysicalDeviceFormatProperties(VkPhysicalDevice handle, VkFormat format, VkFormatProperties* properties)
{
    const ZelGpuAdapter* adapter = FromHandle(handle);
    *properties =
        adapter->FormatUtils().GetDeviceFormatProperties(adapter->Settings(), VkFormatToZpxPixelFormat(format));
}

void vkGetPhysicalDeviceFormatProperties2(VkPhysicalDevice handle, VkFormat format, VkFormatProperties2* properties)
{
    vkGetPhysicalDeviceFormatProperties(handle, format, &properties->formatProperties);
}

VkResult vkGetPhysicalDeviceImageFormatProperties(VkPhysicalDevice handle, VkFormat format, VkImageType type,
                                                  VkImageTiling tiling, VkImageUsageFlags usage,
                                                  VkImageCreateFlags flags, VkImageFormatProperties* properties)
{
    const ZelGpuAdapter* adapter = FromHandle(handle);
    const ZelImageFormatPropertiesInfo info = {
        .adapter = adapter,
        .format = VkFormatToZpxPixelFormat(format),
        .type = ToResDimension(type),
        .tileMode = ToTileMode(tiling),
        .bindFlags = ImageUsageToBindFlags(usage),
        .createFlags = ImageFlagsToCreateFlags(flags),
    };
    return ToVkResult(adapter->FormatUtils().GetDeviceImageFormatProperties(adapter->Settings(), info, *properties),
                      ZelCommandKind::FormatQuery);
}

VkResult vkGetPhysicalDeviceImageFormatProperties2(VkPhysicalDevice handle,
                                                   const VkPhysicalDeviceImageFormatInfo2* info,
                                                   VkImageFormatProperties2* properties)
{
    ZEL_TRY(vkGetPhysicalDeviceImageFormatProperties(handle, info->format, info->type, info->tiling, info->usage,
                                                     info->flags, &properties->imageFormatProperties));

    VkExternalMemoryHandleTypeFlags handleType = 0;
    ZEL_TRY(ReadImageFormatChain(info->pNext, handleType, properties->imageFormatProperties));
    return FillImageFormatChain(properties->pNext, handleType);
}

} // namespace zelinternal
