// One barrier of any of Vulkan's three kinds, with its open-ended ranges resolved.
#pragma once

#include <vulkan/vulkan_core.h>

class ZelResource;

using ZelPipelineStageType = VkPipelineStageFlags;

struct ZelMemoryBarrier {
    enum class Kind : uint32_t { Global, Buffer, Image };

    Kind kind = Kind::Global;
    VkAccessFlags srcAccess = 0;
    VkAccessFlags dstAccess = 0;
    uint32_t srcQueueFamily = 0;
    uint32_t dstQueueFamily = 0;
    const ZelResource* resource = nullptr;

    // Of a buffer.
    uint32_t offset = 0;
    uint32_t size = 0;

    // Of an image.
    VkImageLayout oldLayout = {};
    VkImageLayout newLayout = {};
    VkImageSubresourceRange range = {};
};

// The structure's sType gives the kind; one that is no barrier gives an empty global barrier.
ZelMemoryBarrier VkMemoryBarrierToZelMemoryBarrier(const void* vkBarrier);
