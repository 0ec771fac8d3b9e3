// The input is a module for the stand-in GPU's interpreter. Decoding must give a program or say why not, and a program
// must run to an end, a fault or a skip, reading no memory beyond its buffers.
#include "fuzz/fuzz_target.h"

#include <interpreter.h>

#include <cstring>
#include <fstream>

namespace {

class Buffers : public ShaderEnvironment {
public:
    std::optional<ShaderBuffer> Buffer(const ShaderResourceKey& key, uint32_t) override
    {
        if (key.binding > 3) return std::nullopt;
        return ShaderBuffer{m_memory[key.binding], key.set == 0};
    }
    std::span<const uint8_t> PushConstants() override { return m_push; }

private:
    uint8_t m_memory[4][256] = {};
    uint8_t m_push[16] = {};
};

} // namespace

std::vector<FuzzInput> FuzzSeeds()
{
    std::vector<FuzzInput> seeds;
    for (const char* name : {"control", "integers", "shared", "atomics", "buffers"}) {
        std::ifstream file(std::string(KORVIA_INTERPRETER_SHADER_DIR) + "/" + name + ".optimised.spv",
                           std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return seeds;
}

void FuzzOne(std::span<const uint8_t> input)
{
    // A copy of its own size, so that the sanitizer sees any read beyond it.
    std::vector<uint32_t> words(input.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), input.data(), words.size() * 4);
    ShaderStatus status;
    const auto program = ShaderDecode(words, "main", status);
    if (program == nullptr) return;
    Buffers buffers;
    const ShaderDispatch dispatch{.localSize = {8, 1, 1}, .count = {2, 1, 1}, .waveInstructionLimit = 20000};
    ShaderRun(*program, dispatch, buffers);
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed)
{
    std::minstd_rand random(seed);
    if (size < 24 || random() % 8 == 0) return LLVMFuzzerMutate(data, size, maxSize);
    MutateWord({data + 20, size - 20}, random);
    return size;
}
