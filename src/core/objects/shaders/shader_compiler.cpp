/*
 * Turns shader code into linked GPU programs by way of the compiler library, trying the pipeline
 * cache first where one is given and switched on. Library work borrows a context from a pool
 * bounded by m_maxContexts, and waits when all are lent. Compiling yields the IR shader of one
 * stage, linking joins several into a program, and both start from a state template that Init
 * builds from the settings, so Init must run first. Memory that the library allocated goes back
 * through m_freeRecord.
 */
#include "core/objects/shaders/shader_compiler.h"

#include "core/objects/pipelines/pipeline_cache.h"
#include "core/objects/shaders/compiler_stages.h"
#include "core/objects/shaders/shader_compiler_client.h"
#include "core/objects/shaders/shader_substitution.h"
#include "device/gpu_adapter.h"
#include "platform/settings/settings.h"

namespace {

constexpr size_t LineSize = 140;
// Passed to the library only while the shader log is on; otherwise the level is 0.
constexpr uint32_t VerboseLogLevel = 9;
// ORed over the forced precision for vertex shaders, so they have these bits whatever the setting
// says.
constexpr uint32_t VertexPrecisionBits = 0xd;

// One of the compiler's contexts, for a scope. False when none could be made.
class ScopedContext {
public:
    // May block, since GetZelcContext waits for a free one. A thread that already holds a context
    // must not make a second: with m_maxContexts at 1 it would wait for itself for ever.
    explicit ScopedContext(ZelShaderCompiler& compiler) : m_compiler(compiler), m_context(compiler.GetZelcContext()) {}
    // A copy would hand the same context back twice, and two threads could then be lent it at
    // once.
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;
    ~ScopedContext()
    {
        // Null stands for a context that was never made, and it must not enter the idle list.
        if (m_context) m_compiler.ReleaseZelcContext(m_context);
    }

    // Serves both as the argument of library calls and as the test for failure.
    operator ZELC_CONTEXT*() const { return m_context; }

private:
    ZelShaderCompiler& m_compiler;
    ZELC_CONTEXT* m_context;
};

// The options that are the same for every shader.
uint64_t CommonOptions(const ZelSettings& s)
{
    // Each pair ties a bit number of the 64-bit option word to the setting that switches it on.
    const std::pair<uint32_t, bool> bits[] = {
        {0, s.CompilerOptionBit0},   {2, s.CompilerOptionBit2},   {3, s.CompilerOptionBit3},
        {5, s.CompilerOptionBit5},   {6, s.CompilerOptionBit6},   {7, s.CompilerOptionBit7},
        {10, s.CompilerOptionBit10}, {16, s.CompilerOptionBit16}, {23, s.CompilerOptionBit23},
        {30, s.CompilerOptionBit30}, {38, s.CompilerOptionBit38}, {39, s.CompilerOptionBit39},
        {40, s.CompilerOptionBit40}, {41, s.CompilerOptionBit41}, {46, s.CompilerOptionBit46},
        {47, s.CompilerOptionBit46}, {48, s.CompilerOptionBit48}, {49, s.CompilerOptionBit49},
        {53, s.CompilerOptionBit53}, {61, s.CompilerOptionBit61}, {63, s.CompilerOptionBit63},
    };
    // These three bits are set whatever the settings say.
    uint64_t options = Bit64(13) | Bit64(52) | Bit64(59);
    for (const auto& [bit, enabled] : bits) {
        if (enabled) options |= Bit64(bit);
    }
    if (s.BindlessMode & ZelBindlessBit0) options |= ZelcOptionBindless;
    if (s.DisableHwVizPass) options |= ZelcOptionNoVisibilityPass;
    if (s.StorageDescriptorExtraWords) options |= ZelcOptionStorageExtraWords;
    return options;
}

// Only views the bytes, so the result that owns them must not be freed before the insertion has
// returned.
ZelPipelineCache::Blob BlobOf(const void* data, uint64_t size) { return {static_cast<const std::byte*>(data), size}; }

// To the Android log whether or not the shader log is on.
template <typename... Values>
void ReportBadBlob(const ZelShaderLog& log, const char* format, Values... values)
{
    char line[LineSize];
    ZelOsUtils::Snprintf(line, sizeof(line), format, values...);
    // The finished line goes in as an argument, not as the format, so a percent sign within it is
    // not read as a conversion.
    ZelOsUtils::LogSystem("%s", line);
    log.Write(line);
}

} // namespace

// Keeps references to the adapter and its settings, so the adapter must outlive this object. The
// log is made from m_settings, which works because m_settings is declared before it.
ZelShaderCompiler::ZelShaderCompiler(const CreateData& data)
    : ZelObject(ZelObjectType::Internal, data.allocator, data.scope), m_adapter(*data.adapter),
      m_settings(data.adapter->Settings()), m_log(m_settings.ShaderCompilerLog), m_maxContexts(data.maxContexts),
      m_idleContexts(data.allocator, data.scope)
{
}

ZelResult ZelShaderCompiler::Init(const CreateData&)
{
    const uint32_t cacheMode = ToUnderlying(m_settings.PipelineCacheMode);
    // The mode is a set of bits, so the caches for single shaders and for whole programs can be on
    // separately or together.
    m_cacheShaders = cacheMode & ToUnderlying(ZelPipelineCacheMode::Shaders);
    m_cachePrograms = cacheMode & ToUnderlying(ZelPipelineCacheMode::Programs);

    // Every context is created from this interface, which carries the address of this object as
    // its owner. It is empty until now, so no context may be asked for earlier.
    m_client = ZelcClientInterfaceOf(*this);
    m_freeRecord = ZelcFreeRecordOf(*this);

    // Copies of the template share this one record by pointer, so a change to it would show in the
    // state of every shader.
    m_stateTemplate.extra = &m_stateExtra;
    m_stateTemplate.options = CommonOptions(m_settings);
    if (m_settings.CompilerOptionWord2Bit1) m_stateTemplate.options2 = ZelcOption2Bit1;
    m_stateTemplate.precision = Field<0, 5>(m_settings.ForceShaderPrecision);
    m_stateTemplate.word52 = 1;
    m_stateTemplate.logLevel = m_log.IsEnabled() ? VerboseLogLevel : 0;
    m_stateTemplate.optionValue = m_settings.CompilerOptionValue;
    return ZelSuccess;
}

// All contexts must have been released by now, since only the idle ones are on the list and get
// destroyed here.
void ZelShaderCompiler::Destroy(const ZelAllocatorStack* allocator)
{
    {
        // The inner block ends the lock before the base class destroys the object, which holds the
        // mutex itself.
        const ZelLockGuard lock(m_poolMutex);
        while (ZELC_CONTEXT* context = m_idleContexts.PopHead<ZELC_CONTEXT>())
            ZELCDestroyContext(context);
    }
    ZelObject::Destroy(allocator);
}

// ---- Contexts ----

ZELC_CONTEXT* ZelShaderCompiler::GetZelcContext()
{
    // Each pass takes the lock anew and drops it at its end, which lets another thread release a
    // context in between. With a limit of 2, two contexts lent and none idle, the loop goes round
    // until one comes back.
    while (true) {
        const ZelLockGuard lock(m_poolMutex);
        if (ZELC_CONTEXT* idle = m_idleContexts.PopHead<ZELC_CONTEXT>()) return idle;
        // The count covers lent and idle contexts alike. It is tested and raised under one lock,
        // so two threads cannot both take the last place.
        if (m_liveContexts < m_maxContexts) {
            ZELC_CONTEXT* created = ZELCCreateContext(&m_client);
            // A failed creation leaves the count as it was, so the place stays open for a later
            // call, and this caller gets null instead of waiting.
            if (created) m_liveContexts++;
            return created;
        }
    }
}

void ZelShaderCompiler::ReleaseZelcContext(ZELC_CONTEXT* context)
{
    const ZelLockGuard lock(m_poolMutex);
    // Append reports whether the list took the context. If it did, the context still counts as
    // live and the next caller reuses it.
    if (m_idleContexts.Append(context)) return;

    // Waiting threads must be allowed to make another.
    ZELCDestroyContext(context);
    // Without this the lost context would fill a place for good, and once all places were lost
    // GetZelcContext would never return.
    m_liveContexts--;
}

// ---- Compiling ----

void ZelShaderCompiler::SetZelcShaderState(const ZelProgramSource& program, E_ZELC_SHADERTYPE type,
                                           ZELC_SHADERSTATE& state) const
{
    // Overwrites the whole state, so the bits added below belong to this shader alone and never
    // reach the template.
    state = m_stateTemplate;
    state.viewCount = program.viewCount;
    if (program.pipelineFlags & VK_PIPELINE_CREATE_VIEW_INDEX_FROM_DEVICE_INDEX_BIT)
        state.options2 |= ZelcOption2ViewIndexFromDeviceIndex;
    if (program.pipelineFlags & VK_PIPELINE_CREATE_DISPATCH_BASE) state.options2 |= ZelcOption2DispatchBase;

    switch (type) {
    case ZelcShaderVertex:
        state.precision |= VertexPrecisionBits;
        // The same product that the library gets when it asks for ZelcLimitCacheStage0; the two
        // should change together.
        state.constantSpace = m_settings.CacheDistributionStage[0] * 4;
        break;
    case ZelcShaderFragment:
        if (program.sampleShading) state.options |= ZelcOptionSampleShading;
        state.constantSpace = ZelFragmentConstantSpace(m_settings);
        break;
    // A quarter of the setting, rounded down to a multiple of 4: 2056 gives 514 and then 512. The
    // answer to ZelcLimitComputeConstants is the setting undivided.
    case ZelcShaderCompute: state.constantSpace = AlignDown(m_settings.ComputeConstantSpace / 4, 4); break;
    // Geometry and tessellation shaders keep the template's constant space, which is 0, and get no
    // heading in the log.
    default: return;
    }
    m_log.Format<30>("%s Shader:\n", ShaderStageToString(ZelShaderStageOf(type)));
}

void ZelShaderCompiler::LogSource(const ZelStageSource& stage) const
{
    m_log.Format<LineSize>("Source Hash: %08X  Entry Name: %s\n\n", stage.sourceHash, stage.entryName);
}

// Checks the format, applies a substitution, tries the cache and only then compiles. A failed
// compile may leave an info log in the result, so the caller frees it in either case.
ZelResult ZelShaderCompiler::CompileToIrShader(const ZelProgramSource& program, ZelShaderStage stage,
                                               ZELC_COMPILETOIR_RESULT& result)
{
    const ZelStageSource& shader = program.stages[stage];
    m_log.Write("\n==== Compile Shader ====\n");
    LogSource(shader);
    // Comes before the cache lookup, so a refused format fails even if a blob with its hash is
    // stored.
    if (!IsSPIRVShader(shader.code) && !m_settings.AllowNonSpirvShaders) {
        m_log.Write("\n ERROR: Non SPIR-V shader format detected.  Aborting shader compilation.\n");
        return ZelErrorInitializationFailed;
    }

    ZELC_SRCSHADER source = {.type = ZelcShaderTypeOf(stage),
                             .code = shader.code.data(),
                             .codeSize = Low32(shader.code.size()),
                             .state = {},
                             .entryName = shader.entryName};
    ZelShaderSubstitution substitution(m_settings.ShaderSubstitutionMode, Allocator(), m_log);
    // Works on `source`, while the cache lookup and store below go on using the hash in `program`.
    substitution.SubstituteShader(source, shader.sourceHash);

    const CacheOutcome cached = LoadShaderFromCache(program, stage, result);
    if (cached == CacheOutcome::Hit) return ZelSuccess;
    // Only a missing context ends the work here. Without a cache, after a miss or after a bad
    // blob, the shader is compiled afresh.
    if (cached == CacheOutcome::NoContext) return ZelErrorOutOfHostMemory;

    // Left until the cache has failed to help, as a hit needs no state.
    SetZelcShaderState(program, source.type, source.state);
    ZEL_TRY(TimeLibraryCall("ZELCCompileToIRShader", shader.sourceHash, stage,
                            [&](ZELC_CONTEXT* context) { return ZELCCompileToIRShader(context, &source, &result); }));

    // A miss also proves that program.cache is not null, which StoreShaderToCache relies on.
    if (cached == CacheOutcome::Miss) StoreShaderToCache(program, stage, *result.irShader);
    return ZelSuccess;
}

ZelResult ZelShaderCompiler::LinkShaders(const ZelProgramSource& program,
                                         std::span<const ZELC_METADATA_IRSHADER* const> irShaders,
                                         const ZELC_BIND_GROUP_INFO* bindGroups,
                                         const ZELC_SPECIALIZATION_INFO& specialization,
                                         ZELC_LINKPROGRAM_RESULT& result)
{
    m_log.Write("\n==== Link Shaders ====\n");
    const CacheOutcome cached = LoadProgramFromCache(program, result);
    if (cached == CacheOutcome::Hit) return ZelSuccess;
    if (cached == CacheOutcome::NoContext) return ZelErrorOutOfHostMemory;

    ZELC_LINKPROGRAM_DATA data = {};
    data.bindGroups = bindGroups;
    // With no entries the library gets a null pointer rather than an empty record.
    data.specialization = specialization.entryCount != 0 ? &specialization : nullptr;
    if (!m_settings.FixedCacheDistribution) data.flags |= ZelcLinkFreeCacheDistribution;
    // The program's binary is asked for whenever a cache is in use, because StoreProgramToCache
    // needs it. The setting can ask for it without a cache.
    if (cached != CacheOutcome::Unused || m_settings.CompilerKeepProgramBinary) data.flags |= ZelcLinkWantBlob;

    std::array<ZELC_SRCSHADER_IRSHADER, ZelShaderStageCount> elements = {};
    std::array<const ZELC_SRCSHADER_IRSHADER*, ZelShaderStageCount> pointers = {};
    const uint32_t count = Low32(irShaders.size());
    // There is at most one IR shader per stage, so `irShaders` must not exceed
    // ZelShaderStageCount, the size of both arrays.
    for (uint32_t i = 0; i < count; i++) {
        SetZelcShaderState(program, irShaders[i]->type, elements[i].state);
        LogSource(program.stages[ZelShaderStageOf(irShaders[i]->type)]);
        elements[i].irShader = irShaders[i];
        // The library takes an array of pointers. They point into `elements`, which does not move
        // and lives until the link is over.
        pointers[i] = &elements[i];
    }
    if (program.sampleShading) elements[1].state.options |= ZelcOptionSampleShading;

    ZEL_TRY(TimeLibraryCall("ZELCLinkProgram", program.programHash, ZelWholeProgram, [&](ZELC_CONTEXT* context) {
        return ZELCLinkProgram(context, count, pointers.data(), &data, &result);
    }));

    if (cached == CacheOutcome::Miss) StoreProgramToCache(program, result);
    return ZelSuccess;
}

template <typename Call>
ZelResult ZelShaderCompiler::TimeLibraryCall(const char* name, uint32_t hash, ZelShaderStage stage, Call call)
{
    // Taken before the stopwatch starts, so the logged time leaves out any wait for the pool.
    const ScopedContext context(*this);
    if (!context) return ZelErrorOutOfHostMemory;

    const ZelStopwatch watch;
    const int status = call(context);
    m_log.WriteTimerEventToLog(name, hash, stage, watch);
    // The library reports success as 0; any other status becomes the one general error.
    return status == 0 ? ZelSuccess : ZelErrorGeneral;
}

ZelResult ZelShaderCompiler::PatchShader(ZELC_PATCHSHADER_DATA& data, ZELC_PATCHSHADER_RESULT& result)
{
    m_log.Write("\n==== ZELCPatchShader ====\n");
    // Changes the caller's own record, and the flag stays set there after the call.
    if (m_log.IsEnabled()) data.flags |= ZelcPatchLog;

    const ScopedContext context(*this);
    if (!context) return ZelErrorOutOfHostMemory;
    return ZELCPatchShader(context, &data, &result) == 0 ? ZelSuccess : ZelErrorGeneral;
}

// ---- The pipeline cache ----

ZelShaderCompiler::CacheOutcome ZelShaderCompiler::LoadShaderFromCache(const ZelProgramSource& program,
                                                                       ZelShaderStage stage,
                                                                       ZELC_COMPILETOIR_RESULT& result)
{
    if (!program.cache || !m_cacheShaders) return CacheOutcome::Unused;
    // Given back when this method returns, before the caller takes another for the compile.
    // Holding it longer would block for ever in a pool of one.
    const ScopedContext context(*this);
    if (!context) return CacheOutcome::NoContext;

    const ZelStageSource& shader = program.stages[stage];
    const ZelStopwatch watch;
    CacheOutcome outcome = CacheOutcome::Miss;
    if (ZelPipelineCache::Blob blob;
        program.cache->GetBlob(ZelCacheEntryTypeShader, shader.sourceHash, blob) == ZelSuccess) {
        // The key leaves out the stage, and one module may have entry points of the same name for several.
        if (ZELCLoadShaderBinary(context, blob.data(), blob.size(), nullptr, 0, &result) == 0 &&
            result.irShader->type == ZelcShaderTypeOf(stage)) {
            m_log.Format<LineSize>("Cached Shader used -- Source Hash: %08X  Entry Name: %s\n\n", shader.sourceHash,
                                   shader.entryName);
            outcome = CacheOutcome::Hit;
        } else {
            ReportBadBlob(m_log,
                          "ZELCLoadShaderBinary failed.  A blob from the cache failed to load.  Stage=%s.  Hash=%08X\n",
                          ShaderStageToString(stage), shader.sourceHash);
            // Clears what a failed load or a shader of another stage left behind, so the compile
            // starts from a zeroed result. FreeCompileToIrResult would ask for a second context
            // here.
            Free(result);
            outcome = CacheOutcome::BadBlob;
        }
    }
    // A bad blob is logged as a miss too; the separate report above tells them apart.
    m_log.WriteTimerEventToLog(outcome == CacheOutcome::Hit ? "LoadShaderFromPSOCache-Hit"
                                                            : "LoadShaderFromPSOCache-Miss",
                               shader.sourceHash, stage, watch);
    return outcome;
}

ZelShaderCompiler::CacheOutcome ZelShaderCompiler::LoadProgramFromCache(const ZelProgramSource& program,
                                                                        ZELC_LINKPROGRAM_RESULT& result)
{
    if (!program.cache || !m_cachePrograms) return CacheOutcome::Unused;
    const ScopedContext context(*this);
    if (!context) return CacheOutcome::NoContext;

    const ZelStopwatch watch;
    CacheOutcome outcome = CacheOutcome::Miss;
    if (ZelPipelineCache::Blob blob;
        program.cache->GetBlob(ZelCacheEntryTypeProgram, program.programHash, blob) == ZelSuccess) {
        // Unlike a single shader, a loaded program gets no further check: the status alone
        // decides.
        if (ZELCLoadProgramBinary(context, blob.data(), blob.size(), &result) == 0) {
            m_log.Format<LineSize>("Cached Program used -- Master Hash: %08X\n", program.programHash);
            outcome = CacheOutcome::Hit;
        } else {
            ReportBadBlob(m_log,
                          "ZELCLoadProgramBinary failed.  A blob from the cache failed to load.  Master Hash: %08X\n",
                          program.programHash);
            Free(result);
            outcome = CacheOutcome::BadBlob;
        }
    }
    m_log.WriteTimerEventToLog(outcome == CacheOutcome::Hit ? "LoadProgramFromCache-Hit" : "LoadProgramFromCache-Miss",
                               program.programHash, ZelWholeProgram, watch);
    return outcome;
}

// A cache that cannot take a blob only costs time later.
void ZelShaderCompiler::StoreShaderToCache(const ZelProgramSource& program, ZelShaderStage stage,
                                           const ZELC_METADATA_IRSHADER& irShader)
{
    program.cache->InsertBlob(ZelCacheEntryTypeShader, program.stages[stage].sourceHash,
                              BlobOf(irShader.blob, irShader.blobSize));
}

void ZelShaderCompiler::StoreProgramToCache(const ZelProgramSource& program, const ZELC_LINKPROGRAM_RESULT& result)
{
    // The blob is there because LinkShaders sets ZelcLinkWantBlob whenever the outcome was a miss.
    program.cache->InsertBlob(ZelCacheEntryTypeProgram, program.programHash, BlobOf(result.blob, result.blobSize));
}

// ---- Freeing results ----
// These go ahead even when no context can be made: the library frees through the record alone.

void ZelShaderCompiler::FreeCompileToIrResult(ZELC_COMPILETOIR_RESULT& result)
{
    // Takes its turn in the pool, so this can wait, and must not be called by a thread that holds
    // a context.
    const ScopedContext context(*this);
    Free(result);
}

void ZelShaderCompiler::FreeLinkResult(ZELC_LINKPROGRAM_RESULT& result)
{
    const ScopedContext context(*this);
    Free(result);
}

void ZelShaderCompiler::FreePatchedHwShader(ZELC_PATCHSHADER_RESULT& result)
{
    const ScopedContext context(*this);
    // The pointer is cleared as it is handed over, so the caller's result does not keep the
    // address of freed memory.
    freeZELCMetaDataPatchedHwShader(&m_freeRecord, std::exchange(result.patched, nullptr));
}

void ZelShaderCompiler::Free(ZELC_COMPILETOIR_RESULT& result) const
{
    freeZELCMetaDataIRShader(&m_freeRecord, result.irShader);
    freeZELCMetaDataInfoLog(&m_freeRecord, result.infoLog);
    // Both pointers are dead by now. Zeroing them makes the result ready for another load or
    // compile.
    result = {};
}

void ZelShaderCompiler::Free(ZELC_LINKPROGRAM_RESULT& result) const
{
    freeZELCLinkResult(&m_freeRecord, &result);
    result = {};
}
