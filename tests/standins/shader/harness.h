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
    std::vector<ShaderResourceKey> asked;                         // each Buffer call
    std::map<std::pair<uint32_t, uint32_t>, ShaderImage*> images; // by set and binding

    std::optional<ShaderBuffer> Buffer(const ShaderResourceKey& key, uint32_t element) override;
    std::span<const uint8_t> PushConstants() override { return push; }
    ShaderImage* Image(const ShaderResourceKey& key, uint32_t element) override
    {
        const auto at = images.find({key.set, key.binding});
        return at == images.end() || element != 0 ? nullptr : at->second;
    }

private:
    std::map<std::pair<uint32_t, uint32_t>, Binding> m_bindings;
};

// An image of texels of four words, in memory of its own; it keeps every coordinate that it was asked for.
class FakeImage : public ShaderImage {
public:
    explicit FakeImage(std::array<uint32_t, 3> size) : size(size), texels(size_t(size[0]) * size[1] * size[2]) {}

    std::array<uint32_t, 3> size;
    std::vector<std::array<uint32_t, 4>> texels;
    std::vector<std::array<int32_t, 3>> outside; // each access outside

    std::array<uint32_t, 4>& At(uint32_t x, uint32_t y = 0, uint32_t z = 0)
    {
        return texels.at((size_t(z) * size[1] + y) * size[0] + x);
    }
    std::array<uint32_t, 3> Size() const override { return size; }
    bool Read(const std::array<int32_t, 3>& at, uint32_t sample, uint32_t texel[4]) override;
    bool Write(const std::array<int32_t, 3>& at, uint32_t sample, const uint32_t texel[4]) override;
    bool Atomic(ShaderAtomicOp op, const std::array<int32_t, 3>& at, uint32_t sample, uint32_t value,
                uint32_t comparator, uint32_t& old) override;

private:
    std::array<uint32_t, 4>* Find(const std::array<int32_t, 3>& at, uint32_t sample);
};

// Decodes and runs a program; a decode that fails gives its status as the run's.
ShaderRunResult RunShader(const std::vector<uint32_t>& code, const ShaderDispatch& dispatch,
                          ShaderEnvironment& environment);
