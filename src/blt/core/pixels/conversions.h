// Conversions between number formats, between RGB and YCbCr, and between the kinds of a BltColor.
#pragma once

#include "blt/core/surface.h"
#include "common/channel_codecs.h"

#include <cmath>

// The formats that keep a 32-bit depth and an 8-bit stencil in two planes.
constexpr bool BltIsPlanarDepth(_ZPXPIXELFORMAT format)
{
    return IsAnyOf(format, ZPX_FORMAT_D32_FLOAT_S8X24_UINT, ZPX_FORMAT_D32_SFLOAT_S8_UINT);
}
void BltAdjustNumPlanesForPlanarDepth(_ZPXPIXELFORMAT format, bool planar, uint32_t& planeCount);
void BltAdjustBppForPlanarDepth(_ZPXPIXELFORMAT format, bool planar, uint32_t plane, uint32_t& bytesPerElement);

inline bool BltFloatIsNaN(float value) { return std::isnan(value); }
inline bool BltDoubleIsNaN(double value) { return std::isnan(value); }
inline bool BltFloatIsInf(float value) { return std::isinf(value); }
inline bool BltDoubleIsInf(double value) { return std::isinf(value); }

// Fixed point. A field without integer bits is normalised. NaN gives 0, and what does not fit saturates. Signed codes
// are sign-extended both ways.
uint32_t BltFloatToUFixed(float value, uint32_t intBits, uint32_t fracBits, bool round);
uint32_t BltDoubleToUFixed(double value, uint32_t intBits, uint32_t fracBits, bool round);
int32_t BltFloatToSFixed(float value, uint32_t intBits, uint32_t fracBits, bool round);
float BltUFixedToFloat(uint32_t code, uint32_t intBits, uint32_t fracBits);
double BltUFixedToDouble(uint32_t code, uint32_t intBits, uint32_t fracBits);
float BltSFixedToFloat(int32_t code, uint32_t intBits, uint32_t fracBits);

using BltNBitFloatParams = SmallFloatFormat; // Float16Format, Float11Format, Float10Format

inline uint32_t BltFloat32ToFloatN(float value, const BltNBitFloatParams& params)
{
    return PackSmallFloat(value, params, SmallFloatOverflow::LargestFinite);
}
inline float BltFloatNToFloat32(uint32_t bits, const BltNBitFloatParams& params)
{
    return UnpackSmallFloat(bits, params);
}

inline float BltLinearToSRGB(float value) { return LinearToSrgb(value); }
inline float BltSRGBToLinear(float value) { return SrgbToLinear(value); }

// Four groups of four floats: what each of the three inputs contributes to the three outputs, then the offsets of Y,
// Cb and Cr. The last float of a group is unused. An unknown encoding gives the identity.
using BltCscMatrix = std::array<float, 16>;
const BltCscMatrix& BltGetYCbCrToRgbCscMatrix(bool fullRange, BltYCbCrEncoding encoding);
const BltCscMatrix& BltGetRgbToYCbCrCscMatrix(bool fullRange, BltYCbCrEncoding encoding);

// Only the first clamps its result.
[[nodiscard]] BltColor BltConvertYUVToRGB(const BltColor& color, bool fullRange, BltYCbCrEncoding encoding);
[[nodiscard]] BltColor BltConvertRGBToYUV(const BltColor& color, bool fullRange, BltYCbCrEncoding encoding);

// The colour as YCbCr for a YCbCr destination, else as RGB. `source` says what a YCbCr colour means.
[[nodiscard]] BltColor BltInColorSpaceOf(const BltColor& color, const BltSurface& source,
                                         const BltSurface& destination);

// These two truncate a float colour and leave the other kinds alone.
void BltColorConvertToSint(BltColor& color);
void BltColorConvertToUint(BltColor& color);
void BltColorConvertToFloat(BltColor& color, bool fullRange, BltYCbCrEncoding encoding);

// Brings a colour into the kind that the format's channels need.
void BltColorValidateMacrotype(BltColor& color, _ZPXPIXELFORMAT format, bool fullRange, BltYCbCrEncoding encoding);
void BltColorInitFromRGBFloat(BltColor& color, const std::array<float, BltChannelCount>& rgba, _ZPXPIXELFORMAT format);

inline void BltCopyColor(const BltColor& from, BltColor& to) { to = from; }
