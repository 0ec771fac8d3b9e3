// A debugging aid: dumps the application's shaders into the log directory, or replaces them with files from there.
#pragma once

#include "core/objects/shaders/shader_log.h"
#include "platform/array.h"
#include "platform/settings/setting_enums.h"

#include <zelc.h>

bool IsSPIRVShader(std::span<const std::byte> code);

// Owns the replacement of one shader, so it must outlive the compile.
class ZelShaderSubstitution {
public:
    ZelShaderSubstitution(ZelShaderSubstitutionMode mode, const ZelAllocatorStack* allocator, const ZelShaderLog& log)
        : m_mode(mode), m_allocator(allocator), m_log(log)
    {
    }

    // True when the source now points at other code. A file that cannot be used is passed over.
    bool SubstituteShader(ZELC_SRCSHADER& source, uint32_t sourceHash);

private:
    bool Allocate(size_t size)
    {
        return m_code.Allocate(m_allocator, ZelScopeCommand, size) == ZelSuccess && size != 0;
    }
    bool ReadFile(const char* path, bool spirv, ZELC_SRCSHADER& source);
    bool MakeSolidColorShader(bool spirv, ZELC_SRCSHADER& source);

    ZelShaderSubstitutionMode m_mode;
    const ZelAllocatorStack* m_allocator;
    const ZelShaderLog& m_log;
    ZelArray<char> m_code;
};
