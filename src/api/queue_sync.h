// The semaphores and the fence around a batch of queue work. Each function stops at the first failure.
#pragma once

#include "device/submission/sync_obj.h"
#include "platform/handle.h"

inline ZelResult InsertWaits(ZelQueue* queue, std::span<const VkSemaphore> semaphores)
{
    for (const VkSemaphore semaphore : semaphores)
        ZEL_TRY(FromHandle(semaphore)->InsertWaitCmd(queue));
    return ZelSuccess;
}

inline ZelResult InsertSignals(const ZelQueue* queue, std::span<const VkSemaphore> semaphores)
{
    for (const VkSemaphore semaphore : semaphores)
        ZEL_TRY(FromHandle(semaphore)->InsertSignalCmd(queue));
    return ZelSuccess;
}

// The fence may be null.
inline ZelResult InsertFenceSignal(const ZelQueue* queue, VkFence fence)
{
    return fence ? FromHandle(fence)->InsertSignalCmd(queue) : ZelSuccess;
}
