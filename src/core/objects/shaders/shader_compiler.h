// The driver's only door to the shader-compiler library. The adapter owns one, which serves every device and thread.
#pragma once

#include "core/objects/shaders/program.h"
#include "core/objects/shaders/shader_log.h"
#include "platform/linked_list.h"
#include "platform/mutex.h"

class ZelGpuAdapter;
struct ZelSettings;

struct ZelCompilerCreateData {
    uint32_t maxContexts = 1;
    const ZelGpuAdapter* adapter = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeInstance;
    ZelShaderCompiler* result = nullptr;
};

class ZelShaderCompiler final : public ZelObject {
public:
    using CreateData = ZelCompilerCreateData;

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelShaderCompiler>(data); }
    explicit ZelShaderCompiler(const CreateData& data);
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    const ZelGpuAdapter& Adapter() const { return m_adapter; }
    const ZelShaderLog& Log() const { return m_log; }

    // Waits while all contexts are in use. Null when a new one was due and could not be made.
    ZELC_CONTEXT* GetZelcContext();
    void ReleaseZelcContext(ZELC_CONTEXT* context);

    // Both go through the program's cache. The result starts zeroed, and must be freed even after a failure.
    ZelResult CompileToIrShader(const ZelProgramSource& program, ZelShaderStage stage, ZELC_COMPILETOIR_RESULT& result);
    ZelResult LinkShaders(const ZelProgramSource& program, std::span<const ZELC_METADATA_IRSHADER* const> irShaders,
                          const ZELC_BIND_GROUP_INFO* bindGroups, const ZELC_SPECIALIZATION_INFO& specialization,
                          ZELC_LINKPROGRAM_RESULT& result);
    ZelResult PatchShader(ZELC_PATCHSHADER_DATA& data, ZELC_PATCHSHADER_RESULT& result);

    // Each leaves the result zeroed.
    void FreeCompileToIrResult(ZELC_COMPILETOIR_RESULT& result);
    void FreeLinkResult(ZELC_LINKPROGRAM_RESULT& result);
    void FreePatchedHwShader(ZELC_PATCHSHADER_RESULT& result);

private:
    // Only after a miss is the result stored: a bad blob would go on hiding a good one with its key.
    enum class CacheOutcome { Unused, Hit, Miss, BadBlob, NoContext };

    ~ZelShaderCompiler() override = default;

    void SetZelcShaderState(const ZelProgramSource& program, E_ZELC_SHADERTYPE type, ZELC_SHADERSTATE& state) const;
    void LogSource(const ZelStageSource& stage) const;
    template <typename Call>
    ZelResult TimeLibraryCall(const char* name, uint32_t hash, ZelShaderStage stage, Call call);

    CacheOutcome LoadShaderFromCache(const ZelProgramSource& program, ZelShaderStage stage,
                                     ZELC_COMPILETOIR_RESULT& result);
    CacheOutcome LoadProgramFromCache(const ZelProgramSource& program, ZELC_LINKPROGRAM_RESULT& result);
    static void StoreShaderToCache(const ZelProgramSource& program, ZelShaderStage stage,
                                   const ZELC_METADATA_IRSHADER& irShader);
    static void StoreProgramToCache(const ZelProgramSource& program, const ZELC_LINKPROGRAM_RESULT& result);

    // For a caller that holds a context already.
    void Free(ZELC_COMPILETOIR_RESULT& result) const;
    void Free(ZELC_LINKPROGRAM_RESULT& result) const;

    const ZelGpuAdapter& m_adapter;
    const ZelSettings& m_settings;
    ZelShaderLog m_log;
    bool m_cacheShaders = false;
    bool m_cachePrograms = false;

    ZELC_CLIENT_INTERFACE m_client = {};
    ZELC_SHADERSTATE m_stateTemplate = {};
    ZELC_SHADERSTATE_EXTRA m_stateExtra = {};
    ZELC_METADATA_FREE m_freeRecord = {};

    // Never held during a compile or a link.
    ZelMutex m_poolMutex{ZelMutexLevelShaderCompiler};
    uint32_t m_maxContexts;
    uint32_t m_liveContexts = 0;
    ZelLinkedList m_idleContexts;
};
