// Between Vulkan's formats and the driver's.
#pragma once

#include "common/pixel_format.h"

#include <vulkan/vulkan_core.h>

// Each gives its unknown format for one that the other side lacks.
_ZPXPIXELFORMAT VkFormatToZpxPixelFormat(VkFormat format);
VkFormat ZpxPixelFormatToVkFormat(_ZPXPIXELFORMAT format);
