// Integer helpers: rounding, bit fields of hardware words, and the halves of an address.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstdint>
#include <type_traits>

constexpr uint32_t KiB = 1024;
constexpr uint32_t MiB = 1024 * KiB;

// The second argument of these takes the type of the first, which therefore decides the width of the arithmetic.

template <std::integral T>
constexpr T DivRoundUp(T value, std::type_identity_t<T> divisor)
{
    return value / divisor + (value % divisor > 0 ? 1 : 0);
}

// Any non-zero alignment will do, not only a power of two.
template <std::integral T>
constexpr T AlignUp(T value, std::type_identity_t<T> alignment)
{
    return DivRoundUp(value, alignment) * alignment;
}

template <std::integral T>
constexpr T AlignDown(T value, std::type_identity_t<T> alignment)
{
    return value / alignment * alignment;
}

template <std::integral T>
constexpr bool IsAligned(T value, std::type_identity_t<T> alignment)
{
    return value % alignment == 0;
}

// Both give 0 for 0.
constexpr uint32_t Log2Floor(uint64_t value)
{
    return value == 0 ? 0 : static_cast<uint32_t>(std::bit_width(value)) - 1;
}

// An image dimension at a mip level.
constexpr uint32_t MipExtent(uint32_t extent, uint32_t level) { return level < 32 ? std::max(extent >> level, 1u) : 1; }

constexpr uint32_t Bit(uint32_t index) { return 1u << index; }
constexpr uint64_t Bit64(uint32_t index) { return uint64_t{1} << index; }

// The lowest `count` bits, for 0 to 32.
constexpr uint32_t LowBits(uint32_t count) { return static_cast<uint32_t>(Bit64(count) - 1); }

// A number, flag or enumerator cut to bits Low..High of a word and moved there.
template <uint32_t Low, uint32_t High = Low, typename T>
constexpr uint32_t Field(T value)
{
    static_assert(Low <= High && High < 32 && !std::is_floating_point_v<T>);
    return (static_cast<uint32_t>(value) & LowBits(High - Low + 1)) << Low;
}

template <uint32_t Low, uint32_t High = Low>
constexpr uint32_t GetField(uint32_t word)
{
    static_assert(Low <= High && High < 32);
    return (word >> Low) & LowBits(High - Low + 1);
}

template <uint32_t Low, uint32_t High = Low, typename T>
constexpr uint32_t WithField(uint32_t word, T value)
{
    return (word & ~Field<Low, High>(~0u)) | Field<Low, High>(value);
}

constexpr uint32_t Low32(uint64_t value) { return static_cast<uint32_t>(value); }
constexpr uint32_t High32(uint64_t value) { return static_cast<uint32_t>(value >> 32); }
constexpr uint64_t Make64(uint32_t low, uint32_t high) { return uint64_t{high} << 32 | low; }

constexpr uint32_t FloatBits(float value) { return std::bit_cast<uint32_t>(value); }
constexpr float FloatFromBits(uint32_t bits) { return std::bit_cast<float>(bits); }

template <typename Enum>
constexpr auto ToUnderlying(Enum value)
{
    return static_cast<std::underlying_type_t<Enum>>(value);
}

template <typename T, typename... Candidates>
constexpr bool IsAnyOf(T value, Candidates... candidates)
{
    return ((value == candidates) || ...);
}
