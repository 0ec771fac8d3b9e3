// What it costs to record transfers and barriers, and what recording again asks of the kernel.
#include "support/command_fixture.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int CommandsPerRecording = 1000;

class Driver : public CommandDriverTest {
public:
    Driver() { Open(); }
    ~Driver() override { Close(); }

    VkBuffer Buffer()
    {
        return MakeBuffer(4 * KiB, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    }

    // Records one command buffer again and again, with `count` calls of `record` each time.
    template <typename Record>
    void Measure(benchmark::State& state, int count, Record record)
    {
        const VkCommandBuffer commands = MakeCommandBuffer();
        const auto recordAll = [&] {
            BeginPrimary(commands);
            for (int i = 0; i < count; i++)
                record(commands);
            End(commands);
        };
        const auto kernelAllocations = [] { return KrnControl::CallCount("krn_memory_alloc_pure"); };

        recordAll();
        const size_t before = kernelAllocations();
        for (auto _ : state)
            recordAll();

        using benchmark::Counter;
        state.counters["kernel_allocations"] = Counter(kernelAllocations() - before, Counter::kAvgIterations);
        if (count != 0)
            state.counters["per_command"] = Counter(count, Counter::kIsIterationInvariantRate | Counter::kInvert);
    }

private:
    void TestBody() override {}
};

void RecordNothing(benchmark::State& state)
{
    Driver().Measure(state, 0, [](VkCommandBuffer) {});
}
BENCHMARK(RecordNothing);

void RecordBufferCopies(benchmark::State& state)
{
    Driver driver;
    const VkBuffer src = driver.Buffer();
    const VkBuffer dst = driver.Buffer();
    const VkBufferCopy region = {0, 0, 4 * KiB};
    driver.Measure(state, CommandsPerRecording,
                   [&](VkCommandBuffer commands) { vkCmdCopyBuffer(commands, src, dst, 1, &region); });
}
BENCHMARK(RecordBufferCopies);

void RecordBarriers(benchmark::State& state)
{
    const VkMemoryBarrier barrier = {VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT,
                                     VK_ACCESS_SHADER_READ_BIT};
    Driver().Measure(state, CommandsPerRecording, [&](VkCommandBuffer commands) {
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 1,
                             &barrier, 0, nullptr, 0, nullptr);
    });
}
BENCHMARK(RecordBarriers);

} // namespace
