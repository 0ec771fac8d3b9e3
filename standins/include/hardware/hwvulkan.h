// The device record of the Vulkan hardware module: the three commands from which a loader reaches all others.
#pragma once

#include <hardware/hardware.h>
#include <vulkan/vulkan_core.h>

inline constexpr char HWVULKAN_HARDWARE_MODULE_ID[] = "vulkan";

struct hwvulkan_device_t {
    hw_device_t common;
    PFN_vkEnumerateInstanceExtensionProperties EnumerateInstanceExtensionProperties;
    PFN_vkCreateInstance CreateInstance;
    PFN_vkGetInstanceProcAddr GetInstanceProcAddr;
};
static_assert(sizeof(hwvulkan_device_t) == 144);
