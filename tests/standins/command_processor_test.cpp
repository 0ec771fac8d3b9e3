#include "krn/gpu_memory.h"
#include "krn/gpu_surface.h"
#include "support/device_root.h"
#include "support/gpu.h"

#include <gmock/gmock.h>

#include <cstring>
#include <numeric>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

using Words = std::vector<uint32_t>;

constexpr TavReg RegA = TavReg::BinSize;
constexpr TavReg RegB = TavReg::ScopeData;

class CommandProcessorTest : public testing::Test {
protected:
    Pm4Address At(size_t word) const { return {data.AddressOf(word)}; }
    Words Data(size_t count) const { return {data.words.begin(), data.words.begin() + count}; }

    static void Draw(Pm4Writer& out, uint32_t vertices, uint32_t instances = 1)
    {
        out.Op(Pm4OpDraw, 0, instances, vertices);
    }

    TestGpu gpu;
    GpuBuffer data = gpu.Allocate(1024);
    GpuRecorder recorder;
};

TEST_F(CommandProcessorTest, DecodesHandWrittenHeadersAndReturnsFromCalls)
{
    const GpuBuffer called = gpu.Upload(Words{0x40e14001, 7, 0x70268000});
    gpu.Run(Words{0x70bf8003, Low32(called.address), High32(called.address), 3, 0x70108003, 1, 2, 3, 0x400cc701, 9,
                  0x70dc0002, 0xe140, 8});

    EXPECT_EQ(gpu.Registers(), (GpuRegisters{{0xcc7, 9}, {0xe140, 8}}));
    EXPECT_THAT(recorder.ValuesWritten(TavReg{0xe140}), ElementsAre(7, 8));
    ASSERT_EQ(recorder.Packets().size(), 6u);
    EXPECT_EQ(recorder.Packets()[2].address, called.AddressOf(2));
    EXPECT_EQ(recorder.Packets()[2].level, GpuStreamLevel::Called);
}

TEST_F(CommandProcessorTest, MalformedStreamsFaultAndRetire)
{
    const uint32_t low = Low32(data.address);
    const uint32_t high = High32(data.address);
    const GpuBuffer caller = gpu.Upload(Words{0x70bf8003, low, high, 0});
    const struct {
        Words words;
        const char* fault;
    } cases[] = {
        {{0x70260000}, "bad parity"},
        {{0x70a68000}, "bad parity"},
        {{0x40e14081, 0}, "bad parity"},
        {{0x48e14001, 0}, "bad parity"},
        {{0}, "not a packet header"},
        {{0x71268000}, "not a packet header"},
        {{0x70018000}, "unknown opcode 0x01"},
        {{0x40e14080}, "without values"},
        {{0x70260001, 0}, "WaitForIdle with 1 payload words"},
        {{0x70107fff}, "overruns"},
        {{0x70c70002, 0x10000000, 99}, "guard overruns"},
        {{0x70c78003, 0, 0, 1, 0x40e14001, 0}, "overruns its buffer or guard"},
        {{0x703d8003, low, 0, 1}, "outside live memory"},
        {{0x703d8003, low + 4096, high, 1}, "outside live memory"},
        {{0x703d8003, low + 2, high, 1}, "not that of a word"},
        {{0x70bf8003, low, high, 0xffffffff}, "outside live memory"},
        {{0x70bf8003, Low32(caller.address), High32(caller.address), 4}, "below the top level"},
        {{0x70438003, 0x01000001, low, high, 0x70388003, 0, 1, 3}, "not a packet header"},
        {{0x70a88003, 0, low + 4088, high}, "outside live memory"},
        {{0x70380007, 0, 1, 3, 0, low, 0, 3}, "outside live memory"},
        {{0x70298006, 0, low, 0, 3, low, high}, "outside live memory"},
        {{0x702f8005, 0, low, 0, low, high}, "outside live memory"},
        {{0x702f8005, 0, low, high, low + 4096, high}, "outside live memory"},
        {{0x70b08003, 2 << 22 | 2 << 16, low + 4081, high}, "outside live memory"},
    };
    for (const auto& [words, fault] : cases) {
        Words stream = words;
        stream.insert(stream.end(), {0x703d8003, low, high, 1});
        gpu.Run(stream);
        EXPECT_THAT(KrnControl::TakeFaults(), ElementsAre(HasSubstr(fault))) << std::hex << words[0];
        EXPECT_EQ(data.words[0], 0u) << "the submission went on after " << fault;
    }
    EXPECT_EQ(KrnControl::Totals().faults, std::size(cases));
}

TEST_F(CommandProcessorTest, MovesRegistersToAndFromMemory)
{
    gpu.Run([&](Pm4Writer& out) {
        out.Op(Pm4OpMemWrite, At(0), 11, 22, 33);
        out.Op(Pm4OpMemToReg, 0xc10 | 2 << 19, At(1));
        out.Op(Pm4OpRegToMem, 0xc0000c10 | 2 << 18, At(3));
        out.Reg(TavReg::ScopeOffsetLow, At(5), 44);
        out.Op(Pm4OpRegToMemOffset, 0xb7e, 0, 0, 0xb7c, 0xb7d);
        out.Op(Pm4OpRegRmw, 0x20000b7c, 0xffffffff, 4);
        out.Op(Pm4OpRegToMemOffset, 0x40080c10, 0, 0, 0xb7c, 0xb7d);
        out.Event(Pm4EventEventObjWrite, data.AddressOf(8), 3);
    });
    EXPECT_THAT(Data(10), ElementsAre(11, 22, 33, 22, 33, 44, 22, 33, 3, 0));
}

TEST_F(CommandProcessorTest, MemoryArithmeticHasTheWidthAskedFor)
{
    gpu.Run([&](Pm4Writer& out) {
        out.Op(Pm4OpMemWrite, At(0), 0xffffffff, 1, 5, 0, 2, 0);
        out.Op(Pm4OpMemToMem, 0xe0000004, At(6), At(0), At(2), At(4));
        out.Op(Pm4OpMemToMem, 0, At(8), At(0), At(2), At(4));
        out.Op(Pm4OpMemToMem, 0x40000000, At(10), At(0));
        out.Op(Pm4OpMemToMem, 0x60000000, At(12), At(0));
    });
    EXPECT_THAT(data.words.subspan(6, 8), ElementsAre(2, 2, 6, 0, 0xffffffff, 0, 0xffffffff, 1));
}

TEST_F(CommandProcessorTest, GuardsFollowMemoryAndVisibility)
{
    KrnControl::SetVisibility({0, 0b10});
    std::iota(data.words.begin(), data.words.end(), 0);
    gpu.Run([&](Pm4Writer& out) {
        uint32_t tag = 0;
        for (const auto& [first, second] : {std::pair{0, 0}, {1, 0}, {7, 1}, {1, 2}}) {
            out.Op(Pm4OpCondExec, At(first), At(second), 1, 2);
            out.Reg(RegA, tag++);
        }
        out.Event(Pm4EventVisibilityEnd);
        for (const uint32_t bit : {1, 0}) {
            out.Op(Pm4OpRegTest, 0xc11 | bit << 20);
            out.Op(Pm4OpCondRegExec, 0x10000000, 2);
            out.Reg(RegA, tag++);
        }
        out.Op(Pm4OpCondRegExec, 0x20000b7a, 0xb7b, 2);
        out.Reg(RegA, tag);
    });
    EXPECT_THAT(recorder.ValuesWritten(RegA), ElementsAre(1, 2, 4, 6));
}

TEST_F(CommandProcessorTest, DrawsLoadTheChangedGroupsThatTheMaskLetsThrough)
{
    const auto group = [&](Pm4Writer& out, uint32_t id, TavReg reg, uint32_t value) {
        const GpuBuffer words = gpu.Upload([&](Pm4Writer& state) { state.Reg(reg, value); });
        out.Op(Pm4OpSetDrawState, id << 24 | 0x10000 | 2, Pm4Address{words.address});
    };
    gpu.Run([&](Pm4Writer& out) {
        out.Op(Pm4OpSdsGroupMask, 0xfff6ffff);
        group(out, 0x12, RegA, 1);
        group(out, 0x13, RegA, 2);
        group(out, 4, RegB, 3);
        Draw(out, 3);
        out.Reg(RegB, 4);
        out.Op(Pm4OpSdsGroupMask, 0xfffaffff);
        Draw(out, 3);
        group(out, 4, RegB, 5);
        out.Op(Pm4OpSetDrawState, 4 << 24 | 0x20000 | 2, Pm4Address{0});
        group(out, 5, RegA, 6);
        out.Op(Pm4OpDispatch, 0, 0, 1, 1); // no workgroups, so no program to run
        group(out, 5, RegA, 7);
        out.DisableDrawStates();
        Draw(out, 3);
    });

    std::vector<Words> seen;
    for (const GpuDraw& draw : KrnControl::Recording().draws)
        seen.push_back({RegisterValue(draw, RegA), RegisterValue(draw, RegB)});
    EXPECT_THAT(seen, ElementsAre(Words{1, 3}, Words{2, 4}, Words{6, 4}, Words{6, 4}));
}

TEST_F(CommandProcessorTest, CountsSamplesAndBinsOutsideTheVisibilityPass)
{
    gpu.Run([&](Pm4Writer& out) {
        out.Reg(TavReg::BinOffset, 0);
        out.Event(Pm4EventVisibilityStart);
        Draw(out, 1000);
        out.Event(Pm4EventVisibilityEnd);
        out.Op(Pm4OpMemWrite, At(2), 5, 2);
        for (const uint32_t offset : {0, 32}) {
            out.Reg(TavReg::BinOffset, offset);
            out.Op(Pm4Op1D, 1);
            Draw(out, 0x40000000, 2);
            out.Op(Pm4OpDrawIndirect, 0, At(2));
            out.Op(Pm4OpDrawIndexedIndirect, 0, At(100), 9, At(2));
            out.Op(Pm4Op1D, 0);
        }
        out.Reg(TavReg::SampleCountAddress, At(0));
        out.Event(Pm4EventSampleCountWrite);
    });
    EXPECT_THAT(Data(2), ElementsAre(40, 1));
    EXPECT_EQ(KrnControl::Totals().bins, 2u);
    EXPECT_EQ(KrnControl::Totals().draws, 7u);
    EXPECT_EQ(recorder.VisibilityDraws().size(), 1u);
}

class BlitEngineTest : public CommandProcessorTest {
protected:
    static constexpr uint32_t R8Uint = 5;
    static constexpr uint32_t R32Uint = 75;

    // With rows of 64 bytes.
    void Surface(Pm4Writer& out, TavReg first, uint32_t info, size_t word)
    {
        out.Reg(first, info, At(word), 1 | 16 << 17);
    }
    static uint32_t Xy(uint32_t x, uint32_t y) { return x | y << 16; }
    // Control bits 28-30 name the intermediate format; bit 31 marks code 0.
    static uint32_t Imf(uint32_t code) { return code << 28 | (code == 0 ? 1u << 31 : 0); }
};

TEST_F(BlitEngineTest, FillsEachRectangleAndNothingElse)
{
    gpu.Run([&](Pm4Writer& out) {
        out.Reg(TavReg::T2dFillValue, 0xabcd, 1, 2, 3);
        Surface(out, TavReg::T2dDstInfo, R32Uint, 0);
        out.Op(Pm4OpBlit2D, 0, 0, 0, Xy(1, 0), Xy(2, 1), 0, 0, Xy(15, 3), Xy(15, 3));
    });
    Words expected(1024);
    expected[1] = expected[2] = expected[17] = expected[18] = expected[63] = 0xabcd;
    EXPECT_EQ(Data(1024), expected);
}

// A fill value holds red, green, blue and alpha from the lowest bit: red 17, green 3, blue 5 and alpha 1 are 0x9471.
// Code 12 keeps alpha at bit 0, then red, green and blue: 1 | 17 << 1 | 3 << 6 | 5 << 11 = 0x28E3.
TEST_F(BlitEngineTest, FillsCode12FromAValueRedFirst)
{
    constexpr uint32_t A1R5G5B5 = 12;
    gpu.Run([&](Pm4Writer& out) {
        out.Reg(TavReg::T2dFillValue, 0x9471, 0, 0, 0);
        Surface(out, TavReg::T2dDstInfo, A1R5G5B5, 0);
        out.Op(Pm4OpBlit2D, 0, 0, 0, 0, Xy(1, 0));
    });
    EXPECT_THAT(Data(2), ElementsAre(0x28e328e3u, 0u));
}

// A fill moves the value's bits to where the target keeps each channel, and never goes through values: an snorm -128
// stays 0x80 (as a value it would come back as 0x81), a NaN keeps its payload and sign (a half NaN through a float
// comes back 0x7e00 or 0x7fff), a signalling float NaN stays signalling. Channels of 32 bits keep their words under a
// swap code, as the surface model reads them.
TEST_F(BlitEngineTest, FillsASwappedTargetBitForBit)
{
    constexpr uint32_t Swap1 = 1 << 10;
    const struct {
        uint32_t format;
        Words value;
        Words expected;
    } cases[] = {
        {50 | Swap1, {0x81017f80u, 0, 0, 0}, {0x81807f01u, 0}},                     // R8G8B8A8_SNORM: B, G, R, A
        {98 | Swap1, {0xfc007e01u, 0xffff3c00u, 0, 0}, {0xfc003c00u, 0xffff7e01u}}, // R16G16B16A16_FLOAT
        {130 | Swap1, {0x7f800001u, 0xffc12345u, 0x80000000u, 1}, {0x7f800001u, 0xffc12345u, 0x80000000u, 1}},
    };
    for (const auto& c : cases) {
        std::fill_n(data.words.begin(), 4, 0u);
        gpu.Run([&](Pm4Writer& out) {
            out.Reg(TavReg::T2dFillValue, c.value[0], c.value[1], c.value[2], c.value[3]);
            Surface(out, TavReg::T2dDstInfo, c.format, 0);
            out.Op(Pm4OpBlit2D, 0, 0, 0, 0, 0);
        });
        EXPECT_EQ(Data(c.expected.size()), c.expected) << "format " << (c.format & 0xff);
    }
}

// Texture code 12 with swap 1 is format 519: alpha at bit 0, then blue, green and red, R and B exchanged in place.
// 0xF821 holds alpha 1, blue 16, green 0, red 31, which give 255, 0, 132 (16 / 31 x 255 + 0.5) and 255. Read in the
// order B, G, R, A from the lowest bit it would give 247, 8, 8, 255.
TEST_F(BlitEngineTest, ReadsTextureCode12WithSwap1AsAlphaBlueGreenRed)
{
    constexpr uint32_t TextureA1R5G5B5 = 12, Rgba8 = 48, TextureSwap1 = 1 << 10;
    const GpuBuffer source = gpu.Allocate(16), target = gpu.Allocate(16);
    source.words[0] = 0xf821;
    gpu.Run([&](Pm4Writer& out) {
        out.Reg(TavReg::T2dControl, Imf(0));
        out.Reg(TavReg::T2dSrcTexture, TextureA1R5G5B5 | TextureSwap1 | 0x500000, 1 | 1 << 15,
                Pm4Address{source.address}, 64 << 3);
        out.Reg(TavReg::T2dDstInfo, Rgba8, Pm4Address{target.address}, 1 | 1 << 17);
        out.Op(Pm4OpBlit2D, 3, 0, 0, 0, 0);
    });
    EXPECT_THAT(std::vector<uint8_t>(target.Bytes().begin(), target.Bytes().begin() + 4),
                ElementsAre(255, 0, 132, 255));
}

// Texture codes 60 and 64 with swap 1 are formats 532 and 535: alpha in bits 0-1, blue in 2-11, green in 12-21, red
// in 22-31. 0x55400FFE holds alpha 2, blue 1023, green 0 and red 341, which give 0x5555, 0, 0xFFFF and 0xAAAA in
// 16-bit unorm (341 / 1023 and 2 / 3 are exact thirds), or the fields as they stand in 16-bit integers. Read as
// blue, green, red and alpha from the lowest bit, it would give red 340, green 3, blue 1022 and alpha 1.
TEST_F(BlitEngineTest, ReadsTextureCodes60And64WithSwap1AsAlphaBlueGreenRed)
{
    constexpr uint32_t TextureSwap1 = 1 << 10;
    const struct {
        uint32_t texture, target, intermediate;
        std::array<uint16_t, 4> expected;
    } cases[] = {
        {60, 96, 4, {0x5555, 0, 0xffff, 0xaaaa}}, // into R16G16B16A16, carried as floats
        {64, 99, 6, {341, 0, 1023, 2}},           // into R16G16B16A16_UINT, carried as 16-bit integers
    };
    for (const auto& c : cases) {
        const GpuBuffer source = gpu.Allocate(16), target = gpu.Allocate(16);
        source.words[0] = 0x55400ffe;
        gpu.Run([&](Pm4Writer& out) {
            out.Reg(TavReg::T2dControl, Imf(c.intermediate));
            out.Reg(TavReg::T2dSrcTexture, c.texture | TextureSwap1 | 0x500000, 1 | 1 << 15, Pm4Address{source.address},
                    64 << 3);
            out.Reg(TavReg::T2dDstInfo, c.target, Pm4Address{target.address}, 1 | 1 << 17);
            out.Op(Pm4OpBlit2D, 3, 0, 0, 0, 0);
        });
        EXPECT_THAT(KrnControl::TakeSkips(), testing::IsEmpty()) << "code " << c.texture;
        std::array<uint16_t, 4> texel;
        std::memcpy(texel.data(), target.Bytes().data(), sizeof texel);
        EXPECT_EQ(texel, c.expected) << "code " << c.texture;
    }
}

// The target lies right of and below the source, so the overlapping copy walks from the right and from the bottom
// (control bits 3, 4 and 5).
TEST_F(BlitEngineTest, CopiesOverlappingBytes)
{
    std::iota(data.Bytes().begin(), data.Bytes().end(), 0);
    const std::vector<uint8_t> before(data.Bytes().begin(), data.Bytes().end());
    gpu.Run([&](Pm4Writer& out) {
        out.Reg(TavReg::T2dControl, 0x38u);
        Surface(out, TavReg::T2dSrcInfo, R8Uint, 0);
        Surface(out, TavReg::T2dDstInfo, R8Uint, 0);
        out.Op(Pm4OpBlit2D, 1, Xy(3, 0), Xy(9, 1), Xy(5, 1), Xy(11, 2));
    });
    std::vector<uint8_t> expected = before;
    for (size_t i = 0; i < 7; i++) {
        expected[69 + i] = before[3 + i];
        expected[133 + i] = before[67 + i];
    }
    EXPECT_THAT(data.Bytes(), testing::ElementsAreArray(expected));
}

// Bytes 10-14 of one row, copied one place to the right: walked from the right each byte is read before it is
// overwritten; walked from the left (no overlap bit, or the wrong direction) the first byte runs through the row.
TEST_F(BlitEngineTest, WalksAnOverlappingCopyInTheDirectionOfItsControl)
{
    const struct {
        uint32_t control;
        std::array<uint8_t, 5> row;
    } cases[] = {{0x18, {10, 10, 11, 12, 13}}, {0, {10, 10, 10, 10, 10}}, {0x08, {10, 10, 10, 10, 10}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        std::iota(data.Bytes().begin(), data.Bytes().begin() + 5, 10);
        gpu.Run([&](Pm4Writer& out) {
            out.Reg(TavReg::T2dControl, c.control);
            Surface(out, TavReg::T2dSrcInfo, R8Uint, 0);
            Surface(out, TavReg::T2dDstInfo, R8Uint, 0);
            out.Op(Pm4OpBlit2D, 1, Xy(0, 0), Xy(3, 0), Xy(1, 0), Xy(4, 0));
        });
        EXPECT_THAT(std::span(data.Bytes()).first(5), testing::ElementsAreArray(c.row));
    }
}

// Rows of 256 bytes: 64 elements of R32, a quarter of the 16-row macrotile of 4096 bytes.
TEST_F(BlitEngineTest, PlacesATexelOfAMacrotiledSurfaceAsTheLayoutInterleavesIt)
{
    const GpuBuffer source = gpu.Allocate(1024), target = gpu.Allocate(1024);
    source.words[3 * 64 + 5] = 0xabc;
    gpu.Run([&](Pm4Writer& out) {
        out.Reg(TavReg::T2dSrcInfo, R32Uint, Pm4Address{source.address}, 4 | 16 << 17);
        out.Reg(TavReg::T2dDstInfo, R32Uint | 0x300, Pm4Address{target.address}, 4 | 16 << 17);
        out.Op(Pm4OpBlit2D, 1, 0, Xy(63, 15), 0, Xy(63, 15));
    });
    // x = 5 and y = 3 give index bits 0 (x0), 1 (y0), 3 (y1) and 4 (x2): element 27. Sixteen rows of this pitch
    // are 4096 bytes, too few for any bank bit to be flipped.
    EXPECT_EQ(target.words[27], 0xabcu);
    EXPECT_EQ(std::ranges::count(target.words, 0u), 1023);
}

// Offsets worked by hand from the bit table and the three bank steps. Rows of 2048 bytes at bank bit 14 flip bit 13
// by y4 (step 2); step 1 adds nothing when the bank source bit equals y3, and step 3 nothing when y5 (y6) is 0.
TEST(MacroTileOffsetTest, InterleavesTheBitsAndSwizzlesTheBanks)
{
    struct Case {
        uint32_t bytes, x, y, pitch, highestBankBit;
        uint64_t offset;
    };
    const Case cases[] = {
        {4, 37, 27, 2048, 14, 43372},  // index 603, row of tiles 1; x5 ^ y3 = 0; y4 flips bit 13
        {4, 37, 27, 1024, 13, 22892},  // bank bit 13: no step 1; y4 flips bit 12
        {8, 13, 53, 4096, 15, 246168}, // index 51, row of tiles 3; x4 ^ y3 = 0; y4 flips bit 14, y5 bit 15
        {16, 6, 9, 1024, 14, 5216},    // index 70; x3 ^ y3 = 1 flips bit 12; pitch too small for step 3
        {1, 200, 45, 2048, 14, 81058}, // index 7330 (x >> 6 from bit 11), tiles of 32 rows; y5 flips bit 13
        {4, 5, 3, 256, 14, 108},       // element 27: sixteen rows of 4096 bytes flip no bank bit
    };
    for (const Case& c : cases)
        EXPECT_EQ(GpuMacroTileOffset(c.bytes, c.x, c.y, c.pitch, c.highestBankBit), c.offset)
            << c.bytes << " bytes at (" << c.x << ", " << c.y << ")";
}

// R8 unorm texels 0 and 255 stretched over four: the last target texel's centre lies three quarters of the way past
// the last source texel's, where the filter clamps to the texture's edge. The byte past the texture must not count.
TEST_F(BlitEngineTest, FiltersUpToTheTexturesEdgeAndNoFurther)
{
    const GpuBuffer source = gpu.Allocate(64), target = gpu.Allocate(64);
    source.Bytes()[1] = 255;
    gpu.Run([&](Pm4Writer& out) {
        out.Reg(TavReg::T2dControl, Imf(0));
        out.Reg(TavReg::T2dSrcTexture, 3 | 0x10000 | 0x500000, 2 | 1 << 15, Pm4Address{source.address}, 64 << 3);
        out.Reg(TavReg::T2dDstInfo, 3, Pm4Address{target.address}, 1 | 1 << 17);
        out.Op(Pm4OpBlit2D, 3, 0, Xy(1, 0), 0, Xy(3, 0));
    });
    // Centres 0.25, 0.75, 1.25 and 1.75 source texels in: 0, 64 (a quarter), 191 (three quarters), 255.
    EXPECT_THAT(std::vector<uint8_t>(target.Bytes().begin(), target.Bytes().begin() + 4), ElementsAre(0, 64, 191, 255));
}

// Into R5G6B5 (code 14, red in bits 0-4) the engine carries an R16 texel as 8-bit unorm, and an 8-bit snorm one not:
// 30660 / 65535 x 31 is 14.503, but as the byte 119 it is 14.467; 64250 becomes the byte 250, 30.39 (the top bits of
// the byte would give 31); the snorm 39 / 127 x 31 is 9.52 (10.02 with the half that rounds it), where the byte 78
// would give 9.48.
TEST_F(BlitEngineTest, CarriesTexelsIntoAnEightBitClassTargetAsEightBitUnorm)
{
    const GpuBuffer source = gpu.Allocate(16), target = gpu.Allocate(16);
    const auto copy = [&](uint32_t format, uint32_t intermediate) {
        gpu.Run([&](Pm4Writer& out) {
            out.Reg(TavReg::T2dControl, Imf(intermediate));
            out.Reg(TavReg::T2dSrcTexture, format | 0x500000, 2 | 1 << 15, Pm4Address{source.address}, 64 << 3);
            out.Reg(TavReg::T2dDstInfo, 14, Pm4Address{target.address}, 1 | 1 << 17);
            out.Op(Pm4OpBlit2D, 3, 0, Xy(1, 0), 0, Xy(1, 0));
        });
        return std::vector<uint16_t>{uint16_t(target.words[0]), uint16_t(target.words[0] >> 16)};
    };
    source.words[0] = 30660 | 64250u << 16;
    EXPECT_THAT(copy(21, 0), ElementsAre(14, 30));
    source.words[0] = 39;
    EXPECT_THAT(copy(4, 4), ElementsAre(10, 0));
}

// The classes of the pair fix the intermediate format: R16 unorm into R5G6B5 (classes 4 and 1) takes 0, which bit 31
// may mark, but no other code goes with bit 31; RGBA32 float into R16G16 float (4 and 3) takes 3; R16G16 uint into
// R16G16 uint takes 6 (16-bit integers). A stream that names another code is not carried out, and the target keeps its
// bytes.
TEST_F(BlitEngineTest, SkipsACopyWhoseIntermediateFormatTheClassesOfItsPairDoNotGive)
{
    constexpr uint32_t R16Unorm = 21, R5G6B5 = 14, Rgba32Float = 130, Rg16Float = 69, Rg16Uint = 70;
    const struct {
        uint32_t source, target, control;
        const char* skip; // null: carried out
    } cases[] = {
        {R16Unorm, R5G6B5, Imf(0), nullptr},
        {R16Unorm, R5G6B5, Imf(4), "intermediate format 4, where the classes of the pair give 0"},
        {R16Unorm, R5G6B5, 0, nullptr},
        {Rgba32Float, Rg16Float, 0, "intermediate format 0, where the classes of the pair give 3"},
        {R16Unorm, R5G6B5, 1u << 31 | 4u << 28, "name no intermediate format"},
        {Rgba32Float, Rg16Float, Imf(3), nullptr},
        {Rgba32Float, Rg16Float, Imf(4), "intermediate format 4, where the classes of the pair give 3"},
        {Rg16Uint, Rg16Uint, Imf(6), nullptr},
        {Rg16Uint, Rg16Uint, Imf(7), "intermediate format 7, where the classes of the pair give 6"},
    };
    const GpuBuffer source = gpu.Allocate(16), target = gpu.Allocate(16);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " to " << c.target << ", control 0x" << std::hex << c.control);
        std::ranges::fill(source.words, 0x77777777u);
        target.words[0] = target.words[1] = 0xeeeeeeee;
        gpu.Run([&](Pm4Writer& out) {
            out.Reg(TavReg::T2dControl, c.control);
            out.Reg(TavReg::T2dSrcTexture, c.source | 0x500000, 1 | 1 << 15, Pm4Address{source.address}, 64 << 3);
            out.Reg(TavReg::T2dDstInfo, c.target, Pm4Address{target.address}, 1 | 1 << 17);
            out.Op(Pm4OpBlit2D, 3, 0, 0, 0, 0);
        });
        const std::vector<std::string> skips = KrnControl::TakeSkips();
        if (c.skip == nullptr) {
            EXPECT_THAT(skips, testing::IsEmpty());
            EXPECT_NE(target.words[0], 0xeeeeeeee);
        } else {
            EXPECT_THAT(skips, ElementsAre(HasSubstr(c.skip)));
            EXPECT_EQ(target.words[0], 0xeeeeeeee);
        }
    }
}

// Flag blocks of R32 are 16 x 4 texels, one byte each, in rows of the flag pitch.
TEST_F(BlitEngineTest, ReadsAClearedTileAsItsClearValueAndExpandsItBeforeAWrite)
{
    const GpuBuffer source = gpu.Allocate(1024), target = gpu.Allocate(1024), flags = gpu.Allocate(64);
    std::ranges::fill(source.words, 7u);
    std::ranges::fill(flags.Bytes(), 0xFF);
    flags.Bytes()[1] = GpuFlagClearColorOne;
    gpu.Run([&](Pm4Writer& out) {
        out.Reg(TavReg::T2dSrcInfo, R32Uint | 0x1000, Pm4Address{source.address}, 4 | 16 << 17);
        out.Reg(TavReg::T2dSrcFlagBuffer, Pm4Address{flags.address}, 1);
        out.Reg(TavReg::T2dDstInfo, R32Uint, Pm4Address{target.address}, 4 | 16 << 17);
        out.Op(Pm4OpBlit2D, 1, 0, Xy(31, 3), 0, Xy(31, 3));
    });
    EXPECT_EQ(target.words[15], 7u);
    EXPECT_EQ(target.words[16], 1u); // the integer one
    EXPECT_EQ(target.words[3 * 64 + 31], 1u);

    gpu.Run([&](Pm4Writer& out) {
        out.Reg(TavReg::T2dFillValue, 5, 0, 0, 0);
        out.Reg(TavReg::T2dDstInfo, R32Uint | 0x1000, Pm4Address{source.address}, 4 | 16 << 17);
        out.Reg(TavReg::T2dDstFlagBuffer, Pm4Address{flags.address}, 1);
        out.Op(Pm4OpBlit2D, 0, 0, 0, Xy(20, 1), Xy(20, 1));
    });
    EXPECT_EQ(flags.Bytes()[1], 0xFF);
    EXPECT_EQ(source.words[64 + 20], 5u);
    EXPECT_EQ(source.words[64 + 21], 1u);
    EXPECT_EQ(source.words[3 * 64 + 31], 1u);
    EXPECT_EQ(source.words[3 * 64 + 32], 7u);
}

// A plane-select code makes the fill one plane's: 6 the luma plane, 1 the chroma plane of two (Cb then Cr, the other
// way round for code 143), 5 and 3 the Cb and Cr planes of three, each taking its bytes of Y 0x51, Cb 0x5a, Cr 0xf0.
TEST_F(BlitEngineTest, FillsOnePlaneOfA420SurfaceWithItsOwnBytesOfTheValue)
{
    const struct {
        uint32_t format, select;
        std::vector<uint8_t> element;
        size_t plane; // 0 at word 0, 1 at word 256, 2 at word 512
    } cases[] = {
        {142, 6, {0x51}, 0}, {142, 1, {0x5a, 0xf0}, 1}, {143, 1, {0xf0, 0x5a}, 1},
        {144, 6, {0x51}, 0}, {144, 5, {0x5a}, 1},       {144, 3, {0xf0}, 2},
    };
    for (const auto& c : cases) {
        std::ranges::fill(data.words, 0u);
        gpu.Run([&](Pm4Writer& out) {
            out.Reg(TavReg::T2dFillValue, 0xfff05a51u, 0u, 0u, 0u);
            out.Reg(TavReg::T2dDstInfo, c.format | c.select << 14, At(0), 1 | 16 << 17, At(256), 1u, At(512));
            out.Op(Pm4OpBlit2D, 0, 0, 0, Xy(1, 1), Xy(2, 2));
        });
        std::vector<uint8_t> expected(4096);
        for (uint32_t y = 1; y < 3; y++)
            for (uint32_t x = 1; x < 3; x++)
                std::ranges::copy(c.element, &expected[c.plane * 1024 + y * 64 + x * c.element.size()]);
        ASSERT_THAT(data.Bytes(), testing::ElementsAreArray(expected)) << "code " << c.format << " select " << c.select;
    }
    EXPECT_EQ(KrnControl::Totals().skipped, 0u);
}

// Nine-bit mantissas under a shared exponent of bias 15: (1, 0.5, 0.25) is 256, 128, 64 at 2^-8; 2 takes the next
// exponent up, its mantissa 256; nothing at all is 0.
TEST_F(BlitEngineTest, ConvertsIntoASharedExponent)
{
    constexpr uint32_t Rgba32Float = 130, R9G9B9E5 = 53;
    const GpuBuffer source = gpu.Allocate(64), target = gpu.Allocate(16);
    const float texels[3][4] = {{1, 0.5f, 0.25f, 1}, {2, 0, 0, 1}, {0, 0, 0, 0}};
    std::memcpy(source.words.data(), texels, sizeof(texels));
    gpu.Run([&](Pm4Writer& out) {
        out.Reg(TavReg::T2dControl, Imf(3));
        out.Reg(TavReg::T2dSrcInfo, Rgba32Float, Pm4Address{source.address}, 4 | 1 << 17);
        out.Reg(TavReg::T2dDstInfo, R9G9B9E5, Pm4Address{target.address}, 1 | 1 << 17);
        out.Op(Pm4OpBlit2D, 2, 0, Xy(2, 0), 0, Xy(2, 0));
    });
    EXPECT_THAT(std::vector<uint32_t>(target.words.begin(), target.words.begin() + 4),
                ElementsAre(0x81010100u, 0x88000100u, 0u, 0u));
    EXPECT_EQ(KrnControl::Totals().skipped, 0u);
}

// A texture in GMEM is reached through GMEM's window; it holds the bin at (16, 4), whose texels keep the coordinates
// of the screen. The resolve engine loads the bin, and the 2D engine copies its first 16 x 4 texels to memory.
TEST_F(BlitEngineTest, CopiesATextureInGmemByTheScreensCoordinates)
{
    constexpr uint32_t Rgba8 = 48, GmemOffset = 0x2000, InGmem = 0x200, BinPitch = 32 * 4;
    const GpuBuffer image = gpu.Allocate(32 * 8), target = gpu.Allocate(16 * 4);
    for (uint32_t i = 0; i < image.words.size(); i++)
        image.words[i] = i * 0x01010101u + 7;
    gpu.Run([&](Pm4Writer& out) {
        out.Reg(TavReg::BinOffset, Xy(16, 4));
        out.Reg(TavReg::BinSize, 1u | 4u << 8);
        out.Reg(TavReg::ColorBuffer, Rgba8, 32 * 4 / 64, 0u, Low32(image.address), High32(image.address));
        out.Reg(TavReg::ResolveBuffer, 0u, GmemOffset, 0u, BinPitch / 64, 0u);
        out.Reg(TavReg::ResolveWindow, Xy(16, 4), Xy(31, 7));
        out.Reg(TavReg::ResolveControl, 0u);
        out.Reg(TavReg::ResolveBufferId, 0u);
        out.Reg(TavReg::RbDstSamples, 0u);
        out.Event(Pm4EventResolve, data.AddressOf(1000));

        out.Reg(TavReg::T2dControl, Imf(0));
        out.Reg(TavReg::T2dSrcTexture, Rgba8 | InGmem | 0x500000, 32 | 64 << 15,
                Pm4Address{GpuMemory::GmemBase + GmemOffset}, BinPitch << 3);
        out.Reg(TavReg::T2dDstInfo, Rgba8, Pm4Address{target.address}, 1 | 4 << 17);
        out.Op(Pm4OpBlit2D, 3, Xy(16, 4), Xy(31, 7), 0, Xy(15, 3));
    });
    for (uint32_t y = 0; y < 4; y++)
        for (uint32_t x = 0; x < 16; x++)
            ASSERT_EQ(target.words[y * 16 + x], image.words[(y + 4) * 32 + x + 16]) << "(" << x << ", " << y << ")";
    EXPECT_EQ(KrnControl::Totals().skipped, 0u);
}

// The pair of 4:2:2 texels in one word, bytes 0x11, 0x22, 0x33 and 0x44: 140 holds Cb, Y0, Cr, Y1; 141 Y0, Cb, Y1, Cr;
// 146 Y0, Cr, Y1, Cb; 147 Cr, Y0, Cb, Y1. Through the identity matrix R takes Y, G Cb and B Cr.
TEST_F(BlitEngineTest, ReadsEachPackedYcbcrLayoutThroughItsMatrix)
{
    constexpr uint32_t Rgba8 = 48, One = 0x400;
    const struct {
        uint32_t code;
        std::array<uint8_t, 3> first, second; // R, G, B of the two texels
    } cases[] = {
        {140, {0x22, 0x11, 0x33}, {0x44, 0x11, 0x33}},
        {141, {0x11, 0x22, 0x44}, {0x33, 0x22, 0x44}},
        {146, {0x11, 0x44, 0x22}, {0x33, 0x44, 0x22}},
        {147, {0x22, 0x33, 0x11}, {0x44, 0x33, 0x11}},
    };
    const GpuBuffer source = gpu.Allocate(16), target = gpu.Allocate(16);
    source.words[0] = 0x44332211;
    for (const auto& c : cases) {
        gpu.Run([&](Pm4Writer& out) {
            out.Reg(TavReg::T2dControl, Imf(0));
            out.Reg(TavReg::T2dCscMatrix, One, 0u, One << 16, 0u, 0u, One);
            out.Reg(TavReg::T2dSrcTexture, c.code | 0x500000, 2 | 1 << 15, Pm4Address{source.address}, 64 << 3);
            out.Reg(TavReg::T2dDstInfo, Rgba8, Pm4Address{target.address}, 1 | 1 << 17);
            out.Op(Pm4OpBlit2D, 3, 0, Xy(1, 0), 0, Xy(1, 0));
        });
        EXPECT_THAT(std::vector<uint8_t>(target.Bytes().begin(), target.Bytes().begin() + 8),
                    ElementsAre(c.first[0], c.first[1], c.first[2], 0xff, c.second[0], c.second[1], c.second[2], 0xff))
            << "code " << c.code;
    }
    EXPECT_EQ(KrnControl::Totals().skipped, 0u);
}

// Opaque red into a two-plane 4:2:0 surface through the limited-range BT.601 matrix: Y 81, Cb 90, Cr 240. The rows
// hold the coefficients x 1024 and the constants x 255 x 8, rounded: 263, 517, 100 and 128 for Y, -152, -298, 450 and
// 1020 for Cb, 450, -377, -73 and 1020 for Cr. Every texel writes its Y; the first of each 2 x 2 block the chroma.
TEST_F(BlitEngineTest, WritesA420SurfaceThroughItsMatrix)
{
    constexpr uint32_t Rgba8 = 48, TwoPlanes420 = 142;
    const auto row = [](int32_t c0, int32_t c1, int32_t c2, int32_t constant) {
        return std::array{(uint32_t(c0) & 0x1fff) | (uint32_t(c1) & 0x1fff) << 16,
                          (uint32_t(c2) & 0x1fff) | (uint32_t(constant) & 0x3fff) << 16};
    };
    const auto y = row(263, 517, 100, 128), cb = row(-152, -298, 450, 1020), cr = row(450, -377, -73, 1020);
    const GpuBuffer source = gpu.Allocate(64);
    for (uint32_t i = 0; i < 16; i++)
        source.words[i] = 0xff0000ff;
    std::ranges::fill(data.words, 0xeeeeeeee);
    gpu.Run([&](Pm4Writer& out) {
        out.Reg(TavReg::T2dControl, Imf(0));
        out.Reg(TavReg::T2dCscMatrix, y[0], y[1], cb[0], cb[1], cr[0], cr[1]);
        out.Reg(TavReg::T2dSrcTexture, Rgba8 | 0x500000, 4 | 4 << 15, Pm4Address{source.address}, 16 << 3);
        out.Reg(TavReg::T2dDstInfo, TwoPlanes420, At(0), 1 | 4 << 17, At(256), 1u, 0u, 0u);
        out.Op(Pm4OpBlit2D, 3, 0, Xy(3, 1), Xy(2, 2), Xy(5, 3));
    });
    std::vector<uint8_t> expected(4096, 0xee);
    for (uint32_t at : {2 * 64 + 2, 2 * 64 + 3, 2 * 64 + 4, 2 * 64 + 5, 3 * 64 + 2, 3 * 64 + 3, 3 * 64 + 4, 3 * 64 + 5})
        expected[at] = 81;
    for (uint32_t at : {1024 + 64 + 2, 1024 + 64 + 4}) {
        expected[at] = 90;
        expected[at + 1] = 240;
    }
    EXPECT_THAT(data.Bytes(), testing::ElementsAreArray(expected));
    EXPECT_EQ(KrnControl::Totals().skipped, 0u);
}

// Raster operations combine each source byte S of an R8G8B8A8 texel with the byte D it replaces, 0x5c and 0x3a.
TEST_F(BlitEngineTest, CombinesEachComponentByItsRasterOperation)
{
    constexpr uint32_t Rgba8 = 48, RasterOperations = 2 << 6;
    const struct {
        uint32_t code;
        uint8_t result;
    } cases[] = {
        {0, 0},     {2, 0x3a & ~0x5c}, {6, 0x5c ^ 0x3a}, {9, 0xff & ~(0x5c ^ 0x3a)}, {13, 0xff & (0x5c | ~0x3a)},
        {12, 0x5c}, {10, 0x3a},        {15, 0xff}};
    const GpuBuffer source = gpu.Allocate(16), target = gpu.Allocate(16);
    source.words[0] = 0x5c5c5c5c;
    for (const auto& c : cases) {
        target.words[0] = 0x3a3a3a3a;
        gpu.Run([&](Pm4Writer& out) {
            out.Reg(TavReg::T2dControl, RasterOperations | c.code << 23 | Imf(0));
            out.Reg(TavReg::T2dSrcInfo, Rgba8, Pm4Address{source.address}, 1 | 1 << 17);
            out.Reg(TavReg::T2dDstInfo, Rgba8, Pm4Address{target.address}, 1 | 1 << 17);
            out.Op(Pm4OpBlit2D, 2, 0, 0, 0, 0);
        });
        EXPECT_EQ(target.words[0], c.result * 0x01010101u) << "code " << c.code;
    }
    EXPECT_EQ(KrnControl::Totals().skipped, 0u);
}

// 4:2:0 textures read through the identity matrix (R = Y, G = Cb, B = Cr): luma 4 x 2 of pitch 64 at word 0,
// chroma at word 256 (pitch 32 given in 16-byte units), the third plane of 144 at word 512.
TEST_F(BlitEngineTest, ReadsA420TextureThroughItsMatrix)
{
    constexpr uint32_t Rgba8 = 48, One = 0x400;
    const GpuBuffer target = gpu.Allocate(32);
    for (const uint32_t code : {142u, 143u, 144u}) {
        std::ranges::fill(data.words, 0u);
        std::ranges::fill(target.words, 0u);
        auto bytes = data.Bytes();
        for (uint32_t y = 0; y < 2; y++)
            for (uint32_t x = 0; x < 4; x++)
                bytes[y * 64 + x] = static_cast<uint8_t>(0x10 + y * 4 + x);
        // chroma of the two blocks: Cb 0xc0, 0xc1; Cr 0xd0, 0xd1
        if (code == 144) {
            bytes[1024] = 0xc0, bytes[1025] = 0xc1, bytes[2048] = 0xd0, bytes[2049] = 0xd1;
        } else {
            const bool cbFirst = code == 142;
            bytes[1024] = cbFirst ? 0xc0 : 0xd0, bytes[1025] = cbFirst ? 0xd0 : 0xc0;
            bytes[1026] = cbFirst ? 0xc1 : 0xd1, bytes[1027] = cbFirst ? 0xd1 : 0xc1;
        }
        gpu.Run([&](Pm4Writer& out) {
            out.Reg(TavReg::T2dControl, Imf(0));
            out.Reg(TavReg::T2dCscMatrix, One, 0u, One << 16, 0u, 0u, One);
            out.Reg(TavReg::T2dSrcTexture, code | 0x500000, 4 | 2 << 15, At(0), 64u << 3, At(256), 32u / 16, At(512));
            out.Reg(TavReg::T2dDstInfo, Rgba8, Pm4Address{target.address}, 1 | 2 << 17);
            out.Op(Pm4OpBlit2D, 3, 0, Xy(3, 1), 0, Xy(3, 1));
        });
        for (uint32_t y = 0; y < 2; y++)
            for (uint32_t x = 0; x < 4; x++) {
                const uint32_t expected =
                    (0x10u + y * 4 + x) | (0xc0u + x / 2) << 8 | (0xd0u + x / 2) << 16 | 0xffu << 24;
                EXPECT_EQ(target.words[y * 16 + x], expected) << "code " << code << " (" << x << ", " << y << ")";
            }
    }
    EXPECT_EQ(KrnControl::Totals().skipped, 0u);
}

// A NaN component written into a YCbCr layout gives 0, as the unorm rule gives it.
TEST_F(BlitEngineTest, NanIntoAYcbcrLayoutGivesZero)
{
    constexpr uint32_t Rgba32Float = 130, Yuy2 = 141, One = 0x400;
    const GpuBuffer source = gpu.Allocate(16), target = gpu.Allocate(16);
    const float texels[2][4] = {{NAN, NAN, NAN, 1}, {NAN, NAN, NAN, 1}};
    std::memcpy(source.words.data(), texels, sizeof(texels));
    target.words[0] = 0xeeeeeeee;
    gpu.Run([&](Pm4Writer& out) {
        out.Reg(TavReg::T2dControl, Imf(0));
        out.Reg(TavReg::T2dCscMatrix, One, 0u, One << 16, 0u, 0u, One);
        out.Reg(TavReg::T2dSrcTexture, Rgba32Float | 0x500000, 2 | 1 << 15, Pm4Address{source.address}, 64u << 3);
        out.Reg(TavReg::T2dDstInfo, Yuy2, Pm4Address{target.address}, 1 | 1 << 17);
        out.Op(Pm4OpBlit2D, 3, 0, Xy(1, 0), 0, Xy(1, 0));
    });
    EXPECT_EQ(target.words[0], 0u);
    EXPECT_EQ(KrnControl::Totals().skipped, 0u);
}

// Every YCbCr layout written through the identity matrix (Y = R, Cb = G, Cr = B) from a 2 x 2 RGBA8 texture
// whose texels are (0x10 + i, 0x20 + i, 0x30 + i, 0x40 + i), i = y * 2 + x.
TEST_F(BlitEngineTest, WritesEveryYcbcrLayout)
{
    constexpr uint32_t Rgba8 = 48, One = 0x400;
    const GpuBuffer source = gpu.Allocate(32);
    for (uint32_t i = 0; i < 4; i++)
        source.words[(i / 2) * 16 + i % 2] = (0x10 + i) | (0x20 + i) << 8 | (0x30 + i) << 16 | (0x40 + i) << 24;
    const struct {
        uint32_t code;
        std::vector<uint8_t> row0, row1, chroma, cr;
    } cases[] = {
        {140, {0x20, 0x10, 0x30, 0x11}, {0x22, 0x12, 0x32, 0x13}, {}, {}},
        {141, {0x10, 0x20, 0x11, 0x30}, {0x12, 0x22, 0x13, 0x32}, {}, {}},
        {146, {0x10, 0x30, 0x11, 0x20}, {0x12, 0x32, 0x13, 0x22}, {}, {}},
        {147, {0x30, 0x10, 0x20, 0x11}, {0x32, 0x12, 0x22, 0x13}, {}, {}},
        {145,
         {0x10, 0x20, 0x30, 0x40, 0x11, 0x21, 0x31, 0x41},
         {0x12, 0x22, 0x32, 0x42, 0x13, 0x23, 0x33, 0x43},
         {},
         {}},
        {142, {0x10, 0x11}, {0x12, 0x13}, {0x20, 0x30}, {}},
        {143, {0x10, 0x11}, {0x12, 0x13}, {0x30, 0x20}, {}},
        {144, {0x10, 0x11}, {0x12, 0x13}, {0x20}, {0x30}},
    };
    for (const auto& c : cases) {
        std::ranges::fill(data.words, 0u);
        gpu.Run([&](Pm4Writer& out) {
            out.Reg(TavReg::T2dControl, Imf(0));
            out.Reg(TavReg::T2dCscMatrix, One, 0u, One << 16, 0u, 0u, One);
            out.Reg(TavReg::T2dSrcTexture, Rgba8 | 0x500000, 2 | 2 << 15, Pm4Address{source.address}, 64u << 3);
            out.Reg(TavReg::T2dDstInfo, c.code, At(0), 1 | 2 << 17, At(256), 1u, At(512));
            out.Op(Pm4OpBlit2D, 3, 0, Xy(1, 1), 0, Xy(1, 1));
        });
        const auto bytes = data.Bytes();
        EXPECT_THAT(std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.row0.size()),
                    testing::ElementsAreArray(c.row0))
            << "code " << c.code;
        EXPECT_THAT(std::vector<uint8_t>(bytes.begin() + 64, bytes.begin() + 64 + c.row1.size()),
                    testing::ElementsAreArray(c.row1))
            << "code " << c.code;
        EXPECT_THAT(std::vector<uint8_t>(bytes.begin() + 1024, bytes.begin() + 1024 + c.chroma.size()),
                    testing::ElementsAreArray(c.chroma))
            << "code " << c.code;
        EXPECT_THAT(std::vector<uint8_t>(bytes.begin() + 2048, bytes.begin() + 2048 + c.cr.size()),
                    testing::ElementsAreArray(c.cr))
            << "code " << c.code;
    }
    EXPECT_EQ(KrnControl::Totals().skipped, 0u);
}

TEST_F(BlitEngineTest, CountsWhatItCannotDoButFaultsOnBadMemory)
{
    data.words[0] = 1;
    const auto copy = [&](uint32_t sourceInfo, uint32_t control, size_t target = 16) {
        gpu.Run([&](Pm4Writer& out) {
            out.Reg(TavReg::T2dControl, control);
            Surface(out, TavReg::T2dSrcInfo, sourceInfo, 0);
            Surface(out, TavReg::T2dDstInfo, R32Uint, target);
            out.Op(Pm4OpBlit2D, 1, 0, 0, 0, 0);
        });
    };
    copy(R32Uint, 0x40);
    copy(0x7f, 0);
    copy(R32Uint | 0x200, 0);
    EXPECT_EQ(data.words[16], 0u);
    EXPECT_EQ(KrnControl::Totals().skipped, 3u);
    EXPECT_THAT(KrnControl::TakeSkips(),
                ElementsAre(HasSubstr("blending"), HasSubstr("format code 127"), HasSubstr("GMEM")));

    copy(R32Uint, 0);
    EXPECT_EQ(data.words[16], 1u);
    copy(R32Uint, 0, 1024);
    EXPECT_THAT(KrnControl::TakeFaults(), ElementsAre(HasSubstr("outside live memory")));
}

TEST(GpuTraceTest, HasALineForEachPacket)
{
    const DeviceRoot root;
    const ScopedEnvironmentVariable trace("KORVIA_TRACE", root.HostPath("/trace"));
    TestGpu().Run(Words{0x40e14001, 0x20000, 0x70268000});
    EXPECT_THAT(root.ReadFile("/trace"),
                testing::MatchesRegex("# context .*\n[0-9a-f]+ reg 0xe140 BinSize 00020000\n[0-9a-f]+ WaitForIdle\n"
                                      "# executed so far: .* packets 2, faults 0, skipped 0\n"));
}

} // namespace

// The compute registers name code that is not a whole compute container: the dispatch faults and says why.
TEST_F(CommandProcessorTest, DispatchesOfDamagedProgramsFaultWithTheirReason)
{
    constexpr uint32_t Magic = 0x4b43535a; // the container's, written here by hand
    const struct {
        Words code;
        const char* reason;
    } cases[] = {
        {{0xb17c0001, 0, 0, 0, 0, 0, 0, 0}, "blit placeholder"},
        {{0x12345678, 0, 0, 0, 0, 0, 0, 0}, "not a shader container"},
        {{Magic, 1, 5, 0, 4096 * 64, 0, 0, 0}, "truncated"},
        {{Magic, 1, 5, 0, 32, 0x1234, 0, 0}, "malformed"},
        {{Magic, 1, 5, 0, 8, 0, 0, 0}, "length of 8 bytes"},
    };
    for (const auto& [code, reason] : cases) {
        const GpuBuffer program = gpu.Upload(code);
        gpu.Run([&](Pm4Writer& out) {
            out.Reg(TavReg::CsCode + 1, Low32(program.address) | 3);
            out.Reg(TavReg::CsCode + 2, High32(program.address));
            out.Reg(TavReg::CsWorkgroupSize, 1 | 7 << 2);
            out.Op(Pm4OpDispatch, 0, 2, 1, 1);
        });
        EXPECT_THAT(KrnControl::TakeFaults(), ElementsAre(HasSubstr(reason))) << reason;
    }
}
