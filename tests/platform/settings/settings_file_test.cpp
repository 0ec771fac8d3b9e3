#include "platform/settings/settings_file.h"

#include "common/scope_exit.h"
#include "support/setting_keys.h"

#include <gmock/gmock.h>

#include <map>

namespace {

uint32_t Hash(const char* text) { return ZelSettingsFile::CalculateStringHash(text); }

// What the file on the device gives for each of the keys.
std::map<std::string, std::string> Values(std::initializer_list<const char*> keys)
{
    ZelSettingsFile* file = nullptr;
    EXPECT_EQ(ZelCreate(file, {}), ZelSuccess);
    const ScopeExit drop([&] { ZelDrop(file); });

    std::map<std::string, std::string> values;
    for (const char* key : keys) {
        ZelSettingString value;
        if (file->ReadSettingString(Hash(key), value, sizeof(value)) == ZelSuccess) values[key] = value;
    }
    return values;
}

using testing::ElementsAre;
using testing::Pair;

TEST(SettingsFile, KeyHash)
{
    EXPECT_EQ(Hash("abc"), 0x00018823u);
    EXPECT_EQ(Hash("ABC"), 0x00018823u);
    EXPECT_EQ(Hash("IfhMode"), 0x8AB730FFu);
    EXPECT_EQ(Hash(""), 0u);
    EXPECT_EQ(Hash(nullptr), 0u);
    // A byte above 0x7f counts as itself, whether char is signed (x86-64) or unsigned (64-bit ARM).
    EXPECT_EQ(Hash("\xc3\xa9X"), 0x00031958u);

    const auto isNamed = [](const SettingKeys& keys) { return Hash(std::string(keys.name).c_str()) == keys.fileKey; };
    EXPECT_EQ(std::ranges::count_if(AllSettings(), isNamed), 47);
}

TEST(SettingsFile, Grammar)
{
    const DeviceRoot root;
    root.WriteFile("/data/vendor/gpu/zel_config.txt",
                   "a=1\n  B = 2 ignored\r\nc\t3\n;d=4\n#e=5\nf\ng=\n=\n\na=6\n0X18823 7\n0h=8\n" +
                       std::string("i=9\0j=10\n", 9) + "k=" + std::string(509, 'x') + "l=11");

    EXPECT_THAT(Values({"a", "b", "c", ";d", "d", "#e", "f", "g", "abc", "0h", "i", "j", "k", "l"}),
                ElementsAre(Pair("#e", "5"), Pair("0h", "8"), Pair("a", "6"), Pair("abc", "7"), Pair("b", "2"),
                            Pair("c", "3"), Pair("i", "9"), Pair("k", std::string(509, 'x')), Pair("l", "11")));
}

TEST(SettingsFile, TheFirstDirectoryWithAFileWins)
{
    const DeviceRoot root;
    EXPECT_THAT(Values({"a"}), testing::IsEmpty());

    root.WriteFile("/data/misc/gpu/zel_config.txt", "a=misc\nb=misc");
    EXPECT_THAT(Values({"a"}), ElementsAre(Pair("a", "misc")));
    EXPECT_THAT(AndroidControl::TakeLog(),
                ElementsAre(testing::HasSubstr("Found an ZEL Settings File: /data/misc/gpu/zel_config.txt")));

    root.WriteFile("/data/vendor/gpu/zel_config.txt", "a=vendor");
    EXPECT_THAT(Values({"a", "b"}), ElementsAre(Pair("a", "vendor")));
}

TEST(SettingsFile, Numbers)
{
    const std::pair<const char*, uint32_t> cases[] = {{"0x10", 16}, {"010", 8},         {"-1", 0xFFFFFFFF},
                                                      {"many", 0},  {"0x100000005", 5}, {nullptr, 0}};
    for (const auto& [text, expected] : cases) {
        uint32_t value = 99;
        EXPECT_EQ(ZelSettingsFile::ParseSettingUint(text, &value), ZelSuccess);
        EXPECT_EQ(value, expected) << text;
    }
    EXPECT_EQ(ZelSettingsFile::ParseSettingUint("1", nullptr), ZelErrorGeneral);
}

TEST(SettingsFile, BoolsGoByTheirFirstCharacter)
{
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"true", true}, {"T", true}, {"10", true}, {"False", false}, {"01", false}, {"yes", {}}, {"2", {}}, {"", {}}};
    for (const auto& [text, expected] : cases) {
        for (const bool before : {false, true}) {
            bool value = before;
            EXPECT_EQ(ZelSettingsFile::ParseSettingBool(text, &value), expected ? ZelSuccess : ZelErrorGeneral);
            EXPECT_EQ(value, expected.value_or(before)) << text;
        }
    }
}

TEST(SettingsFile, EnumerantsGoByNameHashOrListedValue)
{
    constexpr uint32_t Unchanged = 99;
    const struct {
        ZelSettingsFile::EnumValues table;
        const char* text;
        uint32_t expected;
    } cases[] = {
        {ValueHashesZelRenderMode, "1", 1},           {ValueHashesZelRenderMode, "0x6104036f", 1},
        {ValueHashesZelRenderMode, "0x1", Unchanged}, {ValueHashesZelRenderMode, "3", Unchanged},
        {ValueHashesZelPipelineCacheMode, "aLL", 3},  {ValueHashesZelGpuScopeMode, "5", 5},
        {ValueHashesZelGpuScopeMode, "4", Unchanged}, {ValueHashesZelChipID, "53", 53},
        {ValueHashesZelChipID, "54", Unchanged},      {ValueHashesZelChipID, "0x0", Unchanged},
    };
    for (const auto& [table, text, expected] : cases) {
        uint32_t value = Unchanged;
        ZelSettingsFile::ParseSettingEnum(text, &value, table);
        EXPECT_EQ(value, expected) << text;
    }
}

TEST(SettingsFile, TypedReadsLeaveTheOutputAloneWithoutAValue)
{
    DeviceRoot root;
    root.WriteFile("/data/vendor/gpu/zel_config.txt", "a=1");
    ZelSettingsFile* file = nullptr;
    ASSERT_EQ(ZelCreate(file, {}), ZelSuccess);
    const ScopeExit drop([&] { ZelDrop(file); });

    const auto check = [&]<typename T>(T before, auto fromFile, auto fromProperty, auto... table) {
        T read = before;
        T property = before;
        EXPECT_EQ((file->*fromFile)(Hash("b"), &read, table...), ZelErrorGeneral);
        EXPECT_EQ(fromProperty({}, &property, table...), ZelErrorGeneral);
        EXPECT_EQ(std::pair(read, property), std::pair(before, before));
        EXPECT_EQ((file->*fromFile)(Hash("a"), &read, table...), ZelSuccess);
        EXPECT_EQ(fromProperty({.value = "1"}, &property, table...), ZelSuccess);
        EXPECT_EQ(std::pair(read, property), std::pair(T{1}, T{1}));
    };
    check(-7, &ZelSettingsFile::ReadSettingInt, ZelSettingsFile::PropertySettingInt);
    check(7u, &ZelSettingsFile::ReadSettingUint, ZelSettingsFile::PropertySettingUint);
    check(false, &ZelSettingsFile::ReadSettingBool, ZelSettingsFile::PropertySettingBool);
    check(7.0f, &ZelSettingsFile::ReadSettingFloat, ZelSettingsFile::PropertySettingFloat);
    check(7u, &ZelSettingsFile::ReadSettingEnum, ZelSettingsFile::PropertySettingEnum,
          ZelSettingsFile::EnumValues(ValueHashesZelRenderMode));
}

} // namespace
