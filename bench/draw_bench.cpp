// The cost of recording draws, from vkBeginCommandBuffer to vkEndCommandBuffer, in a 1920 x 1080 pass with depth. The
// argument is the number of draws. scripts/count-draws counts the instructions of the same recordings, and of a whole
// recording of one such pass with one draw.
#include "bench_driver.h"

#include "core/recording/command_buffer.h"
#include "device/memory/managed_buf.h"
#include "support/recorded_chunks.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <numeric>
#include <random>
#include <span>
#include <vector>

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

// One pass of one draw, its colour and depth cleared, from vkCmdBeginRenderPass to vkEndCommandBuffer: what a pass
// costs beside its draws, the end of the recording included. scripts/count-draws finds this function by its name.
[[gnu::noinline]] void CountedPass(Scene& scene)
{
    const VkRenderPassBeginInfo pass = scene.driver.Screen().BeginInfo();
    vkCmdBeginRenderPass(scene.commands, &pass, VK_SUBPASS_CONTENTS_INLINE);
    BenchDriver::BindPipeline(scene.commands, scene.materials[0]);
    scene.driver.BindResources(scene.commands, scene.materials[0]);
    vkCmdDraw(scene.commands, 36, 1, 0, 0);
    BenchDriver::EndFrame(scene.commands);
    benchmark::ClobberMemory();
}

// Every word that the recording wrote, by stream.
std::array<uint64_t, ZelBufferManagedTypeCount> StreamBytes(VkCommandBuffer commands)
{
    std::array<uint64_t, ZelBufferManagedTypeCount> bytes = {};
    ForEachRecordedChunk(commands, [&](ZelBufferManagedType type, const ZelBufferDesc& chunk) {
        bytes[type] += uint64_t{chunk.base + chunk.used} * sizeof(uint32_t);
    });
    return bytes;
}

// The calling thread's CPU time for a few rounds, as the recordings are timed: the median, in seconds.
template <typename Round>
double MedianSeconds(Round&& round)
{
    const auto now = [] {
        timespec time = {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
    };
    std::array<double, 5> seconds = {};
    for (size_t index = 0; index < seconds.size(); index++) {
        const double start = now();
        round(static_cast<int>(index));
        seconds[index] = now() - start;
    }
    std::ranges::sort(seconds);
    return seconds[seconds.size() / 2];
}

// What the memory needs to copy as many bytes with memcpy, from and into memory that is already mapped.
double MemcpySeconds(uint64_t bytes)
{
    const std::unique_ptr<std::byte[]> from(new std::byte[bytes]), to(new std::byte[bytes]);
    std::memset(from.get(), 1, bytes);
    std::memset(to.get(), 2, bytes);
    return MedianSeconds([&](int round) {
        from[0] = static_cast<std::byte>(round);
        std::memcpy(to.get(), from.get(), bytes);
        benchmark::DoNotOptimize(to.get());
        benchmark::ClobberMemory();
    });
}

// What the memory needs to take as many bytes from a plain memset, into memory that is already mapped as the reused
// chunks are.
double MemsetSeconds(uint64_t bytes)
{
    const std::unique_ptr<std::byte[]> memory(new std::byte[bytes]);
    std::memset(memory.get(), 1, bytes);
    return MedianSeconds([&](int round) {
        std::memset(memory.get(), round, bytes);
        benchmark::DoNotOptimize(memory.get());
        benchmark::ClobberMemory();
    });
}

using Block = uint64_t __attribute__((vector_size(16)));

// Where the bytes of each stream go, piece by piece.
using StreamPieces = std::vector<std::vector<std::span<Block>>>;

// One new block of memory for each stream, already mapped as the reused chunks are.
StreamPieces FreshMemory(const std::array<uint64_t, ZelBufferManagedTypeCount>& streamBytes,
                         std::vector<std::unique_ptr<Block[]>>& owner)
{
    StreamPieces streams;
    for (const uint64_t bytes : streamBytes) {
        const uint64_t blocks = bytes / sizeof(Block);
        if (blocks == 0) continue;
        owner.push_back(std::make_unique<Block[]>(blocks));
        streams.push_back({{owner.back().get(), blocks}});
    }
    return streams;
}

// The chunks that the recording wrote, each as far as it wrote it in whole blocks: memory as the pool lends it, a few
// pages at a time wherever the kernel put them.
StreamPieces RecordedChunks(VkCommandBuffer commands)
{
    StreamPieces streams(ZelBufferManagedTypeCount);
    ForEachRecordedChunk(commands, [&](ZelBufferManagedType type, const ZelBufferDesc& chunk) {
        const uint64_t blocks = uint64_t{chunk.used} * sizeof(uint32_t) / sizeof(Block);
        if (blocks != 0) streams[type].push_back({reinterpret_cast<Block*>(chunk.hostAddress + chunk.base), blocks});
    });
    std::erase_if(streams, [](const std::vector<std::span<Block>>& pieces) { return pieces.empty(); });
    return streams;
}

// The time of a read that misses every cache and that the next read waits for, as a stream's read of a chunk's
// records does when it takes the chunk: a walk through a cycle of lines in a random order, over more memory than the
// caches hold.
double MissSeconds()
{
    constexpr size_t Line = ZelCacheLineBytes / sizeof(size_t);
    constexpr size_t Lines = (size_t{64} << 20) / ZelCacheLineBytes;
    constexpr size_t Steps = 200'000;
    std::vector<size_t> order(Lines);
    std::iota(order.begin(), order.end(), size_t{0});
    std::shuffle(order.begin() + 1, order.end(), std::mt19937_64(5));
    std::vector<size_t> next(Lines * Line);
    for (size_t index = 0; index < Lines; index++)
        next[order[index] * Line] = order[(index + 1) % Lines] * Line;

    size_t at = 0;
    const double seconds = MedianSeconds([&](int) {
        for (size_t step = 0; step < Steps; step++)
            at = next[at];
        benchmark::DoNotOptimize(at);
    });
    return seconds / Steps;
}

// What the memory needs to take as many bytes from ordinary stores, made as a recording makes them: each draw adds its
// share of every stream at that stream's end, 16 bytes at a time. (glibc's memset, above, writes a large block past the
// caches, which no writer of packets does.)
double StoreSeconds(const StreamPieces& pieces, int64_t draws)
{
    struct Stream {
        const std::span<Block>* piece = nullptr;
        uint64_t used = 0; // of the piece, in blocks
        uint64_t step = 0; // blocks for each draw, with 32 bits of fraction
        uint64_t end = 0;  // blocks of the stream so far, likewise
        uint64_t written = 0;
    };
    std::vector<Stream> streams(pieces.size());
    for (size_t index = 0; index < pieces.size(); index++) {
        uint64_t blocks = 0;
        for (const std::span<Block> piece : pieces[index])
            blocks += piece.size();
        streams[index].step = (blocks << 32) / static_cast<uint64_t>(draws);
    }

    return MedianSeconds([&](int round) {
        for (size_t index = 0; index < pieces.size(); index++)
            streams[index] = {.piece = pieces[index].data(), .step = streams[index].step};
        for (int64_t draw = 0; draw < draws; draw++) {
            const Block value = {static_cast<uint64_t>(draw), static_cast<uint64_t>(round)};
            for (Stream& stream : streams) {
                stream.end += stream.step;
                for (uint64_t left = (stream.end >> 32) - stream.written; left != 0;) {
                    if (stream.used == stream.piece->size()) {
                        stream.piece++;
                        stream.used = 0;
                    }
                    const uint64_t count = std::min(left, stream.piece->size() - stream.used);
                    std::fill_n(stream.piece->data() + stream.used, count, value);
                    stream.used += count;
                    stream.written += count;
                    left -= count;
                }
            }
        }
        for (const std::vector<std::span<Block>>& stream : pieces)
            benchmark::DoNotOptimize(stream.front().data());
        benchmark::ClobberMemory();
    });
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
    const std::array<uint64_t, ZelBufferManagedTypeCount> streamBytes = StreamBytes(scene.commands);
    const uint64_t bytes = std::accumulate(streamBytes.begin(), streamBytes.end(), uint64_t{0});
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(draws);
    state.counters["memset"] = MemsetSeconds(bytes) / static_cast<double>(draws);
    std::vector<std::unique_ptr<Block[]>> freshMemory;
    state.counters["stores"] = StoreSeconds(FreshMemory(streamBytes, freshMemory), draws) / static_cast<double>(draws);
    // These write over the recording, which nothing reads any more.
    state.counters["chunk_stores"] = StoreSeconds(RecordedChunks(scene.commands), draws) / static_cast<double>(draws);
    uint64_t chunks = 0;
    ForEachRecordedChunk(scene.commands, [&](ZelBufferManagedType, const ZelBufferDesc&) { chunks++; });
    state.counters["chunks"] = static_cast<double>(chunks) / static_cast<double>(draws);
    state.counters["miss"] = MissSeconds();
    state.counters["allocations"] =
        Counter(static_cast<double>(scene.driver.HostAllocations() - allocationsBefore), Counter::kAvgIterations);
}

// The time of a pass against that of a memcpy of the bytes that it writes, the least that any writer of them needs.
void Pass(benchmark::State& state)
{
    Scene scene;
    scene.Record(Change::Nothing, 1);
    scene.Record(Change::Nothing, 1);
    for (auto _ : state) {
        scene.driver.BeginPrimary(scene.commands);
        CountedPass(scene);
    }

    ReportEach(state);
    const std::array<uint64_t, ZelBufferManagedTypeCount> streamBytes = StreamBytes(scene.commands);
    const uint64_t bytes = std::accumulate(streamBytes.begin(), streamBytes.end(), uint64_t{0});
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["memcpy"] = MemcpySeconds(bytes);
}
BENCHMARK(Pass);

BENCHMARK_CAPTURE(Draws, unchanged, Change::Nothing)->Arg(1000)->Arg(100000);
BENCHMARK_CAPTURE(Draws, rebound, Change::Bindings)->Arg(1000)->Arg(100000);
BENCHMARK_CAPTURE(Draws, switched, Change::Pipeline)->Arg(1000)->Arg(100000);

} // namespace
