// The hardware buffers behind memory that an application wants to export.
#include "device/wsi_android_utils.h"

#include "core/objects/resources/resource.h"
#include "device/memory/mem_obj.h"

namespace {

AHardwareBuffer_Desc DescribeImage(const ZelResource& image)
{
    const ZelSubResource& level = image.SubResource(0);
    AHardwareBuffer_Desc description = {
        .width = level.width,
        .height = level.height,
        .layers = level.depth,
        .format = ZelWsiAndroidUtils::GetHardwareBufferFormat(image.Format()),
    };
    // Usage starts at zero and collects only what the image's own flags ask for; CPU access is
    // left to the caller.
    if (image.BindFlags() & ZelBindSampled) description.usage |= NativeUsageGpuSampled;
    if (image.BindFlags() & ZelBindColorTarget) description.usage |= NativeUsageGpuColorOutput;
    if (image.Flags().compressed) description.usage |= NativeUsageCompressed;
    return description;
}

} // namespace

AHardwareBuffer* ZelWsiAndroidUtils::AllocAHardwareBuffer(uint64_t size, const ZelResource* resource,
                                                          const ZelMemoryFlags& flags)
{
    // A blob's size is its 32-bit width, and no gralloc buffer is larger.
    if (size > UINT32_MAX) return nullptr;

    AHardwareBuffer_Desc description = {
        .width = static_cast<uint32_t>(size),
        .height = 1,
        .layers = 1,
        .format = NativeFormatBlob,
        .usage = NativeUsageGpuDataBuffer,
    };
    // An image replaces the whole blob description, usage included, so the CPU access bit has to
    // be added after this line. A buffer resource stays a blob.
    if (resource && resource->Dimension() != ZelResDimensionBuffer) description = DescribeImage(*resource);
    // With a resource, its tiling decides and the memory flags are ignored; only a linear one gets
    // CPU access.
    if (resource ? !resource->IsTiled() : flags.hostVisible) description.usage |= NativeUsageCpuAccess;

    AHardwareBuffer* buffer = nullptr;
    // The allocation comes with one reference, which the caller gives back through
    // ReleaseAHardwareBuffer.
    return AHardwareBuffer_allocate(&description, &buffer) == 0 ? buffer : nullptr;
}
