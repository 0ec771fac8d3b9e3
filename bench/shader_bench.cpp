// The stand-in GPU's interpreter: a dispatch of 64 x 64 invocations of a program of about a hundred instructions.
#include <benchmark/benchmark.h>
#include <interpreter.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace {

// Hands out the same bytes for whatever resource key and index the program asks, so all its
// buffers share one block of memory.
class Results : public ShaderEnvironment {
public:
    std::optional<ShaderBuffer> Buffer(const ShaderResourceKey&, uint32_t) override { return ShaderBuffer{m_bytes}; }

private:
    std::vector<uint8_t> m_bytes = std::vector<uint8_t>(64 * 64 * 16);
};

void InterpretDispatch(benchmark::State& state)
{
    std::ifstream file(KORVIA_INTERPRETER_SHADER_DIR "/bench.canonical.spv", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    ShaderStatus status;
    const auto program = ShaderDecode(words, "main", status);
    if (program == nullptr) {
        state.SkipWithError(status.message.c_str());
        return;
    }
    Results results;
    // 8 x 8 groups of 8 x 8 invocations make 4,096 invocations, for which m_bytes has 16 bytes
    // each.
    const ShaderDispatch dispatch{.localSize = {8, 8, 1}, .count = {8, 8, 1}};
    uint64_t instructions = 0;
    for (auto _ : state) {
        const ShaderRunResult result = ShaderRun(*program, dispatch, results);
        if (result.status.outcome != ShaderOutcome::Done) {
            state.SkipWithError(result.status.message.c_str());
            // SkipWithError does not leave the loop by itself; returning also keeps the counters
            // from being set for a failed run.
            return;
        }
        // Overwritten, not summed: the rate counter below multiplies the count of one dispatch by
        // the iterations itself.
        instructions = result.laneInstructions;
    }
    using benchmark::Counter;
    // One per iteration, divided by the elapsed time and then inverted, gives the seconds that one
    // dispatch takes.
    state.counters["each"] = Counter(1, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["lane_instructions"] = Counter(double(instructions));
    state.counters["lane_rate"] = Counter(double(instructions), Counter::kIsIterationInvariantRate);
}
BENCHMARK(InterpretDispatch);

} // namespace
