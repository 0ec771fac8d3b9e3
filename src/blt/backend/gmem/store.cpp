// TavBltDevice: storing a bin of an attachment from GMEM into memory. The same packets are replayed for every bin.
#include "blt/backend/engines.h"
#include "blt/backend/fill/resolve_clears.h"
#include "blt/backend/gmem/load_store.h"

namespace {

// The attachment id decides this, not the format. ClearOf and TavCanClearWithStore both rely on it
// to choose between the colour and the depth clear description.
bool StoresColor(const BltExecStore& store)
{
    return !IsAnyOf(store.bufferId, BltBufferId::Depth, BltBufferId::Stencil);
}

// ---- Resolve engine ----

// What the bin is cleared to as it is stored.
struct StoreClear {
    // Which channels the clear touches. For depth and stencil it is built from the write flags.
    uint32_t mask = 0;
    TavColorFillValue value = {};
    uint32_t words = 0; // of the value; 0: no clear
};

// A result with words == 0 means a plain store. That happens without the flag, and also with the
// flag set when the description matching the attachment is null: a depth store with only a
// colorClear clears nothing.
StoreClear ClearOf(const BltExecStore& store)
{
    if (!store.flags.clearOnStore) return {};

    if (const BltExecColorFill* clear = store.colorClear; clear && StoresColor(store)) {
        // Colour takes its mask, value and word count from the format of the GMEM surface, while
        // depth takes its value from the format in the clear description and always uses one word.
        const _ZPXPIXELFORMAT format = store.gmemSurface.format;
        return {TavGetColorFillMask(format, clear->channelMask), TavGenerateResolveColorFillValue(clear->color, format),
                TavResolveColorFillWords(format)};
    }
    if (const BltExecDepthFill* clear = store.depthClear; clear && !StoresColor(store)) {
        const BltDepthFillFlags& flags = clear->flags;
        const uint32_t value = TavGenerateDepthFillResolveValue(clear->gmemDepthSurface.format, flags.writeDepth,
                                                                clear->depth, clear->stencil);
        return {TavDepthClearMask(flags.writeDepth, flags.writeStencil, flags.separateStencil), {value}, 1};
    }
    return {};
}

// Only a store of the stencil attachment asks for the separate stencil plane; a depth store binds
// the surface as it is.
TavResolveSource SourceOf(const BltExecStore& store)
{
    return TavResolveSource::Of(store.gmemSurface, store.bufferId == BltBufferId::Stencil);
}

// Has to count exactly the packets that TavExecStoreResolve writes, so a packet added there needs
// its size here. The source is bound once, everything else is repeated for each plane of the GMEM
// format.
uint32_t SizeOfStoreResolve(const TavBltDevice& device, const BltExecStore& store)
{
    const uint32_t clearWords = ClearOf(store).words;
    // The three single-register writes are RbDstSamples, ResolveControl and ResolveBufferId. The
    // clear value is a packet of its own, counted only when there is a clear, since the writer
    // leaves it out otherwise.
    const uint32_t perPlane = device.SizeOfSetResolveBuffer(store.memSurface.flags.compressed) + 3 * Pm4Type4Size(1) +
                              (clearWords != 0 ? Pm4Type4Size(clearWords) : 0) + TavSizeOfBinSizeWord(device) +
                              Pm4EventWithStoreSize;
    return SourceOf(store).SizeOfBind() + ZpxPlaneCount(store.gmemSurface.format) * perPlane;
}

// Binds the bin once, then programs a destination and fires one resolve event per plane. The event
// comes last in each pass because it acts on the registers written before it.
void TavExecStoreResolve(TavBltDevice& device, const BltExecStore& store, Pm4Writer& out)
{
    const BltSurface& gmem = store.gmemSurface;
    const TavResolveSource source = SourceOf(store);
    const StoreClear clear = ClearOf(store);
    // Downsampling is requested only from several samples to one: 4 to 1 sets it, while 4 to 4 and
    // 1 to 1 copy the samples as they are.
    const TavResolveControl control = {.clearOnStore = clear.words != 0,
                                       .downsample = gmem.samples > 1 && store.memSurface.samples == 1,
                                       .clearMask = clear.mask};

    source.Bind(device, out);
    for (uint32_t plane = 0; plane < ZpxPlaneCount(gmem.format); plane++) {
        device.SetResolveBuffer(out, store.memSurface, plane);
        // The sample code comes from the GMEM side, also when the memory surface has a single
        // sample.
        device.SetReg(out, TavReg::RbDstSamples, TavDstSampleCode(gmem.samples));
        device.SetReg(out, TavReg::ResolveControl, control);
        if (control.clearOnStore) out.RegArray(TavReg::ResolveClearValue, std::span(clear.value).first(clear.words));
        // Selects which plane of the bound source this event reads; the binding itself does not
        // change between planes.
        device.SetReg(out, TavReg::ResolveBufferId, TavResolveBufferOf(source.buffer, plane));
        TavWriteBinSizeWord(device, out, gmem, false);
        out.Event(Pm4EventResolve, device.ScratchAddress());
    }
}

// ---- 2D engine: never offered, but a client may name it ----

uint32_t SizeOfStoreT2D(const TavBltDevice& device, const BltExecStore& store)
{
    // The render mode is counted twice, for the packet that enters the 2D blit and the one that
    // ends it. TavT2dBlitSize(1) covers the single rectangle.
    return 2 * TavT2dRenderModeSize + device.SizeOfSetT2dControl() +
           device.SizeOfSetT2dDstBuffer(store.memSurface.flags.compressed) +
           device.SizeOfSetupT2dCscMatrix(device.TavT2dGetCscMatrix(store.gmemSurface, store.memSurface)) +
           device.SizeOfSetT2dSrcTexture() + device.SizeOfSetT2dSpOutputInfo() + device.SizeOfGrasT2dPartitionCntl0() +
           TavSizeOfBinSizeWord(device) + TavT2dBlitSize(1);
}

// All state is written between entering the render mode and TavBeginT2dBlit; the rectangle words
// must follow that call directly, because it has announced one rectangle.
void TavExecStoreT2D(TavBltDevice& device, const BltExecStore& store, Pm4Writer& out)
{
    constexpr TavRegT2dMode Mode = TavRegT2dMode::Mode3;
    const BltSurface& gmem = store.gmemSurface;
    const BltSurface& memory = store.memSurface;
    // Without a rectangle this draws the whole memory surface, whereas the engine test in
    // HwGetEngineSupportStore assumes the padded size.
    const BltRect rect = store.rect ? *store.rect : TavWholeRect(memory);

    out.Op(Pm4OpSetRenderMode, TavT2dRenderMode(Mode));
    device.SetT2dControl(out, TavT2dResolveControl(device, gmem, memory));
    device.SetT2dDstBuffer(out, memory);
    device.SetupT2dCscMatrix(out, device.TavT2dGetCscMatrix(gmem, memory));
    device.SetT2dSrcTexture(out, gmem, false, false);
    device.SetT2dSpOutputInfo(out, gmem, memory, false, Mode);
    device.TavWriteGrasT2dPartitionCntl0(out, Mode, &gmem, memory, rect.top, rect.top);
    TavWriteBinSizeWord(device, out, gmem, true);
    TavBeginT2dBlit(out, Mode, 1);
    // Source and destination share one rectangle, so the bin lands at its own coordinates and is
    // never scaled.
    out.Copy(device.SetupT2dDrawRect({.src = &gmem, .dst = &memory, .srcRect = &rect, .dstRect = &rect})->rect.Words());
    out.Op(Pm4OpSetRenderMode, Pm4RenderMode::EndBlit2D);
}

// ---- 3D engine: the whole image is drawn, cut to the bin by the bin scissor that is in force ----

constexpr TavBltExecuteFlags DrawFlags = {.noBinScissor = true, .noFrameBufferDimension = true};

// What decides how a store is drawn; the setup and the store must agree on it.
struct StoreSampling {
    // Built from a BltSetupStore or a BltExecStore, so that both reach the same program and
    // sampler through the same code. This holds only if the setup's sample counts and format are
    // those of the surfaces stored later; its format stands for the memory surface's.
    uint32_t gmemSamples;
    uint32_t memorySamples;
    _ZPXPIXELFORMAT format;

    explicit StoreSampling(const BltSetupStore& setup)
        : gmemSamples(setup.srcSamples), memorySamples(setup.dstSamples), format(setup.format)
    {
    }
    explicit StoreSampling(const BltExecStore& store)
        : gmemSamples(store.gmemSurface.samples), memorySamples(store.memSurface.samples),
          format(store.memSurface.format)
    {
    }

    // Any difference in sample count is a resolve. With 4 samples in GMEM and 1 in memory, a
    // format that can be averaged leaves the work to the sampled read, and an integer or depth
    // format to a shader of its own.
    bool Resolves() const { return gmemSamples != memorySamples; }
    bool ResolvesInShader() const { return Resolves() && !TavCanAverage(format); }
    // The R8 sRGB program encodes with constants of its own, which the store loads as a copy does.
    bool EncodesSrgb() const { return Program() == TavBltShaderProgramCopyR8Srgb; }

    // Equal counts copy: 4 to 4 takes the multisample copy, 1 to 1 the plain one. Neither is the
    // R8 sRGB program, so EncodesSrgb can be true only for a store that resolves.
    TavBltShaderProgram Program() const
    {
        if (Resolves()) return GetResolveShader(format);
        return gmemSamples > 1 ? TavBltShaderProgramCopyMsaa : TavBltShaderProgramCopy;
    }

    // A resolving shader gets the default sampler state. TavExecStore3D reads normalizedCoords
    // from here for its vertices as well, so the coordinates always match the sampler that the
    // setup programmed.
    TavBltTexSamplerState Sampler() const
    {
        if (ResolvesInShader()) return {};
        return {.wrap = TavBltWrap::Repeat, .normalizedCoords = true, .word1Bit7 = Resolves()};
    }
};

// Both the size and the draw go through this function, so they see the same rewritten formats. Raw
// formats are tried only when no resolving shader is used, since such a shader depends on how the
// samples are interpreted.
TavCopySurfaces DrawnSurfaces(const BltExecStore& store)
{
    TavCopySurfaces surfaces(store.gmemSurface, store.memSurface);
    if (StoreSampling(store).ResolvesInShader()) {
        surfaces.DrawDepthAsColor();
    } else {
        TavUseRawBinFormats(surfaces.dst, surfaces.src);
    }
    return surfaces;
}

uint32_t SizeOfStore3D(const TavBltDevice& device, const BltExecStore& store)
{
    const StoreSampling sampling(store);
    return (sampling.ResolvesInShader() ? device.SizeOfLoadConstants(1) : 0) +
           (sampling.EncodesSrgb() ? device.SizeOfLoadSrgbConstants() : 0) + device.SizeOfRasterSetup() +
           device.SizeOfSetColorBuffer(DrawnSurfaces(store).dst, BltLibEngine3D) + device.SizeOfSetTextureResource() +
           Pm4WaitForIdleSize + device.SizeOfExecute3DBlt(DrawFlags, 1);
}

// Looks up the program before writing anything, so a missing one fails with no packets written. It
// relies on HwSetupStore for blend, sampler, depth and VPC state and writes only the rest.
BltResult TavExecStore3D(TavBltDevice& device, const BltExecStore& store, Pm4Writer& out)
{
    const StoreSampling sampling(store);
    TavBltShaderPgm* program = device.GetShaderProgram(sampling.Program());
    if (!program) return BltErrorNoShaderProgram;

    const auto [gmem, memory] = DrawnSurfaces(store);
    if (sampling.ResolvesInShader()) {
        // The resolving shader is given the size of the GMEM surface; the upper two constants are
        // zero in the resolve of msaa.cpp, which uses the same family of shaders.
        const float constants[] = {1, 1, static_cast<float>(gmem.width), static_cast<float>(gmem.height)};
        device.LoadPixelConstants(out, *program, constants);
    } else if (sampling.EncodesSrgb()) {
        device.LoadSrgbConstants(out, *program);
    }
    device.RasterSetup(out, TavBltRasterState::ForTarget(memory, *program));
    device.SetColorBuffer(out, 0, {.program = program, .surface = &memory});
    device.SetTextureResource(out, 0, gmem, {.other = &memory, .patch = store.patch});
    out.Op(Pm4OpWaitForIdle);

    // One rectangle serves as texture and destination area, so every pixel reads its own position.
    // store.rect plays no part here.
    const std::array whole = {BltRect::OfSize(memory.width, memory.height)};
    device.Execute3DBlt(out, {.flags = DrawFlags,
                              .vtx = {.texCoordSets = 1,
                                      .normalizeTexCoords = sampling.Sampler().normalizedCoords,
                                      .constOffset = program->VertexConstantOffset(),
                                      .texRects = {whole},
                                      .dstRects = whole,
                                      .texSurface = &gmem,
                                      .dstSurface = &memory}});
    return BltSuccess;
}

// ---- Templates: only the resolve engine has any ----

void TavGetPregeneratedStoreBlt(const TavBltTemplates& templates, BltExecStore& store)
{
    // Generic because the two templates may differ in type. An unsupported store returns early and
    // leaves store.pregenerated untouched; otherwise the template is patched with this store's
    // surfaces before it is handed out.
    const auto select = [&store](auto& prepared) {
        if (!prepared.Supported(store)) return;
        prepared.SetBufferInfo(store.gmemSurface, store.memSurface);
        prepared.SetDimensions(store.gmemSurface, store.memSurface);
        TavHandOutTemplate(prepared, store.flags.copyTemplate, store.pregenerated);
    };
    if (store.flags.clearOnStore) {
        select(*templates.clearOnStore);
    } else {
        select(*templates.colorStore);
    }
}

} // namespace

// Alignment is required first, in every plane. With differing sample counts the answer is then
// whether the engine can average the format. With equal counts depth and stencil always pass, and
// colour passes unless it maps to TavFormatRgb8Unorm.
bool TavCanUseResolveStore(uint32_t gmemSamples, uint32_t memorySamples, _ZPXPIXELFORMAT format, const BltRect& rect)
{
    if (!TavRectAlignedInAllPlanes(rect, format)) return false;
    if (gmemSamples != memorySamples) return TavResolveEngineAverages(format);
    return ZpxIsDepthOrStencil(format) || TavZpxFormatToRbColorFormat(format, false) != TavFormatRgb8Unorm;
}

// A missing clear description gives false. The clear is tested as one that covers the whole bin,
// with the store's rectangle as its only area.
bool TavCanClearWithStore(const TavBltDevice& device, const BltExecStore& store, const BltRect& rect)
{
    const BltSurface& memory = store.memSurface;
    const TavClearArea bin = {.rects = {&rect, 1}, .gmemTarget = true, .wholeBin = true};
    if (StoresColor(store))
        return store.colorClear && TavCanUseResolveColorClear(device, *store.colorClear, memory, bin);
    return store.depthClear && TavCanUseResolveDepthClear(device, *store.depthClear, memory, memory, bin);
}

// Besides adding engines it may fill in store.pregenerated, which is why the store is not const. A
// multisampled memory surface can get only the resolve engine, because the 3D test wants one
// sample.
uint32_t TavBltDevice::HwGetEngineSupportStore(BltEngineList engines, BltExecStore& store,
                                               BltClearOnStoreSurfaces* clears) const
{
    const BltSurface& memory = store.memSurface;
    const BltRect rect = store.rect ? *store.rect : TavPaddedRect(memory);
    const bool canResolve = TavCanUseResolveStore(store.gmemSurface.samples, memory.samples, memory.format, rect);
    // The caller may pass null. The answer is all or nothing, and All also requires that the
    // resolve engine can do the store, since the clear is part of its resolve.
    if (clears) {
        const bool canClear = canResolve && store.flags.clearOnStore && TavCanClearWithStore(*this, store, rect);
        *clears = canClear ? BltClearOnStoreSurfaces::All : BltClearOnStoreSurfaces::None;
    }

    TavEngineOffers offers(engines);
    if (offers.Add(BltLibEngineResolve, canResolve) && store.flags.selectTemplate)
        TavGetPregeneratedStoreBlt(m_templates, store);
    offers.Add(BltLibEngineT2D, TavCanUseT2DStore());
    offers.Add(BltLibEngine3D, TavCanUse3DStore(memory.samples));
    return offers.Count();
}

// Must mirror HwSetupStore: the shader load, then the four pieces of state. Engines without a
// program need no setup and take no space.
uint32_t TavBltDevice::HwSizeOfSetupStore(const BltSetupStore& setup)
{
    if (!TavEngineUsesProgram(setup.engine)) return 0;
    return SizeOfShaderLoad(StoreSampling(setup).Program()) + SizeOfSetupBlendState() + SizeOfSetTextureSampler() +
           SizeOfSetupDepthState() + SizeOfSetVpcReplacementMode(1);
}

// Writes the state that stays the same from bin to bin, so that it need not be repeated in each
// HwExecStore.
BltResult TavBltDevice::HwSetupStore(const BltSetupStore& setup)
{
    if (!TavEngineUsesProgram(setup.engine)) return BltSuccess;

    const StoreSampling sampling(setup);
    return TavWriteProgramSetup(
        *this, *setup.cursor, [&] { return HwSizeOfSetupStore(setup); }, sampling.Program(),
        [&](Pm4Writer& out, TavBltShaderPgm&) {
            SetupBlendState(out, {});
            SetTextureSampler(out, 0, sampling.Sampler());
            SetupDepthState(out, {});
            SetVpcReplacementMode(out, 1);
        });
}

uint32_t TavBltDevice::HwSizeOfExecStore(BltExecStore& store)
{
    switch (store.engine) {
    case BltLibEngineResolve: return SizeOfStoreResolve(*this, store);
    case BltLibEngineT2D: return SizeOfStoreT2D(*this, store);
    default: return SizeOfStore3D(*this, store);
    }
}

// The cursor moves only at Advance, after everything is written; a failing 3D store returns before
// that.
BltResult TavBltDevice::HwExecStore(BltExecStore& store)
{
    TavCursorWriter out(*store.cursor, [&] { return HwSizeOfExecStore(store); });
    switch (store.engine) {
    case BltLibEngineResolve: TavExecStoreResolve(*this, store, out); break;
    case BltLibEngineT2D: TavExecStoreT2D(*this, store, out); break;
    default: ZEL_TRY(TavExecStore3D(*this, store, out));
    }
    out.Advance();
    return BltSuccess;
}
