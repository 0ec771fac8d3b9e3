/*
 * Converts numbers between fixed point and floating point, and colours between RGB and YCbCr and
 * between the kinds a BltColor can have. The colour conversions pick a matrix by encoding and
 * range, then apply it to the first three channels and carry the fourth over.
 * BltColorValidateMacrotype ties these together by choosing the conversion that a target format
 * calls for. The functions keep no state besides constant tables, and a colour's kind must match
 * its channel bits, as the kind decides how they are read.
 */
#include "blt/core/pixels/conversions.h"

namespace {

double FractionScale(uint32_t fracBits) { return static_cast<double>(Bit64(fracBits)); }

// The shift rounds towards minus infinity and the masked fraction is added back, which also suits
// negative codes: -3 with one fraction bit is -2 + 0.5 = -1.5.
template <typename Real, typename Code>
Real FixedToReal(Code code, uint32_t fracBits)
{
    const auto fraction = static_cast<Real>(static_cast<uint32_t>(code) & LowBits(fracBits));
    return fraction / static_cast<Real>(Bit64(fracBits)) + static_cast<Real>(int64_t{code} >> fracBits);
}

// By encoding, limited range before full range.
using CscTable = std::array<std::array<BltCscMatrix, 2>, 3>;

// clang-format off
constexpr CscTable YCbCrToRgb = {{
    {{{ 1.163636f,  1.163636f, 1.163636f, 0,
        0,         -0.391551f, 2.016142f, 0,
        1.59517f,  -0.812529f, 0,         0,
        0.0625f,    0.5f,      0.5f,      0},
      { 1,          1,         1,         0,
       -0.000001f, -0.344136f, 1.772f,    0,
        1.402f,    -0.714136f, 0,         0,
        0,          0.5f,      0.5f,      0}}},
    {{{ 1.163636f,  1.163636f, 1.163636f, 0,
       -0.00001f,  -0.213133f, 2.11126f,  0,
        1.791773f, -0.532621f, 0,         0,
        0.0625f,    0.5f,      0.5f,      0},
      { 1,          1,         1,         0,
        0,         -0.187324f, 1.8556f,   0,
        1.5748f,   -0.468124f, 0,         0,
        0,          0.5f,      0.5f,      0}}},
    {{{ 1.167619f,  1.167616f, 1.167619f, 0,
        0.000001f, -0.187851f, 2.147776f, 0,
        1.683379f, -0.652247f, 0.000001f, 0,
        0.0625f,    0.5f,      0.5f,      0},
      { 1,          1,         1,         0,
        0,         -0.164553f, 1.8814f,   0,
        1.4746f,   -0.571353f, 0,         0,
        0,          0.5f,      0.5f,      0}}},
}};

// In each matrix the Y weights add up to the span of Y and the Cb and Cr weights to about zero, so
// greys land on the 0.5 offsets. For the first matrix, white gives 0.859375 + 0.0625 = 0.921875.
constexpr CscTable RgbToYCbCr = {{
    {{{0.256953f, -0.148303f,  0.439453f, 0,
       0.504453f, -0.29115f,  -0.368987f, 0,
       0.097969f,  0.439453f, -0.071466f, 0,
       0.0625f,    0.5f,       0.5f,      0},
      {0.299f,    -0.168736f,  0.5f,      0,
       0.587f,    -0.331264f, -0.418688f, 0,
       0.114f,     0.5f,      -0.081312f, 0,
       0,          0.5f,       0.5f,      0}}},
    {{{0.182703f, -0.100698f,  0.439453f, 0,
       0.614625f, -0.338755f, -0.399158f, 0,
       0.062047f,  0.439453f, -0.040295f, 0,
       0.0625f,    0.5f,       0.5f,      0},
      {0.2126f,   -0.114572f,  0.5f,      0,
       0.7152f,   -0.385428f, -0.454153f, 0,
       0.0722f,    0.5f,      -0.045847f, 0,
       0,          0.5f,       0.5f,      0}}},
    {{{0.224988f, -0.122313f,  0.437988f, 0,
       0.58067f,  -0.315676f, -0.402762f, 0,
       0.050787f,  0.437988f, -0.035227f, 0,
       0.0625f,    0.5f,       0.5f,      0},
      {0.2627f,   -0.13963f,   0.5f,      0,
       0.678f,    -0.36037f,  -0.459786f, 0,
       0.0593f,    0.5f,      -0.040214f, 0,
       0,          0.5f,       0.5f,      0}}},
}};
// clang-format on

constexpr BltCscMatrix Identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};

// The range flag serves as the index, 0 for limited and 1 for full. The reference points to a
// constant with static lifetime, so callers may keep it.
const BltCscMatrix& Select(const CscTable& table, bool fullRange, BltYCbCrEncoding encoding)
{
    return ToUnderlying(encoding) < table.size() ? table[ToUnderlying(encoding)][fullRange] : Identity;
}

using Triple = std::array<float, 3>;

float OffsetOf(const BltCscMatrix& matrix, uint32_t channel) { return matrix[12 + channel]; }

// Input i contributes through matrix[4 * i + output]. Each fused step rounds once, so regrouping
// the terms can change the last bits of a result.
float WeightedSum(const BltCscMatrix& matrix, const Triple& input, uint32_t output)
{
    return std::fma(matrix[8 + output], input[2], std::fma(matrix[4 + output], input[1], matrix[output] * input[0]));
}

float ClampToVideoRange(float value, uint32_t channel)
{
    constexpr float Lowest = 16.0f / 255.0f;
    const float highest = channel == 0 ? 235.0f / 255.0f : 240.0f / 255.0f;
    // The comparison is written so that NaN fails it and becomes the lowest value.
    return value > Lowest ? std::min(value, highest) : Lowest;
}

} // namespace

void BltAdjustNumPlanesForPlanarDepth(_ZPXPIXELFORMAT format, bool planar, uint32_t& planeCount)
{
    if (planar && BltIsPlanarDepth(format)) planeCount = 2;
}

void BltAdjustBppForPlanarDepth(_ZPXPIXELFORMAT format, bool planar, uint32_t plane, uint32_t& bytesPerElement)
{
    // Plane 0 holds the 4-byte depth and plane 1 the 1-byte stencil. For other planes and formats
    // the caller's value stays.
    if (planar && BltIsPlanarDepth(format) && plane < 2) bytesPerElement = plane == 0 ? sizeof(float) : sizeof(uint8_t);
}

uint32_t BltFloatToUFixed(float value, uint32_t intBits, uint32_t fracBits, bool round)
{
    // A double holds each float exactly, so going through it loses nothing.
    return BltDoubleToUFixed(value, intBits, fracBits, round);
}

uint32_t BltDoubleToUFixed(double value, uint32_t intBits, uint32_t fracBits, bool round)
{
    // With 32 integer bits no room is left for a fraction, and the total must not pass 32 bits.
    if (intBits == 32) fracBits = 0;
    // A normalised field scales by its largest code, others by a power of two: 0.5 with 0 and 8
    // bits is 127.5, rounded to 128, while 1.5 with 4 and 4 bits is 24.
    const double scale = intBits == 0 ? LowBits(fracBits) : FractionScale(fracBits);
    return SaturateToUnsigned(scale * value + (round ? 0.5 : 0.0), intBits + fracBits);
}

int32_t BltFloatToSFixed(float value, uint32_t intBits, uint32_t fracBits, bool round)
{
    if (intBits == 32) fracBits = 0;
    // Fewer than two bits leave no magnitude beside the sign. Returning here also keeps fracBits -
    // 1 below from wrapping around.
    if (intBits + fracBits < 2) return 0;
    const double scaled = (intBits == 0 ? LowBits(fracBits - 1) : FractionScale(fracBits)) * value;
    // The half takes the sign of the value, so rounding works alike on both sides of zero: -2.3
    // becomes -2.8 and is cut to -2, where adding +0.5 would end at -1.
    return SaturateToSigned(round ? scaled + std::copysign(0.5, scaled) : scaled, intBits + fracBits);
}

float BltUFixedToFloat(uint32_t code, uint32_t intBits, uint32_t fracBits)
{
    return intBits == 0 ? UnormToFloat(code, fracBits) : FixedToReal<float>(code, fracBits);
}

double BltUFixedToDouble(uint32_t code, uint32_t intBits, uint32_t fracBits)
{
    return intBits == 0 ? code * (1.0 / LowBits(fracBits)) : FixedToReal<double>(code, fracBits);
}

float BltSFixedToFloat(int32_t code, uint32_t intBits, uint32_t fracBits)
{
    return intBits == 0 ? SnormToFloat(code, fracBits) : FixedToReal<float>(code, fracBits);
}

const BltCscMatrix& BltGetYCbCrToRgbCscMatrix(bool fullRange, BltYCbCrEncoding encoding)
{
    return Select(YCbCrToRgb, fullRange, encoding);
}

const BltCscMatrix& BltGetRgbToYCbCrCscMatrix(bool fullRange, BltYCbCrEncoding encoding)
{
    return Select(RgbToYCbCr, fullRange, encoding);
}

// Limited-range input is clamped to the video range first, then the offsets come off before the
// weights apply. A Y of 235 / 255 becomes about 0.859 and, times 1.163636, almost 1.
BltColor BltConvertYUVToRGB(const BltColor& color, bool fullRange, BltYCbCrEncoding encoding)
{
    const BltCscMatrix& matrix = BltGetYCbCrToRgbCscMatrix(fullRange, encoding);
    Triple input;
    for (uint32_t c = 0; c < input.size(); c++)
        input[c] = (fullRange ? color.Float(c) : ClampToVideoRange(color.Float(c), c)) - OffsetOf(matrix, c);

    // Copying all channels carries alpha over; the loop then replaces the other three.
    BltColor rgb = {color.channels, BltColorKind::Float};
    for (uint32_t c = 0; c < input.size(); c++)
        rgb.SetFloat(c, ClampToUnit(WeightedSum(matrix, input, c)));
    return rgb;
}

BltColor BltConvertRGBToYUV(const BltColor& color, bool fullRange, BltYCbCrEncoding encoding)
{
    const BltCscMatrix& matrix = BltGetRgbToYCbCrCscMatrix(fullRange, encoding);
    const Triple input = {color.Float(BltRed), color.Float(BltGreen), color.Float(BltBlue)};

    BltColor ycbcr = {color.channels, BltColorKind::YCbCr};
    // Here the offsets are added after the weighting, the reverse of BltConvertYUVToRGB.
    for (uint32_t c = 0; c < input.size(); c++)
        ycbcr.SetFloat(c, WeightedSum(matrix, input, c) + OffsetOf(matrix, c));
    return ycbcr;
}

BltColor BltInColorSpaceOf(const BltColor& color, const BltSurface& source, const BltSurface& destination)
{
    const bool isYCbCr = color.kind == BltColorKind::YCbCr;
    // A YCbCr colour for a YCbCr destination returns as it is, even if the two surfaces differ in
    // encoding or range. Integer kinds count as not being YCbCr.
    if (isYCbCr == ZpxIsYCbCr(destination.format)) return color;
    return isYCbCr ? BltConvertYUVToRGB(color, source.flags.fullRange, source.ycbcrEncoding)
                   : BltConvertRGBToYUV(color, destination.flags.fullRange, destination.ycbcrEncoding);
}

void BltColorConvertToSint(BltColor& color)
{
    if (color.kind != BltColorKind::Float) return;
    for (uint32_t& channel : color.channels)
        channel = static_cast<uint32_t>(SaturateToSigned(FloatFromBits(channel), 32));
    color.kind = BltColorKind::Sint;
}

void BltColorConvertToUint(BltColor& color)
{
    if (color.kind != BltColorKind::Float) return;
    for (uint32_t& channel : color.channels)
        channel = SaturateToUnsigned(FloatFromBits(channel), 32);
    color.kind = BltColorKind::Uint;
}

void BltColorConvertToFloat(BltColor& color, bool fullRange, BltYCbCrEncoding encoding)
{
    if (color.kind == BltColorKind::YCbCr) {
        color = BltConvertYUVToRGB(color, fullRange, encoding);
    } else if (IsAnyOf(color.kind, BltColorKind::Uint, BltColorKind::Sint)) {
        const bool isSigned = color.kind == BltColorKind::Sint;
        // Integers keep their numeric value and are not normalised, so 255 becomes 255.0f.
        for (uint32_t c = 0; c < BltChannelCount; c++)
            color.SetFloat(c, isSigned ? static_cast<float>(color.Sint(c)) : static_cast<float>(color.channels[c]));
        color.kind = BltColorKind::Float;
    }
}

// Integer formats are tested first, so their colours do not reach the float or YCbCr branches. For
// a YCbCr format only a float colour is converted; integer colours and those already in YCbCr pass
// unchanged.
void BltColorValidateMacrotype(BltColor& color, _ZPXPIXELFORMAT format, bool fullRange, BltYCbCrEncoding encoding)
{
    if (ZpxIsUint(format)) {
        BltColorConvertToUint(color);
    } else if (ZpxIsSint(format)) {
        BltColorConvertToSint(color);
    } else if (!ZpxIsYCbCr(format)) {
        BltColorConvertToFloat(color, fullRange, encoding);
    } else if (color.kind == BltColorKind::Float) {
        color = BltConvertRGBToYUV(color, fullRange, encoding);
    }
}

void BltColorInitFromRGBFloat(BltColor& color, const std::array<float, BltChannelCount>& rgba, _ZPXPIXELFORMAT format)
{
    color = BltColor::FromFloats(rgba[BltRed], rgba[BltGreen], rgba[BltBlue], rgba[BltAlpha]);
    // Limited range and Bt601 matter only for YCbCr formats, since the colour is float at this
    // point and needs no matrix for the others.
    BltColorValidateMacrotype(color, format, false, BltYCbCrEncoding::Bt601);
}
