/*
 * Checks fences, semaphores and sync descriptors while KrnControl decides when GPU work retires:
 * Hold keeps submitted work pending, Step lets it advance, and Release lets go of the rest. Hold
 * has to come before the submissions whose pending state a test wants to see. One payload can pass
 * from semaphore to descriptor to fence, and a failed kernel call must surface as an error and
 * leave the fence unsignalled. The tests at the end turn to frame pacing, tracing and swapchain
 * usage.
 */
#include "device/submission/queue_fixture.h"

#include <fcntl.h>
#include <poll.h>

#include <random>
#include <set>
#include <thread>

namespace {

constexpr uint64_t Millisecond = 1'000'000;

class SyncTest : public QueueFixture {
protected:
    void SetUp() override { Open(); }

    VkResult WaitFor(const std::vector<VkFence>& fences, bool all, uint64_t timeout) const
    {
        return vkWaitForFences(m_device, static_cast<uint32_t>(fences.size()), fences.data(), all, timeout);
    }

    VkResult ImportFd(VkFence fence, int fd,
                      VkExternalFenceHandleTypeFlagBits type = VK_EXTERNAL_FENCE_HANDLE_TYPE_SYNC_FD_BIT) const
    {
        const VkImportFenceFdInfoKHR info = {VK_STRUCTURE_TYPE_IMPORT_FENCE_FD_INFO_KHR, nullptr, fence, 0, type, fd};
        return vkImportFenceFdKHR(m_device, &info);
    }

    VkResult Release(const std::vector<VkSemaphore>& waits, int* fd) const
    {
        return vkQueueSignalReleaseImageANDROID(Queue(), static_cast<uint32_t>(waits.size()), waits.data(),
                                                VK_NULL_HANDLE, fd);
    }

    // poll returns 1 when the descriptor has an event and 0 when time runs out, so the default of
    // 0 milliseconds asks for the state without waiting.
    static bool IsReadable(int fd, int milliseconds = 0)
    {
        pollfd request = {.fd = fd, .events = POLLIN, .revents = 0};
        return poll(&request, 1, milliseconds) == 1;
    }
};

using SyncThreadedTest = SyncTest;

// A fence must be signalled exactly when every issue that happens before it has retired.
TEST_F(SyncTest, RandomSubmissionsSignalAsTheHappensBeforeModelSays)
{
    using Issues = std::set<std::pair<uint32_t, uint32_t>>; // queue and timestamp
    // Per queue, the issues that have to retire before anything submitted to it later. A set grows
    // with the queue's own work and with what waited semaphores bring from other queues.
    std::array<Issues, 3> beforeQueue;
    std::vector<std::pair<VkSemaphore, Issues>> semaphores;
    std::vector<std::pair<VkFence, Issues>> fences;
    std::mt19937 random(7);
    size_t issueCount = 0;

    KrnControl::Hold();
    for (int i = 0; i < 60; i++) {
        const uint32_t queue = random() % 3;
        Batch batch = {.signals = {MakeSemaphore()}, .fence = MakeFence()};
        // A signal serves one wait, so each chosen semaphore leaves the list. Swapping it to the
        // back makes that a plain pop_back, and the order of the list does not matter.
        for (uint32_t waits = random() % 3; waits > 0 && !semaphores.empty(); waits--) {
            std::swap(semaphores[random() % semaphores.size()], semaphores.back());
            batch.waits.push_back(semaphores.back().first);
            beforeQueue[queue].merge(semaphores.back().second);
            semaphores.pop_back();
        }

        if (random() % 2 == 0) {
            ASSERT_VK(Submit(Queue(queue), batch));
        } else {
            SubmitWork(queue, batch);
            beforeQueue[queue].emplace(queue, QueueObject(queue).LastTimestamp());
            issueCount++;
        }
        // These are copies, taken after the batch's own issue was added, so later work on the
        // queue cannot change what they stand for.
        semaphores.emplace_back(batch.signals[0], beforeQueue[queue]);
        fences.emplace_back(batch.fence, beforeQueue[queue]);
    }

    // Asks the queue what has retired, so the model need not know which issue a step completes. An
    // empty set counts as done: a fence with nothing before it must be signalled at step 0
    // already.
    const auto isDone = [&](const Issues& issues) {
        return std::all_of(issues.begin(), issues.end(), [&](const auto& issue) {
            return QueueObject(issue.first).TimestampStatus(issue.second) == ZelTimestampStatus::Retired;
        });
    };
    // The first round runs before any step, so 30 issues give 31 rounds and 30 steps.
    for (size_t step = 0; step <= issueCount; step++) {
        if (step != 0) KrnControl::Step();

        for (int i = 0; i < 8; i++) {
            const auto& [a, beforeA] = fences[random() % fences.size()];
            const auto& [b, beforeB] = fences[random() % fences.size()];
            EXPECT_EQ(WaitFor({a, b}, true, 0), isDone(beforeA) && isDone(beforeB) ? VK_SUCCESS : VK_TIMEOUT);
            EXPECT_EQ(WaitFor({a, b}, false, 0), isDone(beforeA) || isDone(beforeB) ? VK_SUCCESS : VK_TIMEOUT);
        }
        for (const auto& [fence, before] : fences)
            ASSERT_EQ(IsSignaled(fence), isDone(before)) << "step " << step;
    }
}

TEST_F(SyncTest, ASparseBindSignalsOnlyAfterItsWaits)
{
    const VkSemaphore semaphore = MakeSemaphore();
    const VkFence fence = MakeFence();
    KrnControl::Hold();
    SubmitWork(0, {.signals = {semaphore}});

    // The bind carries no memory ranges; its wait and its fence are all that matters here.
    auto info = VkStruct<VkBindSparseInfo>(VK_STRUCTURE_TYPE_BIND_SPARSE_INFO);
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &semaphore;
    ASSERT_VK(vkQueueBindSparse(Queue(1), 1, &info, fence));
    EXPECT_FALSE(IsSignaled(fence));
    KrnControl::Release();
    EXPECT_VK(Wait(fence));
}

TEST_F(SyncTest, ObjectsThatWereNeverSubmittedDoNotBlock)
{
    const VkFence unsubmitted = MakeFence();
    const VkFence signaled = MakeFence(true);
    // With an unlimited timeout a driver that blocked would hang the test. Nothing submitted can
    // signal this fence, so the wait has to give up at once.
    EXPECT_EQ(WaitFor({signaled, unsubmitted}, true, UINT64_MAX), VK_TIMEOUT);
    EXPECT_EQ(WaitFor({unsubmitted}, false, UINT64_MAX), VK_TIMEOUT);
    EXPECT_VK(WaitFor({unsubmitted, signaled}, false, 0));
    EXPECT_EQ(Submit(Queue(), {.waits = {MakeSemaphore()}}), VK_ERROR_DEVICE_LOST);

    ASSERT_VK(vkResetFences(m_device, 1, &signaled));
    EXPECT_EQ(vkGetFenceStatus(m_device, signaled), VK_NOT_READY);
}

TEST_F(SyncThreadedTest, AWaitForAnyNoticesALaterFence)
{
    const VkFence early = MakeFence();
    const VkFence late = MakeFence();
    KrnControl::Hold();
    SubmitWork(0, {.fence = early});
    SubmitWork(0, {.fence = late});
    // The fence that retires last is listed first, so a wait that looked no further than the first
    // entry would miss the early one.
    EXPECT_EQ(WaitFor({late, early}, false, 3 * Millisecond), VK_TIMEOUT);

    // Cut to 32 bits, this many milliseconds would be none.
    const std::jthread other([&] { EXPECT_VK(WaitFor({early}, true, (uint64_t{1} << 32) * Millisecond)); });
    // One step completes the first submission and leaves the second pending, which the last check
    // relies on.
    const std::jthread gpu([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        KrnControl::Step();
    });
    EXPECT_VK(WaitFor({late, early}, false, UINT64_MAX));
    EXPECT_FALSE(IsSignaled(late));
}

TEST_F(SyncTest, KernelFailuresAreNeverTakenForASignal)
{
    // The fences belong to different queues, so a wait for both has to combine their payloads,
    // which is where clone and merge come in.
    const std::vector<VkFence> fences = {MakeFence(), MakeFence()};
    const std::vector<VkSemaphore> semaphores = {MakeSemaphore(), MakeSemaphore()};
    KrnControl::Hold();
    for (uint32_t i = 0; i < 2; i++)
        SubmitWork(i, {.signals = {semaphores[i]}, .fence = fences[i]});

    int fd = -1;
    for (const char* function : {"krn_syncobj_clone", "krn_syncobj_merge"}) {
        KrnControl::FailCall(function);
        EXPECT_EQ(WaitFor(fences, true, 0), VK_ERROR_DEVICE_LOST);
        KrnControl::FailCall(function);
        EXPECT_EQ(Release(semaphores, &fd), VK_ERROR_DEVICE_LOST);
    }
    KrnControl::FailCall("krn_syncobj_dup_fd");
    EXPECT_EQ(Release(semaphores, &fd), VK_ERROR_OUT_OF_HOST_MEMORY);

    const VkFence fence = MakeFence();
    for (const char* function : {"krn_syncobj_create", "krn_syncobj_merge"}) {
        KrnControl::FailCall(function);
        EXPECT_EQ(Submit(Queue(2), {.waits = {semaphores[0]}, .fence = fence}), VK_ERROR_DEVICE_LOST);
        EXPECT_FALSE(IsSignaled(fence));
        // A failed submission must leave the queue usable, not lost for good.
        ASSERT_EQ(QueueObject(2).Submit(MakeIdleWork()), ZelSuccess);
    }

    // The number says which call of the function fails, counted from 0. An acquire with both a
    // semaphore and a fence imports the descriptor twice, so the last case lets the first import
    // succeed and breaks the second.
    const std::pair<const char*, size_t> acquireFailures[] = {
        {"krn_syncobj_create_from_fd", 0}, {"krn_syncobj_dup_fd", 0}, {"krn_syncobj_create_from_fd", 1}};
    for (const auto& [function, call] : acquireFailures) {
        fd = MakePendingFd();
        KrnControl::FailCall(function, call);
        EXPECT_NE(vkAcquireImageANDROID(m_device, VK_NULL_HANDLE, fd, semaphores[1], fence), VK_SUCCESS);
        EXPECT_FALSE(IsSignaled(fence));

        // The descriptor is the driver's to close. Once it has been duplicated, the kernel holds on to it.
        EXPECT_TRUE(call != 0 || fcntl(fd, F_GETFD) == -1) << function;
    }
}

TEST_F(SyncTest, PayloadsTravelThroughDescriptors)
{
    int fd = 99;
    EXPECT_EQ(ExportFd(MakeFence(), &fd), VK_ERROR_OUT_OF_HOST_MEMORY);
    // A signalled payload needs no descriptor: it is exported as -1, and the import below turns -1
    // back into a signalled fence.
    EXPECT_VK(ExportFd(MakeFence(true), &fd));
    EXPECT_EQ(fd, -1);

    const VkFence fence = MakeFence();
    EXPECT_EQ(ImportFd(fence, -1, VK_EXTERNAL_FENCE_HANDLE_TYPE_OPAQUE_FD_BIT), VK_ERROR_INVALID_EXTERNAL_HANDLE);
    ASSERT_VK(ImportFd(fence, -1));
    EXPECT_TRUE(IsSignaled(fence));

    const VkSemaphore semaphore = MakeSemaphore();
    constexpr auto SyncFd = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_SYNC_FD_BIT;
    const VkImportSemaphoreFdInfoKHR in = {
        VK_STRUCTURE_TYPE_IMPORT_SEMAPHORE_FD_INFO_KHR, nullptr, semaphore, 0, SyncFd, MakePendingFd()};
    const VkSemaphoreGetFdInfoKHR out = {VK_STRUCTURE_TYPE_SEMAPHORE_GET_FD_INFO_KHR, nullptr, semaphore, SyncFd};
    ASSERT_VK(vkImportSemaphoreFdKHR(m_device, &in));
    ASSERT_VK(vkGetSemaphoreFdKHR(m_device, &out, &fd));
    // The fence was signalled a moment ago. The import replaces that payload, so the fence is
    // pending again until the kernel lets go.
    ASSERT_VK(ImportFd(fence, fd));
    EXPECT_FALSE(IsSignaled(fence));

    KrnControl::Release();
    EXPECT_VK(Wait(fence));
}

TEST_F(SyncTest, AFrameCarriesTheDisplaysFenceFromAcquireToRelease)
{
    const VkSemaphore acquired = MakeSemaphore();
    const VkSemaphore rendered = MakeSemaphore();
    const VkFence fence = MakeFence();
    ASSERT_VK(vkAcquireImageANDROID(m_device, VK_NULL_HANDLE, MakePendingFd(), acquired, fence));
    EXPECT_FALSE(IsSignaled(fence));
    SubmitWork(1, {.waits = {acquired}, .signals = {rendered}});

    int fd = -1;
    ASSERT_VK(Release({rendered}, &fd));
    // This step completes the display's fence but not the rendering that waited for it. The
    // acquire fence is therefore signalled while the release descriptor is still unreadable.
    KrnControl::Step();
    EXPECT_VK(Wait(fence));
    EXPECT_FALSE(IsReadable(fd));
    KrnControl::Release();
    EXPECT_TRUE(IsReadable(fd, 20'000));

    // With nobody to give it to, the descriptor is closed.
    EXPECT_VK(vkAcquireImageANDROID(m_device, VK_NULL_HANDLE, fd, VK_NULL_HANDLE, VK_NULL_HANDLE));

    ASSERT_VK(vkResetFences(m_device, 1, &fence));
    ASSERT_VK(vkAcquireImageANDROID(m_device, VK_NULL_HANDLE, -1, acquired, fence));
    EXPECT_TRUE(IsSignaled(fence));
    // A value that no call here produces: finding it again shows that the release succeeded
    // without writing to the output.
    fd = 99;
    EXPECT_VK(Release({acquired, rendered}, &fd));
    EXPECT_EQ(fd, 99);
}

// A period that one sleep cannot hold would be cut short, and beyond 64 bits it would not even convert.
TEST(FramePeriodTest, IsWholeMicrosecondsAndFitsOneSleep)
{
    // Fractions are dropped, not rounded: 1,000,000 / 60 is 16666.67 and gives 16666. At 0.0001
    // frames per second the period would be 10,000,000,000 microseconds, more than 32 bits hold,
    // so it is capped.
    EXPECT_EQ(ZelQueue::FramePeriod(30), 33333u);
    EXPECT_EQ(ZelQueue::FramePeriod(60), 16666u);
    EXPECT_EQ(ZelQueue::FramePeriod(0.0001f), UINT32_MAX);
    EXPECT_EQ(ZelQueue::FramePeriod(1e-30f), UINT32_MAX);
}

TEST_F(SyncTest, ReleasesArePacedLoggedAndTraced)
{
    Open({.settings = {{"FrameRateLimit", "50"}, {"LogFps", "1"}, {"TracingGroups", "1"}}});
    AndroidControl::TakeLog();
    AndroidControl::EnableTracing();

    const auto start = std::chrono::system_clock::now();
    int fd = -1;
    for (int frame = 0; frame < 3; frame++) {
        ASSERT_VK(Release({}, &fd));
        EXPECT_THAT(AndroidControl::TakeTrace(), testing::ElementsAre("F|ProcessFrame|1", "S|ProcessFrame|1"));
    }
    // At 50 frames per second a period lasts 20 ms, and three releases span two of them, 40 ms.
    // One millisecond is left as tolerance.
    EXPECT_GE(std::chrono::system_clock::now() - start, std::chrono::milliseconds(39));
    EXPECT_THAT(AndroidControl::TakeLog(), testing::Contains("Korvia: FPS: 0.0"));
}

TEST_F(SyncTest, SwapchainBuffersAreCompressedUnlessShadersStoreToThem)
{
    // The two producer masks differ in 0x10000000 alone, which storage usage must keep out.
    for (const auto& [usage, expected] :
         {std::pair{VK_IMAGE_USAGE_STORAGE_BIT, 0x200u}, {VK_IMAGE_USAGE_SAMPLED_BIT, 0x10000200u}}) {
        uint64_t consumer = 0;
        uint64_t producer = 0;
        ASSERT_VK(
            vkGetSwapchainGrallocUsage2ANDROID(m_device, VK_FORMAT_R8G8B8A8_UNORM, usage, 0, &consumer, &producer));
        EXPECT_EQ(consumer, 0x100u);
        EXPECT_EQ(producer, expected);
    }
}

} // namespace
