/*
 * Finds and parses the settings file, keeps its lines as pairs of key hash and text, and converts
 * such text to typed values. Init opens the file and passes each line to ParseLine, which hashes
 * the key and lets Store add or overwrite an entry. Values stay text until a reader asks for a
 * type, because the file does not say which type a key has. Cached system properties use the same
 * hash and the same parsers, but live in an array that the caller owns.
 */
#include "platform/settings/settings_file.h"

#include "common/scope_exit.h"
#include "platform/file.h"
#include "platform/os_utils.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* SearchDirectories[] = {"/data/vendor/gpu/", "/data/misc/gpu/"};
constexpr char FileName[] = "zel_config.txt";
constexpr char Delimiters[] = " =\n\r\t";
constexpr char CommentMark = ';';

// The application's locale must not change what a setting means.
uint8_t ToLowerAscii(char c) { return static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

double ToDouble(const char* text)
{
    // In a locale with a decimal comma, strtod would stop at the point and read "0.5" as 0.
    const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    if (!locale) return std::strtod(text, nullptr);

    const double value = strtod_l(text, nullptr, locale);
    freelocale(locale);
    return value;
}

// Base 0 takes the base from the prefix: "16", "0x10" and "020" all give 16. Parsing stops at the
// first character that does not fit, so "12abc" gives 12.
uint32_t ToUint(const char* text) { return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 0)) : 0; }

bool IsHexadecimal(const char* text) { return text[0] == '0' && ToLowerAscii(text[1]) == 'x'; }

// A name may be given as itself or as its hash.
uint32_t HashOfName(const char* text)
{
    return IsHexadecimal(text) ? ToUint(text) : ZelSettingsFile::CalculateStringHash(text);
}

} // namespace

ZelResult ZelSettingsFile::Init(const CreateData&)
{
    FILE* file = FindSettingsFile();
    // Having no file is a normal case: the object stays empty and every lookup misses.
    if (!file) return ZelSuccess;
    const ScopeExit closeFile([&] { std::fclose(file); });

    m_timestamp = m_path->GetRelativeTimestamp();

    // The pieces of an over-long line count as lines.
    ZelSettingString line;
    while (std::fgets(line, sizeof(line), file))
        ZEL_TRY(ParseLine(line));
    return ZelSuccess;
}

void ZelSettingsFile::Destroy(const ZelAllocatorStack* allocator)
{
    while (auto* entry = m_entries.PopHead<ZelSettingsFileEntry>())
        ZelFree(allocator, entry, Scope());
    ZelDrop(m_path, allocator);
    ZelObject::Destroy(allocator);
}

// The first directory whose file opens wins, and m_path keeps its path. A failure to create the
// path object counts as no file.
FILE* ZelSettingsFile::FindSettingsFile()
{
    if (m_path) return ZelOsUtils::OpenFile(m_path->Path(), "r");
    if (ZelCreate(m_path, {.allocator = Allocator(), .scope = Scope()}) != ZelSuccess) return nullptr;

    for (const char* directory : SearchDirectories) {
        m_path->SetPath(directory, false);
        m_path->AppendPath(FileName);
        m_path->Cleanup();
        if (FILE* file = ZelOsUtils::OpenFile(m_path->Path(), "r")) {
            ZelOsUtils::LogSystem("Found an ZEL Settings File: %s\n", m_path->Path());
            return file;
        }
    }
    // AcquireFile takes a set m_path to mean that a file was found, so the last path tried must
    // not remain.
    ZelDrop(m_path);
    return nullptr;
}

// Cuts the line up in place. As '=' is a delimiter like the blanks, "Key=1", "Key = 1" and "Key 1"
// are the same. Further words are ignored, so a value cannot contain a space. The comment mark
// counts only at the start of the first word: "Key=1;x" has the value "1;x".
ZelResult ZelSettingsFile::ParseLine(char* line)
{
    char* rest = nullptr;
    const char* key = strtok_r(line, Delimiters, &rest);
    if (!key || key[0] == CommentMark) return ZelSuccess;

    const char* value = strtok_r(nullptr, Delimiters, &rest);
    return value ? Store(HashOfName(key), value) : ZelSuccess;
}

ZelResult ZelSettingsFile::Store(uint32_t key, const char* value)
{
    // A repeated key reuses its entry, so the last line for it wins.
    ZelSettingsFileEntry* entry = Find(key);
    if (!entry) {
        entry = ZelNew(Allocator(), Scope(), ZelSettingsFileEntry{.keyHash = key});
        if (!entry) return ZelErrorOutOfHostMemory;

        if (!m_entries.Append(entry)) {
            // The line is lost, but the rest of the file still counts.
            ZelFree(Allocator(), entry, Scope());
            return ZelSuccess;
        }
    }
    return ParseSettingString(value, entry->value, sizeof(entry->value));
}

uint32_t ZelSettingsFile::CalculateStringHash(const char* text)
{
    // "Off" goes 0x6f, 0xd86, 0x1b0a6, and the last is the hash that the value tables list for
    // Off. Changing this function would invalidate every stored hash.
    uint32_t hash = 0;
    for (; text && *text; text++)
        hash = std::rotl(hash, 5) ^ ToLowerAscii(*text);
    return hash;
}

ZelFile* ZelSettingsFile::AcquireFile(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope) const
{
    ZelFile* path = nullptr;
    if (m_path) ZelCreate(path, {.path = m_path->Path(), .allocator = allocator, .scope = scope});
    return path;
}

// The entry still belongs to this object and is freed by Destroy. Store writes through the
// pointer.
ZelSettingsFileEntry* ZelSettingsFile::Find(uint32_t key) const
{
    for (ZelSettingsFileEntry* entry : m_entries.Items<ZelSettingsFileEntry>()) {
        if (entry->keyHash == key) return entry;
    }
    return nullptr;
}

ZelUserPropertyCacheEntry* ZelSettingsFile::FindProperty(ZelUserPropertyCache cache, uint32_t key)
{
    // A larger key goes right, to 2i+2, and a smaller one left, to 2i+1. With the keys 20, 10, 30
    // in that order, 25 goes from index 0 to 2 and then to 5, which is past the end, so it is not
    // found.
    for (size_t i = 0; i < cache.size(); i = 2 * i + (key > cache[i].keyHash ? 2 : 1)) {
        if (cache[i].keyHash == key) return &cache[i];
    }
    return nullptr;
}

// A value longer than 92 characters is cut, and an empty one makes the property unset again.
ZelResult ZelSettingsFile::UpdateUserPropertyCache(ZelUserPropertyCache cache, const char* name, const char* value)
{
    ZelUserPropertyCacheEntry* entry = FindProperty(cache, CalculateStringHash(name));
    return entry ? ParseSettingString(value, entry->value, sizeof(entry->value)) : ZelErrorGeneral;
}

ZelResult ZelSettingsFile::ParseSettingInt(const char* text, int32_t* out)
{
    if (!out) return ZelErrorGeneral;
    *out = static_cast<int32_t>(ToUint(text));
    return ZelSuccess;
}

ZelResult ZelSettingsFile::ParseSettingUint(const char* text, uint32_t* out)
{
    if (!out) return ZelErrorGeneral;
    *out = ToUint(text);
    return ZelSuccess;
}

ZelResult ZelSettingsFile::ParseSettingBool(const char* text, bool* out)
{
    if (!text || !out) return ZelErrorGeneral;

    // Only the first character counts: "true", "T" and "1" are true, while "on" fails.
    const auto first = static_cast<char>(ToLowerAscii(text[0]));
    if (!IsAnyOf(first, '0', 'f', '1', 't')) return ZelErrorGeneral;
    *out = IsAnyOf(first, '1', 't');
    return ZelSuccess;
}

ZelResult ZelSettingsFile::ParseSettingFloat(const char* text, float* out)
{
    if (!out) return ZelErrorGeneral;
    *out = text ? static_cast<float>(ToDouble(text)) : 0.0f;
    return ZelSuccess;
}

ZelResult ZelSettingsFile::ParseSettingEnum(const char* text, uint32_t* out, EnumValues values)
{
    if (!text || !out) return ZelErrorGeneral;

    // A decimal number is compared with the values, and a hexadecimal one with the name hashes:
    // "0" and "0x1b0a6" can both select Off. The result has to be in the table, so an unlisted
    // number fails.
    const bool isNumber = text[0] >= '0' && text[0] <= '9' && !IsHexadecimal(text);
    const uint32_t wanted = isNumber ? ToUint(text) : HashOfName(text);
    for (const ZelEnumValueMap& row : values) {
        if (isNumber ? row.value == wanted : row.nameHash == wanted) {
            *out = row.value;
            return ZelSuccess;
        }
    }
    return ZelErrorGeneral;
}

ZelResult ZelSettingsFile::ParseSettingString(const char* text, char* out, size_t size)
{
    if (!text || !out || size == 0) return ZelErrorGeneral;

    // Nothing of an earlier, longer value stays behind the terminator.
    const size_t length = strnlen(text, size - 1);
    std::memcpy(out, text, length);
    std::memset(out + length, 0, size - length);
    return ZelSuccess;
}
