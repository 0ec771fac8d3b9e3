#include "common/chip_id.h"

#include <gtest/gtest.h>

TEST(ChipId, EveryKnownChipHasItsOwnIdAndName)
{
    for (const ZelKnownChip& known : ZelKnownChips) {
        EXPECT_EQ(ZelFindChip(known.Id()), &known) << known.name;
        EXPECT_EQ(ZelFindChip(known.name), &known) << known.name;
    }
    EXPECT_EQ(ZelFindChip("Quen-300")->chip, ZelFindChip("Quen-300b")->chip);
    EXPECT_EQ(ZelFindChip(ZelKrnChipId({ZelGpuModel::Pirk, 100})), nullptr);
}

TEST(ChipId, ForcedChips)
{
    const auto forced = [](uint32_t value) { return ZelFindChip(ZelChipIDToKrnChipID(ZelChipID{value})); };

    // The generation of each value from 1 on; '-' for a chip that is refused.
    std::string generations;
    for (uint32_t value = 1; value <= 53; value++) {
        generations += forced(value) ? static_cast<char>('0' + forced(value)->chip.Generation()) : '-';
    }
    EXPECT_EQ(generations, "------3-33---3333--444444-444-4--4444-4-44-55-555--5-");
    EXPECT_EQ(forced(35)->chip, (ZelChip{ZelGpuModel::Quen, 100}));
    EXPECT_EQ(forced(35)->ModelName(), "Quen");
    EXPECT_EQ(ZelChipIDToKrnChipID(ZelChipID{54}), 0xFFFFFFFF);
}
