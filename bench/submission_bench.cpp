// What a submission costs the application's thread, the stand-in kernel's call included. The argument is the number of
// draws in the frame, which should make no difference.
#include "bench_driver.h"

namespace {

void Submit(benchmark::State& state)
{
    BenchDriver driver;
    const VkCommandBuffer commands = driver.MakeCommandBuffer();
    driver.BeginFrame(commands, driver.MakeMaterial());
    for (int64_t draw = 0; draw < state.range(0); draw++)
        vkCmdDraw(commands, 36, 1, 0, 0);
    driver.EndFrame(commands);

    const VkQueue queue = driver.Queue();
    const VkFence fence = driver.MakeFence();
    auto info = VkStruct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    info.commandBufferCount = 1;
    info.pCommandBuffers = &commands;

    for (auto _ : state) {
        driver.Require(vkQueueSubmit(queue, 1, &info, fence));
        driver.Require(driver.Wait(fence));
        driver.Require(vkResetFences(driver.Handle(), 1, &fence));
    }
    ReportEach(state);
}

// The stand-in GPU takes far longer than the submission, so a given CPU time would take too long to add up.
BENCHMARK(Submit)->Arg(1)->Arg(100)->Iterations(200);

} // namespace
