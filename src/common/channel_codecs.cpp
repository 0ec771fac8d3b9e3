/*
 * Converts single channel values, and for the shared exponent whole RGB triples, between floats
 * and their stored codes. The integer codecs scale, round and then saturate. The small-float
 * codecs work on the bits of a 32-bit float, moving its exponent by the format's `rebias` and
 * treating denormals apart. The shared-exponent pair instead scales each channel by one common
 * unit. Nothing here keeps state.
 */
#include "common/channel_codecs.h"

#include <cmath>

namespace {

constexpr uint32_t Float32MantissaBits = 23;
constexpr int32_t Float32Bias = 127;

constexpr uint32_t SharedMantissaBits = 9;
constexpr int32_t SharedExponentBias = 15;
// Equals 511 * 2^7, the largest mantissa under the largest exponent, 31.
constexpr float SharedExponentMax = 65408.0f;

// The value of a mantissa's lowest bit under a stored shared exponent.
float SharedMantissaUnit(int32_t exponent)
{
    return std::ldexp(1.0f, exponent - SharedExponentBias - static_cast<int32_t>(SharedMantissaBits));
}

// May give 512, one more than 9 bits hold; PackSharedExponent then raises the exponent.
uint32_t SharedMantissa(float value, int32_t exponent)
{
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): the format is defined with this rounding
    return static_cast<uint32_t>(value / SharedMantissaUnit(exponent) + 0.5f);
}

// Makes the implicit leading one explicit, then shifts it down by the missing exponent steps. For
// Float16Format, 2^-15 has drop 1 and gives 512, in units of 2^-24. A drop above 23 leaves no bits
// and could exceed the word's width, so it returns early.
uint32_t PackDenormal(uint32_t magnitude, const SmallFloatFormat& format)
{
    const uint32_t drop = static_cast<uint32_t>(format.minExponent + Float32Bias) - (magnitude >> Float32MantissaBits);
    if (drop > Float32MantissaBits) return 0;
    const uint32_t significand = (magnitude & LowBits(Float32MantissaBits)) | Bit(Float32MantissaBits);
    return significand >> drop >> format.shift;
}

} // namespace

int32_t SaturateToSigned(double value, uint32_t bits)
{
    // Clamping would let NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(value)) return 0;
    const double largest = LowBits(bits - 1);
    return static_cast<int32_t>(std::clamp(value, -largest - 1.0, largest));
}

uint32_t RoundToUnsigned(double value, uint32_t bits) { return SaturateToUnsigned(value + 0.5, bits); }

int32_t RoundToSigned(double value, uint32_t bits) { return SaturateToSigned(value + (value > 0 ? 0.5 : -0.5), bits); }

// Scales by the largest positive code, so in 8 bits -1.0 gives -127; -128 takes a value further
// below, such as -2.0.
int32_t FloatToSnorm(float value, uint32_t bits) { return RoundToSigned(double{value} * LowBits(bits - 1), bits); }

float SnormToFloat(int32_t code, uint32_t bits) { return static_cast<float>(code * (1.0 / LowBits(bits - 1))); }

uint32_t PackSmallFloat(float value, const SmallFloatFormat& format, SmallFloatOverflow overflow)
{
    const uint32_t allOnes = format.exponentMask | format.mantissaMask;
    // Comes before the sign test, so that a NaN with its sign bit set stays a NaN in a format
    // without a sign.
    if (std::isnan(value)) return allOnes;
    if (std::signbit(value) && format.signMask == 0) return 0;

    const uint32_t sign = std::signbit(value) ? format.signMask : 0;
    const uint32_t magnitude = FloatBits(std::fabs(value));
    if (std::isinf(value)) return sign | format.exponentMask;
    // Taking one from the all-ones exponent leaves the largest finite code, 0x7bff for
    // Float16Format; AllOnes gives a NaN pattern instead.
    if (magnitude > format.maxFinite)
        return sign | (overflow == SmallFloatOverflow::AllOnes ? allOnes : allOnes - Bit(format.mantissaBits));
    if (magnitude < format.minNormal) return sign | PackDenormal(magnitude, format);
    // `rebias` is negative modulo 2^32, so the sum wraps on purpose: for Float16Format, 1.0 is
    // 0x3f800000, becomes 0x07800000 and shifts to 0x3c00.
    return sign | (magnitude + format.rebias) >> format.shift;
}

float UnpackSmallFloat(uint32_t bits, const SmallFloatFormat& format)
{
    const uint32_t sign = Field<31>((bits & format.signMask) != 0);
    const uint32_t exponent = bits & format.exponentMask;
    const uint32_t mantissa = bits & format.mantissaMask;
    if (exponent == format.exponentMask) return FloatFromBits(sign | FloatBits(INFINITY) | mantissa << format.shift);
    if (exponent != 0) return FloatFromBits(sign | (((exponent | mantissa) << format.shift) - format.rebias));

    // Exponent 0 means no implicit one, so the mantissa counts units of 2^denormalExponent; a zero
    // mantissa gives a signed zero.
    const int32_t denormalExponent = format.minExponent - static_cast<int32_t>(format.mantissaBits);
    return FloatFromBits(sign | FloatBits(std::ldexp(static_cast<float>(mantissa), denormalExponent)));
}

uint32_t PackSharedExponent(std::array<float, 3> rgb)
{
    // The comparison fails for NaN, which becomes 0 like negative values; infinity is capped.
    for (float& channel : rgb)
        channel = channel > 0.0f ? std::min(channel, SharedExponentMax) : 0.0f;

    constexpr float Log2OfE = 1.442695f;
    constexpr int32_t SmallestLog = -SharedExponentBias - 1;
    const float largest = std::ranges::max(rgb);
    // For black the logarithm is minus infinity; the lower bound turns that into exponent 0 before
    // the integer conversion.
    const float log = std::max<float>(std::floor(std::log(largest) * Log2OfE), SmallestLog);
    int32_t exponent = static_cast<int32_t>(log) - SmallestLog;
    // Corrects a mantissa that rounds up to 512, or a logarithm rounded just below a whole number.
    // For 1.999, exponent 16 gives 512, so 17 is used and the mantissa becomes 256.
    if (SharedMantissa(largest, exponent) > LowBits(SharedMantissaBits)) exponent++;

    return Field<0, 8>(SharedMantissa(rgb[0], exponent)) | Field<9, 17>(SharedMantissa(rgb[1], exponent)) |
           Field<18, 26>(SharedMantissa(rgb[2], exponent)) | Field<27, 31>(exponent);
}

std::array<float, 3> UnpackSharedExponent(uint32_t word)
{
    const float unit = SharedMantissaUnit(static_cast<int32_t>(GetField<27, 31>(word)));
    const auto scaled = [unit](uint32_t mantissa) { return static_cast<float>(mantissa) * unit; };
    return {scaled(GetField<0, 8>(word)), scaled(GetField<9, 17>(word)), scaled(GetField<18, 26>(word))};
}

float LinearToSrgb(float value)
{
    // Negative values and NaN take the linear branch, so pow never sees a negative base.
    return value > 0.0031308f ? std::fma(std::pow(value, 0.41666666f), 1.055f, -0.055f) : 12.92f * value;
}

float SrgbToLinear(float value)
{
    return value > 0.04045f ? std::pow((value + 0.055f) * 0.94786733f, 2.4f) : value * 0.07739938f;
}
