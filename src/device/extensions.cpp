#include "device/extensions.h"

#include "platform/settings/environment.h"
#include "platform/vk_utils.h"

#include <cstring>

namespace {

// In the order of ZelExtension.
constexpr std::array ExtensionNames = {
    "VK_ANDROID_native_buffer",
    "VK_KHR_get_physical_device_properties2",
    "VK_KHR_surface",
    "VK_KHR_swapchain",
    "VK_KHR_win32_surface",
    "VK_KHR_maintenance1",
    "VK_KHR_maintenance2",
    "VK_KHR_maintenance3",
    "VK_KHR_multiview",
    "VK_KHR_variable_pointers",
    "VK_KHR_16bit_storage",
    "VK_KHR_storage_buffer_storage_class",
    "VK_KHR_relaxed_block_layout",
    "VK_KHR_get_memory_requirements2",
    "VK_KHR_dedicated_allocation",
    "VK_KHR_external_memory_capabilities",
    "VK_KHR_external_memory",
    "VK_KHR_external_memory_fd",
    "VK_KHR_external_semaphore_capabilities",
    "VK_KHR_external_semaphore",
    "VK_KHR_external_semaphore_fd",
    "VK_KHR_external_fence_capabilities",
    "VK_KHR_external_fence",
    "VK_KHR_external_fence_fd",
    "VK_KHR_sampler_ycbcr_conversion",
    "VK_KHR_bind_memory2",
    "VK_KHR_shader_draw_parameters",
    "VK_KHR_push_descriptor",
    "VK_KHR_descriptor_update_template",
    "VK_KHR_sampler_mirror_clamp_to_edge",
    "VK_VELT_profiling",
    "VK_ANDROID_external_memory_android_hardware_buffer",
    "VK_KHR_device_group_creation",
    "VK_KHR_device_group",
};
static_assert(ExtensionNames.size() == ZelExtensionCount);

bool IsOffered(const ZelSettings& settings, uint32_t row, ZelExtensionKind kind)
{
    return settings.ExtensionEnabled[row] == 1 && settings.ExtensionIsInstance[row] == static_cast<uint32_t>(kind);
}

bool IsOffered(const ZelSettings& settings, const char* name, ZelExtensionKind kind)
{
    for (uint32_t row = 0; row < ZelExtensionCount; row++) {
        if (IsOffered(settings, row, kind) && strcmp(ExtensionNames[row], name) == 0) return true;
    }
    return false;
}

ZelResult ListExtensions(const ZelSettings& settings, ZelExtensionKind kind, uint32_t* count,
                         VkExtensionProperties* properties)
{
    std::array<uint32_t, ZelExtensionCount> rows = {};
    size_t listed = 0;
    for (uint32_t row = 0; row < ZelExtensionCount; row++) {
        if (IsOffered(settings, row, kind) && !settings.ExtensionNotAdvertised[row]) rows[listed++] = row;
    }

    return static_cast<ZelResult>(
        Enumerate(listed, count, properties, [&](VkExtensionProperties& extension, uint32_t i) {
            strcpy(extension.extensionName, ExtensionNames[rows[i]]);
            extension.specVersion = settings.ExtensionSpecVersion[rows[i]];
        }));
}

} // namespace

ZelResult EnumerateExtensions(const ZelAllocatorStack* allocator, uint32_t* count, VkExtensionProperties* properties,
                              const ZelSettings* settings, ZelExtensionKind kind)
{
    if (settings) return ListExtensions(*settings, kind, count, properties);

    ZelEnvironment* environment = nullptr;
    ZEL_TRY(ZelCreate(environment, {.allocator = allocator, .scope = ZelScopeCommand}));
    const ZelResult result = ListExtensions(environment->Settings(), kind, count, properties);
    ZelDrop(environment);
    return result;
}

ZelResult CheckExtensions(const ZelSettings& settings, ZelExtensionKind kind, std::span<const char* const> names)
{
    for (const char* name : names) {
        if (!IsOffered(settings, name, kind)) return ZelErrorExtensionNotPresent;
    }
    return ZelSuccess;
}
