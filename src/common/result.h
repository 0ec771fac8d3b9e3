// The result of a driver operation. The numbers are Vulkan's, so an entry point hands them on unchanged.
#pragma once

#include <cstdint>

enum ZelResult : int32_t {
    ZelSuccess = 0,
    ZelNotReady = 1,
    ZelTimeout = 2,
    ZelEventSet = 3,
    ZelEventReset = 4,
    ZelIncomplete = 5,
    ZelErrorGeneral = 5, // whatever is unsupported, missing or has no code of its own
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
};

// Returns from the calling function unless the result, of any enumeration whose success is 0, is success.
#define ZEL_TRY(...)                                                                                                   \
    do {                                                                                                               \
        if (const auto zelTryResult = (__VA_ARGS__); static_cast<int32_t>(zelTryResult) != 0) return zelTryResult;     \
    } while (false)
