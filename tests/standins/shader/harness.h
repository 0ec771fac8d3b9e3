// Runs the interpreter's test programs directly, below the GPU: buffers by set and binding, push constants.
#pragma once

#include <interpreter.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

// One of the forms that the build makes of programs/<name>.comp: "raw", "canonical" or "optimised".
std::vector<uint32_t> InterpreterShader(const std::string& name, const std::string& form);

class TestEnvironment : public ShaderEnvironment {
public:
    struct Binding {
        std::vector<uint8_t> bytes;
        bool robust = true;
    };

    template <typename T>
    void Set(uint32_t set, uint32_t binding, const std::vector<T>& values, bool robust = true)
    {
        Binding& b = m_bindings[{set, binding}];
        b.bytes.resize(values.size() * sizeof(T));
        if (!values.empty()) std::memcpy(b.bytes.data(), values.data(), b.bytes.size());
        b.robust = robust;
    }

    template <typename T>
    std::vector<T> Get(uint32_t set, uint32_t binding) const
    {
        const Binding& b = m_bindings.at({set, binding});
        std::vector<T> values(b.bytes.size() / sizeof(T));
        std::memcpy(values.data(), b.bytes.data(), values.size() * sizeof(T));
        return values;
    }

    std::vector<uint8_t> push;
    std::vector<ShaderResourceKey> asked; // each Buffer call

    std::optional<ShaderBuffer> Buffer(const ShaderResourceKey& key, uint32_t element) override;
    std::span<const uint8_t> PushConstants() override { return push; }

private:
    std::map<std::pair<uint32_t, uint32_t>, Binding> m_bindings;
};

// Decodes and runs a program; a decode that fails gives its status as the run's.
ShaderRunResult RunShader(const std::vector<uint32_t>& code, const ShaderDispatch& dispatch,
                          ShaderEnvironment& environment);
