// TavBltDevice: loading a bin of an attachment from memory into GMEM. The same packets are replayed for every bin.
#include "blt/backend/engines.h"
#include "blt/backend/gmem/load_store.h"

namespace {

// Setup loads this program and Exec3DLoad fetches it again by the same id, so both must use this
// constant.
constexpr TavBltShaderProgram LoadProgramId = TavBltShaderProgramCopyMsaa;

// ---- Resolve engine: the image in memory is the attachment, and GMEM the resolve buffer ----

TavResolveSource SourceOf(const BltExecLoad& load)
{
    // A memory image of pure stencil is bound as the stencil buffer. Other depth formats, packed
    // ones included, go through the depth buffer.
    return TavResolveSource::Of(load.memSurface, load.memSurface.format == ZPX_FORMAT_S8_UINT);
}

uint32_t SizeOfResolveLoad(const TavBltDevice& device, const BltExecLoad& load)
{
    // The four single-register packets are the render control, resolve control, buffer id and
    // sample count. The bin size word is counted apart, since the device's configuration can turn
    // it off.
    return SourceOf(load).SizeOfBind() + TavSizeOfBinSizeWord(device) +
           device.SizeOfSetResolveBuffer(load.gmemSurface.flags.compressed) + 4 * Pm4Type4Size(1) +
           Pm4EventWithStoreSize;
}

void ExecResolveLoad(TavBltDevice& device, const BltExecLoad& load, Pm4Writer& out)
{
    const TavResolveSource source = SourceOf(load);
    source.Bind(device, out);
    device.SetReg(out, TavReg::RbRenderCntl, source.RenderCntl());
    TavWriteBinSizeWord(device, out, load.gmemSurface, true);
    device.SetResolveBuffer(out, load.gmemSurface, 0);
    // Written even though it holds just defaults: registers keep their values, and an earlier
    // clear may have left the fill bit on.
    device.SetReg(out, TavReg::ResolveControl, TavResolveControl{});
    device.SetReg(out, TavReg::ResolveBufferId, TavResolveBufferOf(source.buffer));
    device.SetReg(out, TavReg::RbDstSamples, TavDstSampleCode(load.gmemSurface.samples));
    // The event starts the copy and must come last. No rectangle is written here, so the packets
    // hold nothing tied to one bin's position and can be replayed.
    out.Event(Pm4EventResolve, device.ScratchAddress());
}

// ---- 3D engine: the whole image is drawn, and the bin keeps its share ----

constexpr TavBltExecuteFlags DrawFlags = {.noRenderMode = true, .noFrameBufferDimension = true};

// Works on copies, so the caller's surfaces keep their formats. Depth is recast as colour first,
// because the draw writes to a colour buffer and the raw format check must compare the formats
// that will really be drawn.
TavCopySurfaces DrawnSurfaces(const BltExecLoad& load)
{
    TavCopySurfaces surfaces(load.memSurface, load.gmemSurface);
    surfaces.DrawDepthAsColor();
    TavUseRawBinFormats(surfaces.src, surfaces.dst);
    return surfaces;
}

uint32_t SizeOf3DLoad(const TavBltDevice& device, const BltExecLoad& load)
{
    // The colour buffer is sized from the adjusted destination, not from load.gmemSurface, because
    // Exec3DLoad binds the adjusted one.
    return device.SizeOfRasterSetup() + device.SizeOfSetupDepthState() +
           device.SizeOfSetColorBuffer(DrawnSurfaces(load).dst, BltLibEngine3D) + device.SizeOfSetTextureResource() +
           device.SizeOfSetVpcReplacementMode(1) + TavSizeOfBinSizeWord(device) +
           device.SizeOfExecute3DBlt(DrawFlags, 1) + Pm4WaitForIdleSize;
}

BltResult Exec3DLoad(TavBltDevice& device, const BltExecLoad& load, Pm4Writer& out)
{
    TavBltShaderPgm* program = device.GetShaderProgram(LoadProgramId);
    // The program must already have been loaded by HwSetupLoad. Without it the function returns
    // before writing any packet.
    if (!program) return BltErrorNoShaderProgram;

    const auto [memory, gmem] = DrawnSurfaces(load);
    device.RasterSetup(out, {.tiledTarget = !memory.IsLinear(), .numSamples = gmem.samples, .program = program});
    device.SetupDepthState(out, {});
    device.SetColorBuffer(out, 0, {.program = program, .surface = &gmem});
    device.SetTextureResource(out, 0, memory);
    device.SetVpcReplacementMode(out, 1);
    TavWriteBinSizeWord(device, out, gmem, false);

    // The draw is measured against the whole image, not the bin. For a 1920x1080 image and a
    // 256x256 bin, the frame and both rectangles are 1920x1080, so texels map one to one to
    // pixels; with the bin's own size the image would be laid out on the wrong scale.
    BltSurface frame = gmem;
    frame.width = memory.width;
    frame.height = memory.height;
    const std::array whole = {BltRect::OfSize(memory.width, memory.height)};
    device.Execute3DBlt(out, {.flags = DrawFlags,
                              .vtx = {.texCoordSets = 1,
                                      .constOffset = program->VertexConstantOffset(),
                                      .texRects = {whole},
                                      .dstRects = whole,
                                      .texSurface = &memory,
                                      .dstSurface = &frame}});
    // Lets the draw finish before later packets use the bin's contents.
    out.Op(Pm4OpWaitForIdle);
    return BltSuccess;
}

// ---- Template: only the resolve engine has one ----

void TavGetPregeneratedLoadBlt(TavPregeneratedResolveColorLoadBlt& prepared, BltExecLoad& load)
{
    // Unsupported loads leave the pregenerated field as it was, and the caller goes on with the
    // ordinary packets.
    if (!prepared.Supported(load)) return;
    prepared.SetBufferInfo(load.memSurface, load.gmemSurface);
    prepared.SetDimensions(load.memSurface, load.gmemSurface);
    TavHandOutTemplate(prepared, load.flags.copyTemplate, load.pregenerated);
}

} // namespace

bool TavCanUseResolveLoadBin(uint32_t samplesA, uint32_t samplesB, const BltRect& rect)
{
    // The load neither averages nor replicates samples, so the counts must agree, and the
    // rectangle must consist of whole resolve blocks.
    return samplesA == samplesB && TavRectAligned(rect);
}

uint32_t TavBltDevice::HwGetEngineSupportLoad(BltEngineList engines, BltExecLoad& load) const
{
    // Without a rectangle the padded size is tested, so an image whose visible edge is unaligned
    // can still qualify through its padding.
    const BltRect rect = load.rect ? *load.rect : TavPaddedRect(load.memSurface);
    const bool canResolve = TavCanUseResolveLoadBin(load.memSurface.samples, load.gmemSurface.samples, rect);

    TavEngineOffers offers(engines);
    if (offers.Add(BltLibEngineResolve, canResolve) && load.flags.selectTemplate)
        TavGetPregeneratedLoadBlt(*m_templates.colorLoad, load);
    // Added without conditions, so a load with differing sample counts or an unaligned rectangle
    // still has an engine to ask for.
    offers.Add(BltLibEngine3D);
    return offers.Count();
}

uint32_t TavBltDevice::HwSizeOfSetupLoad(const BltSetupLoad& setup)
{
    if (setup.engine != BltLibEngine3D) return 0;
    // Sums the three things that HwSetupLoad writes: the program, the blend state and the sampler
    // for slot 0, from which Exec3DLoad reads the image.
    return SizeOfShaderLoad(LoadProgramId) + SizeOfSetupBlendState() + SizeOfSetTextureSampler();
}

BltResult TavBltDevice::HwSetupLoad(const BltSetupLoad& setup)
{
    if (setup.engine != BltLibEngine3D) return BltSuccess;
    return TavWriteProgramSetup(
        *this, *setup.cursor, [&] { return HwSizeOfSetupLoad(setup); }, LoadProgramId,
        [this](Pm4Writer& out, TavBltShaderPgm&) {
            SetupBlendState(out, {});
            SetTextureSampler(out, 0, {});
        });
}

uint32_t TavBltDevice::HwSizeOfExecLoad(BltExecLoad& load)
{
    // Anything other than resolve counts as 3D here, the reverse of the depth fill. HwExecLoad
    // makes the same choice.
    return load.engine == BltLibEngineResolve ? SizeOfResolveLoad(*this, load) : SizeOf3DLoad(*this, load);
}

BltResult TavBltDevice::HwExecLoad(BltExecLoad& load)
{
    TavCursorWriter out(*load.cursor, [&] { return HwSizeOfExecLoad(load); });
    if (load.engine == BltLibEngineResolve) {
        ExecResolveLoad(*this, load, out);
    } else {
        // If the draw cannot be built, this returns before Advance and the caller's cursor stays
        // put.
        ZEL_TRY(Exec3DLoad(*this, load, out));
    }
    out.Advance();
    return BltSuccess;
}
