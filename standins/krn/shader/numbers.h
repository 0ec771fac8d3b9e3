// Total forms of the scalar operations whose results SPIR-V leaves undefined for some operands, and the 16-bit float
// and normalised-integer codecs of the packing instructions. Each reading is a row of ASSUMPTIONS.md.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace shader {

inline uint32_t ReverseBits(uint32_t a)
{
    uint32_t r = 0;
    for (int i = 0; i < 32; i++)
        r |= ((a >> i) & 1u) << (31 - i);
    return r;
}

// NaN gives 0; values beyond the range saturate; others truncate toward zero.
inline int32_t FloatToSigned(float x)
{
    if (std::isnan(x)) return 0;
    if (x >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

inline uint32_t FloatToUnsigned(float x)
{
    if (std::isnan(x) || x <= 0.0f) return 0;
    if (x >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(x);
}

// A zero divisor is taken as 1 (a remainder of 0), and INT_MIN / -1 wraps to INT_MIN.
inline int32_t SignedDivide(int32_t a, int32_t b)
{
    if (b == 0) return a;
    if (b == -1) return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
    return a / b;
}

inline int32_t SignedRemainder(int32_t a, int32_t b) { return b == 0 || b == -1 ? 0 : a % b; }

// The sign of the divisor.
inline int32_t SignedModulo(int32_t a, int32_t b)
{
    if (b == 0 || b == -1) return 0;
    const int32_t r = a % b;
    return r != 0 && (r < 0) != (b < 0) ? r + b : r;
}

// The sign of the divisor, as x - y floor(x / y) would give it, computed exactly.
inline float FloatModulo(float x, float y)
{
    float r = std::fmod(x, y);
    if (r != 0 && (r < 0) != (y < 0)) r += y;
    return r;
}

// Bits beyond the word are none: an offset and count are cut to what fits in it.
inline uint32_t FieldMask(uint32_t offset, uint32_t count, uint32_t& cutOffset)
{
    cutOffset = offset > 32 ? 32 : offset;
    const uint32_t fits = 32 - cutOffset;
    const uint32_t n = count > fits ? fits : count;
    if (n == 0) return 0;
    return (n == 32 ? ~0u : ((1u << n) - 1)) << (cutOffset & 31);
}

inline uint32_t BitsInsert(uint32_t base, uint32_t insert, uint32_t offset, uint32_t count)
{
    uint32_t at;
    const uint32_t mask = FieldMask(offset, count, at);
    return mask == 0 ? base : (base & ~mask) | ((insert << (at & 31)) & mask);
}

inline uint32_t BitsExtract(uint32_t base, uint32_t offset, uint32_t count, bool isSigned)
{
    uint32_t at;
    const uint32_t mask = FieldMask(offset, count, at);
    if (mask == 0) return 0;
    const uint32_t value = (base & mask) >> (at & 31);
    const int width = std::popcount(mask);
    if (!isSigned || width == 32) return value;
    const uint32_t sign = 1u << (width - 1);
    return (value ^ sign) - sign;
}

// Round to nearest even; beyond the largest half, infinity; NaN stays NaN.
inline uint16_t FloatToHalf(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t magnitude = bits & 0x7fffffffu;
    if (magnitude > 0x7f800000u) return static_cast<uint16_t>(sign | 0x7e00u | ((magnitude >> 13) & 0x3ffu));
    if (magnitude >= 0x477ff000u) return static_cast<uint16_t>(sign | 0x7c00u); // rounds beyond 65504
    if (magnitude < 0x38800000u) {                                              // a subnormal half or zero
        if (magnitude < 0x33000000u) return static_cast<uint16_t>(sign);
        const uint32_t exponent = magnitude >> 23;
        const uint32_t mantissa = (magnitude & 0x7fffffu) | 0x800000u;
        const uint32_t shift = 126 - exponent; // 14 to 24
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1), midpoint = 1u << (shift - 1);
        if (rest > midpoint || (rest == midpoint && (half & 1))) half++;
        return static_cast<uint16_t>(sign | half);
    }
    uint32_t half = ((magnitude - 0x38000000u) >> 13);
    const uint32_t rest = magnitude & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1))) half++;
    return static_cast<uint16_t>(sign | half);
}

inline float HalfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1fu, mantissa = half & 0x3ffu;
    if (exponent == 0) {
        const float value = std::ldexp(static_cast<float>(mantissa), -24);
        return std::bit_cast<float>(std::bit_cast<uint32_t>(value) | sign);
    }
    if (exponent == 31) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

// OpQuantizeToF16: a subnormal half is flushed to a zero of its sign.
inline uint32_t QuantizeToHalf(uint32_t bits)
{
    uint16_t half = FloatToHalf(std::bit_cast<float>(bits));
    if ((half & 0x7c00u) == 0) half &= 0x8000u;
    return std::bit_cast<uint32_t>(HalfToFloat(half));
}

} // namespace shader
