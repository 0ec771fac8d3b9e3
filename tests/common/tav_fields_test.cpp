#include "common/tav_descriptors.h"
#include "common/tav_fields.h"

#include <gmock/gmock.h>

#include <array>

using testing::ElementsAre;

// A dispatch of 4 x 3 x 1 groups of 8 x 2 x 1, as the packets of a dispatch are documented word for word.
TEST(TavFields, RecordsOfSeveralWordsAreWrittenAndSizedAsTheirWords)
{
    static_assert(Pm4RegSize<TavCsWorkgroupSize> + Pm4RegSize<TavCsGlobalSize> + Pm4RegSize<TavCsDispatchControl> +
                      Pm4OpSize<Pm4DispatchPayload> ==
                  17);
    std::array<uint32_t, 17> words = {};
    Pm4Writer out(words);
    const TavCsWorkgroupSize workgroup = {.dimensions = 2, .localSize = {8, 2, 1}};
    out.Reg(TavReg::CsWorkgroupSize, workgroup);
    out.Reg(TavReg::CsGlobalSize, TavCsGlobalSize{.invocations = {32, 6, 1}});
    out.Reg(TavReg::CsDispatchControl, TavCsDispatchControl{.inputRegisters = 0x01020304, .bit0 = true});
    out.Op(Pm4OpDispatch, Pm4DispatchPayload{.groups = {4, 3, 1}});
    out.AssertFilled();
    EXPECT_THAT(words, ElementsAre(0x40e7b001, 2 | 7 << 2 | 1 << 12, 0x48e7b186, 32, 0, 6, 0, 1, 0, 0x48e7b702,
                                   0x01020304, 1, 0x70b30004, 0, 4, 3, 1));
}

// Reading a word by its fields and packing them again must keep every bit, known or not.
TEST(TavFields, UnpackingKeepsEveryBit)
{
    for (const uint32_t word : {0u, ~0u, 0x5555aaaau, 0xaaaa5555u, 0x12345678u, 0xfedcba98u}) {
        EXPECT_EQ(TPL1_TP_TEXMEM_OBJ_0::Unpack(word).Pack(), word) << std::hex << word;
        EXPECT_EQ(TavCsWorkgroupSize::Unpack(word).Pack(), word) << std::hex << word;
    }

    const TavCsWorkgroupSize workgroup = TavCsWorkgroupSize::Unpack(3 | 31 << 2 | 1 << 12);
    EXPECT_EQ(workgroup.dimensions, 3u);
    EXPECT_THAT(workgroup.localSize, ElementsAre(32, 2, 1));

    // Macrotiled, sRGB, swizzle W Z Y X, format 0x30, swap 2.
    const TPL1_TP_TEXMEM_OBJ_0 word0 = TPL1_TP_TEXMEM_OBJ_0::Unpack(3 | 1 << 2 | 00123 << 4 | 0x30 << 22 | 2u << 30);
    EXPECT_EQ(word0.tile, TavTileCode::Macrotiled);
    EXPECT_TRUE(word0.srgb);
    EXPECT_THAT(word0.swizzle, ElementsAre(TavSelect::W, TavSelect::Z, TavSelect::Y, TavSelect::X));
    EXPECT_EQ(word0.format, TavFormatCode{0x30});
    EXPECT_EQ(word0.swap, TavSwapArgb);
}
