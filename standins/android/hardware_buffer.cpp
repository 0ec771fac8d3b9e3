#include "android/gralloc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

namespace {

std::mutex g_mutex;
std::map<uint64_t, std::unique_ptr<AHardwareBuffer>> g_buffers; // by base address

std::optional<private_handle_t> AllocateMemory(const BufferLayout& layout)
{
    const int fd = memfd_create("gralloc", MFD_CLOEXEC);
    if (fd < 0) return std::nullopt;

    void* base = MAP_FAILED;
    if (ftruncate(fd, layout.size) == 0) base = mmap(nullptr, layout.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        close(fd);
        return std::nullopt;
    }

    return private_handle_t{
        .fd = fd,
        .flags = layout.compressed ? GrallocHandleIon | GrallocHandleCompressed : GrallocHandleIon,
        .width = layout.width,
        .height = layout.height,
        .format = layout.format,
        .size = layout.size,
        .base = reinterpret_cast<uint64_t>(base),
    };
}

} // namespace

int AHardwareBuffer_allocate(const AHardwareBuffer_Desc* description, AHardwareBuffer** result)
{
    const std::optional<BufferLayout> layout = LayOutBuffer(*description);
    if (!layout) return -EINVAL;
    const auto handle = GrallocFails(GrallocCall::Allocate) ? std::nullopt : AllocateMemory(*layout);
    if (!handle) return -ENOMEM;

    auto buffer = std::make_unique<AHardwareBuffer>();
    buffer->handle = *handle;
    buffer->layout = *layout;
    buffer->description = *description;
    buffer->description.stride = layout->width;
    *result = buffer.get();

    const std::lock_guard lock(g_mutex);
    g_buffers[handle->base] = std::move(buffer);
    return 0;
}

void AHardwareBuffer_acquire(AHardwareBuffer* buffer) { buffer->references++; }

void AHardwareBuffer_release(AHardwareBuffer* buffer)
{
    if (--buffer->references != 0) return;

    const std::lock_guard lock(g_mutex);
    const uint64_t base = buffer->handle.base;
    munmap(reinterpret_cast<void*>(base), buffer->layout.size);
    close(buffer->handle.fd);
    g_buffers.erase(base);
}

void AHardwareBuffer_describe(const AHardwareBuffer* buffer, AHardwareBuffer_Desc* description)
{
    *description = buffer->description;
}

const ANativeWindowBuffer* AHardwareBuffer_to_ANativeWindowBuffer(const AHardwareBuffer* buffer)
{
    return &buffer->windowBuffer;
}

const AHardwareBuffer* FindBuffer(buffer_handle_t handle)
{
    const std::lock_guard lock(g_mutex);
    const auto entry = g_buffers.find(handle->base);
    return entry != g_buffers.end() ? entry->second.get() : nullptr;
}

private_handle_t& AndroidControl::HandleOf(AHardwareBuffer* buffer) { return buffer->handle; }

void AndroidControl::SetColorSpace(AHardwareBuffer* buffer, int32_t colorSpace) { buffer->colorSpace = colorSpace; }

size_t AndroidControl::LiveBuffers()
{
    const std::lock_guard lock(g_mutex);
    return g_buffers.size();
}
