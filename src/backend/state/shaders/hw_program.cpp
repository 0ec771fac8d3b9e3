/*
 * Turns a program's linked shaders into register values, cache placements and GPU memory. Init()
 * first fills one Stage record for each hardware shader, then encodes the results as command
 * streams. The order of the first phase matters: the buffer layout yields the code sizes, these
 * decide the instruction-cache shares, the shares limit the prefetch bursts, and the longest burst
 * sets the padding of the shader buffer. Only then is code copied and are the registers of each
 * stage derived. A compute program leaves this path early, while a graphics program goes on to the
 * values that depend on several stages at once.
 */
#include "backend/state/shaders/hw_program.h"

#include "backend/state/device.h"
#include "backend/state/workarounds.h"
#include "device/memory/mem_obj.h"

namespace {

// In the same units as Stage::codeUnits, so a shader's size can be compared with its share
// directly.
constexpr uint32_t InstructionCacheUnits = 64;
constexpr uint32_t MinInstructionShare = 2;
constexpr uint32_t MaxBurstUnits = 32;
// Divided by the scalars that a vertex passes on, this gives the number of vertices that the
// parameter cache holds.
constexpr uint32_t ParamCacheComponents = 1024;

constexpr uint32_t PrivateMemoryAlignment = 32;
constexpr uint32_t PrivateMemoryUnit = 512; // bytes for each invocation

// In ZelShaderStage order.
constexpr std::array GraphicsStages = {ZelHwShaderVertex, ZelHwShaderFragment, ZelHwShaderGeometry,
                                       ZelHwShaderTessControl, ZelHwShaderTessEvaluation};

// The stages that the driver can run, in the order in which they are set up.
constexpr std::array RunnableStages = {ZelHwShaderVertex, ZelHwShaderBinningVertex, ZelHwShaderFragment,
                                       ZelHwShaderCompute};

// The binning vertex shader follows the switch of the render vertex shader; fragment and compute
// shaders share the default one.
bool IsPrefetchDisabled(const TavSettings& settings, ZelCompiledHwShaderType type)
{
    switch (type) {
    case ZelHwShaderVertex:
    case ZelHwShaderBinningVertex: return settings.SkipPrefetchSizing1;
    case ZelHwShaderGeometry: return settings.SkipPrefetchSizing3;
    case ZelHwShaderTessEvaluation: return settings.SkipPrefetchSizing4;
    case ZelHwShaderTessControl: return settings.SkipPrefetchSizing5;
    default: return settings.SkipPrefetchSizing0;
    }
}

void SetFootprints(TavShaderControl& control, const MRK_METADATA_HWSHADER& shader)
{
    // With bit31 set, the shader has a single register footprint: the half-register count is then
    // zero and the full count stands for everything. Compute shaders keep two counts even if they
    // carry the flag.
    control.bit31 = shader.type != ZelcShaderCompute && (shader.resourceFlags & ZelcSingleFootprint);
    control.halfRegisters = control.bit31 ? 0 : DivRoundUp(shader.secondaryFootprint, 4);
    // Registers are counted in groups of four, rounded up, so a footprint of 13 becomes 4.
    control.fullRegisters = DivRoundUp(shader.primaryFootprint, 4);
    control.bits24To30 = shader.controlBits24To30;
}

std::array<uint32_t, 4> PrivateMemoryRegs(uint32_t layout, const ZelMemObj& memory, uint32_t bytesPerCore, bool flag)
{
    // The last word holds the flag inverted: bit31 is set for a stage whose private-memory flag is
    // clear.
    return {layout, Low32(memory.GpuAddress()), High32(memory.GpuAddress()),
            TavPrivateMemorySize{.bytesPerCore = bytesPerCore, .bit31 = !flag}.Pack()};
}

} // namespace

// Stores its inputs and does nothing that could fail. The program is kept by reference, not
// copied.
TavHwProgram::TavHwProgram(const CreateData& data)
    : ZelObject(ZelObjectType::Internal, data.allocator, data.scope), m_device(AsTav(data.device)),
      m_program(*data.program)
{
}

ZelResult TavHwProgram::Init(const CreateData&)
{
    // The streams encode addresses, placements and register values, so all of these must be final
    // before the second step.
    ZEL_TRY(ProcessZelcLinkResult());
    return GeneratePm4Stream();
}

void TavHwProgram::Destroy(const ZelAllocatorStack* allocator)
{
    // The buffers go before the base class's Destroy, after which no member is used. The private
    // memory is null for a program in which no stage asked for any.
    ZelDrop(m_shaderBuffer, allocator);
    ZelDrop(m_privateMemory, allocator);
    ZelObject::Destroy(allocator);
}

const TavSettings& TavHwProgram::Settings() const { return m_device->Settings(); }

ZelCompiledHwShaderType TavHwProgram::PassVertexStage(ZelGfxPass pass) const
{
    return pass == ZelGfxPassBinning && Settings().BinningShaderVariant ? ZelHwShaderBinningVertex : ZelHwShaderVertex;
}

ZelResult TavHwProgram::ProcessZelcLinkResult()
{
    InitConstantRegs();
    AssignStages();
    // Sets codeUnits for each present stage, which the cache distribution reads. The total is held
    // back until the bursts are known, since they add to the allocation.
    const uint32_t size = LayOutShaderBuffer();
    ZEL_TRY(SetupCacheDistribution());
    ZEL_TRY(AllocSharedShaderBuffer(size));
    // The order of RunnableStages counts here. The binning vertex shader asks whether the render
    // vertex shader uses draw parameters, and the fragment shader is matched against the outputs
    // of the render vertex shader, so that shader must come first.
    for (const ZelCompiledHwShaderType type : RunnableStages) {
        if (Shader(type)) ZEL_TRY(ValidateStage(type));
    }
    if (Kind() == ZelPipelineTypeCompute) return SetupPrivateMemCompute();

    // The clamped scalar count made here is the divisor in SetupPrimThreshold(), so the two calls
    // must keep this order.
    SetupParamCache();
    SetupMergedShaderRegs();
    SetupPrimThreshold();
    return SetupPrivateMemGraphics();
}

// The registers that hold nothing but constants are set as they are written.
void TavHwProgram::InitConstantRegs() { m_stages[ZelHwShaderFragment].control.bit18 = true; }

void TavHwProgram::AssignStages()
{
    // Linked records without a hardware shader are passed over. Their Stage keeps a null shader,
    // which is how the rest of the class recognises an absent stage.
    for (const ZELC_METADATA_SHADER* record : m_program.LinkedShaders()) {
        if (!record->hardware) continue;
        const ZelCompiledHwShaderType type = ZelProgram::GetHwShaderTypeFromZelcShaderType(record->hardware);
        if (type == ZelHwShaderNone) break;
        m_stages[type].shader = record->hardware;
    }
}

// ---- The caches ----

ZelResult TavHwProgram::SetupCacheDistribution()
{
    if (Kind() == ZelPipelineTypeCompute) {
        Stage& stage = m_stages[ZelHwShaderCompute];
        stage.placement.enabled = true;
        stage.control.bit1 = true;
        // A compute shader shares the instruction cache with no other stage, so its burst is
        // limited by the whole cache.
        stage.burst = DetermineBurstLength(ZelHwShaderCompute, InstructionCacheUnits);
        return ZelSuccess;
    }

    PerStage shares = {};
    // The shares start at zero and an absent tessellation, geometry or fragment stage keeps that
    // value, which leaves its placement disabled.
    ZEL_TRY(ShareInstructionCache(shares));
    const PerStage constantOffsets = ConstantOffsets();
    const auto place = [&](ZelCompiledHwShaderType type, uint32_t instructionOffset) {
        Stage& stage = m_stages[type];
        stage.placement = {shares[type] != 0, constantOffsets[type], instructionOffset};
        stage.control.bit1 = shares[type] < InstructionCacheUnits;
        stage.burst = DetermineBurstLength(type, shares[type]);
    };

    // Kept out of the running offset below: the binning vertex shader starts at the beginning of
    // the cache, just as the render vertex shader does, and takes no room from the other stages.
    place(ZelHwShaderBinningVertex, 0);
    uint32_t offset = 0;
    for (const ZelCompiledHwShaderType type : {ZelHwShaderVertex, ZelHwShaderTessEvaluation, ZelHwShaderGeometry,
                                               ZelHwShaderTessControl, ZelHwShaderFragment}) {
        // Each stage begins where the one before it ends. With shares of 24 for vertex and 40 for
        // fragment and no other stage, the vertex shader is placed at 0 and the fragment shader at
        // 24.
        place(type, offset);
        offset += shares[type];
    }
    return ZelSuccess;
}

TavHwProgram::PerStage TavHwProgram::ConstantOffsets() const
{
    // Both vertex stages are missing here because their constants start at 0, the value that the
    // array is initialised with.
    constexpr std::array Followers = {ZelHwShaderTessControl, ZelHwShaderTessEvaluation, ZelHwShaderGeometry,
                                      ZelHwShaderFragment};
    const MRK_METADATA_HWSHADER* vertex = Shader(ZelHwShaderVertex);
    // Offsets count groups of four dwords, so 50 vertex constants end at 13 and the followers
    // start there.
    const uint32_t vertexEnd = vertex ? DivRoundUp(vertex->constantDwords, 4) : 0;

    PerStage offsets = {};
    uint32_t fixedEnd = 0;
    for (size_t i = 0; i < Followers.size(); i++) {
        // The fixed distribution adds up the configured sizes: entries of 16 and 8 put the first
        // follower at 16 and the second at 24. Without it, all followers get the same offset,
        // directly behind the vertex constants.
        fixedEnd += Settings().CacheDistributionStage[i];
        offsets[Followers[i]] = Settings().FixedCacheDistribution ? fixedEnd : vertexEnd;
    }
    return offsets;
}

// The default split stands for as long as every shader fits its share.
ZelResult TavHwProgram::ShareInstructionCache(PerStage& shares) const
{
    const auto& split = Settings().InstrCacheSplit;
    // Both vertex stages get their share whether or not the program has them; the other stages get
    // one only if present.
    shares[ZelHwShaderVertex] = shares[ZelHwShaderBinningVertex] = split[0];
    if (Shader(ZelHwShaderTessControl)) shares[ZelHwShaderTessControl] = split[1];
    if (Shader(ZelHwShaderTessEvaluation)) shares[ZelHwShaderTessEvaluation] = split[2];
    if (Shader(ZelHwShaderGeometry)) shares[ZelHwShaderGeometry] = split[3];
    if (Shader(ZelHwShaderFragment)) {
        // The fragment shader takes whatever is left, so the split entries in use must not add up
        // to more than the cache, as the subtraction is unsigned. With 24 for vertex and no stage
        // between, 40 units remain.
        shares[ZelHwShaderFragment] = InstructionCacheUnits - shares[ZelHwShaderVertex] -
                                      shares[ZelHwShaderTessControl] - shares[ZelHwShaderTessEvaluation] -
                                      shares[ZelHwShaderGeometry];
    }

    // An absent stage has zero code units and so fits even a share of zero.
    const auto fits = [&](ZelCompiledHwShaderType type) { return m_stages[type].codeUnits <= shares[type]; };
    if (Settings().DisableCachePartition || std::ranges::all_of(GraphicsStages, fits)) return ZelSuccess;

    // Both arrays are indexed by position in GraphicsStages, not by hardware stage, so the results
    // have to be copied back through that table.
    std::array<uint32_t, GraphicsStages.size()> required = {};
    std::array<uint32_t, GraphicsStages.size()> given = {};
    std::ranges::transform(GraphicsStages, required.begin(), [this](auto type) { return m_stages[type].codeUnits; });
    ZEL_TRY(ZelProgram::PartitionInstructionCache(Allocator(), InstructionCacheUnits, MinInstructionShare, required,
                                                  given));
    for (size_t i = 0; i < GraphicsStages.size(); i++)
        shares[GraphicsStages[i]] = given[i];
    // The binning vertex shader takes no part in the partition. It gets as much as its code needs,
    // up to the entire cache.
    shares[ZelHwShaderBinningVertex] = std::min(m_stages[ZelHwShaderBinningVertex].codeUnits, InstructionCacheUnits);
    return ZelSuccess;
}

uint32_t TavHwProgram::DetermineBurstLength(ZelCompiledHwShaderType type, uint32_t share) const
{
    // A prefetch must not exceed the code, the hardware's longest burst or the stage's share,
    // because anything beyond the share would not fit.
    const uint32_t units = std::min({m_stages[type].codeUnits, MaxBurstUnits, share});
    if (units == 0 || IsPrefetchDisabled(Settings(), type)) return 0;
    // Rounded down to a power of two and stored less one. For 20 code units in a share of 24 the
    // burst is 16 units, and the result is 15 if the workaround leaves it alone. A result of 0
    // therefore stands for a burst of one unit as well as for no prefetch.
    return m_device->Workarounds().Errata79ClampBurstLen(std::bit_floor(units)) - 1;
}

// ---- The shader buffer ----

uint32_t TavHwProgram::LayOutShaderBuffer()
{
    // Each stage's code is followed by its immediates, and both start on a code-unit boundary. A
    // stage with three units of code and less than one unit of immediates takes four units, so the
    // next stage starts four units further on.
    uint32_t offset = 0;
    for (Stage& stage : m_stages) {
        if (!stage.shader) continue;
        stage.codeUnits = DivRoundUp(Low32(stage.shader->codeSize), TavCodeUnitBytes);
        stage.codeOffset = offset;
        stage.immediatesOffset = offset + stage.codeUnits * TavCodeUnitBytes;
        offset = stage.immediatesOffset + AlignUp(Low32(stage.shader->immediateSize), TavCodeUnitBytes);
    }
    return offset;
}

ZelResult TavHwProgram::CreateMemory(ZelMemObj*& memory, uint64_t size, uint32_t alignment, const ZelMemoryFlags& flags)
{
    return ZelCreate(memory, {.device = m_device,
                              .allocator = Allocator(),
                              .scope = Scope(),
                              .size = size,
                              .alignment = alignment,
                              .flags = flags,
                              .ownerType = ZelObjectType::Program});
}

// A prefetch may run one burst past the end of the last shader.
ZelResult TavHwProgram::AllocSharedShaderBuffer(uint32_t size)
{
    // Stage::burst is stored less one, hence the addition. Taking the maximum over the runnable
    // stages makes the padding sufficient whichever of them lies last in the buffer.
    uint32_t longestBurst = 0;
    for (const ZelCompiledHwShaderType type : RunnableStages) {
        if (Shader(type)) longestBurst = std::max(longestBurst, m_stages[type].burst + 1);
    }
    return CreateMemory(m_shaderBuffer, size + longestBurst * TavCodeUnitBytes, Settings().SharedShaderBufferAlignment,
                        ZelMemFlagsGpuReads);
}

ZelResult TavHwProgram::InitShaderBuffer(Stage& stage)
{
    // Needs the allocated shader buffer and the offsets from LayOutShaderBuffer(). The
    // private-memory needs are recorded here too, so stages that are never validated keep zeros
    // and do not enlarge the private memory.
    const MRK_METADATA_HWSHADER& shader = *stage.shader;
    stage.privateDwords = shader.privateDwords;
    stage.secondMemorySize = shader.secondMemorySize;
    stage.privateFlag = shader.resourceFlags & ZelcPrivateMemoryFlag;
    // The copies below use the same offset, so the address given to the GPU and the place of the
    // code agree.
    stage.codeAddress = m_shaderBuffer->GpuAddress() + stage.codeOffset;

    const ZelScopedMapping mapping(*m_shaderBuffer);
    ZEL_TRY(mapping.Result());
    std::copy_n(static_cast<const std::byte*>(shader.code), shader.codeSize, mapping.Address() + stage.codeOffset);
    std::copy_n(static_cast<const std::byte*>(shader.immediates), shader.immediateSize,
                mapping.Address() + stage.immediatesOffset);
    return ZelSuccess;
}

// ---- The stages ----

ZelResult TavHwProgram::ValidateStage(ZelCompiledHwShaderType type)
{
    Stage& stage = m_stages[type];
    ProcessConstantCacheEntries(type);
    ZEL_TRY(InitShaderBuffer(stage));
    // Must precede ValidateCs(), which adjusts the register counts that are set here.
    SetFootprints(stage.control, *stage.shader);
    stage.usesStorage = ZelProgram::AnyUAVSet(*stage.shader);

    switch (type) {
    case ZelHwShaderFragment: return ValidateFs(stage);
    case ZelHwShaderCompute: ValidateCs(stage); break;
    default: ValidateVs(type == ZelHwShaderVertex ? ZelGfxPassRender : ZelGfxPassBinning, stage);
    }
    return ZelSuccess;
}

void TavHwProgram::ValidateVs(ZelGfxPass pass, Stage& stage)
{
    const ZelcVertexMetadata& shader = stage.shader->vertex;
    // Only the render pass pairs the vertex outputs with a fragment shader; the binning pass is
    // processed without one.
    const MRK_METADATA_HWSHADER* fragment = pass == ZelGfxPassRender ? Shader(ZelHwShaderFragment) : nullptr;
    stage.control.bit0 = Settings().VsControlBit0;
    m_vertexRegs[pass].InitSystemValues(shader);
    m_vertexRegs[pass].ProcessVsOutputSymbols(*stage.shader, fragment ? &fragment->fragment : nullptr);

    // Without the flag the optional stays empty, so a later reader can tell an unused constant
    // from one at position 0.
    if (shader.viewFlags & ZelcVertexUsesViewState) stage.viewStateConstant = shader.viewStateConstant;

    // The render shader decides whether draws supply the parameters at all.
    if (shader.drawParamConstant != ZelcUnused && (pass == ZelGfxPassRender || UsesDrawParams()))
        stage.drawParamConstant = shader.drawParamConstant;
}

ZelResult TavHwProgram::ValidateFs(Stage& stage)
{
    const ZelcFragmentMetadata& shader = stage.shader->fragment;
    if (!m_fragmentRegs.InitExtraOutputs(shader)) return ZelErrorGeneral;
    // Without program metadata the list of input attachments stays empty, which is not an error.
    if (const ZELC_METADATA_PROGRAM* program = m_program.LinkResult().program) {
        ZEL_TRY(m_inputAttachments.Assign(Allocator(), Scope(),
                                          {program->inputAttachments, program->inputAttachmentCount}));
    }

    TavShaderControl& control = stage.control;
    control.bit0 = Settings().CsControlBit0;
    // Wide waves need both the shader's request and a wave basis other than Wave32; the setting
    // can refuse them but not force them.
    control.bit3 = (shader.controlFlags & ZelcFragmentWideWaves) && Settings().WaveBasis != TavWaveBasis::Wave32;
    // Any one of three things is enough: declared inputs, an interpolator in use, or an explicit
    // request for the varying unit. The mask keeps other bits of interpolatorMask from counting.
    control.hasVaryings = shader.inputCount != 0 || (shader.interpolatorMask & LowBits(ZelcInterpolatorCount)) ||
                          (shader.inputFlags & ZelcNeedsVaryingUnit);
    control.bit17 = shader.controlFlags & ZelcFragmentControlBit17;
    control.bit20 = shader.controlFlags & ZelcFragmentControlBit20;

    TavVertexProgramRegs& vertexRegs = m_vertexRegs[ZelGfxPassRender];
    // The vertex side of the render pass needs to know this too. The binning pass has no fragment
    // shader and keeps the default.
    vertexRegs.paramCache.fsHasVaryings = control.hasVaryings;
    m_fragmentRegs.InitSystemValues(shader);
    // Reads varyingEnd of the render vertex registers, so the vertex shader must have been
    // processed before.
    m_fragmentRegs.ProcessFsInputSymbols(shader, vertexRegs.varyingEnd);
    m_fragmentRegs.ProcessFsOutputSymbols(shader);
    if (shader.inputFlags & ZelcFragmentUsesViewState) stage.viewStateConstant = shader.viewStateConstant;
    return ZelSuccess;
}

void TavHwProgram::ValidateCs(Stage& stage)
{
    const ZelcComputeMetadata& shader = stage.shader->compute;
    TavShaderControl& control = stage.control;
    // A compute shader that uses no registers still declares one group of half registers, so the
    // two counts are never both zero.
    if (control.halfRegisters == 0 && control.fullRegisters == 0) control.halfRegisters = 1;
    control.bit0 = Settings().CsControlBit0;
    control.bit3 = (shader.controlFlags & ZelcComputeWideWaves) && Settings().WaveBasis != TavWaveBasis::Wave32;
    // For compute the shader's own control flag goes into this field; inputs and interpolators
    // play no part as they do for fragment shaders.
    control.hasVaryings = shader.controlFlags & ZelcComputeControlBit16;

    if (Settings().ComputeGroupCap) m_computeRegs.InitLocalMemory(shader.sharedMemorySize);
    m_computeRegs.ProcessCsInputMeta(shader);
}

void TavHwProgram::SetupParamCache()
{
    for (TavVertexProgramRegs& regs : m_vertexRegs) {
        // At least one scalar, even if the vertex shader passes nothing on. This also keeps the
        // division in SetupPrimThreshold() from dividing by zero.
        regs.paramCache.varyingScalars = std::max(regs.varyingEnd, 1u);
        regs.primitiveControl = TavPrimitiveControl{.varyingScalars = regs.paramCache.varyingScalars}.Pack();
    }
}

// No stage between vertex and fragment runs, so none takes a system value.
void TavHwProgram::SetupMergedShaderRegs()
{
    for (TavVertexProgramRegs& regs : m_vertexRegs) {
        // Combined with OR so that the bytes already in this register survive; the registers after
        // it are replaced whole.
        regs.vfdControl[1] |= TavPackBytes(0, 0, TavNoShaderRegister, 0);
        regs.vfdControl[2] = TavPackBytes(TavNoShaderRegister, TavNoShaderRegister, 0, 0);
        regs.vfdControl[3] = TavNoShaderRegisters;
        regs.vfdControl[4] = TavNoShaderRegister;
    }
}

void TavHwProgram::SetupPrimThreshold()
{
    // With 32 scalars for each vertex the cache holds 32 vertices, and the threshold is 31 unless
    // MaxPrimThreshold is lower.
    const uint32_t vertices = ParamCacheComponents / m_vertexRegs[ZelGfxPassRender].paramCache.varyingScalars;
    const int32_t threshold =
        std::min(static_cast<int32_t>(Settings().MaxPrimThreshold), static_cast<int32_t>(vertices) - 1);
    m_launchRegs.launchControl1 = Settings().SkipPrimThreshold
                                      ? DefaultPrimThreshold
                                      : TavLaunchControl1{static_cast<uint32_t>(threshold)}.Pack();
}

// ---- Private memory ----

// All stages share one layout, made for the most demanding.
ZelResult TavHwProgram::SetupPrivateMemGraphics()
{
    uint32_t privateBytes = 0;
    uint32_t secondBytes = 0;
    for (const ZelCompiledHwShaderType type : GraphicsStages) {
        // Each need is rounded up before the maximum is taken: 100 dwords are 400 bytes and count
        // as 512.
        privateBytes = std::max(privateBytes, AlignUp(4 * m_stages[type].privateDwords, PrivateMemoryUnit));
        secondBytes = std::max(secondBytes, AlignUp(4 * m_stages[type].secondMemorySize, 16));
    }
    // No memory is allocated then, and the private-memory registers of the stages stay zero.
    if (privateBytes == 0 && secondBytes == 0) return ZelSuccess;

    static const uint32_t coreCount = Settings().CoreCount;
    constexpr uint32_t WavesPerCore = 16;
    // One wave size serves all graphics stages. The presence of a fragment shader is enough to
    // reserve for 64 invocations, whether or not that shader asks for wide waves.
    const bool wideWaves = m_stages[ZelHwShaderFragment].codeUnits != 0 && Settings().WaveBasis != TavWaveBasis::Wave32;
    const uint32_t waveBytes = (wideWaves ? 64 : 32) * privateBytes;
    // With 512 private bytes, 16 second bytes and wide waves, a wave takes 32768 + 16 bytes and a
    // core 16 times that, 524544 bytes, before rounding up to a page.
    const uint32_t coreBytes = AlignUp((waveBytes + secondBytes) * WavesPerCore, TavPageSize);
    // Multiplied in 64 bits, since the total for all cores can exceed what 32 bits hold.
    ZEL_TRY(CreateMemory(m_privateMemory, uint64_t{coreBytes} * coreCount, PrivateMemoryAlignment, ZelMemFlagsGpuOnly));

    // The fields are in units of 512, 128 and 16 bytes. The example above gives 1, 256 and 1.
    const uint32_t layout =
        TavPrivateMemoryLayout{privateBytes / PrivateMemoryUnit, waveBytes / 128, secondBytes / 16}.Pack();
    for (const ZelCompiledHwShaderType type : GraphicsStages) {
        Stage& stage = m_stages[type];
        // Layout, address and size are the same for all stages; only the flag is a stage's own.
        stage.privateMemory = PrivateMemoryRegs(layout, *m_privateMemory, coreBytes, stage.privateFlag);
    }
    return ZelSuccess;
}

ZelResult TavHwProgram::SetupPrivateMemCompute()
{
    Stage& stage = m_stages[ZelHwShaderCompute];
    const uint32_t privateUnits = DivRoundUp(4 * stage.privateDwords, PrivateMemoryUnit);
    // The size counts dwords, so four of them make one 16-byte unit, the same granularity as for
    // graphics.
    const uint32_t secondUnits = DivRoundUp(stage.secondMemorySize, 4);
    if (privateUnits == 0 && secondUnits == 0) return ZelSuccess;

    // Already multiplied out for 16 waves: a private unit takes 64 invocations of 512 bytes in
    // each wave, which makes 512 KiB, and a second unit takes 16 bytes in each wave, which makes
    // 256.
    const uint32_t coreBytes = AlignUp(privateUnits * 512 * KiB + secondUnits * 256, TavPageSize);
    const uint32_t cores = Settings().ConstantRegBit1 ? 1 : 4;
    ZEL_TRY(CreateMemory(m_privateMemory, uint64_t{coreBytes} * cores, PrivateMemoryAlignment, ZelMemFlagsGpuOnly));

    // Waves of 64 invocations.
    const uint32_t layout =
        TavPrivateMemoryLayout{privateUnits, privateUnits * (64 * PrivateMemoryUnit / 128), secondUnits}.Pack();
    stage.privateMemory = PrivateMemoryRegs(layout, *m_privateMemory, coreBytes, stage.privateFlag);
    return ZelSuccess;
}
