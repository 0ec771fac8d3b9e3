// The entry points that make views, samplers and YCbCr conversions.

#include "api/api_utils.h"
#include "api/entry_points.h"
#include "api/format_translation.h"
#include "core/objects/resources/resource.h"
#include "core/objects/resources/subresource_range.h"
#include "core/objects/resources/view.h"
#include "device/device.h"
#include "platform/settings/settings.h"

namespace {

// Translates Vulkan's creation structs for views, samplers and YCbCr conversions into the driver's
// creation data. The converters at the top map single enums and search the pNext chain, and the
// create calls gather the results into one struct for CreateHandle. Image views and buffer views
// are both ZelView objects, told apart by that data. A conversion has to exist before the samplers
// and views that use it, since they find it through their own pNext chains.
ZelComponentMapping ToComponentMapping(const VkComponentMapping& components)
{
    const auto convert = [](VkComponentSwizzle swizzle) { return static_cast<ZelTextureSwizzle>(swizzle); };
    return {convert(components.r), convert(components.g), convert(components.b), convert(components.a)};
}

// Gives null when the chain has no conversion struct, which is the normal case for samplers and
// views of plain formats.
const ZelSamplerYCbCrConversion* FindConversion(const void* chain)
{
    const auto* info =
        FindInChain<VkSamplerYcbcrConversionInfo>(chain, VK_STRUCTURE_TYPE_SAMPLER_YCBCR_CONVERSION_INFO);
    return info ? FromHandle(info->conversion) : nullptr;
}

ZelSamplerFilter ToFilter(VkFilter filter)
{
    // A filter other than linear is treated as nearest.
    return filter == VK_FILTER_LINEAR ? ZelSamplerFilter::Linear : ZelSamplerFilter::Nearest;
}

ZelSamplerMipmapMode ToMipmapMode(VkSamplerMipmapMode mode)
{
    switch (mode) {
    case VK_SAMPLER_MIPMAP_MODE_NEAREST: return ZelSamplerMipmapMode::Nearest;
    case VK_SAMPLER_MIPMAP_MODE_LINEAR: return ZelSamplerMipmapMode::Linear;
    // A value that is neither of the two above turns mipmapping off instead of picking a level.
    default: return ZelSamplerMipmapMode::None;
    }
}

ZelSamplerWrapMode ToWrapMode(VkSamplerAddressMode mode)
{
    switch (mode) {
    case VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT: return ZelSamplerWrapMode::Mirror;
    case VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE: return ZelSamplerWrapMode::Clamp;
    case VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER: return ZelSamplerWrapMode::Border;
    case VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE: return ZelSamplerWrapMode::MirrorOnce;
    // Plain repeat has no case of its own and arrives here, together with values that this switch
    // doesn't know.
    default: return ZelSamplerWrapMode::Repeat;
    }
}

ZelSamplerState ToSamplerState(const VkSamplerCreateInfo& info, const ZelSettings& settings)
{
    // Anisotropy needs both the driver's setting and the sampler's own switch. If either is off, a
    // maxAnisotropy of 16 is replaced by 1.0, which means none. The border color is cast, so
    // ZelBorderColor has to number its values as Vulkan does.
    return {
        .minFilter = ToFilter(info.minFilter),
        .magFilter = ToFilter(info.magFilter),
        .mipmapMode = ToMipmapMode(info.mipmapMode),
        .wrap = {ToWrapMode(info.addressModeU), ToWrapMode(info.addressModeV), ToWrapMode(info.addressModeW)},
        .minLod = info.minLod,
        .maxLod = info.maxLod,
        .lodBias = info.mipLodBias,
        .maxAnisotropy =
            settings.FeatureSamplerAnisotropy && info.anisotropyEnable == VK_TRUE ? info.maxAnisotropy : 1.0f,
        .compareEnable = info.compareEnable == VK_TRUE,
        .compareOp = info.compareOp,
        .borderColor = static_cast<ZelBorderColor>(info.borderColor),
        .unnormalizedCoordinates = info.unnormalizedCoordinates != VK_FALSE,
        .conversion = FindConversion(info.pNext),
    };
}

} // namespace

namespace zelinternal {

VkResult vkCreateImageView(VkDevice handle, const VkImageViewCreateInfo* info, const VkAllocationCallbacks* callbacks,
                           VkImageView* view)
{
    ZelDevice* device = FromHandle(handle);
    const ZelPushedAllocator allocator(callbacks, ZelScopeObject, device);
    ZelResource* image = FromHandle(info->image);
    // Vulkan allows a marker for the remaining levels or layers, while the view needs plain
    // counts: from level 2 of an image with 10 levels, the marker becomes 8.
    const VkImageSubresourceRange range = ResolvedRange(info->subresourceRange, *image);
    // This struct is optional and narrows the usage for one view. Without it the usage is passed
    // as 0, and in Vulkan such a view has the usage of its image.
    const auto* usage =
        FindInChain<VkImageViewUsageCreateInfo>(info->pNext, VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO);
    // The format is the one the caller asks for, which may differ from the image's own. The view
    // type is cast, so ZelImageViewType must keep Vulkan's numbering. No objectType is given, so
    // its default applies.
    const ZelViewCreateData data = {
        .device = device,
        .allocator = allocator,
        .resource = image,
        .format = VkFormatToZpxPixelFormat(info->format),
        .viewType = static_cast<ZelImageViewType>(info->viewType),
        .baseMip = range.baseMipLevel,
        .mipCount = range.levelCount,
        .baseLayer = range.baseArrayLayer,
        .layerCount = range.layerCount,
        .swizzle = ToComponentMapping(info->components),
        .flags = info->flags,
        .aspect = range.aspectMask,
        .usage = usage ? ImageUsageToBindFlags(usage->usage) : 0,
        .conversion = FindConversion(info->pNext),
    };
    return CreateHandle<ZelView>(data, view);
}

VkResult vkCreateBufferView(VkDevice handle, const VkBufferViewCreateInfo* info, const VkAllocationCallbacks* callbacks,
                            VkBufferView* view)
{
    ZelDevice* device = FromHandle(handle);
    const ZelPushedAllocator allocator(callbacks, ZelScopeObject, device);
    ZelResource* buffer = FromHandle(info->buffer);
    // The object type has to be named here, because the same class also serves image views. A
    // buffer brings no view type in Vulkan, so it is derived from the dimension. For
    // VK_WHOLE_SIZE, an offset of 200 into a buffer of 1000 bytes gives a range of 800.
    const ZelViewCreateData data = {
        .device = device,
        .allocator = allocator,
        .objectType = ZelObjectType::BufferView,
        .resource = buffer,
        .format = VkFormatToZpxPixelFormat(info->format),
        .viewType = ZelView::GetViewTypeFromResDim(buffer->Dimension()),
        .bufferOffset = info->offset,
        // To the end of the buffer, not of the memory that its alignment reserves.
        .bufferRange = info->range == VK_WHOLE_SIZE ? buffer->BufferSize() - info->offset : info->range,
    };
    return CreateHandle<ZelView>(data, view);
}

VkResult vkCreateSampler(VkDevice handle, const VkSamplerCreateInfo* info, const VkAllocationCallbacks* callbacks,
                         VkSampler* sampler)
{
    ZelDevice* device = FromHandle(handle);
    const ZelPushedAllocator allocator(callbacks, ZelScopeObject, device);
    // The device's settings take part because they can switch anisotropy off for samplers that ask
    // for it.
    const ZelSamplerState state = ToSamplerState(*info, device->Settings());
    return CreateHandle<ZelSampler>({.device = device, .allocator = allocator, .state = state}, sampler);
}

VkResult vkCreateSamplerYcbcrConversion(VkDevice handle, const VkSamplerYcbcrConversionCreateInfo* info,
                                        const VkAllocationCallbacks* callbacks, VkSamplerYcbcrConversion* conversion)
{
    ZelDevice* device = FromHandle(handle);
    const ZelPushedAllocator allocator(callbacks, ZelScopeObject, device);
    // The format may come from the pNext chain: for an external format Vulkan has the caller leave
    // info->format undefined and name the format in a chained struct.
    const ZelYCbCrParameters parameters = {
        .format = ExternalOrOwnFormat(info->format, info->pNext),
        .model = info->ycbcrModel,
        .range = info->ycbcrRange,
        .swizzle = ToComponentMapping(info->components),
        .xChromaOffset = info->xChromaOffset,
        .yChromaOffset = info->yChromaOffset,
    };
    return CreateHandle<ZelSamplerYCbCrConversion>({.device = device, .allocator = allocator, .parameters = parameters},
                                                   conversion);
}

void vkDestroyImageView(VkDevice device, VkImageView view, const VkAllocationCallbacks* callbacks)
{
    DestroyHandle(FromHandle(device), view, callbacks);
}

void vkDestroyBufferView(VkDevice device, VkBufferView view, const VkAllocationCallbacks* callbacks)
{
    DestroyHandle(FromHandle(device), view, callbacks);
}

void vkDestroySampler(VkDevice device, VkSampler sampler, const VkAllocationCallbacks* callbacks)
{
    DestroyHandle(FromHandle(device), sampler, callbacks);
}

void vkDestroySamplerYcbcrConversion(VkDevice device, VkSamplerYcbcrConversion conversion,
                                     const VkAllocationCallbacks* callbacks)
{
    // Samplers and image views were given a pointer to this object when they were created.
    DestroyHandle(FromHandle(device), conversion, callbacks);
}

} // namespace zelinternal
