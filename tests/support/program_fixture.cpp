/*
 * Builds program sources from test shaders and makes programs of them directly. Stage loads the
 * code into m_code and gives a view of it, so a source is usable only as long as the fixture.
 */
#include "support/program_fixture.h"

#include "common/crc_hash.h"
#include "support/shaders.h"

ZelStageSource ProgramDriverTest::Stage(const std::string& shader, const char* entryName)
{
    // m_code is a list, so adding a shader leaves the earlier vectors, and the views into them,
    // where they are.
    const auto code = std::as_bytes(std::span(m_code.emplace_back(TestShader(shader))));
    return {.code = code, .entryName = entryName, .sourceHash = ZelCrcHash(code.data(), code.size())};
}

ZelProgramSource ProgramDriverTest::Graphics(const std::string& vertex, const std::string& fragment)
{
    ZelProgramSource source = {.programHash = 0xabcd0123};
    source.stages[ZelShaderStageVertex] = Stage(vertex);
    // An empty name leaves this stage as it was default-constructed.
    if (!fragment.empty()) source.stages[ZelShaderStageFragment] = Stage(fragment);
    return source;
}

ZelProgramSource ProgramDriverTest::Compute(const std::string& shader)
{
    ZelProgramSource source;
    source.stages[ZelShaderStageCompute] = Stage(shader);
    return source;
}

ZelProgram* ProgramDriverTest::MakeProgram(const ZelProgramSource& source, VkPipelineLayout layout)
{
    return MakeObject<ZelProgram>({.device = &Device(), .layout = FromHandle(layout), .source = source});
}

ZelResult ProgramDriverTest::TryProgram(const ZelProgramSource& source)
{
    ZelProgram* program = nullptr;
    const ZelResult result =
        ZelCreate(program, {.device = &Device(), .allocator = Device().Allocator(), .source = source});
    // The drop runs whatever the result was; program starts as null for the case that creation
    // sets nothing.
    ZelDrop(program);
    return result;
}

std::string ProgramDriverTest::ShaderLog() const
{
    std::string text;
    for (const std::string& name : m_root.List()) {
        // Matching logs are joined in the order List gives, with no separator.
        if (name.starts_with("glsl_shader")) text += m_root.ReadFile("/data/vendor/gpu/" + name);
    }
    return text;
}
