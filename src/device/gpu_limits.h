// The version, limits and features that a settings record amounts to, as Vulkan reports them.
#pragma once

#include <vulkan/vulkan_core.h>

struct ZelSettings;

VkPhysicalDeviceLimits ZelLimitsFromSettings(const ZelSettings& settings);
VkPhysicalDeviceFeatures ZelFeaturesFromSettings(const ZelSettings& settings);
VkPhysicalDeviceSparseProperties ZelSparsePropertiesFromSettings(const ZelSettings& settings);
uint32_t ZelApiVersionFromSettings(const ZelSettings& settings);

// The patch number is not compared.
bool ZelSupportsApiVersion(const ZelSettings& settings, uint32_t version);
