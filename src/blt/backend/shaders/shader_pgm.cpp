/*
 * Turns a pair of built-in shaders into one prebuilt block of register writes, code and constants
 * for a blit's command stream. Building has two passes: the Init and Config steps derive register
 * values into a temporary TavBltShaderRegs, then a block of precomputed size is allocated and the
 * Write steps fill it. The size formulas and the writes are separate code and must agree packet
 * for packet. Every register write also updates the dirty record, so a program knows which state
 * its block touches. The manager builds a program on first request, owns it until its own
 * destruction, and remembers when a size query counted nothing for it.
 */
#include "blt/backend/shaders/shader_pgm.h"

#include "blt/backend/device.h"

#include <utility>

namespace {

constexpr uint32_t CodeUnitWords = TavCodeUnitBytes / sizeof(uint32_t);
constexpr uint32_t PixelInstructionOffset = 32; // the vertex shader has the instruction store up to here
constexpr uint32_t ControlBits24To30 = 16;

struct RegValue {
    TavReg reg;
    uint32_t value;
};

constexpr uint32_t NoAdditionalOutputs = TavPackBytes(0, TavNoLocation, TavNoLocation, 0);

// What an application's pipeline may have set and no blit uses.
constexpr RegValue StaticRegs[] = {
    {TavReg::RegE2A1, 0},
    {TavReg::RegE38D, 0},
    {TavReg::RegE38E, 0},
    {TavReg::RegE093, 0},
    {TavReg::VsAdditionalOutputs, NoAdditionalOutputs},
    {TavReg::RegE29B, NoAdditionalOutputs},
    {TavReg::RegE29C, NoAdditionalOutputs},
    {TavReg::RegE001, 0},
    {TavReg::RegE002, 0},
    {TavReg::RegE003, 0},
    {TavReg::PolygonMode, TavFillBothFaces},
    {TavReg::RegE389, 0},
    {TavReg::RegE38A, 0},
    {TavReg::RegE38B, 0},
    {TavReg::RegE298, 0xffff},
    {TavReg::RegE2A0, 0xff},
    {TavReg::VsTextureCount, 0},
    {TavReg::TcsTextureCount, 0},
    {TavReg::TesTextureCount, 0},
    {TavReg::GsTextureCount, 0},
    {TavReg::FsTextureCount, 3},
    {TavReg::CsTextureCount, 0},
};

uint32_t WordCount(std::span<const uint32_t> words) { return static_cast<uint32_t>(words.size()); }
// The division drops a remainder, so the code has to be padded to a multiple of CodeUnitWords
// words.
uint32_t CodeUnits(std::span<const uint32_t> code) { return WordCount(code) / CodeUnitWords; }

// The code travels in the stream, so the address registers hold only the size of a fetch burst: this is the first.
uint32_t CodeBurst(std::span<const uint32_t> code)
{
    // The burst counts pairs of code units, rounded up: 5 units give 3.
    return TavCodeAddress{.burst = DivRoundUp(CodeUnits(code), 2)}.Words()[0];
}

// SetRegs writes no packet for an empty span, so not even a header may be counted here.
uint32_t SizeOfRegs(std::span<const uint32_t> values) { return values.empty() ? 0 : Pm4Type4Size(WordCount(values)); }

void LoadCode(Pm4Writer& out, Pm4StateBlock block, std::span<const uint32_t> code)
{
    // The header carries the length in units for the hardware, while the word count sizes the
    // packet. The code is that packet's payload, so nothing may be written between the header and
    // the copy.
    out.BeginLoadState({.block = block, .units = CodeUnits(code)}, Pm4StateType::ShaderCode, WordCount(code));
    out.Copy(code);
}

uint32_t Vec4Count(const BltShaderConstants& constants) { return WordCount(constants.words) / 4; }

uint32_t SizeOfConstants(const BltShaderConstants& constants)
{
    // Zero for an empty set matches WriteLoadState, which skips the whole load in that case.
    return constants.words.empty() ? 0 : TavBltDevice::SizeOfLoadConstants(Vec4Count(constants));
}

} // namespace

// The registers whose values depend on the two shaders.
struct TavBltShaderPgm::TavBltShaderRegs {
    std::array<uint32_t, 5> vertexFetch = {};
    std::array<uint32_t, TavGraphicsStageCount> cachePlacement = {};
    uint32_t vsLaunchControl = 0;
    uint32_t fsLaunchControl = 0;
    uint32_t vsControl = 0;

    TavVsOutputs vsOutputs;
    // One past the last scalar location in use, not the number of scalars written.
    uint32_t varyingScalars = 0;
    uint32_t positionLocation = 0;

    std::array<uint32_t, 3> systemValues = {};
    uint32_t interpolatedInputs = 0; // flag bits 4-9
    uint32_t rbInputControl0 = 0;
    uint32_t rbInputControl1 = 0;
    std::array<uint32_t, 8> interpolation = {};
    // A set bit switches one scalar off.
    std::array<uint32_t, 4> varyingDisable = {};

    // The control word, then the output word, which is valid only if extraOutputCount is 1.
    std::array<uint32_t, 2> extraOutput = {};
    uint32_t extraOutputCount = 0;
    uint32_t fsOutputControl = 0;
    uint32_t rbOutputControl = 0;
};

// The device and both shader descriptions are kept by reference, so they must outlive the program.
TavBltShaderPgm::TavBltShaderPgm(const TavBltDevice& device, const BltVsData& vs, const BltPsData& ps)
    : BltBase(device.SysMem()), m_device(device), m_vs(vs), m_ps(ps)
{
}

TavBltShaderPgm* TavBltShaderPgm::Create(const TavBltDevice& device, const BltVsData& vs, const BltPsData& ps,
                                         TavBltShaderProgram id, bool extraOutput)
{
    auto* program = new (device.SysMem()) TavBltShaderPgm(device, vs, ps);
    // A failed allocation of the object itself passes through as null. If only the block cannot be
    // allocated, the object is destroyed, so a caller never gets a program with an empty block.
    if (!program || program->Init(id, extraOutput) == BltSuccess) return program;
    program->Destroy();
    return nullptr;
}

BltResult TavBltShaderPgm::Init(TavBltShaderProgram id, bool extraOutput)
{
    TavBltShaderRegs regs;
    InitVfd(regs);
    InitVsOutputs(regs);
    InitPsInputs(regs);
    InitPsInputVaryings(regs);
    InitPsOutputs(regs, extraOutput);
    // Must come after InitPsInputs, whose interpolatedInputs decides hasVaryings.
    ConfigShaderPipe(regs);
    ConfigInstStore(regs, id);
    ConfigConstStore(regs);

    // The size depends on the vertex outputs and on extraOutputCount, so every step above has to
    // be finished before it is taken.
    const BltResult result = m_block.Allocate(SysMem(), SizeOfLoadState(regs));
    if (result == BltSuccess) WriteLoadState(regs);
    return result;
}

uint32_t TavBltShaderPgm::RenderTargetCount() const
{
    // The highest target plus one, not the number of outputs: a shader that writes only target 2
    // gives 3. Without colour outputs it is 0.
    uint32_t count = 0;
    for (const BltShaderIo& output : m_ps.colorOutputs)
        count = std::max(count, output.slot + 1);
    return count;
}

TavFsOutputRegister TavBltShaderPgm::OutputRegister(uint32_t target) const
{
    for (const BltShaderIo& output : m_ps.colorOutputs) {
        if (output.slot == target) return {output.reg, output.halfPrecision};
    }
    return {};
}

// Nothing is fetched: the vertex shader gets only the index of its vertex.
void TavBltShaderPgm::InitVfd(TavBltShaderRegs& regs) const
{
    constexpr uint32_t None = TavNoShaderRegister;
    regs.vertexFetch = {TavPackBytes(m_vs.vertexIndexRegister, None, None, 0), TavPackBytes(None, None, 0, 0),
                        TavPackBytes(None, None, None, None), None, 0};
}

void TavBltShaderPgm::InitVsOutputs(TavBltShaderRegs& regs) const
{
    for (const BltShaderIo& output : m_vs.outputs) {
        // Each slot spans four scalar locations, and an output starts at its lowest component.
        // Slot 2 with mask 0b0110 starts at 4 * 2 + 1 = 9, and its two components raise
        // varyingScalars to at least 11. The extra bit 3 caps the trailing-zero count at 3, as an
        // empty mask would otherwise give 32.
        const uint32_t location = 4 * output.slot + static_cast<uint32_t>(std::countr_zero(output.mask | Bit(3)));
        regs.vsOutputs.Add(output.reg, output.mask, location);
        regs.varyingScalars =
            std::max(regs.varyingScalars, location + static_cast<uint32_t>(std::popcount(output.mask)));
        // The position is recognised only by its register number. It takes up locations like any
        // other output.
        if (output.reg == m_vs.positionRegister) regs.positionLocation = location;
    }
}

void TavBltShaderPgm::InitPsInputs(TavBltShaderRegs& regs) const
{
    const auto has = [this](uint32_t bit) { return (m_ps.flags & Bit(bit)) != 0; };
    const auto reg = [&](uint32_t bit) -> uint32_t {
        // The table starts at flag bit 4, so bit 13 reads entry 9. The flag is tested first
        // because an entry defaults to 0, which does not mean "no register".
        return has(bit) ? m_ps.systemValueRegisters[bit - BltPsData::FirstInputBit] : TavNoShaderRegister;
    };
    regs.systemValues = {TavPackBytes(reg(13), reg(14), reg(15), reg(10)), TavPackBytes(reg(4), reg(7), reg(5), reg(8)),
                         TavPackBytes(reg(6), reg(9), reg(11), reg(12))};
    // Besides being a register value, this serves ConfigShaderPipe and WriteVertexState as the
    // test for whether the pixel shader has varyings at all.
    regs.interpolatedInputs = GetField<4, 9>(m_ps.flags);
    // Flag 11 stands for X and Y together and flag 12 for Z and W, as there is one register entry
    // for each pair.
    regs.rbInputControl0 = TavRbFsInputControl0{.centerPerspective = has(4),
                                                .centroidPerspective = has(5),
                                                .samplePerspective = has(6),
                                                .centerLinear = has(7),
                                                .centroidLinear = has(8),
                                                .sampleLinear = has(9),
                                                .coordX = has(11),
                                                .coordY = has(11),
                                                .coordZ = has(12),
                                                .coordW = has(12)}
                               .Pack();
    regs.rbInputControl1 =
        TavRbFsInputControl1{
            .sampleMask = has(15), .frontFacing = has(13), .sampleId = has(14), .samplePosition = has(10)}
            .Pack();
}

void TavBltShaderPgm::InitPsInputVaryings(TavBltShaderRegs& regs) const
{
    // What the components that an input lacks read as.
    constexpr uint32_t Unused[4] = {2, 2, 2, 3};

    // All scalars start disabled, and each input clears the bits of the components it reads. Slot
    // 9 with mask 0x3 clears bits 4 and 5 of word 1. With eight slots to a word, the four words
    // end at slot 31.
    regs.varyingDisable.fill(~0u);
    for (const BltShaderIo& input : m_ps.inputs) {
        for (uint32_t component = 0; component < 4; component++) {
            const uint32_t mode = (input.mask & Bit(component)) != 0 ? input.interpolation : Unused[component];
            // Two bits per component make eight per slot and four slots per word: component 1 of
            // slot 5 lands in word 1 at bit 10. The modes are ORed into words that start at zero,
            // so a slot may appear in only one input and a mode must fit in two bits.
            regs.interpolation[input.slot / 4] |= mode << (input.slot % 4 * 8 + component * 2);
        }
        regs.varyingDisable[input.slot / 8] &= ~(input.mask << (input.slot % 8 * 4));
    }
}

void TavBltShaderPgm::InitPsOutputs(TavBltShaderRegs& regs, bool extraOutput) const
{
    const bool depth = (m_ps.flags & BltPsDepthOutput) != 0;
    const bool special = (m_ps.flags & BltPsSecondSpecialOutput) != 0;
    // The flags decide, not the register fields: those default to 0 in BltPsData, and only
    // TavNoShaderRegister marks an output as absent.
    regs.fsOutputControl =
        TavFsOutputControl{.targetCount = RenderTargetCount(),
                           .secondSpecialOutput = special ? m_ps.secondSpecialOutputRegister : TavNoShaderRegister,
                           .depthOutput = depth ? m_ps.depthOutputRegister : TavNoShaderRegister}
            .Pack();
    regs.rbOutputControl = TavRbFsOutputControl{.targetCount = RenderTargetCount(),
                                                .writesSecondSpecialOutput = special,
                                                .writesDepth = depth}
                               .Pack();
    // The control word then stays 0 and the count 0, and WritePixelState emits just that one zero
    // word.
    if (!extraOutput) return;

    // Read without a check, so a program that asks for the extra output needs at least one colour
    // output. GetShaderProgram asks for it only for TavBltShaderProgramCopy.
    const BltShaderIo& color = m_ps.colorOutputs[0];
    regs.extraOutputCount = 1;
    const TavFsExtraOutputControl control = {
        .count = regs.extraOutputCount, .bit3 = true, .bit4 = !m_device.IsModel(ZelGpuModel::Quen, ZelGpuModel::Ivok)};
    const TavFsExtraOutput output = {.reg = 4, .bits16To21 = color.reg, .bits22To25 = color.mask, .bits29To31 = 1};
    regs.extraOutput = {control.Pack(), output.Pack()};
}

void TavBltShaderPgm::ConfigShaderPipe(TavBltShaderRegs& regs)
{
    const TavShaderControl vs = {.bit1 = true,
                                 .bit2 = true,
                                 .halfRegisters = m_vs.halfRegisters,
                                 .fullRegisters = m_vs.fullRegisters,
                                 .bits24To30 = ControlBits24To30};
    const TavShaderControl ps = {.bit2 = true,
                                 .bit3 = true,
                                 .halfRegisters = m_ps.halfRegisters,
                                 .fullRegisters = m_ps.fullRegisters,
                                 .hasVaryings = regs.interpolatedInputs != 0,
                                 .bit17 = (m_ps.flags & BltPsBit1) != 0,
                                 .bit20 = (m_ps.flags & BltPsBit0) != 0,
                                 .bits24To30 = ControlBits24To30};
    regs.vsControl = vs.Pack();
    // Held in a member instead of regs because SetSurfacesOverlap may still change it after the
    // block is written. SizeOfLoad therefore adds room for one more register write if there is
    // pixel shader code.
    m_psControl = ps.Pack();
}

void TavBltShaderPgm::ConfigInstStore(TavBltShaderRegs& regs, TavBltShaderProgram id) const
{
    // Relies on the order of the enum: all programs from TavBltShaderProgramUnalignedSrc on count
    // as using a storage image. A new program without one has to be listed before it.
    const bool usesStorageImage = id >= TavBltShaderProgramUnalignedSrc;
    regs.vsLaunchControl = TavStageLaunchControl{.codeUnits = CodeUnits(m_vs.code)}.Pack();
    regs.fsLaunchControl =
        TavStageLaunchControl{.usesStorage = usesStorageImage, .codeUnits = CodeUnits(m_ps.code)}.Pack();
}

// The pixel shader's constants start where the vertex shader's end; the other stages are off.
void TavBltShaderPgm::ConfigConstStore(TavBltShaderRegs& regs) const
{
    // Of the vertex window and the shader's own constants, the one that starts later marks the
    // end. A window at 0 and constants at 16 with 32 words, which is 8 groups of four, end at 24,
    // and the placement below gets 24 / 4 = 6.
    const uint32_t vsEnd = m_vs.constantWindowStart < m_vs.constants.offset
                               ? m_vs.constants.offset + Vec4Count(m_vs.constants)
                               : m_vs.constantWindowStart + m_vs.constantWindowSize;
    // The stages that are off share the pixel shader's offsets and differ from it only in not
    // being enabled.
    const TavCachePlacement unused = {.constantOffset = vsEnd / 4, .instructionOffset = PixelInstructionOffset};
    TavCachePlacement pixel = unused;
    pixel.enabled = true;
    regs.cachePlacement = {TavCachePlacement{.enabled = true}.Pack(), pixel.Pack(), unused.Pack(), unused.Pack(),
                           unused.Pack()};
}

uint32_t TavBltShaderPgm::SizeOfStaticState()
{
    // The single writes are LaunchControl0 and one for each row of StaticRegs; the pair is
    // RegE292. A new row is counted by itself, but another write in WriteStaticState must be added
    // here.
    return (1 + static_cast<uint32_t>(std::size(StaticRegs))) * Pm4Type4Size(1) + Pm4Type4Size(2);
}

uint32_t TavBltShaderPgm::SizeOfLoadState(const TavBltShaderRegs& regs) const
{
    // Mirrors WriteVertexState: 17 single registers; runs of three for the system values and the
    // code address; runs of five for the vertex fetch and for the cache placement, which is
    // written twice. The output registers and locations vary in length, so they are measured. A
    // write added there needs its packet here.
    const uint32_t vertexState = 17 * Pm4Type4Size(1) + 2 * Pm4Type4Size(3) + 3 * Pm4Type4Size(5) +
                                 SizeOfRegs(regs.vsOutputs.RegisterWords()) +
                                 SizeOfRegs(regs.vsOutputs.LocationWords()) + Pm4LoadStateSize(WordCount(m_vs.code));
    // Mirrors WritePixelState: the run of three is the code address, the run of four
    // varyingDisable, and the runs of eight are the interpolation modes and the replacement
    // registers. The extra output takes one or two words.
    const uint32_t pixelState = 4 * Pm4Type4Size(1) + Pm4Type4Size(3) + Pm4Type4Size(4) + 2 * Pm4Type4Size(8) +
                                Pm4Type4Size(1 + regs.extraOutputCount) + Pm4LoadStateSize(WordCount(m_ps.code));
    return SizeOfStaticState() + vertexState + pixelState + SizeOfConstants(m_vs.constants) +
           SizeOfConstants(m_ps.constants);
}

void TavBltShaderPgm::WriteLoadState(const TavBltShaderRegs& regs)
{
    // The writer covers exactly the computed size, so the writes below have to add up to it.
    Pm4ExactWriter out(m_block.data(), m_block.size());
    WriteStaticState(out);
    WriteVertexState(out, regs);
    WritePixelState(out, regs);

    // Constants do not pass through SetRegs, so their dirty group is set by hand, and only if
    // something is loaded.
    const auto loadConstants = [&](Pm4StateBlock block, const BltShaderConstants& constants, TavDirtyGroup group) {
        if (constants.words.empty()) return;
        TavLoadConstants(out, block, constants.offset, constants.words);
        m_dirty.Set(group);
    };
    loadConstants(Pm4StateBlock::VertexShader, m_vs.constants, TavDirtyVertexConstants);
    loadConstants(Pm4StateBlock::PixelShader, m_ps.constants, TavDirtyPixelConstants);
}

void TavBltShaderPgm::WriteStaticState(Pm4Writer& out)
{
    SetRegs(out, TavReg::LaunchControl0, {5});
    SetRegs(out, TavReg::RegE292, {0, 0});
    // One packet for each row, even where register numbers are adjacent, because SizeOfStaticState
    // counts them that way.
    for (const auto& [reg, value] : StaticRegs)
        SetRegs(out, reg, {value});
}

// Also writes some pixel shader registers, such as FsSystemValueRegisters, FsLaunchControl and the
// RbFsInputControl pair. Their packets are counted under vertexState.
void TavBltShaderPgm::WriteVertexState(Pm4Writer& out, const TavBltShaderRegs& regs)
{
    const TavParamCacheControl paramCache = {regs.varyingScalars, regs.interpolatedInputs != 0};

    SetRegs(out, TavReg::VfdControl0, {0});
    SetRegs(out, TavReg::VfdControl1, regs.vertexFetch);
    SetRegs(out, TavReg::LaunchControl1, {9});
    SetRegs(out, TavReg::FsSystemValueRegisters, regs.systemValues);
    SetRegs(out, TavReg::RegE789, {0});
    SetRegs(out, TavReg::LaunchCachePlacement, regs.cachePlacement);
    SetRegs(out, TavReg::SpCachePlacement, regs.cachePlacement);
    SetRegs(out, TavReg::LaunchCsCachePlacement, {0});
    SetRegs(out, TavReg::SpCsCachePlacement, {0});
    SetRegs(out, TavReg::VsLaunchControl, {regs.vsLaunchControl});
    SetRegs(out, TavReg::FsLaunchControl, {regs.fsLaunchControl});
    SetRegs(out, TavReg::SpControl, {Bit(4)});
    SetRegs(out, TavReg::ParamCacheControl, {paramCache.Pack()});
    SetRegs(out, TavReg::VsSpecialOutputLocations, {TavPackBytes(regs.positionLocation, TavNoLocation, 0, 0)});
    SetRegs(out, TavReg::RegE385, {0});
    SetRegs(out, TavReg::PrimitiveControl, {regs.varyingScalars});
    SetRegs(out, TavReg::VsControl, {regs.vsControl});
    SetRegs(out, TavReg::VsOutputCount, {regs.vsOutputs.count});
    SetRegs(out, TavReg::VsOutputRegisters, regs.vsOutputs.RegisterWords());
    SetRegs(out, TavReg::VsOutputLocations, regs.vsOutputs.LocationWords());
    SetRegs(out, TavReg::VsCode, {0, CodeBurst(m_vs.code), 0});
    SetRegs(out, TavReg::RbFsInputControl1, {regs.rbInputControl1});
    SetRegs(out, TavReg::RbFsInputControl0, {regs.rbInputControl0});
    SetRegs(out, TavReg::RasterInputControl, {regs.interpolatedInputs});
    LoadCode(out, Pm4StateBlock::VertexShader, m_vs.code);
}

void TavBltShaderPgm::WritePixelState(Pm4Writer& out, const TavBltShaderRegs& regs)
{
    // The block sets every replacement register to straight, so a blit that wants other values
    // must write them after the block.
    std::array<uint32_t, TavBltDevice::AllReplacementRegisters> replacement;
    replacement.fill(TavVaryingsStraight);

    SetRegs(out, TavReg::VaryingInterpolation, regs.interpolation);
    // The second word is sent only if there is an extra output, in step with the size computed
    // from the same count.
    SetRegs(out, TavReg::FsExtraOutputControl, std::span(regs.extraOutput).first(1 + regs.extraOutputCount));
    SetRegs(out, TavReg::FsCode, {0, CodeBurst(m_ps.code), 0});
    SetRegs(out, TavReg::FsOutputControl, {regs.fsOutputControl});
    // Only target 0 is set up here. For the others a caller can ask RenderTargetCount and
    // OutputRegister.
    SetRegs(out, TavReg::FsOutputRegister, {OutputRegister(0).Pack()});
    SetRegs(out, TavReg::RbFsOutputControl, {regs.rbOutputControl});
    SetRegs(out, TavReg::RbFsOutputMasks, {BltAllChannels});
    SetRegs(out, TavReg::VaryingReplacement, replacement);
    SetRegs(out, TavReg::VaryingDisable, regs.varyingDisable);
    LoadCode(out, Pm4StateBlock::PixelShader, m_ps.code);
}

// All register writes of the block go through here, which keeps the dirty record in step with its
// contents. Only the first register of a run is passed to TavMarkDirty.
void TavBltShaderPgm::SetRegs(Pm4Writer& out, TavReg first, std::span<const uint32_t> values)
{
    if (values.empty()) return;
    out.RegArray(first, values);
    TavMarkDirty(m_dirty, first);
}

void TavBltShaderPgm::SetRegs(Pm4Writer& out, TavReg first, std::initializer_list<uint32_t> values)
{
    // The span points into the caller's braced list, which lives until the call returns; the
    // values must be copied out by then.
    SetRegs(out, first, std::span(values.begin(), values.size()));
}

TavBltShaderMgr::TavBltShaderMgr(const TavBltDevice& device) : BltBase(device.SysMem()), m_device(device) {}

TavBltShaderMgr* TavBltShaderMgr::Create(const TavBltDevice& device)
{
    return new (device.SysMem()) TavBltShaderMgr(device);
}

TavBltShaderMgr::~TavBltShaderMgr()
{
    // Entries that were never built, or failed to build, are null. Pointers handed out by
    // GetShaderProgram end here too, as the manager owns the programs.
    for (TavBltShaderPgm* program : m_programs) {
        if (program) program->Destroy();
    }
}

TavBltShaderPgm* TavBltShaderMgr::GetShaderProgram(TavBltShaderProgram id)
{
    if (id >= TavBltShaderProgramCount) return nullptr;

    if (!m_programs[id]) {
        const BltShaderPair& shaders = TavBltShadersOf(id);
        // A failed build stores null, which looks the same as never built, and that is what makes
        // a later call try again.
        m_programs[id] = TavBltShaderPgm::Create(m_device, shaders.vs, shaders.ps, id, id == TavBltShaderProgramCopy);
    }
    return m_programs[id];
}

uint32_t TavBltShaderMgr::SizeOfShaderLoad(TavBltShaderProgram id)
{
    const TavBltShaderPgm* program = GetShaderProgram(id);
    // Written on success as well, so that a good size query clears the mark left by an earlier
    // failed one. The range check guards the index, since an unknown id also arrives here with a
    // null program.
    if (id < TavBltShaderProgramCount) m_loadUncounted[id] = !program;
    return program ? program->SizeOfLoad() : 0;
}

TavBltShaderPgm* TavBltShaderMgr::ProgramToLoad(TavBltShaderProgram id)
{
    // The range check has to come first, as it guards the index. The exchange clears the mark
    // while reading it, so just one load is refused; without that refusal, a build that succeeds
    // now would write a load for which no room was counted.
    if (id < TavBltShaderProgramCount && std::exchange(m_loadUncounted[id], false)) return nullptr;
    return GetShaderProgram(id);
}
