// The input is the code of a shader as the GPU finds it in memory; the reader must refuse what is malformed.
#include "fuzz/fuzz_target.h"
#include "krn/shader/container_reader.h"
#include "support/shaders.h"

#include <gtest/gtest.h>
#include <zelc.h>

#include <cstdlib>
#include <cstring>

#include <zlib.h>

namespace {

// The code that the compiler writes for a specialised compute shader.
FuzzInput CompiledCode()
{
    // Memory for the compiler comes from calloc, so it starts zeroed, and the results must go back
    // through free. The record below does that for what the compiler hands out.
    const ZELC_CLIENT_INTERFACE client{
        .generationCode = 2,
        .allocateShaderMem = [](void*, uint32_t, size_t size) { return calloc(1, size); },
        .allocateSysMem = [](void*, size_t size) { return calloc(1, size); },
        .freeSysMem = [](void*, void* memory) { free(memory); }};
    const ZELC_METADATA_FREE record{ZelcFreeEverything, [](void*, uint32_t, void* memory) { free(memory); }, nullptr};
    ZELC_CONTEXT* context = ZELCCreateContext(&client);
    // The source description only points at these words, so they must outlive the compile call.
    std::vector<uint32_t> words = TestShader("scaled.comp");
    const ZELC_SRCSHADER source{.type = ZelcShaderCompute,
                                .code = words.data(),
                                .codeSize = static_cast<uint32_t>(words.size() * sizeof(uint32_t)),
                                .entryName = "main"};
    ZELC_COMPILETOIR_RESULT shader{};
    ZELCCompileToIRShader(context, &source, &shader);
    ZELC_BIND_GROUP_ELEMENT binding{.stageMask = ZelcStageBit(ZelcShaderCompute),
                                    .set = 1,
                                    .descriptorCount = 1,
                                    .binding = 2,
                                    .slotType = ZelcSlotStorage,
                                    .slot = 6};
    const ZELC_BIND_GROUP_INFO groups{.elementCount = 1, .elements = &binding};
    const ZELC_LINKPROGRAM_DATA data{.bindGroups = &groups};
    const ZELC_SRCSHADER_IRSHADER element{{}, shader.irShader};
    const ZELC_SRCSHADER_IRSHADER* elements[] = {&element};
    ZELC_LINKPROGRAM_RESULT program{};
    FuzzInput code;
    // When compiling or linking fails, the code stays empty and so does the seed.
    if (shader.irShader != nullptr && ZELCLinkProgram(context, 1, elements, &data, &program) == 0) {
        const auto* bytes = static_cast<const uint8_t*>(program.shaders[0]->hardware->code);
        // Copied, because the linked program that owns the bytes is released just below.
        code.assign(bytes, bytes + program.shaders[0]->hardware->codeSize);
    }
    freeZELCLinkResult(&record, &program);
    freeZELCMetaDataIRShader(&record, shader.irShader);
    ZELCDestroyContext(context);
    return code;
}

} // namespace

std::vector<FuzzInput> FuzzSeeds() { return {CompiledCode()}; }

void FuzzOne(std::span<const uint8_t> input)
{
    const ShaderContainerReading reading = ReadShaderContainer(std::as_bytes(input));
    // Exactly one of the two must be there: a container without an error, or an error without a
    // container.
    EXPECT_NE(reading.container.has_value(), !reading.error.empty());
    if (!reading.container) return;
    const ShaderContainer& container = *reading.container;
    // The length is read from the input itself, so it must have been checked against the real
    // size.
    EXPECT_LE(container.header.length, input.size());
    EXPECT_EQ(container.module.front(), 0x07230203u);
    EXPECT_FALSE(container.entryPoint.empty());
}

// Most damage is caught by the checksum; three times in four it is made to match, so that the fields behind it are
// read. The module's stream is a target too.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed)
{
    // Seeded by the fuzzer, so the same seed repeats the same mutation.
    std::minstd_rand random(seed);
    // Half the inputs, and all that are too short for a header, go to libFuzzer's own mutation,
    // which may change the size. The others keep their size and have only whole words altered: of
    // 70 bytes, the first 68 are open to change.
    size = random() % 2 != 0 || size < sizeof(ShaderContainerHeader) ? LLVMFuzzerMutate(data, size, maxSize)
                                                                     : (MutateWord({data, size / 4 * 4}, random), size);
    // The size is tested again because the mutation may have shrunk the input below a header.
    if (size >= sizeof(ShaderContainerHeader) && random() % 4 != 0) {
        // Computed over everything behind the header, with the new size, so it has to come after
        // the mutation.
        const auto checksum = static_cast<uint32_t>(
            crc32_z(0, data + sizeof(ShaderContainerHeader), size - sizeof(ShaderContainerHeader)));
        // Copied bytewise, since the fuzzer's data need not be aligned for a 32-bit write.
        std::memcpy(data + offsetof(ShaderContainerHeader, checksum), &checksum, sizeof(checksum));
    }
    return size;
}
