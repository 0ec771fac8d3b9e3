// The linked shaders of a pipeline, and the tables that the backend reads from the link result. A derivative pipeline
// may share its base's program, which is read-only once made.
#pragma once

#include "core/objects/pipelines/pipeline_types.h"
#include "platform/array.h"
#include "platform/object.h"

#include <zelc.h>

class ZelPipelineCache;
class ZelPipelineLayout;
class ZelProgram;
class ZelShaderCompiler;

// The shaders that a link can give.
enum ZelCompiledHwShaderType : uint32_t {
    ZelHwShaderFragment,
    ZelHwShaderVertex,
    ZelHwShaderBinningVertex,
    ZelHwShaderGeometry,
    ZelHwShaderTessEvaluation,
    ZelHwShaderTessControl,
    ZelHwShaderCompute,
    ZelHwShaderCount,
    ZelHwShaderNone = ZelHwShaderCount,
};

struct ZelStageSource {
    std::span<const std::byte> code = {}; // the shader module's; empty for an absent stage
    const char* entryName = nullptr;
    const VkSpecializationInfo* specialization = nullptr;
    uint32_t sourceHash = 0;
};

// All that the compiler needs to know of the pipeline. Its pointers are followed only while the program is made.
struct ZelProgramSource {
    std::array<ZelStageSource, ZelShaderStageCount> stages = {};
    uint32_t programHash = 0;
    ZelPipelineCache* cache = nullptr;
    VkPipelineCreateFlags pipelineFlags = 0;
    bool sampleShading = false;
    uint32_t viewCount = 0; // 0 without multiview, and for compute
};

struct ZelProgramCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    const ZelPipelineLayout* layout = nullptr;
    ZelProgramSource source = {};
    ZelProgram* result = nullptr;
};

struct ZelNamedConstEntry {
    ZelcNamedConstantId kind = {};
    uint32_t offset = 0; // bytes
};

// The values that the driver computes for one shader.
struct ZelNamedConstBlock {
    uint32_t size = 0; // bytes
    ZelArray<ZelNamedConstEntry> entries;
};

// A storage buffer that ends in a runtime array, whose length a shader asks for.
struct ZelSsboSymbol {
    uint32_t arrayLengthIndex = 0;
    uint32_t arrayOffset = 0;
    uint32_t arrayStride = 0;
    uint32_t storageSlot = 0;
};

struct ZelSsboSymbolUsage {
    uint32_t count = 0;
    std::array<ZelSsboSymbol, ZelcMaxArrayLengths> symbols = {};
};

class ZelProgram : public ZelNonDispatchableObject {
public:
    using CreateData = ZelProgramCreateData;

    static ZelResult Create(CreateData& data);
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    const ZelProgramSource& Source() const { return m_source; }
    ZelShaderStageMask Stages() const { return m_stages; }
    bool HasStage(ZelShaderStage stage) const { return (m_stages & Bit(stage)) != 0; }

    const ZELC_LINKPROGRAM_RESULT& LinkResult() const { return m_linkResult; }
    std::span<ZELC_METADATA_SHADER* const> LinkedShaders() const
    {
        return {m_linkResult.shaders, m_linkResult.shaderCount};
    }

    bool HasNamedConstants() const { return m_hasNamedConstants; }
    const ZelNamedConstBlock& NamedConstants(ZelCompiledHwShaderType type) const { return m_namedConstants[type]; }
    bool HasSsboSymbols() const { return m_ssboSymbols.count != 0; }
    const ZelSsboSymbolUsage& SsboSymbols() const { return m_ssboSymbols; }

    // How often the vertex shader reads its busiest texture.
    uint32_t VsTextureWeight() const { return m_vsTextureWeight; }

    // Null when the slot has no symbol.
    virtual const ZelSsboSymbol* HwGetSsboSymbol(const ZelSsboSymbolUsage& usage, uint32_t storageSlot) const = 0;

    static ZelCompiledHwShaderType GetHwShaderTypeFromZelcShaderType(const MRK_METADATA_HWSHADER* shader);
    static ZelCompiledHwShaderType GetResourceHwShaderFromStage(ZelShaderStage stage);
    static bool AnyUAVSet(const MRK_METADATA_HWSHADER& shader);

    // Shares `capacity` units among at most five stages, in ZelShaderStage order. The stages that gain most from it get
    // all that they require; the others share the rest, and `minimum` units are set aside for each.
    static ZelResult PartitionInstructionCache(const ZelAllocatorStack* allocator, uint32_t capacity, uint32_t minimum,
                                               std::span<const uint32_t> requirements, std::span<uint32_t> allocation);

protected:
    explicit ZelProgram(const CreateData& data);

    virtual ZelResult HwInit() = 0;
    virtual void HwDestroy(const ZelAllocatorStack* allocator) = 0;

private:
    ZelShaderCompiler& Compiler() const;

    ZelResult Compile(const ZelPipelineLayout* layout);
    ZelResult CompileStage(ZelShaderStage stage, ZELC_COMPILETOIR_RESULT& result);
    ZelResult SetSpecializationValues();
    ZelResult Link(std::span<const ZELC_METADATA_IRSHADER* const> irShaders, const ZelPipelineLayout* layout);
    void ProcessVSSamplers();
    ZelResult ProcessNamedConstants();
    ZelResult ProcessSsboSymbols(const ZELC_METADATA_SHADER& shader);

    ZelProgramSource m_source;
    ZelShaderStageMask m_stages = 0;
    ZELC_LINKPROGRAM_RESULT m_linkResult = {};
    ZelArray<ZELC_SPECIALIZATION_ENTRY> m_specialization;
    std::array<ZelNamedConstBlock, ZelHwShaderCount> m_namedConstants;
    ZelSsboSymbolUsage m_ssboSymbols;
    uint32_t m_vsTextureWeight = 0;
    bool m_hasNamedConstants = false;
};
