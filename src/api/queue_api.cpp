// The entry points that submit to a queue and wait for it.

#include "api/api_utils.h"
#include "api/entry_points.h"
#include "api/queue_sync.h"
#include "common/int_math.h"
#include "core/recording/command_buffer.h"
#include "device/device.h"
#include "device/submission/queue.h"
#include "diagnostics/bin_log.h"
#include "diagnostics/scope/scope_cmd_buffer_data.h"
#include "platform/debug_output.h"

namespace {

// Feeds batches to a queue in a fixed order: wait semaphores, the command buffers one by one, then
// signal semaphores, with the fence signalled once after the last batch. A failure ends the call
// at that point, so later batches and the fence signal are skipped, while work already submitted
// is not taken back here.
ZelResult SubmitBatch(ZelQueue* queue, const VkSubmitInfo& batch)
{
    ZEL_TRY(InsertWaits(queue, {batch.pWaitSemaphores, batch.waitSemaphoreCount}));
    for (VkCommandBuffer handle : std::span(batch.pCommandBuffers, batch.commandBufferCount)) {
        ZelCommandBuffer* commandBuffer = FromHandle(handle);
        // Patching depends on the target queue and has to precede the SubmitList call that hands
        // the commands over.
        commandBuffer->HwPatchForSubmit(*queue);
        ZEL_BIN_LOG(queue->Device(), DriverFlow, "Submitting Command Buffer: %p to queue %p", commandBuffer, queue);

        ZelGpuScopeCmdBufferData& scopeData = commandBuffer->ScopeData();
        scopeData.PatchScopeBuffer();
        ZEL_TRY(queue->Submit(commandBuffer->SubmitList(), &scopeData));
        scopeData.ReleaseScopeBuffer(queue);
    }
    return InsertSignals(queue, {batch.pSignalSemaphores, batch.signalSemaphoreCount});
}

} // namespace

namespace zelinternal {

VkResult vkQueueSubmit(VkQueue handle, uint32_t batchCount, const VkSubmitInfo* batches, VkFence fence)
{
    const ZelTraceSpan span("vkQueueSubmit", ZelTraceGroupSubmit);
    ZelQueue* queue = FromHandle(handle);
    for (const VkSubmitInfo& batch : std::span(batches, batchCount))
        ZEL_TRY(ToVkResult(SubmitBatch(queue, batch), ZelCommandKind::Submission));
    // With no batches the loop does nothing, yet a fence is still signalled, behind whatever the
    // queue was given earlier.
    return ToVkResult(InsertFenceSignal(queue, fence), ZelCommandKind::Submission);
}

VkResult vkQueueWaitIdle(VkQueue queue)
{
    const ZelTraceSpan span("vkQueueWaitIdle", ZelTraceGroupSubmit);
    return ToVkResult(FromHandle(queue)->WaitIdle(), ZelCommandKind::Submission);
}

} // namespace zelinternal
