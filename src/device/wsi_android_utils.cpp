/*
 * Turns Android graphics buffers into what the rest of the driver works with: GPU mappings, pixel
 * formats, memory properties and sub-resource layouts. Init opens the gralloc device and fetches
 * its vendor query function, which the const Fill methods need; the static lookups and Map methods
 * work without an instance. A buffer is first reduced to its private handle, whose fields then
 * feed the mapping and the layout. Both layout paths resolve a format and end in
 * FillSubResourceInfo, which asks gralloc where the data lies and fills in one entry per plane.
 */
#include "device/wsi_android_utils.h"

#include "common/int_math.h"
#include "core/objects/formats/format_utils.h"
#include "device/gpu_adapter.h"
#include "platform/debug_output.h"

namespace {

struct FormatPair {
    NativeFormat native;
    _ZPXPIXELFORMAT format;
};

// The formats in which hardware buffers are allocated, and so also imported.
constexpr FormatPair HardwareBufferFormats[] = {
    {NativeFormatRgba8888, ZPX_FORMAT_R8G8B8A8_UNORM},
    {NativeFormatRgb565, ZPX_FORMAT_B5G6R5_UNORM},
    {NativeFormatRgbaFp16, ZPX_FORMAT_R16G16B16A16_FLOAT},
    {NativeFormatRgba1010102, ZPX_FORMAT_R10G10B10A2_UNORM},
};

// Several native formats can share a ZPX format here, such as the three that give NV12, so a
// backward search would be ambiguous. GetHardwareBufferFormat reads only the table above, where
// each ZPX format occurs once.
constexpr FormatPair ImportOnlyFormats[] = {
    {NativeFormatRgbx8888, ZPX_FORMAT_R8G8B8X8_UNORM},
    {NativeFormatBgra8888, ZPX_FORMAT_B8G8R8A8_UNORM},
    {NativeFormatRgba5551, ZPX_FORMAT_RGBA_5551},
    {NativeFormatRgba4444, ZPX_FORMAT_RGBA_4444},
    {NativeFormatYCbCr422Sp, ZPX_FORMAT_YUY2},
    {NativeFormatYCrCb420Sp, ZPX_FORMAT_YCrCb_420_SP},
    {NativeFormatYCbCr420Sp, ZPX_FORMAT_NV12},
    {NativeFormatYCbCrVendor, ZPX_FORMAT_YCBCR_VENDOR},
    {NativeFormatR8, ZPX_FORMAT_R8_UNORM},
    {NativeFormatRg88, ZPX_FORMAT_R8G8_UNORM},
    {NativeFormatYCrCb420SpAlt, ZPX_FORMAT_YCrCb_420_SP},
    {NativeFormatYv12, ZPX_FORMAT_YV12},
    {NativeFormatYCbCr420SpAlt1, ZPX_FORMAT_NV12},
    {NativeFormatYCbCr420SpAlt2, ZPX_FORMAT_NV12},
};

ZelSubResourcePlane VideoPlane(const private_handle_t& handle, const GrallocYuvPlanes& planes, _ZPXPIXELFORMAT format,
                               uint32_t index)
{
    // Plane 0 is luma, 1 is Cb and 2 is Cr. Gralloc answers with addresses, so subtracting the
    // handle's base gives the offset within the buffer.
    const std::array addresses = {planes.luma, planes.cb, planes.cr};
    const ZpxPlaneShift shift = ZpxPlaneSubsampling(format, index);
    // The width is in blocks: 1920 with a shift of 1 gives 960 texels, or 480 blocks if a block is
    // two texels wide. Strides are used as they come, without the multiplication by element size
    // that other formats get in FillSubResourceInfo.
    return {
        .offset = addresses[index] - handle.base,
        .width = DivRoundUp(handle.width >> shift.x, ZpxBlockOf(format).width),
        .height = handle.height >> shift.y,
        .rowPitch = Low32(index == 0 ? planes.lumaStride : planes.chromaStride),
    };
}

// The tests are separate because one colour space can change both fields:
// GrallocColorSpace2020Full sets the model and the range, while GrallocColorSpace601Full sets only
// the range. Spaces not named here keep the defaults, BT.601 with narrow range.
void SuggestConversion(GrallocColorSpace colorSpace, ZelExternalMemoryHardwareBufferProperties& properties)
{
    if (colorSpace == GrallocColorSpace709)
        properties.suggestedYcbcrModel = VK_SAMPLER_YCBCR_MODEL_CONVERSION_YCBCR_709;
    if (IsAnyOf(colorSpace, GrallocColorSpace2020, GrallocColorSpace2020Full))
        properties.suggestedYcbcrModel = VK_SAMPLER_YCBCR_MODEL_CONVERSION_YCBCR_2020;
    if (IsAnyOf(colorSpace, GrallocColorSpace601Full, GrallocColorSpace2020Full))
        properties.suggestedYcbcrRange = VK_SAMPLER_YCBCR_RANGE_ITU_FULL;
}

AHardwareBuffer_Desc Describe(const AHardwareBuffer* buffer)
{
    AHardwareBuffer_Desc description = {};
    AHardwareBuffer_describe(buffer, &description);
    return description;
}

} // namespace

ZelResult ZelWsiAndroidUtils::Init(const CreateData&)
{
    const hw_module_t* module = nullptr;
    if (hw_get_module(GRALLOC_HARDWARE_MODULE_ID, &module) != 0 || !module) return ZelErrorOutOfHostMemory;

    hw_device_t* device = nullptr;
    if (module->methods->open(module, GRALLOC_HARDWARE_MODULE_ID, &device) != 0 || !device)
        return ZelErrorOutOfHostMemory;
    // The cast works because gralloc1_device_t begins with its hw_device_t. The pointer is stored
    // before the query function is looked up, so the destructor can close the device when that
    // lookup fails.
    m_gralloc = reinterpret_cast<gralloc1_device_t*>(device);

    m_vendorQuery =
        reinterpret_cast<GrallocVendorQuery>(m_gralloc->getFunction(m_gralloc, GrallocVendorQueryDescriptor));
    return m_vendorQuery ? ZelSuccess : ZelErrorIncompatibleDriver;
}

ZelWsiAndroidUtils::~ZelWsiAndroidUtils()
{
    if (m_gralloc) m_gralloc->common.close(&m_gralloc->common);
}

_ZPXPIXELFORMAT ZelWsiAndroidUtils::GetZpxFormatFromNativeFormat(uint32_t nativeFormat)
{
    // The ASTC ranges are mapped by distance from their first member, so both enumerations must
    // list the block sizes in the same order: NativeFormatAstcFirst + 2 becomes
    // ZPX_FORMAT_ASTC_4x4_UNORM_BLOCK + 2.
    if (nativeFormat >= NativeFormatAstcFirst && nativeFormat <= NativeFormatAstcLast)
        return static_cast<_ZPXPIXELFORMAT>(ZPX_FORMAT_ASTC_4x4_UNORM_BLOCK + nativeFormat - NativeFormatAstcFirst);
    if (nativeFormat >= NativeFormatAstcSrgbFirst && nativeFormat <= NativeFormatAstcSrgbLast)
        return static_cast<_ZPXPIXELFORMAT>(ZPX_FORMAT_ASTC_4x4_SRGB_BLOCK + nativeFormat - NativeFormatAstcSrgbFirst);

    for (const std::span<const FormatPair> table :
         {std::span<const FormatPair>(HardwareBufferFormats), {ImportOnlyFormats}}) {
        for (const FormatPair& pair : table) {
            if (pair.native == nativeFormat) return pair.format;
        }
    }
    return ZPX_FORMAT_UNKNOWN;
}

NativeFormat ZelWsiAndroidUtils::GetHardwareBufferFormat(_ZPXPIXELFORMAT format)
{
    // Import-only formats are not found: ZPX_FORMAT_NV12 gives NativeFormatNone, though a native
    // NV12 buffer can be imported.
    for (const FormatPair& pair : HardwareBufferFormats) {
        if (pair.format == format) return pair.native;
    }
    return NativeFormatNone;
}

uint32_t ZelWsiAndroidUtils::GetNativeBufferFormat(uint32_t nativeFormat, const private_handle_t& handle)
{
    return nativeFormat == NativeFormatImplementationDefined ? handle.format : nativeFormat;
}

buffer_handle_t ZelWsiAndroidUtils::GetHardwareBufferPrivateHandle(const AHardwareBuffer* buffer)
{
    return buffer ? AHardwareBuffer_to_ANativeWindowBuffer(buffer)->handle : nullptr;
}

buffer_handle_t ZelWsiAndroidUtils::GetVkBufferPrivateHandle(const VkNativeBufferANDROID* buffer)
{
    return buffer ? buffer->handle : nullptr;
}

bool ZelWsiAndroidUtils::IsValidVkNativeBuffer(const VkNativeBufferANDROID* buffer)
{
    if (!buffer) {
        ZelOsUtils::LogSystem("%s: VkNativeBufferANDROID is NULL", __func__);
    } else if (!buffer->handle) {
        ZelOsUtils::LogSystem("%s: Buffer has a NULL handle", __func__);
    }
    return buffer && buffer->handle;
}

ZelResult ZelWsiAndroidUtils::MapNativeBuffer(const private_handle_t& handle, krn_memdesc& descriptor)
{
    // The mapping below is requested as KrnExternalMemoryIon, so other kinds of handle are turned
    // away first.
    if (!(handle.flags & GrallocHandleIon)) {
        ZelOsUtils::LogSystem("%s: Buffer is not an ION buffer", __func__);
        return ZelErrorGeneral;
    }

    const int status =
        KrnMemoryMapFdWrapper(handle.fd, reinterpret_cast<void*>(handle.base), handle.size, handle.offset,
                              KrnExternalMemoryIon, &descriptor, KrnMemoryTypeNativeBuffer << KrnMemoryTypeShift);
    // A mapping that reports no host address gets one from the handle. The offset was passed
    // separately from the base and so has to be added here.
    if (!descriptor.hostAddress) descriptor.hostAddress = reinterpret_cast<void*>(handle.base + handle.offset);

    const ZelResult result = KrnStatusToZelResult(status);
    if (result != ZelSuccess) ZelOsUtils::LogSystem("%s: Map memory failed!", __func__);
    return result;
}

ZelResult ZelWsiAndroidUtils::MapVkNativeBuffer(const VkNativeBufferANDROID* buffer, krn_memdesc& descriptor)
{
    const buffer_handle_t handle = GetVkBufferPrivateHandle(buffer);
    return handle ? MapNativeBuffer(*handle, descriptor) : ZelErrorGeneral;
}

ZelResult ZelWsiAndroidUtils::MapAHardwareBuffer(const AHardwareBuffer* buffer, krn_memdesc& descriptor)
{
    const buffer_handle_t handle = GetHardwareBufferPrivateHandle(buffer);
    return handle ? MapNativeBuffer(*handle, descriptor) : ZelErrorGeneral;
}

ZelExternalMemoryHardwareBufferProperties
ZelWsiAndroidUtils::FillHardwareBufferProperties(const AHardwareBuffer* buffer) const
{
    ZelExternalMemoryHardwareBufferProperties properties;
    const buffer_handle_t handle = GetHardwareBufferPrivateHandle(buffer);
    // A null buffer returns the defaults, whose zero allocationSize and memoryTypeBits are the
    // only sign of failure.
    if (!handle) return properties;

    const AHardwareBuffer_Desc description = Describe(buffer);
    properties.allocationSize = handle->size;
    properties.memoryTypeBits = Bit(ZelMemoryTypeExternal);
    if (description.usage & NativeUsageCpuAccess) properties.memoryTypeBits |= Bit(ZelMemoryTypeExternalCoherent);
    if (description.format != NativeFormatBlob) properties.format = GetZpxFormatFromNativeFormat(handle->format);

    // A buffer without a colour space fails the query, and keeps the defaults.
    GrallocColorSpace colorSpace = GrallocColorSpaceUnknown;
    Query(GrallocQueryColorSpace, *handle, &colorSpace);
    SuggestConversion(colorSpace, properties);
    return properties;
}

ZelResult ZelWsiAndroidUtils::FillVkNativeSubResourceInfo(const ZelFormatUtils& formatUtils,
                                                          const VkNativeBufferANDROID* buffer, VkExtent2D crop,
                                                          ZelSubResource& level) const
{
    if (!IsValidVkNativeBuffer(buffer)) return ZelErrorInitializationFailed;

    const _ZPXPIXELFORMAT format = GetZpxFormatFromNativeFormat(GetNativeBufferFormat(buffer->format, *buffer->handle));
    if (format == ZPX_FORMAT_UNKNOWN) {
        ZEL_DBG_MSG(ZelDebugGroupError, "%s: Native buffer format unknown!", __func__);
        return ZelErrorGeneral;
    }
    return FillSubResourceInfo(formatUtils, *buffer->handle, format, crop, buffer->stride, level);
}

ZelResult ZelWsiAndroidUtils::FillAHardwareSubResourceInfo(const ZelFormatUtils& formatUtils,
                                                           const AHardwareBuffer* buffer, ZelSubResource& level) const
{
    const buffer_handle_t handle = GetHardwareBufferPrivateHandle(buffer);
    if (!handle) return ZelErrorGeneral;

    const AHardwareBuffer_Desc description = Describe(buffer);
    // A blob has no pixel format and is laid out as bytes, so a 4096-byte one becomes a level 4096
    // wide and 1 high.
    const _ZPXPIXELFORMAT format =
        description.format == NativeFormatBlob ? ZPX_FORMAT_R8_UINT : GetZpxFormatFromNativeFormat(handle->format);
    if (format == ZPX_FORMAT_UNKNOWN) return ZelErrorGeneral;
    return FillSubResourceInfo(formatUtils, *handle, format, {description.width, description.height},
                               description.stride, level);
}

ZelResult ZelWsiAndroidUtils::FillSubResourceInfo(const ZelFormatUtils& formatUtils, const private_handle_t& handle,
                                                  _ZPXPIXELFORMAT format, VkExtent2D extent, uint32_t stride,
                                                  ZelSubResource& level) const
{
    // The format picks the query: video formats need an address for each plane, others a single
    // data address. A failed query returns before level is touched.
    const bool isVideo = ZpxIsYCbCr(format);
    GrallocYuvPlanes videoPlanes = {};
    uint64_t dataAddress = 0;
    if (!(isVideo ? Query(GrallocQueryYuvPlanes, handle, &videoPlanes)
                  : Query(GrallocQueryDataAddress, handle, &dataAddress)))
        return ZelErrorGeneral;

    // The level takes the caller's extent, which may be a crop, while the planes below take the
    // allocated size from the handle. Compressed buffers count as tiled even without the tiled
    // flag.
    level = {
        .width = extent.width,
        .height = extent.height,
        .depth = 1,
        .hasFlagBuffer = (handle.flags & GrallocHandleCompressed) != 0,
        .tileMode =
            handle.flags & (GrallocHandleTiled | GrallocHandleCompressed) ? ZelTileModeTiled : ZelTileModeLinear,
        .size = handle.size,
        .planeCount = formatUtils.GetPlaneCount(format),
    };
    for (uint32_t i = 0; i < level.planeCount; i++) {
        ZelSubResourcePlane& plane = level.planes[i];
        if (isVideo) {
            plane = VideoPlane(handle, videoPlanes, format, i);
        } else {
            // The stride is in elements: 1088 at 4 bytes each gives a row pitch of 4352. The
            // offset is the distance of the data from the handle's base.
            plane = {.offset = dataAddress - handle.base,
                     .width = handle.width,
                     .height = handle.height,
                     .rowPitch = stride * ZpxBytesPerElement(format)};
        }
        // Taken from the plane's own format, since planes of one video format can differ in
        // element size.
        plane.bytesPerElement = ZpxBytesPerElement(formatUtils.GetPlaneFormat(format, i));
        // Both branches must have set the height and the row pitch by now: 1080 rows of 4352 bytes
        // give 4,700,160.
        plane.slicePitch = plane.height * plane.rowPitch;
    }
    return ZelSuccess;
}
