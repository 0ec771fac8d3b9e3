/*
 * Checks the command words that set viewports, scissors and blend constants. Written() sizes a
 * buffer with the size function and has the matching writer fill it exactly, so the two are tested
 * as a pair. Some tests compare the raw words; others run them on a TestGpu and look at the
 * registers, whatever packets carried them.
 */
#include "backend/state/pipelines/dynamic_state.h"

#include "support/gpu.h"

#include <gmock/gmock.h>

#include <cmath>

namespace {

using testing::ElementsAre;
using Words = std::vector<uint32_t>;

template <typename Write>
Words Written(uint32_t size, Write write)
{
    Words words(size);
    Pm4Writer out(words);
    write(out);
    out.AssertFilled();
    return words;
}

Words Viewports(const std::vector<ZelViewport>& viewports)
{
    return Written(TavSizeOfViewport(viewports.size()), [&](Pm4Writer& out) { TavWriteViewport(out, viewports); });
}

Words Scissors(const std::vector<ZelEdgeRect>& scissors)
{
    return Written(TavSizeOfScissor(scissors.size()), [&](Pm4Writer& out) { TavWriteScissor(out, scissors); });
}

GpuRegisters Executed(const Words& words)
{
    TestGpu gpu;
    gpu.Run(words);
    return gpu.Registers();
}

TEST(DynamicState, FullHdViewport)
{
    const uint32_t one = FloatBits(1);
    EXPECT_THAT(Viewports({{0, 0, 1920, 1080, 0, 1}}),
                ElementsAre(0x48e01086, FloatBits(960), FloatBits(960), FloatBits(540), FloatBits(540), 0, one, //
                            0x40e0ca02, 0, 0x0437077f, 0x48e07002, 0, one, 0x40e00601, 0x5dd42, 0x48e20002, 0, one));
}

TEST(DynamicState, ViewportWindowsAndGuardBands)
{
    // A corner word holds y in the upper half and x in the lower. Negative edges become 0,
    // fractions are cut off and the far corner is inclusive, so -10.5 to 9.5 gives 0 to 8; the
    // limit is 0x3fff. The guard band keeps its figure across in the low ten bits and the one down
    // above them: 0x5dd42 is 322 and 375.
    const struct {
        ZelViewport viewport;
        uint32_t topLeft, bottomRight, guardBand;
    } cases[] = {
        {{0, 1080, 1920, -1080, 0, 1}, 0, 0x0438077f, 0x5dd42},
        {{-10.5f, 2.9f, 20, 4, 0, 1}, 0x00020000, 0x00050008, 0x7fdff},
        {{0, 0, 20000, 65536, 0, 1}, 0, 0x3fff3fff, 0x48}, // 2.2768 across, and no room at all down
    };
    for (const auto& [viewport, topLeft, bottomRight, guardBand] : cases) {
        const GpuRegisters registers = Executed(Viewports({viewport}));
        EXPECT_EQ(RegisterValue(registers, TavReg::ViewportScissor), topLeft);
        EXPECT_EQ(RegisterValue(registers, TavReg::ViewportScissor + 1), bottomRight);
        EXPECT_EQ(RegisterValue(registers, TavReg::GuardBand), guardBand);
    }

    // One guard band serves both viewports, so it fits the larger extent on each axis, 1920 from
    // the first and 1080 from the second, and ignores the NaN width. The depth clamp spans both
    // ranges, with NaN taken as 0 and 2 as 1.
    const GpuRegisters two = Executed(Viewports({{0, 0, 1920, 8, NAN, 2}, {0, 0, NAN, 1080, 0.25f, 0.5f}}));
    EXPECT_EQ(RegisterValue(two, TavReg::GuardBand), 0x5dd42);
    EXPECT_EQ(RegisterValue(two, TavReg::ViewportTransform + 11), FloatBits(0.25f));
    EXPECT_EQ(RegisterValue(two, TavReg::RbDepthClamp), 0);
    EXPECT_EQ(RegisterValue(two, TavReg::RbDepthClamp + 1), FloatBits(1));
}

TEST(DynamicState, NoneOrTooManyStillMakeAValidStream)
{
    // Eight words remain without a viewport, and each viewport adds ten. Seventeen are cut to
    // sixteen: 8 + 16 * 10 = 168, and for scissors 1 + 16 * 2 = 33.
    EXPECT_EQ(Viewports({}).size(), 8);
    EXPECT_EQ(Executed(Viewports({})), (GpuRegisters{{0xe006, 0x7fdff}, {0xe200, 0}, {0xe201, 0}}));
    EXPECT_TRUE(Executed(Scissors({})).empty());
    EXPECT_EQ(Viewports(std::vector<ZelViewport>(17)).size(), 168);
    EXPECT_EQ(Scissors(std::vector<ZelEdgeRect>(17)).size(), 33);
}

TEST(DynamicState, ScissorsAreClampedAndEmptyOnesCrossed)
{
    // An empty rectangle, or one wholly past the limit, gets its top left at (1, 1) and its bottom
    // right at (0, 0), which covers no pixel.
    EXPECT_THAT(
        Scissors({{-5, 2, 10, 20}, {10, 10, 10, 20}, {0, 0, 20000, INT32_MAX}, {17000, 0, 18000, 5}}),
        ElementsAre(Pm4Type4(TavReg::Scissor, 8), 0x00020000, 0x00130009, 0x00010001, 0, 0, 0x3fff3fff, 0x00010001, 0));
}

TEST(DynamicState, BlendConstantsComeInEveryForm)
{
    const auto written = [](std::array<float, 4> constants) {
        return Written(TavSizeOfBlendConstants(), [&](Pm4Writer& out) { TavWriteBlendConstants(out, constants); });
    };
    // Each constant takes two words: a half float with signed and unsigned 8-bit forms below it,
    // then the full float. 0.5 packs as 0x3800, 0x40 and 0x80.
    EXPECT_THAT(written({1, 0.5f, -1, NAN}),
                ElementsAre(0x48e1a008, 0x3c007fff, FloatBits(1), 0x38004080, FloatBits(0.5f), 0xbc008100,
                            FloatBits(-1), 0x7fff0000, FloatBits(NAN)));

    // 2^-15 still fits as a denormal half, 0x0200, while 2^-40 is too small and becomes 0.
    const Words extremes = written({-70000, INFINITY, 0x1p-15f, 0x1p-40f});
    EXPECT_THAT((Words{extremes[1], extremes[3], extremes[5], extremes[7]}),
                ElementsAre(0xffff8000, 0x7c007fff, 0x02000000, 0));
}

} // namespace
