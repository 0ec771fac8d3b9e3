/*
 * Turns a table of setting descriptions into the bytes of a record. SetDefaults, LoadFile and
 * LoadProperties each walk the table and write over what the field held, so the order of the calls
 * decides which source wins. Text goes through Load, which parses it to one 32-bit word, or copies
 * it for a string, and writes nothing when parsing fails.
 */
#include "platform/settings/setting_table.h"

#include <cstring>

// True is stored as the word 1, and a bool reads the first byte of its word, which holds that 1
// only in this byte order.
static_assert(std::endian::native == std::endian::little, "a bool field is stored as a whole word");

namespace {

template <typename T>
std::optional<uint32_t> ParseAs(ZelResult (*parse)(const char*, T*), const char* text)
{
    T value = {};
    if (parse(text, &value) != ZelSuccess) return std::nullopt;
    if constexpr (std::is_same_v<T, bool>) {
        return value ? 1 : 0;
    } else {
        return std::bit_cast<uint32_t>(value);
    }
}

std::optional<uint32_t> ParseWord(const ZelSettingDesc& desc, const char* text)
{
    switch (desc.type) {
    case ZelSettingType::Bool: return ParseAs(ZelSettingsFile::ParseSettingBool, text);
    case ZelSettingType::Int: return ParseAs(ZelSettingsFile::ParseSettingInt, text);
    case ZelSettingType::Uint: return ParseAs(ZelSettingsFile::ParseSettingUint, text);
    case ZelSettingType::Float: return ParseAs(ZelSettingsFile::ParseSettingFloat, text);
    case ZelSettingType::Enum:
        if (uint32_t value = 0; ZelSettingsFile::ParseSettingEnum(text, &value, desc.values) == ZelSuccess)
            return value;
        break;
    case ZelSettingType::String: break;
    }
    return std::nullopt;
}

} // namespace

void ZelSettingsLoader::SetDefaults(ZelWordRange words) const
{
    for (const ZelSettingDesc& desc : m_table) {
        if (desc.word < words.first || desc.word > words.last) continue;
        if (desc.type == ZelSettingType::String) {
            Load(desc, desc.defaultText);
        } else {
            // Built-in values bypass the NonZero rule, which Load alone applies.
            std::memcpy(FieldOf(desc), &desc.defaultWord, sizeof(uint32_t));
        }
    }
}

void ZelSettingsLoader::LoadFile(const ZelSettingsFile& file) const
{
    for (const ZelSettingDesc& desc : m_table) {
        if (const ZelSettingsFileEntry* entry = file.Find(desc.fileKey)) Load(desc, entry->value);
    }
}

void ZelSettingsLoader::LoadProperties(ZelUserPropertyCache cache) const
{
    for (const ZelSettingDesc& desc : m_table) {
        const ZelUserPropertyCacheEntry* entry = ZelSettingsFile::FindProperty(cache, desc.propertyKey);
        // The number parsers would turn the empty text of an unset property into 0 and overwrite
        // an earlier source.
        if (entry && entry->IsSet()) Load(desc, entry->value);
    }
}

std::byte* ZelSettingsLoader::FieldOf(const ZelSettingDesc& desc) const
{
    // Words count from the table's first row, so that row must have the lowest: if it has word
    // 100, word 103 lies 12 bytes in.
    return m_fields + (desc.word - m_table.front().word) * sizeof(uint32_t);
}

void ZelSettingsLoader::Load(const ZelSettingDesc& desc, const char* text) const
{
    if (desc.type == ZelSettingType::String) {
        ZelSettingsFile::ParseSettingString(text, reinterpret_cast<char*>(FieldOf(desc)), ZelSettingStringSize);
        return;
    }

    const std::optional<uint32_t> word = ParseWord(desc, text);
    // Text such as "abc" parses to 0 as a Uint, so a NonZero setting ignores it too.
    if (!word || (*word == 0 && desc.rule == ZelSettingRule::NonZero)) return;
    std::memcpy(FieldOf(desc), &*word, sizeof(uint32_t));
}
