// The number formats of a pixel's channels: normalised integers, small floats, the shared exponent and sRGB.
#pragma once

#include "common/int_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

// The two's-complement number in the low `bits` bits (1 to 32) of a word.
constexpr int32_t SignExtend(uint32_t word, uint32_t bits)
{
    return static_cast<int32_t>(word << (32 - bits)) >> (32 - bits);
}

// max(value, 0), with NaN giving 0, then min with `limit`, which is not negative. The comparisons are made on the
// bits, in which non-negative numbers are ordered as their values are, so that the compiler need not branch: random
// pixels would mispredict the branches.
template <std::floating_point T>
T ClampToLimit(T value, T limit)
{
    using Bits = std::conditional_t<sizeof(T) == sizeof(uint32_t), uint32_t, uint64_t>;
    const Bits positive = std::bit_cast<Bits>(value) & (Bits{0} - Bits{value > T{0}});
    return std::bit_cast<T>(std::min(positive, std::bit_cast<Bits>(limit)));
}

// These three give 0 for NaN, saturate, and truncate toward zero. The first two are inline, for the loops that
// convert rows of pixels.
inline float ClampToUnit(float value) { return ClampToLimit(value, 1.0f); }
inline uint32_t SaturateToUnsigned(double value, uint32_t bits)
{
    return static_cast<uint32_t>(ClampToLimit(value, static_cast<double>(LowBits(bits))));
}
int32_t SaturateToSigned(double value, uint32_t bits);

// These four saturate too, but round to nearest, halves away from zero.
uint32_t RoundToUnsigned(double value, uint32_t bits);
int32_t RoundToSigned(double value, uint32_t bits);
int32_t FloatToSnorm(float value, uint32_t bits);

// Up to 29 bits the product is exact in double precision, so that rounding the sum once is what the fused
// multiply-add does, without the library call that it costs where the CPU has no such instruction.
constexpr uint32_t UnormExactProductBits = 29;

// The code of a value in [0, 1] in a UNORM field of at most 29 bits whose largest code is `largest`. The sum needs
// no saturation, which lets a loop of these become vector code.
inline uint32_t UnitToUnorm(float unit, double largest)
{
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): the value is not negative, and the format rounds halves up
    return static_cast<uint32_t>(static_cast<int32_t>(double{unit} * largest + 0.5));
}

// Up to 29 bits, clamping the value to [0, 1] first gives the same codes: the largest for any greater value, 0 for
// any smaller one or NaN.
inline uint32_t FloatToUnorm(float value, uint32_t bits)
{
    const auto largest = static_cast<double>(LowBits(bits));
    if (bits <= UnormExactProductBits) return UnitToUnorm(ClampToUnit(value), largest);
    return SaturateToUnsigned(std::fma(double{value}, largest, 0.5), bits);
}

inline float UnormToFloat(uint32_t code, uint32_t bits) { return static_cast<float>(code * (1.0 / LowBits(bits))); }

// Not clamped: the most negative code gives slightly less than -1.
float SnormToFloat(int32_t code, uint32_t bits);

// A floating-point format narrower than 32 bits, with infinities, NaNs and denormals.
struct SmallFloatFormat {
    constexpr SmallFloatFormat(bool hasSign, uint32_t exponentWidth, uint32_t mantissaWidth)
        : totalBits(hasSign + exponentWidth + mantissaWidth), mantissaBits(mantissaWidth), exponentBits(exponentWidth),
          signBit(hasSign ? totalBits - 1 : 0), signMask(hasSign ? Bit(signBit) : 0),
          mantissaMask(LowBits(mantissaBits)), exponentMask(LowBits(exponentBits) << mantissaBits),
          bias(static_cast<int32_t>(LowBits(exponentBits - 1))), maxExponent(bias), minExponent(1 - bias),
          maxFinite(Field<23, 30>(127 + maxExponent) | mantissaMask << (23 - mantissaBits)),
          minNormal(Field<23, 30>(127 + minExponent)), rebias(Field<23, 31>(bias - 127)), shift(23 - mantissaBits)
    {
    }

    uint32_t totalBits;
    uint32_t mantissaBits;
    uint32_t exponentBits;
    uint32_t signBit; // 0 without a sign
    uint32_t signMask;
    uint32_t mantissaMask;
    uint32_t exponentMask;
    int32_t bias;
    int32_t maxExponent;
    int32_t minExponent;
    uint32_t maxFinite; // as the bits of a 32-bit float
    uint32_t minNormal; // likewise
    uint32_t rebias;    // added to the bits of a 32-bit float, gives it this format's exponent
    uint32_t shift;     // mantissa bits that a 32-bit float has beyond this format's
};

constexpr SmallFloatFormat Float16Format(true, 5, 10);
constexpr SmallFloatFormat Float11Format(false, 5, 6);
constexpr SmallFloatFormat Float10Format(false, 5, 5);

// What a finite value beyond the format's range becomes; it keeps its sign either way.
enum class SmallFloatOverflow { LargestFinite, AllOnes };

// Truncates the mantissa. A format without a sign stores every negative value as 0.
uint32_t PackSmallFloat(float value, const SmallFloatFormat& format, SmallFloatOverflow overflow);
float UnpackSmallFloat(uint32_t bits, const SmallFloatFormat& format);

// Three 9-bit mantissas, red lowest, below one 5-bit exponent.
uint32_t PackSharedExponent(std::array<float, 3> rgb);
std::array<float, 3> UnpackSharedExponent(uint32_t word);

// Neither clamps.
float LinearToSrgb(float value);
float SrgbToLinear(float value);
