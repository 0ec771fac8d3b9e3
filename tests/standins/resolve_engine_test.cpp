// The stand-in GPU's resolve engine on hand-written streams: what it moves between memory and GMEM, and where it
// faults.
#include "support/gpu.h"

#include <gmock/gmock.h>

#include <cstring>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr uint32_t Rgba8 = 48;
constexpr uint32_t InGmem = 0x200;
constexpr uint32_t BgraSwap = 1 << 13;
constexpr uint32_t ResolveBufferInMemory = 4;
constexpr uint32_t TargetsInMemory = 0x20000;
constexpr uint32_t ResolveSamples = 4; // resolve control: average the samples
constexpr uint32_t FillMode = 2;

class ResolveEngineTest : public testing::Test {
protected:
    static void ColorTarget(Pm4Writer& out, uint32_t info, uint64_t address, uint32_t pitch)
    {
        out.Reg(TavReg::ColorBuffer, info, pitch / 64, 0u, Low32(address), High32(address));
    }
    static void ResolveBuffer(Pm4Writer& out, uint32_t mode, uint64_t address, uint32_t pitch)
    {
        out.Reg(TavReg::ResolveBuffer, mode, Low32(address), High32(address), pitch / 64, 0u);
    }
    // Inclusive corners.
    static void Window(Pm4Writer& out, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
    {
        out.Reg(TavReg::ResolveWindow, x0 | y0 << 16, x1 | y1 << 16);
    }
    void Resolve(Pm4Writer& out, uint32_t control, uint32_t sampleCode) const
    {
        out.Reg(TavReg::ResolveControl, control);
        out.Reg(TavReg::ResolveBufferId, 0u);
        out.Reg(TavReg::RbDstSamples, sampleCode);
        out.Event(Pm4EventResolve, scratch.address);
    }

    // The first 16 x 4 pixels of a target in memory, 64 bytes a row, through a channel mask.
    void Fill(uint32_t info, uint64_t address, uint32_t value, uint32_t mask)
    {
        gpu.Run([&](Pm4Writer& out) {
            out.Reg(TavReg::BinSize, TargetsInMemory);
            Window(out, 0, 0, 15, 3);
            ColorTarget(out, info, address, 64);
            out.Reg(TavReg::ResolveClearValue, value, 0u, 0u, 0u);
            Resolve(out, FillMode | mask << 4, 0);
        });
    }

    TestGpu gpu;
    GpuBuffer scratch = gpu.Allocate(16);
};

// A bin of 32 x 64 pixels at (16, 4); the window is its first 16 x 4.
constexpr uint32_t BinSize = 1 | 4 << 8;
constexpr uint32_t BinOffset = 16 | 4 << 16;
constexpr uint32_t Samples = 4;

TEST_F(ResolveEngineTest, LoadsSamplesIntoTheBinAndStoresTheirNearestMean)
{
    constexpr uint32_t Width = 32, Height = 8;
    const GpuBuffer source = gpu.Allocate(Width * Height * Samples);
    const GpuBuffer target = gpu.Allocate(Width * Height);
    const auto sample = [](uint32_t x, uint32_t y, uint32_t s, uint32_t c) {
        return (x * 4 + y * 16 + s * 37 + c * 5) & 0xff;
    };
    for (uint32_t y = 0; y < Height; y++)
        for (uint32_t x = 0; x < Width; x++)
            for (uint32_t s = 0; s < Samples; s++)
                for (uint32_t c = 0; c < 4; c++)
                    source.Bytes()[((y * Width + x) * Samples + s) * 4 + c] = uint8_t(sample(x, y, s, c));
    // Two worked samples at (16, 4): red 10, 20, 30, 41 and green 1, 1, 0, 0.
    const std::array<uint8_t, 16> worked = {10, 1, 0, 0, 20, 1, 0, 0, 30, 0, 0, 0, 41, 0, 0, 0};
    std::ranges::copy(worked, &source.Bytes()[(4 * Width + 16) * Samples * 4]);

    gpu.Run([&](Pm4Writer& out) {
        out.Reg(TavReg::BinOffset, BinOffset);
        Window(out, 16, 4, 31, 7);
        out.Reg(TavReg::BinSize, BinSize | TargetsInMemory);
        ColorTarget(out, Rgba8, source.address, Width * Samples * 4);
        ResolveBuffer(out, 0, 0x1000, 32 * Samples * 4);
        Resolve(out, 0, 2);

        out.Reg(TavReg::BinSize, BinSize);
        ColorTarget(out, Rgba8 | InGmem, 0x1000, 32 * Samples * 4);
        ResolveBuffer(out, ResolveBufferInMemory, target.address, Width * 4);
        Resolve(out, ResolveSamples, 2);
    });

    const std::span<const uint8_t> stored = target.Bytes();
    EXPECT_EQ(stored[(4 * Width + 16) * 4], 25);    // 101 / 4
    EXPECT_EQ(stored[(4 * Width + 16) * 4 + 1], 1); // a half rounds up
    for (uint32_t y = 0; y < Height; y++) {
        for (uint32_t x = 0; x < Width; x++) {
            const bool inside = x >= 16 && y >= 4 && y < 8 && !(x == 16 && y == 4);
            for (uint32_t c = 0; c < 4; c++) {
                uint32_t sum = 0;
                for (uint32_t s = 0; s < Samples; s++)
                    sum += sample(x, y, s, c);
                const uint32_t expected = inside ? (sum + 2) / 4 : 0;
                if (x == 16 && y == 4) continue;
                ASSERT_EQ(stored[(y * Width + x) * 4 + c], expected) << "at (" << x << ", " << y << ") channel " << c;
            }
        }
    }
    EXPECT_EQ(KrnControl::Totals().resolves, 2u);
}

// Means of 5-6-5 channels, each on its own: red 31, 0, 0, 0 gives 8 and green 63, 0, 0, 0 gives 16.
TEST_F(ResolveEngineTest, AveragesPackedChannelsEachOnItsOwn)
{
    constexpr uint32_t B5G6R5 = 14;
    const GpuBuffer source = gpu.Allocate(16 * 4 * Samples / 2);
    const GpuBuffer target = gpu.Allocate(16 * 4 / 2);
    for (uint32_t pixel = 0; pixel < 16 * 4; pixel++) {
        source.Bytes()[pixel * Samples * 2] = 0xe0; // green 7 of the first sample
        source.Bytes()[pixel * Samples * 2 + 1] = 0xff;
    }
    gpu.Run([&](Pm4Writer& out) {
        out.Reg(TavReg::BinOffset, 0u);
        Window(out, 0, 0, 15, 3);
        out.Reg(TavReg::BinSize, BinSize | TargetsInMemory);
        ColorTarget(out, B5G6R5, source.address, 64 * Samples / 2);
        ResolveBuffer(out, 0, 0, 64 * Samples / 2);
        Resolve(out, 0, 2);
        out.Reg(TavReg::BinSize, BinSize);
        ColorTarget(out, B5G6R5 | InGmem, 0, 64 * Samples / 2);
        ResolveBuffer(out, ResolveBufferInMemory, target.address, 64 / 2);
        Resolve(out, ResolveSamples, 2);
    });
    // 0xffe0 holds 0, 63 and 31 from the low bits up; the means 0, 16 and 8 make 0x4200.
    for (uint32_t pixel = 0; pixel < 16; pixel++)
        ASSERT_THAT(std::span(target.Bytes()).subspan(pixel * 2, 2), testing::ElementsAre(0x00, 0x42));
}

TEST_F(ResolveEngineTest, FillWritesTheMaskedChannelsInTheTargetsOrder)
{
    const GpuBuffer target = gpu.Allocate(16 * 4);
    std::ranges::fill(target.Bytes(), 0xee);
    Fill(Rgba8 | BgraSwap, target.address, 0x04030201, 0b0101); // red and blue
    for (uint32_t pixel = 0; pixel < 16; pixel++)
        ASSERT_THAT(std::span(target.Bytes()).subspan(pixel * 4, 4), testing::ElementsAre(3, 0xee, 1, 0xee));
}

// The value comes in the order of swap code 0, red from the lowest bit: red 17, green 3, blue 5 are 0x2871. Swap 1
// puts blue lowest, so the target holds blue 5, green 3, red 17; with only red and green written, blue keeps the 14 of
// 0xEEEE: 14 | 3 << 5 | 17 << 11 = 0x886E.
TEST_F(ResolveEngineTest, FillMovesEachChannelOfAPackedFormatToItsSwappedPlace)
{
    constexpr uint32_t B5G6R5 = 14;
    const GpuBuffer target = gpu.Allocate(64); // 4 rows of 64 bytes
    std::ranges::fill(target.Bytes(), 0xee);
    Fill(B5G6R5 | BgraSwap, target.address, 0x2871, 0b0011); // red and green
    for (uint32_t y = 0; y < 4; y++) {
        for (uint32_t x = 0; x < 32; x++) {
            const auto expected = x < 16 ? std::vector<uint8_t>{0x6e, 0x88} : std::vector<uint8_t>{0xee, 0xee};
            ASSERT_THAT(std::span(target.Bytes()).subspan(y * 64 + x * 2, 2), testing::ElementsAreArray(expected))
                << "(" << x << ", " << y << ")";
        }
    }
}

// The value holds red, green, blue and alpha from the lowest bit whatever the target's own order: red 17, green 3,
// blue 5 and alpha 1 are 0x9471. Code 12 keeps alpha at bit 0, then red, green and blue: 1 | 17 << 1 | 3 << 6 | 5 << 11
// = 0x28E3; with red and alpha alone written, green and blue keep the bits of 0xEEEE: 0xEEE3.
TEST_F(ResolveEngineTest, FillOfCode12TakesTheValueRedFirst)
{
    constexpr uint32_t A1R5G5B5 = 12;
    const struct {
        uint32_t mask;
        uint16_t expected;
    } cases[] = {{0xf, 0x28e3}, {0b1001, 0xeee3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        const GpuBuffer target = gpu.Allocate(64);
        std::ranges::fill(target.Bytes(), 0xee);
        Fill(A1R5G5B5, target.address, 0x9471, c.mask);
        uint16_t first = 0;
        std::memcpy(&first, target.Bytes().data(), sizeof first);
        EXPECT_EQ(first, c.expected);
    }
}

// A plane of a two-plane 4:2:0 target (code 142): buffer number 1 names the chroma plane, whose two-byte elements
// each cover two by two texels, so the window (16, 4)-(80, 12) copies its elements (8, 2)-(40, 6).
TEST_F(ResolveEngineTest, AChromaPlaneCopiesHalfTheWindow)
{
    constexpr uint32_t TwoPlanes420 = 142, Pitch = 128, Rows = 8;
    const GpuBuffer source = gpu.Allocate(Pitch * Rows / 4);
    const GpuBuffer target = gpu.Allocate(Pitch * Rows / 4);
    for (size_t i = 0; i < source.Bytes().size(); i++)
        source.Bytes()[i] = static_cast<uint8_t>(i * 5 + 1);
    std::ranges::fill(target.Bytes(), 0xee);
    gpu.Run([&](Pm4Writer& out) {
        out.Reg(TavReg::BinSize, TargetsInMemory);
        Window(out, 16, 4, 79, 11);
        ColorTarget(out, TwoPlanes420, 0x100000, Pitch); // the luma plane, which this copy does not touch
        out.Reg(TavReg::ColorBuffer + TavColorTargetStride, TwoPlanes420, Pitch / 64, 0u, Low32(source.address),
                High32(source.address));
        ResolveBuffer(out, ResolveBufferInMemory, target.address, Pitch);
        out.Reg(TavReg::ResolveControl, 0u);
        out.Reg(TavReg::ResolveBufferId, 1u);
        out.Reg(TavReg::RbDstSamples, 0u);
        out.Event(Pm4EventResolve, scratch.address);
    });
    for (uint32_t y = 0; y < Rows; y++) {
        for (uint32_t at = 0; at < Pitch; at++) {
            const bool inside = y >= 2 && y < 6 && at >= 8 * 2 && at < 40 * 2;
            ASSERT_EQ(target.Bytes()[y * Pitch + at], inside ? source.Bytes()[y * Pitch + at] : 0xee)
                << "row " << y << " byte " << at;
        }
    }
}

TEST_F(ResolveEngineTest, GmemOutsideTheBinOrBeyondItsSizeFaults)
{
    const GpuBuffer target = gpu.Allocate(64 * 4);
    const struct {
        uint32_t x1;
        uint64_t gmemOffset;
        const char* fault;
    } cases[] = {
        {63, 0, "beyond the bin"},
        {31, 1024 * 1024 - 256, "in GMEM"},
    };
    for (const auto& row : cases) {
        gpu.Run([&](Pm4Writer& out) {
            out.Reg(TavReg::BinOffset, BinOffset);
            out.Reg(TavReg::BinSize, BinSize);
            Window(out, 16, 4, row.x1, 7);
            ColorTarget(out, Rgba8 | InGmem, row.gmemOffset, 32 * 4);
            ResolveBuffer(out, ResolveBufferInMemory, target.address, 64 * 4);
            Resolve(out, 0, 0);
        });
        const std::vector<std::string> faults = KrnControl::TakeFaults();
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_THAT(faults[0], HasSubstr(row.fault));
    }
}

// A load reads the depth image in memory, which is macrotiled, whether or not the bin size marks the targets as in
// memory: both loads, stored back to linear memory, give the same depths.
TEST_F(ResolveEngineTest, LoadsAMacrotiledDepthImageWhateverTheBinSizeSays)
{
    constexpr uint32_t Width = 32, Height = 8, Depth16 = 1, DepthBufferId = 8;
    const GpuBuffer depth = gpu.Allocate(64 * 1024);
    for (size_t i = 0; i < depth.Bytes().size(); i++)
        depth.Bytes()[i] = uint8_t(i * 7 + i / 256);
    std::array<std::vector<uint8_t>, 2> stored;
    for (const bool marked : {true, false}) {
        const GpuBuffer target = gpu.Allocate(Width * Height * 2);
        gpu.Run([&](Pm4Writer& out) {
            out.Reg(TavReg::BinOffset, 0u);
            Window(out, 0, 0, Width - 1, Height - 1);
            out.Reg(TavReg::BinSize, BinSize | (marked ? TargetsInMemory : 0));
            out.Reg(TavReg::DepthBuffer, Depth16, Low32(depth.address), High32(depth.address), 256 / 64, 0u);
            ResolveBuffer(out, 0, 0, Width * 2);
            out.Reg(TavReg::ResolveControl, 0u);
            out.Reg(TavReg::ResolveBufferId, DepthBufferId);
            out.Reg(TavReg::RbDstSamples, 0u);
            out.Event(Pm4EventResolve, scratch.address);

            out.Reg(TavReg::BinSize, BinSize);
            out.Reg(TavReg::DepthBuffer, Depth16, 0u, 0u, Width * 2 / 64, 0u);
            ResolveBuffer(out, ResolveBufferInMemory, target.address, Width * 2);
            out.Event(Pm4EventResolve, scratch.address);
        });
        stored[marked ? 0 : 1].assign(target.Bytes().begin(), target.Bytes().end());
    }
    EXPECT_EQ(stored[1], stored[0]);
    // A linear read would have taken the first row's bytes as they lie.
    EXPECT_FALSE(std::equal(stored[0].begin(), stored[0].begin() + Width * 2, depth.Bytes().begin()));
}

// A store that clears: the bin's pixels reach memory as they were, and only then do the channels of the mask take the
// clear value in GMEM, which a second store shows. Green and blue of 0x44332211 are 0x22 and 0x33.
TEST_F(ResolveEngineTest, AClearOnStoreStoresTheBinThenClearsTheMaskedChannels)
{
    constexpr uint32_t ClearOnStore = 1;
    const GpuBuffer source = gpu.Allocate(16 * 4), first = gpu.Allocate(16 * 4), second = gpu.Allocate(16 * 4);
    for (size_t i = 0; i < source.Bytes().size(); i++)
        source.Bytes()[i] = static_cast<uint8_t>(i + 1);
    gpu.Run([&](Pm4Writer& out) {
        out.Reg(TavReg::BinOffset, 0u);
        Window(out, 0, 0, 15, 3);
        out.Reg(TavReg::BinSize, BinSize | TargetsInMemory);
        ColorTarget(out, Rgba8, source.address, 64);
        ResolveBuffer(out, 0, 0, 64);
        Resolve(out, 0, 0);

        out.Reg(TavReg::BinSize, BinSize);
        ColorTarget(out, Rgba8 | InGmem, 0, 64);
        ResolveBuffer(out, ResolveBufferInMemory, first.address, 64);
        out.Reg(TavReg::ResolveClearValue, 0x44332211u, 0u, 0u, 0u);
        Resolve(out, ClearOnStore | 0b0110 << 4, 0);
        ResolveBuffer(out, ResolveBufferInMemory, second.address, 64);
        Resolve(out, 0, 0);
    });
    EXPECT_THAT(first.Bytes(), testing::ElementsAreArray(source.Bytes()));
    for (uint32_t pixel = 0; pixel < 16 * 4; pixel++) {
        const std::span<const uint8_t> was = std::span(source.Bytes()).subspan(pixel * 4, 4);
        ASSERT_THAT(std::span(second.Bytes()).subspan(pixel * 4, 4), ElementsAre(was[0], 0x22, 0x33, was[3]))
            << "pixel " << pixel;
    }
    EXPECT_EQ(KrnControl::Totals().skipped, 0u);
}

// The one word of a 4:2:0 fill holds Y, Cb and Cr from its lowest byte (opaque red in limited-range BT.601: 81, 90,
// 240). Buffer 0 fills the luma plane over the window; buffer 1 the chroma plane, Cb then Cr (Cr then Cb for code
// 143), over the window halved; the three planes of code 144 take one byte each.
TEST_F(ResolveEngineTest, FillsEachPlaneOfA420TargetWithItsOwnBytesOfTheValue)
{
    constexpr uint32_t Value = 0xff'f0'5a'51, Pitch = 64;
    const struct {
        uint32_t format, bufferId;
        std::vector<uint8_t> element;
        bool halved;
    } cases[] = {
        {142, 0, {0x51}, false}, {142, 1, {0x5a, 0xf0}, true}, {143, 1, {0xf0, 0x5a}, true},
        {144, 0, {0x51}, false}, {144, 1, {0x5a}, true},       {144, 2, {0xf0}, true},
    };
    for (const auto& c : cases) {
        const GpuBuffer luma = gpu.Allocate(Pitch * 8 / 4), plane = gpu.Allocate(Pitch * 8 / 4);
        std::ranges::fill(luma.Bytes(), 0xee);
        std::ranges::fill(plane.Bytes(), 0xee);
        gpu.Run([&](Pm4Writer& out) {
            out.Reg(TavReg::BinSize, TargetsInMemory);
            Window(out, 4, 2, 11, 5); // chroma (2, 1)-(6, 3)
            ColorTarget(out, c.format, luma.address, Pitch);
            for (uint32_t i = 1; i < 3; i++)
                out.Reg(TavReg::ColorBuffer + i * TavColorTargetStride, c.format, Pitch / 64, 0u, Low32(plane.address),
                        High32(plane.address));
            out.Reg(TavReg::ResolveClearValue, Value, 0u, 0u, 0u);
            out.Reg(TavReg::ResolveControl, FillMode | 0xfu << 4);
            out.Reg(TavReg::ResolveBufferId, c.bufferId);
            out.Reg(TavReg::RbDstSamples, 0u);
            out.Event(Pm4EventResolve, scratch.address);
        });
        const std::span<const uint8_t> filled = c.bufferId == 0 ? luma.Bytes() : plane.Bytes();
        const uint32_t bytes = static_cast<uint32_t>(c.element.size());
        for (uint32_t y = 0; y < 8; y++) {
            for (uint32_t x = 0; x < Pitch / bytes; x++) {
                const bool inside = c.halved ? x >= 2 && x < 6 && y >= 1 && y < 3 : x >= 4 && x < 12 && y >= 2 && y < 6;
                for (uint32_t b = 0; b < bytes; b++)
                    ASSERT_EQ(filled[y * Pitch + x * bytes + b], inside ? c.element[b] : 0xee)
                        << "code " << c.format << " buffer " << c.bufferId << " at (" << x << ", " << y << ")";
            }
        }
        if (c.bufferId != 0) {
            EXPECT_EQ(std::ranges::count(luma.Bytes(), 0xee), Pitch * 8);
        }
    }
    EXPECT_EQ(KrnControl::Totals().skipped, 0u);
}

} // namespace
