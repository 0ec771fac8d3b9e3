// The hardware errata of a device's GPU, and what the backend does about each.
#pragma once

#include "backend/state/settings.h"
#include "common/pm4.h"
#include "core/objects/resources/resource_types.h"
#include "platform/object.h"

class TavWorkarounds;

// Named for the workaround; the accessors below carry the errata's numbers. This order is that of the
// WorkaroundOverride settings.
enum class TavErratum : uint32_t {
    TpPerfCounters,
    CsPsInvocationsCounters,
    DisableSpGenericSlot,
    LrzEnableBeforeFlush,
    SetUavPcode,
    ImcbFullUpdate,
    ForceFullInvalidate,
    DisableBlendForIntFormats,
    DisableSmallPcMode,
    ClampBurstLength,
    WaitOnStateChange,
    DisableVpcPacking,
    SurfacePadding,
    DisableRbClockGating,
    DisableLmLoadKill,
    Count,
};

// Erratum 80: a draw may have to wait for idle after some of the render-target or pipeline state changed.
// A command buffer keeps one of these.
struct TavErrata80State {
    uint64_t tracked = 0;
    bool waitPending = false;
};

// The part of a pipeline and its program that erratum 80 is sensitive to.
struct TavErrata80PipelineState {
    uint32_t renderTargetCount = 0;
    bool depthTest = false;
    bool stencilTest = false;
    bool earlyDepth = false;
    uint32_t fragmentOutputMask = 0;
};

struct TavWorkaroundsCreateData {
    ZelChip chip = {};
    const TavSettings* settings = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeDevice;
    TavWorkarounds* result = nullptr;
};

// Read-only once made. Every operation does nothing, or leaves its value alone, on a GPU without the erratum.
class TavWorkarounds final : public ZelObject {
public:
    using CreateData = TavWorkaroundsCreateData;

    static ZelResult Create(CreateData& data) { return ZelCreateObject<TavWorkarounds>(data); }
    explicit TavWorkarounds(const CreateData& data) : ZelObject(ZelObjectType::Internal, data.allocator, data.scope) {}
    ZelResult Init(const CreateData& data);

    uint32_t Bits() const { return m_errata; }
    bool Has(TavErratum erratum) const { return (m_errata & Bit(ToUnderlying(erratum))) != 0; }

    bool Errata44TpPerfCounters() const { return Has(TavErratum::TpPerfCounters); }
    bool Errata52CsPsInvocationsCounters() const { return Has(TavErratum::CsPsInvocationsCounters); }
    bool Errata72ForceFullInvalidate() const { return Has(TavErratum::ForceFullInvalidate); }
    bool Errata74DisableBlendForIntFormats() const { return Has(TavErratum::DisableBlendForIntFormats); }

    // Each of these is a bit of the static register state.
    bool Errata54DisableSpGenericSlot() const { return Has(TavErratum::DisableSpGenericSlot); }
    bool Errata77DisableSmallPcMode() const { return Has(TavErratum::DisableSmallPcMode); }
    bool Errata97DisRBDP2ClockGatingOpt() const { return Has(TavErratum::DisableRbClockGating); }
    bool Errata103LmLoadKillDis() const { return Has(TavErratum::DisableLmLoadKill); }

    // LRZ must be enabled while it is flushed.
    uint32_t Errata58LRZEnBeforeLRZFlushSize() const { return RegWriteSize(TavErratum::LrzEnableBeforeFlush); }
    void Errata58LRZEnBeforeLRZFlush(Pm4Writer& out, uint32_t lrzControl) const;

    // For the size word of a storage descriptor.
    uint32_t Errata62SetUAVPcode(uint32_t sizeWord) const;

    // Written once before and once after the loads of inline uniform constants. The size is that of one write.
    uint32_t Errata64ImcbFullUpdateSize() const { return RegWriteSize(TavErratum::ImcbFullUpdate); }
    void Errata64ImcbFullUpdateWrite(Pm4Writer& out) const;

    // For the prefetch of shader code.
    uint32_t Errata79ClampBurstLen(uint32_t length) const;

    // The GPU waits only while it renders into GMEM, which it learns by comparing two scratch registers.
    uint32_t Errata80WriteStaticStateScratchRegSize() const { return RegWriteSize(TavErratum::WaitOnStateChange); }
    void Errata80WriteStaticStateScratchReg(Pm4Writer& out) const;
    uint32_t Errata80WriteRendersToGmemScratchRegSize() const { return RegWriteSize(TavErratum::WaitOnStateChange); }
    void Errata80WriteRendersToGmemScratchReg(Pm4Writer& out, bool rendersToGmem) const;
    void Errata80SetBeginSubpassState(TavErrata80State& state) const;
    void Errata80SetWriteRenderTargetsState(TavErrata80State& state, uint32_t renderControl) const;
    void Errata80SetWritePipelineState(TavErrata80State& state, const TavErrata80PipelineState& pipeline) const
    {
        Errata80SetWritePipelineFields(state, Errata80PipelineFields(pipeline));
    }
    // The pipeline's share of the tracked value, which a pipeline packs once and a bind merges in.
    static uint64_t Errata80PipelineFields(const TavErrata80PipelineState& pipeline);
    void Errata80SetWritePipelineFields(TavErrata80State& state, uint64_t fields) const
    {
        Errata80MergePipelineFields(state, fields, Errata80PipelineBits());
    }
    // The bits of the tracked value that a pipeline's fields replace: none without the erratum, so that a command
    // buffer can ask once and let every bind merge its fields without asking again.
    uint64_t Errata80PipelineBits() const { return Has(TavErratum::WaitOnStateChange) ? ~Errata80OtherBits : 0; }
    static void Errata80MergePipelineFields(TavErrata80State& state, uint64_t fields, uint64_t pipelineBits)
    {
        Errata80Track(state, (state.tracked & ~pipelineBits) | (fields & pipelineBits));
    }
    static uint32_t Errata80PreDrawCondWaitForIdleSize(const TavErrata80State& state)
    {
        return state.waitPending ? Pm4OpSize<Pm4CondRegExecOnComparePayload> + Pm4WaitForIdleSize : 0;
    }
    static void Errata80PreDrawCondWaitForIdle(Pm4Writer& out, TavErrata80State& state);

    // For VPC_MODE_CNTL. The visibility pass keeps its varyings packed.
    uint32_t Errata92DisableVPCPacking(uint32_t modeControl, bool visibilityPass) const;

    // The bytes to add behind a plane of a surface's last level.
    uint64_t Errata93AdditonalSurfacePadding(ZelResDimension dimension, const ZelSubResource* level,
                                             uint32_t plane) const;

private:
    // Of the tracked value, those that the pipeline does not set: bits 7-31. Its fields are bits 0-6 and the high half.
    static constexpr uint64_t Errata80OtherBits = 0xFFFFFF80;
    static void Errata80Track(TavErrata80State& state, uint64_t tracked)
    {
        if (tracked != state.tracked) state = {.tracked = tracked, .waitPending = true};
    }

    uint32_t RegWriteSize(TavErratum erratum) const { return Has(erratum) ? Pm4Type4Size(1) : 0; }

    void WorkaroundOverrides(const TavSettings& settings);

    uint32_t m_errata = 0;
};
