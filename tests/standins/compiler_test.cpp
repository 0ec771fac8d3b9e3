/*
 * Exercises a shader compiler through its C interface: SPIR-V goes in, and the tests look at the
 * metadata, machine code, info logs and blobs that come out. The fixture's Link compiles shaders
 * by name and links them with whatever bindings and specialization hold at that moment, so a test
 * fills those first. Results pile up in lists owned by the fixture, and the references that
 * Compile, Link and Load return stay good until FreeResults. Helpers at the top build modules from
 * text or edit their words, so that a test can make a module that differs from a valid one in a
 * single place.
 */
#include "compiler/control.h"
#include "support/shaders.h"
#include "support/strict_allocator.h"

#include <gmock/gmock.h>

#include <cstring>
#include <list>
#include <span>

#include <spirv-tools/libspirv.hpp>
#include <zlib.h>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::UnorderedElementsAre;

using Words = std::vector<uint32_t>;

constexpr uint32_t FragmentBit = ZelcStageBit(ZelcShaderFragment);
constexpr uint32_t TavGenerationCode = 2; // what the driver passes for the GPUs of generation 4

// Only assembles and doesn't validate, which is what lets tests build modules that the compiler
// has to refuse. Text that can't be assembled is reported as a failure of the running test, yet
// the function still returns, with whatever is in words.
Words Assembled(const std::string& text)
{
    Words words;
    spvtools::SpirvTools tools(SPV_ENV_UNIVERSAL_1_0);
    tools.SetMessageConsumer(
        [](spv_message_level_t, const char*, const spv_position_t&, const char* message) { ADD_FAILURE() << message; });
    tools.Assemble(text, &words);
    return words;
}

// A compute shader in assembly, valid as it stands, with each change made to its text (the first match of each).
using Change = std::pair<std::string_view, std::string_view>;
Words OlderModule(const std::vector<Change>& changes)
{
    // %shifted, %corners, %inner and %private play no part in the result. They are there so that
    // one change of text elsewhere can turn them into an operand, a nested member or a mismatch.
    std::string text = R"(
               OpCapability Shader
               OpMemoryModel Logical GLSL450
               OpEntryPoint GLCompute %main "main"
               OpExecutionMode %main LocalSize 1 1 1
               OpDecorate %inner Block
               OpMemberDecorate %inner 0 Offset 0
               OpDecorate %outer BufferBlock
               OpMemberDecorate %outer 0 Offset 0
               OpMemberDecorate %outer 1 Offset 16
               OpDecorate %values ArrayStride 4
               OpDecorate %buffer DescriptorSet 0
               OpDecorate %buffer Binding 0
               OpDecorate %texture DescriptorSet 0
               OpDecorate %texture Binding 1
       %void = OpTypeVoid
     %action = OpTypeFunction %void
       %bool = OpTypeBool
        %int = OpTypeInt 32 1
       %uint = OpTypeInt 32 0
      %float = OpTypeFloat 32
       %vec2 = OpTypeVector %float 2
       %vec4 = OpTypeVector %float 4
      %ivec2 = OpTypeVector %int 2
     %values = OpTypeRuntimeArray %uint
      %inner = OpTypeStruct %uint
      %outer = OpTypeStruct %uint %values
    %toOuter = OpTypePointer Uniform %outer
     %buffer = OpVariable %toOuter Uniform
      %image = OpTypeImage %float 2D 0 0 0 1 Unknown
    %sampled = OpTypeSampledImage %image
  %toSampled = OpTypePointer UniformConstant %sampled
    %texture = OpVariable %toSampled UniformConstant
  %toPrivate = OpTypePointer Private %uint
      %false = OpConstantFalse %bool
       %null = OpConstantNull %uint
    %private = OpVariable %toPrivate Private %null
       %zero = OpConstant %int 0
        %one = OpConstant %int 1
     %uint_4 = OpConstant %uint 4
       %half = OpConstant %float 0.5
     %centre = OpConstantComposite %vec2 %half %half
     %corner = OpConstantComposite %ivec2 %one %one
    %offsets = OpTypeArray %ivec2 %uint_4
    %corners = OpConstantComposite %offsets %corner %corner %corner %corner
       %main = OpFunction %void None %action
      %start = OpLabel
     %length = OpArrayLength %uint %buffer 1
     %loaded = OpLoad %sampled %texture
    %shifted = OpIAdd %ivec2 %corner %corner
   %gathered = OpImageGather %vec4 %loaded %centre %zero
               OpBranch %header
     %header = OpLabel
               OpLoopMerge %merge %continue Unroll
               OpBranch %continue
   %continue = OpLabel
               OpBranchConditional %false %header %merge
      %merge = OpLabel
               OpReturn
               OpFunctionEnd)";
    // Changes are applied in order, each to the text that the previous ones left, so a later
    // change can match what an earlier one inserted or miss what it removed.
    for (const auto& [from, to] : changes) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        // Text that isn't found fails the test but doesn't stop it; replacing at npos would throw
        // std::out_of_range instead.
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return Assembled(text);
}

// Changes to it that the compilers of a few years ago made and their validators took: a type declared twice, used in
// both copies, and a gather with offsets that declares no capability for them.
const Change DuplicateType{"%half = OpConstant %float 0.5", "%again = OpTypeFloat 32\n%half = OpConstant %again 0.5"};
// %shifted is computed in the function, so it has to be an Offset operand and not a ConstOffset,
// while ConstOffsets takes a constant array of four offsets, which is what %corners is.
const Change GatherOffset{"%centre %zero", "%centre %zero Offset %shifted"};
const Change GatherConstOffsets{"%centre %zero", "%centre %zero ConstOffsets %corners"};

// Location and component mask of each.
std::vector<Words> Layout(const ZelcIoRecord* records, uint32_t count)
{
    std::vector<Words> layout;
    for (const ZelcIoRecord& record : std::span(records, count))
        layout.push_back({record.location, record.componentMask});
    return layout;
}

// The size is in bytes, so 64 bytes of code give 16 words. The result is a copy, which can be
// compared with the code of other programs even after its own program is freed.
Words CodeOf(const ZELC_METADATA_SHADER* shader)
{
    const auto* code = static_cast<const uint32_t*>(shader->hardware->code);
    return {code, code + shader->hardware->codeSize / sizeof(uint32_t)};
}

// A null log gives an empty string, so tests can stream the logs of both compiling and linking
// into a failure message without knowing which step failed.
std::string TextOf(const MRK_METADATA_KORVIA_INFO_LOG* log)
{
    return log != nullptr ? std::string(log->text, log->length) : "";
}

// Changes word `at` of the first instruction of `opcode` whose word `keyAt` is `key`.
struct WordEdit {
    uint32_t opcode;
    // Both positions count from the word that holds opcode and length, so 1 is the first operand.
    // They must lie within the instruction, because the subscripts in Edited aren't checked.
    size_t keyAt;
    uint32_t key;
    size_t at;
    uint32_t value;
};

// Edits are applied in order to one copy, each to the first match from the start of the module. An
// edit only overwrites a word, so the module keeps its length and its instruction boundaries.
Words Edited(Words code, const std::vector<WordEdit>& edits)
{
    constexpr size_t HeaderWords = 5;
    for (const WordEdit& edit : edits) {
        bool found = false;
        // The first word of an instruction has its length in words in the high half and the opcode
        // in the low half: 0x00020011 is an OpCapability (17) of two words, so the next one starts
        // two words on. A length of 0 would never advance, so the input has to be well formed.
        for (size_t at = HeaderWords; at < code.size() && !found; at += code[at] >> 16) {
            const std::span instruction = std::span(code).subspan(at, code[at] >> 16);
            // The opcode is compared first, so word keyAt is read only in instructions of the
            // wanted kind and not in shorter ones of other kinds.
            found = (instruction[0] & 0xffff) == edit.opcode && instruction[edit.keyAt] == edit.key;
            if (found) instruction[edit.at] = edit.value;
        }
        // An edit that matches nothing would leave a case testing the unchanged module, so it
        // counts as a failure.
        EXPECT_TRUE(found) << "opcode " << edit.opcode << " with " << edit.key;
    }
    return code;
}

// GoogleTest makes a new fixture for each test, so bindings, specialization and the result lists
// start out empty and nothing carries over from one test to the next.
class CompilerTest : public testing::Test {
protected:
    void SetUp() override { context = NewContext(TavGenerationCode); }

    void TearDown() override
    {
        // Results go before the context that made them, and both go before the allocator, which as
        // a member lives until the fixture itself is destroyed.
        FreeResults();
        ZELCDestroyContext(context);
    }

    ZELC_CONTEXT* NewContext(uint32_t generationCode)
    {
        // Shader memory and system memory both come from the one allocator, passed as owner
        // because plain function pointers can't capture the fixture. That way it sees the
        // allocations of both kinds.
        const ZELC_CLIENT_INTERFACE client{
            .generationCode = generationCode,
            .owner = &allocator,
            .allocateShaderMem = [](void* owner, uint32_t, size_t size) { return Allocate(owner, size); },
            .allocateSysMem = Allocate,
            .freeSysMem = Free};
        return ZELCCreateContext(&client);
    }

    static void* Allocate(void* owner, size_t size)
    {
        const VkAllocationCallbacks* callbacks = static_cast<StrictAllocator*>(owner)->Callbacks();
        void* memory = callbacks->pfnAllocation(callbacks->pUserData, size, 8, VK_SYSTEM_ALLOCATION_SCOPE_INSTANCE);
        // Memory is handed out zeroed. When the allocator refuses, the null is passed on to the
        // compiler instead of to memset, which SurvivesEveryFailingAllocation depends on.
        return memory != nullptr ? std::memset(memory, 0, size) : nullptr;
    }

    static void Free(void* owner, void* memory)
    {
        const VkAllocationCallbacks* callbacks = static_cast<StrictAllocator*>(owner)->Callbacks();
        callbacks->pfnFree(callbacks->pUserData, memory);
    }

    // The lists are emptied before their contents are freed, so calling this in the middle of a
    // test and again from TearDown frees nothing twice. References and pointers obtained from
    // earlier results dangle afterwards.
    void FreeResults()
    {
        // The compiler's callback has an extra argument in the middle, which the lambda drops
        // before it calls Free with the same owner that allocated the memory.
        const ZELC_METADATA_FREE record{ZelcFreeEverything,
                                        [](void* owner, uint32_t, void* memory) { Free(owner, memory); }, &allocator};
        for (const ZELC_COMPILETOIR_RESULT& shader : std::exchange(shaders, {})) {
            freeZELCMetaDataIRShader(&record, shader.irShader);
            freeZELCMetaDataInfoLog(&record, shader.infoLog);
        }
        for (ZELC_LINKPROGRAM_RESULT& program : std::exchange(programs, {}))
            freeZELCLinkResult(&record, &program);
    }

    // With the terminating zero that the driver adds.
    const ZELC_COMPILETOIR_RESULT& Compile(E_ZELC_SHADERTYPE type, Words code, const char* entry = "main")
    {
        // The size counts one byte past the words, and the word pushed next backs that byte: 10
        // words give a size of 41 in a buffer of 44 bytes. The size has to be taken before the
        // push, and data() after it, since the push may move the buffer.
        const uint32_t size = code.size() * sizeof(uint32_t) + 1;
        code.push_back(0);
        const ZELC_SRCSHADER source{.type = type, .code = code.data(), .codeSize = size, .entryName = entry};
        const int status = ZELCCompileToIRShader(context, &source, &shaders.emplace_back());
        // The status and the shader must tell the same story: zero exactly when there is a shader.
        // This is checked on each compilation, including those that tests expect to fail.
        EXPECT_EQ(status == 0, shaders.back().irShader != nullptr);
        return shaders.back();
    }

    // The ending of a name picks the stage, and a name that ends in neither "vert" nor "frag" is
    // compiled as a compute shader. The order of the names is the order in which the elements
    // reach the linker.
    const ZELC_LINKPROGRAM_RESULT& Link(const std::vector<std::string>& names)
    {
        // A list, because pointers to its elements are collected while it still grows; a vector
        // would move them.
        std::list<ZELC_SRCSHADER_IRSHADER> elements;
        std::vector<const ZELC_SRCSHADER_IRSHADER*> pointers;
        ZELC_LINKPROGRAM_RESULT& result = programs.emplace_back();
        for (const std::string& name : names) {
            const auto type = name.ends_with("vert")   ? ZelcShaderVertex
                              : name.ends_with("frag") ? ZelcShaderFragment
                                                       : ZelcShaderCompute;
            // The option is set for each stage, but it is a vertex shader that gains a second
            // version from it: linking a vertex and a fragment shader gives three shaders, the
            // fragment one first, then the vertex shader for rendering, then the one for binning.
            elements.push_back({{.options = ZelcOptionBinningVertexShader}, Compile(type, TestShader(name)).irShader});
            // When a shader doesn't compile, the zeroed result is returned without linking:
            // shaderCount is 0 and infoLog is null. The reason is then in shaders.back().infoLog,
            // which is why tests print both logs.
            if (elements.back().irShader == nullptr) return result;
            pointers.push_back(&elements.back());
        }
        const ZELC_BIND_GROUP_INFO groups{.elementCount = bindings.size(), .elements = bindings.data()};
        const ZELC_SPECIALIZATION_INFO constants{static_cast<uint32_t>(specialization.size()), specialization.data()};
        // BlobOf needs the blob that this flag asks for; programs linked by hand in the tests
        // below go without it.
        const ZELC_LINKPROGRAM_DATA data{
            .flags = ZelcLinkWantBlob, .bindGroups = &groups, .specialization = &constants};
        ZELCLinkProgram(context, pointers.size(), pointers.data(), &data, &result);
        return result;
    }

    // Appends to bindings and leaves them there, so a test can link again with the same ones or
    // take one away. Set 0, binding 0 goes to slot 9 for the vertex stage and slot 3 for the
    // fragment stage, and binding 1 takes both a texture and a sampler.
    const ZELC_LINKPROGRAM_RESULT& LinkResources()
    {
        const auto bind = [&](uint32_t stages, uint32_t set, uint32_t binding, MRK_BindlessSlotType type,
                              uint32_t slot) {
            bindings.push_back({.stageMask = stages,
                                .set = set,
                                .descriptorCount = 1,
                                .binding = binding,
                                .slotType = type,
                                .slot = slot});
        };
        bind(ZelcStageBit(ZelcShaderVertex), 0, 0, ZelcSlotUniformBuffer, 9);
        bind(FragmentBit, 0, 0, ZelcSlotUniformBuffer, 3);
        bind(FragmentBit, 0, 1, ZelcSlotTexture, 4);
        bind(FragmentBit, 0, 1, ZelcSlotSampler, 0);
        bind(FragmentBit, 0, 2, ZelcSlotTexture, 5);
        bind(FragmentBit, 1, 0, ZelcSlotStorage, 2);
        bind(FragmentBit, 1, 1, ZelcSlotStorage, 33);
        return Link({"triangle.vert", "resources.frag"});
    }

    // The status is ignored, so tests tell a refused blob by a shaderCount of 0. The result joins
    // the linked programs and is freed with them.
    const ZELC_LINKPROGRAM_RESULT& Load(std::span<const uint8_t> blob)
    {
        ZELCLoadProgramBinary(context, blob.data(), blob.size(), &programs.emplace_back());
        return programs.back();
    }

    // Copies the bytes, so a blob can outlive the program it came from.
    static std::vector<uint8_t> BlobOf(const ZELC_LINKPROGRAM_RESULT& program)
    {
        const auto* bytes = static_cast<const uint8_t*>(program.blob);
        return {bytes, bytes + program.blobSize};
    }

    StrictAllocator allocator;
    ZELC_CONTEXT* context = nullptr;
    // Link reads these two when it is called, so a change affects later links but not programs
    // that are already linked.
    std::vector<ZELC_BIND_GROUP_ELEMENT> bindings;
    std::vector<ZELC_SPECIALIZATION_ENTRY> specialization;
    // Lists and not vectors: tests hold references to earlier results while later calls append,
    // and appending to a list doesn't move its elements.
    std::list<ZELC_COMPILETOIR_RESULT> shaders;
    std::list<ZELC_LINKPROGRAM_RESULT> programs;
};

TEST_F(CompilerTest, DescribesTheVertexStageOfBothPasses)
{
    const auto& program = Link({"interface.vert", "interface.frag"});
    // Stops the test here when linking failed, because the lines below index the array of shaders.
    ASSERT_EQ(program.shaderCount, 3u) << TextOf(shaders.back().infoLog) << TextOf(program.infoLog);

    const MRK_METADATA_HWSHADER& render = *program.shaders[1]->hardware;
    const ZelcVertexMetadata& vertex = render.vertex;
    EXPECT_THAT(Layout(vertex.inputs, vertex.inputCount), ElementsAre(Words{0, 7}, Words{2, 3}, Words{3, 3}));
    // The mask has a bit for each component: 0xb is components 0, 1 and 3, and 7 is the first
    // three. Location 1 has no entry, so the records aren't indexed by location.
    EXPECT_THAT(Layout(vertex.outputs, render.vertexOutputCount),
                ElementsAre(Words{0, 0xb}, Words{2, 1}, Words{3, 7}, Words{4, 7}));
    EXPECT_EQ(vertex.inputFlags, ZelcReadsVertexIndex | ZelcReadsInstanceIndex);
    // The numbers fit a count in components: varyings up to location 4 and the point coordinate at
    // 5 make 6 locations, 6 * 4 = 24, and the four components of the position put the point size
    // at 28.
    EXPECT_EQ(vertex.positionLocation, 24u) << "after the varyings and the point coordinate";
    EXPECT_EQ(vertex.pointSizeLocation, 28u);
    // Clip and cull distances share one numbering, clip first: bits 0 to 2, then bits 3 and 4.
    // These five values fill two additional outputs, the first whole (0xf) and the second with one
    // component (1).
    EXPECT_EQ(vertex.clipDistanceMask, 0b00111u);
    EXPECT_EQ(vertex.cullDistanceMask, 0b11000u);
    EXPECT_THAT(std::span(vertex.additionalOutputMasks, vertex.additionalOutputCount), ElementsAre(0xf, 1));
    EXPECT_NE(vertex.drawParamConstant, ZelcUnused);
    EXPECT_NE(vertex.viewStateConstant, vertex.drawParamConstant);
    EXPECT_EQ(vertex.viewFlags, ZelcVertexUsesViewState);

    // The binning version keeps position and point size but drops the varyings and the distances,
    // so the position moves from 24 to 0.
    const MRK_METADATA_HWSHADER& binning = *program.shaders[2]->hardware;
    EXPECT_EQ(binning.flags, ZelcShaderIsBinningPass);
    EXPECT_EQ(binning.vertexOutputCount + binning.vertex.additionalOutputCount, 0u);
    EXPECT_EQ(binning.vertex.outputFlags, ZelcWritesPosition | ZelcWritesPointSize);
    EXPECT_EQ(binning.vertex.positionLocation, 0u);
}

TEST_F(CompilerTest, DescribesTheFragmentStage)
{
    const ZelcFragmentMetadata& fragment = Link({"interface.vert", "interface.frag"}).shaders[0]->hardware->fragment;
    ASSERT_THAT(Layout(fragment.inputs, fragment.inputCount),
                ElementsAre(Words{0, 3}, Words{2, 1}, Words{3, 7}, Words{4, 7}));
    EXPECT_EQ(fragment.inputs[1].interpolation, ZelcInterpolationFlat);
    EXPECT_EQ(fragment.inputs[2].interpolation, ZelcInterpolationSmooth);
    EXPECT_EQ(fragment.interpolatorMask, 0b111u);
    EXPECT_EQ(fragment.inputFlags, 0x7f7u);
    EXPECT_EQ(fragment.pointCoordLocation, 5u);
    EXPECT_EQ(fragment.shadingRate, ZelcShadingRatePerSample);
    EXPECT_EQ(fragment.depthFlags, ZelcDepthForceLate | ZelcDepthDiscards);
    ASSERT_THAT(Layout(fragment.colorOutputs, fragment.colorOutputCount), ElementsAre(Words{0, 0xf}, Words{2, 3}));
    EXPECT_THAT((Words{fragment.colorOutputs[0].flags, fragment.colorOutputs[1].flags}),
                ElementsAre(0, ZelcIoHalfPrecision));

    // A plain pair of shaders as the contrast: what the first program reports as used has to be
    // absent here, or the checks above would also pass for a compiler that always reports it. The
    // first link's references stay good meanwhile.
    const auto& plain = Link({"triangle.vert", "triangle.frag"});
    EXPECT_EQ(plain.shaders[0]->hardware->fragment.shadingRate, ZelcUnused);
    EXPECT_EQ(plain.shaders[0]->hardware->fragment.depthFlags, 0u);
    EXPECT_EQ(plain.shaders[1]->hardware->vertex.drawParamConstant, ZelcUnused);
    EXPECT_EQ(plain.shaders[1]->hardware->vertex.outputFlags, ZelcWritesPosition);
    // programs.front() is the interface program linked at the start of this test. Its vertex
    // shader does more, so its code has to be longer.
    EXPECT_LT(CodeOf(plain.shaders[1]).size(), CodeOf(programs.front().shaders[1]).size());
}

TEST_F(CompilerTest, ResourcesTakeTheirSlotsFromTheBindGroups)
{
    const auto& program = LinkResources();
    ASSERT_EQ(program.shaderCount, 3u) << TextOf(shaders.back().infoLog) << TextOf(program.infoLog);
    const ZELC_METADATA_SHADER& symbols = *program.shaders[0];
    const MRK_METADATA_HWSHADER& hardware = *symbols.hardware;

    std::vector<Words> loads;
    // Entries must come in rising order of destination, without overlap, and after the constant
    // set aside for immediate addresses.
    uint32_t firstFree = ZelcImmediateAddressConstant + 1;
    for (const ZelcConstantEntry& entry : std::span(hardware.constantEntries, hardware.constantEntryCount)) {
        // Immediates are counted in components and other entries in whole constants, so both are
        // brought to constants. The division rounds down: an immediate at 20 of size 3 ends at 23,
        // 23 / 4 = 5, so the next entry may still start in constant 5, which is partly free.
        const uint32_t unit = entry.kind == ZelcConstantImmediate ? 4 : 1;
        EXPECT_GE(entry.destination / unit, firstFree);
        firstFree = (entry.destination + entry.size) / unit;
        if (entry.kind != ZelcConstantImmediate) loads.push_back({entry.kind, entry.source, entry.size});
    }
    // The order is left open, since the loop has already checked the destinations. Immediates are
    // left out of the list.
    EXPECT_THAT(loads, UnorderedElementsAre(Words{19, 2, 2}, Words{3, 1, 1}, Words{14, 0, 8}));

    ASSERT_EQ(symbols.samplerCount, 2u);
    // Slot 4 is the one bound to set 0, binding 1. Its two uses share one symbol with a count of
    // 2.
    EXPECT_EQ(symbols.samplers[0].textureSlot, 4);
    EXPECT_EQ(symbols.samplers[0].useCount, 2);
    ASSERT_EQ(symbols.storageSymbolCount, 1u);
    const ZelcSymbol& array = symbols.storageSymbols[0];
    EXPECT_THAT((Words{uint32_t(array.storageSlot), array.arrayOffset, array.arrayStride}), ElementsAre(2, 16, 16));
    EXPECT_EQ(*symbols.namedConstants[symbols.namedConstantCount - 1].constantId, 34u);
    EXPECT_THAT(std::span(hardware.fragment.storageWriteSlots, hardware.fragment.storageWriteCount), ElementsAre(2));
    // A bit for each storage slot, 32 to a word: slot 2 is bit 2 of the first word (4), and slot
    // 33 is bit 33 - 32 = 1 of the second (2). The three shaders carry the same mask, though only
    // the fragment stage has storage bound.
    for (const ZELC_METADATA_SHADER* shader : std::span(program.shaders, 3))
        EXPECT_THAT(std::span(shader->hardware->storageMask, shader->hardware->storageMaskWordCount),
                    ElementsAre(4, 2));
    ASSERT_EQ(program.program->inputAttachmentCount, 1u);
    // The cast compares the whole record at once and stops compiling if its size is no longer 16
    // bytes.
    EXPECT_THAT((std::bit_cast<std::array<uint32_t, 4>>(program.program->inputAttachments[0])),
                ElementsAre(1, 0, 2, 0));

    // Takes away the fragment stage's uniform buffer. The vertex stage's entry for the same set
    // and binding stays at the front, and it must not stand in for the missing one.
    bindings.erase(bindings.begin() + 1);
    EXPECT_THAT(TextOf(Link({"triangle.vert", "resources.frag"}).infoLog),
                HasSubstr("unbound resource at set 0, binding 0"));
}

TEST_F(CompilerTest, SpecializationChangesLocalSizeAndCode)
{
    const ZELC_METADATA_SHADER* plain = Link({"specialized.comp"}).shaders[0];
    EXPECT_THAT(plain->hardware->compute.localSize, ElementsAre(8, 2, 1));
    EXPECT_EQ(plain->hardware->compute.dimensions, 3u);
    EXPECT_EQ(plain->hardware->compute.sharedMemorySize, 256u);
    EXPECT_EQ(plain->hardware->privateDwords, 64u);
    EXPECT_EQ(*plain->namedConstants[0].constantId, ZelcNamedWorkgroupCount);

    // The specialization entry points at this value, so it has to live until the last link of the
    // test.
    const uint32_t value = 32;
    const auto with = [&](E_ZELC_SHADERTYPE stage, uint32_t id) {
        // Replaces the previous entry, so each link sees one override. The shader linked before
        // stays valid for the comparisons, as nothing is freed in between.
        specialization = {{.stageMask = ZelcStageBit(stage),
                           .keyKind = ZelcSpecializeById,
                           .constantId = id,
                           .data = &value,
                           .size = sizeof(value)}};
        return Link({"specialized.comp"}).shaders[0];
    };
    // Constant 7 sets the first local size: 32 instead of the 8 that the shader has without an
    // override.
    EXPECT_THAT(with(ZelcShaderCompute, 7)->hardware->compute.localSize, ElementsAre(32, 2, 1));
    EXPECT_NE(CodeOf(with(ZelcShaderCompute, 7)), CodeOf(plain));
    EXPECT_EQ(CodeOf(with(ZelcShaderCompute, 8)), CodeOf(plain)) << "nothing outside the workgroup sees its use";
    EXPECT_EQ(CodeOf(with(ZelcShaderCompute, 9)), CodeOf(plain));
    // The same constant given only to the vertex stage must leave the compute shader as it was,
    // because the entry's stage mask doesn't cover it.
    EXPECT_EQ(CodeOf(with(ZelcShaderVertex, 7)), CodeOf(plain));
}

TEST_F(CompilerTest, FindsTheEntryPointOrSaysWhyNot)
{
    const Words code = TestShader("two_mains.spvasm");
    EXPECT_NE(Compile(ZelcShaderVertex, code).irShader, nullptr);
    EXPECT_NE(Compile(ZelcShaderFragment, code, "second").irShader, nullptr);
    EXPECT_THAT(TextOf(Compile(ZelcShaderVertex, code, "third").infoLog), HasSubstr("not found"));
    // "second" exists, but as a fragment shader, so the message has to differ from the one for a
    // name that isn't there.
    EXPECT_THAT(TextOf(Compile(ZelcShaderVertex, code, "second").infoLog), HasSubstr("another stage"));
    // The fragment shader compiles on its own; it is the link that refuses it, so the message is
    // in the program's log.
    EXPECT_THAT(TextOf(Link({"triangle.frag"}).infoLog), HasSubstr("needs a vertex shader"));
    // Cuts the module after each possible number of words, from none to all but the last. Each cut
    // must end in a log and not in a shader or a crash.
    for (size_t length = 0; length < code.size(); length++)
        EXPECT_NE(Compile(ZelcShaderFragment, {code.begin(), code.begin() + length}, "second").infoLog, nullptr)
            << length;
}

// Compilers of a few years ago declared the capability to sample an image where the one to store to it is needed.
TEST_F(CompilerTest, TakesStorageImagesDeclaredWithTheCapabilityToSampleThem)
{
    constexpr uint32_t OpCapability = 17, OpTypeImage = 25;
    constexpr uint32_t Dim1D = 0, DimRect = 4, DimBuffer = 5;
    constexpr uint32_t Shader = 1, ImageCubeArray = 34, SampledRect = 37, Sampled1D = 43, Image1D = 44,
                       SampledCubeArray = 45, SampledBuffer = 46, ImageBuffer = 47;
    // Finds the declaration of one capability and turns it into another. Capabilities are replaced
    // and not removed, since Edited can't change the length of the module; declaring Shader again
    // amounts to dropping one.
    const auto declare = [](uint32_t instead, uint32_t capability) {
        return WordEdit{OpCapability, 1, instead, 1, capability};
    };
    // In an OpTypeImage, word 3 is the dimension and word 6 says whether it is multisampled. The
    // rectangle case therefore turns the buffer image into a rectangle, while the last case keeps
    // the 1D image and makes it multisampled.
    const struct {
        const char* what;
        std::vector<WordEdit> edits;
        const char* refusal; // none when it is taken
    } cases[] = {
        {"as its compiler wrote it", {}, nullptr},
        {"with the capabilities to store",
         {declare(SampledBuffer, ImageBuffer), declare(Sampled1D, Image1D), declare(SampledCubeArray, ImageCubeArray)},
         nullptr},
        {"without any capability for cube arrays", {declare(SampledCubeArray, Shader)}, "ImageCubeArray is required"},
        {"with a rectangle, which the device has not",
         {declare(SampledBuffer, SampledRect), {OpTypeImage, 3, DimBuffer, 3, DimRect}},
         "ImageRect is required"},
        {"with multisampled rows, which the device cannot store to",
         {{OpTypeImage, 3, Dim1D, 6, 1}},
         "StorageImageMultisample is required"},
    };

    bindings = {{.stageMask = ZelcStageBit(ZelcShaderCompute),
                 .set = 1,
                 .descriptorCount = 1,
                 .binding = 0,
                 .slotType = ZelcSlotStorage,
                 .slot = 1},
                {.stageMask = ZelcStageBit(ZelcShaderCompute),
                 .set = 1,
                 .descriptorCount = 1,
                 .binding = 1,
                 .slotType = ZelcSlotStorage,
                 .slot = 4},
                {.stageMask = ZelcStageBit(ZelcShaderCompute),
                 .set = 1,
                 .descriptorCount = 1,
                 .binding = 2,
                 .slotType = ZelcSlotStorage,
                 .slot = 6}};
    const Words code = TestShader("storage_images.spvasm");
    for (const auto& [what, edits, refusal] : cases) {
        SCOPED_TRACE(what);
        const ZELC_COMPILETOIR_RESULT& result = Compile(ZelcShaderCompute, Edited(code, edits));
        if (refusal != nullptr) {
            EXPECT_EQ(result.irShader, nullptr);
            EXPECT_THAT(TextOf(result.infoLog), HasSubstr(refusal));
            continue;
        }
        ASSERT_NE(result.irShader, nullptr) << TextOf(result.infoLog);
        // Linked by hand, because Link compiles unedited shaders by name.
        const ZELC_SRCSHADER_IRSHADER element = {{}, result.irShader};
        const ZELC_SRCSHADER_IRSHADER* elements[] = {&element};
        const ZELC_BIND_GROUP_INFO groups{.elementCount = bindings.size(), .elements = bindings.data()};
        const ZELC_LINKPROGRAM_DATA data{.bindGroups = &groups};
        // Kept in the fixture's list, so that the program is freed even if the assertion on the
        // next line leaves the test.
        ZELC_LINKPROGRAM_RESULT& program = programs.emplace_back();
        ASSERT_EQ(ZELCLinkProgram(context, 1, elements, &data, &program), 0) << TextOf(program.infoLog);
        const MRK_METADATA_HWSHADER& shader = *program.shaders[0]->hardware;
        // Slots 1, 4 and 6 from the bindings: 2 + 16 + 64 = 0b1010010.
        EXPECT_THAT(std::span(shader.storageMask, shader.storageMaskWordCount), ElementsAre(0b1010010));
    }
}

// Modules that the validators and compilers of their time took, and that are valid but for a rule of later days.
TEST_F(CompilerTest, TakesModulesThatTheCompilersOfTheirTimeTook)
{
    // The set is left out and so is 0. The modules of this test share these bindings, and binding
    // 0 has a texture, a sampler and storage at once, so the kind of resource decides which slot a
    // module gets.
    const auto bind = [&](uint32_t binding, MRK_BindlessSlotType type, uint32_t slot) {
        bindings.push_back({.stageMask = ZelcStageBit(ZelcShaderCompute),
                            .descriptorCount = 1,
                            .binding = binding,
                            .slotType = type,
                            .slot = slot});
    };
    bind(0, ZelcSlotTexture, 3);
    bind(0, ZelcSlotSampler, 1);
    bind(1, ZelcSlotStorage, 5);
    bind(0, ZelcSlotStorage, 2);

    const auto& gathers = Link({"gather_offsets.spvasm"});
    ASSERT_EQ(gathers.shaderCount, 1u) << TextOf(shaders.back().infoLog) << TextOf(gathers.infoLog);
    EXPECT_THAT(std::span(gathers.shaders[0]->samplers, gathers.shaders[0]->samplerCount),
                ElementsAre(testing::Field(&ZelcSymbol::textureSlot, 3)));

    const auto& duplicates = Link({"duplicate_types.spvasm"});
    ASSERT_EQ(duplicates.shaderCount, 1u) << TextOf(shaders.back().infoLog) << TextOf(duplicates.infoLog);
    const MRK_METADATA_HWSHADER& merged = *duplicates.shaders[0]->hardware;
    // Only bit 2, the storage slot of binding 0. Slot 5 is bound as well but must not show up in
    // the mask.
    EXPECT_THAT(std::span(merged.storageMask, merged.storageMaskWordCount), ElementsAre(0b100));

    // Reflection of the day throws on a pointer stepped from a variable; the built-ins come from the module.
    const auto& steps = Link({"pointer_steps.spvasm"});
    ASSERT_EQ(steps.shaderCount, 1u) << TextOf(shaders.back().infoLog) << TextOf(steps.infoLog);
    const ZelcComputeMetadata& compute = steps.shaders[0]->hardware->compute;
    // The two registers are told apart: the local id is in use and has one, the workgroup id is
    // not and has none.
    EXPECT_NE(compute.localIdRegister, ZelcNoRegister);
    EXPECT_EQ(compute.workgroupIdRegister, ZelcNoRegister);
    EXPECT_EQ(compute.sharedMemorySize, 36u);

    // Each of the operands alone needs the capability. A device whose GPU cannot gather with offsets does not report
    // the feature, so there the module is what it is.
    const std::pair<const char*, Words> gathersWithOffsets[] = {{"both", TestShader("gather_offsets.spvasm")},
                                                                {"Offset", OlderModule({GatherOffset})},
                                                                {"ConstOffsets", OlderModule({GatherConstOffsets})}};
    for (const auto& [operands, code] : gathersWithOffsets) {
        SCOPED_TRACE(operands);
        EXPECT_NE(Compile(ZelcShaderCompute, code).irShader, nullptr) << TextOf(shaders.back().infoLog);
        // Compile uses the fixture's context, so a context for a GPU one generation older takes
        // its place for a moment. The module that was just accepted must now be refused for the
        // capability it doesn't declare.
        ZELC_CONTEXT* const tav = std::exchange(context, NewContext(TavGenerationCode - 1));
        EXPECT_THAT(TextOf(Compile(ZelcShaderCompute, code).infoLog),
                    HasSubstr("requires one of these capabilities: ImageGatherExtended"));
        // The older context's results go first; then the exchange restores the usual context and
        // hands the older one over to be destroyed. This also frees the programs linked above, so
        // their references can't be used from here on.
        FreeResults();
        ZELCDestroyContext(std::exchange(context, tav));
    }
}

// The validator of today refuses these, and so did those of their time; amending the others must not let them by, nor
// merging a type declared twice, nor the capability given to a gather with offsets.
TEST_F(CompilerTest, RefusesInvalidModulesStill)
{
    // Each case but the first breaks one rule by changing one place. For example, %null becomes a
    // %float while %private, which it initialises, still points to a %uint.
    const struct {
        const char* what;
        std::vector<Change> changes;
        const char* refusal;
    } cases[] = {
        {"as it should be", {}, nullptr},
        {"a Block nested in a Block",
         {{"OpTypeStruct %uint %values", "OpTypeStruct %inner %values"}},
         "cannot be nested within another Block"},
        {"Unroll with DontUnroll", {{"Unroll", "Unroll|DontUnroll"}}, "must not both be specified"},
        {"a null initialiser of the wrong type",
         {{"OpConstantNull %uint", "OpConstantNull %float"}},
         "Initializer type must match"},
        {"a signed array length", {{"OpArrayLength %uint", "OpArrayLength %int"}}, "signedness 0"},
        {"a member's offset decorated twice",
         {{"OpMemberDecorate %outer 1 Offset 16", "OpMemberDecorate %outer 1 Offset 16\nOpMemberDecorate %outer 1 "
                                                  "Offset 16"}},
         "decorated with Offset multiple times"},
    };
    // Each case runs in each setting, 6 * 3 = 18 modules. The unchanged case shows that a setting
    // is accepted by itself, so a refusal in the others comes from the broken rule.
    const std::pair<const char*, std::vector<Change>> settings[] = {{"alone", {}},
                                                                    {"with a type declared twice", {DuplicateType}},
                                                                    {"with a gather with an offset", {GatherOffset}}};
    for (const auto& [setting, amended] : settings) {
        for (const auto& [what, changes, refusal] : cases) {
            SCOPED_TRACE(std::string(what) + ", " + setting);
            // The setting's changes go first, then those of the case. They touch different places
            // of the text, so neither hides the text that the other looks for.
            std::vector<Change> all = amended;
            all.insert(all.end(), changes.begin(), changes.end());
            const ZELC_COMPILETOIR_RESULT& result = Compile(ZelcShaderCompute, OlderModule(all));
            if (refusal == nullptr) {
                EXPECT_NE(result.irShader, nullptr) << TextOf(result.infoLog);
            } else {
                EXPECT_EQ(result.irShader, nullptr);
                EXPECT_THAT(TextOf(result.infoLog), HasSubstr(refusal));
            }
            FreeResults();
        }
    }
}

// The built-ins in use come from the compiler's own walk of the module: one read only as the source of a copy is used.
TEST_F(CompilerTest, ABuiltInCopiedFromIsInUse)
{
    // %id has no OpLoad; the OpCopyMemory is the only instruction in the function that names it.
    // If the walk missed it, the local id would get no register and the last check would fail.
    const Words code = Assembled(R"(
               OpCapability Shader
               OpMemoryModel Logical GLSL450
               OpEntryPoint GLCompute %main "main" %id
               OpExecutionMode %main LocalSize 8 1 1
               OpDecorate %id BuiltIn LocalInvocationId
       %void = OpTypeVoid
     %action = OpTypeFunction %void
       %uint = OpTypeInt 32 0
      %uvec3 = OpTypeVector %uint 3
    %toInput = OpTypePointer Input %uvec3
 %toFunction = OpTypePointer Function %uvec3
         %id = OpVariable %toInput Input
       %main = OpFunction %void None %action
      %start = OpLabel
       %copy = OpVariable %toFunction Function
               OpCopyMemory %copy %id
               OpReturn
               OpFunctionEnd)");
    const ZELC_COMPILETOIR_RESULT& compiled = Compile(ZelcShaderCompute, code);
    ASSERT_NE(compiled.irShader, nullptr) << TextOf(compiled.infoLog);
    const ZELC_SRCSHADER_IRSHADER element = {{}, compiled.irShader};
    const ZELC_SRCSHADER_IRSHADER* elements[] = {&element};
    const ZELC_LINKPROGRAM_DATA data{};
    ZELC_LINKPROGRAM_RESULT& program = programs.emplace_back();
    ASSERT_EQ(ZELCLinkProgram(context, 1, elements, &data, &program), 0) << TextOf(program.infoLog);
    EXPECT_NE(program.shaders[0]->hardware->compute.localIdRegister, ZelcNoRegister);
}

TEST_F(CompilerTest, ACorruptWordGivesAShaderOrAnInfoLog)
{
    for (const auto& [name, type] : {std::pair{"resources.frag", ZelcShaderFragment},
                                     {"storage_images.spvasm", ZelcShaderCompute},
                                     {"duplicate_types.spvasm", ZelcShaderCompute}}) {
        const Words code = TestShader(name);
        for (size_t at = 0; at < code.size(); at++) {
            Words corrupt = code;
            // Flips one bit in the low byte of the word, a different one from word to word: word
            // 10 has bit 10 % 8 = 2 flipped. The high half, where an instruction keeps its length,
            // stays as it was.
            corrupt[at] ^= 1u << at % 8;
            const ZELC_COMPILETOIR_RESULT& result = Compile(type, corrupt);
            // Exactly one of the two has to be there. A flip may well leave a valid module, so a
            // shader is as good an outcome as a log; both or neither is not.
            EXPECT_NE(result.irShader != nullptr, result.infoLog != nullptr) << name << " " << at;
            FreeResults();
        }
    }
}

// One entry has to cover the block, rather than one for each of its parts. FieldsAre compares the
// fields in the order in which they are declared.
TEST_F(CompilerTest, ABlockThatIsLoadedWholeIsPushedWhole)
{
    const auto& program = Link({"whole_block.spvasm"});
    ASSERT_EQ(program.shaderCount, 1u) << TextOf(shaders.back().infoLog);
    const MRK_METADATA_HWSHADER& shader = *program.shaders[0]->hardware;
    EXPECT_THAT(std::span(shader.constantEntries, shader.constantEntryCount),
                ElementsAre(testing::FieldsAre(3u, 5u, 19u, 0u)));
}

TEST_F(CompilerTest, BlobsReproduceTheProgram)
{
    const auto& linked = LinkResources();
    // Compiling and linking the same sources again must give the same bytes.
    EXPECT_EQ(BlobOf(Link({"triangle.vert", "resources.frag"})), BlobOf(linked));

    const auto& loaded = Load(BlobOf(linked));
    ASSERT_EQ(loaded.shaderCount, 3u);
    EXPECT_EQ(CodeOf(loaded.shaders[0]), CodeOf(linked.shaders[0]));
    EXPECT_EQ(BlobOf(loaded), BlobOf(linked));

    // The fragment shader of the second link, the last one compiled. Its blob is for a single
    // shader, so the shader loader must take it and the program loader must refuse it.
    const ZELC_METADATA_IRSHADER* ir = shaders.back().irShader;
    ASSERT_EQ(ZELCLoadShaderBinary(context, ir->blob, ir->blobSize, nullptr, 0, &shaders.emplace_back()), 0);
    EXPECT_EQ(shaders.back().irShader->type, ZelcShaderFragment);
    EXPECT_EQ(Load({static_cast<const uint8_t*>(ir->blob), ir->blobSize}).shaderCount, 0u);
}

TEST_F(CompilerTest, DamagedBlobsAreRefusedAndForgedOnesHarmless)
{
    // A copy, since the loop frees the program it came from at the end of its first round.
    const std::vector<uint8_t> blob = BlobOf(LinkResources());
    // The last four bytes are a CRC-32 of what precedes them.
    const size_t body = blob.size() - sizeof(uint32_t);
    for (size_t at = 0; at < body; at += sizeof(uint32_t)) {
        // A blob cut short at a word boundary is refused, including the empty one of the first
        // round.
        EXPECT_EQ(Load(std::vector(blob.begin(), blob.begin() + at)).shaderCount, 0u);

        std::vector<uint8_t> forged = blob;
        // Inverts the last byte of the word, the high one on a little-endian machine, so a count
        // or offset of 16 turns into 0xff000010. With the old checksum the blob must be refused.
        forged[at + 3] ^= 0xff;
        EXPECT_EQ(Load(forged).shaderCount, 0u);

        // With a matching checksum it may load; the sanitizers judge the rest.
        const uint32_t checksum = crc32_z(0, forged.data(), body);
        std::memcpy(&forged[body], &checksum, sizeof(checksum));
        // Nothing is expected of the result, as some changed words still make a loadable program.
        // The point is that reading it stays within bounds.
        Load(forged);
        FreeResults();
    }
}

TEST_F(CompilerTest, SurvivesEveryFailingAllocation)
{
    ForEachFailingAllocation(allocator, [&] {
        const bool linked = Link({"specialized.comp"}).shaderCount != 0;
        // The link succeeds exactly when no allocation failed. Link returns an empty result if the
        // shader doesn't compile, so this covers failures in both steps.
        EXPECT_NE(linked, allocator.HasFailed());
        FreeResults();
    });
}

TEST_F(CompilerTest, TestsCanFailCallsAndOverrideMetadata)
{
    // The failure applies to one call: the first link below gives a log, and the second goes
    // through and has its metadata changed.
    CompilerControl::FailCall("ZELCLinkProgram");
    CompilerControl::OverrideMetadata(
        [](ZELC_LINKPROGRAM_RESULT& program) { program.shaders[0]->hardware->code = nullptr; });
    EXPECT_NE(Link({"triangle.vert"}).infoLog, nullptr);
    EXPECT_EQ(Link({"triangle.vert"}).shaders[0]->hardware->code, nullptr);
    // One compilation for each of the two links; the failed link doesn't keep its shader from
    // being compiled.
    EXPECT_EQ(CompilerControl::CallCount("ZELCCompileToIRShader"), 2u);
}

} // namespace
