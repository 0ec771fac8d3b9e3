// The number formats of a pixel's channels: normalised integers, small floats, the shared exponent and sRGB.
#pragma once

#include "common/int_math.h"

#include <array>
#include <cstdint>

// The two's-complement number in the low `bits` bits (1 to 32) of a word.
constexpr int32_t SignExtend(uint32_t word, uint32_t bits)
{
    return static_cast<int32_t>(word << (32 - bits)) >> (32 - bits);
}

// These three give 0 for NaN, saturate, and truncate toward zero.
float ClampToUnit(float value);
uint32_t SaturateToUnsigned(double value, uint32_t bits);
int32_t SaturateToSigned(double value, uint32_t bits);

// These four saturate too, but round to nearest, halves away from zero.
uint32_t RoundToUnsigned(double value, uint32_t bits);
int32_t RoundToSigned(double value, uint32_t bits);
uint32_t FloatToUnorm(float value, uint32_t bits);
int32_t FloatToSnorm(float value, uint32_t bits);

float UnormToFloat(uint32_t code, uint32_t bits);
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
