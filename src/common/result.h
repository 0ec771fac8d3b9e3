// The result of a driver operation. The numbers are Vulkan's, but for the general failure, which an entry point turns
// into a code that its command lists (ToVkResult, platform/vk_utils.h).
#pragma once

#include <cstdint>

enum ZelResult : int32_t {
    ZelSuccess = 0,
    ZelNotReady = 1,
    ZelTimeout = 2,
    ZelEventSet = 3,
    ZelEventReset = 4,
    ZelIncomplete = 5,
    ZelErrorOutOfHostMemory = -1,
    ZelErrorOutOfDeviceMemory = -2,
    ZelErrorInitializationFailed = -3,
    ZelErrorDeviceLost = -4,
    ZelErrorMemoryMapFailed = -5,
    ZelErrorLayerNotPresent = -6,
    ZelErrorExtensionNotPresent = -7,
    ZelErrorFeatureNotPresent = -8,
    ZelErrorIncompatibleDriver = -9,
    ZelErrorTooManyObjects = -10,
    ZelErrorFormatNotSupported = -11,
    ZelErrorFragmentedPool = -12,
    ZelErrorOutOfPoolMemory = -1000069000,
    ZelErrorInvalidExternalHandle = -1000072003,

    // Whatever is unsupported, missing or has no code of its own. Vulkan never uses the number: its codes are small, or
    // 1000000000 plus a thousand for each extension. Being negative, it never passes for a success.
    ZelErrorGeneral = -0x40000000,
};

// Returns from the calling function unless the result, of any enumeration whose success is 0, is success.
#define ZEL_TRY(...)                                                                                                   \
    do {                                                                                                               \
        if (const auto zelTryResult = (__VA_ARGS__); static_cast<int32_t>(zelTryResult) != 0) return zelTryResult;     \
    } while (false)
