// The entry points that make buffers and images, describe their memory, and bind it.

#include "api/api_utils.h"
#include "api/entry_points.h"
#include "api/format_translation.h"
#include "core/objects/resources/resource.h"
#include "device/device.h"
#include "device/memory/mem_obj.h"

namespace {

// Translates buffer and image calls into ZelResource, the one class behind both kinds of handle.
// Creation gathers the create info and its chained structures into a ZelResourceCreateData, which
// CreateResource completes with the kind of memory. The later calls query that resource or bind
// memory to it. The external kind settled at creation returns in the requirements as the demand
// for a dedicated allocation. Where a chained structure names an image plane, AspectBinding turns
// it into a binding index; otherwise binding 0 is used.
ZelExternalMemoryKind ToExternalKind(VkExternalMemoryHandleTypeFlags handleTypes)
{
    // The whole mask is compared, not single bits, so just one handle type may be set: zero, or
    // OPAQUE_FD together with another type, ends as None.
    if (handleTypes == VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT) return ZelExternalMemoryKind::OpaqueFd;
    return handleTypes == ZelHandleTypeHardwareBuffer ? ZelExternalMemoryKind::HardwareBuffer
                                                      : ZelExternalMemoryKind::None;
}

// Two kinds of structure decide this, and the last of either wins.
ZelExternalMemoryKind ImageExternalKind(const void* chain)
{
    ZelExternalMemoryKind kind = ZelExternalMemoryKind::None;
    for (const VkBaseInStructure& link : ChainLinks(chain)) {
        // Order matters: a native buffer followed by external memory info with OPAQUE_FD gives
        // OpaqueFd, and the same pair with handle types of zero gives None.
        if (link.sType == VK_STRUCTURE_TYPE_NATIVE_BUFFER_ANDROID) kind = ZelExternalMemoryKind::NativeBuffer;
        if (link.sType == VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO)
            kind = ToExternalKind(LinkAs<VkExternalMemoryImageCreateInfo>(link).handleTypes);
    }
    return kind;
}

// The application's resources get an address range if they are sparse, and otherwise wait for their memory.
template <typename Handle>
VkResult CreateResource(ZelResourceCreateData data, Handle* handle)
{
    // The & binds tighter than the ?:, so the sparse bit alone makes the choice. The data is a
    // by-value copy, and changing it leaves the caller's untouched.
    data.memoryKind = data.createFlags & ZelResourceCreateSparseBinding ? ZelMemKind::Virtual : ZelMemKind::SizeOnly;
    data.createFlags |= ZelResourceCreateMemory;
    return CreateHandle<ZelResource>(data, handle);
}

void FillMemoryRequirements(const ZelResource& resource, uint32_t binding, VkMemoryRequirements2& requirements)
{
    requirements.memoryRequirements = resource.MemoryRequirements(binding);
    // Only the links recognised here are written; the caller's sType and pNext fields stay as they
    // are, so the chain remains intact.
    for (VkBaseOutStructure& link : ChainLinks(requirements.pNext)) {
        if (link.sType != VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS) continue;
        auto& dedicated = LinkAs<VkMemoryDedicatedRequirements>(link);
        // Any external kind requires an allocation of its own, and what is required is also
        // reported as preferred.
        dedicated.requiresDedicatedAllocation = resource.ExternalKind() != ZelExternalMemoryKind::None;
        dedicated.prefersDedicatedAllocation = dedicated.requiresDedicatedAllocation;
    }
}

} // namespace

namespace zelinternal {

VkResult vkCreateBuffer(VkDevice handle, const VkBufferCreateInfo* info, const VkAllocationCallbacks* callbacks,
                        VkBuffer* buffer)
{
    // The resource's width is 32 bits. Without this check the cast below would turn a size of
    // 0x100000010 into a 16-byte buffer.
    if (info->size > UINT32_MAX) return VK_ERROR_OUT_OF_DEVICE_MEMORY;

    ZelDevice* device = FromHandle(handle);
    const ZelPushedAllocator allocator(callbacks, ZelScopeObject, device);
    const auto* external = FindInChain<VkExternalMemoryBufferCreateInfo>(
        info->pNext, VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO);
    const ZelResourceCreateData data = {
        .device = device,
        .allocator = allocator,
        .width = static_cast<uint32_t>(info->size),
        .bindFlags = BufferUsageToBindFlags(info->usage),
        .createFlags = BufferFlagsToCreateFlags(info->flags),
        .externalKind = ToExternalKind(external ? external->handleTypes : 0),
    };
    return CreateResource(data, buffer);
}

VkResult vkCreateImage(VkDevice handle, const VkImageCreateInfo* info, const VkAllocationCallbacks* callbacks,
                       VkImage* image)
{
    ZelDevice* device = FromHandle(handle);
    const ZelPushedAllocator allocator(callbacks, ZelScopeObject, device);
    const ZelExternalMemoryKind externalKind = ImageExternalKind(info->pNext);
    // This is filled for every image but passed on only for the NativeBuffer kind, which implies
    // that the buffer link was found. The create data points at this local, so it must outlive the
    // CreateResource call.
    const ZelNativeBufferInfo native = {
        .buffer = FindInChain<VkNativeBufferANDROID>(info->pNext, VK_STRUCTURE_TYPE_NATIVE_BUFFER_ANDROID),
        .swapchainInfo = FindInChain<VkSwapchainImageCreateInfoANDROID>(
            info->pNext, VK_STRUCTURE_TYPE_SWAPCHAIN_IMAGE_CREATE_INFO_ANDROID),
        .crop = {.width = info->extent.width, .height = info->extent.height, .depth = info->extent.depth},
    };
    const ZelResourceCreateData data = {
        .device = device,
        .allocator = allocator,
        .objectType = ZelObjectType::Image,
        .width = info->extent.width,
        .height = info->extent.height,
        .depth = info->extent.depth,
        .mipCount = info->mipLevels,
        .sampleCount = info->samples,
        .layerCount = info->arrayLayers,
        .dimension = ToResDimension(info->imageType, info->arrayLayers, info->samples),
        .format = ExternalOrOwnFormat(info->format, info->pNext),
        .tileMode = ToTileMode(info->tiling),
        .bindFlags = ImageUsageToBindFlags(info->usage),
        .createFlags = ImageFlagsToCreateFlags(info->flags),
        .externalKind = externalKind,
        .nativeBuffer = externalKind == ZelExternalMemoryKind::NativeBuffer ? &native : nullptr,
    };
    return CreateResource(data, image);
}

void vkDestroyBuffer(VkDevice device, VkBuffer buffer, const VkAllocationCallbacks* callbacks)
{
    DestroyHandle(FromHandle(device), buffer, callbacks);
}

void vkDestroyImage(VkDevice device, VkImage image, const VkAllocationCallbacks* callbacks)
{
    DestroyHandle(FromHandle(device), image, callbacks);
}

void vkGetBufferMemoryRequirements(VkDevice, VkBuffer buffer, VkMemoryRequirements* requirements)
{
    *requirements = FromHandle(buffer)->MemoryRequirements();
}

void vkGetImageMemoryRequirements(VkDevice, VkImage image, VkMemoryRequirements* requirements)
{
    *requirements = FromHandle(image)->MemoryRequirements();
}

void vkGetBufferMemoryRequirements2(VkDevice, const VkBufferMemoryRequirementsInfo2* info,
                                    VkMemoryRequirements2* requirements)
{
    FillMemoryRequirements(*FromHandle(info->buffer), 0, *requirements);
}

void vkGetImageMemoryRequirements2(VkDevice, const VkImageMemoryRequirementsInfo2* info,
                                   VkMemoryRequirements2* requirements)
{
    const ZelResource& image = *FromHandle(info->image);
    const auto* plane = FindInChain<VkImagePlaneMemoryRequirementsInfo>(
        info->pNext, VK_STRUCTURE_TYPE_IMAGE_PLANE_MEMORY_REQUIREMENTS_INFO);
    // Without the chained plane info the request concerns binding 0, the same default that
    // vkBindImageMemory uses.
    FillMemoryRequirements(image, plane ? image.AspectBinding(plane->planeAspect) : 0, *requirements);
}

void vkGetImageSubresourceLayout(VkDevice, VkImage handle, const VkImageSubresource* subresource,
                                 VkSubresourceLayout* layout)
{
    const ZelResource& image = *FromHandle(handle);
    const ZelSubResource& level = image.SubResource(subresource->mipLevel);
    const ZelSubResourcePlane& plane = level.planes[image.AspectPlane(subresource->aspectMask)];
    // A volume reports its slice pitch as depthPitch and the size of the level. Other images
    // report the size of a single layer, so 256 rows of 1024 bytes give 262144. The offset is
    // widened to 64 bits before multiplying: plane offset 4096, slice pitch 65536 and layer 2 give
    // 135168. The array pitch is zero when there is just one layer.
    const bool volume = image.Dimension() == ZelResDimension3D;
    *layout = {
        .offset = plane.offset + uint64_t{plane.slicePitch} * subresource->arrayLayer,
        .size = volume ? level.size : uint64_t{plane.height} * plane.rowPitch,
        .rowPitch = plane.rowPitch,
        .arrayPitch = image.LayerCount() > 1 ? plane.slicePitch : 0,
        .depthPitch = volume ? plane.slicePitch : 0,
    };
}

VkResult vkBindBufferMemory(VkDevice, VkBuffer buffer, VkDeviceMemory memory, VkDeviceSize offset)
{
    return ToVkResult(FromHandle(buffer)->BindObjectMemory(0, FromHandle(memory), offset), ZelCommandKind::Memory);
}

VkResult vkBindImageMemory(VkDevice, VkImage image, VkDeviceMemory memory, VkDeviceSize offset)
{
    return ToVkResult(FromHandle(image)->BindObjectMemory(0, FromHandle(memory), offset), ZelCommandKind::Memory);
}

VkResult vkBindBufferMemory2(VkDevice device, uint32_t count, const VkBindBufferMemoryInfo* infos)
{
    // Binds in order and stops at the first failure; the bindings made before it stay in place.
    for (const VkBindBufferMemoryInfo& info : std::span(infos, count))
        ZEL_TRY(vkBindBufferMemory(device, info.buffer, info.memory, info.memoryOffset));
    return VK_SUCCESS;
}

VkResult vkBindImageMemory2(VkDevice, uint32_t count, const VkBindImageMemoryInfo* infos)
{
    // This cannot go through vkBindImageMemory, which knows only binding 0. Two infos may name the
    // same image with PLANE_0 and PLANE_1, each with its own memory and offset, and AspectBinding
    // picks the binding for each.
    for (const VkBindImageMemoryInfo& info : std::span(infos, count)) {
        ZelResource& image = *FromHandle(info.image);
        const auto* plane =
            FindInChain<VkBindImagePlaneMemoryInfo>(info.pNext, VK_STRUCTURE_TYPE_BIND_IMAGE_PLANE_MEMORY_INFO);
        const uint32_t binding = plane ? image.AspectBinding(plane->planeAspect) : 0;
        ZEL_TRY(ToVkResult(image.BindObjectMemory(binding, FromHandle(info.memory), info.memoryOffset),
                           ZelCommandKind::Memory));
    }
    return VK_SUCCESS;
}

} // namespace zelinternal
