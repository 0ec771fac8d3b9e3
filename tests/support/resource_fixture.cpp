#include "support/resource_fixture.h"

#include "api/format_translation.h"
#include "core/objects/resources/view.h"
#include "device/memory/mem_obj.h"

namespace {

VkImageAspectFlags AllAspects(_ZPXPIXELFORMAT format)
{
    if (!ZpxIsDepthOrStencil(format)) return VK_IMAGE_ASPECT_COLOR_BIT;
    return (ZpxHasDepth(format) ? VK_IMAGE_ASPECT_DEPTH_BIT : 0) |
           (ZpxHasStencil(format) ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);
}

} // namespace

VkImageCreateInfo ImageOptions::Info() const
{
    auto info = VkStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.pNext = next;
    info.flags = flags;
    info.imageType = type.value_or(depth > 1 ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D);
    info.format = format;
    info.extent = {width, height, depth};
    info.mipLevels = levels;
    info.arrayLayers = layers;
    info.samples = static_cast<VkSampleCountFlagBits>(samples);
    info.tiling = tiling;
    info.usage = usage;
    return info;
}

VkDeviceMemory ResourceDriverTest::MakeMemory(const VkMemoryRequirements& requirements, const void* next)
{
    const auto type = static_cast<uint32_t>(std::countr_zero(requirements.memoryTypeBits));
    return Make(vkAllocateMemory, vkFreeMemory,
                VkMemoryAllocateInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, next, requirements.size, type});
}

VkBuffer ResourceDriverTest::MakeUnboundBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBufferCreateFlags flags)
{
    auto info = VkStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.flags = flags;
    info.size = size;
    info.usage = usage;
    return Make(vkCreateBuffer, vkDestroyBuffer, info);
}

VkImage ResourceDriverTest::MakeUnboundImage(const ImageOptions& options)
{
    return Make(vkCreateImage, vkDestroyImage, options.Info());
}

VkBuffer ResourceDriverTest::MakeBuffer(VkDeviceSize size, VkBufferUsageFlags usage)
{
    const VkBuffer buffer = MakeUnboundBuffer(size, usage);
    Require(vkBindBufferMemory(m_device, buffer, MakeMemory(FromHandle(buffer)->MemoryRequirements()), 0));
    return buffer;
}

VkImage ResourceDriverTest::MakeImage(const ImageOptions& options)
{
    const VkImage image = MakeUnboundImage(options);
    Require(vkBindImageMemory(m_device, image, MakeMemory(FromHandle(image)->MemoryRequirements()), 0));
    return image;
}

VkImageView ResourceDriverTest::MakeView(VkImage image, const ViewOptions& options)
{
    const ZelResource& resource = *FromHandle(image);
    auto info = VkStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    info.pNext = options.next;
    info.image = image;
    info.viewType =
        options.type.value_or(static_cast<VkImageViewType>(ZelView::GetViewTypeFromResDim(resource.Dimension())));
    info.format = options.format != VK_FORMAT_UNDEFINED ? options.format : ZpxPixelFormatToVkFormat(resource.Format());
    info.components = options.components;
    info.subresourceRange = {options.aspect != 0 ? options.aspect : AllAspects(resource.Format()), options.baseLevel,
                             options.levels, options.baseLayer, options.layers};
    return Make(vkCreateImageView, vkDestroyImageView, info);
}

VkBufferView ResourceDriverTest::MakeBufferView(VkBuffer buffer, VkFormat format, VkDeviceSize offset,
                                                VkDeviceSize range)
{
    return Make(
        vkCreateBufferView, vkDestroyBufferView,
        VkBufferViewCreateInfo{VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO, nullptr, 0, buffer, format, offset, range});
}

std::span<uint8_t> ResourceDriverTest::Bytes(const ZelResource* resource)
{
    return {resource->MemObj()->HostAddress<uint8_t>() + resource->MemOffset(), resource->MemoryRequirements().size};
}
