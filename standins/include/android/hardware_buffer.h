// Android hardware buffers: reference-counted gralloc buffers.
#pragma once

#include <hardware/gralloc.h>

struct AHardwareBuffer;

struct AHardwareBuffer_Desc {
    uint32_t width;
    uint32_t height;
    uint32_t layers;
    uint32_t format; // NativeFormat
    uint64_t usage;  // NativeUsage
    uint32_t stride; // pixels; only AHardwareBuffer_describe fills it
};

struct ANativeWindowBuffer {
    buffer_handle_t handle;
};

extern "C" {

// Returns 0 and a buffer with one reference on success.
int AHardwareBuffer_allocate(const AHardwareBuffer_Desc* description, AHardwareBuffer** buffer);
void AHardwareBuffer_acquire(AHardwareBuffer* buffer);
void AHardwareBuffer_release(AHardwareBuffer* buffer);
void AHardwareBuffer_describe(const AHardwareBuffer* buffer, AHardwareBuffer_Desc* description);
const ANativeWindowBuffer* AHardwareBuffer_to_ANativeWindowBuffer(const AHardwareBuffer* buffer);
}
