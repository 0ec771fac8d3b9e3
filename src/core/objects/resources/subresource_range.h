// The levels and layers of an image that an application's subresource range stands for.
#pragma once

#include "core/objects/resources/resource.h"

#include <vulkan/vulkan_core.h>

// The same range without VK_REMAINING_* counts.
inline VkImageSubresourceRange ResolvedRange(VkImageSubresourceRange range, const ZelResource& image)
{
    if (range.levelCount == VK_REMAINING_MIP_LEVELS) range.levelCount = image.MipCount() - range.baseMipLevel;
    if (range.layerCount == VK_REMAINING_ARRAY_LAYERS) range.layerCount = image.LayerCount() - range.baseArrayLayer;
    return range;
}
