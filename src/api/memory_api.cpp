// The entry points on device memory: allocation, mapping, cache maintenance, import and export.

#include "api/api_utils.h"
#include "api/entry_points.h"
#include "api/format_translation.h"
#include "core/objects/formats/format_utils.h"
#include "core/objects/resources/resource.h"
#include "device/device.h"
#include "device/gpu_adapter.h"
#include "device/memory/mem_obj.h"
#include "device/wsi_android_utils.h"

namespace {

// Returns the buffer or image that the allocation is made for, or null when the chain has no
// dedicated info. The buffer is tried first; Vulkan lets at most one of the two handles be set.
const ZelResource* DedicatedResource(const void* chain)
{
    const auto* info =
        FindInChain<VkMemoryDedicatedAllocateInfo>(chain, VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO);
    if (!info) return nullptr;
    return info->buffer ? FromHandle(info->buffer) : FromHandle(info->image);
}

// Without the structure nothing is to be exported. A request counts as one for a hardware buffer
// only when that is the sole handle type; otherwise it is taken as one for a descriptor.
ZelExportRequest ExportRequest(const void* chain)
{
    const auto* info = FindInChain<VkExportMemoryAllocateInfo>(chain, VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO);
    if (!info) return ZelExportRequest::None;
    return info->handleTypes == ZelHandleTypeHardwareBuffer ? ZelExportRequest::HardwareBuffer : ZelExportRequest::Fd;
}

// Adjusts a description that already holds the size, alignment and flags of the chosen memory
// type. The resource and the export request must be read first, since the choice of memory kind at
// the end depends on both.
void ReadExternalMemoryChain(const void* chain, ZelMemObjCreateData& data)
{
    data.resource = DedicatedResource(chain);
    data.metadata = data.resource ? data.resource->SurfaceMetadata() : nullptr;
    data.flags.exportRequest = ExportRequest(chain);

    const auto* fd = FindInChain<VkImportMemoryFdInfoKHR>(chain, VK_STRUCTURE_TYPE_IMPORT_MEMORY_FD_INFO_KHR);
    const auto* buffer = FindInChain<VkImportAndroidHardwareBufferInfoANDROID>(
        chain, VK_STRUCTURE_TYPE_IMPORT_ANDROID_HARDWARE_BUFFER_INFO_ANDROID);
    if (fd) data.fd = fd->fd;
    if (buffer) data.hardwareBuffer = buffer->buffer;
    // If both kinds of import were in the chain, the hardware buffer would decide the kind.
    // Without an import externalKind is left alone, even for an export.
    if (fd || buffer) data.flags.externalKind = buffer ? ZelExternalMemKind::HardwareBuffer : ZelExternalMemKind::Fd;

    // Without a resource there is no metadata block to share, so a request for a descriptor gives ordinary memory.
    const ZelExportRequest request = data.flags.exportRequest;
    if (fd || buffer || request == ZelExportRequest::HardwareBuffer ||
        (request == ZelExportRequest::Fd && data.resource)) {
        data.flags.kind = ZelMemKind::External;
        data.flags.cacheMode = ZelCacheMode::Uncached;
    }
}

// Turns all ranges into driver records first and then hands them over in a single CacheOp call.
// Flush and invalidate differ only in the type passed through.
ZelResult MaintainCache(ZelDevice* device, std::span<const VkMappedMemoryRange> ranges, ZelCacheOpType type)
{
    ZelArray<ZelMappedMemoryRange> records;
    ZEL_TRY(records.Allocate(device->Allocator(), ZelScopeCommand, ranges.size()));
    std::transform(ranges.begin(), ranges.end(), records.begin(), [](const VkMappedMemoryRange& range) {
        ZelMemObj* memory = FromHandle(range.memory);
        // VK_WHOLE_SIZE means from the offset to the end of the memory object. For a 4096-byte
        // object and offset 1024 the record covers 3072 bytes. The offset must lie within the
        // object for the subtraction to hold.
        return ZelMappedMemoryRange{memory, range.offset,
                                    range.size == VK_WHOLE_SIZE ? memory->Size() - range.offset : range.size};
    });
    ZelMemObj::CacheOp(device, records, type);
    return ZelSuccess;
}

VkFormatFeatureFlags HardwareBufferFeatures(const ZelGpuAdapter& adapter,
                                            const ZelExternalMemoryHardwareBufferProperties& buffer)
{
    const ZelFormatProperties properties =
        adapter.FormatUtils().GetDeviceFormatProperties(adapter.Settings(), buffer.format);
    // With an unknown format neither image tiling applies, and the buffer features are given
    // instead.
    if (buffer.format == ZPX_FORMAT_UNKNOWN) return properties.bufferFeatures;

    // Memory offered as external coherent is treated as host-visible and gets the features of
    // linear tiling; otherwise those of optimal tiling are reported.
    const bool hostVisible = (buffer.memoryTypeBits & Bit(ZelMemoryTypeExternalCoherent)) != 0;
    return hostVisible ? properties.linearTilingFeatures : properties.optimalTilingFeatures;
}

} // namespace

namespace zelinternal {

VkResult vkAllocateMemory(VkDevice handle, const VkMemoryAllocateInfo* info, const VkAllocationCallbacks* callbacks,
                          VkDeviceMemory* memory)
{
    ZelDevice* device = FromHandle(handle);
    const ZelPushedAllocator allocator(callbacks, ZelScopeObject, device);
    // The same index picks the driver's record and Vulkan's property flags, so both tables must
    // list the memory types in the same order.
    const ZelMemoryTypeInfo& type = device->Adapter()->MemoryTypeInfo(info->memoryTypeIndex);
    const VkMemoryPropertyFlags properties =
        device->Adapter()->MemoryProperties().memoryTypes[info->memoryTypeIndex].propertyFlags;

    ZelMemObjCreateData data = {
        .device = device,
        .allocator = allocator,
        .size = info->allocationSize,
        .alignment = type.alignment,
        .granule = type.alignment,
        .flags = {.kind = type.kind,
                  .cacheMode = type.cacheMode,
                  .hostVisible = (properties & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0},
    };
    // Runs after the values from the memory type are in place, because it replaces the kind and
    // cache mode for external memory.
    ReadExternalMemoryChain(info->pNext, data);

    *memory = VK_NULL_HANDLE;
    return CreateHandle<ZelMemObj>(data, memory, ZelCommandKind::Allocation);
}

void vkFreeMemory(VkDevice device, VkDeviceMemory memory, const VkAllocationCallbacks* callbacks)
{
    DestroyHandle(FromHandle(device), memory, callbacks);
}

VkResult vkMapMemory(VkDevice, VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize size, VkMemoryMapFlags,
                     void** address)
{
    return ToVkResult(FromHandle(memory)->Map(offset, size, address), ZelCommandKind::Mapping);
}

void vkUnmapMemory(VkDevice, VkDeviceMemory memory) { FromHandle(memory)->Unmap(); }

VkResult vkFlushMappedMemoryRanges(VkDevice device, uint32_t count, const VkMappedMemoryRange* ranges)
{
    return ToVkResult(MaintainCache(FromHandle(device), {ranges, count}, ZelCacheOpType::Flush),
                      ZelCommandKind::Memory);
}

VkResult vkInvalidateMappedMemoryRanges(VkDevice device, uint32_t count, const VkMappedMemoryRange* ranges)
{
    return ToVkResult(MaintainCache(FromHandle(device), {ranges, count}, ZelCacheOpType::Invalidate),
                      ZelCommandKind::Memory);
}

void vkGetDeviceMemoryCommitment(VkDevice, VkDeviceMemory memory, VkDeviceSize* committed)
{
    *committed = FromHandle(memory)->CommittedSize();
}

// Grants all four kinds of peer access whatever the arguments. The group query puts a single
// device in each group, so there is no second device whose memory would need a limit.
void vkGetDeviceGroupPeerMemoryFeatures(VkDevice, uint32_t, uint32_t, uint32_t, VkPeerMemoryFeatureFlags* features)
{
    *features = VK_PEER_MEMORY_FEATURE_COPY_SRC_BIT | VK_PEER_MEMORY_FEATURE_COPY_DST_BIT |
                VK_PEER_MEMORY_FEATURE_GENERIC_SRC_BIT | VK_PEER_MEMORY_FEATURE_GENERIC_DST_BIT;
}

VkResult vkGetMemoryFdKHR(VkDevice, const VkMemoryGetFdInfoKHR* info, int* fd)
{
    *fd = FromHandle(info->memory)->ExportFd();
    // ExportFd signals failure with -1, which is passed on as an out-of-memory error.
    return *fd != -1 ? VK_SUCCESS : VK_ERROR_OUT_OF_HOST_MEMORY;
}

VkResult vkGetMemoryFdPropertiesKHR(VkDevice, VkExternalMemoryHandleTypeFlagBits handleType, int fd,
                                    VkMemoryFdPropertiesKHR* properties)
{
    // A descriptor that cannot be imported is no error here: the call still succeeds, and an empty
    // mask says that no memory type fits. An opaque descriptor 5 gives the bits of the two
    // external types.
    const bool importable = handleType == VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT && fd != -1;
    properties->memoryTypeBits = importable ? Bit(ZelMemoryTypeExternal) | Bit(ZelMemoryTypeExternalCoherent) : 0;
    return VK_SUCCESS;
}

VkResult vkGetMemoryAndroidHardwareBufferANDROID(VkDevice, const VkMemoryGetAndroidHardwareBufferInfoANDROID* info,
                                                 AHardwareBuffer** buffer)
{
    *buffer = FromHandle(info->memory)->ExportHardwareBuffer();
    return *buffer ? VK_SUCCESS : VK_ERROR_OUT_OF_HOST_MEMORY;
}

VkResult vkGetMemoryAndroidHardwareBufferPropertiesANDROID(VkDevice device, const AHardwareBuffer* buffer,
                                                           VkAndroidHardwareBufferPropertiesANDROID* properties)
{
    const ZelGpuAdapter& adapter = *FromHandle(device)->Adapter();
    const ZelExternalMemoryHardwareBufferProperties info = adapter.AndroidUtils().FillHardwareBufferProperties(buffer);
    properties->allocationSize = info.allocationSize;
    properties->memoryTypeBits = info.memoryTypeBits;

    // The format structure is optional. Links of other types are passed over untouched, and the
    // features are looked up only if the caller chained the structure.
    for (VkBaseOutStructure& link : ChainLinks(properties->pNext)) {
        if (link.sType != ZelStructureTypeHardwareBufferFormatProperties) continue;
        auto& format = LinkAs<VkAndroidHardwareBufferFormatPropertiesANDROID>(link);
        format.format = ZpxPixelFormatToVkFormat(info.format);
        format.formatFeatures = HardwareBufferFeatures(adapter, info);
        format.suggestedYcbcrModel = info.suggestedYcbcrModel;
        format.suggestedYcbcrRange = info.suggestedYcbcrRange;
        format.suggestedXChromaOffset = info.suggestedXChromaOffset;
        format.suggestedYChromaOffset = info.suggestedYChromaOffset;
    }
    return VK_SUCCESS;
}

// The usage with which the driver would itself allocate a hardware buffer for such an image.
VkResult vkGetPhysicalDeviceAndroidHardwareBufferUsageANDROID(VkPhysicalDevice,
                                                              const VkPhysicalDeviceImageFormatInfo2* info,
                                                              VkAndroidHardwareBufferUsageANDROID* usage)
{
    // The bits are gathered from zero, so a value left in the structure has no effect. A sampled
    // colour attachment with optimal tiling gets NativeUsageGpuSampled |
    // NativeUsageGpuColorOutput; linear tiling would add NativeUsageCpuAccess.
    uint64_t& bits = usage->androidHardwareBufferUsage;
    bits = 0;
    if (info->usage & VK_IMAGE_USAGE_SAMPLED_BIT) bits |= NativeUsageGpuSampled;
    if (info->usage & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) bits |= NativeUsageGpuColorOutput;
    if (info->tiling == VK_IMAGE_TILING_LINEAR) bits |= NativeUsageCpuAccess;
    return VK_SUCCESS;
}

} // namespace zelinternal
