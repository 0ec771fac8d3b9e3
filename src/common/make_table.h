// A function of a small index, worked out at compile time.
#pragma once

#include <array>
#include <cstdint>

template <uint32_t Size, typename Function>
constexpr auto MakeTable(Function function)
{
    std::array<decltype(function(0u)), Size> table = {};
    for (uint32_t index = 0; index < Size; index++)
        table[index] = function(index);
    return table;
}
