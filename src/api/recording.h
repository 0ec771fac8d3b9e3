// How every vkCmd* entry point reaches its command buffer.
#pragma once

#include "core/recording/command_buffer.h"
#include "platform/handle.h"

// Null once the recording has failed: the command is then dropped, and vkEndCommandBuffer reports the failure.
inline ZelCommandBuffer* Recording(VkCommandBuffer handle)
{
    ZelCommandBuffer* commandBuffer = FromHandle(handle);
    return commandBuffer->HasFailed() ? nullptr : commandBuffer;
}
