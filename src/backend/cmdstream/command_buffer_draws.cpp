// The packets that start work. All other state is in place by then: a draw adds its vertex offsets and the state of
// each view.

#include "backend/cmdstream/command_buffer.h"
#include "backend/cmdstream/passes/frame_buffer.h"
#include "backend/state/pipelines/pipeline.h"
#include "common/set_bits.h"
#include "diagnostics/scope/scope_hooks.h"

namespace {

constexpr uint32_t UsesVisibility = TavDrawInitiator{.usesVisibility = true}.Pack() ^ TavDrawInitiator {}.Pack();

// The groups that one stream needs for a view. They go past the tables, which keep what the subpass began with.
class ViewGroups {
public:
    explicit ViewGroups(const TavSdsGroupTable& table) : m_table(table) {}

    void Add(TavSdsGroupId id, uint64_t address, uint32_t words)
    {
        TavSdsGroupEntry& entry = m_entries[m_count++] = m_table[id];
        entry.SetFlag(TavSdsFlagBit16, true);
        entry.PointAt(address, words);
    }

    // Ends with the stream that loads the view's index into the shaders' constants, if they want it.
    void Insert(ZelManagedBuf& stream, const TavPipelineStream& viewState, uint32_t view)
    {
        if (!viewState.IsEmpty()) {
            ZelReservation index = stream.Reserve(TavViewIndexWriteSize);
            TavWriteViewIndex(index, view);

            // A stream in host memory has no address for a group to name.
            if (viewState.gpuAddress != 0) {
                Add(TavSdsGroupViewState, viewState.gpuAddress, viewState.count);
            } else {
                stream.Reserve(viewState.count).Copy(viewState.Words());
            }
        }
        if (m_count == 0) return;

        ZelReservation out = stream.Reserve(TavSizeOfSetDrawState(m_count));
        TavWriteSetDrawState(out, std::span(m_entries).first(m_count));
    }

private:
    const TavSdsGroupTable& m_table;
    std::array<TavSdsGroupEntry, 3> m_entries;
    uint32_t m_count = 0;
};

TavCsDispatchControl DispatchControl(const TavComputeProgramRegs& regs, uint32_t dimensions, TavCLRasMode mode)
{
    return {.inputRegisters = regs.inputRegisters, .bit0 = dimensions != 1 && mode == TavCLRasMode::Mode1};
}

} // namespace

// ---- Draws ----

void TavCommandBuffer::HwPreDraw()
{
    if (!m_errata80.waitPending) return;
    ZelReservation out = RenderStream().Reserve(TavWorkarounds::Errata80PreDrawCondWaitForIdleSize(m_errata80));
    TavWorkarounds::Errata80PreDrawCondWaitForIdle(out, m_errata80);
}

void TavCommandBuffer::HwPostDraw() { m_stencil.changed = false; }

inline void TavCommandBuffer::UpdateVertexOffsets()
{
    const TavVertexOffsets offsets = {static_cast<uint32_t>(m_draw.firstVertex), m_draw.firstInstance};
    if (offsets == m_vertexOffsets) return;
    m_vertexOffsets = offsets;
    InsertInDrawStreams(m_vertexOffsets);
}

void TavCommandBuffer::WriteVfdIndexInstanceOffsets(ZelBufferManagedType type, const TavVfdRegs& regs)
{
    ZelReservation out = Stream(type).Reserve(TavVertexOffsets::Size);
    TavVertexOffsets{regs.indexOffset, regs.instanceOffset}.Write(out);
}

// The two streams get each view's packet in turn, so that the visibility pass counts draws as the bins do.
// The payload's initiator is filled here.
template <typename Payload>
[[gnu::always_inline]] inline void TavCommandBuffer::InsertDraw(TavDrawInitiator initiator, Payload payload)
{
    constexpr uint32_t Size = Pm4OpSize<Payload>;
    initiator.primitive = ZelPrimTypeToTavPrimType(m_draw.topology);
    initiator.bit21 = true;
    payload.initiator = initiator.Pack();

    const auto insertPackets = [ =, this ]() __attribute__((always_inline))
    {
        Payload packet = payload;
        if (DuplicatesForBinning()) {
            BinningStream().Reserve(Size).Op(Payload::Opcode, packet);
            packet.initiator |= UsesVisibility;
        }
        RenderStream().Reserve(Size).Op(Payload::Opcode, packet);
        ZEL_SCOPE_HOOK(*this, Draw());
    };

    if (m_draw.viewMask == 0) [[likely]]
        return insertPackets();
    for (const uint32_t view : SetBits(m_draw.viewMask)) {
        ConfigureDrawView(view);
        insertPackets();
    }
}

// Most draws change nothing but their counts, and their packets fit the open chunks. Such a draw writes them without a
// call, which spares it the frame of the general path. The two streams take their packets in either order.
void TavCommandBuffer::HwDrawDirect()
{
    constexpr uint32_t Size = Pm4OpSize<Pm4DrawPayload>;
    // One test for the views and both offsets: any bit set is a reason for the general path.
    const uint32_t views = m_draw.viewMask;
    const uint32_t offsetsDiffer = (static_cast<uint32_t>(m_draw.firstVertex) ^ m_vertexOffsets.index) |
                                   (m_draw.firstInstance ^ m_vertexOffsets.instance);
    if ((views | offsetsDiffer) != 0 || ZelScopeHooks::Exist(*this)) [[unlikely]]
        return DrawDirectInGeneral();

    // Read before the first word is written, which the compiler cannot tell apart from them.
    const Pm4DrawPayload payload = {AsTav(m_pipelines[ZelPipelineTypeGraphics])->DirectInitiator(),
                                    m_draw.instanceCount, m_draw.count};
    const bool duplicates = DuplicatesForBinning();
    const auto write = [](uint32_t * out, Pm4DrawPayload packet) __attribute__((always_inline))
    {
        if (!out) __builtin_unreachable();
        Pm4Writer(out, Size).Op(Pm4OpDraw, packet);
    };

    uint32_t* render = RenderStream().GetSpaceInOpenChunk(Size);
    if (!render) [[unlikely]]
        return DrawDirectInGeneral();
    Pm4DrawPayload renderPacket = payload;
    if (duplicates) renderPacket.initiator |= UsesVisibility;
    write(render, renderPacket);
    if (!duplicates) return;

    uint32_t* binning = BinningStream().GetSpaceInOpenChunk(Size);
    if (!binning) [[unlikely]]
        return InsertBinningDraw(payload.initiator);
    write(binning, payload);
}

[[gnu::noinline]] void TavCommandBuffer::InsertBinningDraw(uint32_t initiatorWord)
{
    BinningStream()
        .Reserve(Pm4OpSize<Pm4DrawPayload>)
        .Op(Pm4OpDraw, Pm4DrawPayload{initiatorWord, m_draw.instanceCount, m_draw.count});
}

[[gnu::noinline]] void TavCommandBuffer::DrawDirectInGeneral()
{
    UpdateVertexOffsets();
    InsertDraw({}, Pm4DrawPayload{.instances = m_draw.instanceCount, .count = m_draw.count});
}

void TavCommandBuffer::HwDrawIndexedDirect()
{
    UpdateVertexOffsets();
    InsertDraw(m_indexBuffer.Initiator(), Pm4DrawIndexedPayload{.instances = m_draw.instanceCount,
                                                                .count = m_draw.count,
                                                                .firstIndex = m_draw.firstIndex,
                                                                .indexAddress = m_indexBuffer.address,
                                                                .indexCount = m_indexBuffer.count});
}

// For these two the GPU takes the vertex offsets from the record.

void TavCommandBuffer::HwDrawIndirect()
{
    InsertDraw({}, Pm4DrawIndirectPayload{.address = m_draw.indirectAddress});
    m_vertexOffsets = {};
}

void TavCommandBuffer::HwDrawIndexedIndirect()
{
    InsertDraw(m_indexBuffer.Initiator(), Pm4DrawIndexedIndirectPayload{.indexAddress = m_indexBuffer.address,
                                                                        .indexCount = m_indexBuffer.count,
                                                                        .address = m_draw.indirectAddress});
    m_vertexOffsets = {};
}

// The render mode is not known yet, so both copies of the targets are named; the group mask lets one through.
void TavCommandBuffer::ConfigureDrawView(uint32_t view)
{
    const TavPipeline& pipeline = *AsTav(m_pipelines[ZelPipelineTypeGraphics]);
    const TavFrameBuffer& frameBuffer = AsTav(*Pass().frameBuffer);
    const TavFboStateBuffer inMemory = frameBuffer.RenderTargetCommands(SubpassIndex(), TavFboCopyRender, view);
    const TavFboStateBuffer inGmem = frameBuffer.RenderTargetCommands(SubpassIndex(), TavFboCopyBinning, view);

    ViewGroups render(m_renderGroups);
    render.Add(TavSdsGroupRenderTargets, inMemory.gpuAddress, inMemory.size);
    render.Add(TavSdsGroupRenderTargetsCopy, inGmem.gpuAddress, inGmem.size);
    render.Insert(RenderStream(), pipeline.Stream(TavSdsGroupViewState), view);
    if (!DuplicatesForBinning()) return;

    ViewGroups binning(m_binningGroups);
    if (const uint32_t lrzWords = frameBuffer.SizeOfGenSubpassRenderTargetLrzCommands())
        binning.Add(TavSdsGroupRenderTargetsCopy, inGmem.gpuAddress, lrzWords);
    binning.Insert(BinningStream(), pipeline.Stream(TavSdsGroupViewState, ZelGfxPassBinning), view);
}

// ---- Dispatches ----

void TavCommandBuffer::HwDispatch()
{
    const TavComputeProgramRegs& regs = AsTav(m_pipelines[ZelPipelineTypeCompute])->ComputeRegs();
    const TavCsWorkgroupSize workgroup = TavCsWorkgroupSize::Unpack(regs.workgroupSize);
    const ZelGroupCounts& groups = m_dispatch.groups;
    const TavCsGlobalSize global = {.invocations = {workgroup.localSize[0] * groups[0],
                                                    workgroup.localSize[1] * groups[1],
                                                    workgroup.localSize[2] * groups[2]}};
    const auto [x, y, z] = global.invocations;

    const uint32_t dimensions = z >= 2 ? 3 : y >= 2 ? 2 : workgroup.dimensions;
    if (dimensions == 0 || std::count(groups.begin(), groups.begin() + dimensions, 0u) != 0) return;

    ZelReservation out = ActiveStream().Reserve(Pm4RegSize<TavCsWorkgroupSize> + Pm4RegSize<TavCsGlobalSize> +
                                                Pm4RegSize<TavCsDispatchControl> + Pm4OpSize<Pm4DispatchPayload>);
    out.Reg(TavReg::CsWorkgroupSize, workgroup.WithDimensions(dimensions));
    out.Reg(TavReg::CsGlobalSize, global);
    out.Reg(TavReg::CsDispatchControl, DispatchControl(regs, dimensions, Settings().ClRasMode));
    out.Op(Pm4OpDispatch, Pm4DispatchPayload{.groups = groups});
    ZEL_SCOPE_HOOK(*this, Dispatch());
}

void TavCommandBuffer::HwDispatchIndirect()
{
    constexpr uint32_t Dimensions = 3;
    const TavComputeProgramRegs& regs = AsTav(m_pipelines[ZelPipelineTypeCompute])->ComputeRegs();
    const TavCsWorkgroupSize workgroup = TavCsWorkgroupSize::Unpack(regs.workgroupSize);

    ZelReservation out = ActiveStream().Reserve(Pm4RegSize<TavCsWorkgroupSize> + Pm4RegSize<TavCsDispatchControl> +
                                                Pm4OpSize<Pm4DispatchIndirectPayload>);
    out.Reg(TavReg::CsWorkgroupSize, workgroup.WithDimensions(Dimensions));
    out.Reg(TavReg::CsDispatchControl, DispatchControl(regs, Dimensions, Settings().ClRasMode));
    out.Op(Pm4OpDispatchIndirect, Pm4DispatchIndirectPayload{.address = m_dispatch.indirectAddress,
                                                             .workgroupSize = workgroup.WithDimensions(0).Pack()});
    ZEL_SCOPE_HOOK(*this, Dispatch());
}
