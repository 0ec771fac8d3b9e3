// The fixed table of Vulkan extensions, whose rows the settings switch on and off.
#pragma once

#include "common/result.h"
#include "platform/allocator.h"

#include <span>

struct ZelSettings;

enum class ZelExtensionKind : uint32_t { Device, Instance };

// Count-then-fill over the advertised extensions. Without settings it builds those that can be known without a GPU.
ZelResult EnumerateExtensions(const ZelAllocatorStack* allocator, uint32_t* count, VkExtensionProperties* properties,
                              const ZelSettings* settings, ZelExtensionKind kind);

// ZelErrorExtensionNotPresent unless every name is an enabled extension of the kind, advertised or not.
ZelResult CheckExtensions(const ZelSettings& settings, ZelExtensionKind kind, std::span<const char* const> names);
