// The Vulkan entry points, each declared with the type of its PFN_ pointer, and their look-up by name.
#pragma once

#include "platform/vk_android.h"

#include <type_traits>

struct ZelSettings;

// The driver also offers this command as part of Vulkan 1.1.
using PFN_vkCmdPushDescriptorSetWithTemplate = PFN_vkCmdPushDescriptorSetWithTemplateKHR;

// VK_VELT_profiling
using PFN_tmxGetProcAddressVELT = PFN_vkVoidFunction (*)(uint32_t functionId);

namespace zelinternal {

#define ZEL_CORE(name, ...) std::remove_pointer_t<PFN_##name> name;
#define ZEL_EXTENSION ZEL_CORE
#define ZEL_ALIAS(...)
#include "api/entry_points.inc"

} // namespace zelinternal

// Letter case does not matter. Null for an unknown name, and for a command that the settings do not offer; without
// settings only Vulkan 1.0 is offered.
PFN_vkVoidFunction VkConvVkProcPnameToZelFuncPtr(const ZelSettings* settings, const char* name);
