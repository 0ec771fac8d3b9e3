#include "core/objects/shaders/program.h"

#include "common/scope_exit.h"
#include "core/objects/descriptors/pipeline_layout.h"
#include "core/objects/shaders/compiler_stages.h"
#include "core/objects/shaders/shader_compiler.h"
#include "core/objects/shaders/stage_range.h"
#include "device/device.h"
#include "device/gpu_adapter.h"
#include "device/hw_factory.h"

namespace {

// All graphics stages, or compute alone.
constexpr uint32_t MaxLinkedStages = ZelShaderStageCount - 1;

void LogInfo(const MRK_METADATA_KORVIA_INFO_LOG& log)
{
    ZelOsUtils::LogSystem("Info log: %.*s\n", static_cast<int>(log.length), log.text ? log.text : "");
}

std::span<const VkSpecializationMapEntry> MapEntries(const VkSpecializationInfo* info)
{
    if (!info) return {};
    return {info->pMapEntries, info->mapEntryCount};
}

} // namespace

ZelResult ZelProgram::Create(CreateData& data)
{
    return ZelInitObject(data.device->Factory()->HwCreateProgram(data), data);
}

ZelProgram::ZelProgram(const CreateData& data)
    : ZelNonDispatchableObject(ZelObjectType::Program, data.allocator, data.scope, data.device), m_source(data.source)
{
    for (uint32_t stage = 0; stage < ZelShaderStageCount; stage++) {
        if (!m_source.stages[stage].code.empty()) m_stages |= Bit(stage);
    }
}

ZelResult ZelProgram::Init(const CreateData& data)
{
    ZEL_TRY(Compile(data.layout));
    return HwInit();
}

void ZelProgram::Destroy(const ZelAllocatorStack* allocator)
{
    HwDestroy(allocator);
    Compiler().FreeLinkResult(m_linkResult);
    ZelNonDispatchableObject::Destroy(allocator);
}

ZelShaderCompiler& ZelProgram::Compiler() const { return *Device()->Adapter()->ShaderCompiler(); }

ZelResult ZelProgram::Compile(const ZelPipelineLayout* layout)
{
    std::array<ZELC_COMPILETOIR_RESULT, MaxLinkedStages> results = {};
    std::array<const ZELC_METADATA_IRSHADER*, MaxLinkedStages> irShaders = {};
    uint32_t count = 0;
    const ScopeExit freeResults([&] {
        for (ZELC_COMPILETOIR_RESULT& result : std::span(results).first(count))
            Compiler().FreeCompileToIrResult(result);
    });

    for (const ZelShaderStage stage : ZelStagesIn(ZelAllShaderStages)) {
        if (!HasStage(stage) || count == MaxLinkedStages) continue;
        const uint32_t index = count++;
        ZEL_TRY(CompileStage(stage, results[index]));
        irShaders[index] = results[index].irShader;
    }
    ZEL_TRY(SetSpecializationValues());
    ZEL_TRY(Link(std::span(irShaders).first(count), layout));
    ProcessVSSamplers();
    return ProcessNamedConstants();
}

ZelResult ZelProgram::CompileStage(ZelShaderStage stage, ZELC_COMPILETOIR_RESULT& result)
{
    const ZelResult outcome = Compiler().CompileToIrShader(m_source, stage, result);
    if (outcome != ZelSuccess) {
        ZelOsUtils::LogSystem("Shader compilation failed for shaderType: %u\n", stage);
        if (result.infoLog && result.infoLog->text) LogInfo(*result.infoLog);
    }
    return outcome;
}

ZelResult ZelProgram::SetSpecializationValues()
{
    size_t count = 0;
    for (const ZelStageSource& stage : m_source.stages)
        count += MapEntries(stage.specialization).size();
    ZEL_TRY(m_specialization.Allocate(Allocator(), Scope(), count));

    ZELC_SPECIALIZATION_ENTRY* entry = m_specialization.data();
    for (const ZelShaderStage stage : ZelStagesIn(ZelAllShaderStages)) {
        const VkSpecializationInfo* info = m_source.stages[stage].specialization;
        for (const VkSpecializationMapEntry& constant : MapEntries(info)) {
            entry->stageMask = ZelcStageBit(ZelcShaderTypeOf(stage));
            entry->keyKind = ZelcSpecializeById;
            entry->constantId = constant.constantID;
            entry->data = static_cast<const std::byte*>(info->pData) + constant.offset;
            entry->size = constant.size;
            entry++;
        }
    }
    return ZelSuccess;
}

ZelResult ZelProgram::Link(std::span<const ZELC_METADATA_IRSHADER* const> irShaders, const ZelPipelineLayout* layout)
{
    const ZelResult result =
        Compiler().LinkShaders(m_source, irShaders, layout ? &layout->BindGroupInfo() : nullptr,
                               {Low32(m_specialization.size()), m_specialization.data()}, m_linkResult);
    if (result != ZelSuccess && m_linkResult.infoLog) {
        ZelOsUtils::LogSystem("Program compilation failed\n");
        LogInfo(*m_linkResult.infoLog);
    }
    return result;
}

void ZelProgram::ProcessVSSamplers()
{
    for (const ZELC_METADATA_SHADER* shader : LinkedShaders()) {
        if (GetHwShaderTypeFromZelcShaderType(shader->hardware) != ZelHwShaderVertex) continue;
        for (const ZelcSymbol& sampler : std::span(shader->samplers, shader->samplerCount))
            m_vsTextureWeight = std::max(m_vsTextureWeight, static_cast<uint32_t>(sampler.useCount));
        return;
    }
}

ZelResult ZelProgram::ProcessNamedConstants()
{
    for (const ZELC_METADATA_SHADER* shader : LinkedShaders()) {
        if (shader->namedConstantCount == 0) continue;
        const ZelCompiledHwShaderType type = GetHwShaderTypeFromZelcShaderType(shader->hardware);
        if (type == ZelHwShaderNone) return ZelErrorGeneral;

        ZelNamedConstBlock& block = m_namedConstants[type];
        ZEL_TRY(block.entries.Allocate(Allocator(), Scope(), shader->namedConstantCount));
        bool needsArrayLengths = false;
        for (uint32_t i = 0; i < shader->namedConstantCount; i++) {
            const ZelcSymbol& symbol = shader->namedConstants[i];
            block.entries[i] = {ZelcNamedConstantId{*symbol.constantId}, symbol.placement->offset};
            block.size = std::max(block.size, symbol.placement->offset + symbol.placement->size);
            needsArrayLengths |= *symbol.constantId == ZelcNamedArrayLengths;
        }
        m_hasNamedConstants = true;
        if (needsArrayLengths) ZEL_TRY(ProcessSsboSymbols(*shader));
    }
    return ZelSuccess;
}

ZelResult ZelProgram::ProcessSsboSymbols(const ZELC_METADATA_SHADER& shader)
{
    if (shader.storageSymbolCount > m_ssboSymbols.symbols.size() - m_ssboSymbols.count) return ZelErrorGeneral;

    for (const ZelcSymbol& symbol : std::span(shader.storageSymbols, shader.storageSymbolCount)) {
        m_ssboSymbols.symbols[m_ssboSymbols.count++] = {static_cast<uint32_t>(symbol.arrayLengthIndex),
                                                        symbol.arrayOffset, symbol.arrayStride,
                                                        static_cast<uint32_t>(symbol.storageSlot)};
    }
    return ZelSuccess;
}

ZelCompiledHwShaderType ZelProgram::GetHwShaderTypeFromZelcShaderType(const MRK_METADATA_HWSHADER* shader)
{
    if (!shader || shader->type > ZelcShaderCompute) return ZelHwShaderNone;
    if (shader->type == ZelcShaderVertex && (shader->flags & ZelcShaderIsBinningPass)) return ZelHwShaderBinningVertex;
    return GetResourceHwShaderFromStage(ZelShaderStageOf(shader->type));
}

ZelCompiledHwShaderType ZelProgram::GetResourceHwShaderFromStage(ZelShaderStage stage)
{
    constexpr ZelCompiledHwShaderType Types[ZelShaderStageCount] = {
        ZelHwShaderVertex,      ZelHwShaderFragment,       ZelHwShaderGeometry,
        ZelHwShaderTessControl, ZelHwShaderTessEvaluation, ZelHwShaderCompute,
    };
    return stage < ZelShaderStageCount ? Types[stage] : ZelHwShaderNone;
}

bool ZelProgram::AnyUAVSet(const MRK_METADATA_HWSHADER& shader)
{
    return std::ranges::any_of(std::span(shader.storageMask, shader.storageMaskWordCount),
                               [](uint32_t word) { return word != 0; });
}
