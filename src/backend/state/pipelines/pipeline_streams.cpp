// A pipeline's register streams, and the packets that name them as draw-state groups. The streams are sized first,
// then share one allocation, then are written; a derivative takes its base's wherever nothing changed.

#include "backend/state/pipelines/dynamic_state.h"
#include "backend/state/pipelines/pipeline.h"
#include "backend/state/settings.h"
#include "device/memory/mem_obj.h"

namespace {

// The groups that are copies of the program's streams. A compute program has only the first two.
struct ProgramGroup {
    TavSdsGroupId group;
    TavProgramStream stream;
};
// The order matters: ProgramGroupsOf cuts this table after two rows for compute, so a row inserted
// above TavSdsGroupViewState would change what a compute pipeline gets.
constexpr ProgramGroup ProgramGroups[] = {
    {TavSdsGroupProgram, TavProgramStreamState},
    {TavSdsGroupPushConstants, TavProgramStreamPushConstants},
    {TavSdsGroupViewState, TavProgramStreamViewState},
    {TavSdsGroupDrawParam, TavProgramStreamDrawParams},
};

std::span<const ProgramGroup> ProgramGroupsOf(ZelPipelineType type)
{
    return std::span(ProgramGroups).first(type == ZelPipelineTypeCompute ? 2 : std::size(ProgramGroups));
}

// The groups that a pipeline leaves to the command buffer when their state is dynamic.
struct ValueGroup {
    // Each row has three possible outcomes. Dynamic state leaves the stream empty, static state
    // that is dirty gets its own words, and static state that is clean borrows the base's stream.
    TavSdsGroupId group;
    ZelDynamicStateMask state;
    ZelPipelineDirtyFlags dirty;
    // When true, the binning pass shares the render pass's words. When false, its stream stays
    // empty.
    bool affectsBinning;
    // Has to return exactly the number of words that write emits for the same values, because the
    // result becomes the length given to Pm4ExactWriter.
    uint32_t (*size)(const ZelPipelineStateValues&);
    void (*write)(Pm4Writer&, const ZelPipelineStateValues&);
};
constexpr ValueGroup ValueGroups[] = {
    {TavSdsGroupViewport, ZelDynamicViewport, ZelPipelineDirtyViewports, true,
     [](const auto& values) { return TavSizeOfViewport(values.viewportCount); },
     [](Pm4Writer& out, const auto& values) { TavWriteViewport(out, values.Viewports()); }},
    {TavSdsGroupScissor, ZelDynamicScissor, ZelPipelineDirtyScissors, true,
     [](const auto& values) { return TavSizeOfScissor(values.scissorCount); },
     [](Pm4Writer& out, const auto& values) { TavWriteScissor(out, values.Scissors()); }},
    {TavSdsGroupBlendConstants, ZelDynamicBlendConstants, ZelPipelineDirtyBlendConstants, false,
     [](const auto&) { return TavSizeOfBlendConstants(); },
     [](Pm4Writer& out, const auto& values) { TavWriteBlendConstants(out, values.blendConstants); }},
    {TavSdsGroupDepthBias, ZelDynamicDepthBias, ZelPipelineDirtyDepthBias, false,
     [](const auto&) { return TavSizeOfDepthBias(); },
     [](Pm4Writer& out, const auto& values) { TavWriteDepthBias(out, values.depthBias); }},
};

// Has to equal the number of register and value pairs that WriteGfxState lists after BeginOp. Each
// pair takes two words, so 14 pairs make a payload of 28.
constexpr uint32_t RegisterPairCount = 14;

} // namespace

// Borrowing copies only the descriptor, so the words stay in the memory of the pipeline that wrote
// them and must live as long as this one uses them. If the base had itself borrowed the stream,
// the copy points straight at the first owner's words. The caller must pass owned as true when
// there is no base. An owned stream must already have its size and address, and one of size zero
// is skipped.
template <typename Write>
void TavPipeline::WriteOrBorrow(TavSdsGroupId group, ZelGfxPass pass, bool owned, Write write)
{
    TavPipelineStream& stream = StreamOf(group, pass);
    if (!owned) {
        stream = m_base->Stream(group, pass);
    } else if (!stream.IsEmpty()) {
        Pm4ExactWriter out(stream.words, stream.count);
        write(out);
    }
}

ZelResult TavPipeline::GenerateGfxCommands()
{
    // Sizing and allocation come before any borrowing. A borrowed stream has a nonzero count,
    // which AllocateStreams would take for words of this pipeline, giving the stream new memory
    // that nobody fills.
    ZEL_TRY(InitGfxStreamInfo());
    // An owned program stream has its address since the allocation, but a borrowed one gets it
    // only here. WriteInlineConstantStream needs that address in either case.
    GenerateProgramStreams();
    GenerateGfxVertexStream();
    GenerateGfxDynamicStreams();

    // Last, because it points into the program stream.
    for (const ZelGfxPass pass : Passes())
        WriteOrBorrow(TavSdsGroupPipelineState, pass, true, [&](Pm4Writer& out) { WriteGfxState(out, pass); });
    return ZelSuccess;
}

ZelResult TavPipeline::GenerateComputeCommands()
{
    // This is zero unless the settings ask for reloads after preemption. The stream then stays
    // empty, and the WriteOrBorrow call below writes nothing.
    StreamOf(TavSdsGroupPipelineState).count = SizeOfInlineConstantStream();
    InitProgramStreamSizes();
    ZEL_TRY(AllocateStreams());

    GenerateProgramStreams();
    WriteOrBorrow(TavSdsGroupPipelineState, ZelGfxPassRender, true, [&](Pm4Writer& out) {
        WriteInlineConstantStream(out, TavReg::CsInlineConstantStream, ZelGfxPassRender);
    });
    return ZelSuccess;
}

ZelResult TavPipeline::InitGfxStreamInfo()
{
    // Sized without a dirty check, because a graphics derivative always writes its own state
    // stream, even when it borrows all the others.
    for (const ZelGfxPass pass : Passes())
        StreamOf(TavSdsGroupPipelineState, pass).count = SizeOfGfxState();
    InitProgramStreamSizes();
    InitGfxDynamicStreamSizes();
    InitGfxVertexStreamSize();
    return AllocateStreams();
}

void TavPipeline::InitProgramStreamSizes()
{
    // This condition has to match the owned argument in GenerateProgramStreams. An owned stream
    // that was never sized would stay empty without any error, and a sized one that is then
    // borrowed would waste its words.
    if (!IsDirty(ZelPipelineDirtyProgram)) return;
    for (const ZelGfxPass pass : Passes()) {
        for (const auto& [group, stream] : ProgramGroupsOf(Type()))
            StreamOf(group, pass).count = static_cast<uint32_t>(m_hwProgram->Stream(stream, pass).size());
    }
}

void TavPipeline::InitGfxVertexStreamSize()
{
    // The size depends on the input count and the binding mask, so m_vfdRegs must be complete by
    // now.
    if (!OwnsVertexStream()) return;
    for (const ZelGfxPass pass : Passes())
        StreamOf(TavSdsGroupVertex, pass).count = m_vfdRegs[pass].SizeOfWrite();
}

void TavPipeline::InitGfxDynamicStreamSizes()
{
    for (const ValueGroup& values : ValueGroups) {
        // Only the render stream is sized. GenerateGfxDynamicStreams later points the binning pass
        // at the same words, so counting them twice would reserve space that nobody writes.
        if (!IsDynamic(values.state) && IsDirty(values.dirty))
            StreamOf(values.group).count = values.size(StateValues());
    }
}

// Each group's render stream is followed by its binning stream.
ZelResult TavPipeline::AllocateStreams()
{
    uint64_t totalWords = 0;
    for (const auto& streams : m_streams) {
        for (const TavPipelineStream& stream : streams)
            totalWords += stream.count;
    }
    if (totalWords == 0) return ZelSuccess; // a compute derivative may borrow everything

    // In host memory the streams get a CPU pointer only, and gpuAddress is not set here. In GPU
    // memory the base is aligned to a word, which keeps every stream aligned too, since offsets
    // are whole words.
    const bool onGpu = Settings().PipelineStreamsInGpuMemory;
    ZEL_TRY(ZelCreate(m_streamMemory, {.device = Device(),
                                       .allocator = Allocator(),
                                       .scope = Scope(),
                                       .size = totalWords * sizeof(uint32_t),
                                       .alignment = onGpu ? uint32_t{sizeof(uint32_t)} : 1,
                                       .flags = onGpu ? ZelMemFlagsGpuReads : ZelMemFlagsHost,
                                       .ownerType = ZelObjectType::Pipeline}));

    // Counted in words, so only the GPU address needs scaling to bytes. If one group has 10 render
    // and 8 binning words and the next has 6, they start at words 0, 10 and 18, and the last one's
    // GPU address is 72 bytes in.
    uint64_t offset = 0;
    for (uint32_t index = 0; index < StreamCount; index++) {
        for (auto& streams : m_streams) {
            TavPipelineStream& stream = streams[index];
            if (stream.IsEmpty()) continue;
            stream.words = m_streamMemory->HostAddress<uint32_t>() + offset;
            if (onGpu) stream.gpuAddress = m_streamMemory->GpuAddress() + offset * sizeof(uint32_t);
            offset += stream.count;
        }
    }
    return ZelSuccess;
}

void TavPipeline::GenerateProgramStreams()
{
    for (const ZelGfxPass pass : Passes()) {
        for (const ProgramGroup& copy : ProgramGroupsOf(Type())) {
            WriteOrBorrow(copy.group, pass, IsDirty(ZelPipelineDirtyProgram),
                          [&](Pm4Writer& out) { out.Copy(m_hwProgram->Stream(copy.stream, pass)); });
        }
    }
}

void TavPipeline::GenerateGfxVertexStream()
{
    for (const ZelGfxPass pass : Passes())
        WriteOrBorrow(TavSdsGroupVertex, pass, OwnsVertexStream(), [&](Pm4Writer& out) { m_vfdRegs[pass].Write(out); });
}

void TavPipeline::GenerateGfxDynamicStreams()
{
    for (const ValueGroup& values : ValueGroups) {
        // The stream stays empty, so GenerateSetDrawState does not name the group and the command
        // buffer's own entry stands.
        if (IsDynamic(values.state)) continue;
        WriteOrBorrow(values.group, ZelGfxPassRender, IsDirty(values.dirty),
                      [&](Pm4Writer& out) { values.write(out, StateValues()); });
        // Copies the descriptor, not the words. It has to follow WriteOrBorrow, because a borrowed
        // render stream is still empty before that call.
        if (values.affectsBinning) StreamOf(values.group, ZelGfxPassBinning) = Stream(values.group);
    }
}

uint32_t TavPipeline::SizeOfInlineConstantStream() const
{
    return Settings().ReloadsAfterPreemption() ? Pm4RegSize<TavInlineConstantStream> : 0;
}

// Tells the GPU which loads to run again when it resumes a preempted context.
void TavPipeline::WriteInlineConstantStream(Pm4Writer& out, TavReg reg, ZelGfxPass pass) const
{
    // Uses the same condition as the sizing, so that no word is written where none was reserved.
    if (SizeOfInlineConstantStream() == 0) return;
    // The offset is in words and the address in bytes: an offset of 12 adds 48.
    const uint64_t address =
        Stream(TavSdsGroupProgram, pass).gpuAddress + m_hwProgram->InlineConstantOffset(pass) * sizeof(uint32_t);
    out.Reg(reg, TavInlineConstantStream{address, m_hwProgram->SizeOfWriteAllUboImcbs(pass)});
}

uint32_t TavPipeline::SizeOfGfxState() const
{
    // Must agree with WriteGfxState to the word, so a register added there needs its space here as
    // well.
    const uint32_t targets = GraphicsState().colorTargetCount;
    // The two arrays take one packet each, and every target adds a packet of two registers. Three
    // targets make five packets: two of three registers and three of two.
    const uint32_t targetWords = targets == 0 ? 0 : 2 * Pm4Type4Size(targets) + targets * Pm4Type4Size(2);
    // The four single registers are the per-pass ones. The packets of six and five registers are
    // those that start at LaunchControl0 and RbSamples.
    return 4 * Pm4Type4Size(1) + SizeOfInlineConstantStream() + Pm4Type7Size(2 * RegisterPairCount) + Pm4Type4Size(6) +
           Pm4Type4Size(5) + targetWords;
}

void TavPipeline::WriteGfxState(Pm4Writer& out, ZelGfxPass pass) const
{
    const TavPipelineRegs& regs = m_regs;
    out.Reg(TavReg::RasterControl, regs.passes[pass].rasterControl);
    out.Reg(TavReg::RbZMode, regs.passes[pass].zMode);
    out.Reg(TavReg::RasterZMode, regs.passes[pass].zMode);
    out.Reg(TavReg::PrimitiveControl, regs.passes[pass].primitiveControl);
    WriteInlineConstantStream(out, TavReg::InlineConstantStream, pass);

    // Each pair carries its own register address, so these registers need not be neighbours and
    // their order is free, unlike the runs of consecutive registers below.
    out.BeginOp(Pm4OpRegPairs, 2 * RegisterPairCount);
    out.Words(TavReg::ClipControl, regs.clip);
    out.Words(TavReg::RasterInputControl, regs.rasterInputControl);
    out.Words(TavReg::PolygonControl, regs.polygon);
    out.Words(TavReg::RasterSamples, regs.sampleCode);
    out.Words(TavReg::RasterDstSamples, regs.dstSamples);
    out.Words(TavReg::RestartIndex, regs.restartIndex);
    out.Words(TavReg::SpBlendControl, regs.spBlend);
    out.Words(TavReg::FsOutputControl, regs.outputControl);
    out.Words(TavReg::TpSamples, regs.sampleCode);
    out.Words(TavReg::TpDstSamples, regs.dstSamples);
    out.Words(TavReg::RbBlendControl, regs.rbBlend);
    out.Words(TavReg::DepthControl, regs.depth);
    out.Words(TavReg::StencilControl, regs.stencil);
    out.Words(TavReg::PolygonMode, regs.polygonMode);

    out.Reg(TavReg::LaunchControl0, regs.launch.launchControl0, regs.launch.launchControl1,
            regs.systemValueRegisters[0], regs.systemValueRegisters[1], regs.systemValueRegisters[2],
            regs.launch.regE789);
    out.Reg(TavReg::RbSamples, regs.sampleCode, regs.dstSamples, regs.rbInputControl0, regs.rbInputControl1,
            regs.rbOutputControl);

    const uint32_t targets = GraphicsState().colorTargetCount;
    // Matches the zero targetWords in SizeOfGfxState, and avoids packets without any registers.
    if (targets == 0) return;
    out.RegArray(TavReg::FsOutputRegister, std::span(regs.outputRegisters).first(targets));
    out.RegArray(TavReg::FsOutputFormat, std::span(regs.outputFormats).first(targets));
    for (uint32_t i = 0; i < targets; i++)
        out.Reg(TavReg::TargetControl + i * TavColorTargetStride, regs.targetControls[i], regs.targetBlends[i]);
}

// Call it after the streams are generated, since each entry takes a copy of its stream's address
// and count.
ZelResult TavPipeline::GenerateSetDrawState()
{
    for (const ZelGfxPass pass : Passes()) {
        // An empty group is named, to switch off the previous pipeline's, unless the command buffer supplies it.
        std::array<TavSdsGroupEntry, StreamCount> entries;
        uint32_t count = 0;
        for (uint32_t id = TavSdsGroupPipelineState; id <= TavSdsGroupDepthBias; id++) {
            const TavSdsGroupEntry entry = GroupEntry(static_cast<TavSdsGroupId>(id), pass);
            // Relies on the order of the group ids: those up to TavSdsGroupDrawParam are named
            // even when empty, and the later ones only when they have words. A program without
            // view state thus gets an empty entry, while a dynamic viewport gets none.
            if (id <= TavSdsGroupDrawParam || entry.HasWords()) entries[count++] = entry;
        }

        ZEL_TRY(m_packets[pass].Allocate(Allocator(), Scope(), TavSizeOfSetDrawState(count)));
        Pm4ExactWriter out(m_packets[pass].data(), m_packets[pass].size());
        TavWriteSetDrawState(out, std::span(entries).first(count));
        // The copies are made for packets of every size up to that of one entry per stream, and no larger.
        static_assert(TavSizeOfSetDrawState(StreamCount) <= TavMaxReadyPacketSize);
        // Built from the same count as the allocation, so the chosen copy moves exactly the words
        // of this packet.
        m_packetCopies[pass] = TavPacketCopyOfSize(TavSizeOfSetDrawState(count));
    }
    return ZelSuccess;
}

TavSdsGroupEntry TavPipeline::GroupEntry(TavSdsGroupId group, ZelGfxPass pass) const
{
    const TavPipelineStream& stream = Stream(group, pass);
    TavSdsGroupEntry entry(group);
    entry.PointAt(stream.gpuAddress, stream.count);
    // At most one of these flags is set. The empty check comes first, so an empty group of a
    // compute pipeline gets only the empty flag.
    if (stream.IsEmpty()) {
        entry.SetFlag(TavSdsFlagEmpty, true);
    } else if (Type() == ZelPipelineTypeCompute) {
        entry.SetFlag(TavSdsFlagCompute, true);
    } else if (IsAnyOf(group, TavSdsGroupPushConstants, TavSdsGroupViewState, TavSdsGroupDrawParam)) {
        entry.SetFlag(TavSdsFlagBit16, true);
    }
    return entry;
}
