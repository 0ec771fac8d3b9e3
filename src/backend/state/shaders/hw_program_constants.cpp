// The loads that fill the constant files of a hardware program's shaders.

#include "backend/state/device.h"
#include "backend/state/shaders/hw_program.h"
#include "backend/state/workarounds.h"
#include "device/memory/mem_obj.h"

namespace {

// In vec4s.
constexpr uint32_t ViewStateSource = 8;
// The vec4 right behind the view state. WriteViewState and WriteDrawParamState each load one vec4,
// so neither block can grow without moving the other.
constexpr uint32_t DrawParamSource = 9;

// In words. A load names its source instead of carrying the data, so its packet has the same size
// for driver constants, memory and uniform buffers, and a load count times this gives a stream
// size.
constexpr uint32_t LoadSize = Pm4OpSize<Pm4LoadStateControl, Pm4LoadStateFrom>;

// The render and the binning vertex shader both take the default and so share one block. A new
// stage type would land there too unless it gets a case.
Pm4StateBlock ZelShaderTypeToHlsqSpBlock(ZelCompiledHwShaderType type)
{
    switch (type) {
    case ZelHwShaderFragment: return Pm4StateBlock::PixelShader;
    case ZelHwShaderGeometry: return Pm4StateBlock::GeometryShader;
    case ZelHwShaderTessEvaluation: return Pm4StateBlock::TessEvaluationShader;
    case ZelHwShaderTessControl: return Pm4StateBlock::TessControlShader;
    case ZelHwShaderCompute: return Pm4StateBlock::ComputeShader;
    default: return Pm4StateBlock::VertexShader;
    }
}

// Emits one load packet of LoadSize words. Both destination and vec4s count vec4s, so callers that
// hold word counts must divide by 4 first.
void Load(Pm4Writer& out, ZelCompiledHwShaderType type, uint32_t destination, uint32_t vec4s, Pm4LoadSource source,
          Pm4LoadStateFrom from)
{
    out.Op(Pm4OpLoadState, Pm4LoadStateControl{destination, source, ZelShaderTypeToHlsqSpBlock(type), vec4s}, from);
}

// The source is a vec4 index into the driver constants, not an address, so the packet stays valid
// when the values behind it change.
void LoadDriverConstants(Pm4Writer& out, ZelCompiledHwShaderType type, uint32_t destination, uint32_t vec4s,
                         uint32_t source)
{
    Load(out, type, destination, vec4s, Pm4LoadSource::DriverConstants,
         Pm4LoadStateFrom::DriverConstants(Pm4StateType::Constants, source));
}

} // namespace

// A stage without a shader gives an empty span, so loops over the entries need no check of their
// own. The span only views the shader's array and must not outlive it.
std::span<const ZelcConstantEntry> TavHwProgram::ConstantEntries(ZelCompiledHwShaderType type) const
{
    if (!Shader(type)) return {};
    return {Shader(type)->constantEntries, Shader(type)->constantEntryCount};
}

// Counts the loads by kind, which the SizeOf methods later multiply by LoadSize, so it has to run
// before any stream is sized. The stage must have a shader. The counters are added to and not
// reset, so a second call for the same stage would double them.
void TavHwProgram::ProcessConstantCacheEntries(ZelCompiledHwShaderType type)
{
    Stage& stage = m_stages[type];
    stage.loadsImmediateAddress = (stage.shader->constantFlags & ZelcNoImmediateAddress) == 0;
    for (const ZelcConstantEntry& entry : ConstantEntries(type)) {
        switch (entry.kind) {
        case ZelcConstantIgnored: break;
        case ZelcConstantImmediate: stage.immediateLoads++; break;
        case ZelcConstantPush: stage.pushConstantLoads++; break;
        // Any other kind is the index of a uniform buffer, which WriteUboImcb passes on as such.
        default: stage.uniformLoads++;
        }
    }
}

// The stages that run in a pass.
std::span<const ZelCompiledHwShaderType> TavHwProgram::PassStages(ZelGfxPass pass) const
{
    static constexpr ZelCompiledHwShaderType Compute[] = {ZelHwShaderCompute};
    static constexpr ZelCompiledHwShaderType Render[] = {ZelHwShaderVertex, ZelHwShaderFragment};
    static constexpr ZelCompiledHwShaderType Binning[] = {ZelHwShaderBinningVertex};

    // A compute program has its one stage in the render pass and none in the binning pass, whose
    // constant streams therefore come out empty.
    if (Kind() == ZelPipelineTypeCompute) return std::span(Compute).first(pass == ZelGfxPassRender ? 1 : 0);
    if (pass == ZelGfxPassRender) return Render;
    if (PassVertexStage(pass) == ZelHwShaderBinningVertex) return Binning;
    // Without a binning variant the binning pass runs the render pass's vertex shader, the first
    // entry of the list, and leaves out the fragment shader.
    return std::span(Render).first(1);
}

// Calls the member function that the caller picked for each stage of the pass. Push constants,
// view state, draw parameters and uniform loads share this sum.
uint32_t TavHwProgram::SizeOfPass(ZelGfxPass pass, StageSizer sizeOf) const
{
    uint32_t size = 0;
    for (const ZelCompiledHwShaderType type : PassStages(pass))
        size += (this->*sizeOf)(type);
    return size;
}

// Sizes count every constant entry, even one that needs no load. The GPU runs the words left over too, and a zero is
// no packet.
void TavHwProgram::PadUnusedLoads(Pm4Writer& out, const uint32_t* end)
{
    // The writer must not have passed the end, since the difference is unsigned.
    const auto unused = static_cast<uint32_t>(end - out.Position());
    // What remains can only be whole loads that were counted and then skipped for having size 0.
    // Any other remainder means that a size function and its writer disagree.
    assert(unused % LoadSize == 0);
    if (unused != 0) out.Filler(unused);
}

// ---- Loads in the state stream ----

uint32_t TavHwProgram::SizeOfLoadInternalCb(ZelCompiledHwShaderType type) const
{
    const Stage& stage = m_stages[type];
    if (!stage.shader || stage.shader->immediateSize == 0) return 0;
    // The address takes a packet with four words of payload, one vec4, while each entry takes a
    // plain load.
    return (stage.loadsImmediateAddress ? Pm4LoadStateSize(4) : 0) + stage.immediateLoads * LoadSize;
}

void TavHwProgram::LoadInternalCb(Pm4Writer& out, ZelCompiledHwShaderType type) const
{
    // Covers a missing shader and one without immediates, so the stage's buffer offset is not used
    // for either.
    if (SizeOfLoadInternalCb(type) == 0) return;

    const uint64_t immediates = m_shaderBuffer->GpuAddress() + m_stages[type].immediatesOffset;
    if (m_stages[type].loadsImmediateAddress) {
        // Puts the address itself into a constant, inline in the packet. Two zero words fill up
        // the vec4, as units is 1.
        out.LoadState({.offset = ZelcImmediateAddressConstant, .block = ZelShaderTypeToHlsqSpBlock(type), .units = 1},
                      Pm4StateType::Constants, Pm4Address{immediates}, 0, 0);
    }
    for (const ZelcConstantEntry& entry : ConstantEntries(type)) {
        if (entry.kind != ZelcConstantImmediate || entry.size == 0) continue;
        // The source counts 32-bit words, so source 8 lies 32 bytes into the immediates.
        const uint64_t address = immediates + entry.source * sizeof(uint32_t);
        // Immediate entries give destination and size in words, unlike the other kinds:
        // destination 20 and size 8 become vec4 5 and 2 vec4s. The address is rounded down to a
        // vec4 boundary, so one ending in 0x18 becomes 0x10.
        Load(out, type, entry.destination / 4, entry.size / 4, Pm4LoadSource::Memory,
             Pm4LoadStateFrom::Memory(Pm4StateType::Constants, AlignDown(address, 16)));
    }
}

uint32_t TavHwProgram::SizeOfWriteUboImcb(ZelCompiledHwShaderType type) const
{
    return m_stages[type].uniformLoads * LoadSize;
}

void TavHwProgram::WriteUboImcb(Pm4Writer& out, ZelCompiledHwShaderType type) const
{
    for (const ZelcConstantEntry& entry : ConstantEntries(type)) {
        // Kinds below ZelcConstantIgnored are buffer indices, and the rest are handled elsewhere
        // or need no load. Destination and size are in vec4s already.
        if (entry.kind >= ZelcConstantIgnored || entry.size == 0) continue;
        Load(out, type, entry.destination, entry.size, Pm4LoadSource::UniformBuffer,
             Pm4LoadStateFrom::UniformBuffer(Pm4StateType::Constants, entry.source, entry.kind));
    }
}

uint32_t TavHwProgram::SizeOfWriteAllUboImcbs(ZelGfxPass pass) const
{
    const uint32_t loads = SizeOfPass(pass, &TavHwProgram::SizeOfWriteUboImcb);
    // The workaround is written before and after the loads, hence twice its size. With no loads
    // both copies are left out, and WriteAllUboImcbs makes the same test so that size and content
    // agree.
    return loads != 0 ? loads + 2 * m_device->Workarounds().Errata64ImcbFullUpdateSize() : 0;
}

void TavHwProgram::WriteAllUboImcbs(Pm4Writer& out, ZelGfxPass pass) const
{
    if (SizeOfWriteAllUboImcbs(pass) == 0) return;

    m_device->Workarounds().Errata64ImcbFullUpdateWrite(out);
    for (const ZelCompiledHwShaderType type : PassStages(pass))
        WriteUboImcb(out, type);
    m_device->Workarounds().Errata64ImcbFullUpdateWrite(out);
}

// ---- Loads that run again whenever their data changes, and so have streams of their own ----

uint32_t TavHwProgram::SizeOfWritePushConstants(ZelCompiledHwShaderType type) const
{
    return m_stages[type].pushConstantLoads * LoadSize;
}

void TavHwProgram::WritePushConstants(Pm4Writer& out, ZelCompiledHwShaderType type) const
{
    // Skips the same empty entries that the size still counts. GenerateConstantStreams fills the
    // gap behind the last stage.
    for (const ZelcConstantEntry& entry : ConstantEntries(type)) {
        if (entry.kind == ZelcConstantPush && entry.size != 0)
            LoadDriverConstants(out, type, entry.destination, entry.size, entry.source);
    }
}

uint32_t TavHwProgram::SizeOfWriteViewState(ZelCompiledHwShaderType type) const
{
    return m_stages[type].viewStateConstant ? LoadSize : 0;
}

void TavHwProgram::WriteViewState(Pm4Writer& out, ZelCompiledHwShaderType type) const
{
    // The constant is optional, and an engaged value of 0 is a real destination, so the test is on
    // the optional and not on the number.
    if (const auto constant = m_stages[type].viewStateConstant)
        LoadDriverConstants(out, type, *constant, 1, ViewStateSource);
}

uint32_t TavHwProgram::SizeOfWriteDrawParamState(ZelCompiledHwShaderType type) const
{
    return m_stages[type].drawParamConstant ? LoadSize : 0;
}

void TavHwProgram::WriteDrawParamState(Pm4Writer& out, ZelCompiledHwShaderType type) const
{
    if (const auto constant = m_stages[type].drawParamConstant)
        LoadDriverConstants(out, type, *constant, 1, DrawParamSource);
}

// Builds one stream for both passes. The two member functions must belong together: sizeOf fixes
// the allocation, and write may emit at most that much for each stage. A failed allocation returns
// at once and leaves the streams of earlier passes in place.
ZelResult TavHwProgram::GenerateConstantStreams(TavProgramStream stream, StageSizer sizeOf, StageWriter write)
{
    for (const ZelGfxPass pass : {ZelGfxPassRender, ZelGfxPassBinning}) {
        ZelArray<uint32_t>& words = m_streams[pass][stream];
        ZEL_TRY(words.Allocate(Allocator(), Scope(), SizeOfPass(pass, sizeOf)));
        Pm4ExactWriter out(words.data(), words.size());
        for (const ZelCompiledHwShaderType type : PassStages(pass))
            (this->*write)(out, type);
        // The loads of all stages are packed together, so the filler for skipped entries gathers
        // at the end.
        PadUnusedLoads(out, words.data() + words.size());
    }
    return ZelSuccess;
}

ZelResult TavHwProgram::WriteAllPushConstants()
{
    return GenerateConstantStreams(TavProgramStreamPushConstants, &TavHwProgram::SizeOfWritePushConstants,
                                   &TavHwProgram::WritePushConstants);
}

ZelResult TavHwProgram::WriteAllViewState()
{
    return GenerateConstantStreams(TavProgramStreamViewState, &TavHwProgram::SizeOfWriteViewState,
                                   &TavHwProgram::WriteViewState);
}

ZelResult TavHwProgram::WriteAllDrawParamState()
{
    return GenerateConstantStreams(TavProgramStreamDrawParams, &TavHwProgram::SizeOfWriteDrawParamState,
                                   &TavHwProgram::WriteDrawParamState);
}
