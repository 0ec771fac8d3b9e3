// A table of settings as data, and the loader that fills a record from it.
#pragma once

#include "platform/settings/settings_file.h"

#include <cstddef>

enum class ZelSettingType : uint8_t { Bool, Int, Uint, Float, Enum, String };

enum class ZelSettingRule : uint8_t {
    Any,
    NonZero, // a divisor, step or pool size: a 0 from outside is ignored
};

struct ZelSettingDesc {
    uint32_t word = 0;
    uint32_t fileKey = 0;
    uint32_t propertyKey = 0;
    ZelSettingType type = ZelSettingType::Uint;
    ZelSettingRule rule = ZelSettingRule::Any;
    uint32_t defaultWord = 0;
    const char* defaultText = nullptr;
    std::span<const ZelEnumValueMap> values = {};
};

template <typename T>
constexpr ZelSettingDesc ZelDescribeSetting(uint32_t word, uint32_t fileKey, uint32_t propertyKey,
                                            std::decay_t<const T> value, ZelSettingRule rule = ZelSettingRule::Any)
{
    ZelSettingDesc desc = {.word = word, .fileKey = fileKey, .propertyKey = propertyKey, .rule = rule};
    if constexpr (std::is_same_v<T, ZelSettingString>) {
        desc.type = ZelSettingType::String;
        desc.defaultText = value;
    } else if constexpr (std::is_same_v<T, bool>) {
        desc.type = ZelSettingType::Bool;
        desc.defaultWord = value;
    } else {
        desc.defaultWord = std::bit_cast<uint32_t>(value);
        if constexpr (std::is_same_v<T, float>) desc.type = ZelSettingType::Float;
        if constexpr (std::is_same_v<T, int32_t>) desc.type = ZelSettingType::Int;
        if constexpr (std::is_enum_v<T>) {
            desc.type = ZelSettingType::Enum;
            desc.values = ValueHashesOf(value);
        }
    }
    return desc;
}

// What ZEL_SETTING and ZEL_ELEMENT stand for when a table becomes an array of descriptions.
#define ZEL_DESCRIBE_SETTING(word, fileKey, propertyKey, Type, name, value, ...)                                       \
    ZelDescribeSetting<Type>(word, fileKey, propertyKey, value __VA_OPT__(, ZelSettingRule::__VA_ARGS__)),

// An empty cache for the properties of a table. It is an implicit search tree: entry i has children 2i+1 and 2i+2.
template <size_t Count>
constexpr std::array<ZelUserPropertyCacheEntry, Count> ZelMakePropertyCache(const ZelSettingDesc (&table)[Count])
{
    std::array<uint32_t, Count> keys = {};
    for (size_t i = 0; i < Count; i++)
        keys[i] = table[i].propertyKey;
    std::sort(keys.begin(), keys.end());

    std::array<ZelUserPropertyCacheEntry, Count> cache = {};
    size_t next = 0;
    const auto fillInOrder = [&](const auto& self, size_t node) -> void {
        if (node >= Count) return;
        self(self, 2 * node + 1);
        cache[node].keyHash = keys[next++];
        self(self, 2 * node + 2);
    };
    fillInOrder(fillInOrder, 0);
    return cache;
}

// Both ends included.
struct ZelWordRange {
    uint32_t first = 0;
    uint32_t last = UINT32_MAX;
};

class ZelSettingsLoader {
public:
    // `fields` is the struct that was declared from the same table.
    ZelSettingsLoader(std::span<const ZelSettingDesc> table, void* fields)
        : m_table(table), m_fields(static_cast<std::byte*>(fields))
    {
    }

    void SetDefaults(ZelWordRange words = {}) const;

    // A value that cannot be used leaves its field as it was.
    void LoadFile(const ZelSettingsFile& file) const;
    void LoadProperties(ZelUserPropertyCache cache) const;

private:
    std::byte* FieldOf(const ZelSettingDesc& desc) const;
    void Load(const ZelSettingDesc& desc, const char* text) const;

    std::span<const ZelSettingDesc> m_table;
    std::byte* m_fields;
};
