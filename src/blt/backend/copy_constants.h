// The constants that the 3D engine's copy programs take at run time.
#pragma once

#include "blt/backend/shader_data.h"
#include "blt/core/requests.h"

// Whole groups of four words; none for most programs.
class TavCopyConstants {
public:
    TavCopyConstants(const BltExecHwCopy& copy, TavBltShaderProgram program);

    std::span<const uint32_t> Words() const { return {m_words.data(), m_count}; }

private:
    template <typename... Values>
    void Add(Values... values)
    {
        ((m_words[m_count++] = std::bit_cast<uint32_t>(values)), ...);
    }
    template <typename T, size_t Count>
    void Add(const std::array<T, Count>& values)
    {
        for (const T value : values)
            Add(value);
    }

    void AddBuffer(const BltSurface& buffer, BltCopyComponent component);
    void AddUnpremultiply(const BltExecHwCopy& copy, bool blends);

    std::array<uint32_t, 40> m_words = {};
    uint32_t m_count = 0;
};
