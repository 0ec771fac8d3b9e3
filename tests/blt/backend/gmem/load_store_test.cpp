// GMEM loads and stores, resolves, upsampling and decompression, run on the stand-in GPU.
#include "blt/backend/operations.h"
#include "krn/gpu_memory.h"

namespace {

// Both surfaces share one shape. The GMEM offset 0x4000 is not zero, so the tests can recognise it
// among the register values.
BltExecLoad Load(BltGpu& blt, const BltGpu::Shape& shape, BltLibEngine engine = Resolve)
{
    return {
        .flags = {}, .memSurface = blt.Surface(shape), .gmemSurface = blt.GmemSurface(shape, 0x4000), .engine = engine};
}

// Only the resolve engine takes offsets in GMEM: the others read it through its window in the address space, where
// the blit glue places a store's GMEM surface for them.
BltExecStore InWindow(BltExecStore store)
{
    // A pitch of zero marks a plane the format does not use, and its address stays untouched. The
    // base is added on each call, so a store must pass through here once at most.
    for (BltPlane& plane : store.gmemSurface.planes)
        if (plane.pitch != 0) plane.gpuAddress += GpuMemory::GmemBase;
    return store;
}

// The memory surface is made first, because the shape's sample count is then overwritten for the
// GMEM side. Depth formats also need the buffer id; a combined depth and stencil format counts as
// depth.
BltExecStore Store(BltGpu& blt, BltGpu::Shape shape, uint32_t gmemSamples, BltLibEngine engine = Resolve)
{
    BltExecStore store = {.flags = {}, .memSurface = blt.Surface(shape), .gmemSurface = {}, .engine = engine};
    shape.samples = gmemSamples;
    store.gmemSurface = blt.GmemSurface(shape, 0x4000);
    if (ZpxIsDepthOrStencil(shape.format))
        store.bufferId = shape.format == ZPX_FORMAT_S8_UINT ? BltBufferId::Stencil : BltBufferId::Depth;
    return engine == Resolve ? store : InWindow(store);
}

// The destination repeats the source with one sample. The rectangles are left empty, which asks
// for the whole surface.
BltExecResolve MsaaResolve(BltGpu& blt, BltGpu::Shape shape, BltLibEngine engine = Draw)
{
    const BltSurface src = blt.Surface(shape);
    shape.samples = 1;
    return {.src = src, .dst = blt.Surface(shape), .srcRects = {}, .dstRects = {}, .engine = engine};
}

// The store is changed by the query when a template is requested. The clears argument is both
// input and output, and null leaves that question out.
Engines EnginesFor(BltGpu& blt, BltExecStore& store, BltClearOnStoreSurfaces* clears = nullptr)
{
    return ListEngines([&](BltEngineList list) { return blt.Device().GetEngineSupportStore(list, store, clears); });
}

Engines EnginesFor(BltGpu& blt, BltExecLoad& load)
{
    return ListEngines([&](BltEngineList list) { return blt.Device().GetEngineSupportLoad(list, load); });
}

// The setup goes out as a stream of its own first; the result holds the load's stream alone.
BltRun RunLoad(BltGpu& blt, const BltExecLoad& load)
{
    RunStep(blt, BltSetupLoad{.engine = load.engine}, &BltDevice::SizeOfSetupLoad, &BltDevice::SetupLoad);
    return RunStep(blt, load, &BltDevice::SizeOfExecLoad, &BltDevice::ExecLoad);
}

BltRun RunSetup(BltGpu& blt, const BltExecStore& store)
{
    // Filled by position: the engine, the samples in GMEM, the samples in memory, then the memory
    // format.
    const BltSetupStore setup = {store.engine, store.gmemSurface.samples, store.memSurface.samples,
                                 store.memSurface.format};
    return RunStep(blt, setup, &BltDevice::SizeOfSetupStore, &BltDevice::SetupStore);
}

BltRun RunStore(BltGpu& blt, const BltExecStore& store)
{
    RunSetup(blt, store);
    return RunStep(blt, store, &BltDevice::SizeOfExecStore, &BltDevice::ExecStore);
}

BltRun RunResolve(BltGpu& blt, const BltExecResolve& resolve)
{
    RunStep(blt, BltSetupResolve{resolve.src.format, resolve.engine}, &BltDevice::SizeOfSetupResolve,
            &BltDevice::SetupResolve);
    return RunStep(blt, resolve, &BltDevice::SizeOfExecResolve, &BltDevice::ExecResolve);
}

BltRun RunDecompress(BltGpu& blt, BltSurface src, BltLibEngine engine)
{
    // Source and destination are the same memory. Only the flags differ, so that the destination
    // is described as no longer compressed. The request points at both locals and must not leave
    // this function.
    BltSurface dst = src;
    dst.flags.compressionBit2 = dst.flags.compressionBit3 = false;
    const BltExecDecompress request = {&src, &dst, engine};
    RunStep(blt, request, &BltDevice::SizeOfSetupDecompress, &BltDevice::SetupDecompress);
    return RunStep(blt, request, &BltDevice::SizeOfExecDecompress, &BltDevice::ExecDecompress);
}

Words ColorFormats(const BltRun& run)
{
    Words formats = run.Values(TavReg::ColorBuffer);
    // The format sits in the lowest eight bits. The result has one entry for each write of the
    // register, in stream order.
    std::ranges::transform(formats, formats.begin(), GetField<0, 7>);
    return formats;
}

TEST(BltLoadStoreTest, EveryLoadAndStoreWritesWhatItReserved)
{
    // Streams of every kind of request: some ask for what the stand-in GPU cannot yet carry out.
    const GpuSkipAllowance allowance({"YCbCr", "format code 0"});
    ForEachShape([](BltGpu& blt, const BltGpu::Shape& shape) {
        RunLoad(blt, Load(blt, shape, Resolve));
        RunLoad(blt, Load(blt, shape, Draw));

        BltExecColorFill color;
        BltExecDepthFill depth;
        // The second pass stores from eight samples and clears as well, so resolving and clearing
        // are both covered for each shape.
        for (const uint32_t gmemSamples : {shape.samples, 8u}) {
            BltExecStore store = Store(blt, shape, gmemSamples);
            store.flags.clearOnStore = gmemSamples == 8;
            store.colorClear = &color;
            store.depthClear = &depth;
            for (const BltLibEngine engine : {Resolve, T2d, Draw}) {
                store.engine = engine;
                // The store is built with plain GMEM offsets. Each of the other engines gets a
                // newly shifted copy, so the base is not added twice.
                RunStore(blt, engine == Resolve ? store : InWindow(store));
            }
        }
    });
}

TEST(BltLoadStoreTest, LoadEngines)
{
    BltGpu blt;
    BltExecLoad load = Load(blt, {.width = 100, .height = 100});
    EXPECT_THAT(EnginesFor(blt, load), ElementsAre(Resolve, Draw));
    // Without a rectangle the padded size counts: 102 rows are not a multiple of 4, which rules
    // out the resolve engine.
    load.memSurface.paddedHeight = 102;
    EXPECT_THAT(EnginesFor(blt, load), ElementsAre(Draw));

    // An explicit rectangle on the grid brings the engine back although the padded height is still
    // 102.
    const BltRect rect = {16, 4, 32, 8};
    load.rect = &rect;
    load.flags.selectTemplate = true;
    EXPECT_THAT(EnginesFor(blt, load), ElementsAre(Resolve, Draw));
    EXPECT_EQ(load.pregenerated, blt.Tav().Templates().colorLoad);
    // Four samples in GMEM against one in memory leave only the draw.
    load.gmemSurface.samples = 4;
    EXPECT_THAT(EnginesFor(blt, load), ElementsAre(Draw));
}

TEST(BltLoadStoreTest, StoreEngines)
{
    // Only the left edge of the rectangle varies. A store to multisampled memory cannot be drawn,
    // so with its edge at 8 no engine is left and the list is empty. For NV12 the halved edge
    // decides: 16 becomes 8 and fails, 32 becomes 16 and passes.
    const struct {
        _ZPXPIXELFORMAT format;
        uint32_t gmemSamples, memorySamples;
        int32_t left;
        Engines expected;
    } cases[] = {
        {ZPX_FORMAT_R8G8B8A8_UNORM, 1, 1, 16, {Resolve, Draw}},
        {ZPX_FORMAT_R8G8B8A8_UNORM, 4, 4, 16, {Resolve}},
        {ZPX_FORMAT_R8G8B8A8_UNORM, 4, 4, 8, {}},
        {ZPX_FORMAT_B5G6R5_UNORM, 4, 1, 0, {Resolve, Draw}},
        {ZPX_FORMAT_R16G16_FLOAT, 4, 1, 0, {Draw}},
        {ZPX_FORMAT_D24_UNORM_S8_UINT, 4, 1, 0, {Draw}},
        {ZPX_FORMAT_D24_UNORM_S8_UINT, 1, 1, 0, {Resolve, Draw}},
        {ZPX_FORMAT_R8G8B8_UNORM, 1, 1, 0, {Draw}},
        {ZPX_FORMAT_NV12, 1, 1, 16, {Draw}},
        {ZPX_FORMAT_NV12, 1, 1, 32, {Resolve, Draw}},
    };
    BltGpu blt;
    for (const auto& c : cases) {
        BltExecStore store = Store(blt, {.format = c.format, .samples = c.memorySamples}, c.gmemSamples);
        const BltRect rect = {c.left, 0, 64, 32};
        store.rect = &rect;
        EXPECT_EQ(EnginesFor(blt, store), c.expected) << &c - cases;
    }
}

TEST(BltLoadStoreTest, ResolveEngineMovesTheBinEitherWay)
{
    BltGpu blt;
    blt.create.createFlags.writeBinSizeWord = true;

    const BltExecLoad load = Load(blt, {.format = ZPX_FORMAT_S8_UINT});
    const BltRun loaded = RunLoad(blt, load);
    // The source goes into the buffer registers and the destination into the resolve registers.
    // For a load the source is memory, and the GMEM offset is the destination.
    EXPECT_EQ(loaded.Reg(TavReg::StencilBuffer + 1), Low32(load.memSurface.planes[0].gpuAddress));
    EXPECT_EQ(loaded.Reg(TavReg::ResolveBuffer + 1), 0x4000u);
    EXPECT_EQ(loaded.Reg(TavReg::ResolveBufferId), 9u);
    EXPECT_EQ(loaded.Reg(TavReg::BinSize), 0x20202u);

    const BltExecStore store = Store(blt, {.tiling = BltTiling::Macrotiled, .compressed = true}, 4);
    const BltRun stored = RunStore(blt, store);
    // For a store the roles are swapped: the GMEM offset is now in the colour buffer registers and
    // the memory address in the resolve registers.
    EXPECT_EQ(stored.Reg(TavReg::ColorBuffer + 3), 0x4000u);
    EXPECT_THAT(stored.Regs(TavReg::ResolveBuffer, 2), ElementsAre(15, Low32(store.memSurface.planes[0].gpuAddress)));
    EXPECT_EQ(stored.Reg(TavReg::ResolveControl), 4u);
    EXPECT_EQ(stored.Reg(TavReg::RbDstSamples), 2u);
    EXPECT_EQ(stored.Reg(TavReg::BinSize), 0x202u);
}

TEST(BltLoadStoreTest, StoreClearsTheBin)
{
    BltGpu blt;
    BltExecColorFill color;
    BltExecStore store = Store(blt, {.format = ZPX_FORMAT_YV12}, 1);
    store.flags.clearOnStore = true;
    // The caller passes in everything it would like cleared and the query takes away what cannot
    // be. The lambda sees the store by reference, including the one assigned later.
    const auto canClear = [&] {
        BltClearOnStoreSurfaces clears = BltClearOnStoreSurfaces::All;
        EnginesFor(blt, store, &clears);
        return clears == BltClearOnStoreSurfaces::All;
    };
    // The clear flag alone is not enough; the store also needs the request that holds the clear
    // colour.
    EXPECT_FALSE(canClear());
    store.colorClear = &color;
    EXPECT_TRUE(canClear());

    const BltRun planar = RunStore(blt, store);
    // Each of the three planes is stored and cleared by a resolve of its own, with all four mask
    // bits set in 0xf1.
    EXPECT_THAT(planar.Values(TavReg::ResolveBufferId), ElementsAre(0, 1, 2));
    EXPECT_THAT(planar.Values(TavReg::ResolveControl), ElementsAre(0xf1, 0xf1, 0xf1));

    BltExecDepthFill depth;
    // A new store, so the colour request is gone and the depth request takes its place.
    store = Store(blt, {.format = ZPX_FORMAT_D16_UNORM}, 1);
    store.flags.clearOnStore = true;
    store.depthClear = &depth;
    depth.flags.writeDepth = true;
    depth.depth = 0.5f;
    depth.gmemDepthSurface = store.gmemSurface;
    const BltRun run = RunStore(blt, store);
    // Half of the 16-bit range: 0.5 * 65535 = 32767.5, rounded up to 0x8000.
    EXPECT_EQ(run.Reg(TavReg::ResolveClearValue), 0x8000u);
    EXPECT_EQ(run.Reg(TavReg::ResolveControl), 0x11u);

    EXPECT_TRUE(canClear());
    // Covers half of the 64 columns. A clear would touch the rest of the bin too, so it is
    // refused.
    const BltRect part = {0, 0, 32, 32};
    store.rect = &part;
    EXPECT_FALSE(canClear());
}

TEST(BltLoadStoreTest, DrawnStoresChooseFormatAndSampling)
{
    // Stores that just move bits are drawn in a plain format of the same size: a 16-bit float goes
    // out as two 8-bit channels. Averaging four float samples needs the real format, since the
    // values themselves are combined. Integer and depth samples use the real format too, but a
    // different sampler.
    const struct {
        _ZPXPIXELFORMAT format;
        bool compressed;
        uint32_t gmemSamples;
        TavFormatCode drawnAs;
        Words sampler;
    } cases[] = {
        {ZPX_FORMAT_D24_UNORM_S8_UINT, false, 1, TavFormatRgba8Unorm, {0x60000, 0x47, 0, 0}},
        {ZPX_FORMAT_D24_UNORM_S8_UINT, true, 1, TavFormatYuva, {0x60000, 0x47, 0, 0}},
        {ZPX_FORMAT_R16_FLOAT, false, 1, TavFormatRg8Unorm, {0x60000, 0x47, 0, 0}},
        {ZPX_FORMAT_B5G6R5_UNORM, false, 1, TavFormatR5G6B5Unorm, {0x60000, 0x47, 0, 0}},
        {ZPX_FORMAT_R16_FLOAT, false, 4, TavFormatR16Float, {0x60000, 0xc7, 0, 0}},
        {ZPX_FORMAT_R32_UINT, false, 4, TavFormatR32Uint, {0x60920, 0x67, 0, 0}},
        {ZPX_FORMAT_D16_UNORM, false, 4, TavFormatR16Unorm, {0x60920, 0x67, 0, 0}},
    };
    BltGpu blt;
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        const BltExecStore store = Store(blt, {.format = c.format, .compressed = c.compressed}, c.gmemSamples, Draw);
        // The setup is run alone here because the sampler is loaded by it, and RunStore does not
        // return that stream.
        EXPECT_THAT(LoadedState(RunSetup(blt, store), Pm4StateBlock::PixelTextures), ElementsAre(c.sampler));

        const BltRun run = RunStore(blt, store);
        // The second sampler word tells the two kinds of coordinates apart: 0x67 goes with texels,
        // the others with a range from 0 to 1.
        const bool inTexels = c.sampler[1] == 0x67;
        EXPECT_THAT(ColorFormats(run), ElementsAre(c.drawnAs));
        // The flag serves as the vector's length, so one block of constants is expected with texel
        // coordinates and none without.
        EXPECT_EQ(LoadedState(run, Pm4StateBlock::PixelShader), std::vector(inTexels, FloatWords({1, 1, 64, 32})));
        // Two corners, each with position and texture coordinate. The far one is (64, 32) and
        // samples at (64, 32) in texels or at (1, 1) otherwise.
        EXPECT_THAT(LoadedState(run, Pm4StateBlock::VertexShader),
                    ElementsAre(FloatWords({0, 0, 0, 0, 64, 32, inTexels ? 64.0f : 1, inTexels ? 32.0f : 1})));
    }
}

TEST(BltLoadStoreTest, StoreWithoutItsProgramFails)
{
    BltGpu blt;
    BltExecStore store = Store(blt, {}, 1, Draw);
    // The buffer and cursor are set up by hand since this call is meant to fail. Asking for the
    // size does not build the program, or no allocation would be left to fail below.
    Words words(blt.Device().SizeOfExecStore(store));
    BltCmdBufDesc cursor = {words.data(), 0, words.size()};
    store.cursor = &cursor;

    blt.allocator.FailCall(0);
    EXPECT_EQ(blt.Device().ExecStore(store), BltErrorNoShaderProgram);
    // The write pointer has not moved, so a failed store adds nothing to the stream.
    EXPECT_EQ(cursor.writePointer, words.data());
    // The same store must work afterwards, which shows that the failure is not remembered.
    RunStore(blt, store);
}

TEST(BltMsaaTest, EveryOperationWritesWhatItReserved)
{
    // Streams of every kind of request: some ask for what the stand-in GPU cannot yet carry out.
    const GpuSkipAllowance allowance({"YCbCr", "format code 0"});
    ForEachShape([](BltGpu& blt, const BltGpu::Shape& shape) {
        BltExecResolve resolve = MsaaResolve(blt, shape);
        // Decompression applies to single-sampled surfaces as well, so it comes before the early
        // return.
        if (shape.compressed) {
            RunDecompress(blt, resolve.src, Resolve);
            RunDecompress(blt, resolve.src, Draw);
        }
        if (shape.samples == 1) return;

        // Compressed shapes are resolved with a long list of equal rectangles. The others get an
        // empty list and so the whole surface.
        const std::vector<BltRect> rects(shape.compressed ? 127 : 0, {16, 4, 32, 8});
        resolve.srcRects = resolve.dstRects = rects;
        for (const BltLibEngine engine :
             ListEngines([&](BltEngineList list) { return blt.Device().GetEngineSupportResolve(list, resolve); })) {
            resolve.engine = engine;
            RunResolve(blt, resolve);
        }
        RunStep(blt, BltSetupMsaaUpsample{&resolve.src}, &BltDevice::SizeOfSetupMsaaUpsample,
                &BltDevice::SetupMsaaUpsample);
        // Upsampling runs the other way, so the single-sampled destination of the resolve comes
        // first here.
        RunStep(blt, BltExecMsaaUpsample{&resolve.dst, &resolve.src}, &BltDevice::SizeOfExecMsaaUpsample,
                &BltDevice::ExecMsaaUpsample);
    });
}

TEST(BltMsaaTest, ResolveEngines)
{
    // One property changes at a time from the first row. A right edge of 63, eight samples or an
    // sRGB format each cost the resolve engine; integer, single-channel sRGB and depth formats
    // leave just the draw.
    const struct {
        _ZPXPIXELFORMAT format;
        uint32_t samples;
        int32_t right;
        Engines expected;
    } cases[] = {
        {ZPX_FORMAT_R8G8B8A8_UNORM, 4, 64, {Resolve, T2d, Draw}},
        {ZPX_FORMAT_R8G8B8A8_UNORM, 4, 63, {T2d, Draw}},
        {ZPX_FORMAT_R8G8B8A8_UNORM, 8, 64, {T2d, Draw}},
        {ZPX_FORMAT_R8G8B8A8_UNORM_SRGB, 4, 64, {T2d, Draw}},
        {ZPX_FORMAT_R8G8B8A8_UINT, 4, 64, {Draw}},
        {ZPX_FORMAT_R8_SRGB, 4, 64, {Draw}},
        {ZPX_FORMAT_D24_UNORM_S8_UINT, 4, 64, {Draw}},
    };
    BltGpu blt;
    for (const auto& c : cases) {
        BltExecResolve resolve = MsaaResolve(blt, {.format = c.format, .samples = c.samples});
        const BltRect rect = {0, 0, c.right, 32};
        resolve.srcRects = resolve.dstRects = {&rect, 1};
        EXPECT_EQ(ListEngines([&](BltEngineList list) { return blt.Device().GetEngineSupportResolve(list, resolve); }),
                  c.expected)
            << &c - cases;
    }
}

TEST(BltMsaaTest, ResolvesOfWholeSurfaces)
{
    BltGpu blt;
    const BltRun resolve = RunResolve(blt, MsaaResolve(blt, {.samples = 4}, Resolve));
    EXPECT_EQ(resolve.Reg(TavReg::ResolveControl), 4u);
    // First and last pixel of the default 64 by 32 surface: column 63 and row 31 are packed as
    // 0x1f003f.
    EXPECT_THAT(resolve.Regs(TavReg::ResolveWindow, 2), ElementsAre(0, 0x1f003f));

    const BltRun t2d = RunResolve(blt, MsaaResolve(blt, {.format = ZPX_FORMAT_R16_FLOAT, .samples = 4}, T2d));
    EXPECT_EQ(t2d.words.size(), 41u);
    EXPECT_EQ(t2d.Reg(TavReg::T2dControl), 0x36000400u);
    // Source and destination corners are equal, because a resolve does not scale.
    EXPECT_THAT(t2d.Payloads(Pm4OpBlit2D), ElementsAre(Words{3, 0, 0x1f003f, 0, 0x1f003f}));

    const BltExecResolve depth = MsaaResolve(blt, {.format = ZPX_FORMAT_D32_SFLOAT_S8_UINT, .samples = 4});
    const BltRun draw = RunResolve(blt, depth);
    // Depth and stencil lie in separate planes, so there are two draws, each with the format and
    // the address of its own plane.
    EXPECT_THAT(ColorFormats(draw), ElementsAre(TavFormatR32Float, TavFormatR8Unorm));
    EXPECT_THAT(draw.Values(TavReg::ColorBuffer + 3),
                ElementsAre(Low32(depth.dst.planes[0].gpuAddress), Low32(depth.dst.planes[1].gpuAddress)));
}

TEST(BltMsaaTest, DecompressionTakesInThePadding)
{
    BltGpu blt;
    for (const BltSurfaceOrigin origin : {BltSurfaceOrigin::TopLeft, BltSurfaceOrigin::BottomLeft}) {
        const BltSurface src = blt.Surface({.width = 100, .height = 50, .origin = origin, .compressed = true});
        // The window ends at column 127 and row 63, so 100 by 50 is widened to 128 by 64. The
        // origin makes no difference when everything is covered.
        EXPECT_THAT(RunDecompress(blt, src, Resolve).Regs(TavReg::ResolveWindow, 2), ElementsAre(0, 63 << 16 | 127));
    }

    BltSurface wide = blt.Surface({.format = ZPX_FORMAT_R32G32B32A32_FLOAT, .samples = 2});
    const auto list = [&](BltEngineList engines) {
        return blt.Device().GetEngineSupportDecompress(engines, {&wide, &wide});
    };
    // With 16-byte elements the resolve engine decompresses two samples, but four are left to the
    // draw.
    EXPECT_THAT(ListEngines(list), ElementsAre(Resolve, Draw));
    wide.samples = 4;
    EXPECT_THAT(ListEngines(list), ElementsAre(Draw));
}

TEST(BltLoadStoreTest, AStoreGetsTheTemplateThatSuitsIt)
{
    BltGpu blt;
    // The shape is filled by position, with the format as its first member. The store itself is
    // local; just the pointer it was given is returned.
    const auto select = [&](_ZPXPIXELFORMAT format, bool clear) {
        BltExecStore store = Store(blt, {format}, 1);
        store.flags.selectTemplate = true;
        store.flags.clearOnStore = clear;
        EnginesFor(blt, store);
        return store.pregenerated;
    };
    EXPECT_EQ(select(ZPX_FORMAT_R8G8B8A8_UNORM, false), blt.Tav().Templates().colorStore);
    EXPECT_EQ(select(ZPX_FORMAT_R8G8B8A8_UNORM, true), blt.Tav().Templates().clearOnStore);
    // An integer format with a clear gets no template, so such a store has to be written live.
    EXPECT_EQ(select(ZPX_FORMAT_R8G8B8A8_UINT, true), nullptr);
}

} // namespace
