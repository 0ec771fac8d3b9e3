// The outside sources of settings: the parsed zel_config.txt, the caches of system properties, and the value parsers.
#pragma once

#include "platform/linked_list.h"
#include "platform/object.h"
#include "platform/settings/value_hashes.h"

#include <cstdio>

class ZelFile;
class ZelSettingsFile;

struct ZelSettingsFileEntry {
    uint32_t keyHash = 0;
    ZelSettingString value = {};
};

struct ZelUserPropertyCacheEntry {
    static constexpr size_t MaxValueLength = 92;

    uint32_t keyHash = 0;
    char value[MaxValueLength + 1] = {};

    bool IsSet() const { return value[0] != '\0'; }
};

// As ZelMakePropertyCache lays it out.
using ZelUserPropertyCache = std::span<ZelUserPropertyCacheEntry>;

struct ZelSettingsFileCreateData {
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeCommand;
    ZelSettingsFile* result = nullptr;
};

class ZelSettingsFile final : public ZelObject {
public:
    using CreateData = ZelSettingsFileCreateData;
    using EnumValues = std::span<const ZelEnumValueMap>;

    // Where there is no file, the object has no entries.
    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelSettingsFile>(data); }
    explicit ZelSettingsFile(const CreateData& data)
        : ZelObject(ZelObjectType::Internal, data.allocator, data.scope), m_entries(data.allocator, data.scope)
    {
    }
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    // Of file keys, property names and enumerant names alike. Letter case does not count.
    static uint32_t CalculateStringHash(const char* text);

    // A new path object for the file that was found, or null.
    ZelFile* AcquireFile(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope) const;
    uint32_t Timestamp() const { return m_timestamp; }

    // Both give null for a key that they do not have.
    ZelSettingsFileEntry* Find(uint32_t key) const;
    static ZelUserPropertyCacheEntry* FindProperty(ZelUserPropertyCache cache, uint32_t key);

    // Fails for a name that the cache does not know.
    static ZelResult UpdateUserPropertyCache(ZelUserPropertyCache cache, const char* name, const char* value);

    // A failure leaves the output alone. Text that is no number counts as 0.
    static ZelResult ParseSettingInt(const char* text, int32_t* out);
    static ZelResult ParseSettingUint(const char* text, uint32_t* out);
    static ZelResult ParseSettingBool(const char* text, bool* out);
    static ZelResult ParseSettingFloat(const char* text, float* out);
    static ZelResult ParseSettingEnum(const char* text, uint32_t* out, EnumValues values);
    static ZelResult ParseSettingString(const char* text, char* out, size_t size);

    // The parsers applied to the file's value for a key. They also fail when there is none.
    ZelResult ReadSettingInt(uint32_t key, int32_t* out) const { return Read(key, ParseSettingInt, out); }
    ZelResult ReadSettingUint(uint32_t key, uint32_t* out) const { return Read(key, ParseSettingUint, out); }
    ZelResult ReadSettingBool(uint32_t key, bool* out) const { return Read(key, ParseSettingBool, out); }
    ZelResult ReadSettingFloat(uint32_t key, float* out) const { return Read(key, ParseSettingFloat, out); }
    ZelResult ReadSettingEnum(uint32_t key, uint32_t* out, EnumValues values) const
    {
        return Read(key, ParseSettingEnum, out, values);
    }
    ZelResult ReadSettingString(uint32_t key, char* out, size_t size) const
    {
        return Read(key, ParseSettingString, out, size);
    }

    // And to a cached property. They also fail when it is not set.
    using Property = ZelUserPropertyCacheEntry;
    static ZelResult PropertySettingInt(const Property& entry, int32_t* out)
    {
        return Read(entry, ParseSettingInt, out);
    }
    static ZelResult PropertySettingUint(const Property& entry, uint32_t* out)
    {
        return Read(entry, ParseSettingUint, out);
    }
    static ZelResult PropertySettingBool(const Property& entry, bool* out)
    {
        return Read(entry, ParseSettingBool, out);
    }
    static ZelResult PropertySettingFloat(const Property& entry, float* out)
    {
        return Read(entry, ParseSettingFloat, out);
    }
    static ZelResult PropertySettingEnum(const Property& entry, uint32_t* out, EnumValues values)
    {
        return Read(entry, ParseSettingEnum, out, values);
    }
    static ZelResult PropertySettingString(const Property& entry, char* out, size_t size)
    {
        return Read(entry, ParseSettingString, out, size);
    }

private:
    ~ZelSettingsFile() override = default;

    template <typename... Outputs>
    ZelResult Read(uint32_t key, ZelResult (*parse)(const char*, Outputs...), Outputs... outputs) const
    {
        const ZelSettingsFileEntry* entry = Find(key);
        return entry ? parse(entry->value, outputs...) : ZelErrorGeneral;
    }

    template <typename... Outputs>
    static ZelResult Read(const Property& entry, ZelResult (*parse)(const char*, Outputs...), Outputs... outputs)
    {
        return entry.IsSet() ? parse(entry.value, outputs...) : ZelErrorGeneral;
    }

    FILE* FindSettingsFile();
    ZelResult ParseLine(char* line);
    ZelResult Store(uint32_t key, const char* value);

    ZelFile* m_path = nullptr;
    uint32_t m_timestamp = 0;
    ZelLinkedList m_entries; // of ZelSettingsFileEntry, in the file's order
};
