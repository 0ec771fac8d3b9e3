#include "backend/state/workarounds.h"

#include <gmock/gmock.h>

#include <memory>

namespace {

using enum ZelGpuModel;
using testing::ElementsAre;

auto Make(ZelChip chip, const TavSettings& settings = {})
{
    TavWorkarounds* workarounds = nullptr;
    EXPECT_EQ(ZelCreate(workarounds, {.chip = chip, .settings = &settings}), ZelSuccess);
    const auto drop = [](TavWorkarounds* object) { ZelDrop(object); };
    return std::unique_ptr<TavWorkarounds, decltype(drop)>(workarounds);
}

auto MakeAll(TavWorkaroundState state)
{
    TavSettings settings = {};
    settings.WorkaroundOverrideAll = state;
    return Make({Ravo, 100}, settings);
}

TEST(Workarounds, OfEachChip)
{
    const std::pair<ZelChip, uint32_t> chips[] = {
        {{Jarv, 10}, 0x3FFF},  {{Jarv, 20}, 0x3FFF},  {{Jarv, 30}, 0x3FFE},      {{Jarv, 31}, 0x3FFE},
        {{Jarv, 100}, 0x3F90}, {{Kelm, 100}, 0x3F90}, {{Lurd, 100}, 0x3390},     {{Mosk, 100}, 0x1390},
        {{Olst, 100}, 0x1390}, {{Nebb, 100}, 0x17BC}, {{Nebb, 200}, 0x1390},     {{Pirk, 100}, 0x13D0},
        {{Pirk, 200}, 0x1390}, {{Quen, 100}, 0x1FFF}, {{Quen, 200}, 0x1FFF},     {{Quen, 300}, 0x1FFE},
        {{Ravo, 100}, 0x5FD0}, {{Ravo, 200}, 0x1BD0}, {{Ivok, 100}, 0xFFFFFFFF},
    };
    for (const auto& [chip, bits] : chips)
        EXPECT_EQ(Make(chip)->Bits(), bits) << std::hex << chip.RevisionWord();
}

TEST(Workarounds, TheOverrideOfAllWinsOverSingleOnes)
{
    TavSettings settings = {};
    settings.WorkaroundOverride[4] = TavWorkaroundState::ForceOff;
    settings.WorkaroundOverride[14] = TavWorkaroundState::ForceOn;
    EXPECT_EQ(Make({Mosk, 100}, settings)->Bits(), 0x5380u);

    settings.WorkaroundOverrideAll = TavWorkaroundState::ForceOff;
    EXPECT_EQ(Make({Mosk, 100}, settings)->Bits(), 0u);
    settings.WorkaroundOverrideAll = TavWorkaroundState::ForceOn;
    EXPECT_EQ(Make({Mosk, 100}, settings)->Bits(), 0xFFFFFFFFu);
}

TEST(Workarounds, PacketsFillTheirSizes)
{
    const auto write = [](const TavWorkarounds& errata) {
        TavErrata80State state;
        errata.Errata80SetBeginSubpassState(state);
        std::vector<uint32_t> words(errata.Errata58LRZEnBeforeLRZFlushSize() + errata.Errata64ImcbFullUpdateSize() +
                                    errata.Errata80WriteStaticStateScratchRegSize() +
                                    errata.Errata80WriteRendersToGmemScratchRegSize() +
                                    errata.Errata80PreDrawCondWaitForIdleSize(state));
        Pm4Writer out(words);
        errata.Errata58LRZEnBeforeLRZFlush(out, 8);
        errata.Errata64ImcbFullUpdateWrite(out);
        errata.Errata80WriteStaticStateScratchReg(out);
        errata.Errata80WriteRendersToGmemScratchReg(out, true);
        errata.Errata80PreDrawCondWaitForIdle(out, state);
        errata.Errata80PreDrawCondWaitForIdle(out, state); // only the first draw waits
        EXPECT_EQ(out.Position(), words.data() + words.size());
        return words;
    };
    EXPECT_THAT(write(*MakeAll(TavWorkaroundState::ForceOff)), testing::IsEmpty());
    EXPECT_THAT(write(*MakeAll(TavWorkaroundState::ForceOn)),
                ElementsAre(0x48E10001, 9, 0x40E78A01, 0, 0x480B7A01, 0, 0x400B7B01, 1, 0x70C78003, 0x20000B7A, 0xB7B,
                            1, 0x70268000));
}

TEST(Workarounds, AdjustValuesOnlyWhereTheyApply)
{
    ZelSubResource linear;
    linear.planes[1] = {.height = 5, .rowPitch = 256};
    ZelSubResource tiled = linear;
    tiled.tileMode = ZelTileModeTiled;

    const auto adjusted = [&](const TavWorkarounds& errata) {
        return std::vector<uint64_t>{
            errata.Errata62SetUAVPcode(0x1FF),
            errata.Errata79ClampBurstLen(32),
            errata.Errata92DisableVPCPacking(7, false),
            errata.Errata92DisableVPCPacking(7, true),
            errata.Errata93AdditonalSurfacePadding(ZelResDimension2D, &linear, 1),
            errata.Errata93AdditonalSurfacePadding(ZelResDimension2D, &tiled, 1),
            errata.Errata93AdditonalSurfacePadding(ZelResDimension1DArray, &linear, 1),
        };
    };
    EXPECT_THAT(adjusted(*MakeAll(TavWorkaroundState::ForceOn)), ElementsAre(0x1E0, 4, 4, 7, 768, 0, 0));
    EXPECT_THAT(adjusted(*MakeAll(TavWorkaroundState::ForceOff)), ElementsAre(0x1FF, 32, 7, 7, 0, 0, 0));
}

TEST(Workarounds, OnlyAChangeOfTrackedStateArmsTheWait)
{
    const auto errata = MakeAll(TavWorkaroundState::ForceOn);
    TavErrata80PipelineState pipeline = {.renderTargetCount = 2, .stencilTest = true, .fragmentOutputMask = 0xF3};
    TavErrata80State state;
    errata->Errata80SetWritePipelineState(state, pipeline);
    errata->Errata80SetWriteRenderTargetsState(state, 0x03037FFF);
    EXPECT_EQ(state.tracked, 0xF303034022u);
    EXPECT_TRUE(std::exchange(state.waitPending, false));

    errata->Errata80SetWritePipelineState(state, pipeline);
    errata->Errata80SetWriteRenderTargetsState(state, 0x03034000);
    EXPECT_FALSE(state.waitPending);

    pipeline.renderTargetCount = 1;
    MakeAll(TavWorkaroundState::ForceOff)->Errata80SetWritePipelineState(state, pipeline);
    EXPECT_FALSE(state.waitPending);
    errata->Errata80SetWritePipelineState(state, pipeline);
    EXPECT_TRUE(state.waitPending);
}

} // namespace
