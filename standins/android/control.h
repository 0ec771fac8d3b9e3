// What tests can set in and read back from the Android stand-in. Properties are set with property_set.
#pragma once

#include <android/hardware_buffer.h>
#include <cutils/properties.h>

#include <string>
#include <vector>

enum class GrallocCall { None, GetModule, Open, GetFunction, Query, Allocate };

class AndroidControl {
public:
    // Forgets the log and the trace, turns tracing and failures off, and reads KORVIA_PROPERTIES again.
    static void Reset();

    // The records since the last call, oldest first, each as "<tag>: <text>".
    static std::vector<std::string> TakeLog();

    // Turns the graphics tag on or off. No other thread may be tracing.
    static void EnableTracing(bool enable = true);

    // The events since the last call: "B|name", "E", "S|name|cookie", "F|name|cookie" and "C|name|value".
    static std::vector<std::string> TakeTrace();

    // Makes every call of this kind fail from now on.
    static void FailGralloc(GrallocCall call);
    static size_t OpenGrallocDevices();

    // Tests get gralloc buffers, those of a swapchain too, from AHardwareBuffer_allocate. NativeUsageCompressed without
    // CPU access gives a compressed one. Every layout is aligned for tiling, so a test may set GrallocHandleTiled.
    static private_handle_t& HandleOf(AHardwareBuffer* buffer);
    static void SetColorSpace(AHardwareBuffer* buffer, int32_t colorSpace);
    static size_t LiveBuffers();

private:
    static void ResetProperties();
};
