// The gralloc 1 module of Korvia devices: its buffer handles, pixel formats and vendor query.
#pragma once

#include <hardware/hardware.h>

inline constexpr char GRALLOC_HARDWARE_MODULE_ID[] = "gralloc";

// Hardware buffers use the same numbers.
enum NativeFormat : uint32_t {
    NativeFormatNone = 0,
    NativeFormatRgba8888 = 1,
    NativeFormatRgbx8888 = 2,
    NativeFormatRgb565 = 4,
    NativeFormatBgra8888 = 5,
    NativeFormatRgba5551 = 6,
    NativeFormatRgba4444 = 7,
    NativeFormatYCbCr422Sp = 16,
    NativeFormatYCrCb420Sp = 17,
    NativeFormatRgbaFp16 = 22,
    NativeFormatBlob = 33,
    NativeFormatImplementationDefined = 34, // the handle tells what gralloc chose
    NativeFormatRgba1010102 = 43,
    NativeFormatYCbCr420Sp = 0x109,
    NativeFormatYCbCrVendor = 0x10B,
    NativeFormatR8 = 0x10D,
    NativeFormatRg88 = 0x10E,
    NativeFormatYCrCb420SpAlt = 0x114,
    NativeFormatAstcFirst = 0x93B0, // the 2D footprints, from 4x4 to 12x12
    NativeFormatAstcLast = 0x93BD,
    NativeFormatAstcSrgbFirst = 0x93D0,
    NativeFormatAstcSrgbLast = 0x93DD,
    NativeFormatYv12 = 0x32315659,
    NativeFormatYCbCr420SpAlt1 = 0x7FA30C04,
    NativeFormatYCbCr420SpAlt2 = 0x7FA30C06,
};

// Hardware buffers use these too.
enum NativeUsage : uint64_t {
    NativeUsageCpuAccess = 0xFF,
    NativeUsageGpuSampled = 0x100,
    NativeUsageGpuColorOutput = 0x200,
    NativeUsageGpuDataBuffer = 0x1000000,
    NativeUsageCompressed = 0x10000000, // MKTZ
};

enum GrallocHandleFlags : uint32_t {
    GrallocHandleIon = 0x8,
    GrallocHandleTiled = 0x2000000,
    GrallocHandleCompressed = 0x8000000, // and therefore tiled
};

struct private_handle_t {
    uint32_t reserved0[3];
    int32_t fd;
    uint32_t reserved16[2];
    uint32_t flags;
    uint32_t width; // aligned: the row pitch in pixels
    uint32_t height;
    uint32_t reserved36[2];
    uint32_t format;
    uint32_t reserved48;
    uint32_t size; // bytes
    uint32_t offset;
    uint32_t reserved60;
    uint64_t base; // where this process has mapped the buffer
};
static_assert(offsetof(private_handle_t, fd) == 12 && offsetof(private_handle_t, flags) == 24 &&
              offsetof(private_handle_t, format) == 44 && offsetof(private_handle_t, size) == 52 &&
              offsetof(private_handle_t, base) == 64);

using buffer_handle_t = const private_handle_t*;

using gralloc1_function_pointer_t = void (*)();

struct gralloc1_device_t {
    hw_device_t common;
    void (*getCapabilities)(gralloc1_device_t* device, uint32_t* count, int32_t* capabilities);
    gralloc1_function_pointer_t (*getFunction)(gralloc1_device_t* device, int32_t descriptor);
};

constexpr int32_t GrallocVendorQueryDescriptor = 4096;

enum GrallocQuery : int32_t {
    GrallocQueryColorSpace = 6,   // into a GrallocColorSpace
    GrallocQueryYuvPlanes = 7,    // into a GrallocYuvPlanes
    GrallocQueryDataAddress = 10, // into a uint64_t
};

enum GrallocColorSpace : int32_t {
    GrallocColorSpaceUnknown = -1,
    GrallocColorSpace601,
    GrallocColorSpace601Full,
    GrallocColorSpace709,
    GrallocColorSpace2020,
    GrallocColorSpace2020Full,
};

// Where Cb and Cr share a plane, both addresses are that of the plane.
struct GrallocYuvPlanes {
    uint64_t luma; // addresses
    uint64_t cb;
    uint64_t cr;
    uint64_t lumaStride; // bytes
    uint64_t chromaStride;
};

// Returns 0 on success.
using GrallocVendorQuery = int32_t (*)(gralloc1_device_t* device, GrallocQuery query, buffer_handle_t handle,
                                       void* answer);
