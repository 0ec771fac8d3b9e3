#include "common/chip_id.h"
#include "krn/control.h"

#include <gmock/gmock.h>

TEST(ChipId, EveryKnownChipHasItsOwnIdAndName)
{
    for (const ZelKnownChip& known : ZelKnownChips) {
        EXPECT_EQ(ZelFindChip(known.Id()), &known) << known.name;
        EXPECT_EQ(ZelFindChip(known.name), &known) << known.name;
    }
    EXPECT_EQ(ZelFindChip("Quen-300")->chip, ZelFindChip("Quen-300b")->chip);
    EXPECT_EQ(ZelFindChip(ZelKrnChipId({ZelGpuModel::Pirk, 100})), nullptr);
}

// The kernel keeps a table of its own; the driver must know each of its chips by the same id, and no other.
TEST(ChipId, TheDriverKnowsEveryChipOfTheKernelByItsId)
{
    EXPECT_EQ(ZelKnownChips.size(), KrnControl::Chips().size());
    for (const KrnChip& chip : KrnControl::Chips()) {
        const ZelKnownChip* known = ZelFindChip(chip.id);
        ASSERT_NE(known, nullptr) << chip.name;
        EXPECT_EQ(known->name, chip.name);
        EXPECT_EQ(known->ModelName(), chip.model) << chip.name;
        EXPECT_EQ(known->chip.Generation(), chip.generation) << chip.name;
        EXPECT_EQ(known->chip.revision, chip.revision) << chip.name;
    }
}

// Each value of ChipIdOverride from 1 on, as the kernel names the chip of its id; "-" for an id that it does not know.
TEST(ChipId, ForcedChips)
{
    const auto kernelChip = [](uint32_t id) -> std::string {
        for (const KrnChip& chip : KrnControl::Chips())
            if (chip.id == id) return std::string(chip.model) + "-" + std::to_string(chip.revision);
        return "-";
    };
    std::vector<std::string> forced;
    for (uint32_t value = 1; value <= 53; value++)
        forced.push_back(kernelChip(ZelChipIDToKrnChipID(ZelChipID{value})));
    // clang-format off
    EXPECT_THAT(forced, testing::ElementsAreArray<std::string>({
        "-",        "-",        "-",        "-",        "-",
        "-",        "Gorv-100", "-",        "Hule-0",   "Hule-100",
        "-",        "-",        "-",        "Iset-0",   "Iset-100",
        "Iset-200", "Iset-210", "-",        "-",        "Jarv-100",
        "Jarv-10",  "Jarv-20",  "Jarv-30",  "Jarv-31",  "Kelm-100",
        "-",        "Lurd-100", "Mosk-100", "Nebb-100", "-",
        "Olst-100", "-",        "-",        "Quen-300", "Quen-100",
        "Quen-200", "Quen-300", "-",        "Quen-400", "-",
        "Ravo-100", "Ravo-200", "-",        "Sulv-10",  "Tind-10",
        "-",        "Umbr-10",  "Umbr-20",  "Vorn-10",  "-",
        "-",        "Wolk-10",  "-",
    }));
    // clang-format on
    EXPECT_NE(ZelChipIDToKrnChipID(ZelChipID{34}), ZelChipIDToKrnChipID(ZelChipID{37})) << "the two ids of Quen-300";
    EXPECT_EQ(ZelChipIDToKrnChipID(ZelChipID{54}), 0xFFFFFFFF);
}
