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
