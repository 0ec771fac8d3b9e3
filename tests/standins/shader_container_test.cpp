// The code that the compiler writes, read back by the GPU's reader of it.
#include "krn/shader/container_reader.h"
#include "support/shaders.h"

#include <gmock/gmock.h>

#include <spirv-tools/libspirv.hpp>
#include <zelc.h>
#include <zlib.h>

#include <cstring>

namespace {

using testing::ElementsAre;
using testing::FieldsAre;
using testing::HasSubstr;

using Bytes = std::vector<std::byte>;

// SPIR-V opcode numbers. They stand in the low 16 bits of an instruction's first word, which is
// where Instructions looks for them.
constexpr uint32_t OpFunctionCall = 57, OpConstant = 43, OpSpecConstant = 50, OpSpecConstantTrue = 48,
                   OpSpecConstantFalse = 49, OpBranchConditional = 250;

// One compute program, linked with the client that the driver would pass, and its code.
class ContainerTest : public testing::Test {
protected:
    void SetUp() override
    {
        const ZELC_CLIENT_INTERFACE client{
            .generationCode = 2,
            .owner = this,
            .allocateShaderMem = [](void*, uint32_t, size_t size) { return calloc(1, size); },
            .allocateSysMem = [](void*, size_t size) { return calloc(1, size); },
            .freeSysMem = [](void*, void* memory) { free(memory); }};
        context = ZELCCreateContext(&client);
    }

    void TearDown() override
    {
        // Both allocators in SetUp hand out calloc memory, so this callback has to be free as
        // well; change one and the others must follow.
        const ZELC_METADATA_FREE record{ZelcFreeEverything, [](void*, uint32_t, void* memory) { free(memory); }, this};
        for (ZELC_LINKPROGRAM_RESULT& program : programs)
            freeZELCLinkResult(&record, &program);
        for (ZELC_COMPILETOIR_RESULT& shader : shaders)
            freeZELCMetaDataIRShader(&record, shader.irShader);
        ZELCDestroyContext(context);
    }

    // The code of the program's only shader.
    Bytes Code(const std::string& name, std::vector<ZELC_SPECIALIZATION_ENTRY> entries = {})
    {
        // Held in a local because source only points at the words, which must stay alive through
        // the compile call. codeSize counts bytes, hence four for each word.
        Words words = TestShader(name);
        const ZELC_SRCSHADER source{.type = ZelcShaderCompute,
                                    .code = words.data(),
                                    .codeSize = static_cast<uint32_t>(words.size() * 4),
                                    .entryName = "main"};
        // The result lives in the fixture so that TearDown can free it. A later call to Code may
        // grow the vector and move its elements, so no reference to one may be kept between calls.
        ZELCCompileToIRShader(context, &source, &shaders.emplace_back());
        EXPECT_NE(shaders.back().irShader, nullptr);
        const ZELC_SRCSHADER_IRSHADER element{{}, shaders.back().irShader};
        const ZELC_SRCSHADER_IRSHADER* elements[] = {&element};
        // Set 1, binding 2 goes to storage slot 6. The first test expects these same numbers in
        // the container's resource list, so the two must change together.
        ZELC_BIND_GROUP_ELEMENT binding{.stageMask = ZelcStageBit(ZelcShaderCompute),
                                        .set = 1,
                                        .descriptorCount = 1,
                                        .binding = 2,
                                        .slotType = ZelcSlotStorage,
                                        .slot = 6};
        const ZELC_BIND_GROUP_INFO groups{.elementCount = 1, .elements = &binding};
        const ZELC_SPECIALIZATION_INFO constants{static_cast<uint32_t>(entries.size()), entries.data()};
        const ZELC_LINKPROGRAM_DATA data{.bindGroups = &groups, .specialization = &constants};
        ZELC_LINKPROGRAM_RESULT& program = programs.emplace_back();
        EXPECT_EQ(ZELCLinkProgram(context, 1, elements, &data, &program), 0);
        // Without a shader there is no shaders[0] to read: the caller gets no bytes, and hardware
        // keeps pointing where it did.
        if (program.shaderCount == 0) return {};
        hardware = program.shaders[0]->hardware;
        const auto* code = static_cast<const std::byte*>(hardware->code);
        // Copied out, so that one program's code can be compared with that of a program linked
        // later.
        return {code, code + hardware->codeSize};
    }

    using Words = std::vector<uint32_t>;

    ZELC_CONTEXT* context = nullptr;
    std::vector<ZELC_COMPILETOIR_RESULT> shaders;
    std::vector<ZELC_LINKPROGRAM_RESULT> programs;
    // Null until Code has linked a shader, then replaced by each further call that yields one.
    const MRK_METADATA_HWSHADER* hardware = nullptr;
};

uint32_t ReadAt(const Bytes& bytes, size_t at)
{
    uint32_t word;
    // Copied rather than read through a cast, as the position need not be aligned for a uint32_t.
    // Nothing checks the range: at + 4 must not exceed the size.
    std::memcpy(&word, bytes.data() + at, sizeof(word));
    return word;
}

// The instructions of a module with their opcode, for a look at what canonicalisation left.
std::vector<std::vector<uint32_t>> Instructions(const std::vector<uint32_t>& module, uint32_t opcode)
{
    std::vector<std::vector<uint32_t>> found;
    // A SPIR-V module opens with five header words. After them, the high half of an instruction's
    // first word holds its length in words, itself included: 0x0004002b is four words of opcode
    // 43. A length of zero would never advance, so it ends the walk.
    for (size_t at = 5; at < module.size() && module[at] >> 16 != 0; at += module[at] >> 16) {
        if ((module[at] & 0xffff) == opcode) found.emplace_back(&module[at], &module[at] + (module[at] >> 16));
    }
    return found;
}

// The entry keeps the address of value and not a copy, so the variable behind it has to outlive
// the call to Code.
ZELC_SPECIALIZATION_ENTRY Entry(uint32_t id, const uint32_t& value)
{
    return {.stageMask = ZelcStageBit(ZelcShaderCompute),
            .keyKind = ZelcSpecializeById,
            .constantId = id,
            .data = &value,
            .size = sizeof(value)};
}

TEST_F(ContainerTest, NamesItsProgramAndWhereItFindsItsInputs)
{
    const uint32_t scale = 7, yes = 1;
    const Bytes code = Code("scaled.comp", {Entry(3, scale), Entry(4, yes)});
    const ShaderContainerReading reading = ReadShaderContainer(code);
    ASSERT_TRUE(reading.container) << reading.error;
    // Refers into reading, which must stay in scope as long as this is used.
    const ShaderContainer& container = *reading.container;
    EXPECT_EQ(container.Stage(), ShaderContainerStage::Compute);
    EXPECT_EQ(container.header.length, code.size());
    EXPECT_EQ(container.entryPoint, "main");

    // A module that runs as it stands: valid, inlined, with the values that it was given.
    spvtools::SpirvTools tools(SPV_ENV_UNIVERSAL_1_6);
    EXPECT_TRUE(tools.Validate(container.module));
    EXPECT_THAT(Instructions(container.module, OpFunctionCall), testing::IsEmpty());
    // Once the constants are fixed, none may be left open to specialisation, and no conditional
    // branch may remain either.
    for (const uint32_t opcode : {OpSpecConstant, OpSpecConstantTrue, OpSpecConstantFalse, OpBranchConditional})
        EXPECT_THAT(Instructions(container.module, opcode), testing::IsEmpty()) << opcode;
    std::vector<uint32_t> values;
    // An OpConstant holds its first word, its type, its result id and then the value, so the value
    // is element 3.
    for (const auto& constant : Instructions(container.module, OpConstant))
        values.push_back(constant[3]);
    EXPECT_THAT(values, testing::Contains(7u));
    EXPECT_THAT(values, testing::Not(testing::Contains(5u)));

    // Set, binding, kind and slot as Code bound them. ElementsAre also refuses a further resource.
    EXPECT_THAT(container.resources, ElementsAre(FieldsAre(1, 2, uint32_t(ShaderContainerSlotKind::Storage), 6, 1)));
    const ZelcComputeMetadata& compute = hardware->compute;
    // The registers are compared with the compiler's own metadata instead of fixed numbers, so
    // another register allocation passes as long as both descriptions agree.
    EXPECT_THAT(container.builtIns, ElementsAre(FieldsAre(27 /* LocalInvocationId */, 0, compute.localIdRegister, 3,
                                                          ShaderContainerNone, ShaderContainerNone),
                                                FieldsAre(26 /* WorkgroupId */, 0, compute.workgroupIdRegister, 3,
                                                          ShaderContainerNone, ShaderContainerNone)));
    // Has to come before the calls below, which point hardware at other programs.
    EXPECT_EQ(hardware->codeSize, code.size());

    // The defaults give another module, and so other code.
    EXPECT_NE(Code("scaled.comp"), code);
    // The same inputs must give the same bytes, even in a context that has built another program
    // in between.
    EXPECT_EQ(Code("scaled.comp", {Entry(3, scale), Entry(4, yes)}), code);
}

// Rewrites the checksum, so that a damaged field gets past it.
Bytes Resealed(Bytes code)
{
    // The sum covers what follows the header, so code must be at least that long or the size would
    // wrap round. A changed header word leaves the sum as it was; a change behind the header needs
    // the new one.
    const uLong checksum = crc32_z(0, reinterpret_cast<const Bytef*>(code.data()) + sizeof(ShaderContainerHeader),
                                   code.size() - sizeof(ShaderContainerHeader));
    const auto word = static_cast<uint32_t>(checksum);
    std::memcpy(code.data() + offsetof(ShaderContainerHeader, checksum), &word, sizeof(word));
    return code;
}

TEST_F(ContainerTest, TheReaderRefusesWhatIsDamaged)
{
    const Bytes code = Code("scaled.comp");
    // If the undamaged code were refused, the refusals below would prove nothing.
    ASSERT_TRUE(ReadShaderContainer(code).container);
    Bytes longer = code;
    // The reader has to go by the length in the header, not by the size of the span.
    longer.resize(code.size() + 64, std::byte{0xcd});
    EXPECT_TRUE(ReadShaderContainer(longer).container) << "code memory runs on past the code";

    for (size_t length = 0; length < code.size(); length++)
        EXPECT_FALSE(ReadShaderContainer(std::span(code).first(length)).container) << length;

    const auto error = [](Bytes bytes) { return ReadShaderContainer(bytes).error; };
    // Each case starts from a fresh copy, so just one word is wrong besides the checksum. Without
    // resealing, a change behind the header could be refused for its checksum before the field
    // under test is looked at.
    const auto withWord = [&](size_t at, uint32_t value, bool reseal) {
        Bytes damaged = code;
        std::memcpy(damaged.data() + at, &value, sizeof(value));
        return reseal ? Resealed(damaged) : damaged;
    };
    const size_t firstSection = sizeof(ShaderContainerHeader);
    // The section table follows the header directly, and its offsets count from the start of the
    // container, so this one serves as an index into code.
    const size_t module = ReadAt(code, firstSection + offsetof(ShaderContainerSection, offset));
    const struct {
        const char* what;
        Bytes bytes;
        const char* error;
    } cases[] = {
        {"a blit placeholder", withWord(0, 0xb17c0005, false), "not a shader container"},
        {"another version", withWord(4, ShaderContainerVersion + 1, false), "another version"},
        {"a flipped bit", withWord(code.size() - 4, ~ReadAt(code, code.size() - 4), false), "checksum"},
        {"an unknown stage", withWord(8, 1, true), "stage"},
        {"a binning compute shader", withWord(12, ShaderContainerBinningPass, true), "flags"},
        {"a length beyond the bytes", withWord(16, code.size() + 4, true), "truncated"},
        {"too many sections", withWord(24, ShaderContainerMaxSections + 1, true), "too many sections"},
        {"a section beyond the end", withWord(firstSection + 8, code.size(), true), "outside the container"},
        {"a section over the table", withWord(firstSection + 4, firstSection, true), "outside the container"},
        {"a repeated section", withWord(firstSection + sizeof(ShaderContainerSection), 1, true), "repeated"},
        {"a module of another size", withWord(module, ReadAt(code, module) + 1, true), "module"},
        {"a damaged stream", withWord(module + 8, 0x12345678, true), "module"},
    };
    // Matching the message, and not just the refusal, catches a case that is turned away for the
    // wrong reason.
    for (const auto& [what, bytes, expected] : cases)
        EXPECT_THAT(error(bytes), HasSubstr(expected)) << what;
}

} // namespace
