// What the driver needs of Vulkan on Android and the Vulkan headers lack: the loader's native-buffer interface, and
// the revision of the hardware-buffer extension that this driver implements.
#pragma once

#include <hardware/gralloc.h>
#include <vulkan/vulkan_core.h>

#include <vulkan/vulkan_android.h>

// VK_ANDROID_native_buffer

constexpr auto VK_STRUCTURE_TYPE_NATIVE_BUFFER_ANDROID = static_cast<VkStructureType>(1000010000);
constexpr auto VK_STRUCTURE_TYPE_SWAPCHAIN_IMAGE_CREATE_INFO_ANDROID = static_cast<VkStructureType>(1000010001);
constexpr auto VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENTATION_PROPERTIES_ANDROID =
    static_cast<VkStructureType>(1000010002);

using VkSwapchainImageUsageFlagsANDROID = VkFlags;

struct VkNativeBufferANDROID {
    VkStructureType sType;
    const void* pNext;
    buffer_handle_t handle;
    int stride; // pixels
    int format; // NativeFormat
    int usage;
};

struct VkSwapchainImageCreateInfoANDROID {
    VkStructureType sType;
    const void* pNext;
    VkSwapchainImageUsageFlagsANDROID usage;
};

struct VkPhysicalDevicePresentationPropertiesANDROID {
    VkStructureType sType;
    void* pNext;
    VkBool32 sharedImage;
};

using PFN_vkGetSwapchainGrallocUsage2ANDROID = VkResult (*)(VkDevice device, VkFormat format,
                                                            VkImageUsageFlags imageUsage,
                                                            VkSwapchainImageUsageFlagsANDROID swapchainUsage,
                                                            uint64_t* consumerUsage, uint64_t* producerUsage);
using PFN_vkAcquireImageANDROID = VkResult (*)(VkDevice device, VkImage image, int nativeFenceFd, VkSemaphore semaphore,
                                               VkFence fence);
using PFN_vkQueueSignalReleaseImageANDROID = VkResult (*)(VkQueue queue, uint32_t waitSemaphoreCount,
                                                          const VkSemaphore* waitSemaphores, VkImage image,
                                                          int* nativeFenceFd);

// VK_ANDROID_external_memory_android_hardware_buffer. Later revisions moved these numbers and renamed these commands.

constexpr auto ZelHandleTypeHardwareBuffer = static_cast<VkExternalMemoryHandleTypeFlagBits>(0x80);
constexpr auto ZelStructureTypeHardwareBufferFormatProperties = static_cast<VkStructureType>(1000129005);

using PFN_vkGetMemoryAndroidHardwareBufferPropertiesANDROID = PFN_vkGetAndroidHardwareBufferPropertiesANDROID;
using PFN_vkGetPhysicalDeviceAndroidHardwareBufferUsageANDROID =
    VkResult (*)(VkPhysicalDevice physicalDevice, const VkPhysicalDeviceImageFormatInfo2* info,
                 VkAndroidHardwareBufferUsageANDROID* usage);
