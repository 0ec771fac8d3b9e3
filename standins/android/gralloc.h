// What the gralloc module, the hardware buffers and the module look-up of the Android stand-in share.
#pragma once

#include "android/control.h"

#include <atomic>
#include <optional>

// Where the planes of a buffer lie. Flag buffers, if there are any, come directly in front of their planes.
struct BufferLayout {
    uint32_t format = NativeFormatNone; // never implementation-defined
    uint32_t width = 0;                 // elements, aligned
    uint32_t height = 0;
    uint32_t size = 0;
    bool compressed = false;
    GrallocYuvPlanes planes = {}; // offsets in place of addresses; a format of one plane has only luma
};

// Nothing for a description that cannot be met.
std::optional<BufferLayout> LayOutBuffer(const AHardwareBuffer_Desc& description);

struct AHardwareBuffer {
    private_handle_t handle = {};
    ANativeWindowBuffer windowBuffer = {&handle};
    AHardwareBuffer_Desc description = {};
    BufferLayout layout;
    int32_t colorSpace = GrallocColorSpaceUnknown;
    std::atomic<uint32_t> references = 1;
};

// Null unless the handle is that of a live buffer, or a copy of it.
const AHardwareBuffer* FindBuffer(buffer_handle_t handle);

bool GrallocFails(GrallocCall call);

extern const hw_module_t g_grallocModule;
