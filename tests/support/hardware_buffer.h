// A gralloc buffer for a test, which can also stand for a swapchain image.
#pragma once

#include "android/control.h"
#include "platform/vk_android.h"

#include <stdexcept>

// Owns one reference to the buffer, which the destructor releases; copying is deleted so that it
// is released once. If the allocation fails the constructor throws, and the destructor does not
// run.
class TestHardwareBuffer {
public:
    TestHardwareBuffer(uint32_t format, uint32_t width, uint32_t height, uint64_t usage = NativeUsageGpuSampled)
    {
        const AHardwareBuffer_Desc description = {width, height, 1, format, usage};
        if (AHardwareBuffer_allocate(&description, &m_buffer) != 0) throw std::runtime_error("no such gralloc buffer");
    }
    TestHardwareBuffer(const TestHardwareBuffer&) = delete;
    TestHardwareBuffer& operator=(const TestHardwareBuffer&) = delete;
    ~TestHardwareBuffer() { AHardwareBuffer_release(m_buffer); }

    operator AHardwareBuffer*() const { return m_buffer; }
    private_handle_t& Handle() const { return AndroidControl::HandleOf(m_buffer); }

    // As the loader chains it to a VkImageCreateInfo.
    VkNativeBufferANDROID NativeBuffer() const
    {
        // The handle is a pointer to the one that HandleOf gives for this buffer, not a copy, so
        // the result is meant for use while this object lives.
        return {
            .sType = VK_STRUCTURE_TYPE_NATIVE_BUFFER_ANDROID,
            .handle = &Handle(),
            .stride = static_cast<int>(Handle().width),
            .format = static_cast<int>(Handle().format),
        };
    }

private:
    AHardwareBuffer* m_buffer = nullptr;
};
