// Stands in for the Android loader: opens the driver as a hardware module and offers it to the desktop Vulkan loader.
#include <hardware/hwvulkan.h>

#include <algorithm>
#include <atomic>
#include <string_view>

namespace {

// From this version on, a driver must accept whatever API version the application asks for.
constexpr uint32_t InterfaceVersion = 5;

std::atomic<PFN_vkCreateDevice> g_createDevice = nullptr;

const hwvulkan_device_t* OpenDriver()
{
    const hw_module_t* module = nullptr;
    hw_device_t* device = nullptr;
    if (hw_get_module(HWVULKAN_HARDWARE_MODULE_ID, &module) != 0 || module->methods->open(module, "vk0", &device) != 0)
        return nullptr;
    return reinterpret_cast<const hwvulkan_device_t*>(device);
}

const hwvulkan_device_t* Driver()
{
    static const hwvulkan_device_t* const driver = OpenDriver();
    return driver;
}

// The driver's general failure is positive, which the desktop loader and its applications may take for success.
VkResult ToCreationResult(VkResult result) { return result > VK_SUCCESS ? VK_ERROR_INITIALIZATION_FAILED : result; }

uint32_t DriverApiVersion()
{
    uint32_t version = VK_API_VERSION_1_0;
    const PFN_vkVoidFunction enumerate = Driver()->GetInstanceProcAddr(nullptr, "vkEnumerateInstanceVersion");
    reinterpret_cast<PFN_vkEnumerateInstanceVersion>(enumerate)(&version);
    return version;
}

VkResult CreateInstance(const VkInstanceCreateInfo* info, const VkAllocationCallbacks* callbacks, VkInstance* instance)
{
    VkInstanceCreateInfo clampedInfo = *info;
    VkApplicationInfo application = {};
    if (info->pApplicationInfo) {
        application = *info->pApplicationInfo;
        application.apiVersion = std::min(application.apiVersion, DriverApiVersion());
        clampedInfo.pApplicationInfo = &application;
    }
    return ToCreationResult(Driver()->CreateInstance(&clampedInfo, callbacks, instance));
}

VkResult CreateDevice(VkPhysicalDevice physicalDevice, const VkDeviceCreateInfo* info,
                      const VkAllocationCallbacks* callbacks, VkDevice* device)
{
    return ToCreationResult(g_createDevice.load()(physicalDevice, info, callbacks, device));
}

} // namespace

extern "C" VkResult vk_icdNegotiateLoaderICDInterfaceVersion(uint32_t* version)
{
    *version = std::min(*version, InterfaceVersion);
    return Driver() ? VK_SUCCESS : VK_ERROR_INCOMPATIBLE_DRIVER;
}

extern "C" PFN_vkVoidFunction vk_icdGetInstanceProcAddr(VkInstance instance, const char* name)
{
    const PFN_vkVoidFunction function = Driver() ? Driver()->GetInstanceProcAddr(instance, name) : nullptr;
    if (!function) return nullptr;

    const std::string_view command = name;
    if (command == "vkCreateInstance") return reinterpret_cast<PFN_vkVoidFunction>(CreateInstance);
    if (command == "vkCreateDevice") {
        g_createDevice = reinterpret_cast<PFN_vkCreateDevice>(function);
        return reinterpret_cast<PFN_vkVoidFunction>(CreateDevice);
    }
    return function;
}
