#include "platform/file.h"

#include "common/scope_exit.h"
#include "platform/os_utils.h"

#include <libgen.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool StartsWithDots(const char* path)
{
    return path[0] == '.' && (IsSeparator(path[1]) || (path[1] == '.' && IsSeparator(path[2])));
}

// Cuts what does not fit, and then answers false.
template <size_t Size>
bool CopyText(char (&destination)[Size], const char* text)
{
    return static_cast<size_t>(ZelOsUtils::Snprintf(destination, Size, "%s", text)) < Size;
}

} // namespace

ZelFile* ZelFile::CreateCurrentModule(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope)
{
    char path[PathSize];
    if (!ZelOsUtils::GetModuleName(path, sizeof(path))) return nullptr;

    ZelFile* file = nullptr;
    ZelCreate(file, {.path = path, .allocator = allocator, .scope = scope});
    return file;
}

ZelResult ZelFile::SetPath(const char* path, bool resolveRelative)
{
    m_path[0] = '\0';
    if (!path) return ZelSuccess;

    ScopeExit empty([this] { m_path[0] = '\0'; });
    if (resolveRelative && StartsWithDots(path)) {
        ZEL_TRY(SetModuleRelativePath(path));
    } else if (!CopyText(m_path, path)) {
        return ErrorTooLong;
    }
    empty.Dismiss();
    return ZelSuccess;
}

ZelResult ZelFile::SetModuleRelativePath(const char* path)
{
    ZelFile* module = CreateCurrentModule(Allocator(), Scope());
    if (!module) return ZelErrorGeneral;
    const ScopeExit drop([&module] { ZelDrop(module); });

    SplitPathData parts;
    ZEL_TRY(module->SplitPath(parts));
    CopyText(m_path, parts.directory);
    return Append("/", path);
}

ZelResult ZelFile::Append(const char* separator, const char* text)
{
    // Room for a separator is asked for even where none goes in.
    const size_t length = strlen(m_path);
    if (length + strlen(text) + 2 > PathSize) return ErrorTooLong;
    ZelOsUtils::Snprintf(m_path + length, PathSize - length, "%s%s", separator, text);
    return ZelSuccess;
}

char ZelFile::LastCharacter() const { return m_path[0] != '\0' ? std::string_view(m_path).back() : '\0'; }

ZelResult ZelFile::AppendPath(const char* component)
{
    const bool joined = m_path[0] == '\0' || IsSeparator(LastCharacter()) || IsSeparator(component[0]);
    return Append(joined ? "" : "/", component);
}

ZelResult ZelFile::AppendExtension(const char* extension)
{
    if (m_path[0] == '\0' || IsSeparator(LastCharacter())) return ZelErrorGeneral;
    return Append(LastCharacter() == '.' || extension[0] == '.' ? "" : ".", extension);
}

ZelResult ZelFile::SplitPath(SplitPathData& parts)
{
    parts = {.directory = m_directory, .name = m_name, .extension = m_extension};

    // Both calls may write into their argument.
    char scratch[PathSize];
    CopyText(scratch, m_path);
    const char* name = basename(scratch);
    if (!name || strlen(name) >= sizeof(m_name)) return ErrorTooLong;
    CopyText(m_name, name);
    CopyText(scratch, m_path);
    CopyText(m_directory, dirname(scratch));

    char* dot = strrchr(m_name, '.');
    CopyText(m_extension, dot ? dot + 1 : "");
    if (dot) *dot = '\0';
    return ZelSuccess;
}

ZelResult ZelFile::Cleanup()
{
    // Before this, ".." has no component of its own in front of it.
    constexpr size_t FirstResolvedIndex = 3;

    char source[PathSize];
    CopyText(source, m_path);
    size_t length = 0;
    for (size_t i = 0; source[i] != '\0';) {
        const bool isParent = i >= FirstResolvedIndex && IsSeparator(source[i - 1]) && source[i] == '.' &&
                              source[i + 1] == '.' && (source[i + 2] == '\0' || IsSeparator(source[i + 2]));
        if (!isParent) {
            m_path[length++] = source[i++];
            continue;
        }

        const size_t slash = std::string_view(m_path, length != 0 ? length - 1 : 0).rfind('/');
        length = slash == std::string_view::npos ? 0 : slash + 1;
        i += source[i + 2] == '\0' ? 2 : 3;
    }
    m_path[length] = '\0';
    return ZelSuccess;
}

bool ZelFile::Exists() const { return ZelOsUtils::FileModificationTime(m_path).has_value(); }

uint32_t ZelFile::GetRelativeTimestamp() const
{
    const std::optional<time_t> modified = ZelOsUtils::FileModificationTime(m_path);
    if (!modified) return 0;

    tm epoch = {};
    epoch.tm_year = 2013 - 1900;
    epoch.tm_mday = 1;
    const auto seconds = static_cast<float>(difftime(*modified, mktime(&epoch)));
    return static_cast<uint32_t>(std::clamp<double>(seconds, 0, UINT32_MAX));
}
