#include "common/pm4.h"

#include <gmock/gmock.h>

#include <array>

using testing::ElementsAre;

TEST(Pm4, HeadersMatchKnownWords)
{
    EXPECT_EQ(Pm4Type7(Pm4OpWaitForIdle, 0), 0x70268000u);
    EXPECT_EQ(Pm4Type7(Pm4OpIndirectBuffer, 3), 0x70bf8003u);
    EXPECT_EQ(Pm4Type7(Pm4OpSetBinData, 5), 0x702f8005u);
    EXPECT_EQ(Pm4Type7(Pm4OpNop, 1), 0x70100001u);
    EXPECT_EQ(Pm4Type7(Pm4OpSetDrawState, 3), 0x70438003u);
    EXPECT_EQ(Pm4Type7(Pm4OpRegPairs, 28), 0x70dc001cu);
    EXPECT_EQ(Pm4Type4(TavReg::BinSize, 1), 0x40e14001u);
    EXPECT_EQ(Pm4Type4(TavReg::RbCcuCntl, 1), 0x400cc701u);
    EXPECT_EQ(Pm4Type4(TavReg::InlineConstantStream, 30), 0x48e7c09eu);
}

TEST(Pm4, WriterCountsAndConvertsItsValues)
{
    std::array<uint32_t, 13> words;
    words.fill(0xdead);
    Pm4Writer out(words);
    out.Reg(TavReg::DepthBias, 1.0f, -1, true);
    out.Event(Pm4EventCcuFlushColor, 0x1'2345'6780, 7);
    out.Filler(Pm4Type7Size(3));
    out.AssertFilled();
    EXPECT_THAT(words, ElementsAre(0x40e09583, 0x3f800000, 0xffffffff, 1, 0x70460004, 0x1d, 0x23456780, 1, 7,
                                   0x70108003, 0xdead, 0xdead, 0xdead));
}

// Worked from the packets' documented words: the render-mode packet of a preemption reset and of a 3D blit, the
// context-yield head, the two conditional forms, the GPU scope's 32- and 64-bit stores and a query's accumulation.
TEST(Pm4, PayloadRecordsGiveTheDocumentedWords)
{
    const Pm4CommandBlock postamble = {.size = 9, .address = 0x1'0000'0040};
    std::array<uint32_t, 12> renderMode;
    Pm4ExactWriter(renderMode)
        .Op(Pm4OpSetRenderMode, Pm4SetRenderModeHead{.mode = Pm4RenderMode::AfterPreemptionReset, .flags = 7},
            postamble, Pm4CommandBlock{.size = 5, .address = 0x2000});
    EXPECT_THAT(renderMode, ElementsAre(Pm4Type7(Pm4OpSetRenderMode, 11), 3, 0, 0, 0, 7, 9, 0x40, 1, 5, 0x2000, 0));

    EXPECT_THAT((Pm4SetRenderModeHead{.mode = Pm4RenderMode::Blit3D, .flags = Pm4RenderModeBit0}.Words()),
                ElementsAre(1, 0, 0, 0, 1));
    EXPECT_THAT((Pm4ContextYieldPayload{.flags = Pm4RenderModeBit0 | Pm4RenderModeHasPostamble, .postamble = postamble}
                     .Words()),
                ElementsAre(0, 0, 0, 3, 9, 0x40, 1));
    EXPECT_THAT(Pm4CondRegExecOnTestPayload{.words = 99}.Words(), ElementsAre(0x10000000, 99));
    EXPECT_THAT(
        (Pm4CondRegExecOnComparePayload{.first = TavReg::Scratch1, .second = TavReg::ScratchRendersToGmem, .words = 1}
             .Words()),
        ElementsAre(0x20000b7a, 0xb7b, 1));
    for (const bool is64 : {false, true}) {
        const Pm4RegToMemOffsetPayload store = {.first = TavReg{0x123},
                                                .count = is64 ? 2u : 0u,
                                                .as64Bits = is64,
                                                .addressLow = TavReg::ScopeOffsetLow,
                                                .addressHigh = TavReg::ScopeOffsetHigh};
        EXPECT_THAT(store.Words(), ElementsAre(is64 ? 0x40080123 : 0x123, 0, 0, 0xb7c, 0xb7d));
    }
    const Pm4MemToMemSumPayload sum = {.control = Pm4MemToMem64Bit | Pm4MemToMemNegateThird,
                                       .destination = 0x1'0000'0008,
                                       .first = 0x1'0000'0008,
                                       .second = 0x2'0000'0010,
                                       .third = 0x3000};
    EXPECT_THAT(sum.Words(), ElementsAre(0x20000004, 8, 1, 8, 1, 0x10, 2, 0x3000, 0));
    EXPECT_EQ(Pm4OpSize<Pm4MemToMemSumPayload>, 10u);
}

#ifndef NDEBUG
TEST(Pm4DeathTest, DebugBuildsCatchAWrongSize)
{
    std::array<uint32_t, 2> words;
    EXPECT_DEATH(Pm4Writer(words).Reg(TavReg::Scissor, 0, 0), "Skip");
    EXPECT_DEATH(Pm4Writer(words).AssertFilled(), "AssertFilled");
    // An exact writer checks when it goes out of scope: one word short fails, a full one and a discarding one pass.
    EXPECT_DEATH(Pm4ExactWriter(words).Words(1), "AssertFilled");
    Pm4ExactWriter(words).Words(1, 2);
    Pm4ExactWriter(nullptr, 2).Words(1);
}
#endif
