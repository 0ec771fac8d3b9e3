#include "core/objects/pipelines/pipeline.h"

#include "common/crc_hash.h"
#include "core/objects/descriptors/pipeline_layout.h"
#include "core/objects/shaders/program.h"
#include "core/objects/shaders/shader_module.h"
#include "device/device.h"
#include "device/hw_factory.h"
#include "platform/debug_output.h"
#include "platform/settings/settings.h"

#include <cstring>

namespace {

// ZelCrcHash gives 0 for anything shorter than a word, which would make "fs1" and "fs2" the same entry point.
uint32_t HashPadded(const void* data, size_t size)
{
    uint32_t padded = 0;
    if (size >= sizeof(padded)) return ZelCrcHash(data, size);
    if (size != 0) std::memcpy(&padded, data, size);
    return ZelCrcHash(&padded, sizeof(padded));
}

uint32_t HashSource(const ZelPipelineStageInfo& stage)
{
    const std::span<const std::byte> code = stage.module->Code();
    return ZelCrcHash(code.data(), code.size()) ^ HashPadded(stage.entryName, std::strlen(stage.entryName));
}

// The same bytes mean something else under another map.
uint32_t HashSpecialization(const VkSpecializationInfo* info)
{
    if (!info) return 0;

    uint32_t hash = HashPadded(info->pData, info->dataSize);
    for (const VkSpecializationMapEntry& entry : std::span(info->pMapEntries, info->mapEntryCount)) {
        const uint32_t words[] = {hash, entry.constantID, entry.offset, Low32(entry.size)};
        hash = ZelCrcHash(words, sizeof(words));
    }
    return hash;
}

// Unlike ==, this tells the two zeros apart, as the registers do.
template <typename T>
bool BytesDiffer(const T& value, const T& base)
{
    return std::memcmp(&value, &base, sizeof(T)) != 0; // NOLINT(bugprone-suspicious-memory-comparison)
}

// The base may have more elements.
template <typename T>
bool PrefixDiffers(std::span<const T> values, std::span<const T> base)
{
    return values.size() > base.size() || std::memcmp(values.data(), base.data(), values.size_bytes()) != 0;
}

bool BlendDiffers(const ZelGraphicsStateInfo& state, const ZelGraphicsStateInfo& base)
{
    if (state.colorTargetCount > base.colorTargetCount) return true;
    for (uint32_t i = 0; i < state.colorTargetCount; i++) {
        if (state.colorTargets[i].blend != base.colorTargets[i].blend) return true;
    }
    return false;
}

uint32_t CompareFixedState(const ZelGraphicsStateInfo& state, const ZelGraphicsStateInfo& base)
{
    uint32_t flags = 0;
    if (state.depth != base.depth) flags |= ZelPipelineDirtyDepth;
    if (state.stencil != base.stencil) flags |= ZelPipelineDirtyStencil;
    if (BlendDiffers(state, base)) flags |= ZelPipelineDirtyBlend;
    if (state.logicOp != base.logicOp) flags |= ZelPipelineDirtyLogicOp;
    if (state.raster != base.raster) flags |= ZelPipelineDirtyRaster;
    if (state.multisample != base.multisample) flags |= ZelPipelineDirtyMultisample;
    if (state.vertexInput != base.vertexInput) flags |= ZelPipelineDirtyVertexInput;
    return flags;
}

uint32_t CompareStaticValues(const ZelPipelineInfo& info, const ZelPipelineInfo& base)
{
    uint32_t flags = 0;
    const auto compare = [&](ZelDynamicStateMask state, ZelPipelineDirtyFlags flag, bool differs) {
        if (!info.IsDynamic(state) && (base.IsDynamic(state) || differs)) flags |= flag;
    };

    const ZelPipelineStateValues& own = info.values;
    const ZelPipelineStateValues& old = base.values;
    compare(ZelDynamicViewport, ZelPipelineDirtyViewports, PrefixDiffers(own.Viewports(), old.Viewports()));
    compare(ZelDynamicScissor, ZelPipelineDirtyScissors, PrefixDiffers(own.Scissors(), old.Scissors()));
    compare(ZelDynamicBlendConstants, ZelPipelineDirtyBlendConstants,
            BytesDiffer(own.blendConstants, old.blendConstants));
    compare(ZelDynamicDepthBias, ZelPipelineDirtyDepthBias, BytesDiffer(own.depthBias, old.depthBias));
    compare(ZelDynamicDepthBounds, ZelPipelineDirtyDepthBounds,
            own.minDepthBounds != old.minDepthBounds || own.maxDepthBounds != old.maxDepthBounds);
    return flags;
}

} // namespace

ZelResult ZelPipeline::Create(CreateData& data)
{
    return ZelInitObject(data.device->Factory()->HwCreatePipeline(data), data);
}

ZelResult ZelPipeline::Init(const CreateData&)
{
    if (m_info.IsDerivative() && !m_info.base) return ZelErrorOutOfHostMemory;

    InitProgramHash();
    SetDirtyFlags();
    ZEL_TRY(HwInit());
    m_compileResult = Compile();

    if (m_info.layout->PushDescriptorLayout()) m_backendFlags.pushDescriptors = true;
    return m_compileResult;
}

void ZelPipeline::Destroy(const ZelAllocatorStack* allocator)
{
    HwDestroy(allocator);
    ZelDrop(m_program); // it may be the base's, which had an allocator of its own
    ZelNonDispatchableObject::Destroy(allocator);
}

void ZelPipeline::InitProgramHash()
{
    for (uint32_t stage = 0; stage < ZelShaderStageCount; stage++) {
        if (!m_info.stages[stage].module) continue;
        m_hashes.sources[stage] = HashSource(m_info.stages[stage]);
        m_hashes.specializations[stage] = HashSpecialization(m_info.stages[stage].specialization);
    }
    m_hashes.layout = m_info.layout->BindGroupHash();
    m_hashes.backend = HwProgramHash();
    m_hashes.program = ZelCrcHash(&m_hashes, sizeof(m_hashes));

    // The compiler is told of these as well, so a program that was made without them will not do.
    const uint32_t viewCount = GraphicsState().viewCount;
    const uint32_t flags =
        m_info.flags & (VK_PIPELINE_CREATE_VIEW_INDEX_FROM_DEVICE_INDEX_BIT | VK_PIPELINE_CREATE_DISPATCH_BASE);
    if (viewCount != 0 || flags != 0) {
        const uint32_t words[] = {m_hashes.program, viewCount, flags};
        m_hashes.program = ZelCrcHash(words, sizeof(words));
    }
}

void ZelPipeline::SetDirtyFlags()
{
    if (!m_info.IsDerivative() || (m_info.flags & VK_PIPELINE_CREATE_DISABLE_OPTIMIZATION_BIT) ||
        Device()->Settings().ForcePipelineAllDirty) {
        m_dirtyFlags = ZelPipelineDirtyAll;
        return;
    }

    const ZelPipeline& base = *m_info.base;
    if (m_hashes.program != base.m_hashes.program) m_dirtyFlags |= ZelPipelineDirtyProgram;
    if (Type() == ZelPipelineTypeGraphics)
        m_dirtyFlags |=
            CompareFixedState(GraphicsState(), base.GraphicsState()) | CompareStaticValues(m_info, base.m_info);
}

ZelResult ZelPipeline::Compile()
{
    if (IsDirty(ZelPipelineDirtyProgram)) {
        ZEL_TRY(CreateProgram());
    } else {
        m_program = m_info.base->m_program;
        m_program->IncrementRefCount();
        m_backendFlags = m_info.base->m_backendFlags;
    }

    if (m_dirtyFlags == 0)
        ZEL_PERF_MSG("Creating pipeline with the same state as 0x%x\n",
                     Low32(reinterpret_cast<uintptr_t>(m_info.base)));

    ZEL_TRY(HwCompile());
    SetPuntFlags();
    m_vsTextureWeight = m_program->VsTextureWeight();
    return ZelSuccess;
}

ZelResult ZelPipeline::CreateProgram()
{
    ZelProgramSource source = {
        .programHash = m_hashes.program,
        .cache = m_info.cache,
        .pipelineFlags = m_info.flags,
        .sampleShading = GraphicsState().multisample.sampleShading,
        .viewCount = GraphicsState().viewCount,
    };
    for (uint32_t index = 0; index < ZelShaderStageCount; index++) {
        const ZelPipelineStageInfo& stage = m_info.stages[index];
        if (!stage.module) continue;
        source.stages[index] = {.code = stage.module->Code(),
                                .entryName = stage.entryName,
                                .specialization = stage.specialization,
                                .sourceHash = m_hashes.sources[index]};
    }
    return ZelCreate(
        m_program,
        {.device = Device(), .allocator = Allocator(), .scope = Scope(), .layout = m_info.layout, .source = source});
}

void ZelPipeline::SetPuntFlags()
{
    if (m_program->HasStage(ZelShaderStageCompute)) m_puntFlags |= ZelPuntCompute;
    if (m_program->HasStage(ZelShaderStageTessControl) && m_program->HasStage(ZelShaderStageTessEvaluation))
        m_puntFlags |= ZelPuntTessellation;
    if (m_program->HasStage(ZelShaderStageGeometry)) m_puntFlags |= ZelPuntGeometry;
    if (m_backendFlags.blends) m_puntFlags |= ZelPuntPreferBinning;
    if (m_backendFlags.multisampledIntegerTarget) m_puntFlags |= ZelPuntMultisampledInteger;
}
