// The indices of a mask's set bits, lowest first: for (const uint32_t view : SetBits(viewMask)).
#pragma once

#include <bit>
#include <cstdint>

template <typename Index>
class SetBitsAs {
public:
    constexpr explicit SetBitsAs(uint32_t mask) : m_mask(mask) {}

    constexpr uint32_t Count() const { return std::popcount(m_mask); }

    // The range is its own cursor.
    constexpr SetBitsAs begin() const { return *this; }
    constexpr SetBitsAs end() const { return SetBitsAs(0); }
    constexpr Index operator*() const { return static_cast<Index>(std::countr_zero(m_mask)); }
    constexpr void operator++() { m_mask &= m_mask - 1; }
    constexpr bool operator==(const SetBitsAs&) const = default;

private:
    uint32_t m_mask;
};

using SetBits = SetBitsAs<uint32_t>;
