// A linked program as the GPU takes it: all code and constants in one buffer, and ready-made register streams that
// pipelines copy. It never changes once made.
#pragma once

#include "backend/state/shaders/hw_program_regs.h"
#include "core/objects/shaders/program.h"

#include <optional>

class TavDevice;
class TavHwProgram;
class ZelMemObj;
struct TavSettings;
struct ZelMemoryFlags;

// Indexes the vertex registers, the streams and the inline constant offsets, so a new pass has to
// come before the count.
enum ZelGfxPass : uint32_t { ZelGfxPassRender, ZelGfxPassBinning, ZelGfxPassCount };

// The second index into the streams, after the pass. Each kind is kept apart so that it can be
// fetched by itself through Stream().
enum TavProgramStream : uint32_t {
    TavProgramStreamState,
    TavProgramStreamPushConstants,
    TavProgramStreamViewState,
    TavProgramStreamDrawParams,
    TavProgramStreamCount,
};

// The launch registers of a graphics program that the pipeline writes.
struct TavGraphicsLaunchRegs {
    uint32_t launchControl0 = 0;
    uint32_t launchControl1 = 0; // the primitive threshold
    uint32_t regE789 = 0;
};

struct TavHwProgramCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    // Must not be null: the constructor dereferences it. The program object keeps a reference to
    // it and takes no ownership.
    const ZelProgram* program = nullptr;
    TavHwProgram* result = nullptr;
};

// A compute program has only a render pass.
class TavHwProgram final : public ZelObject {
public:
    using CreateData = TavHwProgramCreateData;

    static ZelResult Create(CreateData& data) { return ZelCreateObject<TavHwProgram>(data); }
    explicit TavHwProgram(const CreateData& data);
    // All work that can fail happens here; until it has succeeded, the accessors return defaults
    // or partial results.
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    // Decided by the presence of a compute shader alone. Before AssignStages() has run, the answer
    // is graphics for any program.
    ZelPipelineType Kind() const
    {
        return Shader(ZelHwShaderCompute) ? ZelPipelineTypeCompute : ZelPipelineTypeGraphics;
    }

    // Null for an absent stage.
    const MRK_METADATA_HWSHADER* Shader(ZelCompiledHwShaderType type) const { return m_stages[type].shader; }

    // The binning pass has a vertex shader of its own only with BinningShaderVariant.
    ZelCompiledHwShaderType PassVertexStage(ZelGfxPass pass) const;

    // The binning entry is derived from a shader only if the program has a binning vertex shader.
    // Otherwise it holds defaults and the values that are set for both passes alike.
    const TavVertexProgramRegs& VertexRegs(ZelGfxPass pass) const { return m_vertexRegs[pass]; }
    const TavFragmentProgramRegs& FragmentRegs() const { return m_fragmentRegs; }
    const TavGraphicsLaunchRegs& LaunchRegs() const { return m_launchRegs; }
    const TavComputeProgramRegs& ComputeRegs() const { return m_computeRegs; }

    // Filled while the fragment shader is validated, so it is empty for a compute program.
    std::span<const ZelcInputAttachment> InputAttachments() const { return m_inputAttachments; }
    // Answers for the render vertex shader, and is meaningful once that shader has been validated.
    // The binning shader relies on it and never takes draw parameters that the render shader does
    // not use.
    bool UsesDrawParams() const { return m_stages[ZelHwShaderVertex].drawParamConstant.has_value(); }

    // Empty when the program has no use for it.
    std::span<const uint32_t> Stream(TavProgramStream stream, ZelGfxPass pass = ZelGfxPassRender) const
    {
        // A view of an array that belongs to this object, so it must not be used after the object
        // is destroyed.
        return m_streams[pass][stream];
    }

    // The loads of inline uniform constants end the state stream, so that a preempted context can run them alone.
    // Both in words.
    uint32_t InlineConstantOffset(ZelGfxPass pass = ZelGfxPassRender) const { return m_inlineConstantOffsets[pass]; }
    uint32_t SizeOfWriteAllUboImcbs(ZelGfxPass pass = ZelGfxPassRender) const;

private:
    // A complete register value, which is stored as it is, while a computed threshold is packed
    // first.
    static constexpr uint32_t DefaultPrimThreshold = 7;

    // What is known of one hardware stage, filled in steps: the shader, then its offsets and size,
    // then its cache placement and burst, and last its registers. A default Stage stands for an
    // absent one.
    struct Stage {
        // Points into the linked program's metadata and is not owned.
        const MRK_METADATA_HWSHADER* shader = nullptr;
        uint32_t codeOffset = 0; // both in the shader buffer
        uint32_t immediatesOffset = 0;
        // Code size rounded up to units of TavCodeUnitBytes, without the immediates. Zero for an
        // absent stage.
        uint32_t codeUnits = 0;

        // Known for the stages whose code has been copied.
        uint64_t codeAddress = 0;
        // Multiplied by 4 to get bytes, then rounded up to 512-byte units. Zero for stages that
        // the driver does not run.
        uint32_t privateDwords = 0;
        // Counts dwords as well, but is rounded up to units of 16 bytes.
        uint32_t secondMemorySize = 0;
        // Enters the private-memory size register inverted.
        bool privateFlag = false;
        bool usesStorage = false;

        uint32_t immediateLoads = 0;
        uint32_t pushConstantLoads = 0;
        uint32_t uniformLoads = 0;
        bool loadsImmediateAddress = true;
        // Where the shader expects the view state among its constants; no value if it does not use
        // it.
        std::optional<uint32_t> viewStateConstant;
        // Empty if unused. For the binning vertex shader it is also empty when the render vertex
        // shader has no such constant.
        std::optional<uint32_t> drawParamConstant;

        TavShaderControl control;
        TavCachePlacement placement;
        uint32_t burst = 0; // code units to prefetch, less one
        // Layout, low and high address, and size for each core. All zero when no private memory
        // was allocated.
        std::array<uint32_t, 4> privateMemory = {};
    };

    using PerStage = std::array<uint32_t, ZelHwShaderCount>;
    using StageSizer = uint32_t (TavHwProgram::*)(ZelCompiledHwShaderType) const;
    using StageWriter = void (TavHwProgram::*)(Pm4Writer&, ZelCompiledHwShaderType) const;

    // Private, so code outside cannot put a program on the stack or delete it directly; its
    // resources are released in Destroy().
    ~TavHwProgram() override = default;

    const TavSettings& Settings() const;

    // hw_program.cpp
    ZelResult ProcessZelcLinkResult();
    void InitConstantRegs();
    void AssignStages();
    uint32_t LayOutShaderBuffer();
    ZelResult SetupCacheDistribution();
    PerStage ConstantOffsets() const;
    // Expects zeroed shares, because stages that are absent may be left unwritten. It reads
    // codeUnits and so must follow LayOutShaderBuffer().
    ZelResult ShareInstructionCache(PerStage& shares) const;
    // Returns the burst in code units less one, and 0 also where prefetching is switched off or
    // there is no code.
    uint32_t DetermineBurstLength(ZelCompiledHwShaderType type, uint32_t share) const;
    ZelResult CreateMemory(ZelMemObj*& memory, uint64_t size, uint32_t alignment, const ZelMemoryFlags& flags);
    // Takes the size from LayOutShaderBuffer() and must follow SetupCacheDistribution(), whose
    // bursts decide the padding.
    ZelResult AllocSharedShaderBuffer(uint32_t size);
    ZelResult InitShaderBuffer(Stage& stage);
    ZelResult ValidateStage(ZelCompiledHwShaderType type);
    void ValidateVs(ZelGfxPass pass, Stage& stage);
    ZelResult ValidateFs(Stage& stage);
    void ValidateCs(Stage& stage);
    void SetupParamCache();
    void SetupMergedShaderRegs();
    void SetupPrimThreshold();
    // Both private-memory methods read needs that are recorded as the stages are validated, so
    // they come after that loop.
    ZelResult SetupPrivateMemGraphics();
    ZelResult SetupPrivateMemCompute();

    // hw_program_streams.cpp
    ZelResult GeneratePm4Stream();
    ZelResult GenerateGraphicsPm4Stream();
    ZelResult GenerateComputePm4Stream();
    ZelResult GeneratePassStream(ZelGfxPass pass);
    template <typename Write>
    ZelResult GenerateStateStream(ZelGfxPass pass, uint32_t baseSize, Write write);
    uint32_t SizeOfWriteCommonRegs() const;
    void WriteCommonRegs(Pm4Writer& out, ZelGfxPass pass) const;
    void WriteCacheOffsets(Pm4Writer& out, TavReg reg, ZelCompiledHwShaderType type) const;
    void WriteCachePlacement(Pm4Writer& out, ZelGfxPass pass) const;
    void WriteCode(Pm4Writer& out, TavReg reg, ZelCompiledHwShaderType type) const;
    uint32_t SizeOfWriteVsStateRegs(ZelGfxPass pass) const;
    void WriteVsStateRegs(Pm4Writer& out, ZelGfxPass pass) const;
    // Six registers in one packet whatever the program holds, so the size is a constant.
    static constexpr uint32_t SizeOfWriteVfdCntlRegs() { return Pm4Type4Size(6); }
    void WriteVfdCntlRegs(Pm4Writer& out, ZelGfxPass pass) const;
    uint32_t SizeOfWriteFsStateRegs() const;
    void WriteFsStateRegs(Pm4Writer& out) const;
    uint32_t SizeOfWriteCsStateRegs() const;
    void WriteCsStateRegs(Pm4Writer& out) const;

    // hw_program_constants.cpp
    std::span<const ZelcConstantEntry> ConstantEntries(ZelCompiledHwShaderType type) const;
    void ProcessConstantCacheEntries(ZelCompiledHwShaderType type);
    std::span<const ZelCompiledHwShaderType> PassStages(ZelGfxPass pass) const;
    uint32_t SizeOfPass(ZelGfxPass pass, StageSizer sizeOf) const;
    static void PadUnusedLoads(Pm4Writer& out, const uint32_t* end);
    uint32_t SizeOfLoadInternalCb(ZelCompiledHwShaderType type) const;
    void LoadInternalCb(Pm4Writer& out, ZelCompiledHwShaderType type) const;
    uint32_t SizeOfWriteUboImcb(ZelCompiledHwShaderType type) const;
    void WriteUboImcb(Pm4Writer& out, ZelCompiledHwShaderType type) const;
    void WriteAllUboImcbs(Pm4Writer& out, ZelGfxPass pass) const;
    uint32_t SizeOfWritePushConstants(ZelCompiledHwShaderType type) const;
    void WritePushConstants(Pm4Writer& out, ZelCompiledHwShaderType type) const;
    uint32_t SizeOfWriteViewState(ZelCompiledHwShaderType type) const;
    void WriteViewState(Pm4Writer& out, ZelCompiledHwShaderType type) const;
    uint32_t SizeOfWriteDrawParamState(ZelCompiledHwShaderType type) const;
    void WriteDrawParamState(Pm4Writer& out, ZelCompiledHwShaderType type) const;
    ZelResult GenerateConstantStreams(TavProgramStream stream, StageSizer sizeOf, StageWriter write);
    ZelResult WriteAllPushConstants();
    ZelResult WriteAllViewState();
    ZelResult WriteAllDrawParamState();

    TavDevice* m_device;
    // The shader pointers in m_stages lead into this program's metadata, so it must stay alive for
    // as long as they are read.
    const ZelProgram& m_program;
    // Holds code and immediates of every present stage, then padding for prefetch. Released in
    // Destroy().
    ZelMemObj* m_shaderBuffer = nullptr;
    // Shared by the stages that need it, and null if none does.
    ZelMemObj* m_privateMemory = nullptr;

    // Indexed by hardware stage. The same order is that of the shaders in the buffer.
    std::array<Stage, ZelHwShaderCount> m_stages = {};
    std::array<TavVertexProgramRegs, ZelGfxPassCount> m_vertexRegs = {};
    TavFragmentProgramRegs m_fragmentRegs;
    TavGraphicsLaunchRegs m_launchRegs;
    TavComputeProgramRegs m_computeRegs;
    ZelArray<ZelcInputAttachment> m_inputAttachments;

    // Indexed by pass, then by kind of stream.
    std::array<std::array<ZelArray<uint32_t>, TavProgramStreamCount>, ZelGfxPassCount> m_streams;
    std::array<uint32_t, ZelGfxPassCount> m_inlineConstantOffsets = {};
};
