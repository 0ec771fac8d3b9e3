// The glue to Android's graphics buffers: maps them for the GPU, allocates them, and describes their formats and
// planes.
#pragma once

#include "common/pixel_format.h"
#include "platform/object.h"
#include "platform/vk_android.h"

#include <android/hardware_buffer.h>

class ZelFormatUtils;
class ZelResource;
class ZelWsiAndroidUtils;
struct ZelMemoryFlags;
struct ZelSubResource;
struct krn_memdesc;

struct ZelExternalMemoryHardwareBufferProperties {
    uint64_t allocationSize = 0;
    uint32_t memoryTypeBits = 0;
    _ZPXPIXELFORMAT format = ZPX_FORMAT_UNKNOWN; // unknown for a blob
    VkSamplerYcbcrModelConversion suggestedYcbcrModel = VK_SAMPLER_YCBCR_MODEL_CONVERSION_YCBCR_601;
    VkSamplerYcbcrRange suggestedYcbcrRange = VK_SAMPLER_YCBCR_RANGE_ITU_NARROW;
    VkChromaLocation suggestedXChromaOffset = VK_CHROMA_LOCATION_MIDPOINT;
    VkChromaLocation suggestedYChromaOffset = VK_CHROMA_LOCATION_MIDPOINT;
};

struct ZelWsiAndroidUtilsCreateData {
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeInstance;
    ZelWsiAndroidUtils* result = nullptr;
};

class ZelWsiAndroidUtils final : public ZelObject {
public:
    using CreateData = ZelWsiAndroidUtilsCreateData;

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelWsiAndroidUtils>(data); }
    explicit ZelWsiAndroidUtils(const CreateData& data) : ZelObject(ZelObjectType::Internal, data.allocator, data.scope)
    {
    }
    ZelResult Init(const CreateData& data);

    // The revision of VK_ANDROID_native_buffer.
    static constexpr uint32_t GetNativeBufferVersion() { return 7; }

    // Both give 0 for a format that the other side lacks.
    static _ZPXPIXELFORMAT GetZpxFormatFromNativeFormat(uint32_t nativeFormat);
    static NativeFormat GetHardwareBufferFormat(_ZPXPIXELFORMAT format);

    // Resolves NativeFormatImplementationDefined.
    static uint32_t GetNativeBufferFormat(uint32_t nativeFormat, const private_handle_t& handle);

    // Null for a null buffer.
    static buffer_handle_t GetHardwareBufferPrivateHandle(const AHardwareBuffer* buffer);
    static buffer_handle_t GetVkBufferPrivateHandle(const VkNativeBufferANDROID* buffer);

    // Logs what is missing.
    static bool IsValidVkNativeBuffer(const VkNativeBufferANDROID* buffer);

    // These import a buffer into the GPU's address space. The last two take null, and fail on it.
    static ZelResult MapNativeBuffer(const private_handle_t& handle, krn_memdesc& descriptor);
    static ZelResult MapVkNativeBuffer(const VkNativeBufferANDROID* buffer, krn_memdesc& descriptor);
    static ZelResult MapAHardwareBuffer(const AHardwareBuffer* buffer, krn_memdesc& descriptor);

    // Shaped like the resource, or a blob of `size` bytes without one. Null when it cannot be had.
    static AHardwareBuffer* AllocAHardwareBuffer(uint64_t size, const ZelResource* resource,
                                                 const ZelMemoryFlags& flags);
    static void AcquireAHardwareBuffer(AHardwareBuffer* buffer) { AHardwareBuffer_acquire(buffer); }
    static void ReleaseAHardwareBuffer(AHardwareBuffer* buffer) { AHardwareBuffer_release(buffer); }

    ZelExternalMemoryHardwareBufferProperties FillHardwareBufferProperties(const AHardwareBuffer* buffer) const;

    // These describe a buffer as the first mip level of a resource.
    ZelResult FillVkNativeSubResourceInfo(const ZelFormatUtils& formatUtils, const VkNativeBufferANDROID* buffer,
                                          VkExtent2D crop, ZelSubResource& level) const;
    ZelResult FillAHardwareSubResourceInfo(const ZelFormatUtils& formatUtils, const AHardwareBuffer* buffer,
                                           ZelSubResource& level) const;

private:
    ~ZelWsiAndroidUtils() override;

    // `stride` is in elements.
    ZelResult FillSubResourceInfo(const ZelFormatUtils& formatUtils, const private_handle_t& handle,
                                  _ZPXPIXELFORMAT format, VkExtent2D extent, uint32_t stride,
                                  ZelSubResource& level) const;

    bool Query(GrallocQuery query, const private_handle_t& handle, void* answer) const
    {
        return m_vendorQuery(m_gralloc, query, &handle, answer) == 0;
    }

    gralloc1_device_t* m_gralloc = nullptr;
    GrallocVendorQuery m_vendorQuery = nullptr;
};
