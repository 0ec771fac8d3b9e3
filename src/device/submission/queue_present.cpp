// The queue's part in presentation. Releasing a swapchain image is the driver's only sign that a frame has ended.

#include "common/int_math.h"
#include "common/time_units.h"
#include "device/device.h"
#include "device/submission/queue.h"
#include "device/submission/sync_obj.h"
#include "diagnostics/bin_log.h"
#include "diagnostics/scope/gpu_scope.h"
#include "platform/debug_output.h"
#include "platform/handle.h"
#include "platform/settings/settings.h"

namespace {

constexpr char FrameSpanName[] = "ProcessFrame";
constexpr int32_t FrameSpanCookie = 1;

// Folds the semaphores' conditions into one fence, so that a single descriptor covers them all.
// Signalled or unsubmitted semaphores add nothing, and with nothing pending there is nothing to
// export.
ZelResult ExportReleaseFence(ZelSyncObj& fence, std::span<const VkSemaphore> waitSemaphores, int* fd)
{
    for (const VkSemaphore semaphore : waitSemaphores)
        ZEL_TRY(fence.Merge(FromHandle(semaphore)));
    if (!fence.IsPending() || fence.IsSignaled(true)) return ZelSuccess;
    return fence.ExportFd(fd);
}

} // namespace

ZelResult ZelQueue::SignalReleaseImage(std::span<const VkSemaphore> waitSemaphores, VkImage image, int* nativeFenceFd)
{
    if (m_device->Settings().LogFps) LogFps();
    if (m_device->Settings().FrameRateLimit > 0) PaceFrame();

    ZelSyncObj* releaseFence = nullptr;
    ZEL_TRY(ZelCreate(releaseFence, {.device = m_device, .allocator = Allocator(), .scope = ZelScopeCommand}));
    // The result is kept rather than returned at once, so that the fence is dropped and the frame
    // still marked as ended when the export fails.
    const ZelResult result = ExportReleaseFence(*releaseFence, waitSemaphores, nativeFenceFd);
    ZelDrop(releaseFence);

    if (ZelGpuScope* scope = m_device->GpuScope()) scope->MarkEndOfFrame();
    ZEL_BIN_LOG(m_device, DriverFlow, "End of Frame using image %16X", Low32(reinterpret_cast<uintptr_t>(image)));
    if (ZelTraceGroupEnabled(ZelTraceGroupPresent)) {
        ZelTraceAsyncEnd(FrameSpanName, FrameSpanCookie);
        ZelTraceAsyncBegin(FrameSpanName, FrameSpanCookie);
    }
    return result;
}

// At 60 frames per second this gives 16666 microseconds, the fraction being cut off. The cap
// matters for tiny rates: 0.0001 would give 10,000,000,000, too large for the result.
uint32_t ZelQueue::FramePeriod(float framesPerSecond)
{
    const double period = static_cast<float>(MicrosecondsPerSecond) / framesPerSecond;
    return static_cast<uint32_t>(std::min<double>(period, UINT32_MAX));
}

void ZelQueue::LogFps()
{
    m_framesSinceFpsLog++;
    const uint64_t now = ZelOsUtils::NowInMicroseconds();
    const uint64_t elapsed = now - m_lastFpsLogTime;
    if (elapsed <= MicrosecondsPerSecond) return;

    const auto frames = static_cast<float>(std::exchange(m_framesSinceFpsLog, 0));
    ZelOsUtils::LogSystem("FPS: %0.1f",
                          frames * static_cast<float>(MicrosecondsPerSecond) / static_cast<float>(elapsed));
    m_lastFpsLogTime = now;
}

void ZelQueue::PaceFrame()
{
    // Worked out on the first call and then kept, so a later change of the limit has no effect.
    static const uint32_t period = FramePeriod(m_device->Settings().FrameRateLimit);

    const uint64_t now = ZelOsUtils::NowInMicroseconds();
    const uint64_t elapsed = now - std::exchange(m_lastPacedPresentTime, now);
    if (elapsed >= period) return;

    const auto rest = static_cast<uint32_t>(period - elapsed);
    ZelOsUtils::Usleep(rest);
    // With a period of 16666 and 10000 elapsed, the sleep is 6666 and the stored time becomes the
    // planned wake-up, not the start of the sleep. An overlong sleep thus counts towards the next
    // period instead of adding up.
    m_lastPacedPresentTime += rest;
}
