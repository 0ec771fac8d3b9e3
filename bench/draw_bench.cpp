// The cost of recording draws, from vkBeginCommandBuffer to vkEndCommandBuffer, in a 1920 x 1080 pass with depth. The
// argument is the number of draws. scripts/count-draws counts the instructions of the same recordings.
#include "bench_driver.h"

#include "core/recording/command_buffer.h"
#include "device/memory/managed_buf.h"

#include <chrono>
#include <cstring>
#include <memory>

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

// Every word that the recording wrote, in all its streams.
uint64_t WrittenBytes(VkCommandBuffer commands)
{
    const ZelCommandBuffer& recorded = *FromHandle(commands);
    uint64_t words = 0;
    for (uint32_t index = 0; index < ZelBufferManagedTypeCount; index++) {
        const auto type = static_cast<ZelBufferManagedType>(index);
        if (!recorded.HasStream(type)) continue;
        for (const ZelBufferDesc* chunk : recorded.Stream(type).GetChainBufDescList().Items<ZelBufferDesc>())
            words += chunk->base + chunk->used;
    }
    return words * sizeof(uint32_t);
}

// What the memory needs to take as many bytes from a plain memset, into memory that is already mapped as the reused
// chunks are: the fastest of a few rounds, in seconds.
double MemsetSeconds(uint64_t bytes)
{
    const std::unique_ptr<std::byte[]> memory(new std::byte[bytes]);
    std::memset(memory.get(), 1, bytes);
    double fastest = 1e9;
    for (int round = 0; round < 5; round++) {
        const auto start = std::chrono::steady_clock::now();
        std::memset(memory.get(), round, bytes);
        benchmark::DoNotOptimize(memory.get());
        benchmark::ClobberMemory();
        fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return fastest;
}

void Draws(benchmark::State& state, Change change)
{
    using benchmark::Counter;
    const int64_t draws = state.range(0);

    // As in an application's later frames, the pool already has its chunks and the command buffer the records of its
    // workloads, which it keeps from the first reset on.
    Scene scene;
    scene.Record(change, draws);
    scene.Record(change, draws);

    const size_t allocationsBefore = scene.driver.HostAllocations();
    for (auto _ : state)
        CountedRecording(scene, change, draws);

    ReportEach(state, draws);
    const uint64_t bytes = WrittenBytes(scene.commands);
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(draws);
    state.counters["memset"] = MemsetSeconds(bytes) / static_cast<double>(draws);
    state.counters["allocations"] =
        Counter(static_cast<double>(scene.driver.HostAllocations() - allocationsBefore), Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(Draws, unchanged, Change::Nothing)->Arg(1000)->Arg(100000);
BENCHMARK_CAPTURE(Draws, rebound, Change::Bindings)->Arg(1000)->Arg(100000);
BENCHMARK_CAPTURE(Draws, switched, Change::Pipeline)->Arg(1000)->Arg(100000);

} // namespace
