#include "android/gralloc.h"

#include <cerrno>

namespace {

std::atomic<GrallocCall> g_failingCall = GrallocCall::None;
std::atomic<size_t> g_openDevices = 0;

int32_t Query(gralloc1_device_t*, GrallocQuery query, buffer_handle_t handle, void* answer)
{
    const AHardwareBuffer* buffer = FindBuffer(handle);
    if (!buffer || GrallocFails(GrallocCall::Query)) return -EINVAL;

    GrallocYuvPlanes planes = buffer->layout.planes;
    for (uint64_t* address : {&planes.luma, &planes.cb, &planes.cr})
        *address += handle->base;

    switch (query) {
    case GrallocQueryColorSpace:
        if (buffer->colorSpace == GrallocColorSpaceUnknown) return -ENODATA;
        *static_cast<GrallocColorSpace*>(answer) = static_cast<GrallocColorSpace>(buffer->colorSpace);
        return 0;
    case GrallocQueryYuvPlanes: *static_cast<GrallocYuvPlanes*>(answer) = planes; return 0;
    case GrallocQueryDataAddress: *static_cast<uint64_t*>(answer) = planes.luma; return 0;
    }
    return -EINVAL;
}

gralloc1_function_pointer_t GetFunction(gralloc1_device_t*, int32_t descriptor)
{
    if (descriptor != GrallocVendorQueryDescriptor || GrallocFails(GrallocCall::GetFunction)) return nullptr;
    return reinterpret_cast<gralloc1_function_pointer_t>(GrallocVendorQuery{Query});
}

int Close(hw_device_t* device)
{
    delete reinterpret_cast<gralloc1_device_t*>(device);
    g_openDevices--;
    return 0;
}

int Open(const hw_module_t* module, const char*, hw_device_t** device)
{
    if (GrallocFails(GrallocCall::Open)) return -ENODEV;

    auto* gralloc = new gralloc1_device_t{
        .common = {.tag = HARDWARE_DEVICE_TAG, .module = module, .close = Close},
        .getCapabilities = [](gralloc1_device_t*, uint32_t* count, int32_t*) { *count = 0; },
        .getFunction = GetFunction,
    };
    *device = &gralloc->common;
    g_openDevices++;
    return 0;
}

constexpr hw_module_methods_t Methods = {.open = Open};

} // namespace

const hw_module_t g_grallocModule = {
    .tag = HARDWARE_MODULE_TAG,
    .id = GRALLOC_HARDWARE_MODULE_ID,
    .name = "Graphics memory stand-in",
    .methods = &Methods,
};

bool GrallocFails(GrallocCall call) { return g_failingCall == call; }

void AndroidControl::FailGralloc(GrallocCall call) { g_failingCall = call; }

size_t AndroidControl::OpenGrallocDevices() { return g_openDevices; }
