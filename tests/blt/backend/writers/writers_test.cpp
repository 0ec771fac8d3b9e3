/*
 * Checks, word for word, the packets and register values that the Tav() device writes for draws,
 * surfaces, samplers, 2D state and whole operations. A typical test builds a descriptor, often
 * with Sample(), passes a room in words and a lambda to BltGpu::Write or Exec, and looks up
 * registers and packet payloads in the returned BltRun. The device and its shader programs are
 * shared by the calls within a test, so creation settings must precede the first Tav() and some
 * checks depend on the order of writes. The last tests cover failing allocations and the cursor
 * bookkeeping of TavCursorWriter.
 */
#include "support/blt_gpu.h"

#include <gmock/gmock.h>

#include <set>
#include <utility>

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// Every field different, with bits above and below those that the registers keep.
BltSurface Sample(_ZPXPIXELFORMAT format, bool compressed = false)
{
    BltSurface surface;
    surface.flags = {.compressed = compressed, .compressionBit2 = compressed};
    // The address is cut differently by different registers: color buffers keep 0x10000047 and
    // 0xff01, depth and 2D registers also drop the low six bits (0x10000040), and the last packet
    // of a storage image keeps 0x1000ff01 whole. The 0x200 and 0x8000 are pitch and size; a pitch
    // register holds units of 64 bytes, so 0x200 becomes 8.
    surface.planes[0] = {0x1000'ff01'1000'0047, nullptr, 0x200, 0x8000, 0x2'2000'0080, 0x40, 0x1000};
    surface.planes[1] = {0x3'3000'0000, nullptr, 0x100, 0x4000, 0x4'4000'0000, 0x80, 0x2000};
    // The last three fields stay at their defaults because no test gives this plane flag data. Its
    // pitch, 0x180, differs from the 0x100 of planes[1], which shows whose pitch a planar format
    // uses.
    surface.planes[2] = {0x5'5000'0000, nullptr, 0x180, 0x6000};
    surface.width = 100;
    surface.height = 50;
    // Padded and plain sizes differ so that a test can tell which one a writer took;
    // ResolveWindows expects 128x52 for one origin and 100x50 for the other.
    surface.paddedWidth = 128;
    surface.paddedHeight = 52;
    surface.format = format;
    surface.tiling = BltTiling::Macrotiled;
    return surface;
}

// Turns the data of a load-state payload back into floats. The first three words are the head of
// the packet, not data, so the payload must hold at least three words.
std::vector<float> Floats(std::span<const uint32_t> loadState)
{
    std::vector<float> values;
    std::ranges::transform(loadState.subspan(3), std::back_inserter(values), FloatFromBits);
    return values;
}

// Tries every number from 0 to ZpxLastFormat inclusive, whether or not an enumerator has that
// value, so a test can compare the whole result with a written-out list of formats.
std::set<uint32_t> FormatsWhere(const std::function<bool(_ZPXPIXELFORMAT)>& test)
{
    std::set<uint32_t> formats;
    for (uint32_t format = 0; format <= ZpxLastFormat; format++) {
        if (test(_ZPXPIXELFORMAT{format})) formats.insert(format);
    }
    return formats;
}

class TavBltWriters : public testing::Test {
protected:
    // The flag goes into the creation data here because the constructor runs before a test body
    // can make its first Tav() call.
    TavBltWriters() { blt.create.binSizeFlag = true; }

    TavBltDevice& Tav() { return blt.Tav(); }
    // Gives a reference to the device's own program object, not a copy.
    // RasterOrderFollowsTheOverlap relies on this: RasterSetup changes the program, and the test
    // then reads PixelShaderControl() from it.
    TavBltShaderPgm& Program() { return *Tav().GetShaderProgram(TavBltShaderProgramCopy); }

    // Sizes the room from the same arguments that Execute3DBlt gets. Flags, rectangle count, vec4s
    // per vertex and scratch buffer all change the number of words, so the two calls must not
    // drift apart.
    BltRun Draw(const TavBltExecuteArgs& args)
    {
        const uint32_t size =
            Tav().SizeOfExecute3DBlt(args.flags, args.vtx.dstRects.size(), args.vtx.vec4sPerVertex, args.vtx.scratch);
        return blt.Write(size, [&](Pm4Writer& out) { Tav().Execute3DBlt(out, args); });
    }

    // Returns the 16 words of one texture packet for slot 1: word 0 is the packet header, words 1
    // to 3 the load-state head, and word 4 the first word of the descriptor, which several tests
    // pick out with [4].
    std::array<uint32_t, 16> TexturePacket(const BltSurface& src, const TavBltTextureOptions& options = {})
    {
        // The array starts uninitialized, so a comparison of all 16 words holds only if
        // SetTextureResource writes every one, zeros included.
        std::array<uint32_t, 16> words;
        Pm4Writer out(words);
        Tav().SetTextureResource(out, 1, src, options);
        return words;
    }

    BltGpu blt;
};

} // namespace

TEST_F(TavBltWriters, DrawsAreCutIntoBatches)
{
    const BltSurface dst = Sample(ZPX_FORMAT_R8G8B8A8_UNORM);
    std::vector<BltRect> rects;
    // Rectangle i starts at x = i, so the first vertex of a batch tells which rectangle the batch
    // began with.
    for (int32_t i = 0; i < 300; i++)
        rects.push_back({i, 0, i + 1, 1});

    // A rectangle takes two vertices, so 300 of them make 600: 252 + 252 + 96. With one vec4 per
    // vertex a batch stops at 252 vec4s. A scratch buffer of 512 words lowers that to 124
    // vertices, or 496 words, giving 4 * 124 + 104 = 600. One of 2048 words does not raise the
    // limit, and one of 23 gives the same batches as none.
    const std::pair<uint64_t, std::vector<uint32_t>> cases[] = {
        {0, {252, 252, 96}}, {2048, {252, 252, 96}}, {512, {124, 124, 124, 124, 104}}, {23, {252, 252, 96}}};
    for (const auto& [scratchWords, vertices] : cases) {
        const BltScratchBufDesc scratch = {nullptr, scratchWords};
        const BltRun run = Draw({.vtx = {.texCoordSets = 1,
                                         .constOffset = 8,
                                         .texRects = {rects},
                                         .dstRects = rects,
                                         .texSurface = &dst,
                                         .dstSurface = &dst,
                                         .scratch = &scratch}});
        const auto draws = run.Payloads(Pm4OpDraw);
        const auto loads = run.Payloads(Pm4OpLoadState);
        ASSERT_EQ(draws.size(), vertices.size());
        float left = 0;
        // The increment moves both i and left: left grows by the rectangles of the batch just
        // checked, half its vertices, so it runs 0, 126, 252 for the batches of 252.
        for (size_t i = 0; i < draws.size(); left += static_cast<float>(vertices[i++] / 2)) {
            EXPECT_THAT(draws[i], ElementsAre(0x888, 1, vertices[i]));
            // The head holds the constant offset in its low bits and the number of vec4s from bit
            // 22 up. That number equals the vertex count here because one texture set fits into
            // the same vec4 as the position.
            EXPECT_EQ(loads[i][0], 8 | 8 << 18 | vertices[i] << 22);
            // Floats 0 and 2 are the x of the position and of the texture coordinate. Both must
            // restart at the right rectangle, since texRects and dstRects are cut at the same
            // places.
            EXPECT_EQ(Floats(loads[i])[0], left);
            EXPECT_EQ(Floats(loads[i])[2], left);
        }
    }
}

TEST_F(TavBltWriters, DrawFlagsLeaveOutState)
{
    const BltSurface dst = Sample(ZPX_FORMAT_R8G8B8A8_UNORM);
    const BltRun full = Draw({.vtx = {.dstSurface = &dst}});
    // The scissor holds the last pixel, 99 and 49, while the frame buffer dimension below holds
    // the size, 100 and 50.
    EXPECT_THAT(full.Regs(TavReg::BinScissor, 2), ElementsAre(0, 99 | 49 << 16));
    EXPECT_EQ(full.Reg(TavReg::FrameBufferDimension), 100u | 50 << 16);
    EXPECT_THAT(full.Payloads(Pm4OpSetRenderMode), ElementsAre(ElementsAre(1, 0, 0, 0, 1)));
    // The three totals separate the parts: of 20 words, the render mode accounts for 11 and the
    // scissor with the dimension for 6, which leaves 3 that neither set of flags removes.
    EXPECT_EQ(full.words.size(), 20u);
    EXPECT_EQ(Draw({.flags = {.noRenderMode = true}, .vtx = {.dstSurface = &dst}}).words.size(), 9u);
    EXPECT_EQ(Draw({.flags = {.noBinScissor = true, .noFrameBufferDimension = true}, .vtx = {.dstSurface = &dst}})
                  .words.size(),
              14u);
}

TEST_F(TavBltWriters, DefaultScissorOfAWideBufferDoesNotWrap)
{
    BltSurface buffer;
    buffer.width = 20000;
    buffer.height = 1;
    // The last column would be 19999, which is more than 14 bits can hold. It has to be clamped to
    // 16383; keeping just the low 14 bits would give 3615 and cut off most of the buffer.
    EXPECT_THAT(Draw({.vtx = {.dstSurface = &buffer}}).Regs(TavReg::Scissor, 2), ElementsAre(0, 16383));
}

TEST_F(TavBltWriters, VerticesFollowOriginRotationAndSets)
{
    const BltSurface tex = BltGpu::GmemSurface({.width = 64, .height = 32});
    // The bottom-left origin mirrors y against the height of 50, so the destination rectangle's 40
    // and 30 become 10 and 20 in the positions.
    const BltSurface dst = BltGpu::GmemSurface({.height = 50, .origin = BltSurfaceOrigin::BottomLeft});
    const BltRect texRect[] = {{0, 0, 64, 32}};
    const BltRect dstRect[] = {{1, 40, 9, 30}};
    const auto vertices = [&](TavBltVtxData vtx) {
        // Both sets are supplied in every case, but texCoordSets decides how many reach the
        // vertices. The second set reuses the destination rectangle to get numbers unlike those of
        // the first.
        vtx.texRects = {texRect, dstRect};
        vtx.dstRects = dstRect;
        vtx.texSurface = &tex;
        vtx.dstSurface = &dst;
        return Floats(Draw({.vtx = vtx}).Payloads(Pm4OpLoadState)[0]);
    };
    using enum ZPXROTATION;
    // Without texture coordinates, the second half of the vec4 carries the depth and 1.
    EXPECT_THAT(vertices({.depthValue = 0.5f}), ElementsAre(1, 10, 0.5, 1, 9, 20, 0.5, 1));
    EXPECT_THAT(vertices({.texCoordSets = 1, .rotation = Rotate90}), ElementsAre(1, 10, 0, 32, 9, 20, 64, 0));
    EXPECT_THAT(vertices({.texCoordSets = 1, .normalizeTexCoords = true, .rotation = Rotate180}),
                ElementsAre(1, 10, 1, 1, 9, 20, 0, 0));
    // The extra turn completes the 270 degrees to a full circle, so the coordinates come out
    // unrotated, from 0, 0 to 64, 32.
    EXPECT_THAT(vertices({.texCoordSets = 1, .extraTurn = true, .rotation = Rotate270}),
                ElementsAre(1, 10, 0, 0, 9, 20, 64, 32));
    // With two vec4s per vertex the position is filled up with 1, 1 and the sets follow. The
    // second set keeps y = 40 while the position of the same corner has 10: texture coordinates do
    // not follow the destination's origin.
    EXPECT_THAT(vertices({.texCoordSets = 2, .vec4sPerVertex = 2}),
                ElementsAre(1, 10, 1, 1, 0, 0, 1, 40, 9, 20, 1, 1, 64, 32, 9, 30));
}

TEST_F(TavBltWriters, ResolveWindows)
{
    BltSurface surface = Sample(ZPX_FORMAT_R8G8B8A8_UNORM);
    const auto resolve = [&](TavBltExecuteResolveArgs args) {
        args.surface = &surface;
        // The size is asked for one rectangle even when args.rects is empty, because the whole
        // surface is then resolved as a single window.
        return blt.Write(Tav().SizeOfExecuteResolveBlt(args.flags, 1),
                         [&](Pm4Writer& out) { Tav().ExecuteResolveBlt(out, args); });
    };
    const BltRect rect[] = {{64, 16, 127, 30}};
    const BltRect clip = {0, 0, 96, 20};

    EXPECT_THAT(resolve({}).Regs(TavReg::ResolveWindow, 2), ElementsAre(0, 127 | 51 << 16));
    // A BC1 block covers 4x4 pixels, so the window is in blocks: 64 / 4 = 16 and 16 / 4 = 4 at the
    // start. The ends 127 and 30 round up to 32 and 8 blocks, and the last ones are 31 and 7.
    EXPECT_THAT(resolve({.rects = rect, .format = ZPX_FORMAT_BC1_UNORM}).Regs(TavReg::ResolveWindow, 2),
                ElementsAre(16 | 4 << 16, 31 | 7 << 16));
    // The clip's right edge 96 and bottom edge 20 win over 127 and 30; as edges are exclusive and
    // the register is inclusive, 95 and 19 are written.
    EXPECT_THAT(resolve({.rects = rect, .clipRect = &clip}).Regs(TavReg::ResolveWindow, 2),
                ElementsAre(64 | 16 << 16, 95 | 19 << 16));
    EXPECT_EQ(resolve({.flags = {true, true}}).words.size(), 5u);
    surface.origin = BltSurfaceOrigin::BottomLeft;
    // With the bottom-left origin the default window covers the plain 100x50 size, not the padded
    // 128x52 that the first check expects.
    EXPECT_THAT(resolve({}).Regs(TavReg::ResolveWindow, 2), ElementsAre(0, 99 | 49 << 16));
}

TEST_F(TavBltWriters, RasterOrderFollowsTheOverlap)
{
    BltSurface surface = Sample(ZPX_FORMAT_R8G8B8A8_UNORM, true);
    surface.samples = 16;
    const auto raster = [&](BltRect src, BltRect dst) {
        BltExecHwCopy copy;
        // Source and destination must be the same surface, or the rectangles could not overlap in
        // memory and there would be no order to choose.
        copy.src = copy.dst = &surface;
        // The spans point at the lambda's own parameters, so the copy must not be used after the
        // lambda returns.
        copy.srcRects = {&src, 1};
        copy.dstRects = {&dst, 1};
        auto state = TavBltRasterState::ForTarget(surface, Program());
        state.direction = Tav().DetermineCopyDirection(copy);
        return blt.Write(Tav().SizeOfRasterSetup(), [&](Pm4Writer& out) { Tav().RasterSetup(out, state); });
    };
    EXPECT_EQ(raster({5, 5, 15, 15}, {0, 0, 10, 10}).Reg(TavReg::RasterControl), 0x900u);
    EXPECT_EQ(raster({0, 5, 10, 15}, {5, 0, 15, 10}).Reg(TavReg::RasterControl), 0xb00u);
    // Here the destination lies below and to the right of the source. RasterSetup also leaves its
    // mark on the shared program: the control word checked next has bit 19 set, 0x1019080c.
    EXPECT_THAT(raster({0, 0, 10, 10}, {5, 5, 15, 15}).Regs(TavReg::RbRenderCntl, 3), ElementsAre(0x10700, 4, 0));
    EXPECT_EQ(Program().PixelShaderControl(), 0x1019080cu);
    // The rectangles touch at x = 10, but right edges are exclusive, so they share no pixel and
    // need no order. The program's control word must lose bit 19 again, which shows that a second
    // setup does not inherit the state of the first.
    EXPECT_EQ(raster({0, 0, 10, 10}, {10, 0, 20, 10}).Reg(TavReg::RasterControl), 0u);
    EXPECT_EQ(Program().PixelShaderControl(), 0x1011080cu);
}

TEST_F(TavBltWriters, SamplersTexturesAndStorageImages)
{
    const auto sampler = [&](const TavBltTexSamplerState& state) {
        return blt.Write(8, [&](Pm4Writer& out) { Tav().SetTextureSampler(out, 1, state); })
            .Payloads(Pm4OpLoadState)[0];
    };
    EXPECT_THAT(sampler({.linearFilter = true}), ElementsAre(0x500001, 0, 0, 0x6092a, 0x67, 0, 0));
    EXPECT_THAT(sampler({false, TavBltWrap::Repeat, true, true}), ElementsAre(0x500001, 0, 0, 0x60000, 0xc7, 0, 0));

    // A compressed surface also points at its flag data, and the offset is applied there:
    // 0x20000080 + 0x100 = 0x20000180, with the upper address bits 2 in the next word.
    EXPECT_THAT(TexturePacket(Sample(ZPX_FORMAT_B8G8R8A8_UNORM_SRGB, true), {.addressOffset = 0x100}),
                ElementsAre(0x70b0800f, 0x500001, 1, 0, 1u << 30 | 48 << 22 | 0x6887, 100 | 50 << 15, 0x20010000,
                            0x18800008, 0x20000180, 0x20002, 0, 0, 0, 0, 0, 0));
    // For YV12 the chroma planes are written in swapped order: planes[2] at 0x5'50000000 comes
    // before planes[1] at 0x3'30000000, and the 0xc000 ahead of them is the pitch of planes[2],
    // 0x180 << 7.
    EXPECT_THAT(TexturePacket(Sample(ZPX_FORMAT_YV12)),
                ElementsAre(0x70b0800f, 0x500001, 1, 0, 144 << 22 | 0x5a813, 100 | 50 << 15, 0x20010000, 0x8800008,
                            0x10000040, 0x2ff01, 0xc000, 0x50000000, 5, 0x30000000, 3, 0));

    const BltSurface alpha = Sample(ZPX_FORMAT_A8_UNORM);
    BltSurface gmem = Sample(ZPX_FORMAT_R5G5B5A1_UNORM_PACK16);
    gmem.flags.gmem = true;
    EXPECT_EQ(TexturePacket(gmem, {.other = &alpha})[4], 0x0au << 22 | 0x68b2);

    BltPatchEntry entry;
    BltPatchData patch = {true, &entry};
    blt.Write(16, [&](Pm4Writer& out) {
        Tav().SetTextureResource(out, 0, alpha, {.patch = &patch});
        // The recorded place is 11 words before the end of the packet. It is compared inside the
        // lambda because the writer's position is known there.
        EXPECT_EQ(entry.address, out.Position() - 11);
    });
    EXPECT_EQ(patch.count, 1u);

    // The room of 20 words is three packets: payloads of 7, 5 and 5 words plus one header for
    // each. They share the head 0x780001 and differ in the second word, 0 to 2.
    const BltRun uav =
        blt.Write(20, [&](Pm4Writer& out) { Tav().LoadUav(out, 1, Sample(ZPX_FORMAT_B8G8R8A8_UNORM_SRGB)); });
    EXPECT_THAT(uav.Payloads(Pm4OpLoadState),
                ElementsAre(ElementsAre(0x780001, 0, 0, 0x10000047, 0x200, 0x8000, 4),
                            ElementsAre(0x780001, 1, 0, 128 << 16 | 48 << 8 | 0x60, 0x10032),
                            ElementsAre(0x780001, 2, 0, 0x10000047, 0x1000ff01)));
}

TEST_F(TavBltWriters, TextureSwizzlesOfAllFormats)
{
    // One octal digit for each selector, x last.
    const std::pair<uint32_t, const char*> swizzles[] = {
        {05210, "6-8 26 67 85 88 93 507-510 512 513 515 516 520-530 537 539 540 596 603 604 607 610 613 623 624"},
        {05410, "16-18 34-38 49-52 601 602"},
        {05440, "40-43 45 54-57 59 61-64 511 514 517 548 599 600 646"},
        {03444, "65"},
        {05201, "103 107 506 614-619 647 654"},
        {05000, "502 544 545"},
        {03000, "541"},
        {01000, "542 543"},
        {00444, "546 547"},
        {05443, "553"},
    };
    // Formats missing from the lists must have the identity order 03210, so a format that changes
    // its swizzle fails the test whether it is listed or not.
    std::vector<uint32_t> expected(ZpxLastFormat + 1, 03210);
    for (const auto& [swizzle, formats] : swizzles) {
        for (const uint32_t format : Formats(formats))
            expected[format] = swizzle;
    }
    // The swizzle sits in bits 4 to 15 of the first descriptor word. For example 0x6887 >> 4 &
    // 07777 is 0x688, which is octal 03210.
    for (uint32_t format = 0; format < expected.size(); format++)
        EXPECT_EQ(TexturePacket(Sample(_ZPXPIXELFORMAT{format}))[4] >> 4 & 07777, expected[format]) << format;
}

TEST_F(TavBltWriters, ColorAndResolveBuffers)
{
    // Binds to slot 1, so the checks add one slot to the register base: 7 registers for a color
    // buffer, 4 for its flag buffer and 1 for the output format.
    const auto bind = [&](const BltSurface& surface) {
        return blt.Write(Tav().SizeOfSetColorBuffer(surface, BltLibEngine3D), [&](Pm4Writer& out) {
            Tav().SetColorBuffer(out, 1, {.program = &Program(), .surface = &surface});
        });
    };
    const BltRun srgb = bind(Sample(ZPX_FORMAT_B8G8R8A8_UNORM_SRGB, true));
    // After the info word come the pitch 0x200 / 64 = 8, the size 0x8000 / 64 = 0x200 and the two
    // halves of the address.
    EXPECT_THAT(srgb.Regs(TavReg::ColorBuffer + 7, 5), ElementsAre(0xa330, 8, 0x200, 0x10000047, 0xff01));
    EXPECT_THAT(srgb.Regs(TavReg::ColorFlagBuffer + 4, 4), ElementsAre(0x20000080, 2, 1, 0x40));
    EXPECT_EQ(srgb.Reg(TavReg::FsOutputFormat + 1), 0x430u);
    EXPECT_EQ(bind(Sample(ZPX_FORMAT_R8_SRGB)).Reg(TavReg::ColorBuffer + 7), 0x303u);

    const BltRun planar = bind(Sample(ZPX_FORMAT_YV12));
    // A planar surface occupies consecutive slots, here 1 to 3, one per plane. Slot 2, at + 14,
    // gets planes[2] before planes[1], with the pitch 0x180 / 64 = 6.
    EXPECT_THAT(planar.Regs(TavReg::ColorBuffer + 14, 5), ElementsAre(0x390, 6, 0, 0x50000000, 5));
    EXPECT_THAT(planar.Regs(TavReg::FsOutputFormat + 1, 3), testing::Each(0x90));

    // Binding no surface still writes zeros, so a slot does not keep the buffer of an earlier
    // draw.
    const BltRun empty = blt.Write(10, [&](Pm4Writer& out) { Tav().SetColorBuffer(out, 0, {.program = &Program()}); });
    EXPECT_THAT(empty.Regs(TavReg::ColorBuffer, 5), testing::Each(0));
    EXPECT_EQ(empty.Reg(TavReg::FsOutputFormat), 0u);

    const BltRun resolve =
        blt.Write(11, [&](Pm4Writer& out) { Tav().SetResolveBuffer(out, Sample(ZPX_FORMAT_NV12, true), 1); });
    // Plane 1 must bring all its own values: pitch 0x100 / 64 = 4 and size 0x4000 / 64 = 0x100,
    // and for its flags 0x80 / 64 = 2 and 0x2000 / 64 = 0x80.
    EXPECT_THAT(resolve.Regs(TavReg::ResolveBuffer, 5), ElementsAre(0xf, 0x30000000, 3, 4, 0x100));
    EXPECT_THAT(resolve.Regs(TavReg::ResolveFlagBuffer, 4), ElementsAre(0x40000000, 4, 2, 0x80));
}

TEST_F(TavBltWriters, DepthAndStencil)
{
    const BltSurface depth = Sample(ZPX_FORMAT_D24_UNORM_S8_UINT, true);
    const auto bind = [&](const TavBltDepthBufState& state) {
        return blt.Write(Tav().SizeOfSetDepthStencilBuffer(state),
                         [&](Pm4Writer& out) { Tav().SetDepthStencilBuffer(out, state); });
    };
    const BltRun packed = bind({.depth = &depth});
    // Depth and stencil registers have the address before pitch and size, unlike the color buffer,
    // and the address loses its low six bits: 0x47 becomes 0x40.
    EXPECT_THAT(packed.Regs(TavReg::DepthBuffer, 5), ElementsAre(2, 0x10000040, 0xff01, 8, 0x200));
    EXPECT_THAT(packed.Regs(TavReg::DepthFlagBuffer, 3), ElementsAre(0x20000080, 2, 0x40 << 11 | 1));
    const BltRun separate = bind({.stencil = &depth});
    // Without a depth surface the address, pitch and size of the depth buffer are cleared, while
    // the stencil registers take over the address and sizes of the surface.
    EXPECT_THAT(separate.Regs(TavReg::DepthBuffer, 5), ElementsAre(4, 0, 0, 0, 0));
    EXPECT_THAT(separate.Regs(TavReg::StencilBuffer, 5), ElementsAre(1, 0x10000040, 0xff01, 8, 0x200));

    const BltRun state = blt.Write(11, [&](Pm4Writer& out) {
        Tav().SetupDepthState(
            out, {true, true, true, TavCompare::Less, TavCompare::Always, TavStencilOp::Replace, 0x12, 0x7f});
    });
    EXPECT_EQ(state.Reg(TavReg::DepthControl), 0x47u);
    EXPECT_EQ(state.Reg(TavReg::StencilControl), 5u | 7 << 8 | 2 << 11 | 2 << 14 | 2 << 17);
    // The word packs reference 0x12, compare mask 0xff and write mask 0x7f from the low byte up.
    // Two registers in a row must hold the same value.
    EXPECT_THAT(state.Regs(TavReg::StencilRefAndMasks, 2), testing::Each(0x7fff12));
}

TEST_F(TavBltWriters, BlendState)
{
    const auto write = [&](const TavBltBlendState& state) {
        return blt.Write(Tav().SizeOfSetupBlendState(state.numRenderTargets, state.blend),
                         [&](Pm4Writer& out) { Tav().SetupBlendState(out, state); });
    };
    const BltRun plain = write({.writeMask = 5});
    EXPECT_THAT(plain.Regs(TavReg::RegE1A8, 2), ElementsAre(0, 0xffff0000));
    EXPECT_EQ(plain.Reg(TavReg::TargetControl), 5u << 7);

    const BltRun rop = write({.rop = BltRopCode::Xor, .numRenderTargets = 2});
    // The low bits hold one bit per target, 3 for two targets. The second target's registers start
    // 7 after the first, and its 0x7b4 contains the default write mask of 15 << 7.
    EXPECT_EQ(rop.Reg(TavReg::RbBlendControl), 0xffff0003u);
    EXPECT_EQ(rop.Reg(TavReg::TargetControl + 7), 0x7b4u);

    using enum BltBlendFactor;
    const BltBlendState blend = {SrcAlpha,         BltBlendOp::Max, One, DstColor, BltBlendOp::Subtract,
                                 SrcAlphaSaturate, {0.5f, -1, 2, 0}};
    const BltRun blended = write({.blend = &blend, .blendRgbOnly = true});
    // Limiting the blend to RGB cuts the write mask from 15 to 7, which gives 7 << 7 = 0x380 in
    // the first word.
    EXPECT_THAT(blended.Regs(TavReg::TargetControl, 2), ElementsAre(0x383, 0x10280186));
    // A constant fills two registers: a packed word and the plain float. The packed word holds a
    // half float above a signed and an unsigned byte. So 0.5 gives 0x3800, 0x40 and 0x80; -1 gives
    // 0xbc00, 0x81 and 0; 2 gives 0x4000 but clamps the bytes to 0x7f and 0xff.
    EXPECT_THAT(blended.Regs(TavReg::BlendConstants, 10), ElementsAre(0x38004080, 0x3f000000, 0xbc008100, 0xbf800000,
                                                                      0x40007fff, 0x40000000, 0, 0, 0xe00, 0xffff0001));
}

// ---- 2D engine ----

TEST_F(TavBltWriters, T2dSurfaces)
{
    const auto dst = [&](const BltSurface& surface, std::optional<uint32_t> plane) {
        return blt.Write(Tav().SizeOfSetT2dDstBuffer(surface.flags.compressed),
                         [&](Pm4Writer& out) { Tav().SetT2dDstBuffer(out, surface, plane); });
    };
    EXPECT_THAT(dst(Sample(ZPX_FORMAT_YV12), 1).Regs(TavReg::T2dDstInfo, 9),
                ElementsAre(5 << 14 | 0x390, 0x10000040, 0xff01, 50 << 17 | 8, 0x50000000, 5, 6, 0x30000000, 3));
    // The field from bit 14 up depends on the plane as well as the format: 6 and 1 for the two
    // NV12 planes, 5 for plane 1 of YV12 above, and 0 when no plane is chosen.
    EXPECT_EQ(dst(Sample(ZPX_FORMAT_NV12), 0).Reg(TavReg::T2dRasterDstInfo) >> 14, 6u);
    EXPECT_EQ(dst(Sample(ZPX_FORMAT_NV12), 1).Reg(TavReg::T2dRasterDstInfo) >> 14, 1u);
    EXPECT_EQ(dst(Sample(ZPX_FORMAT_NV12), {}).Reg(TavReg::T2dRasterDstInfo) >> 14, 0u);

    BltSurface src = Sample(ZPX_FORMAT_B8G8R8A8_UNORM_SRGB, true);
    src.samples = 4;
    // Both writers share one room, 16 words for the source buffer and 11 for the source texture,
    // so a wrong length in the first would shift the second.
    const BltRun run = blt.Write(16 + 11, [&](Pm4Writer& out) {
        Tav().SetT2dSrcBuffer(out, src);
        Tav().SetT2dSrcTexture(out, src, false, true);
    });
    EXPECT_THAT(run.Regs(TavReg::T2dSrcInfo, 9), ElementsAre(0x3730, 0x10000040, 0xff01, 50 << 17 | 8, 0, 0, 0, 0, 0));
    EXPECT_THAT(run.Regs(TavReg::T2dSrcFlagBuffer, 3), ElementsAre(0x20000080, 2, 1));
    // For a compressed source the texture registers take the flag address, 0x2'20000080, where the
    // source registers above hold the surface's own address.
    EXPECT_THAT(run.Regs(TavReg::T2dSrcTexture, 10),
                ElementsAre(0x54b730, 100 | 50 << 15, 0x20000080, 2, 0x1000, 0, 0, 0, 0, 0));
}

TEST_F(TavBltWriters, T2dIntermediateFormats)
{
    using enum TavRegT2dMode;
    // One format of each class that has any: 0-4 and 6.
    const _ZPXPIXELFORMAT classes[] = {ZPX_FORMAT_R8G8B8A8_SNORM,      ZPX_FORMAT_R8G8B8A8_UNORM,
                                       ZPX_FORMAT_R8G8B8A8_UNORM_SRGB, ZPX_FORMAT_R16_FLOAT,
                                       ZPX_FORMAT_R32_FLOAT,           ZPX_FORMAT_NV12};
    // Builds one row for each destination and one digit for each source, both in the order of
    // classes. The 4 that starts the second row is thus SNORM read into UNORM.
    const auto table = [&](bool blend, TavRegT2dMode mode) {
        std::string text;
        for (const auto dst : classes) {
            for (const auto src : classes)
                text += std::to_string(ToUnderlying(Tav().TavT2dGetIMF(src, dst, blend, mode)));
            text += ' ';
        }
        return text;
    };
    EXPECT_EQ(table(false, Mode3), "244224 400000 411110 333330 444440 400000 ");
    // Blending changes just the third row, the sRGB destination, where the 1s turn into 3s.
    EXPECT_EQ(table(true, Mode3), "244224 400000 433330 333330 444440 400000 ");
    // Mode2 differs from Mode3 in the third column, the sRGB source: the UNORM and both float
    // destinations now give 1, and NV12 gives 4.
    EXPECT_EQ(table(false, Mode2), "244224 401000 411110 331330 441440 404000 ");
    EXPECT_EQ(table(true, Mode2), "244224 401000 431330 331330 441440 404000 ");

    // The source stays an integer format while the destination runs through all formats, so these
    // lists show how the destination alone picks the integer width.
    const auto integerDsts = [&](TavT2dImf imf) {
        return FormatsWhere([&](auto dst) { return Tav().TavT2dGetIMF(ZPX_FORMAT_R8_UINT, dst, false, Mode3) == imf; });
    };
    EXPECT_EQ(integerDsts(TavT2dImf::Int8), Formats("30 32 50 52 62 64 512-517 552"));
    EXPECT_EQ(integerDsts(TavT2dImf::Int16), Formats("12 14 25 36 38 57 59 525 526 528 529 534-536"));
}

TEST(TavBltT2dMacroClasses, EachFormatHasTheClassOfItsList)
{
    using enum TavT2dMacroType;
    const std::set<uint32_t> srgb = Formats("29 72 75 78 91 93 99 135 139 143 147 151 155 159 163 167 171 175 179 183 "
                                            "187 520 521 582-595 607-609 622 624 636-646");
    const std::set<uint32_t> ycbcr = Formats("100-114 504-506 614-620 625 647 654-664");
    const std::set<uint32_t> snorm8 = Formats("31 51 63 509-511");
    const std::set<uint32_t> unorm8 =
        Formats("28 49 61 65 66 68 69 85-88 115 502 507 508 518 519 538-541 610-613 621 623 652 653");
    const std::set<uint32_t> float16 = Formats("10 26 34 54 67 89 522 523 531 533 542 544 546");
    const std::set<uint32_t> tenBitUnorm = Formats("24 532 537 648");

    for (const bool variant : {false, true}) {
        SCOPED_TRACE(variant);
        BltGpu blt;
        // The flag must be set before Tav() is called, and each pass needs a BltGpu of its own,
        // which is why this test does without the fixture.
        blt.create.createFlags.alternativeTextureFormats = variant;
        const TavBltDevice& device = blt.Tav();
        const auto classOf = [&](TavT2dMacroType type) {
            return FormatsWhere([&](auto format) { return device.TavZpxFormatToT2dMacroType(format) == type; });
        };

        std::set<uint32_t> asFloat16 = float16;
        // The variant moves the ten-bit formats into the Float16 class. Without it they are on no
        // list and so are expected in Other.
        if (variant) asFloat16.insert(tenBitUnorm.begin(), tenBitUnorm.end());
        std::set<uint32_t> other = FormatsWhere([](auto) { return true; });
        // The braces need pointers of one type. The other sets are const, so asFloat16 is viewed
        // as const too; a plain &asFloat16 would not compile.
        for (const std::set<uint32_t>* listed : {&srgb, &ycbcr, &snorm8, &unorm8, &std::as_const(asFloat16)}) {
            for (const uint32_t format : *listed)
                other.erase(format);
        }

        EXPECT_EQ(classOf(Snorm8), snorm8);
        EXPECT_EQ(classOf(Unorm8), unorm8);
        EXPECT_EQ(classOf(Srgb), srgb);
        EXPECT_EQ(classOf(Float16), asFloat16);
        EXPECT_EQ(classOf(Other), other);
        EXPECT_EQ(classOf(YCbCr), ycbcr);
        EXPECT_EQ(device.TavZpxFormatToT2dMacroType(ZPX_FORMAT_KXB3), YCbCr);
    }
}

TEST_F(TavBltWriters, T2dOutputInfo)
{
    const auto word = [&](_ZPXPIXELFORMAT src, _ZPXPIXELFORMAT dst) {
        std::array<uint32_t, 2> words;
        Pm4Writer out(words);
        // The packet is two words, a header and the value, and the room has exactly that size.
        Tav().SetT2dSpOutputInfo(out, Sample(src), Sample(dst), false, TavRegT2dMode::Mode3);
        return words[1];
    };
    EXPECT_EQ(word(ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM), 0x181u);
    // The bits from 3 up name a format that depends on the pair, not on one side: 48 here and for
    // plain UNORM, 50 for R16_FLOAT into R8_SNORM, 98 for R8_UNORM into R16_FLOAT. An sRGB
    // destination adds 0x800.
    EXPECT_EQ(word(ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM_SRGB), 0x980u);
    EXPECT_EQ(word(ZPX_FORMAT_R8G8B8A8_UINT, ZPX_FORMAT_R8G8B8A8_UINT), 51u << 3 | 5);
    EXPECT_EQ(word(ZPX_FORMAT_R16_FLOAT, ZPX_FORMAT_R8_SNORM), 0x190u);
    EXPECT_EQ(word(ZPX_FORMAT_R8_UNORM, ZPX_FORMAT_R16_FLOAT), 0x310u);
    EXPECT_EQ(word(ZPX_FORMAT_R8_UNORM, ZPX_FORMAT_R32_FLOAT), 0x410u);
    EXPECT_EQ(
        FormatsWhere([&](auto format) { return word(format, format) & 1; }),
        Formats("22 27-32 47-52 60-65 67-69 85-88 90-93 115 502 507-521 538-541 552 553 610-613 621-624 646 652 653"));
}

TEST_F(TavBltWriters, T2dPartitionControl)
{
    const auto word = [&](TavRegT2dMode mode, bool srcCompressed, BltSurface dst, int32_t dstY) {
        const BltSurface src = Sample(ZPX_FORMAT_R8G8B8A8_UNORM, srcCompressed);
        return blt.Write(2, [&](Pm4Writer& out) { Tav().TavWriteGrasT2dPartitionCntl0(out, mode, &src, dst, 2, dstY); })
            .words[1];
    };
    using enum TavRegT2dMode;
    // Neighboring cases differ in one input. Moving y from 6 to 1 turns 8 into 1, and an
    // uncompressed destination then turns 1 into 9. With the R16 destination, an uncompressed
    // source likewise turns 1 into 9.
    EXPECT_EQ(word(Mode1, true, Sample(ZPX_FORMAT_R32_UINT, true), 6), 8u);
    EXPECT_EQ(word(Mode1, true, Sample(ZPX_FORMAT_R32_UINT, true), 1), 1u);
    EXPECT_EQ(word(Mode1, true, Sample(ZPX_FORMAT_R32_UINT), 1), 9u);
    EXPECT_EQ(word(Mode1, true, Sample(ZPX_FORMAT_R16_UINT), 6), 1u);
    EXPECT_EQ(word(Mode1, false, Sample(ZPX_FORMAT_R16_UINT), 6), 9u);
    EXPECT_EQ(word(Mode3, false, Sample(ZPX_FORMAT_R32_UINT), 6), 1u);
}

TEST_F(TavBltWriters, T2dClippingMovesTheSource)
{
    const BltSurface surface = BltGpu::GmemSurface({.width = 200, .height = 200});
    const BltRect src = {0, 0, 100, 100};
    const BltRect dst = {0, 0, 200, 200};
    const auto clip = [&](const BltRect& rect, ZPXROTATION rotation = ZPXROTATION::None) {
        return Tav().SetupT2dDrawRect({&surface, &surface, rotation, false, &src, &dst, &rect});
    };
    EXPECT_EQ(clip(dst)->rect, (TavRegT2dDrawRect{0, 0, 99, 99, 0, 0, 199, 199}));
    // The destination is twice as large as the source, so clipping at x = 101 moves the source to
    // 50.5. The register takes 50 with 0x4000 added, and the fraction goes into a separate value
    // as 0.5 * 256 = 128.
    EXPECT_EQ(clip({101, 0, 300, 200})->rect, (TavRegT2dDrawRect{0x4000 + 50, 0, 99, 99, 101, 0, 199, 199}));
    EXPECT_EQ(clip({101, 0, 300, 200})->fractions, (BltRect{128, 0, 0, 0}));
    // The clip begins at the exclusive right edge, so nothing is left to draw and the result is
    // empty; callers must test it before they use the rectangle.
    EXPECT_FALSE(clip({200, 0, 300, 200}));

    const BltRect corner = {0, 0, 20, 40};
    // The 20x40 corner needs 10x20 source pixels. A quarter turn swaps them to 20x10, taken from a
    // corner that depends on the rotation: x 0 to 19 and y 90 to 99 here, x 80 to 99 and y 0 to 9
    // for Rotate270.
    EXPECT_EQ(clip(corner, ZPXROTATION::Rotate90)->rect, (TavRegT2dDrawRect{0, 90, 19, 99, 0, 0, 19, 39}));
    EXPECT_EQ(clip(corner, ZPXROTATION::Rotate180)->rect, (TavRegT2dDrawRect{90, 80, 99, 99, 0, 0, 19, 39}));
    EXPECT_EQ(clip(corner, ZPXROTATION::Rotate270)->rect, (TavRegT2dDrawRect{80, 0, 99, 9, 0, 0, 19, 39}));
}

TEST_F(TavBltWriters, ColorSpaceMatrices)
{
    using testing::FloatNear;
    using testing::Pointwise;
    // Three rows of three factors and an offset. The offset recenters chroma around 0.5: in the
    // first row -(0 + 1.402) / 2 = -0.701.
    const TavCscMatrix bt601 = {1, 0, 1.402f, -0.701f, 1, -0.344136f, -0.714136f, 0.529136f, 1, 1.772f, 0, -0.886f};
    EXPECT_THAT(*TavYCbCrToRgbMatrix(BltYCbCrEncoding::Bt601, true), Pointwise(FloatNear(1e-6f), bt601));
    EXPECT_FLOAT_EQ((*TavRgbToYCbCrMatrix(BltYCbCrEncoding::Bt2020, false))[0], 0.2627f * 877 / 1024);
    EXPECT_EQ(TavRgbToYCbCrMatrix(BltYCbCrEncoding{3}, true), nullptr);

    // i / 2 runs through the three encodings and i % 2 through both ranges. Encoding 3 has no
    // matrix and gives null, as checked above, so the loop must stop before it.
    for (uint32_t i = 0; i < 6; i++) {
        const TavCscMatrix& there = *TavRgbToYCbCrMatrix(BltYCbCrEncoding{i / 2}, i % 2);
        const TavCscMatrix& back = *TavYCbCrToRgbMatrix(BltYCbCrEncoding{i / 2}, i % 2);
        TavCscMatrix product = {};
        for (uint32_t cell = 0; cell < 12; cell++) {
            // Applies there first and back second. The fourth column also needs the offset of back
            // itself: cell 7 is back[7] + back[4] * there[3] + back[5] * there[7] + back[6] *
            // there[11].
            product[cell] = cell % 4 == 3 ? back[cell] : 0;
            for (uint32_t k = 0; k < 3; k++)
                product[cell] += back[cell / 4 * 4 + k] * there[4 * k + cell % 4];
        }
        EXPECT_THAT(product, Pointwise(FloatNear(1e-6f), TavIdentityCscMatrix)) << i;
    }

    // Values beyond the fields must clamp, not wrap. Factors are 13 bits with 1 as 0x400, so 9
    // becomes 0xfff and -9 becomes 0x1000. Offsets are 14 bits, so -9 becomes 0x2000 and 9 becomes
    // 0x1fff. NAN becomes 0; converting it to an integer directly would be undefined.
    const TavCscMatrix extremes = {1, -0.5f, 9, 0.5f, -9, NAN, 0, -9, 0, 0, 0, 9};
    EXPECT_THAT(
        blt.Write(7, [&](Pm4Writer& out) { Tav().SetupT2dCscMatrix(out, &extremes); }).Regs(TavReg::T2dCscMatrix, 6),
        ElementsAre(0x1e000400, 1020 << 16 | 0xfff, 0x1000, 0x20000000, 0, 0x1fff0000));
}

// ---- The two operations that are made of nothing but these writers ----

TEST_F(TavBltWriters, LensCorrection)
{
    BltSurface src = blt.Surface({.format = ZPX_FORMAT_NV12});
    BltSurface dst = blt.Surface({.origin = BltSurfaceOrigin::BottomLeft});
    // The full range picks the matrix for the source: the 1.402 checked in loads[5] is the
    // full-range BT.601 factor from ColorSpaceMatrices.
    src.flags.fullRange = true;
    const BltRect srcRect = {1, 2, 3, 4};
    const BltRect dstRect = {5, 30, 7, 20};
    const BltRect clip = {0, 2, 10, 12};
    BltExecLensCorrection lens = {{}, &src, &dst, &clip, &srcRect, &dstRect, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};

    const BltRun run = blt.Exec(Tav().SizeOfHwExecLensCorrection(lens), [&](BltCmdBufDesc& cursor) {
        // The cursor arrives after the size was computed from the same lens, so the size must not
        // depend on it.
        lens.cursor = &cursor;
        return Tav().ExecHwLensCorrection(lens);
    });
    EXPECT_EQ(run.words.size(), 352u + 115 + 10 + 38);
    const auto loads = run.Payloads(Pm4OpLoadState);
    ASSERT_EQ(loads.size(), 9u);
    // The heads give the vec4 count from bit 22 up and the offset in the low bits: 0xe00048 is
    // three vec4s at 0x48, just enough for the 12 lens parameters.
    EXPECT_THAT((std::array{loads[2][0], loads[3][0], loads[4][0], loads[5][0], loads[8][0]}),
                ElementsAre(0xe00048, 0x600050, 0x700008, 0xf00009, 0x1200008));
    EXPECT_THAT(Floats(loads[2]), ElementsAreArray(lens.lensParams));
    EXPECT_THAT(Floats(loads[3]), ElementsAre(64, 32, 0, 0));
    EXPECT_THAT(Floats(loads[4]), ElementsAre(1, 0, 0, 0));
    EXPECT_FLOAT_EQ(Floats(loads[5])[2], 1.402f);
    // One rectangle is drawn here as four corners, not two vertices, each with position and source
    // coordinate. The destination is 32 high with a bottom-left origin, so 30 and 20 become 2 and
    // 12.
    EXPECT_THAT(Floats(loads[8]), ElementsAre(5, 2, 1, 2, 7, 2, 3, 2, 5, 12, 1, 4, 7, 12, 3, 4));
    // The clip is mirrored in the same way: 2 to 12 becomes 20 to 30, and 29 is the last row.
    EXPECT_THAT(run.Regs(TavReg::BinScissor, 2), ElementsAre(20 << 16, 9 | 29 << 16));
    EXPECT_THAT(run.Payloads(Pm4OpDraw), ElementsAre(ElementsAre(0x886, 1, 4)));
}

TEST_F(TavBltWriters, ClearTypeCountsEveryPlaneAndBatch)
{
    BltSurface mask = blt.Surface({});
    BltSurface dst = blt.Surface({.format = ZPX_FORMAT_YV12, .compressed = true});
    const std::vector<BltRect> rects(200, {0, 0, 4, 4});

    for (const bool gamma : {false, true}) {
        BltExecClearType text;
        text.flags = {.useGammaTable = gamma, .gammaIndex = 9};
        text.mask = text.gammaTable = &mask;
        text.dst = &dst;
        text.rotation = ZPXROTATION::Rotate270;
        text.maskRects = text.dstRects = rects;
        text.blendColor = BltColor::FromFloats(1, 2, 3, 4);
        text.fullColor = BltColor::FromFloats(5, 6, 7, 8);

        const BltRun setup = blt.Exec(Tav().SizeOfSetupClearType({text.flags, &dst}), [&](BltCmdBufDesc& cursor) {
            return Tav().SetupClearType({text.flags, &dst, &cursor});
        });
        EXPECT_EQ(setup.words.size(), (gamma ? 353u : 289u) + 38);
        // The three low bits stand for the three planes of the YV12 destination, which are bound
        // as separate targets.
        EXPECT_EQ(setup.Reg(TavReg::RbBlendControl), 0xffff0007u);

        const BltRun run = blt.Exec(Tav().SizeOfExecClearType(text), [&](BltCmdBufDesc& cursor) {
            text.cursor = &cursor;
            return Tav().ExecClearType(text);
        });
        const std::vector<float> constants = {1, 2, 3, 4, 5, 6, 7, 8, 9, 255, 256, 511, 1, -1, 0, 255};
        // With the gamma table 16 constants are loaded: both colors, the gamma index 9 and the
        // values that follow. Without it the first four, the blend color, are enough.
        EXPECT_THAT(Floats(run.Payloads(Pm4OpLoadState)[0]), ElementsAreArray(constants.data(), gamma ? 16 : 4));
        EXPECT_THAT(run.Regs(TavReg::VaryingReplacement, 8), testing::Each(0x66666666));
        const auto batch = ElementsAre(0x888, 1, 126);
        // Vertices have two vec4s here, so the limit of 252 vec4s allows 126 vertices. The 200
        // rectangles need 400: 3 * 126 + 22.
        EXPECT_THAT(run.Payloads(Pm4OpDraw), ElementsAre(batch, batch, batch, ElementsAre(0x888, 1, 22)));
    }
}

TEST_F(TavBltWriters, OperationsWriteNothingWithoutTheirProgram)
{
    // The device is made before a failure is armed, or its own creation could use up the failing
    // allocation.
    TavBltDevice& device = Tav();
    // The descriptors stay at their defaults without surfaces, so the operations must notice the
    // missing program before they look at anything else.
    BltExecLensCorrection lens;
    BltExecClearType text;
    BltCmdBufDesc noRoom;
    blt.allocator.FailCall(0);
    EXPECT_EQ(device.ExecHwLensCorrection(lens), BltErrorNoShaderProgram);
    // The failure is armed anew before each call, because every operation tries to build its own
    // program and must meet a failing allocation.
    blt.allocator.FailCall(0);
    EXPECT_EQ(device.SetupClearType({.flags = {}, .cursor = &noRoom}), BltErrorNoShaderProgram);
    blt.allocator.FailCall(0);
    EXPECT_EQ(device.ExecClearType(text), BltErrorNoShaderProgram);

    // With room to write in, too.
    BltSurface surface = Sample(ZPX_FORMAT_R8G8B8A8_UNORM);
    std::array<uint32_t, 256> words = {};
    BltCmdBufDesc room = {.writePointer = words.data(), .dwordsLeft = words.size()};
    blt.allocator.FailCall(0);
    EXPECT_EQ(device.SetupCopy({.src = &surface, .dst = &surface, .cursor = &room}), BltErrorNoShaderProgram);
    // A failed setup must leave the cursor where it was, so that the caller can go on writing from
    // there.
    EXPECT_EQ(room.writePointer, words.data());
}

// The first build of the program fails while the room is sized, so the room holds no load; the operation, which could
// build the program itself, must keep to that room. The next request builds it and fills its room exactly.
TEST_F(TavBltWriters, OperationsKeepToTheirRoomWhenTheProgramFailedWhileSized)
{
    BltSurface src = blt.Surface({.format = ZPX_FORMAT_NV12});
    BltSurface dst = blt.Surface({});
    const BltRect rect = {0, 0, 8, 8};
    // The cursor is filled in by the write function of the lens entry; the sizing function uses
    // the same object before that.
    BltExecLensCorrection lens = {{}, &src, &dst, nullptr, &rect, &rect, {}};
    const _ZPXPIXELFORMAT format = ZPX_FORMAT_R8G8B8A8_UNORM;

    using Size = std::function<uint32_t(TavBltDevice&)>;
    using Write = std::function<BltResult(TavBltDevice&, BltCmdBufDesc&)>;
    // Size and write of an entry must describe the same operation with the same arguments, or the
    // room would not match what is written.
    const struct {
        const char* name;
        Size size;
        Write write;
    } operations[] = {
        {"color fill setup", [](TavBltDevice& d) { return d.SizeOfSetupColorFill({}); },
         [](TavBltDevice& d, BltCmdBufDesc& c) { return d.SetupColorFill({.cursor = &c}); }},
        {"depth fill setup", [](TavBltDevice& d) { return d.SizeOfSetupDepthFill({}); },
         [](TavBltDevice& d, BltCmdBufDesc& c) { return d.SetupDepthFill({.cursor = &c}); }},
        {"copy setup", [&](TavBltDevice& d) { return d.SizeOfSetupCopy({.src = &dst, .dst = &dst}); },
         [&](TavBltDevice& d, BltCmdBufDesc& c) { return d.SetupCopy({.src = &dst, .dst = &dst, .cursor = &c}); }},
        {"load setup", [](TavBltDevice& d) { return d.SizeOfSetupLoad({}); },
         [](TavBltDevice& d, BltCmdBufDesc& c) { return d.SetupLoad({.cursor = &c}); }},
        {"store setup", [&](TavBltDevice& d) { return d.SizeOfSetupStore({.format = format}); },
         [&](TavBltDevice& d, BltCmdBufDesc& c) { return d.SetupStore({.format = format, .cursor = &c}); }},
        {"resolve setup", [&](TavBltDevice& d) { return d.SizeOfSetupResolve({.format = format}); },
         [&](TavBltDevice& d, BltCmdBufDesc& c) { return d.SetupResolve({.format = format, .cursor = &c}); }},
        {"upsample setup", [&](TavBltDevice& d) { return d.SizeOfSetupMsaaUpsample({.dst = &dst}); },
         [&](TavBltDevice& d, BltCmdBufDesc& c) { return d.SetupMsaaUpsample({.dst = &dst, .cursor = &c}); }},
        {"ClearType setup", [&](TavBltDevice& d) { return d.SizeOfSetupClearType({.dst = &dst}); },
         [&](TavBltDevice& d, BltCmdBufDesc& c) { return d.SetupClearType({.dst = &dst, .cursor = &c}); }},
        {"lens correction", [&](TavBltDevice& d) { return d.SizeOfHwExecLensCorrection(lens); },
         [&](TavBltDevice& d, BltCmdBufDesc& c) {
             lens.cursor = &c;
             return d.ExecHwLensCorrection(lens);
         }},
    };

    // One extra word behind the room holds this value, and dwordsLeft does not count it, so a
    // write past the end shows up as a changed guard.
    constexpr uint32_t Guard = 0xdeadbeef;
    const auto run = [&](const Size& size, const Write& write, BltResult& result) {
        // The order is essential: sizing makes the first attempt to build the program, and the
        // write then has to live with the room that came out of it.
        const uint32_t room = size(Tav());
        std::vector<uint32_t> words(room + 1, 0);
        words[room] = Guard;
        BltCmdBufDesc cursor = {.writePointer = words.data(), .dwordsLeft = room};
        result = write(Tav(), cursor);
        EXPECT_EQ(words[room], Guard);
        EXPECT_LE(cursor.writePointer - words.data(), room);
        return std::pair{room, static_cast<uint32_t>(cursor.writePointer - words.data())};
    };

    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        // A new device forgets the programs that earlier entries built. It is created before the
        // failure is armed, so that the failure hits the program build and not the creation.
        blt.DestroyDevice();
        Tav();
        blt.allocator.FailCall(0);
        BltResult result = BltSuccess;
        const auto [failedRoom, failedWritten] = run(operation.size, operation.write, result);
        // Without this check an operation that allocates nothing while it is sized would pass
        // through here without testing the failure.
        ASSERT_TRUE(blt.allocator.HasFailed());
        blt.allocator.StopFailing();
        EXPECT_EQ(result, BltErrorNoShaderProgram);
        EXPECT_EQ(failedWritten, 0u);

        const auto [room, written] = run(operation.size, operation.write, result);
        EXPECT_EQ(result, BltSuccess);
        // The second room must be larger because it now includes the load of the program that was
        // missing before.
        EXPECT_GT(room, failedRoom);
        EXPECT_EQ(written, room);
    }
}

namespace {

// An operation's writer holds it to the size that its SizeOf twin gives, and moves the cursor past what it wrote.
TEST(TavCursorWriterTest, AnOperationMovesTheCursorByExactlyItsSize)
{
    std::array<uint32_t, 4> words = {};
    BltCmdBufDesc cursor = {.writePointer = words.data(), .gpuAddress = 0x1000, .dwordsLeft = words.size()};
    TavCursorWriter out(cursor, [] { return 3u; });
    out.Words(7, 8, 9);
    // The cursor is updated here in one step: pointer by 3 words, room from 4 to 1, and address by
    // 3 * 4 bytes to 0x100C.
    out.Advance();
    EXPECT_EQ(cursor.writePointer, words.data() + 3);
    EXPECT_EQ(cursor.dwordsLeft, 1u);
    EXPECT_EQ(cursor.gpuAddress, 0x100Cu);
    EXPECT_THAT(words, ElementsAre(7, 8, 9, 0));
}

#ifndef NDEBUG
// Built without NDEBUG alone, since the standard assert disappears with it and there would be no
// death to expect.
TEST(TavCursorWriterDeathTest, CheckedBuildsCatchAnOperationThatDisagreesWithItsSize)
{
    std::array<uint32_t, 4> words = {};
    const auto write = [&](uint32_t size, uint32_t count) {
        BltCmdBufDesc cursor = {.writePointer = words.data(), .dwordsLeft = words.size()};
        TavCursorWriter out(cursor, [=] { return size; });
        for (uint32_t i = 0; i < count; i++)
            out.Words(i);
        out.Advance();
    };
    // The three deaths are too few words, too many words, and a size of 5 in a cursor that has 4
    // left. EXPECT_DEATH runs its statement in a child process, so the words of this process stay
    // unchanged.
    EXPECT_DEATH(write(3, 2), "AssertFilled");
    EXPECT_DEATH(write(3, 4), "Skip");
    EXPECT_DEATH(write(5, 5), "reserved less");
    // Filling the cursor to its last word is allowed, so this runs in the test process and must
    // return.
    write(4, 4);

    // A cursor without room discards, whatever the size.
    BltCmdBufDesc none = {};
    // The size says 6 but two words follow, which would be fatal with a real cursor; with a null
    // one nothing is stored or checked, and Advance leaves the pointer null.
    TavCursorWriter out(none, [] { return 6u; });
    out.Words(1, 2);
    out.Advance();
    EXPECT_EQ(none.writePointer, nullptr);
}
#endif

} // namespace
