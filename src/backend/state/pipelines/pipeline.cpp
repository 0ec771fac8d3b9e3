/*
 * Derives a pipeline's register values from its creation state and its compiled program. HwCompile
 * drives it: constant fields come first, the Finalize steps fill m_regs from the state and the
 * program, the command streams are then written, and the draw-state packet is built last. A
 * derivative pipeline also holds a reference to its base from HwInit until HwDestroy.
 */
#include "backend/state/pipelines/pipeline.h"

#include "backend/state/device.h"
#include "backend/state/shaders/program.h"
#include "backend/state/workarounds.h"
#include "common/channel_codecs.h"
#include "device/memory/mem_obj.h"

namespace {

template <typename Enum, size_t Count>
uint32_t CodeOf(Enum value, const uint8_t (&codes)[Count])
{
    // The unsigned cast makes a negative value fail the bound check as well, so anything outside
    // the table gives 0 rather than a read past its end.
    const auto index = static_cast<uint32_t>(value);
    return index < Count ? codes[index] : 0;
}

TavPolygonKind PolygonKind(VkPolygonMode mode)
{
    switch (mode) {
    case VK_POLYGON_MODE_POINT: return TavPolygonKind::Points;
    case VK_POLYGON_MODE_LINE: return TavPolygonKind::Lines;
    default: return TavPolygonKind::Triangles;
    }
}

// The four operations listed give a result that does not depend on the destination. A no-op does
// count as a read, since its result is the old destination.
bool LogicOpReadsDestination(const ZelLogicOpState& logicOp)
{
    return logicOp.enable &&
           !IsAnyOf(logicOp.op, VK_LOGIC_OP_CLEAR, VK_LOGIC_OP_COPY, VK_LOGIC_OP_COPY_INVERTED, VK_LOGIC_OP_SET);
}

// Replaces one byte and keeps the other three: byte 1 of 0x11223344 set to 0xab gives 0x1122ab44.
// The index must be 0 to 3, or the shift leaves the word.
uint32_t WithByte(uint32_t word, uint32_t index, uint32_t value)
{
    return (word & ~(LowBits(8) << 8 * index)) | Field<0, 7>(value) << 8 * index;
}

} // namespace

uint32_t ZelToTavBlendFactor(ZelBlendFactor factor)
{
    // Indexed by the enumerator's value, so the order must follow ZelBlendFactor. The codes are
    // not in sequence: entry 10 is 16 and entry 11 is 12.
    static constexpr uint8_t Codes[] = {0, 1, 4, 5, 8, 9, 6, 7, 10, 11, 16, 12, 13, 14, 15};
    return CodeOf(factor, Codes);
}

uint32_t ZelToTavBlendEquation(ZelBlendEquation equation)
{
    static constexpr uint8_t Codes[] = {0, 3, 4, 1, 2};
    return CodeOf(equation, Codes);
}

// A code is the operation's truth table: bit 2 x source + destination holds the result.
uint32_t ZelToTavRopCode(ZelBlendLogicOp op)
{
    // Copy, entry 3, is 0xc: bits 2 and 3 are set, the two cases where the source is 1. And, entry
    // 1, is 0x8, as only bit 3 has both inputs at 1.
    static constexpr uint8_t Codes[] = {0x0, 0x8, 0x4, 0xc, 0x2, 0xa, 0x6, 0xe, 0x1, 0x9, 0x5, 0xd, 0x3, 0xb, 0x7, 0xf};
    return CodeOf(op, Codes);
}

ZelResult TavPipeline::HwInit()
{
    if (Info().IsDerivative()) {
        m_base = AsTav(Info().base);
        m_base->IncrementRefCount();
    }
    return ZelSuccess;
}

void TavPipeline::HwDestroy(const ZelAllocatorStack* allocator)
{
    ZelDrop(m_streamMemory, allocator);
    ZelDrop(m_base);
}

// The compiler is told of sample shading, so the program depends on it.
uint32_t TavPipeline::HwProgramHash() const
{
    // Gives 1 for graphics with sample shading and 0 otherwise, so pipelines that differ only in
    // this do not hash alike. The type is tested first, which keeps a compute pipeline from
    // reading graphics state.
    return Type() == ZelPipelineTypeGraphics && GraphicsState().multisample.sampleShading;
}

ZelResult TavPipeline::HwCompile()
{
    m_hwProgram = &AsTav(Program())->HwProgram();
    // Must come before the Finalize steps: it assigns the polygon register as a whole, and
    // FinalizeRasterState then sets single fields beside the line width. Run later, it would wipe
    // them.
    InitConstantRegs();

    switch (Type()) {
    case ZelPipelineTypeCompute:
        FinalizeComputeState();
        ZEL_TRY(GenerateComputeCommands());
        break;
    case ZelPipelineTypeGraphics:
        FinalizeColorState();
        FinalizeRasterState();
        FinalizeMultiSampleState();
        FinalizeDepthStencilState();
        for (const ZelGfxPass pass : Passes())
            FinalizeVertexState(pass);
        ZEL_TRY(GenerateGfxCommands());
        break;
    default: return ZelErrorGeneral;
    }
    m_errata80Fields = TavWorkarounds::Errata80PipelineFields(MakeErrata80State());
    // Has to follow the Finalize steps, because it reads the depth and blend registers they fill.
    // The compare must fit in three bits or it would spill into the depth-write flag. Compare code
    // 3 with depth writes and no destination read makes the high half 3 + 8 = 11.
    m_lrzInputs = Make64(m_lrzControl, ToUnderlying(DepthCompare()) | uint32_t{WritesDepth()} << 3 |
                                           uint32_t{ReadsDestination()} << 4);
    // Comes after the streams are generated, since the packet names them.
    return GenerateSetDrawState();
}

TavErrata80PipelineState TavPipeline::MakeErrata80State() const
{
    return {.renderTargetCount = GraphicsState().colorTargetCount,
            .depthTest = m_regs.depth.test,
            .stencilTest = m_regs.stencil.test,
            .earlyDepth = m_fragmentShaderInactive,
            .fragmentOutputMask = m_hwProgram->FragmentRegs().outputMasks};
}

const TavSettings& TavPipeline::Settings() const { return AsTav(Device())->Settings(); }

std::span<const ZelGfxPass> TavPipeline::Passes() const
{
    // Render stays first, so that taking one element leaves out binning. Compute pipelines get the
    // render pass alone.
    static constexpr ZelGfxPass All[] = {ZelGfxPassRender, ZelGfxPassBinning};
    const bool binning = Type() == ZelPipelineTypeGraphics && Settings().UsesVisibilityPass();
    return std::span(All).first(binning ? 2 : 1);
}

const ZelcFragmentMetadata* TavPipeline::FragmentShader() const
{
    const MRK_METADATA_HWSHADER* shader = m_hwProgram->Shader(ZelHwShaderFragment);
    return shader ? &shader->fragment : nullptr;
}

void TavPipeline::InitConstantRegs()
{
    m_regs.clip = {.bit6 = true, .bit7 = true};

    const float halfWidth = 0.5f * Settings().LineWidthRangeMin;
    // Half the line width in quarter units, limited to 8 bits: a width of 1 gives 0.5 x 4 = 2,
    // before the half added for rounding.
    m_regs.polygon = {.lineHalfWidth = SaturateToUnsigned(halfWidth * 4 + 0.5f, 8), .bit13 = true};

    m_regs.passes[ZelGfxPassRender].rasterControl = TavRasterControl{.bit3 = true}.Pack();
    m_regs.passes[ZelGfxPassBinning].rasterControl = TavRasterControl{.binningPass = true, .bit3 = true}.Pack();
}

void TavPipeline::FinalizeColorState()
{
    const TavFragmentProgramRegs& program = m_hwProgram->FragmentRegs();
    const uint32_t count = GraphicsState().colorTargetCount;
    // The target count is ORed into the program's word, which works only while the program leaves
    // that field at zero. The same holds for the next register.
    m_regs.outputControl = program.outputControl | TavFsOutputControl{.targetCount = count}.Pack();
    m_regs.rbOutputControl = program.rbOutputControl | TavRbFsOutputControl{.targetCount = count}.Pack();
    std::copy_n(program.outputRegisters.begin(), count, m_regs.outputRegisters.begin());

    const ZelMultisampleState& multisample = GraphicsState().multisample;
    // Both blend registers are assigned whole here, before the loop below, because
    // FinalizeColorTarget ORs a bit for each target into them.
    m_regs.spBlend = {.bit8 = true, .alphaToCoverage = multisample.alphaToCoverage};
    m_regs.rbBlend = {.bit8 = true,
                      .alphaToCoverage = multisample.alphaToCoverage,
                      .alphaToOne = multisample.alphaToOne,
                      .sampleMask = multisample.sampleMask};

    for (uint32_t i = 0; i < count; i++)
        FinalizeColorTarget(i);
}

void TavPipeline::FinalizeColorTarget(uint32_t index)
{
    const ZelGraphicsStateInfo& state = GraphicsState();
    const auto& [format, blend, writeMask] = state.colorTargets[index];
    const bool isInteger = ZpxIsInteger(format);
    // On devices with this workaround an integer target is treated as not blending at all, so it
    // also sets no blend factors and no target bit on account of blending.
    const bool blends =
        blend.enable && !(isInteger && AsTav(Device())->Workarounds().Errata74DisableBlendForIntFormats());

    m_regs.outputFormats[index] = TavFsOutputFormat::Of(format, Settings().TpFormatVariant).Pack();
    m_regs.targetControls[index] = {.blend = blends,
                                    .logicOp = state.logicOp.enable,
                                    .rop = ZelToTavRopCode(state.logicOp.op),
                                    .writeMask = writeMask};
    if (blends) {
        m_regs.targetBlends[index] = {.srcColorFactor = ZelToTavBlendFactor(blend.srcColor),
                                      .colorOp = ZelToTavBlendEquation(blend.colorOp),
                                      .dstColorFactor = ZelToTavBlendFactor(blend.dstColor),
                                      .srcAlphaFactor = ZelToTavBlendFactor(blend.srcAlpha),
                                      .alphaOp = ZelToTavBlendEquation(blend.alphaOp),
                                      .dstAlphaFactor = ZelToTavBlendFactor(blend.dstAlpha)};
        m_regs.spBlend.targets |= Bit(index);
        m_backendFlags.blends = true;
    }
    // Wider than the spBlend mask, which holds blending targets only. With XOR and no blending,
    // target 1 sets bit 1 here and nothing there. ReadsDestination tests this mask.
    if (blends || LogicOpReadsDestination(state.logicOp)) m_regs.rbBlend.targets |= Bit(index);
    if (isInteger && state.multisample.samples >= 2) m_backendFlags.multisampledIntegerTarget = true;
}

void TavPipeline::FinalizeRasterState()
{
    const ZelRasterState& raster = GraphicsState().raster;
    // The two flags are tested apart, so VK_CULL_MODE_FRONT_AND_BACK sets both fields.
    m_regs.polygon.cullFront = raster.cullMode & VK_CULL_MODE_FRONT_BIT;
    m_regs.polygon.cullBack = raster.cullMode & VK_CULL_MODE_BACK_BIT;
    m_regs.polygon.clockwise = !raster.counterClockwise;
    m_regs.polygon.depthBias = raster.depthBias;
    m_regs.polygonMode = {.kind = PolygonKind(raster.polygonMode), .enable = Settings().FeatureFillModeNonSolid};
}

void TavPipeline::FinalizeMultiSampleState()
{
    const ZelGraphicsStateInfo& state = GraphicsState();
    const bool hasTargets = state.colorTargetCount != 0 || state.depthStencilFormat != ZPX_FORMAT_UNKNOWN;
    // With neither colour targets nor a depth format the sample count of the state is ignored: 0
    // goes into the code, and the destination counts as single-sampled.
    const uint32_t samples = hasTargets ? state.multisample.samples : 0;
    m_regs.sampleCode = TavSampleCode(samples);
    m_regs.dstSamples = {.code = m_regs.sampleCode, .singleSampled = samples < 2};

    m_regs.launch = m_hwProgram->LaunchRegs();
    const ZelcFragmentMetadata* shader = FragmentShader();
    if (!shader) {
        // Without a fragment shader no system value may be delivered, so every slot gets the
        // no-register mark, and the input controls below are not taken from the program.
        m_regs.systemValueRegisters.fill(TavNoShaderRegisters);
        return;
    }

    const TavFragmentProgramRegs& program = m_hwProgram->FragmentRegs();
    m_regs.rasterInputControl = program.rasterInputControl;
    m_regs.rbInputControl0 = program.rbInputControl0;
    m_regs.rbInputControl1 = program.rbInputControl1;
    // These are copies, so ConvertToSampleShading can change them for this pipeline while the
    // program's own values stay as they are.
    m_regs.systemValueRegisters = program.systemValueRegisters;

    const bool alreadyPerSample =
        (m_regs.rbInputControl1 & TavFsSampleId) || (m_regs.rbInputControl1 & TavFsRatePerSample) == TavFsRatePerSample;
    if (state.multisample.sampleShading && !alreadyPerSample) ConvertToSampleShading(*shader);
}

// Has the per-sample interpolators deliver into the registers where the shader expects the centre and the centroid.
void TavPipeline::ConvertToSampleShading(const ZelcFragmentMetadata& shader)
{
    struct Conversion {
        ZelcInterpolator interpolator; // also its byte of the second system-value register
        uint32_t from;
        uint32_t to;
        uint32_t toByte; // of the third
    };
    static constexpr Conversion Conversions[] = {
        {ZelcCenterPerspective, TavFsCenterPerspective, TavFsSamplePerspective, 0},
        {ZelcCenterLinear, TavFsCenterLinear, TavFsSampleLinear, 1},
        {ZelcCentroidPerspective, TavFsCentroidPerspective, TavFsSamplePerspective, 0},
        {ZelcCentroidLinear, TavFsCentroidLinear, TavFsSampleLinear, 1},
    };

    m_regs.rbInputControl1 |= TavFsRatePerSample;
    std::array<uint32_t, 3>& registers = m_regs.systemValueRegisters;
    for (const auto& [interpolator, from, to, toByte] : Conversions) {
        // An interpolator that the shader does not use is skipped, which leaves its bytes alone.
        // For a used perspective centre, the centre bit gives way to the sample bit in both
        // controls, its byte in word 1 is marked unused, and byte 0 of word 2 receives the
        // register the shader reads the centre from.
        if (!(m_regs.rbInputControl0 & from)) continue;
        m_regs.rbInputControl0 = (m_regs.rbInputControl0 & ~from) | to;
        m_regs.rasterInputControl = (m_regs.rasterInputControl & ~from) | to;
        registers[1] = WithByte(registers[1], interpolator, TavNoShaderRegister);
        registers[2] = WithByte(registers[2], toByte, shader.interpolatorRegisters[interpolator]);
    }
}

void TavPipeline::FinalizeVertexState(ZelGfxPass pass)
{
    const ZelGraphicsStateInfo& state = GraphicsState();
    // Primitive control and restart index are set before the early return below, so they are up to
    // date even when the vertex stream is not this pipeline's own.
    m_regs.passes[pass].primitiveControl = m_hwProgram->VertexRegs(pass).primitiveControl |
                                           TavPrimitiveControl{.primitiveRestart = state.primitiveRestart}.Pack();
    m_regs.restartIndex = state.restartIndex;

    const MRK_METADATA_HWSHADER* shader = m_hwProgram->Shader(m_hwProgram->PassVertexStage(pass));
    // With the program and the vertex input both unchanged, the stream is borrowed from the base
    // pipeline, and no fetch registers are needed here.
    if (!shader || !OwnsVertexStream()) return;

    // Inputs have to be set before the optional optimisation, which works on the fetch
    // instructions made from them. Each pass has its own set, as its vertex shader may read
    // different inputs.
    m_vfdRegs[pass].SetInputs({shader->vertex.inputs, shader->vertex.inputCount}, state.vertexInput);
    if (Settings().OptimizeFetchInstructions) m_vfdRegs[pass].OptimizeFetchInstructions();
}

// Compute has no fixed-function state to merge in, so the program's registers are taken over
// unchanged.
void TavPipeline::FinalizeComputeState() { m_computeRegs = m_hwProgram->ComputeRegs(); }
