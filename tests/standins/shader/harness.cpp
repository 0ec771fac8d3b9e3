#include "standins/shader/harness.h"

#include <fstream>
#include <gtest/gtest.h>

std::vector<uint32_t> InterpreterShader(const std::string& name, const std::string& form)
{
    const std::string path = std::string(KORVIA_INTERPRETER_SHADER_DIR) + "/" + name + "." + form + ".spv";
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

std::optional<ShaderBuffer> TestEnvironment::Buffer(const ShaderResourceKey& key, uint32_t element)
{
    asked.push_back(key);
    const auto at = m_bindings.find({key.set, key.binding});
    if (at == m_bindings.end() || element != 0) return std::nullopt;
    return ShaderBuffer{at->second.bytes, at->second.robust};
}

ShaderRunResult RunShader(const std::vector<uint32_t>& code, const ShaderDispatch& dispatch,
                          ShaderEnvironment& environment)
{
    ShaderStatus status;
    const auto program = ShaderDecode(code, "main", status);
    if (program == nullptr) return {.status = status};
    return ShaderRun(*program, dispatch, environment);
}
