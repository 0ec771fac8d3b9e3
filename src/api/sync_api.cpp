// The host's entry points on fences, semaphores and events.

#include "api/api_utils.h"
#include "api/entry_points.h"
#include "device/device.h"
#include "device/submission/event_obj.h"
#include "device/submission/sync_obj.h"

namespace {

// Carries Vulkan's calls on fences, semaphores and events over to the driver's objects. Fences and
// semaphores are both ZelSyncObj, made by one shared template and told apart by their
// ZelObjectType, while events are ZelEventObj and have a creation path of their own. Waits and the
// exchange of file descriptors go to the object behind the handle, and ToVkResult turns the
// outcome into a Vulkan code, guided by the kind of command.
template <typename Handle>
VkResult CreateSyncObj(VkDevice handle, const VkAllocationCallbacks* callbacks, ZelObjectType type, bool signaled,
                       Handle* object)
{
    ZelDevice* device = FromHandle(handle);
    const ZelPushedAllocator allocator(callbacks, ZelScopeObject, device);
    return CreateHandle<ZelSyncObj>({.device = device, .allocator = allocator, .type = type, .signaled = signaled},
                                    object);
}

} // namespace

namespace zelinternal {

VkResult vkCreateFence(VkDevice device, const VkFenceCreateInfo* info, const VkAllocationCallbacks* callbacks,
                       VkFence* fence)
{
    // With flags of 0 the fence starts unsignaled, and a wait on it needs a submission or an
    // import first.
    return CreateSyncObj(device, callbacks, ZelObjectType::Fence, info->flags == VK_FENCE_CREATE_SIGNALED_BIT, fence);
}

void vkDestroyFence(VkDevice device, VkFence fence, const VkAllocationCallbacks* callbacks)
{
    DestroyHandle(FromHandle(device), fence, callbacks);
}

VkResult vkResetFences(VkDevice, uint32_t count, const VkFence* fences)
{
    for (const VkFence fence : std::span(fences, count))
        FromHandle(fence)->Reset();
    return VK_SUCCESS;
}

VkResult vkGetFenceStatus(VkDevice, VkFence fence)
{
    // An unsignaled fence is no failure: Vulkan counts VK_NOT_READY among its success codes.
    return FromHandle(fence)->IsSignaled(true) ? VK_SUCCESS : VK_NOT_READY;
}

VkResult vkWaitForFences(VkDevice device, uint32_t count, const VkFence* fences, VkBool32 waitAll, uint64_t timeout)
{
    // The timeout is passed on unchanged, in Vulkan's nanoseconds, where 0 means a mere look at
    // the state.
    return ToVkResult(waitAll ? ZelSyncObj::WaitForAll(FromHandle(device), {fences, count}, timeout)
                              : ZelSyncObj::WaitForAny({fences, count}, timeout),
                      ZelCommandKind::FenceWait);
}

VkResult vkGetFenceFdKHR(VkDevice, const VkFenceGetFdInfoKHR* info, int* fd)
{
    // Sync files are the one handle type supported here. Another type is refused before the object
    // is touched, and *fd is then left unwritten.
    if (info->handleType != VK_EXTERNAL_FENCE_HANDLE_TYPE_SYNC_FD_BIT) return VK_ERROR_INVALID_EXTERNAL_HANDLE;
    return ToVkResult(FromHandle(info->fence)->ExportFd(fd), ZelCommandKind::Export);
}

VkResult vkImportFenceFdKHR(VkDevice, const VkImportFenceFdInfoKHR* info)
{
    // The null check has to come before the handle is turned into an object to call.
    if (!info->fence || info->handleType != VK_EXTERNAL_FENCE_HANDLE_TYPE_SYNC_FD_BIT) {
        return VK_ERROR_INVALID_EXTERNAL_HANDLE;
    }
    // In Vulkan the driver takes over the descriptor only if the import succeeds, and a sync file
    // descriptor of -1 stands for a payload that is already signaled.
    return ToVkResult(FromHandle(info->fence)->ImportFd(info->fd), ZelCommandKind::Import);
}

VkResult vkCreateSemaphore(VkDevice device, const VkSemaphoreCreateInfo*, const VkAllocationCallbacks* callbacks,
                           VkSemaphore* semaphore)
{
    // Vulkan has no flag for a semaphore that starts signaled, hence the fixed false.
    return CreateSyncObj(device, callbacks, ZelObjectType::Semaphore, false, semaphore);
}

void vkDestroySemaphore(VkDevice device, VkSemaphore semaphore, const VkAllocationCallbacks* callbacks)
{
    DestroyHandle(FromHandle(device), semaphore, callbacks);
}

VkResult vkGetSemaphoreFdKHR(VkDevice, const VkSemaphoreGetFdInfoKHR* info, int* fd)
{
    if (info->handleType != VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_SYNC_FD_BIT) return VK_ERROR_INVALID_EXTERNAL_HANDLE;
    return ToVkResult(FromHandle(info->semaphore)->ExportFd(fd), ZelCommandKind::Export);
}

VkResult vkImportSemaphoreFdKHR(VkDevice, const VkImportSemaphoreFdInfoKHR* info)
{
    // The same two refusals as for fences, again before the descriptor is used, so it stays the
    // caller's.
    if (!info->semaphore || info->handleType != VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_SYNC_FD_BIT) {
        return VK_ERROR_INVALID_EXTERNAL_HANDLE;
    }
    return ToVkResult(FromHandle(info->semaphore)->ImportFd(info->fd), ZelCommandKind::Import);
}

VkResult vkCreateEvent(VkDevice handle, const VkEventCreateInfo*, const VkAllocationCallbacks* callbacks,
                       VkEvent* event)
{
    ZelDevice* device = FromHandle(handle);
    const ZelPushedAllocator allocator(callbacks, ZelScopeObject, device);
    return CreateHandle<ZelEventObj>({.device = device, .allocator = allocator}, event);
}

void vkDestroyEvent(VkDevice device, VkEvent event, const VkAllocationCallbacks* callbacks)
{
    DestroyHandle(FromHandle(device), event, callbacks);
}

// The word holds Vulkan's code of the state, as data that the host or the GPU wrote last, and is handed on as it is.
VkResult vkGetEventStatus(VkDevice, VkEvent event) { return static_cast<VkResult>(FromHandle(event)->Status()); }

VkResult vkSetEvent(VkDevice, VkEvent event)
{
    // This acts on the object directly, with no command buffer or queue involved, and
    // vkGetEventStatus reads the result.
    FromHandle(event)->Set();
    return VK_SUCCESS;
}

VkResult vkResetEvent(VkDevice, VkEvent event)
{
    FromHandle(event)->Reset();
    return VK_SUCCESS;
}

} // namespace zelinternal
