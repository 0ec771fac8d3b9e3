// The cost of recording draws, from vkBeginCommandBuffer to vkEndCommandBuffer, in a 1920 x 1080 pass with depth. The
// argument is the number of draws. scripts/count-draws counts the instructions of the same recordings.
#include "bench_driver.h"

namespace {

enum class Change { Nothing, Bindings, Pipeline };

struct Scene {
    void Record(Change change, int64_t draws)
    {
        driver.BeginFrame(commands, materials[0]);
        for (int64_t draw = 0; draw < draws; draw++) {
            if (change == Change::Bindings) driver.BindResources(commands, materials[draw & 1]);
            if (change == Change::Pipeline) driver.BindPipeline(commands, materials[draw & 1]);
            vkCmdDraw(commands, 36, 1, 0, 0);
        }
        driver.EndFrame(commands);
    }

    BenchDriver driver;
    std::array<BenchDriver::Material, 2> materials = {driver.MakeMaterial(), driver.MakeMaterial(Blend())};
    VkCommandBuffer commands = driver.MakeCommandBuffer();
};

// scripts/count-draws finds this function by its name.
[[gnu::noinline]] void CountedRecording(Scene& scene, Change change, int64_t draws)
{
    scene.Record(change, draws);
    benchmark::ClobberMemory();
}

void Draws(benchmark::State& state, Change change)
{
    using benchmark::Counter;
    const int64_t draws = state.range(0);

    // As in an application's later frames, the pool already has its chunks.
    Scene scene;
    scene.Record(change, draws);

    const size_t allocationsBefore = scene.driver.HostAllocations();
    for (auto _ : state)
        CountedRecording(scene, change, draws);

    ReportEach(state, draws);
    state.counters["allocations"] =
        Counter(static_cast<double>(scene.driver.HostAllocations() - allocationsBefore), Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(Draws, unchanged, Change::Nothing)->Arg(1000)->Arg(100000);
BENCHMARK_CAPTURE(Draws, rebound, Change::Bindings)->Arg(1000)->Arg(100000);
BENCHMARK_CAPTURE(Draws, switched, Change::Pipeline)->Arg(1000)->Arg(100000);

} // namespace
