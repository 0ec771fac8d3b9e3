// The indices of a mask's set bits, lowest first: for (const uint32_t view : SetBits(viewMask)).
#pragma once

#include <bit>
#include <cstdint>

class SetBits {
public:
    constexpr explicit SetBits(uint32_t mask) : m_mask(mask) {}

    constexpr uint32_t Count() const { return std::popcount(m_mask); }

    // The range is its own cursor.
    constexpr SetBits begin() const { return *this; }
    constexpr SetBits end() const { return SetBits(0); }
    constexpr uint32_t operator*() const { return std::countr_zero(m_mask); }
    constexpr void operator++() { m_mask &= m_mask - 1; }
    constexpr bool operator==(const SetBits&) const = default;

private:
    uint32_t m_mask;
};
