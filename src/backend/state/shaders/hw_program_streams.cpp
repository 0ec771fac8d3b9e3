// The state streams of a hardware program.

#include "backend/state/settings.h"
#include "backend/state/shaders/hw_program.h"

namespace {

constexpr uint32_t UpdateComputeShaderState = 0x01f00000;

// Where the binning stream puts the constants of the stages that do not run in it.
constexpr uint32_t IdleStageConstantOffset = 0x6f;

// Must match the list in WriteCommonRegs. It sizes the array, the packet header and the stream,
// and a list that is shorter would send zeroed pairs to the GPU.
constexpr uint32_t CommonRegPairCount = 11;
// In words, a packet that sets a single register, header included.
constexpr uint32_t OneReg = Pm4Type4Size(1);

// Gives the index into m_vertexRegs for the shader that really runs. If the binning pass borrows
// the render pass's vertex shader, its registers are those of the render pass.
ZelGfxPass PassOf(ZelCompiledHwShaderType vertexStage)
{
    return vertexStage == ZelHwShaderBinningVertex ? ZelGfxPassBinning : ZelGfxPassRender;
}

// An empty run takes no packet.
uint32_t SizeOfRun(size_t count) { return count != 0 ? Pm4Type4Size(Low32(count)) : 0; }

// Tests for emptiness just as SizeOfRun does. The two have to agree, or the stream would be longer
// or shorter than its allocation.
void WriteRun(Pm4Writer& out, TavReg first, std::span<const uint32_t> values)
{
    if (!values.empty()) out.RegArray(first, values);
}

} // namespace

ZelResult TavHwProgram::GeneratePm4Stream()
{
    return Kind() == ZelPipelineTypeCompute ? GenerateComputePm4Stream() : GenerateGraphicsPm4Stream();
}

// Each pass gets its own state, push constant, view state and draw parameter stream. The first
// error ends the work, and streams built before it stay allocated.
ZelResult TavHwProgram::GenerateGraphicsPm4Stream()
{
    ZEL_TRY(WriteAllPushConstants());
    ZEL_TRY(GeneratePassStream(ZelGfxPassRender));
    ZEL_TRY(GeneratePassStream(ZelGfxPassBinning));
    ZEL_TRY(WriteAllViewState());
    return WriteAllDrawParamState();
}

ZelResult TavHwProgram::GenerateComputePm4Stream()
{
    // A compute program uses the render slot of the streams. The push constant call also visits
    // the binning slot, which gets no words because PassStages is empty there.
    ZEL_TRY(WriteAllPushConstants());
    return GenerateStateStream(ZelGfxPassRender, SizeOfWriteCsStateRegs(),
                               [this](Pm4Writer& out) { WriteCsStateRegs(out); });
}

// Builds a stream from two parts: the registers with the immediate loads, then the uniform buffer
// loads. The caller passes the exact size of the first part, counting each entry that write may
// skip. The writer emits into memory allocated beforehand, so each SizeOf method has to follow its
// Write method through every condition.
template <typename Write>
ZelResult TavHwProgram::GenerateStateStream(ZelGfxPass pass, uint32_t baseSize, Write write)
{
    ZelArray<uint32_t>& stream = m_streams[pass][TavProgramStreamState];
    ZEL_TRY(stream.Allocate(Allocator(), Scope(), baseSize + SizeOfWriteAllUboImcbs(pass)));

    Pm4ExactWriter out(stream.data(), stream.size());
    write(out);
    // Closes the gap left by empty immediate entries before the second part begins. Without it the
    // uniform loads would start before baseSize, and the offset recorded next would point past
    // their beginning.
    PadUnusedLoads(out, stream.data() + baseSize);
    // In words from the start of the stream, so that the uniform loads can be found on their own.
    m_inlineConstantOffsets[pass] = baseSize;
    WriteAllUboImcbs(out, pass);
    // The second part has gaps of its own, from uniform entries of size 0.
    PadUnusedLoads(out, stream.data() + stream.size());
    return ZelSuccess;
}

ZelResult TavHwProgram::GeneratePassStream(ZelGfxPass pass)
{
    // The pass itself still decides cache placement and the parameter cache, while the vertex
    // registers follow the shader. Hence some calls below take pass and others shaderPass.
    const ZelGfxPass shaderPass = PassOf(PassVertexStage(pass));
    const bool render = pass == ZelGfxPassRender;
    // The terms mirror the calls in the lambda. A block added to one needs its counterpart in the
    // other.
    const uint32_t size = SizeOfWriteCommonRegs() + SizeOfWriteVsStateRegs(shaderPass) + SizeOfWriteVfdCntlRegs() +
                          (render ? SizeOfWriteFsStateRegs() : 0);

    return GenerateStateStream(pass, size, [&](Pm4Writer& out) {
        WriteCommonRegs(out, pass);
        WriteVsStateRegs(out, shaderPass);
        WriteVfdCntlRegs(out, shaderPass);
        if (render) WriteFsStateRegs(out);
    });
}

// ---- What concerns all graphics stages ----

uint32_t TavHwProgram::SizeOfWriteCommonRegs() const
{
    // Two registers for each graphics stage and for compute, which makes the six calls in
    // WriteCommonRegs.
    const uint32_t cacheOffsets =
        Settings().ReloadsAfterPreemption() ? (TavGraphicsStageCount + 1) * Pm4Type4Size(2) : 0;
    // The four runs of four registers are private memory. The fragment stage has its own in
    // WriteFsStateRegs. The three runs after them come from WriteCachePlacement.
    return Pm4Type7Size(2 * CommonRegPairCount) + cacheOffsets + 4 * Pm4Type4Size(4) +
           3 * Pm4Type4Size(TavGraphicsStageCount);
}

void TavHwProgram::WriteCommonRegs(Pm4Writer& out, ZelGfxPass pass) const
{
    const std::pair<TavReg, uint32_t> pairs[CommonRegPairCount] = {
        {TavReg::ShaderStateUpdate, TavUpdateGraphicsShaderState},
        {TavReg::VsConfig, 0},
        {TavReg::FsConfig, 0},
        {TavReg::TcsConfig, 0},
        {TavReg::TesConfig, 0},
        {TavReg::GsConfig, 0},
        {TavReg::SpControl, TavSpControl{.bit4 = true, .bit9 = Settings().ConstantRegBit9}.Pack()},
        {TavReg::RegE093, 0},
        {TavReg::RegE38D, 0},
        {TavReg::RegE298, LowBits(16)},
        {TavReg::ParamCacheControl, m_vertexRegs[pass].paramCache.Pack()},
    };
    // The header counts words and not pairs: 11 pairs make 22.
    out.BeginOp(Pm4OpRegPairs, 2 * CommonRegPairCount);
    for (const auto& [reg, value] : pairs)
        out.Words(reg, value);

    if (Settings().ReloadsAfterPreemption()) {
        WriteCacheOffsets(out, TavReg::VsCacheOffsets, PassVertexStage(pass));
        WriteCacheOffsets(out, TavReg::FsCacheOffsets, ZelHwShaderFragment);
        WriteCacheOffsets(out, TavReg::TcsCacheOffsets, ZelHwShaderTessControl);
        WriteCacheOffsets(out, TavReg::TesCacheOffsets, ZelHwShaderTessEvaluation);
        WriteCacheOffsets(out, TavReg::GsCacheOffsets, ZelHwShaderGeometry);
        WriteCacheOffsets(out, TavReg::CsCacheOffsets, ZelHwShaderCompute);
    }

    out.RegArray(TavReg::VsPrivateMemory, m_stages[ZelHwShaderVertex].privateMemory);
    out.RegArray(TavReg::TcsPrivateMemory, m_stages[ZelHwShaderTessControl].privateMemory);
    out.RegArray(TavReg::TesPrivateMemory, m_stages[ZelHwShaderTessEvaluation].privateMemory);
    out.RegArray(TavReg::GsPrivateMemory, m_stages[ZelHwShaderGeometry].privateMemory);
    WriteCachePlacement(out, pass);
}

void TavHwProgram::WriteCacheOffsets(Pm4Writer& out, TavReg reg, ZelCompiledHwShaderType type) const
{
    const TavCachePlacement& placement = m_stages[type].placement;
    // Fills two consecutive registers from one value, which SizeOfWriteCommonRegs counts as a
    // packet of two.
    out.Reg(reg, TavCacheOffsets{placement.constantOffset, placement.instructionOffset});
}

void TavHwProgram::WriteCachePlacement(Pm4Writer& out, ZelGfxPass pass) const
{
    // The position in this array is the position in all three register runs below, so the order
    // must not change. Only the first entry depends on the pass.
    const ZelCompiledHwShaderType order[TavGraphicsStageCount] = {PassVertexStage(pass), ZelHwShaderFragment,
                                                                  ZelHwShaderTessControl, ZelHwShaderTessEvaluation,
                                                                  ZelHwShaderGeometry};
    std::array<uint32_t, TavGraphicsStageCount> placements = {};
    std::array<uint32_t, TavGraphicsStageCount> launchControls = {};
    for (uint32_t i = 0; i < TavGraphicsStageCount; i++) {
        // A copy, because the offset may be replaced below while the stage must keep its own for
        // the other pass.
        TavCachePlacement placement = m_stages[order[i]].placement;
        // Index 0 is the vertex stage, the only one that runs in this pass. Only the constant
        // offset is replaced, and the instruction offset stays.
        if (pass == ZelGfxPassBinning && i != 0) placement.constantOffset = IdleStageConstantOffset;
        placements[i] = placement.Pack();
        launchControls[i] = TavStageLaunchControl{.usesStorage = m_stages[order[i]].usesStorage}.Pack();
    }
    out.RegArray(TavReg::LaunchCachePlacement, placements);
    out.RegArray(TavReg::SpCachePlacement, placements);
    out.RegArray(TavReg::VsLaunchControl, launchControls);
}

// ---- Single stages ----

void TavHwProgram::WriteCode(Pm4Writer& out, TavReg reg, ZelCompiledHwShaderType type) const
{
    const Stage& stage = m_stages[type];
    // Three registers in one packet: a zero, then the two that the address takes. The size methods
    // count this as Pm4Type4Size(3).
    out.Reg(reg, 0, TavCodeAddress{stage.codeAddress, stage.burst});
}

uint32_t TavHwProgram::SizeOfWriteVsStateRegs(ZelGfxPass pass) const
{
    const TavVsOutputs& outputs = m_vertexRegs[pass].outputs;
    // The seven single registers run from RegE001 to VsOutputCount. The last term is the code
    // address, and the output runs vanish when empty.
    return SizeOfLoadInternalCb(PassVertexStage(pass)) + 7 * OneReg + SizeOfRun(outputs.RegisterWords().size()) +
           SizeOfRun(outputs.LocationWords().size()) + Pm4Type4Size(3);
}

void TavHwProgram::WriteVsStateRegs(Pm4Writer& out, ZelGfxPass pass) const
{
    const ZelCompiledHwShaderType type = PassVertexStage(pass);
    const TavVertexProgramRegs& regs = m_vertexRegs[pass];
    // The immediates belong to the shader that this pass runs, so the binning variant loads its
    // own.
    LoadInternalCb(out, type);
    out.Reg(TavReg::RegE001, regs.regE001);
    out.Reg(TavReg::RegE389, regs.regE389);
    out.Reg(TavReg::RegE385, regs.regE385);
    out.Reg(TavReg::VsAdditionalOutputs, regs.additionalOutputs);
    out.Reg(TavReg::VsSpecialOutputLocations, regs.specialOutputLocations);
    out.Reg(TavReg::VsControl, m_stages[type].control);
    out.Reg(TavReg::VsOutputCount, regs.outputs.count);
    WriteRun(out, TavReg::VsOutputRegisters, regs.outputs.RegisterWords());
    WriteRun(out, TavReg::VsOutputLocations, regs.outputs.LocationWords());
    WriteCode(out, TavReg::VsCode, type);
}

void TavHwProgram::WriteVfdCntlRegs(Pm4Writer& out, ZelGfxPass pass) const
{
    out.RegArray(TavReg::VfdControl0, m_vertexRegs[pass].vfdControl);
}

uint32_t TavHwProgram::SizeOfWriteFsStateRegs() const
{
    // The three single registers are FsControl, RbFsOutputMasks and RegE2A0. The extra output run
    // has at least its control word, which is why it needs no test for emptiness.
    return Pm4Type4Size(3) + 3 * OneReg + Pm4Type4Size(1 + m_fragmentRegs.extraOutputCount) +
           2 * SizeOfRun(m_fragmentRegs.varyingRegCount) + SizeOfRun(m_fragmentRegs.DisableWords().size()) +
           Pm4Type4Size(4) + SizeOfLoadInternalCb(ZelHwShaderFragment);
}

void TavHwProgram::WriteFsStateRegs(Pm4Writer& out) const
{
    const Stage& stage = m_stages[ZelHwShaderFragment];
    const TavFragmentProgramRegs& regs = m_fragmentRegs;
    WriteCode(out, TavReg::FsCode, ZelHwShaderFragment);
    out.Reg(TavReg::FsControl, stage.control);
    out.RegArray(TavReg::FsExtraOutputControl, std::span(regs.extraOutputs).first(1 + regs.extraOutputCount));
    out.Reg(TavReg::RbFsOutputMasks, regs.outputMasks);
    out.Reg(TavReg::RegE2A0, LowBits(8));
    // Interpolation and replacement always have the same length, so the size counts one run twice.
    // A shader without varyings sends neither.
    WriteRun(out, TavReg::VaryingInterpolation, std::span(regs.varyingInterpolation).first(regs.varyingRegCount));
    WriteRun(out, TavReg::VaryingReplacement, std::span(regs.varyingReplacement).first(regs.varyingRegCount));
    // DisableWords limits its own length, so this run can be shorter than the two before it: with
    // 6 varying registers it stops at 4.
    WriteRun(out, TavReg::VaryingDisable, regs.DisableWords());
    out.RegArray(TavReg::FsPrivateMemory, stage.privateMemory);
    LoadInternalCb(out, ZelHwShaderFragment);
}

uint32_t TavHwProgram::SizeOfWriteCsStateRegs() const
{
    // Counted as two packets of one register, since WriteCsStateRegs writes the offsets
    // separately, unlike the combined write in WriteCacheOffsets.
    const uint32_t cacheOffsets = Settings().ReloadsAfterPreemption() ? 2 * OneReg : 0;
    // The two packets of three are the system value registers and the code address, and the packet
    // of four is private memory.
    return 12 * OneReg + 2 * Pm4Type4Size(3) + Pm4Type4Size(4) + cacheOffsets +
           SizeOfLoadInternalCb(ZelHwShaderCompute);
}

void TavHwProgram::WriteCsStateRegs(Pm4Writer& out) const
{
    const Stage& stage = m_stages[ZelHwShaderCompute];
    out.Reg(TavReg::ShaderStateUpdate, UpdateComputeShaderState);
    // Bit 2 repeats a bit of the control word that goes to CsControl further down, so a change to
    // stage.control reaches both registers.
    out.Reg(TavReg::LaunchControl0, TavLaunchControl0{.bit1 = Settings().ConstantRegBit1, .bit2 = stage.control.bit3});
    out.Reg(TavReg::LaunchControl1, DefaultPrimThreshold);
    // No fragment shader runs here, so all twelve register numbers in these three words are marked
    // as absent.
    out.RegFill(TavReg::FsSystemValueRegisters, 3, TavNoShaderRegisters);
    out.Reg(TavReg::RegE789, TavNoShaderRegister);
    if (Settings().ReloadsAfterPreemption()) {
        out.Reg(TavReg::CsCacheOffsets, stage.placement.constantOffset);
        out.Reg(TavReg::CsCacheOffsets + 1, stage.placement.instructionOffset);
    }
    out.Reg(TavReg::LaunchCsCachePlacement, stage.placement);
    out.Reg(TavReg::CsLaunchControl, TavStageLaunchControl{.usesStorage = stage.usesStorage});
    // The same placement goes to two blocks, as WriteCachePlacement does for the graphics stages.
    out.Reg(TavReg::SpCsCachePlacement, stage.placement);
    out.Reg(TavReg::SpControl, TavSpControl{.bit9 = Settings().ConstantRegBit9});
    out.Reg(TavReg::CsConfig, 0);
    WriteCode(out, TavReg::CsCode, ZelHwShaderCompute);
    out.Reg(TavReg::CsControl, stage.control);
    out.Reg(TavReg::CsLocalMemory, m_computeRegs.localMemory);
    out.RegArray(TavReg::CsPrivateMemory, stage.privateMemory);
    out.Reg(TavReg::ParamCacheControl, TavParamCacheControl{.bits12To17 = 0});
    // Sized by the last term of SizeOfWriteCsStateRegs. If it skips empty entries,
    // GenerateStateStream fills the rest directly behind it.
    LoadInternalCb(out, ZelHwShaderCompute);
}
