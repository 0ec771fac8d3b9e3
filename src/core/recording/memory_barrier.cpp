/*
 * Turns Vulkan's memory, buffer and image barriers into the one ZelMemoryBarrier form. The entry
 * point reads the structure's type and picks a conversion, in which each layer adds to the one
 * below: access masks first, then kind, queue families and resource, then the buffer's span or the
 * image's layouts and subresources. Fields that a kind does not use keep their defaults.
 */
#include "core/recording/memory_barrier.h"

#include "common/int_math.h"
#include "core/objects/resources/subresource_range.h"
#include "platform/handle.h"

namespace {

// Those of Vulkan 1.0.
constexpr VkAccessFlags KnownAccesses = VK_ACCESS_MEMORY_WRITE_BIT | (VK_ACCESS_MEMORY_WRITE_BIT - 1);

// Leaves the kind at its default of Global, so for a plain memory barrier this is the whole
// conversion.
template <typename Barrier>
ZelMemoryBarrier ConvertAccesses(const Barrier& barrier)
{
    return {.srcAccess = barrier.srcAccessMask & KnownAccesses, .dstAccess = barrier.dstAccessMask & KnownAccesses};
}

template <typename Barrier>
ZelMemoryBarrier ConvertForResource(const Barrier& barrier, ZelMemoryBarrier::Kind kind, const ZelResource* resource)
{
    ZelMemoryBarrier converted = ConvertAccesses(barrier);
    converted.kind = kind;
    converted.srcQueueFamily = barrier.srcQueueFamilyIndex;
    converted.dstQueueFamily = barrier.dstQueueFamilyIndex;
    converted.resource = resource;
    return converted;
}

ZelMemoryBarrier Convert(const VkBufferMemoryBarrier& barrier)
{
    const ZelResource* buffer = FromHandle(barrier.buffer);
    ZelMemoryBarrier converted = ConvertForResource(barrier, ZelMemoryBarrier::Kind::Buffer, buffer);
    converted.offset = Low32(barrier.offset);
    // VK_WHOLE_SIZE is tested before the size is narrowed, and stands for the rest of the buffer:
    // offset 1024 in a buffer of 4096 bytes gives 3072.
    converted.size = barrier.size == VK_WHOLE_SIZE ? buffer->BufferSize() - converted.offset : Low32(barrier.size);
    return converted;
}

ZelMemoryBarrier Convert(const VkImageMemoryBarrier& barrier)
{
    const ZelResource* image = FromHandle(barrier.image);
    ZelMemoryBarrier converted = ConvertForResource(barrier, ZelMemoryBarrier::Kind::Image, image);
    converted.oldLayout = barrier.oldLayout;
    converted.newLayout = barrier.newLayout;
    converted.range = ResolvedRange(barrier.subresourceRange, *image);
    return converted;
}

} // namespace

ZelMemoryBarrier VkMemoryBarrierToZelMemoryBarrier(const void* vkBarrier)
{
    // Vulkan's barrier structures begin with sType, so it can be read before the real type is
    // known. The pointer must not be null.
    switch (*static_cast<const VkStructureType*>(vkBarrier)) {
    case VK_STRUCTURE_TYPE_MEMORY_BARRIER: return ConvertAccesses(*static_cast<const VkMemoryBarrier*>(vkBarrier));
    case VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER: return Convert(*static_cast<const VkBufferMemoryBarrier*>(vkBarrier));
    case VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER: return Convert(*static_cast<const VkImageMemoryBarrier*>(vkBarrier));
    default: return {};
    }
}
