#include "support/setting_keys.h"

#include <bit>
#include <sstream>
#include <stdexcept>

std::span<const SettingKeys> AllSettings()
{
#define SETTING_KEYS(word, fileKey, propertyKey, Type, name, ...) {#name, #Type, word, fileKey, propertyKey},
    static constexpr SettingKeys Table[] = {
#define ZEL_SETTING SETTING_KEYS
#define ZEL_ARRAY(...)
#define ZEL_ELEMENT SETTING_KEYS
#include "platform/settings/settings.inc"

#define ZEL_SETTING SETTING_KEYS
#define ZEL_ARRAY(...)
#define ZEL_ELEMENT SETTING_KEYS
#include "backend/state/settings.inc"
    };
    return Table;
}

const SettingKeys& FindSetting(std::string_view name)
{
    for (const SettingKeys& setting : AllSettings()) {
        if (setting.name == name) return setting;
    }
    throw std::invalid_argument("no setting is called " + std::string(name));
}

void WriteSettings(const DeviceRoot& root, const SettingValues& values)
{
    std::ostringstream text;
    for (const auto& [name, value] : values)
        text << "0x" << std::hex << FindSetting(name).fileKey << '=' << value << '\n';
    root.WriteFile("/data/vendor/gpu/zel_config.txt", text.str());
}

std::string PropertyNameOf(std::string_view name)
{
    // Each character moves the hash on by five bits, so the low five bits of seven characters can spell any hash.
    constexpr int Length = 7;
    constexpr uint32_t HighBits = 0x60;
    uint32_t digits = FindSetting(name).propertyKey;
    for (int i = 0; i < Length; i++)
        digits ^= std::rotl(HighBits, 5 * i);

    std::string result;
    for (int i = Length - 1; i >= 0; i--)
        result += static_cast<char>(HighBits | ((digits >> 5 * i) & 0x1f));
    return result;
}
