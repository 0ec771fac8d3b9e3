// The backend half of a pipeline. Its register words, the streams that write them and the packets that name those
// streams are all built at creation, so that binding it costs one copy.
#pragma once

#include "backend/cmdstream/bound_state.h"
#include "backend/cmdstream/draw_state_groups.h"
#include "backend/state/downcast.h"
#include "backend/state/pipelines/pipeline_regs.h"
#include "backend/state/pipelines/vertex_fetch.h"
#include "backend/state/workarounds.h"
#include "core/objects/pipelines/pipeline.h"

struct TavPipelineStream {
    uint64_t gpuAddress = 0; // 0 when the streams are in host memory
    uint32_t* words = nullptr;
    uint32_t count = 0;

    bool IsEmpty() const { return count == 0; }
    std::span<const uint32_t> Words() const { return {words, count}; }
};

class TavPipeline final : public ZelPipeline {
public:
    // One stream for each draw-state group from TavSdsGroupPipelineState to TavSdsGroupDepthBias.
    static constexpr uint32_t StreamCount = TavSdsGroupDepthBias;

    // Null when there is no memory.
    static TavPipeline* CreateObject(const CreateData& data) { return ZelConstruct<TavPipeline>(data); }
    explicit TavPipeline(const CreateData& data)
        : ZelPipeline(data), m_directInitiator(TavDirectInitiatorWord(Topology()))
    {
    }

    const TavHwProgram& HwProgram() const { return *m_hwProgram; }
    const TavPipelineRegs& Regs() const { return m_regs; }
    const TavComputeProgramRegs& ComputeRegs() const { return m_computeRegs; }

    // TavLrzControl: what the pipeline allows, and the direction of its depth test.
    uint32_t LrzControl() const { return m_lrzControl; }
    TavCompare DepthCompare() const { return m_regs.depth.compare; }
    bool WritesDepth() const { return m_regs.depth.write; }
    bool ReadsDestination() const { return m_regs.rbBlend.targets != 0; }
    // The four above in one word: LrzControl in the low half, then the compare (3 bits), WritesDepth, ReadsDestination.
    uint64_t LrzInputs() const { return m_lrzInputs; }

    // The fragment shader need not run: the `earlyDepth` of RbRenderCntl.
    bool IsFragmentShaderInactive() const { return m_fragmentShaderInactive; }
    // As TavWorkarounds::Errata80PipelineFields packs them.
    uint64_t Errata80Fields() const { return m_errata80Fields; }

    const TavPipelineStream& Stream(TavSdsGroupId group, ZelGfxPass pass = ZelGfxPassRender) const
    {
        return m_streams[pass][group - TavSdsGroupPipelineState];
    }
    std::span<const TavPipelineStream, StreamCount> Streams(ZelGfxPass pass = ZelGfxPassRender) const
    {
        return m_streams[pass];
    }

    // The packet that names the streams. Only graphics pipelines have one for the binning pass, if there is that pass.
    std::span<const uint32_t> SetDrawStatePacket(ZelGfxPass pass = ZelGfxPassRender) const { return m_packets[pass]; }
    // Copies it into room of its size.
    void CopySetDrawStatePacket(uint32_t* to, ZelGfxPass pass = ZelGfxPassRender) const
    {
        m_packetCopies[pass](to, m_packets[pass].data());
    }

    // The initiator word of the draws without indices that are made with this pipeline.
    uint32_t DirectInitiator() const { return m_directInitiator; }

private:
    // pipeline.cpp
    ZelResult HwInit() override;
    void HwDestroy(const ZelAllocatorStack* allocator) override;
    ZelResult HwCompile() override;
    TavErrata80PipelineState MakeErrata80State() const;
    uint32_t HwProgramHash() const override;

    const TavSettings& Settings() const;
    std::span<const ZelGfxPass> Passes() const;
    const ZelcFragmentMetadata* FragmentShader() const;

    // The vertex stream pairs the attributes with the shader's inputs, so a change of either needs a new one.
    bool OwnsVertexStream() const { return IsDirty(ZelPipelineDirtyProgram | ZelPipelineDirtyVertexInput); }

    void InitConstantRegs();
    void FinalizeColorState();
    void FinalizeColorTarget(uint32_t index);
    void FinalizeRasterState();
    void FinalizeMultiSampleState();
    void ConvertToSampleShading(const ZelcFragmentMetadata& shader);
    void FinalizeVertexState(ZelGfxPass pass);
    void FinalizeComputeState();

    // pipeline_depth.cpp
    void FinalizeDepthStencilState();
    bool WritesStencil() const;
    bool RunsFragmentCode() const;
    bool ShadesSamples() const;
    bool CanTestLrzEarly() const;
    RB_ZMODE_ENUM DetermineZMode() const;
    bool IsFragmentShaderActive(RB_ZMODE_ENUM zMode) const;
    uint32_t DetermineLrzControl(RB_ZMODE_ENUM zMode) const;

    // pipeline_streams.cpp
    TavPipelineStream& StreamOf(TavSdsGroupId group, ZelGfxPass pass = ZelGfxPassRender)
    {
        return m_streams[pass][group - TavSdsGroupPipelineState];
    }
    template <typename Write>
    void WriteOrBorrow(TavSdsGroupId group, ZelGfxPass pass, bool owned, Write write);
    ZelResult GenerateGfxCommands();
    ZelResult GenerateComputeCommands();
    ZelResult InitGfxStreamInfo();
    void InitProgramStreamSizes();
    void InitGfxVertexStreamSize();
    void InitGfxDynamicStreamSizes();
    ZelResult AllocateStreams();
    void GenerateProgramStreams();
    void GenerateGfxVertexStream();
    void GenerateGfxDynamicStreams();
    uint32_t SizeOfInlineConstantStream() const;
    void WriteInlineConstantStream(Pm4Writer& out, TavReg reg, ZelGfxPass pass) const;
    uint32_t SizeOfGfxState() const;
    void WriteGfxState(Pm4Writer& out, ZelGfxPass pass) const;
    ZelResult GenerateSetDrawState();
    TavSdsGroupEntry GroupEntry(TavSdsGroupId group, ZelGfxPass pass) const;

    uint32_t m_directInitiator;
    TavPipelineRegs m_regs;
    std::array<TavVfdRegs, ZelGfxPassCount> m_vfdRegs = {};
    TavComputeProgramRegs m_computeRegs;
    uint32_t m_lrzControl = 0;
    uint64_t m_lrzInputs = 0;
    bool m_fragmentShaderInactive = false;
    uint64_t m_errata80Fields = 0; // what a bind hands on, from the state above

    const TavHwProgram* m_hwProgram = nullptr;
    TavPipeline* m_base = nullptr; // a derivative's; held, because it borrows the streams that did not change
    ZelMemObj* m_streamMemory = nullptr;
    std::array<std::array<TavPipelineStream, StreamCount>, ZelGfxPassCount> m_streams = {};
    std::array<ZelArray<uint32_t>, ZelGfxPassCount> m_packets;
    std::array<TavPacketCopy, ZelGfxPassCount> m_packetCopies = {&TavCopyPacketOf<0>, &TavCopyPacketOf<0>};
};
