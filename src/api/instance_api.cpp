// Instances, and the enumeration of extensions, layers and physical devices.
#include "device/instance.h"

#include "api/api_utils.h"
#include "api/entry_points.h"
#include "device/extensions.h"
#include "device/gpu_adapter.h"
#include "device/gpu_limits.h"
#include "diagnostics/tmx_server.h"

namespace {

// A version of 0, or no application info at all, asks for no particular version and skips the
// version check; the extension list is still checked.
ZelResult CheckRequest(const ZelSettings& settings, const VkInstanceCreateInfo& info)
{
    const uint32_t version = info.pApplicationInfo ? info.pApplicationInfo->apiVersion : 0;
    if (version != 0 && !ZelSupportsApiVersion(settings, version)) return ZelErrorIncompatibleDriver;
    return CheckExtensions(settings, ZelExtensionKind::Instance,
                           {info.ppEnabledExtensionNames, info.enabledExtensionCount});
}

} // namespace

namespace zelinternal {

VkResult vkCreateInstance(const VkInstanceCreateInfo* info, const VkAllocationCallbacks* callbacks, VkInstance* handle)
{
    // What may be asked for depends on the GPU, so the request is checked against a finished instance.
    const ZelPushedAllocator allocator(callbacks, ZelScopeInstance, nullptr);
    ZelInstance* instance = nullptr;
    ZelResult result = ZelCreate(instance, {.allocator = allocator});
    if (result == ZelSuccess) result = CheckRequest(instance->Settings(), *info);
    // Reached both when creation failed and when the request was refused. The instance is dropped
    // here because the application gets no handle with which to destroy it; *handle stays
    // unwritten.
    if (result != ZelSuccess) {
        ZelDrop(instance);
        return ToVkResult(result, ZelCommandKind::InstanceSetup);
    }

    *handle = ToHandle<VkInstance>(instance);
    TmxServer::Initialize();
    return VK_SUCCESS;
}

void vkDestroyInstance(VkInstance instance, const VkAllocationCallbacks* callbacks)
{
    // No device is passed, since an instance stands above its devices.
    DestroyHandle(nullptr, instance, callbacks, ZelScopeInstance);
}

PFN_vkVoidFunction tmxGetProcAddressVELT(uint32_t functionId)
{
    return TmxServer::GetProcAddress(static_cast<TmxFuncId>(functionId));
}

VkResult vkEnumerateInstanceVersion(uint32_t* version)
{
    // This command takes no instance, so an adapter is built just for the question and dropped
    // before returning. Without an adapter the version reads 1.0, while the failure still goes
    // through ToVkResult.
    ZelGpuAdapter* adapter = nullptr;
    const ZelResult result = ZelCreate(adapter, {.scope = ZelScopeCommand});
    *version = adapter ? adapter->Properties().apiVersion : VK_API_VERSION_1_0;
    ZelDrop(adapter);
    return ToVkResult(result, ZelCommandKind::Version);
}

// No physical device is known at this point, hence the null allocator and settings. The layer name
// is ignored because the driver offers no layers.
VkResult vkEnumerateInstanceExtensionProperties(const char*, uint32_t* count, VkExtensionProperties* properties)
{
    return ToVkResult(EnumerateExtensions(nullptr, count, properties, nullptr, ZelExtensionKind::Instance),
                      ZelCommandKind::Enumeration);
}

// Unlike the instance query, this one passes on the allocator and settings of the adapter that was
// asked about.
VkResult vkEnumerateDeviceExtensionProperties(VkPhysicalDevice physicalDevice, const char*, uint32_t* count,
                                              VkExtensionProperties* properties)
{
    const ZelGpuAdapter* adapter = FromHandle(physicalDevice);
    return ToVkResult(
        EnumerateExtensions(adapter->Allocator(), count, properties, &adapter->Settings(), ZelExtensionKind::Device),
        ZelCommandKind::Enumeration);
}

// Reports zero layers on the counting and the filling call alike, so the array is never touched.
VkResult vkEnumerateInstanceLayerProperties(uint32_t* count, VkLayerProperties*)
{
    *count = 0;
    return VK_SUCCESS;
}

VkResult vkEnumerateDeviceLayerProperties(VkPhysicalDevice, uint32_t* count, VkLayerProperties* properties)
{
    return vkEnumerateInstanceLayerProperties(count, properties);
}

VkResult vkEnumeratePhysicalDevices(VkInstance instance, uint32_t* count, VkPhysicalDevice* physicalDevices)
{
    const auto adapters = FromHandle(instance)->Adapters();
    return Enumerate(adapters.size(), count, physicalDevices,
                     [&](VkPhysicalDevice& handle, uint32_t i) { handle = ToHandle<VkPhysicalDevice>(adapters[i]); });
}

// Puts each adapter in a group of its own. With two adapters the call offers two groups, each with
// physicalDeviceCount 1 and its adapter in slot 0.
VkResult vkEnumeratePhysicalDeviceGroups(VkInstance instance, uint32_t* count, VkPhysicalDeviceGroupProperties* groups)
{
    const auto adapters = FromHandle(instance)->Adapters();
    return Enumerate(adapters.size(), count, groups, [&](VkPhysicalDeviceGroupProperties& group, uint32_t i) {
        group.physicalDeviceCount = 1;
        group.physicalDevices[0] = ToHandle<VkPhysicalDevice>(adapters[i]);
        // Subset allocation means choosing among a group's devices, and a group of one leaves no
        // choice.
        group.subsetAllocation = VK_FALSE;
    });
}

} // namespace zelinternal
