// The input is a shader module as an application hands it over: its first byte chooses the stage, the rest is the
// code. The shader compiler must give a shader or say why not, and must neither crash nor read outside the code; a
// shader that it gives goes on through the linker, which must not crash either.
#include "fuzz/fuzz_target.h"
#include "support/shaders.h"

#include <gmock/gmock.h>
#include <zelc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr E_ZELC_SHADERTYPE Stages[] = {ZelcShaderVertex, ZelcShaderFragment, ZelcShaderCompute};

constexpr struct {
    const char* name;
    E_ZELC_SHADERTYPE stage;
} Seeds[] = {
    {"triangle.vert", ZelcShaderVertex},     {"interface.frag", ZelcShaderFragment},
    {"resources.frag", ZelcShaderFragment},  {"buffers.comp", ZelcShaderCompute},
    {"specialized.comp", ZelcShaderCompute}, {"storage_images.spvasm", ZelcShaderCompute},
};

class Compiler {
public:
    Compiler()
    {
        const ZELC_CLIENT_INTERFACE client{
            .allocateShaderMem = [](void*, uint32_t, size_t size) { return std::calloc(1, size); },
            .allocateSysMem = [](void*, size_t size) { return std::calloc(1, size); },
            .freeSysMem = [](void*, void* memory) { std::free(memory); }};
        m_context = ZELCCreateContext(&client);
    }

    ~Compiler() { ZELCDestroyContext(m_context); }

    // Whether it gave a shader.
    bool Compile(E_ZELC_SHADERTYPE stage, std::span<const uint8_t> code) const
    {
        // A copy of its own size, so that the sanitizer sees any read beyond it.
        const std::vector<uint8_t> copy(code.begin(), code.end());
        const ZELC_SRCSHADER source{
            .type = stage, .code = copy.data(), .codeSize = static_cast<uint32_t>(copy.size()), .entryName = "main"};
        ZELC_COMPILETOIR_RESULT compiled = {};
        const bool isCompiled = ZELCCompileToIRShader(m_context, &source, &compiled) == 0;
        EXPECT_NE(compiled.irShader != nullptr, compiled.infoLog != nullptr);
        EXPECT_EQ(isCompiled, compiled.irShader != nullptr);
        if (compiled.irShader) Link(compiled.irShader);

        freeZELCMetaDataIRShader(&Free, compiled.irShader);
        freeZELCMetaDataInfoLog(&Free, compiled.infoLog);
        return isCompiled;
    }

private:
    // Without bind groups a shader with resources fails to link, which is as good a test as any.
    void Link(ZELC_METADATA_IRSHADER* shader) const
    {
        const ZELC_SRCSHADER_IRSHADER element = {{.options = ZelcOptionBinningVertexShader}, shader};
        const ZELC_SRCSHADER_IRSHADER* elements[] = {&element};
        const ZELC_LINKPROGRAM_DATA data{.flags = ZelcLinkWantBlob};
        ZELC_LINKPROGRAM_RESULT linked = {};
        ZELCLinkProgram(m_context, 1, elements, &data, &linked);
        freeZELCLinkResult(&Free, &linked);
    }

    static constexpr ZELC_METADATA_FREE Free = {ZelcFreeEverything,
                                                [](void*, uint32_t, void* memory) { std::free(memory); }};

    ZELC_CONTEXT* m_context = nullptr;
};

const Compiler& TheCompiler()
{
    static const Compiler compiler;
    return compiler;
}

} // namespace

std::vector<FuzzInput> FuzzSeeds()
{
    std::vector<FuzzInput> seeds;
    for (const auto& [name, stage] : Seeds) {
        FuzzInput& seed = seeds.emplace_back(1, static_cast<uint8_t>(std::ranges::find(Stages, stage) - Stages));
        AppendBytes(seed, TestShader(name));
        EXPECT_TRUE(TheCompiler().Compile(stage, std::span(seed).subspan(1))) << name;
    }
    return seeds;
}

void FuzzOne(std::span<const uint8_t> input)
{
    if (!input.empty()) TheCompiler().Compile(Stages[input[0] % std::size(Stages)], input.subspan(1));
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed)
{
    std::minstd_rand random(seed);
    if (size == 0 || random() % 8 == 0) return LLVMFuzzerMutate(data, size, maxSize);
    MutateWord({data + 1, size - 1}, random);
    return size;
}
