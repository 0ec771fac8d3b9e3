// Vulkan's formats, image types, usages and create flags in the driver's terms.
#pragma once

#include "core/objects/formats/vk_formats.h"
#include "core/objects/resources/resource_types.h"

#include <vulkan/vulkan_core.h>

// An external format in the chain is one of the driver's own numbers, and replaces the Vulkan format.
_ZPXPIXELFORMAT ExternalOrOwnFormat(VkFormat format, const void* chain);

ZelResDimension ToResDimension(VkImageType type, uint32_t layerCount = 1, uint32_t sampleCount = 1);

constexpr ZelTileMode ToTileMode(VkImageTiling tiling)
{
    return tiling == VK_IMAGE_TILING_OPTIMAL ? ZelTileModeTiled : ZelTileModeLinear;
}

ZelResourceBindFlags BufferUsageToBindFlags(VkBufferUsageFlags usage);
ZelResourceBindFlags ImageUsageToBindFlags(VkImageUsageFlags usage);
ZelResourceCreateFlags BufferFlagsToCreateFlags(VkBufferCreateFlags flags);
ZelResourceCreateFlags ImageFlagsToCreateFlags(VkImageCreateFlags flags);
