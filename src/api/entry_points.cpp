#include "api/entry_points.h"

#include "api/api_utils.h"
#include "device/device.h"
#include "device/gpu_adapter.h"
#include "device/gpu_limits.h"
#include "device/instance.h"
#include "platform/settings/settings.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

struct EntryPoint {
    std::string_view name;
    std::optional<ZelExtension> extension;
    uint32_t minVersion = VK_API_VERSION_1_0;
};

constexpr EntryPoint EntryPoints[] = {
#define ZEL_CORE(name, version) {#name, std::nullopt, VK_API_VERSION_##version},
#define ZEL_EXTENSION(name, extension) {#name, extension},
#define ZEL_ALIAS(name, extension, function) {#name, extension},
#include "api/entry_points.inc"
};

// Row for row with EntryPoints, but apart from it: these casts would keep it from being checked at compile time.
const PFN_vkVoidFunction Functions[] = {
#define ZEL_CORE(name, ...) reinterpret_cast<PFN_vkVoidFunction>(zelinternal::name),
#define ZEL_EXTENSION ZEL_CORE
#define ZEL_ALIAS(name, extension, function) ZEL_CORE(function)
#include "api/entry_points.inc"
};

// Independent of the application's locale.
constexpr bool SortsBefore(std::string_view first, std::string_view second)
{
    constexpr auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return std::ranges::lexicographical_compare(first, second, {}, lower, lower);
}

static_assert(std::size(EntryPoints) == 206 && std::ranges::is_sorted(EntryPoints, SortsBefore, &EntryPoint::name));

const EntryPoint* FindEntryPoint(std::string_view name)
{
    const EntryPoint* row = std::ranges::lower_bound(EntryPoints, name, SortsBefore, &EntryPoint::name);
    return row != std::end(EntryPoints) && !SortsBefore(name, row->name) ? row : nullptr;
}

PFN_vkVoidFunction FunctionOf(const EntryPoint* row) { return Functions[row - EntryPoints]; }

bool IsOffered(const EntryPoint& row, const ZelSettings* settings)
{
    if (row.extension) return settings && settings->ExtensionEnabled[*row.extension] == 1;
    return row.minVersion == VK_API_VERSION_1_0 || (settings && ZelSupportsApiVersion(*settings, row.minVersion));
}

// The commands that need no instance, which are offered whatever the version.
bool IsGlobalCommand(std::string_view name)
{
    return name == "vkEnumerateInstanceVersion" || name == "vkEnumerateInstanceExtensionProperties" ||
           name == "vkEnumerateInstanceLayerProperties" || name == "vkCreateInstance";
}

} // namespace

PFN_vkVoidFunction VkConvVkProcPnameToZelFuncPtr(const ZelSettings* settings, const char* name)
{
    const EntryPoint* row = FindEntryPoint(name);
    return row && IsOffered(*row, settings) ? FunctionOf(row) : nullptr;
}

namespace zelinternal {

PFN_vkVoidFunction vkGetInstanceProcAddr(VkInstance instance, const char* name)
{
    if (!name) return nullptr;
    if (!instance) return IsGlobalCommand(name) ? FunctionOf(FindEntryPoint(name)) : nullptr;
    return VkConvVkProcPnameToZelFuncPtr(&FromHandle(instance)->Settings(), name);
}

PFN_vkVoidFunction vkGetDeviceProcAddr(VkDevice device, const char* name)
{
    if (!device || !name) return nullptr;
    return VkConvVkProcPnameToZelFuncPtr(&FromHandle(device)->Settings(), name);
}

} // namespace zelinternal
