// Shader modules, programs, and the compiler front as programs use it.

#include "core/objects/pipelines/pipeline_cache.h"
#include "core/objects/shaders/shader_compiler.h"
#include "core/objects/shaders/shader_compiler_client.h"
#include "core/objects/shaders/shader_module.h"
#include "core/objects/shaders/shader_substitution.h"
#include "device/gpu_adapter.h"
#include "support/program_fixture.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::FieldsAre;
using testing::HasSubstr;

uint64_t Bits(std::initializer_list<uint32_t> indices)
{
    uint64_t mask = 0;
    for (const uint32_t index : indices)
        mask |= Bit64(index);
    return mask;
}

// Takes the length from the span, so embedded and trailing zero bytes are kept.
std::string Text(std::span<const std::byte> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Starts each test with an open device; a test that needs settings calls Open again with its own.
// What the compiler library was told, and how often it was called, is read back through
// CompilerControl.
class ProgramTest : public ProgramDriverTest {
protected:
    void SetUp() override { Open(); }

    // Works on its own copy of the source and attaches a new, empty cache, so no blob of an
    // earlier program can turn up. The cache is made for the current device, so this has to follow
    // the last Open.
    ZelProgramSource Cached(ZelProgramSource source)
    {
        source.cache = MakeObject<ZelPipelineCache>({.device = &Device()});
        return source;
    }

    static std::pair<size_t, size_t> CompilesAndLinks()
    {
        return {CompilerControl::CallCount("ZELCCompileToIRShader"), CompilerControl::CallCount("ZELCLinkProgram")};
    }

    ZelShaderCompiler& Compiler() const { return *Device().Adapter()->ShaderCompiler(); }
};

TEST_F(ProgramTest, AModuleKeepsATerminatedCopy)
{
    const uint32_t code = 0x64636261;
    const VkShaderModuleCreateInfo info = {VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO, nullptr, 0, 4, &code};
    ForEachFailingAllocation(m_allocator, [&] {
        VkShaderModule module = VK_NULL_HANDLE;
        const VkResult result = vkCreateShaderModule(m_device, &info, nullptr, &module);
        EXPECT_EQ(result, m_allocator.HasFailed() ? VK_ERROR_OUT_OF_HOST_MEMORY : VK_SUCCESS);
        if (module) {
            // The fifth byte is a zero added by the module, as the create info gives a size of 4.
            // The explicit length keeps it in the expected string, where a plain literal would end
            // before it.
            EXPECT_EQ(Text(FromHandle(module)->Code()), std::string("abcd\0", 5));
        }
        vkDestroyShaderModule(m_device, module, nullptr);
    });
}

TEST_F(ProgramTest, TellsTheCompilerOfSettingsPipelineAndSpecialization)
{
    Open({.settings = {{"CacheDistributionTotal", "100"},
                       {"CompilerOptionBit46", "1"},
                       {"StorageDescriptorExtraWords", "1"},
                       {"CompilerOptionBit63", "1"}}});
    const uint32_t values[2] = {};
    // Each entry is constant id, offset and size. The vertex stage gets only the second one, so
    // the two stages can be told apart by their lists.
    const VkSpecializationMapEntry entries[] = {{11, 4, 4}, {12, 0, 4}};
    const VkSpecializationInfo forVertex = {1, &entries[1], 8, values}, forFragment = {2, entries, 8, values};

    ZelProgramSource source = Graphics();
    source.stages[ZelShaderStageVertex].specialization = &forVertex;
    source.stages[ZelShaderStageFragment].specialization = &forFragment;
    source.sampleShading = true;
    source.viewCount = 2;
    source.pipelineFlags = VK_PIPELINE_CREATE_VIEW_INDEX_FROM_DEVICE_INDEX_BIT;
    MakeProgram(source);

    const ZelcLinkRequest link = CompilerControl::LastLink();
    const auto facts = [&](size_t i) {
        const ZELC_SHADERSTATE& s = link.states.at(i);
        return std::tuple(s.options, s.options2, s.precision, s.word52, s.constantSpace, s.viewCount);
    };
    const uint64_t options = Bits({6, 10, 11, 13, 16, 23, 36, 46, 47, 52, 59, 63});
    EXPECT_EQ(link.flags, 2u);
    EXPECT_THAT(facts(0), FieldsAre(options, 0xau, 0x2du, 1u, 248u, 2u));
    EXPECT_THAT(facts(1), FieldsAre(options | Bit64(37), 0xau, 0x20u, 1u, 152u, 2u));
    // The first number is the stage bit, 1 for vertex and 16 for fragment. Values are passed as
    // pointers into the caller's array: constant 11 lies at offset 4 and so points to values[1].
    // That array must therefore live until the link is done.
    EXPECT_THAT(link.specializationEntries, ElementsAre(FieldsAre(1u, 0u, 1u, 0u, 12u, 0u, &values[0], 4u),
                                                        FieldsAre(16u, 0u, 1u, 0u, 11u, 0u, &values[1], 4u),
                                                        FieldsAre(16u, 0u, 1u, 0u, 12u, 0u, &values[0], 4u)));

    const ZELC_CLIENT_INTERFACE client = CompilerControl::LastClient();
    const auto limit = [&](uint32_t name) {
        // The nines show which words the callback writes: name 262 sets two and leaves two, and
        // name 300 is not answered at all.
        std::array<uint32_t, 4> words = {9, 9, 9, 9};
        client.getShaderLimits(client.owner, name, reinterpret_cast<ZELC_LIMIT_VALUE*>(words.data()));
        return words;
    };
    EXPECT_THAT(limit(262), ElementsAre(0, 152, 9, 9));
    EXPECT_THAT(limit(277), ElementsAre(2, static_cast<uint32_t>(-8), 9, 9));
    EXPECT_THAT(limit(300), ElementsAre(9, 9, 9, 9));
    EXPECT_THAT(limit(400), ElementsAre(3, 65535, 65535, 65535));
    EXPECT_THAT(limit(545), ElementsAre(1, 1, 9, 9));
    EXPECT_THAT(limit(544), ElementsAre(1, 0, 9, 9));
}

TEST_F(ProgramTest, ReportsFailures)
{
    ZelProgramSource source = Graphics();
    source.stages[ZelShaderStageFragment].entryName = "missing";
    // Drops the messages of earlier calls, so that the next check can demand exactly two.
    AndroidControl::TakeLog();
    EXPECT_EQ(TryProgram(source), ZelErrorGeneral);
    EXPECT_THAT(AndroidControl::TakeLog(),
                ElementsAre(HasSubstr("Shader compilation failed for shaderType: 1\n"), HasSubstr("Info log: ")));

    // Three bytes are less than one SPIR-V word. The entry name is still wrong, but the length is
    // what gets reported, with an error of its own.
    source.stages[ZelShaderStageFragment].code = source.stages[ZelShaderStageFragment].code.first(3);
    EXPECT_EQ(TryProgram(source), ZelErrorInitializationFailed);

    // Its resources are in no layout.
    EXPECT_EQ(TryProgram(Graphics("triangle.vert", "resources.frag")), ZelErrorGeneral);
    EXPECT_THAT(AndroidControl::TakeLog(), Contains(HasSubstr("Program compilation failed\n")));
}

TEST_F(ProgramTest, AFailedContextIsNotCounted)
{
    Open({.settings = {{"MaxCompilerContexts", "1"}}});
    // If the failed context were counted, it would use up the limit of one and the second attempt
    // would find no context.
    CompilerControl::FailCall("ZELCCreateContext");
    EXPECT_EQ(TryProgram(Graphics()), ZelErrorOutOfHostMemory);
    EXPECT_EQ(TryProgram(Graphics()), ZelSuccess);

    // Nor is one that the pool has no room for.
    Open({.settings = {{"MaxCompilerContexts", "1"}}});
    // The context is taken by hand so that the failing allocation falls on its return. Having no
    // room to keep it, the compiler destroys it, and the next program makes a new one within the
    // limit.
    ZELC_CONTEXT* context = Compiler().GetZelcContext();
    m_allocator.FailCall(0);
    Compiler().ReleaseZelcContext(context);
    EXPECT_EQ(CompilerControl::LiveContexts(), 0u);
    EXPECT_EQ(TryProgram(Graphics()), ZelSuccess);
}

TEST_F(ProgramTest, SurvivesEveryFailedAllocation)
{
    for (const ZelProgramSource& source : {Graphics("interface.vert", "interface.frag"), Compute()}) {
        ASSERT_EQ(TryProgram(source), ZelSuccess); // the pooled context stays
        ForEachFailingAllocation(m_allocator, [&] {
            const ZelResult result = TryProgram(source);
            // Any error will do when an allocation has failed, but without a failure the program
            // must be made. A failure that is swallowed shows up here as well.
            EXPECT_EQ(result != ZelSuccess, m_allocator.HasFailed());
        });
    }
}

TEST_F(ProgramTest, TheCacheModeDecidesWhatIsMadeAgain)
{
    // The numbers are compiles and links for making the same two-stage program twice. Mode 0
    // repeats everything, 2 * 2 compiles and 2 * 1 links. The second time, mode 1 takes the
    // shaders from the cache, mode 2 takes the linked program but still compiles both stages, and
    // mode 3 saves both.
    const std::tuple<const char*, size_t, size_t> cases[] = {{"0", 4, 2}, {"1", 2, 2}, {"2", 4, 1}, {"3", 2, 1}};
    for (const auto& [mode, compiles, links] : cases) {
        Open({.settings = {{"PipelineCacheMode", mode}, {"ShaderCompilerLog", "1"}}});
        CompilerControl::Reset();
        const ZelProgramSource source = Cached(Graphics());
        MakeProgram(source);
        MakeProgram(source);
        EXPECT_EQ(CompilesAndLinks(), std::pair(compiles, links)) << mode;
    }
    EXPECT_THAT(ShaderLog(), HasSubstr("TimerEvent:  LoadProgramFromCache-Hit, hash:ABCD0123, Program, "));
    EXPECT_THAT(ShaderLog(), HasSubstr("LoadShaderFromPSOCache-Hit"));
}

TEST_F(ProgramTest, ABadBlobIsMadeAgainAndNotStored)
{
    const ZelProgramSource source = Cached(Graphics("triangle.vert", ""));
    const std::array<std::byte, 40> junk = {};
    // Puts blobs that cannot be loaded under the very keys the program will look up, one for its
    // shader and one for the whole program.
    source.cache->InsertBlob(ZelCacheEntryTypeShader, source.stages[ZelShaderStageVertex].sourceHash, junk);
    source.cache->InsertBlob(ZelCacheEntryTypeProgram, source.programHash, junk);
    const size_t size = source.cache->GetSerializeSize();

    EXPECT_EQ(TryProgram(source), ZelSuccess);
    // The same size means that the rebuilt blobs were not added beside the bad ones.
    EXPECT_EQ(source.cache->GetSerializeSize(), size);
    EXPECT_THAT(AndroidControl::TakeLog(), Contains(HasSubstr("failed to load.  Master Hash: ABCD0123\n")));

    // The bad blobs stay in the cache, so each attempt has to compile and link again, and a
    // failure of either call reaches the caller.
    for (const char* call : {"ZELCCompileToIRShader", "ZELCLinkProgram"}) {
        CompilerControl::FailCall(call);
        EXPECT_EQ(TryProgram(source), ZelErrorGeneral);
    }
}

TEST_F(ProgramTest, StagesWithOneHashDoNotShareTheirIr)
{
    MakeProgram(Cached(Graphics("two_mains.spvasm", "two_mains.spvasm")));
    // The stages come from one file with one hash. Were the cache searched by hash alone, the
    // fragment stage would take the vertex stage's result and the last compile would be of the
    // vertex shader.
    EXPECT_EQ(CompilerControl::LastSource().type, ZelcShaderFragment);
}

TEST_F(ProgramTest, DumpsAndReplacesShaders)
{
    ZelProgramSource source = Graphics();
    source.stages[ZelShaderStageVertex].sourceHash = 0xa;
    source.stages[ZelShaderStageFragment].sourceHash = 0xb;
    Open({.settings = {{"ShaderSubstitutionMode", "1"}}});
    MakeProgram(source);
    EXPECT_EQ(m_root.ReadFile("/data/vendor/gpu/SPIRV_FS_0000000b_Orig.spv"),
              Text(source.stages[ZelShaderStageFragment].code));

    // The vertex shader comes from a file. The fragment shader has none, and so takes a colour and a new entry point.
    Open({.settings = {{"ShaderSubstitutionMode", "3"}, {"ShaderCompilerLog", "1"}}});
    m_root.WriteFile("/data/vendor/gpu/SPIRV_VS_0000000a_Subst.spv", Text(Stage("interface.vert").code));
    // The original would now fail to compile, so success shows that it was replaced.
    source.stages[ZelShaderStageFragment].entryName = "missing";
    const ZelProgram* program = MakeProgram(source);
    // The fragment stage is compiled last, so this is the size of the painted shader.
    EXPECT_EQ(CompilerControl::LastSource().codeSize, 368u);
    EXPECT_THAT(ShaderLog(), HasSubstr("Shader Substitution: SPIRV: Replaced 0000000a with "));
    for (const ZELC_METADATA_SHADER* shader : program->LinkedShaders()) {
        if (shader->hardware->type == ZelcShaderVertex) {
            EXPECT_TRUE(shader->hardware->vertex.outputFlags & ZelcWritesPointSize);
        }
    }
}

TEST_F(ProgramTest, TextShadersAreReadFromFilesOrPaintedInTurn)
{
    const ZelShaderLog log(false);
    const auto substitute = [&](uint32_t hash) {
        ZELC_SRCSHADER source = {.type = ZelcShaderFragment, .code = "text", .codeSize = 5};
        ZelShaderSubstitution substitution(ZelShaderSubstitutionMode::ReadOrSolidColor, nullptr, log);
        EXPECT_TRUE(substitution.SubstituteShader(source, hash));
        return std::pair<std::string, uint32_t>(static_cast<const char*>(source.code), source.codeSize);
    };
    m_root.WriteFile("/data/vendor/gpu/GLSL_FS_0000000a_Subst.txt", "other");
    EXPECT_THAT(substitute(0xa), FieldsAre("other", 5u));

    // The sequence belongs to the process, so first find its end.
    const auto paints = [](const char* color) { return FieldsAre(HasSubstr(color), 122u); };
    // White is the last of eight colours, so eight tries are enough to reach it; the work is done
    // in the condition. The sequence then starts over at black and counts up with blue as the
    // lowest bit: 000, 001, 010.
    for (int i = 0; i < 8 && !testing::Value(substitute(0xb), paints("(1.00, 1.00, 1.00, 1.0)")); i++) {
    }
    for (const char* color : {"(0.00, 0.00, 0.00, ", "(0.00, 0.00, 1.00, ", "(0.00, 1.00, 0.00, "})
        EXPECT_THAT(substitute(0xb), paints(color));
}

TEST_F(ProgramTest, CollectsTheSymbolsOfTheLink)
{
    // These arrays are used through pointers while linking, so they must outlive each program made
    // under the override.
    uint32_t ids[] = {ZelcNamedOne, ZelcNamedArrayLengths};
    ZelcSymbolPlacement placements[] = {{{}, 112, 4}, {{}, 16, 96}};
    std::array<ZelcSymbol, 25> symbols = {};
    for (int8_t i = 0; i < 2; i++) {
        symbols[i].constantId = &ids[i];
        symbols[i].placement = &placements[i];
        symbols[i].useCount = static_cast<int8_t>(5 - i);
        symbols[i].storageSlot = static_cast<int8_t>(8 + i);
        symbols[i].arrayLengthIndex = i;
        symbols[i].arrayOffset = 16;
        symbols[i].arrayStride = 32;
    }
    uint32_t storageCount = 2;
    CompilerControl::OverrideMetadata([&](ZELC_LINKPROGRAM_RESULT& link) {
        for (ZELC_METADATA_SHADER* shader : std::span(link.shaders, link.shaderCount)) {
            // Just the plain vertex shader is changed; other stages and variants with flags keep
            // what the compiler gave them.
            if (shader->hardware->type != ZelcShaderVertex || shader->hardware->flags != 0) continue;
            shader->samplers = shader->namedConstants = shader->storageSymbols = symbols.data();
            shader->samplerCount = shader->namedConstantCount = 2;
            // Captured by reference, so the new value set further down applies to the next link.
            shader->storageSymbolCount = storageCount;
        }
    });

    const ZelProgram* program = MakeProgram(Graphics());
    const ZelNamedConstBlock& block = program->NamedConstants(ZelHwShaderVertex);
    EXPECT_EQ(program->VsTextureWeight(), 5u);
    // The block reaches to the furthest end of a constant: 112 + 4 = 116, against 16 + 96 = 112.
    EXPECT_EQ(block.size, 116u);
    EXPECT_THAT(std::vector(block.entries.begin(), block.entries.end()),
                ElementsAre(FieldsAre(0x27u, 112u), FieldsAre(0x22u, 16u)));
    // Looked up by storage slot, not by position: slot 9 belongs to the second symbol, and slot 0
    // to none.
    EXPECT_THAT(program->HwGetSsboSymbol(program->SsboSymbols(), 9), testing::Pointee(FieldsAre(1u, 16u, 32u, 9u)));
    EXPECT_EQ(program->HwGetSsboSymbol(program->SsboSymbols(), 0), nullptr);

    storageCount = 25;
    EXPECT_EQ(TryProgram(Graphics()), ZelErrorGeneral);
}

TEST(InstructionCacheTest, IsSharedByWeightAndThenInProportion)
{
    using Units = std::array<uint32_t, 5>;
    // Required units are on the left and granted ones on the right, for a total of 64 and a
    // minimum of 2. In the second case the fragment stage's 40 fit and the first stage gets the
    // other 24. In the third, 100 is too much, so the first stage has its 20 and 44 remain.
    const std::pair<Units, Units> cases[] = {
        {{10, 10, 10, 10, 10}, {10, 10, 10, 10, 10}},
        {{40, 40}, {24, 40}},
        {{20, 100}, {20, 44}},
        {{100, 300}, {18, 46}}, // 16 and 48, but the last stage is held one minimum short
        {{70, 63}, {62, 2}},    // the fragment stage fits, but would leave less than the minimum
    };
    for (const auto& [required, expected] : cases) {
        Units given = {};
        ASSERT_EQ(ZelProgram::PartitionInstructionCache(nullptr, 64, 2, required, given), ZelSuccess);
        EXPECT_EQ(given, expected);
    }
}

TEST_F(ProgramTest, APatchedShaderIsTheCallersToFree)
{
    uint32_t code[] = {1, 2, 3, 4};
    MRK_METADATA_HWSHADER shader = {};
    shader.code = code;
    shader.codeSize = sizeof(code);
    ZELC_PATCHSHADER_DATA data = {.shader = &shader};
    ZELC_PATCHSHADER_RESULT result = {};
    ZelShaderCompiler& compiler = *Device().Adapter()->ShaderCompiler();

    // There is one context, so the second call hangs unless the failed one gave it back.
    CompilerControl::FailCall("ZELCPatchShader");
    EXPECT_EQ(compiler.PatchShader(data, result), ZelErrorGeneral);
    ASSERT_EQ(compiler.PatchShader(data, result), ZelSuccess);
    EXPECT_EQ(result.patched->codeSize, sizeof(code));
    EXPECT_EQ(data.flags, 0u);

    compiler.FreePatchedHwShader(result);
    EXPECT_EQ(result.patched, nullptr);
}

TEST_F(ProgramTest, TheLibraryIsToldItsLimitsByNumber)
{
    Open({.settings = {{"MaxVaryingVectors", "7"},
                       {"MaxGeometryOutputVertices", "5"},
                       {"MinTexelOffset", "-3"},
                       {"MaxClipDistances", "2"},
                       {"MaxCullDistances", "6"},
                       {"FeatureGeometryShader", "1"}}});
    const ZELC_CLIENT_INTERFACE client = ZelcClientInterfaceOf(*Device().Adapter()->ShaderCompiler());
    using Answer = std::array<int32_t, 4>; // the kind, then the value
    constexpr Answer Untouched = {9, 0, 0, 0};
    // The answers for 359 and 307 are derived from two settings: 7 vectors of four components make
    // 28, and 5 vertices of that size make 140.
    const std::pair<uint32_t, Answer> cases[] = {
        {276, {0, 7}},    {359, {0, 28}},   {307, {0, 140}},  {373, {0, 0}}, {520, {0, 6}},
        {277, {2, -3}},   {522, {1, 1}},    {545, {1, 1}},    {544, {1, 0}}, {400, {3, 65535, 65535, 65535}},
        {255, Untouched}, {300, Untouched}, {546, Untouched},
    };
    for (const auto& [name, expected] : cases) {
        // The kind is preset to 9, which none of the expected answers uses, so a name that is not
        // answered still compares equal to Untouched.
        auto value = std::bit_cast<ZELC_LIMIT_VALUE>(Untouched);
        client.getShaderLimits(client.owner, name, &value);
        EXPECT_EQ(std::bit_cast<Answer>(value), expected) << name;
    }
}

TEST_F(ProgramTest, TheLibraryMayGrowItsMemoryAndWriteToTheLog)
{
    const ZELC_CLIENT_INTERFACE client = ZelcClientInterfaceOf(*Device().Adapter()->ShaderCompiler());
    EXPECT_EQ(client.allocateSysMem(client.owner, 0), nullptr);
    auto* text = static_cast<char*>(client.allocateSysMemDbg(client.owner, 3, __FILE__, __LINE__));
    text[0] = 'o';
    text[1] = 'k';
    // Asking for size zero returns null but must leave the block alone, unlike a realloc that
    // frees it: the next call still passes text and expects its contents.
    EXPECT_EQ(client.reallocateSysMem(client.owner, 0, text), nullptr);
    text = static_cast<char*>(client.reallocateSysMemDbg(client.owner, 4096, text, __FILE__, __LINE__));

    client.debugStringOutput(client.owner, text);
    client.freeSysMemDbg(client.owner, text, __FILE__, __LINE__);
    EXPECT_THAT(ShaderLog(), testing::StartsWith("ok"));
}

} // namespace
