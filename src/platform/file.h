// A path of bounded length that can be extended, tidied and split. It never opens the file that it names.
#pragma once

#include "platform/object.h"

class ZelFile;

struct ZelFileCreateData {
    const char* path = nullptr;
    bool resolveRelative = false; // as for SetPath
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    ZelFile* result = nullptr;
};

class ZelFile final : public ZelObject {
public:
    using CreateData = ZelFileCreateData;

    static constexpr size_t PathSize = 1024;

    // What an operation answers when its result would not fit.
    static constexpr ZelResult ErrorTooLong = ZelErrorOutOfHostMemory;

    // Points into the file object.
    struct SplitPathData {
        const char* directory = nullptr;
        const char* name = nullptr;      // without its extension
        const char* extension = nullptr; // without the dot
    };

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelFile>(data); }
    explicit ZelFile(const CreateData& data) : ZelObject(ZelObjectType::Internal, data.allocator, data.scope) {}
    ZelResult Init(const CreateData& data) { return SetPath(data.path, data.resolveRelative); }

    // The path of the driver library, or null.
    static ZelFile* CreateCurrentModule(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope);

    const char* Path() const { return m_path; }

    // With `resolveRelative`, a path that starts with "./" or "../" starts at the driver library's directory.
    // A failure leaves the path empty.
    ZelResult SetPath(const char* path, bool resolveRelative);

    // A failure leaves the path as it was.
    ZelResult AppendPath(const char* component);
    ZelResult AppendExtension(const char* extension);

    ZelResult SplitPath(SplitPathData& parts);

    // Resolves ".." components.
    ZelResult Cleanup();

    // Paths on Android name no variables.
    ZelResult ExpandEnvironmentVars() { return ZelSuccess; }

    bool Exists() const;

    // The modification time in seconds since the start of 2013, local time; 0 when the file cannot be examined.
    uint32_t GetRelativeTimestamp() const;

private:
    ~ZelFile() override = default;

    ZelResult SetModuleRelativePath(const char* path);
    ZelResult Append(const char* separator, const char* text);
    char LastCharacter() const;

    char m_path[PathSize] = {};
    char m_directory[PathSize] = {};
    char m_name[256] = {};
    char m_extension[32] = {};
};
