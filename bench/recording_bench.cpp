// What it costs to record transfers and barriers, and what recording again asks of the kernel.
#include "bench_driver.h"

namespace {

constexpr int CommandsPerRecording = 1000;

// Records one command buffer again and again, with `count` calls of `record` each time.
template <typename Record>
void Measure(benchmark::State& state, BenchDriver& driver, int count, Record record)
{
    const VkCommandBuffer commands = driver.MakeCommandBuffer();
    const auto recordAll = [&] {
        driver.BeginPrimary(commands);
        for (int i = 0; i < count; i++)
            record(commands);
        driver.End(commands);
    };
    const auto kernelAllocations = [] { return KrnControl::CallCount("krn_memory_alloc_pure"); };

    // The first recording happens before the count is read, so the allocations it makes are left
    // out of kernel_allocations and only the repeats in the timed loop are counted.
    recordAll();
    const size_t before = kernelAllocations();
    for (auto _ : state)
        recordAll();

    ReportEach(state, count);
    // The difference covers the whole timed run and is not divided by the iterations: a steady
    // cost per recording grows with the iteration count, and zero means that no repeat called the
    // allocator.
    state.counters["kernel_allocations"] = static_cast<double>(kernelAllocations() - before);
}

void RecordNothing(benchmark::State& state)
{
    BenchDriver driver;
    // One call of an empty lambda leaves the begin and end of a command buffer, a base cost that
    // the other two benchmarks include in their totals.
    Measure(state, driver, 1, [](VkCommandBuffer) {});
}
BENCHMARK(RecordNothing);

void RecordBufferCopies(benchmark::State& state)
{
    BenchDriver driver;
    // Both buffers take their size from the region, so the copy covers each from its first byte to
    // its last.
    const VkBufferCopy region = {0, 0, 4 * KiB};
    const VkBuffer src = driver.MakeBuffer(region.size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    const VkBuffer dst = driver.MakeBuffer(region.size, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    Measure(state, driver, CommandsPerRecording,
            [&](VkCommandBuffer commands) { vkCmdCopyBuffer(commands, src, dst, 1, &region); });
}
BENCHMARK(RecordBufferCopies);

void RecordBarriers(benchmark::State& state)
{
    const VkMemoryBarrier barrier = {VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT,
                                     VK_ACCESS_SHADER_READ_BIT};
    BenchDriver driver;
    Measure(state, driver, CommandsPerRecording, [&](VkCommandBuffer commands) {
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 1,
                             &barrier, 0, nullptr, 0, nullptr);
    });
}
BENCHMARK(RecordBarriers);

} // namespace
