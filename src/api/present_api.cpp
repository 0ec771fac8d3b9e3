// VK_ANDROID_native_buffer: what the loader's swapchain needs of the driver.

#include "api/api_utils.h"
#include "api/entry_points.h"
#include "common/int_math.h"
#include "device/device.h"
#include "device/submission/queue.h"
#include "device/submission/sync_obj.h"
#include "diagnostics/bin_log.h"

#include <hardware/gralloc.h>

namespace zelinternal {

// Answers the three calls the Android loader makes around a swapchain image: which gralloc usage
// to allocate it with, how to wait for it on acquire, and how to hand it back. Acquire imports the
// native fence fd into a semaphore and a fence, while release goes the other way, from wait
// semaphores to a native fence fd through the queue.
VkResult vkGetSwapchainGrallocUsage2ANDROID(VkDevice, VkFormat, VkImageUsageFlags imageUsage,
                                            VkSwapchainImageUsageFlagsANDROID, uint64_t* consumerUsage,
                                            uint64_t* producerUsage)
{
    *consumerUsage = NativeUsageGpuSampled;
    *producerUsage = NativeUsageGpuColorOutput;

    // Shaders cannot store to a compressed image.
    if (!(imageUsage & VK_IMAGE_USAGE_STORAGE_BIT)) *producerUsage |= NativeUsageCompressed;
    return VK_SUCCESS;
}

VkResult vkAcquireImageANDROID(VkDevice device, VkImage image, int nativeFenceFd, VkSemaphore semaphore, VkFence fence)
{
    // The %X conversion takes 32 bits, so a 64-bit handle such as 0x7B12345678 is logged as its
    // low half, 12345678.
    ZEL_BIN_LOG(FromHandle(device), DriverFlow, "Acquire image %16X", Low32(reinterpret_cast<uintptr_t>(image)));
    FromHandle(device)->UpdateOnDemandScope();
    return ToVkResult(ZelSyncObj::ImportAcquireFence(nativeFenceFd, FromHandle(semaphore), FromHandle(fence)),
                      ZelCommandKind::Submission);
}

VkResult vkQueueSignalReleaseImageANDROID(VkQueue queue, uint32_t waitSemaphoreCount, const VkSemaphore* waitSemaphores,
                                          VkImage image, int* nativeFenceFd)
{
    return ToVkResult(FromHandle(queue)->SignalReleaseImage({waitSemaphores, waitSemaphoreCount}, image, nativeFenceFd),
                      ZelCommandKind::Submission);
}

} // namespace zelinternal
