/*
 * Fills one settings record, m_record, in steps that write over each other: table defaults, debug
 * defaults, values for the machine and the chip, then the user's file and properties, and a last
 * check of combinations. SettingTable describes the fields, and LoaderOf binds it to the record
 * for every step that goes through the table. The property cache is shared by the whole process,
 * while each environment has its own record.
 */
#include "backend/state/environment.h"

#include "backend/state/chip_defaults.h"
#include "common/tav_fields.h"
#include "platform/os_utils.h"
#include "platform/settings/setting_table.h"

// clang-format off
ZEL_VALUE_HASHES(TavMKTZMode,
    {0x1ae5b4d7, TavMKTZMode::Enabled},
    {0x82ffe36c, TavMKTZMode::Disabled},
    {0x4c89a712, TavMKTZMode::Mode2},
    {0x2e07fd46, TavMKTZMode::Mode3})
ZEL_VALUE_HASHES(TavZMode,
    {0xcc5159ed, TavZMode::Default},
    {0xcc28bf5a, TavZMode::Mode1},
    {0x06f15cda, TavZMode::Mode2},
    {0x5567e785, TavZMode::Mode3},
    {0x43435251, TavZMode::Mode4})
ZEL_VALUE_HASHES(TavLRZMode,
    {0xcc5159ed, TavLRZMode::Default},
    {0xd50105fc, TavLRZMode::Disabled},
    {0x0eb867e6, TavLRZMode::NoFastClear})
ZEL_VALUE_HASHES(TavWorkaroundState,
    {0xcc5159ed, TavWorkaroundState::Default},
    {0x59101997, TavWorkaroundState::ForceOn},
    {0x2203338d, TavWorkaroundState::ForceOff})
ZEL_VALUE_HASHES(TavWaveBasis,
    {0x003589e6, TavWaveBasis::Wave64},
    {0x0032d9ec, TavWaveBasis::Wave32})
ZEL_VALUE_HASHES(TavCLRasMode,
    {0xdea69852, TavCLRasMode::Default},
    {0xac22c72e, TavCLRasMode::Mode1})
ZEL_VALUE_HASHES(TavCcuCacheSize,
    {0x0032d9ec, TavCcuCacheSize::Full},
    {0x003589e6, TavCcuCacheSize::Half},
    {0xac28dcce, TavCcuCacheSize::Quarter})
// clang-format on
[[maybe_unused]] inline constexpr auto ValueHashesTavISDBShaderStageMask = ZelUnnamedValues({0, 1, 2, 3});

namespace {

// Arrays expand to nothing and their elements expand like single settings, so each element gets a
// row of its own.
constexpr ZelSettingDesc SettingTable[] = {
#define ZEL_SETTING ZEL_DESCRIBE_SETTING
#define ZEL_ARRAY(...)
#define ZEL_ELEMENT ZEL_DESCRIBE_SETTING
#include "backend/state/settings.inc"
};
// Adding or removing a setting in settings.inc has to be matched here.
static_assert(std::size(SettingTable) == 74);

// Ties each field to the word number given in settings.inc, counted from the start of ZelSettings.
// A setting at word 1379 must lie at byte 5516.
#define ZEL_SETTING(word, fileKey, propertyKey, Type, name, ...)                                                       \
    static_assert(sizeof(ZelSettings) + offsetof(TavOwnSettings, name) == (word) * sizeof(uint32_t));
#define ZEL_ARRAY(...)
#define ZEL_ELEMENT ZEL_SETTING
#include "backend/state/settings.inc"

// Words 1385 to 1388 belong to neither range and keep their values.
constexpr ZelWordRange DebugBlock[] = {{1379, 1384}, {1389, 1410}};

// Guarded by the lock under which environments initialise.
constinit auto g_tavUserPropertyCache = ZelMakePropertyCache(SettingTable);

ZelSettingsLoader LoaderOf(TavOwnSettings& settings) { return {SettingTable, &settings}; }

} // namespace

void TavEnvironment::HwInitDefaultSettings() { LoaderOf(m_record).SetDefaults(); }

// The loop must come first: it resets the whole block and would wipe the bank bit written after
// it.
void TavEnvironment::HwInitDefaultDebugSettings()
{
    for (const ZelWordRange words : DebugBlock)
        LoaderOf(m_record).SetDefaults(words);

    // It lies in the debug block, but every process needs the model's value.
    m_record.HighestBankBit = TavDefaultHighestBankBit(m_chip.model) - TavLowestBankBit;
}

ZelResult TavEnvironment::HwOverrideDefaults()
{
    // A count of 0 leaves the default in place.
    if (const uint32_t cpuCount = ZelOsUtils::CpuGetTotalCount(Allocator()); cpuCount != 0)
        m_record.MaxCompilerContexts = cpuCount;
    // Runs last, so a chip's value wins over the processor count if it sets the same field.
    TavApplyChipDefaults(m_record, m_chip);
    return ZelSuccess;
}

// Changes the shared cache only; a record sees the value when HwLoadUserProperties next runs on
// it.
ZelResult TavEnvironment::HwUpdateUserPropertyCache(const char* name, const char* value)
{
    return ZelSettingsFile::UpdateUserPropertyCache(g_tavUserPropertyCache, name, value);
}

void TavEnvironment::HwLoadUserSettings() { LoaderOf(m_record).LoadFile(SettingsFile()); }

void TavEnvironment::HwLoadUserProperties() { LoaderOf(m_record).LoadProperties(g_tavUserPropertyCache); }

// Has to follow the loads, since it overrules the user's choice. Any mode but Disabled, Default
// included, turns precise queries off.
void TavEnvironment::HwValidateSettings()
{
    // LRZ discards fragments before they can be counted.
    if (m_record.LrzMode != TavLRZMode::Disabled) m_record.FeatureOcclusionQueryPrecise = false;
}
