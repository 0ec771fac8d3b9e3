// The chunks of every stream of a recorded command buffer, for tests and benchmarks that read what was written.
#pragma once

#include "core/recording/command_buffer.h"
#include "device/memory/managed_buf.h"
#include "platform/handle.h"

// Calls visit(type, chunk) for each chunk, stream by stream in the order of the stream types, chunk by chunk.
template <typename Visit>
void ForEachRecordedChunk(VkCommandBuffer commands, Visit&& visit)
{
    const ZelCommandBuffer& recorded = *FromHandle(commands);
    for (uint32_t index = 0; index < ZelBufferManagedTypeCount; index++) {
        const auto type = static_cast<ZelBufferManagedType>(index);
        if (!recorded.HasStream(type)) continue;
        for (const ZelBufferDesc* chunk : recorded.Stream(type).GetChainBufDescList().Items<ZelBufferDesc>())
            visit(type, *chunk);
    }
}
