// The hardware module through which the Android loader opens the driver. HMI is the library's only export.
#include "api/entry_points.h"

#include <hardware/hwvulkan.h>

#include <cstdlib>

namespace {

constexpr uint32_t DeviceRecordVersion = 0x00010000;

// The loader never closes the device, so its record lasts as long as the process.
int open_vk(const hw_module_t* module, const char*, hw_device_t** device)
{
    auto* record = static_cast<hwvulkan_device_t*>(calloc(1, sizeof(hwvulkan_device_t)));
    if (!record) return -1;

    *record = {
        .common = {.tag = HARDWARE_DEVICE_TAG, .version = DeviceRecordVersion, .module = module},
        .EnumerateInstanceExtensionProperties = zelinternal::vkEnumerateInstanceExtensionProperties,
        .CreateInstance = zelinternal::vkCreateInstance,
        .GetInstanceProcAddr = zelinternal::vkGetInstanceProcAddr,
    };
    *device = &record->common;
    return 0;
}

constexpr hw_module_methods_t Methods = {.open = open_vk};

} // namespace

extern "C" {

// Not const: the platform writes its library handle into the record.
[[gnu::visibility("default")]] hw_module_t HMI = {
    .tag = HARDWARE_MODULE_TAG,
    .module_api_version = 1,
    .hal_api_version = 0,
    .id = HWVULKAN_HARDWARE_MODULE_ID,
    .name = "Vulkan VLX",
    .author = "Veltrona Technologies, Inc",
    .methods = &Methods,
};
}
