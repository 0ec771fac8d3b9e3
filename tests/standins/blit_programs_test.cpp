// The stand-in GPU's blit programs that reach a buffer as a storage image, and its resolves of integers and depth, on
// hand-written streams: which element each pixel reads or writes, and that the bits arrive as they were.
#include "common/blit_placeholder.h"
#include "support/gpu.h"

#include <gmock/gmock.h>

#include <bit>

namespace {

using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr uint32_t Rgba8Unorm = 48, Rgb10A2Unorm = 54, Rgb10A2Unsigned = 58;
constexpr uint32_t R8Unsigned = 5, R8Snorm = 4, Rgba8Unsigned = 51, Rgba8Signed = 52, R32Float = 74, R32Unsigned = 75;
constexpr uint32_t AllChannels = 0xf << 7; // of the target control register
constexpr uint32_t BufferUnit = 1;
constexpr uint32_t Rect = 0x888;                                  // a rectangle list, two vertices each
constexpr uint32_t NoTurn = 0x99999999, QuarterTurn = 0x66666666; // varying replacement, u and v in slot 1

uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

class BlitProgramTest : public testing::Test {
protected:
    // With texture coordinates that run along x (u) and along y (v), as every program's block sets them.
    static void Program(Pm4Writer& out, uint32_t program)
    {
        out.LoadState({.block = Pm4StateBlock::PixelShader, .units = 1}, Pm4StateType::ShaderCode,
                      BltPlaceholderWord(program));
        out.Reg(TavReg::VaryingReplacement, NoTurn);
    }
    // The row length, element size, aspect and samples of the buffer, as the programs take them.
    static void BufferConstant(Pm4Writer& out, uint32_t rowLength, uint32_t bytes, uint32_t aspect = 0)
    {
        out.LoadState({.block = Pm4StateBlock::PixelShader, .units = 1}, Pm4StateType::Constants, rowLength, bytes,
                      aspect, 1u);
    }
    static void StorageImage(Pm4Writer& out, uint64_t address, uint32_t format, uint32_t rowLength, uint32_t rows,
                             uint32_t bytes, bool srgb = false)
    {
        const Pm4LoadStateControl control = {.offset = BufferUnit, .block = Pm4StateBlock::StorageImages, .units = 1};
        out.LoadState(control, Pm4StateType::StorageLayout, Low32(address), rowLength * bytes, rowLength * rows * bytes,
                      bytes);
        out.LoadState(control, Pm4StateType::StorageFormat, uint32_t{srgb} << 5 | format << 8 | rowLength << 16,
                      rows | 1u << 16);
        out.LoadState(control, Pm4StateType::StorageAddress, Pm4Address{address});
    }
    // A linear texture at unit 0, sampled at texel coordinates without filtering.
    static void Texture(Pm4Writer& out, uint64_t address, uint32_t format, uint32_t width, uint32_t height,
                        uint32_t pitch, uint32_t sampleCode = 0, bool srgb = false)
    {
        constexpr uint32_t Identity = 0 | 1 << 3 | 2 << 6 | 3 << 9;
        out.LoadState({.block = Pm4StateBlock::PixelTextures, .units = 1}, Pm4StateType::Texture,
                      uint32_t{srgb} << 2 | Identity << 4 | sampleCode << 20 | format << 22, width | height << 15,
                      pitch << 7, 0u, Low32(address), High32(address), 0u, 0u, 0u, 0u, 0u, 0u);
        out.LoadState({.block = Pm4StateBlock::PixelTextures, .units = 1}, Pm4StateType::Sampler, 0x60920u, 0x67u, 0u,
                      0u);
    }
    static void ColorTarget(Pm4Writer& out, uint32_t format, uint64_t address, uint32_t pitch, uint32_t mask)
    {
        out.Reg(TavReg::ColorBuffer, format, pitch / 64, 0u, Low32(address), High32(address));
        out.Reg(TavReg::TargetControl, mask);
    }
    // One rectangle from (x0, y0) to (x1, y1), whose corners read the texels at (u0, v0) and (u1, v1).
    static void Draw(Pm4Writer& out, float x0, float y0, float u0, float v0, float x1, float y1, float u1, float v1)
    {
        out.LoadState({.offset = 8, .block = Pm4StateBlock::VertexShader, .units = 2}, Pm4StateType::Constants,
                      Bits(x0), Bits(y0), Bits(u0), Bits(v0), Bits(x1), Bits(y1), Bits(u1), Bits(v1));
        out.Op(Pm4OpDraw, Rect, 1u, 2u);
    }

    TestGpu gpu;
};

// A buffer of 5 x 3 elements that starts 4 bytes past a 64-byte boundary holds byte k at offset k; the rectangle
// (1, 1)-(3, 3) reads its elements (2, 0)-(4, 2). Element (2, 0) lies at 4 + 2 x size, element (2, 1) at 4 + 7 x size.
TEST_F(BlitProgramTest, UnalignedSourcesReadTheBufferByItsRowLength)
{
    const struct {
        uint32_t program, format, bytes, mask;
        std::array<uint8_t, 4> at11, at21, at12; // the target's pixels (1, 1), (2, 1) and (1, 2)
    } cases[] = {
        {21, Rgba8Unsigned, 4, AllChannels, {12, 13, 14, 15}, {16, 17, 18, 19}, {32, 33, 34, 35}},
        // Stencil bytes into the top byte of depth with stencil: the other bytes keep 0xee.
        {22, R8Unsigned, 1, 8 << 7, {0xee, 0xee, 0xee, 6}, {0xee, 0xee, 0xee, 7}, {0xee, 0xee, 0xee, 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const GpuBuffer source = gpu.Allocate(64);
        const GpuBuffer target = gpu.Allocate(64);
        for (size_t k = 0; k < source.Bytes().size(); k++)
            source.Bytes()[k] = static_cast<uint8_t>(k);
        std::ranges::fill(target.Bytes(), 0xee);
        gpu.Run([&](Pm4Writer& out) {
            Program(out, c.program);
            BufferConstant(out, 5, c.bytes);
            StorageImage(out, source.address + 4, c.format, 5, 3, c.bytes);
            ColorTarget(out, Rgba8Unsigned, target.address, 64, c.mask);
            Draw(out, 1, 1, 2, 0, 3, 3, 4, 2);
        });
        const auto pixel = [&](uint32_t x, uint32_t y) { return std::span(target.Bytes()).subspan(y * 64 + x * 4, 4); };
        EXPECT_THAT(pixel(1, 1), testing::ElementsAreArray(c.at11));
        EXPECT_THAT(pixel(2, 1), testing::ElementsAreArray(c.at21));
        EXPECT_THAT(pixel(1, 2), testing::ElementsAreArray(c.at12));
        EXPECT_THAT(pixel(0, 1), Each(0xee));
        EXPECT_THAT(pixel(3, 2), Each(0xee));
    }
}

TEST_F(BlitProgramTest, AReadBeyondTheBufferFaults)
{
    const GpuBuffer source = gpu.Allocate(64);
    const GpuBuffer target = gpu.Allocate(64);
    gpu.Run([&](Pm4Writer& out) {
        Program(out, 21);
        BufferConstant(out, 5, 4);
        StorageImage(out, source.address + 4, Rgba8Unsigned, 5, 3, 4);
        ColorTarget(out, Rgba8Unsigned, target.address, 64, AllChannels);
        Draw(out, 0, 0, 0, 2, 1, 2, 1, 4); // rows 2 and 3
    });
    const std::vector<std::string> faults = KrnControl::TakeFaults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_THAT(faults[0], HasSubstr("beyond a storage image of 5 x 3"));
}

// A texture of 4 x 2 texels; the buffer of 3 x 4 elements starts 12 bytes past a 64-byte boundary. The rectangle
// (0, 1)-(2, 2) writes its elements (0, 1) and (1, 1), at 12 + 3 x size and 12 + 4 x size, from texels (1, 0) and
// (2, 0). R8 snorm keeps -128, which a conversion through -1.0 would turn into -127; sRGB and packed layouts keep their
// bits too.
TEST_F(BlitProgramTest, UnalignedDestinationsTakeTheTexelsBits)
{
    const struct {
        uint32_t program, format, bytes;
        std::array<uint32_t, 4> texels; // of the first row
        uint32_t aspect = 0;
        uint32_t bufferFormat = format;
        uint32_t bufferBytes = bytes;
        std::array<uint32_t, 2> written{};
        bool srgb = false;
    } cases[] = {
        {23, Rgba8Unorm, 4, {0, 0x01020380, 0xfffefd7f, 0}, 0, Rgba8Unorm, 4, {0x01020380, 0xfffefd7f}, true},
        {23, Rgb10A2Unorm, 4, {0, 0xc00ffc01, 0x3ff00402, 0}, 0, Rgb10A2Unorm, 4, {0xc00ffc01, 0x3ff00402}},
        {23, R8Snorm, 1, {0x01, 0x80, 0x7f, 0x02}, 0, R8Snorm, 1, {0x80, 0x7f}},
        {23, R32Float, 4, {0, 0x7fc00001, Bits(-2.5f), 0}, 0, R32Float, 4, {0x7fc00001, Bits(-2.5f)}},
        {24, R32Unsigned, 4, {0, 0xfffffffe, 7, 0}, 0, R32Unsigned, 4, {0xfffffffe, 7}},
        {25, Rgba8Signed, 4, {0, 0x80818283, 0x7f000001, 0}, 0, Rgba8Signed, 4, {0x80818283, 0x7f000001}},
        // Depth with stencil as 32-bit integers: the aspect chooses the 24 bits of depth, the stencil byte, or both.
        {26, R32Unsigned, 4, {0, 0xab123456, 0xcd654321, 0}, 0, R32Unsigned, 4, {0xab123456, 0xcd654321}},
        {26, R32Unsigned, 4, {0, 0xab123456, 0xcd654321, 0}, 1, R32Unsigned, 4, {0x123456, 0x654321}},
        {26, R32Unsigned, 4, {0, 0xab123456, 0xcd654321, 0}, 2, R8Unsigned, 1, {0xab, 0xcd}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "program " << c.program << " format " << c.format << " aspect " << c.aspect);
        const GpuBuffer texture = gpu.Allocate(32);
        const GpuBuffer buffer = gpu.Allocate(32);
        std::ranges::fill(buffer.Bytes(), 0xee);
        for (uint32_t x = 0; x < 4; x++) {
            std::memcpy(&texture.Bytes()[x * c.bytes], &c.texels[x], c.bytes);
            std::memset(&texture.Bytes()[64 + x * c.bytes], 0x55, c.bytes); // the second row
        }
        gpu.Run([&](Pm4Writer& out) {
            Program(out, c.program);
            BufferConstant(out, 3, c.bufferBytes, c.aspect);
            StorageImage(out, buffer.address + 12, c.bufferFormat, 3, 4, c.bufferBytes, c.srgb);
            Texture(out, texture.address, c.format, 4, 2, 64, 0, c.srgb);
            Draw(out, 0, 1, 1, 0, 2, 2, 3, 1);
        });
        const size_t first = 12 + 3 * c.bufferBytes;
        for (size_t k = 0; k < buffer.Bytes().size(); k++) {
            const size_t element = (k - first) / c.bufferBytes;
            const bool written = k >= first && element < 2;
            const uint32_t expected = written ? c.written[element] >> 8 * ((k - first) % c.bufferBytes) & 0xff : 0xee;
            ASSERT_EQ(buffer.Bytes()[k], expected) << "at byte " << k;
        }
    }
}

// A resolve of integers or of depth keeps sample 0 of each pixel: a mean of integers would be none of them, and depth
// drawn as R8G8B8A8 would mix the stencil byte into the depth bytes. A packed format keeps its bits as they were.
TEST_F(BlitProgramTest, ResolvesOfIntegersAndDepthKeepTheFirstSample)
{
    const struct {
        uint32_t program, format;
    } cases[] = {{7, Rgba8Signed}, {8, Rgba8Unsigned}, {8, Rgb10A2Unsigned}, {6, Rgba8Unorm}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "program " << c.program << " format " << c.format);
        const GpuBuffer texture = gpu.Allocate(64);
        const GpuBuffer target = gpu.Allocate(64);
        for (uint32_t k = 0; k < 2 * 4 * 4; k++)
            texture.Bytes()[k] = static_cast<uint8_t>(0x80 + k); // two pixels of four samples
        gpu.Run([&](Pm4Writer& out) {
            Program(out, c.program);
            Texture(out, texture.address, c.format, 2, 1, 64, 2);
            ColorTarget(out, c.format, target.address, 64, AllChannels);
            Draw(out, 0, 0, 0, 0, 2, 1, 2, 1);
        });
        EXPECT_THAT(std::span(target.Bytes()).first(8), ElementsAre(0x80, 0x81, 0x82, 0x83, 0x90, 0x91, 0x92, 0x93));
    }
}

// The R8 sRGB programs encode what they copy with the constants that the copy loads: {1.0, 0.0031308, 0, 12.92} and
// {1.055, 0.4166, 0.055, 0}. Linear 0.002 lies below the threshold (0.002 x 12.92 = 0.0258, 6.6 of 255), mid grey
// 0.18 gives 0.4613 (117.7), and what lies beyond [0, 1] is clamped. The multisampled program averages in linear: the
// samples 0, 0.36, 0.18, 0.18 give mid grey again, where a mean of their encodings would give 0.389 (99).
TEST_F(BlitProgramTest, TheR8SrgbProgramsEncodeWithTheirConstants)
{
    constexpr uint32_t R8Unorm = 3;
    const struct {
        uint32_t program, sampleCode;
        std::array<float, 4> texels; // of four pixels of one sample, or of one pixel's four samples
        std::vector<uint8_t> written;
    } cases[] = {
        {2, 0, {0.002f, 0.18f, 2.0f, -1.0f}, {7, 118, 255, 0}},
        {20, 2, {0.0f, 0.36f, 0.18f, 0.18f}, {118}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const GpuBuffer texture = gpu.Allocate(64);
        const GpuBuffer target = gpu.Allocate(64);
        std::memcpy(texture.Bytes().data(), c.texels.data(), sizeof c.texels);
        std::ranges::fill(target.Bytes(), 0xee);
        const auto pixels = static_cast<float>(c.written.size());
        gpu.Run([&](Pm4Writer& out) {
            Program(out, c.program);
            out.LoadState({.offset = 8, .block = Pm4StateBlock::PixelShader, .units = 2}, Pm4StateType::Constants,
                          Bits(1.0f), Bits(0.0031308f), 0u, Bits(12.92f), Bits(1.055f), Bits(0.4166f), Bits(0.055f),
                          0u);
            Texture(out, texture.address, R32Float, static_cast<uint32_t>(c.written.size()), 1, 64, c.sampleCode);
            ColorTarget(out, R8Unorm, target.address, 64, AllChannels);
            Draw(out, 0, 0, 0, 0, pixels, 1, pixels, 1);
        });
        EXPECT_THAT(std::span(target.Bytes()).first(c.written.size()), testing::ElementsAreArray(c.written));
        EXPECT_EQ(target.Bytes()[c.written.size()], 0xee);
    }
}

// Texture codes 60 and 64 with swap 1 are formats 532 and 535: alpha in bits 0-1, blue in 2-11, green in 12-21, red
// in 22-31. 0x55400FFE holds alpha 2, blue 1023, green 0 and red 341: in 16-bit unorm 0x5555, 0, 0xFFFF and 0xAAAA
// (exact thirds), in 16-bit integers the fields as they stand. Read as blue, green, red and alpha from the lowest bit,
// it would give red 340, green 3, blue 1022 and alpha 1.
TEST_F(BlitProgramTest, CopiesFromTextureCodes60And64WithSwap1ReadAlphaBlueGreenRed)
{
    constexpr uint32_t Swap1 = 1 << 8; // the swap code lies just above the format code in the descriptor
    const struct {
        uint32_t texture, target;
        std::array<uint16_t, 4> expected;
    } cases[] = {
        {60, 96, {0x5555, 0, 0xffff, 0xaaaa}}, // into R16G16B16A16
        {64, 99, {341, 0, 1023, 2}},           // into R16G16B16A16_UINT
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.texture);
        const GpuBuffer texture = gpu.Allocate(64);
        const GpuBuffer target = gpu.Allocate(64);
        texture.words[0] = 0x55400ffe;
        gpu.Run([&](Pm4Writer& out) {
            Program(out, 1);
            Texture(out, texture.address, c.texture | Swap1, 1, 1, 64);
            ColorTarget(out, c.target, target.address, 64, AllChannels);
            Draw(out, 0, 0, 0, 0, 1, 1, 1, 1);
        });
        EXPECT_THAT(KrnControl::TakeSkips(), testing::IsEmpty());
        std::array<uint16_t, 4> texel;
        std::memcpy(texel.data(), target.Bytes().data(), sizeof texel);
        EXPECT_EQ(texel, c.expected);
    }
}

// The two vertices of a rectangle give the texture coordinates of two corners; the varying replacement registers say
// whether each runs along x or along y. A quarter turn's corners (left, bottom) and (right, top) over the texels
// 1 2 / 3 4 read 3 1 / 4 2 with u along y and v along x; read with u along x they would be flipped: 3 4 / 1 2.
TEST_F(BlitProgramTest, TheVaryingReplacementTurnsTheTextureCoordinates)
{
    const struct {
        uint32_t replacement;
        std::array<uint8_t, 4> read; // the first byte of pixels (0, 0), (1, 0), (0, 1), (1, 1)
        bool skipped = false;
    } cases[] = {{NoTurn, {3, 4, 1, 2}}, {QuarterTurn, {3, 1, 4, 2}}, {0, {0xee, 0xee, 0xee, 0xee}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replacement);
        const GpuBuffer texture = gpu.Allocate(64);
        const GpuBuffer target = gpu.Allocate(64);
        texture.Bytes()[0] = 1, texture.Bytes()[4] = 2, texture.Bytes()[64] = 3, texture.Bytes()[68] = 4;
        std::ranges::fill(target.Bytes(), 0xee);
        gpu.Run([&](Pm4Writer& out) {
            Program(out, 1);
            out.Reg(TavReg::VaryingReplacement, c.replacement);
            Texture(out, texture.address, Rgba8Unorm, 2, 2, 64);
            ColorTarget(out, Rgba8Unorm, target.address, 64, AllChannels);
            Draw(out, 0, 0, 0, 2, 2, 2, 2, 0);
        });
        const std::array<uint8_t, 4> read = {target.Bytes()[0], target.Bytes()[4], target.Bytes()[64],
                                             target.Bytes()[68]};
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(KrnControl::TakeSkips().size(), c.skipped ? 1u : 0u);
    }
}

// The fill program's stencil test always passes, so its fail operation never runs: the pass operation decides what
// the stencil takes, and where a depth test can fail, the depth-fail operation too. Stencil state that names
// "replace" in the fail operation alone leaves the stencil as it was.
TEST_F(BlitProgramTest, AStencilFillWritesByItsPassOperation)
{
    constexpr uint32_t StencilOn = 1, Always = 7, Less = 1, Keep = 0, Zero = 1, Replace = 2, Invert = 5;
    const auto ops = [](uint32_t fail, uint32_t pass, uint32_t depthFail) {
        return StencilOn | Always << 8 | fail << 11 | pass << 14 | depthFail << 17;
    };
    const struct {
        uint32_t stencilControl, depthControl;
        int written; // the value that the 4 x 4 pixels take, or -1: as they were
        bool skipped = false;
    } cases[] = {
        {ops(Replace, Replace, Replace), 0, 0x5a},
        {ops(Keep, Replace, Keep), 0, 0x5a},
        {ops(Replace, Keep, Keep), 0, -1},
        {ops(Keep, Zero, Keep), 0, 0},
        {(ops(Replace, Replace, Replace) & ~(7u << 8)) | Less << 8, 0, -1, true}, // a stencil test
        {ops(Keep, Replace, Keep), 1 | Less << 2, -1, true},                      // the depth test decides
        {ops(Keep, Replace, Replace), 1 | Less << 2, 0x5a},
        {ops(Keep, Invert, Invert), 0, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "stencil control 0x" << c.stencilControl);
        const GpuBuffer stencil = gpu.Allocate(1024);
        std::ranges::fill(stencil.Bytes(), 0xee);
        gpu.Run([&](Pm4Writer& out) {
            Program(out, 0);
            out.Reg(TavReg::BinSize, 1u << 17); // depth and stencil in memory
            out.Reg(TavReg::DepthBuffer, 0u, 0u, 0u, 0u, 0u);
            out.Reg(TavReg::StencilBuffer, 1u, Low32(stencil.address), High32(stencil.address), 1u, 64u);
            out.Reg(TavReg::DepthControl, c.depthControl);
            out.Reg(TavReg::StencilControl, c.stencilControl);
            out.Reg(TavReg::StencilRefAndMasks, 0x5au | 0xffu << 8 | 0xffu << 16);
            out.Reg(TavReg::TargetControl, 0u);
            out.LoadState({.offset = 8, .block = Pm4StateBlock::VertexShader, .units = 2}, Pm4StateType::Constants,
                          Bits(0), Bits(0), Bits(0.5f), Bits(1), Bits(4), Bits(4), Bits(0.5f), Bits(1));
            out.Op(Pm4OpDraw, Rect, 1u, 2u);
        });
        const auto changed = std::ranges::count_if(stencil.Bytes(), [](uint8_t b) { return b != 0xee; });
        const auto taken = std::ranges::count(stencil.Bytes(), c.written);
        if (c.written < 0) {
            EXPECT_EQ(changed, 0);
        } else {
            EXPECT_EQ(changed, 16);
            EXPECT_EQ(taken, 16);
        }
        EXPECT_EQ(KrnControl::TakeSkips().size(), c.skipped ? 1u : 0u);
    }
}

} // namespace
