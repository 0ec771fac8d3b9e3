// Work for a queue without command buffers: hand-written packets in a submit list.
#pragma once

#include "device/memory/chained_ib1_descriptors.h"
#include "device/submission/queue.h"
#include "support/device_fixture.h"

class QueueFixture : public DriverTest {
protected:
    ZelManagedBuf* MakeStream()
    {
        return MakeObject<ZelManagedBuf>(Device().StreamCreateData(ZelBufferManagedTypeIb1, Device()));
    }

    // Confirming comes first because a list takes only confirmed words. The list refers to the
    // stream's chunks, so the stream must stay alive as long as the list is submitted.
    ZelChainedIb1Descriptors* MakeList(ZelManagedBuf* stream)
    {
        auto* list = MakeObject<ZelChainedIb1Descriptors>({});
        stream->ConfirmEntries();
        EXPECT_EQ(list->AddChainedIb1Descs(stream->GetChainBufDescList()), ZelSuccess);
        return list;
    }

    ZelChainedIb1Descriptors* MakeIdleWork()
    {
        ZelManagedBuf* stream = MakeStream();
        stream->Reserve(Pm4WaitForIdleSize).Op(Pm4OpWaitForIdle);
        return MakeList(stream);
    }

    ZelQueue& QueueObject(uint32_t index = 0) const { return *FromHandle(Queue(index)); }

    // One issue, and then the signals of the batch.
    void SubmitWork(uint32_t queue, const Batch& batch = {})
    {
        // The waits go in without work, so the queue keeps them for the next issue, the one below.
        // The signals come last so that they cover that issue. A failed ASSERT leaves only this
        // function; the calling test goes on.
        ASSERT_VK(Submit(Queue(queue), {.waits = batch.waits}));
        ASSERT_EQ(QueueObject(queue).Submit(MakeIdleWork()), ZelSuccess);
        ASSERT_VK(Submit(Queue(queue), {.signals = batch.signals, .fence = batch.fence}));
    }

    // An error counts as not signaled, just like a fence that is still pending.
    bool IsSignaled(VkFence fence) const { return vkGetFenceStatus(m_device, fence) == VK_SUCCESS; }

    VkResult ExportFd(VkFence fence, int* fd) const
    {
        const VkFenceGetFdInfoKHR info = {VK_STRUCTURE_TYPE_FENCE_GET_FD_INFO_KHR, nullptr, fence,
                                          VK_EXTERNAL_FENCE_HANDLE_TYPE_SYNC_FD_BIT};
        return vkGetFenceFdKHR(m_device, &info, fd);
    }

    // Holds the GPU, and gives a descriptor that signals once it is released.
    int MakePendingFd()
    {
        // The hold has to precede the submission, or the work could finish before the export. The
        // caller has to release the GPU and close the descriptor.
        KrnControl::Hold();
        const VkFence fence = MakeFence();
        SubmitWork(0, {.fence = fence});
        int fd = -1;
        Require(ExportFd(fence, &fd));
        return fd;
    }
};
