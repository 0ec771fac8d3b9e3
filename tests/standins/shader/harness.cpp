/*
 * Loads compiled SPIR-V test programs, runs them, and answers their requests for buffers and
 * images from host memory. RunShader decodes first and hands the program to the interpreter, which
 * calls back into the environment. Accesses that miss are recorded and reported to the caller, so
 * that a test can count them afterwards.
 */
#include "standins/shader/harness.h"

#include <fstream>
#include <gtest/gtest.h>

std::vector<uint32_t> InterpreterShader(const std::string& name, const std::string& form)
{
    const std::string path = std::string(KORVIA_INTERPRETER_SHADER_DIR) + "/" + name + "." + form + ".spv";
    std::ifstream file(path, std::ios::binary);
    // This failure does not stop the load: a file that cannot be opened gives no words, which the
    // decoder refuses as shorter than its header.
    EXPECT_TRUE(file) << path;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

std::optional<ShaderBuffer> TestEnvironment::Buffer(const ShaderResourceKey& key, uint32_t element)
{
    // Recorded before the lookup, so a request for an unbound buffer is kept too.
    asked.push_back(key);
    const auto at = m_bindings.find({key.set, key.binding});
    if (at == m_bindings.end() || element != 0) return std::nullopt;
    return ShaderBuffer{at->second.bytes, at->second.robust};
}

std::array<uint32_t, 4>* FakeImage::Find(const std::array<int32_t, 3>& at, uint32_t sample)
{
    for (int i = 0; i < 3; i++) {
        // Returns at the first axis that fails, so an access adds one entry however many axes are
        // out of range.
        if (at[i] < 0 || uint32_t(at[i]) >= size[i] || sample != 0) {
            outside.push_back(at);
            return nullptr;
        }
    }
    return &At(at[0], at[1], at[2]);
}

bool FakeImage::Read(const std::array<int32_t, 3>& at, uint32_t sample, uint32_t texel[4])
{
    std::array<uint32_t, 4>* found = Find(at, sample);
    if (found == nullptr) return false;
    std::copy(found->begin(), found->end(), texel);
    return true;
}

bool FakeImage::Write(const std::array<int32_t, 3>& at, uint32_t sample, const uint32_t texel[4])
{
    std::array<uint32_t, 4>* found = Find(at, sample);
    if (found == nullptr) return false;
    std::copy(texel, texel + 4, found->begin());
    return true;
}

bool FakeImage::Atomic(ShaderAtomicOp op, const std::array<int32_t, 3>& at, uint32_t sample, uint32_t value,
                       uint32_t comparator, uint32_t& old)
{
    std::array<uint32_t, 4>* found = Find(at, sample);
    if (found == nullptr) return false;
    // The first of the texel's four words alone takes part.
    old = ShaderApplyAtomic(op, (*found)[0], value, comparator);
    return true;
}

ShaderRunResult RunShader(const std::vector<uint32_t>& code, const ShaderDispatch& dispatch,
                          ShaderEnvironment& environment)
{
    ShaderStatus status;
    const auto program = ShaderDecode(code, "main", status);
    if (program == nullptr) return {.status = status};
    return ShaderRun(*program, dispatch, environment);
}
