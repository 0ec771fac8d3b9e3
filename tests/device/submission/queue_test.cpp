/*
 * Drives queues through both Vulkan calls and the driver's own queue object, and checks issues,
 * timestamps, waits and debug output. Most tests open a device, submit small idle work and then
 * compare what the kernel saw with what the queue reports. A held GPU keeps work pending where the
 * order of waits and signals matters, and injected kernel failures show how errors are passed on.
 * Settings are given to Open, before the queues exist.
 */
#include "common/scope_exit.h"
#include "device/submission/event_obj.h"
#include "device/submission/queue_fixture.h"

namespace {

using QueueTest = QueueFixture;
using testing::ElementsAre;

TEST_F(QueueTest, ContextFlagsFollowPriorityAndSettings)
{
    // With several queues, 0.33, 0.34 and 0.67 give three different words, so the borders lie near
    // the thirds. A priority of 1.5, outside Vulkan's range, gets the same word as 0.34, and so
    // does a lone queue at 1.0, which has no other queue to rank against.
    const struct {
        DriverOptions options;
        std::vector<uint32_t> flags;
    } cases[] = {
        {{.queuePriorities = {0.33f, 0.34f, 0.67f}}, {0x8400c052, 0x84008052, 0x84004052}},
        {{.queuePriorities = {1.0f, 1.5f}}, {0x84004052, 0x84008052}},
        {{.queuePriorities = {1.0f}}, {0x84008052}},
        {{.settings = {{"ForceQueuePriorityLevel3", "1"}, {"PreemptionStyle", "1"}}, .queuePriorities = {0}},
         {0x82004052}},
        {{.settings = {{"IfhMode", "2"}, {"PreemptionStyle", "0"}}, .queuePriorities = {0}}, {0x80018052}},
    };
    for (const auto& [options, expected] : cases) {
        // Opening again must leave no context of the previous case behind, since the whole list is
        // compared.
        Open(options);
        std::vector<uint32_t> flags;
        for (const KrnContextInfo& context : KrnControl::Contexts())
            flags.push_back(context.flags);
        EXPECT_EQ(flags, expected);
    }
}

TEST_F(QueueTest, TheGpuRunsEveryChunkAndSharesEventsWithTheHost)
{
    Open();
    const std::array events = {MakeEvent(), MakeEvent()};
    ZelManagedBuf* stream = MakeStream();
    for (const VkEvent event : events) {
        EXPECT_EQ(vkGetEventStatus(m_device, event), VK_EVENT_RESET);
        stream->Reserve(Pm4MemWriteSize(1))
            .Op(Pm4OpMemWrite, Pm4Address{FromHandle(event)->GpuAddress()}, VK_EVENT_SET);
        // Ends the chunk, so that the next event's write goes into a new one. The two events thus
        // give the two buffers expected in the submission.
        stream->DropCurrentChunk();
    }

    const GpuRecorder recorder;
    ASSERT_EQ(QueueObject().Submit(MakeList(stream)), ZelSuccess);
    ASSERT_VK(vkQueueWaitIdle(Queue()));

    const KrnSubmission submission = recorder.Submissions().at(0);
    EXPECT_EQ(submission.timestamp, 1u);
    EXPECT_EQ(submission.flags, 8u);
    EXPECT_EQ(submission.buffers.size(), 2u);
    for (const VkEvent event : events)
        EXPECT_EQ(vkGetEventStatus(m_device, event), VK_EVENT_SET);

    // The GPU wrote the same word that the host now resets and sets, so both sides share one
    // state.
    vkResetEvent(m_device, events[0]);
    EXPECT_EQ(vkGetEventStatus(m_device, events[0]), VK_EVENT_RESET);
    vkSetEvent(m_device, events[0]);
    EXPECT_EQ(vkGetEventStatus(m_device, events[0]), VK_EVENT_SET);
}

TEST_F(QueueTest, AFailedIssueIsReportedAndTakesNoTimestamp)
{
    Open();
    const ZelChainedIb1Descriptors* work = MakeIdleWork();
    ASSERT_EQ(QueueObject().Submit(work), ZelSuccess);

    // The first failure is a host allocation, the second the kernel's refusal of the issue.
    // Neither may advance the timestamp, so the last one is still 1 afterwards.
    m_allocator.FailCall(0);
    EXPECT_EQ(QueueObject().Submit(work), ZelErrorOutOfHostMemory);
    KrnControl::FailCall("krn_command_issueib_sync");
    EXPECT_EQ(QueueObject().Submit(work), ZelErrorInitializationFailed);

    ASSERT_EQ(QueueObject().LastTimestamp(), 1u);
    EXPECT_VK(vkQueueWaitIdle(Queue()));
    EXPECT_EQ(QueueObject().TimestampStatus(0), ZelTimestampStatus::NeverIssued);
    EXPECT_EQ(QueueObject().TimestampStatus(1), ZelTimestampStatus::Retired);
    // A timestamp beyond the last issued one counts as pending, not as never issued; that answer
    // is kept for 0.
    EXPECT_EQ(QueueObject().TimestampStatus(2), ZelTimestampStatus::Pending);
}

TEST_F(QueueTest, TimestampsSkipZeroWhenTheyWrap)
{
    Open();
    {
        // A kernel that hands back the last timestamp before the wrap.
        auto& issue = const_cast<ZelKrnJumpTable&>(Device().KrnTable()).commandIssueIbSync;
        // Puts the real entry back at the end of the block, so that the second submission goes
        // through the usual path again.
        const ScopedRestore restore(issue);
        issue = [](uint32_t, uint32_t, const krn_ibdesc*, uint32_t, uint32_t* timestamp, uint32_t, krn_syncobj*) {
            *timestamp = UINT32_MAX;
            return 0;
        };
        SubmitWork(0);
    }
    ASSERT_EQ(QueueObject().LastTimestamp(), UINT32_MAX);
    SubmitWork(0);
    // UINT32_MAX plus one is 0 in 32 bits, but 0 stands for never issued, so the next timestamp
    // has to be 1.
    EXPECT_EQ(QueueObject().LastTimestamp(), 1u);
}

TEST_F(QueueTest, ASparseBindSignalsOnlyAfterItsWaits)
{
    Open();
    const VkSemaphore semaphore = MakeSemaphore();
    const VkFence fence = MakeFence();
    KrnControl::Hold();
    SubmitWork(0, {.signals = {semaphore}});

    // The bind has no memory to bind and carries only the wait. The fence can therefore be held
    // back by nothing but the semaphore, whose signal is pending on the held GPU.
    auto bind = VkStruct<VkBindSparseInfo>(VK_STRUCTURE_TYPE_BIND_SPARSE_INFO);
    bind.waitSemaphoreCount = 1;
    bind.pWaitSemaphores = &semaphore;
    ASSERT_VK(vkQueueBindSparse(Queue(1), 1, &bind, fence));
    EXPECT_FALSE(IsSignaled(fence));
    KrnControl::Release();
    EXPECT_VK(Wait(fence));
}

TEST_F(QueueTest, IdleWaitCoversWaitsThatNoIssueHasCarried)
{
    Open();
    const VkSemaphore semaphore = MakeSemaphore();
    KrnControl::Hold();
    SubmitWork(0, {.signals = {semaphore}});
    // Queue 1 gets a wait but no issue, so it has no timestamp that would stand for this wait. The
    // timeout below can only come from waiting for the semaphore's sync object.
    ASSERT_VK(Submit(Queue(1), {.waits = {semaphore}}));

    // It would block, so let it give up instead.
    KrnControl::FailCall("krn_syncobj_wait", 0, KrnStatusTimeout);
    EXPECT_EQ(QueueObject(1).WaitIdle(), ZelTimeout);
}

TEST_F(QueueTest, IdleWaitReportsMostKernelFailuresAsALostDevice)
{
    Open();
    KrnControl::FailCall("krn_command_waittimestamp", 0, KrnStatusOutOfMemory);
    EXPECT_EQ(vkQueueWaitIdle(Queue()), VK_ERROR_OUT_OF_HOST_MEMORY);
    KrnControl::FailCall("krn_command_waittimestamp", 0, KrnStatusTimeout);
    EXPECT_EQ(vkQueueWaitIdle(Queue()), VK_ERROR_DEVICE_LOST);
    // The number counts the calls that still succeed, so here the third wait fails. An error from
    // a later queue must reach the caller although the earlier queues were idle.
    KrnControl::FailCall("krn_command_waittimestamp", 2, KrnStatusTimeout);
    EXPECT_EQ(vkDeviceWaitIdle(m_device), VK_ERROR_DEVICE_LOST);
}

TEST_F(QueueTest, WaitAfterSubmitWaitsButKeepsTheIssuesResult)
{
    Open({.settings = {{"WaitAfterSubmit", "1"}}});
    ASSERT_EQ(QueueObject().Submit(MakeIdleWork()), ZelSuccess);
    EXPECT_EQ(QueueObject().TimestampStatus(1), ZelTimestampStatus::Retired);

    KrnControl::FailCall("krn_command_waittimestamp", 0, KrnStatusTimeout);
    // The kernel has already accepted the work when the wait fails. Reporting an error would make
    // the caller believe that nothing was submitted.
    EXPECT_EQ(QueueObject().Submit(MakeIdleWork()), ZelSuccess);
    // One wait for each submission; this is read before vkQueueWaitIdle, which waits again.
    EXPECT_EQ(KrnControl::CallCount("krn_command_waittimestamp"), 2u);
    EXPECT_VK(vkQueueWaitIdle(Queue()));
}

TEST_F(QueueTest, InfinitelyFastHardwareNeverReachesTheKernel)
{
    Open({.settings = {{"IfhMode", "1"}, {"WaitAfterSubmit", "1"}}});
    const VkFence fence = MakeFence();
    SubmitWork(0, {.fence = fence});

    EXPECT_TRUE(IsSignaled(fence));
    EXPECT_VK(vkDeviceWaitIdle(m_device));
    // Timestamp 7 was never issued, yet it counts as retired: in this mode nothing is ever
    // pending, so no wait can block.
    EXPECT_EQ(QueueObject().TimestampStatus(7), ZelTimestampStatus::Retired);
    EXPECT_EQ(KrnControl::CallCount("krn_command_issueib_sync"), 0u);
    EXPECT_EQ(KrnControl::CallCount("krn_command_waittimestamp"), 0u);
}

TEST_F(QueueTest, DumpsAndTracesWhatItSubmits)
{
    Open({.settings = {{"Pm4DumpEnable", "1"}, {"TracingGroups", "2"}}, .queuePriorities = {1}});
    ZelManagedBuf* called = MakeStream();
    called->Reserve(2).Op(Pm4OpNop, 0xabcu);
    // The chunk's record must count the two words as confirmed before it is added as a
    // second-level buffer.
    called->ConfirmEntries();
    ZelChainedIb1Descriptors* work = MakeIdleWork();
    ASSERT_EQ(work->AddIb2Desc(*called->CurrentChunk()), ZelSuccess);

    AndroidControl::EnableTracing();
    ASSERT_EQ(QueueObject().Submit(work), ZelSuccess);
    const std::string context = std::to_string(QueueObject().Context());
    EXPECT_THAT(AndroidControl::TakeTrace(),
                ElementsAre("B|Submit", "B|CbID (" + context + ") = 1 TS = 1 Prio = 8", "E", "E"));

    // The process id and the two addresses change from run to run, so the expected name is put
    // together here. The called buffer goes to a file of its own with the prefix ib_, and without
    // the address line.
    std::array<char, 128> name = {};
    snprintf(name.data(), name.size(), "cmdbuf_%d_%p_%p.log", getpid(), static_cast<void*>(&Device()),
             static_cast<void*>(&QueueObject()));
    std::array<char, 128> ib1 = {};
    snprintf(ib1.data(), ib1.size(), "// IB1 GPUADDR: %016lx\n70268000\n", work->Entries()[0].ib.gpuAddress);
    EXPECT_EQ(m_root.ReadFile(std::string("/data/vendor/gpu/") + name.data()), ib1.data());
    EXPECT_EQ(m_root.ReadFile(std::string("/data/vendor/gpu/ib_") + name.data()), "70100001\n00000abc\n");
}

} // namespace
