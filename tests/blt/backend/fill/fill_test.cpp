// Colour and depth fills, run on the stand-in GPU.
#include "blt/backend/fill/fill_values.h"
#include "blt/backend/operations.h"

namespace {

// The fill keeps a span, so the caller's rectangles must outlive it. The four channels differ,
// which makes a swapped channel visible: as bytes they are 0xff, 0, 0x33 and 0x99.
BltExecColorFill ColorFill(const BltSurface& dst, std::span<const BltRect> rects, BltLibEngine engine = Draw)
{
    BltExecColorFill fill;
    fill.color = BltColor::FromFloats(1, 0, 0.2f, 0.6f);
    fill.dst = dst;
    fill.rects = rects;
    fill.engine = engine;
    return fill;
}

BltExecDepthFill DepthFill(const BltSurface& dst, std::span<const BltRect> rects, BltLibEngine engine = Draw)
{
    BltExecDepthFill fill;
    fill.flags = {.writeDepth = true, .writeStencil = true};
    fill.depth = 1;
    fill.stencil = 0x80;
    fill.depthSurface = dst;
    fill.rects = rects;
    fill.engine = engine;
    return fill;
}

// The fill is passed by reference because the query also writes its choice of template into it.
// The capacity limits how many engines the list can take.
Engines EnginesFor(BltGpu& blt, BltExecColorFill& fill, size_t capacity = BltLibEngineCount)
{
    return ListEngines([&](BltEngineList list) { return blt.Device().GetEngineSupportColorFill(list, fill); },
                       capacity);
}

Engines EnginesFor(BltGpu& blt, BltExecDepthFill& fill)
{
    return ListEngines([&](BltEngineList list) { return blt.Device().GetEngineSupportDepthFill(list, fill); });
}

// Setup and fill go into one request and one stream. The fill is taken by value, since the cursor
// is stored in it and the caller's copy should stay as it was.
BltRun RunFill(BltGpu& blt, BltExecColorFill fill)
{
    BltSetupColorFill setup = {.engine = fill.engine};
    const BltFill request = {.colorSetup = &setup, .color = &fill};
    return blt.Exec(blt.Device().SizeOfExecFill(request), [&](BltCmdBufDesc& cursor) {
        setup.cursor = fill.cursor = &cursor;
        return blt.Device().ExecHwFill(request);
    });
}

// Here setup and fill are two separate steps. Only the second stream is returned, so registers
// written by the setup cannot be looked up in the result.
BltRun RunFill(BltGpu& blt, const BltExecDepthFill& fill)
{
    RunStep(blt, BltSetupDepthFill{.engine = fill.engine}, &BltDevice::SizeOfSetupDepthFill,
            &BltDevice::SetupDepthFill);
    return RunStep(blt, fill, &BltDevice::SizeOfExecDepthFill, &BltDevice::ExecHwDepthFill);
}

// Halved for a 4:2:0 chroma plane this is (16, 4) to (32, 8), which still lies on the 16 by 4 grid
// that the resolve engine needs in these tests.
constexpr BltRect Aligned[] = {{32, 8, 64, 16}};

TEST(BltFillTest, ColorEngines)
{
    using Fill = BltExecColorFill;
    const Engines all = {Resolve, T2d, Draw};
    // The resolve engine wants edges on multiples of 16 across and 4 down, or at the end of the
    // surface. With the origin at the bottom, rows 98 to 6 of 102 become 4 to 96, which fits. For
    // chroma the scaled edge counts: a left edge of 32 becomes 16 in NV12 and fits, 16 becomes 8
    // and does not, and 32 in NV11 is quartered to 8.
    const struct {
        const char* name;
        BltRect rect;
        Engines expected;
        // Applied after the common fill is built, so a row states just what sets it apart; rows
        // without a function leave the fill alone.
        void (*change)(Fill&) = [](Fill&) {};
    } cases[] = {
        {"aligned", {16, 4, 96, 96}, all},
        {"left edge", {8, 4, 96, 96}, {T2d, Draw}},
        {"bottom edge", {16, 4, 96, 98}, {T2d, Draw}},
        {"runs on into the padding", {0, 0, 100, 102}, all},
        {"rows count from the end", {16, 98, 96, 6}, all, [](Fill& f) { f.dst.origin = BltSurfaceOrigin::BottomLeft; }},
        {"xor", Aligned[0], {Draw}, [](Fill& f) { f.flags.useRop = true, f.rop = BltRopCode::Xor; }},
        {"copying raster operation", Aligned[0], all, [](Fill& f) { f.flags.useRop = true; }},
        {"colour buffer flag", Aligned[0], {Draw}, [](Fill& f) { f.flags.colorInfoBit11 = true; }},
        {"mask", Aligned[0], {Resolve, Draw}, [](Fill& f) { f.channelMask = 7; }},
        {"mask, packed",
         Aligned[0],
         {Draw},
         [](Fill& f) { f.channelMask = 7, f.dst.format = ZPX_FORMAT_B5G6R5_UNORM; }},
        {"mask, compressed", Aligned[0], {Draw}, [](Fill& f) { f.channelMask = 7, f.dst.flags.compressed = true; }},
        {"mask, compressed, GMEM",
         Aligned[0],
         {Resolve, Draw},
         [](Fill& f) { f.channelMask = 7, f.dst.flags.compressed = f.gmemDst.flags.gmem = true; }},
        {"samples", Aligned[0], {Resolve, Draw}, [](Fill& f) { f.dst.samples = 4; }},
        {"part of a whole bin", Aligned[0], {T2d, Draw}, [](Fill& f) { f.flags.wholeBin = true; }},
        {"unchecked bin", Aligned[0], all, [](Fill& f) { f.flags.wholeBin = f.flags.skipWholeSurfaceCheck = true; }},
        {"chroma aligned", {32, 0, 64, 8}, all, [](Fill& f) { f.dst.format = ZPX_FORMAT_NV12; }},
        {"chroma unaligned", {16, 0, 64, 8}, {T2d, Draw}, [](Fill& f) { f.dst.format = ZPX_FORMAT_NV12; }},
        {"quarter chroma", {32, 0, 64, 8}, {T2d, Draw}, [](Fill& f) { f.dst.format = ZPX_FORMAT_NV11; }},
    };

    BltGpu blt;
    // Neither 100 nor 102 lies on the grid, so a rectangle that reaches them passes because it
    // ends with the surface and not by its numbers.
    const BltSurface dst = blt.Surface({.width = 100, .height = 102});
    for (const auto& c : cases) {
        Fill fill = ColorFill(dst, {&c.rect, 1});
        c.change(fill);
        EXPECT_EQ(EnginesFor(blt, fill), c.expected) << c.name;
        // With room for one engine the list must hold the preferred one, which is the first
        // expected entry. This needs every row to expect at least one engine.
        EXPECT_THAT(EnginesFor(blt, fill, 1), ElementsAre(c.expected[0])) << c.name;
    }
}

TEST(BltFillTest, SomeChipsHaveFewerEngines)
{
    // Covers the default 64 by 32 surface completely. A smaller rectangle would lose the resolve
    // engine under wholeBin on every chip and hide the differences between them.
    constexpr BltRect Whole[] = {{0, 0, 64, 32}};
    const std::pair<ZelChip, Engines> cases[] = {{{ZelGpuModel::Quen, 200}, {Resolve, T2d, Draw}},
                                                 {{ZelGpuModel::Quen, 100}, {Draw}},
                                                 {{ZelGpuModel::Mosk, 100}, {Resolve, Draw}}};
    for (const auto& [chip, expected] : cases) {
        BltGpu blt(chip);
        BltExecColorFill fill = ColorFill(blt.Surface({}), Whole);
        fill.flags.wholeBin = true;
        EXPECT_EQ(EnginesFor(blt, fill), expected);
    }
}

TEST(BltFillTest, DepthFillsThatMustBeDrawn)
{
    using Fill = BltExecDepthFill;
    // True means that the resolve engine is offered ahead of the draw. It drops out for a partial
    // stencil mask, for separate stencil, and for a whole bin that the rectangle does not cover.
    // Compression matters only when depth is left unwritten.
    const std::pair<bool, void (*)(Fill&)> cases[] = {
        {true, [](Fill&) {}},
        {false, [](Fill& f) { f.stencilMask = 0x7f; }},
        {false, [](Fill& f) { f.flags.separateStencil = true; }},
        {false, [](Fill& f) { f.flags.wholeBin = true; }},
        {true, [](Fill& f) { f.depthSurface.flags.compressed = true; }},
        {false, [](Fill& f) { f.depthSurface.flags.compressed = true, f.flags.writeDepth = false; }},
        {true,
         [](Fill& f) {
             // The same fill as in the row before, but with a GMEM surface, and that brings the
             // resolve engine back.
             f.depthSurface.flags.compressed = f.gmemDepthSurface.flags.gmem = true, f.flags.writeDepth = false;
         }},
    };
    BltGpu blt;
    for (const auto& c : cases) {
        Fill fill = DepthFill(blt.Surface({.format = ZPX_FORMAT_D24_UNORM_S8_UINT}), Aligned);
        c.second(fill);
        // The rows have no names, so a failure prints the index of its row.
        EXPECT_EQ(EnginesFor(blt, fill), (c.first ? Engines{Resolve, Draw} : Engines{Draw})) << &c - cases;
    }
}

TEST(BltFillTest, EveryFillWritesWhatItReserved)
{
    // Streams of every kind of request: some ask for what the stand-in GPU cannot yet carry out.
    const GpuSkipAllowance allowance({"format code 0"});
    // No values are compared here; what counts is that each stream can be sized and written for
    // each shape.
    ForEachShape([](BltGpu& blt, const BltGpu::Shape& shape) {
        const BltSurface dst = blt.Surface(shape);
        const BltRect rects[] = {{0, 0, 64, 32}, {32, 8, 64, 16}};
        for (const bool inBin : {false, true}) {
            // Outside a bin the GMEM surface stays default constructed, which stands for a fill
            // straight to memory.
            const BltSurface gmem = inBin ? blt.GmemSurface(shape) : BltSurface{};
            // Multisampled shapes get both rectangles and the others one, so that lists of more
            // than one rectangle are sized too.
            const std::span area = std::span(rects).first(shape.samples > 1 ? 2 : 1);

            BltExecColorFill color = ColorFill(dst, area);
            color.gmemDst = gmem;
            color.flags.wholeBin = inBin;
            BltExecDepthFill depth = DepthFill(dst, area);
            depth.stencilSurface = dst;
            depth.gmemDepthSurface = depth.gmemStencilSurface = gmem;
            depth.flags.wholeBin = inBin;
            // Stencil on its own counts as separate stencil, and then there is no depth to write.
            // The next line reads this flag, so the order of the two matters.
            depth.flags.separateStencil = shape.format == ZPX_FORMAT_S8_UINT;
            depth.flags.writeDepth = !depth.flags.separateStencil;

            // Generic so that it serves both fill types. The engines are listed once, before the
            // loop starts to change fill.engine.
            const auto runOnEachEngine = [&](auto& fill) {
                for (const BltLibEngine engine : EnginesFor(blt, fill)) {
                    fill.engine = engine;
                    RunFill(blt, fill);
                }
            };
            ZpxIsDepthOrStencil(shape.format) ? runOnEachEngine(depth) : runOnEachEngine(color);
        }
    });
}

TEST(BltFillTest, BufferFillsEqualMemset)
{
    constexpr uint32_t Row = 16384;
    constexpr uint32_t Size = 9 * MiB;
    // Counts and starts are in elements and lie around multiples of 16384. For example, Row - 1
    // with a count of 2 covers elements 16383 and 16384, one on each side of a boundary. Every
    // range must end within the 9 MiB: the last one ends at byte 278531 + 8388609 = 8667140.
    constexpr struct {
        uint32_t elementSize, first, count;
    } Cases[] = {{1, 3, 1},
                 {1, 0, Row},
                 {1, 0, Row + 1},
                 {1, Row - 1, 2},
                 {1, Row + 7, 9},
                 {1, 5, 3 * Row},
                 {1, 65, 8 * MiB},
                 {4, 1, Row - 1},
                 {4, Row, 2 * Row},
                 {4, 0, 2 * MiB},
                 {4, 17 * Row + 3, MiB * 3 / 2},
                 {1, 17 * Row + 3, 8 * MiB + 1}};

    BltGpu blt;
    // The buffer is counted in 32-bit words, hence the division by four.
    const GpuBuffer buffer = blt.gpu.Allocate(Size / 4);
    std::vector<uint8_t> expected(Size);
    for (const auto& c : Cases) {
        SCOPED_TRACE(testing::Message() << c.count << " elements of " << c.elementSize << " from " << c.first);
        // The whole buffer is described as a single row, so the width shrinks with the element
        // size: 9437184 elements of one byte, or 2359296 of four.
        const BltSurface dst = {.planes = {{{.gpuAddress = buffer.address, .pitch = Size}}},
                                .width = Size / c.elementSize,
                                .height = 1,
                                .paddedHeight = 1,
                                .paddedWidth = Size / c.elementSize,
                                .format = c.elementSize == 1 ? ZPX_FORMAT_R8_UINT : ZPX_FORMAT_R32_UINT};
        const BltRect range = {static_cast<int32_t>(c.first), 0, static_cast<int32_t>(c.first + c.count), 1};
        BltExecColorFill fill = ColorFill(dst, {&range, 1});
        // The mask leaves 0x5a for one byte and 0x5a5a5a5a for four. Either way each filled byte
        // is 0x5a, which is what lets memset produce the expected result.
        fill.color = {{0x5a5a5a5a & LowBits(8 * c.elementSize)}, BltColorKind::Uint};
        ASSERT_THAT(EnginesFor(blt, fill), ElementsAre(T2d, Draw));
        RunFill(blt, fill); // a draw leaves no pixels here, but must fit its reservation

        // Both buffers get the same background after the draw and before the blit, so a write
        // outside the range shows up in the comparison as clearly as a missing one.
        std::memset(buffer.words.data(), 0xee, Size);
        std::memset(expected.data(), 0xee, Size);
        std::memset(&expected[c.first * c.elementSize], 0x5a, c.count * c.elementSize);
        fill.engine = T2d;
        RunFill(blt, fill);
        EXPECT_EQ(std::memcmp(buffer.words.data(), expected.data(), Size), 0);
    }
}

TEST(BltFillTest, LargeLinearFillsAreCutIntoBands)
{
    BltGpu blt;
    BltSurface dst = blt.Surface({.format = ZPX_FORMAT_R8_UNORM, .width = 4096, .height = 2160});
    // Captures the surface by reference, so the later changes of origin and tiling take effect in
    // the next call.
    const auto bands = [&](const BltRect& rect) {
        const Words blit = RunFill(blt, ColorFill(dst, {&rect, 1}, T2d)).Payloads(Pm4OpBlit2D).at(0);
        std::vector<std::pair<uint32_t, uint32_t>> rows;
        // After one leading word the payload comes in groups of four: two source corners, then two
        // destination corners with the row in the upper half. In 0xf003f the row is 15 and the
        // column 63, and both are still part of the area.
        for (size_t i = 1; i < blit.size(); i += 4)
            rows.emplace_back(blit[i + 2] >> 16, blit[i + 3] >> 16);
        return rows;
    };
    const auto firstTwoAndLast = [&](const BltRect& rect) {
        const auto rows = bands(rect);
        EXPECT_EQ(rows.size(), 16u);
        return std::array{rows.at(0), rows.at(1), rows.back()};
    };

    using testing::Pair;
    // Bands are 128 rows high and the last one takes the remainder: 15 * 128 = 1920, so it covers
    // 240 rows, from 1920 to 2159.
    EXPECT_THAT(firstTwoAndLast({0, 0, 4096, 2160}), ElementsAre(Pair(0, 127), Pair(128, 255), Pair(1920, 2159)));
    // Starting at row 5 shortens the first band and leaves the other boundaries where they were.
    EXPECT_THAT(firstTwoAndLast({0, 5, 4096, 2160}), ElementsAre(Pair(5, 127), Pair(128, 255), Pair(1920, 2159)));
    // Starting at row 16 shifts the whole grid instead: 16 + 128 = 144, and the last band begins
    // at 16 + 1920 = 1936.
    EXPECT_THAT(firstTwoAndLast({0, 16, 4096, 2160}), ElementsAre(Pair(16, 143), Pair(144, 271), Pair(1936, 2159)));
    dst.origin = BltSurfaceOrigin::BottomLeft;
    // With the origin at the bottom the bands run upwards through memory, so the long last one
    // ends up at rows 0 to 239.
    EXPECT_THAT(firstTwoAndLast({0, 2160, 4096, 0}), ElementsAre(Pair(2032, 2159), Pair(1904, 2031), Pair(0, 239)));
    // A tiled surface is not cut at all, however large it is.
    dst.tiling = BltTiling::Macrotiled;
    EXPECT_THAT(bands({0, 2160, 4096, 0}), ElementsAre(Pair(0, 2159)));
}

TEST(BltFillTest, PlanesAreFilledOneByOne)
{
    BltGpu blt;
    const BltSurface dst = blt.Surface({.format = ZPX_FORMAT_NV12});

    const BltRun resolve = RunFill(blt, ColorFill(dst, Aligned, Resolve));
    // One resolve for each of the two planes, and neither writes a second word of clear value.
    EXPECT_THAT(resolve.Values(TavReg::ResolveBufferId), ElementsAre(0, 1));
    EXPECT_THAT(resolve.Values(TavReg::ResolveClearValue + 1), IsEmpty());

    const BltRun t2d = RunFill(blt, ColorFill(dst, Aligned, T2d));
    EXPECT_EQ(t2d.Reg(TavReg::T2dControl), 0u);
    // The second blit is the first one halved: it starts at column 16, row 4, and its last pixel
    // is at column 31, row 7.
    EXPECT_THAT(t2d.Payloads(Pm4OpBlit2D),
                ElementsAre(Words{0, 0, 0, 0x80020, 0xf003f}, Words{0, 0, 0, 0x40010, 0x7001f}));
}

TEST(BltFillTest, ColorAndMaskReachTheEngines)
{
    BltGpu blt;
    BltExecColorFill fill = ColorFill(blt.Surface({.format = ZPX_FORMAT_B8G8R8A8_UNORM}), Aligned, Resolve);
    // Red and alpha. The mask returns in bits 4 to 7 of the last word expected below, 0x92.
    fill.channelMask = 0b1001;
    const BltRun resolve = RunFill(blt, fill);
    EXPECT_THAT(resolve.Regs(TavReg::ResolveClearValue, 5), ElementsAre(0x993300ff, 0, 0, 0, 0x92));
    EXPECT_THAT(resolve.Regs(TavReg::ResolveWindow, 2), ElementsAre(0x80020, 0xf003f));

    // Alpha moves to the second channel.
    fill.dst.format = ZPX_FORMAT_L8A8_UNORM;
    fill.engine = Draw;
    fill.flags.useRop = true;
    fill.rop = BltRopCode::Xor;
    const BltRun draw = RunFill(blt, fill);
    // The format keeps alpha in its second channel, so 0.6 replaces the green value. The write
    // mask gains the matching bit and goes from 1001 to 1011.
    EXPECT_EQ(LoadedState(draw, Pm4StateBlock::PixelShader).back(), FloatWords({1, 0.6f, 0.2f, 0.6f}));
    EXPECT_EQ(draw.Reg(TavReg::TargetControl), 0b1011u << 7 | 6 << 3 | 4);
}

TEST(BltFillTest, DepthAndStencilReachTheEngines)
{
    BltGpu blt;
    BltExecDepthFill fill = DepthFill(
        blt.Surface({.format = ZPX_FORMAT_D24_UNORM_S8_UINT, .tiling = BltTiling::Macrotiled, .compressed = true}),
        Aligned, Resolve);
    // Reads the fill by reference, so it can be called again after the fill has been replaced.
    const auto resolveRegisters = [&] {
        const BltRun run = RunFill(blt, fill);
        return Words{run.Reg(TavReg::ResolveClearValue), run.Reg(TavReg::ResolveControl),
                     run.Reg(TavReg::ResolveBufferId), run.Reg(TavReg::RbRenderCntl)};
    };
    // Depth 1 fills the lower 24 bits with ones and stencil 0x80 takes the top byte.
    EXPECT_THAT(resolveRegisters(), ElementsAre(0x80ffffff, 0x32, 8, 0xc000));

    fill.engine = Draw;
    fill.depth = 0.25f;
    fill.stencilMask = 0x0f;
    const BltRun draw = RunFill(blt, fill);
    EXPECT_EQ(draw.Reg(TavReg::RbRenderCntl), 0xc080u);
    EXPECT_EQ(draw.Reg(TavReg::DepthControl), 0x1fu);
    // From the lowest byte up: the reference 0x80, a full mask, and the 0x0f that was just set as
    // the stencil mask.
    EXPECT_EQ(draw.Reg(TavReg::StencilRefAndMasks), 0x0fff80u);
    // Two corners of the rectangle, each followed by the depth and 1. A drawn fill takes its depth
    // from the vertices and not from a clear value.
    EXPECT_THAT(LoadedState(draw, Pm4StateBlock::VertexShader),
                ElementsAre(FloatWords({32, 8, 0.25f, 1, 64, 16, 0.25f, 1})));

    fill = DepthFill(blt.Surface({.format = ZPX_FORMAT_D32_SFLOAT_S8_UINT}), Aligned, Resolve);
    // Replacing the flags as a whole also drops writeDepth, so the clear value is the stencil byte
    // alone.
    fill.flags = {.writeStencil = true, .separateStencil = true};
    fill.stencilSurface = blt.Surface({.format = ZPX_FORMAT_S8_UINT});
    EXPECT_THAT(resolveRegisters(), ElementsAre(0x80, 0x12, 9, 0));

    // A separate stencil fill must work without any depth surface, and with GMEM given it has to
    // target that offset instead of memory.
    fill.depthSurface = {};
    fill.gmemStencilSurface = blt.GmemSurface({.format = ZPX_FORMAT_S8_UINT}, 0x4000);
    EXPECT_EQ(RunFill(blt, fill).Reg(TavReg::StencilBuffer + 1), 0x4000u);
}

TEST(BltFillTest, TemplatesAgreeWithTheLiveWriters)
{
    BltGpu blt;
    const auto replay = [&](BltBase* selected, BltPregeneratedArgs args) {
        // The downcast is unchecked, so just prepared command buffers may be passed in, and not
        // null.
        auto& prepared = *static_cast<BltPregeneratedBase*>(selected);
        return blt.Exec(prepared.BltSizeOfCmdBuf(), [&](BltCmdBufDesc& cursor) {
            args.writePointer = cursor.writePointer;
            cursor.AdvanceTo(prepared.BltWriteToCmdBuf(args));
            return BltSuccess;
        });
    };
    // Compares chosen runs of registers, because the template and the live writer need not agree
    // word for word.
    const auto expectSame = [](const BltRun& a, const BltRun& b,
                               std::initializer_list<std::pair<TavReg, uint32_t>> runs) {
        for (const auto& [first, count] : runs)
            EXPECT_EQ(a.Regs(first, count), b.Regs(first, count)) << std::hex << ToUnderlying(first);
    };

    BltExecColorFill fill = ColorFill(blt.Surface({}), Aligned, Resolve);
    fill.flags.selectTemplate = true;
    // Called for its side effect: with selectTemplate set, the query stores the chosen template in
    // the fill.
    EnginesFor(blt, fill);
    ASSERT_EQ(fill.pregenerated, blt.Tav().Templates().sysmemClear);
    expectSame(replay(fill.pregenerated, {.second = &fill.dst, .color = &fill.color}), RunFill(blt, fill),
               {{TavReg::ColorBuffer, 5}, {TavReg::ResolveBufferId, 3}, {TavReg::ResolveClearValue, 5}});

    // The copy that was made for the resolve engine gives way, and must not leak.
    fill.engine = T2d;
    fill.flags.copyTemplate = true;
    EnginesFor(blt, fill);
    // A copy differs from the device's own template and belongs to the caller, hence the delete
    // below. The shared templates above must not be deleted.
    ASSERT_NE(fill.pregenerated, blt.Tav().Templates().sysmemClear2D);
    expectSame(replay(fill.pregenerated, {.second = &fill.dst, .color = &fill.color}), RunFill(blt, fill),
               {{TavReg::T2dControl, 5}, {TavReg::T2dDstInfo, 4}});
    delete fill.pregenerated;

    BltExecDepthFill depth =
        DepthFill(blt.Surface({.format = ZPX_FORMAT_D24_UNORM_S8_UINT, .width = 100}), Aligned, Resolve);
    depth.flags.selectTemplate = true;
    EnginesFor(blt, depth);
    ASSERT_EQ(depth.pregenerated, blt.Tav().Templates().depthClear);
    // The template knows nothing of the fill, so depth, stencil and both write flags are repeated
    // here and must match what DepthFill sets.
    expectSame(
        replay(depth.pregenerated,
               {.second = &depth.depthSurface, .stencil = 0x80, .writeDepth = true, .writeStencil = true, .depth = 1}),
        RunFill(blt, depth), {{TavReg::DepthBuffer, 5}, {TavReg::ResolveBufferId, 3}, {TavReg::ResolveClearValue, 1}});

    // Only the live writer widens a rectangle into the padding; the template would still hold the last one.
    const BltRect whole = {0, 0, 100, 32};
    depth.rects = {&whole, 1};
    // The pointer still holds the template chosen above. Without the reset, the null checks below
    // could not show that none was selected.
    depth.pregenerated = nullptr;
    EXPECT_THAT(EnginesFor(blt, depth), ElementsAre(Resolve, Draw));
    EXPECT_EQ(depth.pregenerated, nullptr);
    // Without rectangles the resolve engine is still offered, but no template is picked.
    depth.rects = {};
    EXPECT_THAT(EnginesFor(blt, depth), ElementsAre(Resolve, Draw));
    EXPECT_EQ(depth.pregenerated, nullptr);
}

TEST(BltFillValueTest, RedComesLowestInWhateverOrderTheFormatHasItsChannels)
{
    // Full red alone sets every bit of its field, so the expected word shows both the place and
    // the width of the field: five bits give 0x1f, ten give 0x3ff.
    const std::pair<_ZPXPIXELFORMAT, uint32_t> cases[] = {
        {ZPX_FORMAT_B5G6R5_UNORM, 0x1f},          {ZPX_FORMAT_B5G5R5A1_UNORM, 0x1f},
        {ZPX_FORMAT_R5G5B5A1_UNORM_PACK16, 0x1f}, {ZPX_FORMAT_B4G4R4A4_UNORM, 0xf},
        {ZPX_FORMAT_R4G4B4A4_UNORM_PACK16, 0xf},  {ZPX_FORMAT_A8R8G8B8_UNORM, 0xff},
        {ZPX_FORMAT_B8G8R8A8_UNORM_SRGB, 0xff},   {ZPX_FORMAT_A2R10G10B10_UNORM_PACK32, 0x3ff},
        {ZPX_FORMAT_B8G8R8_UNORM, 0xff},          {ZPX_FORMAT_B8G8R8_SRGB, 0xff},
        {ZPX_FORMAT_A8B8G8R8_UNORM, 0xff},        {ZPX_FORMAT_A8B8G8R8_SRGB, 0xff},
    };
    for (const auto& [format, expected] : cases)
        EXPECT_EQ(TavGenerateResolveColorFillValue(BltColor::FromFloats(1, 0, 0, 0), format)[0], expected) << format;

    // Red 5, green 6, blue 7, alpha 1 of the integer formats with 10-bit fields: 5 | 6 << 10 | 7 << 20 | 1 << 30.
    const BltColor integers = {{5, 6, 7, 1}, BltColorKind::Uint};
    for (const _ZPXPIXELFORMAT format : {ZPX_FORMAT_A2R10G10B10_UINT_PACK32, ZPX_FORMAT_R10G10B10A2_UINT_REVERSED})
        EXPECT_EQ(TavGenerateResolveColorFillValue(integers, format)[0], 0x40701805u) << format;
}

} // namespace
