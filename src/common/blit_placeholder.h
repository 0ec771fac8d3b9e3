// The built-in blit programs have no machine code yet. Until it is ported, the first word of each pixel shader names
// its program, so that a model of the GPU can carry out what the program would do.
#pragma once

#include <cstdint>
#include <optional>

constexpr uint32_t BltPlaceholderMark = 0xb17c0000;
constexpr uint32_t BltPlaceholderProgramMask = 0xffff;

constexpr uint32_t BltPlaceholderWord(uint32_t program) { return BltPlaceholderMark | program; }

// The program that a pixel shader's first word names, if it is a placeholder.
constexpr std::optional<uint32_t> BltPlaceholderProgram(uint32_t firstWord)
{
    if ((firstWord & ~BltPlaceholderProgramMask) != BltPlaceholderMark) return std::nullopt;
    return firstWord & BltPlaceholderProgramMask;
}
