// A graphics or compute pipeline: its description, its program, and what sets a derivative apart from its base.
// It never changes once made.
#pragma once

#include "core/objects/pipelines/pipeline_info.h"
#include "platform/object.h"

class ZelProgram;

// The groups of state in which a derivative differs from its base. Any other pipeline has them all.
enum ZelPipelineDirtyFlags : uint32_t {
    ZelPipelineDirtyProgram = Bit(0),
    ZelPipelineDirtyDepth = Bit(1),
    ZelPipelineDirtyStencil = Bit(2),
    ZelPipelineDirtyBlend = Bit(3),
    ZelPipelineDirtyLogicOp = Bit(4),
    ZelPipelineDirtyRaster = Bit(5),
    ZelPipelineDirtyMultisample = Bit(7),
    ZelPipelineDirtyVertexInput = Bit(8),
    ZelPipelineDirtyViewports = Bit(9),
    ZelPipelineDirtyScissors = Bit(10),
    ZelPipelineDirtyBlendConstants = Bit(11),
    ZelPipelineDirtyDepthBias = Bit(12),
    ZelPipelineDirtyDepthBounds = Bit(13),
    ZelPipelineDirtyAll = LowBits(14),
};

// Hashed as one block, and the result is a key in the cache data that applications keep.
struct ZelProgramHashRecord {
    uint32_t program = 0;
    uint32_t backend = 0;
    uint32_t layout = 0;
    std::array<uint32_t, ZelShaderStageCount> sources = {};
    std::array<uint32_t, ZelShaderStageCount> specializations = {};
};
static_assert(sizeof(ZelProgramHashRecord) == 60);

struct ZelPipelineCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    const ZelPipelineInfo* info = nullptr; // copied
    ZelPipeline* result = nullptr;
};

class ZelPipeline : public ZelNonDispatchableObject {
public:
    using CreateData = ZelPipelineCreateData;

    static ZelResult Create(CreateData& data);
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    const ZelPipelineInfo& Info() const { return m_info; }
    ZelPipelineType Type() const { return m_info.type; }
    const ZelGraphicsStateInfo& GraphicsState() const { return m_info.graphics; }
    const ZelPipelineStateValues& StateValues() const { return m_info.values; }
    ZelPrimitiveType Topology() const { return m_info.graphics.topology; }
    bool IsDynamic(ZelDynamicStateMask state) const { return m_info.IsDynamic(state); }

    const ZelProgram* Program() const { return m_program; }
    const ZelProgramHashRecord& Hashes() const { return m_hashes; }
    uint32_t DirtyFlags() const { return m_dirtyFlags; }
    ZelResult CompileResult() const { return m_compileResult; }

    // What a draw with this pipeline adds to its subpass: ZelPuntFlags.
    uint32_t PuntFlags() const { return m_puntFlags; }
    // The program's, copied when the pipeline is made: a draw then reads it without going through the program.
    uint32_t VsTextureWeight() const { return m_vsTextureWeight; }
    bool UsesPushDescriptors() const { return m_backendFlags.pushDescriptors; }

protected:
    struct BackendFlags {
        bool blends = false;
        bool multisampledIntegerTarget = false;
        bool pushDescriptors = false;
    };

    explicit ZelPipeline(const CreateData& data)
        : ZelNonDispatchableObject(ZelObjectType::Pipeline, data.allocator, data.scope, data.device), m_info(*data.info)
    {
    }

    virtual ZelResult HwInit() = 0;
    virtual void HwDestroy(const ZelAllocatorStack* allocator) = 0;
    virtual ZelResult HwCompile() = 0;
    virtual uint32_t HwProgramHash() const = 0;

    bool IsDirty(uint32_t flags) const { return (m_dirtyFlags & flags) != 0; }

    BackendFlags m_backendFlags;

private:
    void InitProgramHash();
    void SetDirtyFlags();
    ZelResult Compile();
    ZelResult CreateProgram();
    void SetPuntFlags();

    ZelPipelineInfo m_info;
    ZelProgram* m_program = nullptr;
    ZelResult m_compileResult = ZelErrorGeneral;
    uint32_t m_puntFlags = 0;
    uint32_t m_vsTextureWeight = 0;
    ZelProgramHashRecord m_hashes;
    uint32_t m_dirtyFlags = 0;
};
