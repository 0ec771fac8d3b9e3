/*
 * Decodes one texel at a time from a block-compressed surface in host memory. The texel's row and
 * column select a block and a number from 0 to 15 within it; the format then decides how the
 * block's halves are read, as colour, explicit alpha or an interpolated channel. Colours and
 * channels are both blended from two endpoints by weights. Colour channels of sRGB formats are
 * made linear at the very end, and no state is kept.
 */
#include "blt/core/pixels/block_decoder.h"

#include "blt/core/pixels/conversions.h"

#include <cstring>

namespace {

constexpr uint32_t BlockExtent = 4;
constexpr uint32_t HalfBlockSize = 8;
constexpr uint32_t TransparentCode = 3;

// Copying the bytes avoids any demand on the alignment of the block address.
template <typename T>
T Load(const uint8_t* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

uint32_t CodeOf(const BltBc1Block& block, uint32_t texel) { return (block.codes >> (2 * texel)) & LowBits(2); }

// A point between two endpoints, as a weight for each.
struct Mix {
    uint32_t first = 0;
    uint32_t second = 0;

    // Divides by the sum of the weights and by scale, the code that stands for 1.0. Weights 2 and
    // 1 on endpoints 31 and 0 with scale 31 give 62 / 93, about 0.67. The lower bound of 1 lets
    // the weights {0, 0} yield 0 instead of dividing by zero.
    float Of(float endpoint0, float endpoint1, uint32_t scale) const
    {
        const float sum = static_cast<float>(first) * endpoint0 + static_cast<float>(second) * endpoint1;
        return sum * (1.0f / static_cast<float>(scale * std::max(first + second, 1u)));
    }
};

BltColor DecodeColor(const uint8_t* bytes, uint32_t texel, bool isBc1)
{
    const auto block = Load<BltBc1Block>(bytes);
    const auto [red, green, blue] = BltBCFormatToRGB(block, texel, isBc1);
    // In three-colour mode code 3 is transparent black; the black comes from the weights {0, 0} in
    // BltBCFormatToRGB.
    const bool transparent = isBc1 && block.color0 <= block.color1 && CodeOf(block, texel) == TransparentCode;
    return BltColor::FromFloats(red, green, blue, transparent ? 0.0f : 1.0f);
}

float DecodeExplicitAlpha(const uint8_t* bytes, uint32_t texel)
{
    return UnormToFloat(Low32(Load<uint64_t>(bytes) >> (4 * texel)) & LowBits(4), 4);
}

// Two 8-bit endpoints, then three bits a texel.
float DecodeChannel(const uint8_t* bytes, uint32_t texel, bool isSigned)
{
    // The codes start above the 16 endpoint bits, so texel 15 uses bits 61 to 63.
    const uint32_t code = Low32(Load<uint64_t>(bytes) >> (16 + 3 * texel)) & LowBits(3);
    const auto endpoint = [&](uint32_t i) {
        return isSigned ? SnormToFloat(SignExtend(bytes[i], 8), 8) : static_cast<float>(bytes[i]);
    };
    if (code < 2) return isSigned ? endpoint(code) : UnormToFloat(bytes[code], 8);

    // The order of the endpoints picks the mode. Endpoints 200 and 100 give 7 steps, and code 2
    // weighs them 6 to 1: 1300 / (7 * 255), about 0.73. With 5 steps, codes 6 and 7 stand for the
    // lowest value and 1.0; with 7 steps the two tests below cannot match a three-bit code. Codes
    // 0 and 1 have returned already, so code - 1 is at least 1.
    const uint32_t steps = endpoint(0) > endpoint(1) ? 7 : 5;
    if (code == steps + 1) return isSigned ? -1.0f : 0.0f;
    if (code == steps + 2) return 1.0f;
    return Mix{steps + 1 - code, code - 1}.Of(endpoint(0), endpoint(1), isSigned ? 1 : UINT8_MAX);
}

BltColor WithAlpha(BltColor color, float alpha)
{
    color.SetFloat(BltAlpha, alpha);
    return color;
}

std::optional<BltColor> DecodeBlock(_ZPXPIXELFORMAT format, const uint8_t* block, uint32_t texel)
{
    const bool isSigned = IsAnyOf(format, ZPX_FORMAT_BC4_SNORM, ZPX_FORMAT_BC5_SNORM);
    switch (format) {
    case ZPX_FORMAT_BC1_UNORM:
    case ZPX_FORMAT_BC1_UNORM_SRGB: return DecodeColor(block, texel, true);
    case ZPX_FORMAT_BC2_UNORM:
    case ZPX_FORMAT_BC2_UNORM_SRGB:
        return WithAlpha(DecodeColor(block + HalfBlockSize, texel, false), DecodeExplicitAlpha(block, texel));
    case ZPX_FORMAT_BC3_UNORM:
    case ZPX_FORMAT_BC3_UNORM_SRGB:
        return WithAlpha(DecodeColor(block + HalfBlockSize, texel, false), DecodeChannel(block, texel, false));
    case ZPX_FORMAT_BC4_UNORM:
    case ZPX_FORMAT_BC4_SNORM: return BltColor::FromFloats(DecodeChannel(block, texel, isSigned), 0.0f, 0.0f, 1.0f);
    case ZPX_FORMAT_BC5_UNORM:
    case ZPX_FORMAT_BC5_SNORM:
        return BltColor::FromFloats(DecodeChannel(block, texel, isSigned),
                                    DecodeChannel(block + HalfBlockSize, texel, isSigned), 0.0f, 1.0f);
    default: return std::nullopt;
    }
}

} // namespace

std::array<float, 3> BltBCFormatToRGB(const BltBc1Block& block, uint32_t texel, bool isBc1)
{
    constexpr Mix FourColors[] = {{1, 0}, {0, 1}, {2, 1}, {1, 2}};
    constexpr Mix ThreeColors[] = {{1, 0}, {0, 1}, {1, 1}, {0, 0}};
    const Mix mix = (isBc1 && block.color0 <= block.color1 ? ThreeColors : FourColors)[CodeOf(block, texel)];

    const auto channel = [&](uint32_t shift, uint32_t bits) {
        const uint32_t mask = LowBits(bits);
        // The mask doubles as the scale, as the largest 5-bit or 6-bit code means 1.0.
        return mix.Of(static_cast<float>((block.color0 >> shift) & mask),
                      static_cast<float>((block.color1 >> shift) & mask), mask);
    };
    return {channel(11, 5), channel(5, 6), channel(0, 5)};
}

std::optional<BltColor> BltDecodeCompressedTexel(const BltSurface& surface, uint32_t row, uint32_t column)
{
    const BltPlane& plane = surface.planes[0];
    const size_t blockSize = ZpxBytesPerElement(surface.format);
    // The pitch spans one row of blocks. With a pitch of 64 and 8-byte blocks, row 5, column 6
    // falls into block 8 * 1 + 1 = 9, as texel 1 * 4 + 2 = 6.
    const size_t blockIndex = plane.pitch / blockSize * (row / BlockExtent) + column / BlockExtent;
    const uint32_t texel = row % BlockExtent * BlockExtent + column % BlockExtent;

    std::optional<BltColor> color = DecodeBlock(surface.format, plane.hostAddress + blockIndex * blockSize, texel);
    if (color && ZpxIsSrgb(surface.format)) {
        for (const uint32_t c : {BltRed, BltGreen, BltBlue})
            color->SetFloat(c, BltSRGBToLinear(color->Float(c)));
    }
    return color;
}
