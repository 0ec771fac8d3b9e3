/*
 * Turns colours, depths, stencils and channel masks into the bit patterns that the blit engines
 * expect. A resolve colour is packed in one of two ways: video formats by hand, others by the
 * pixel codec after their component order is undone. Colours for the 3D engine stay as floats and
 * just have channels moved. Depth is rounded to the format's width and, where the format packs
 * both, joined with stencil in one word. The functions keep no state and can be called in any
 * order.
 */
#include "blt/backend/fill/fill_values.h"

#include "blt/backend/fields.h"
#include "blt/core/pixels/pixel_codec.h"
#include "common/channel_codecs.h"

namespace {

// The engines apply the component swap themselves, so they take the value with red lowest.
_ZPXPIXELFORMAT UnswappedFormat(_ZPXPIXELFORMAT format)
{
    // Formats that differ just in component order share a case, and those not listed are returned
    // unchanged. Opaque red in B8G8R8A8 is thus encoded as R8G8B8A8, which gives 0xFF0000FF.
    switch (format) {
    case ZPX_FORMAT_B5G6R5_UNORM: return ZPX_FORMAT_B5G6R5_UNORM_PACK16;
    case ZPX_FORMAT_B5G5R5A1_UNORM:
    case ZPX_FORMAT_R5G5B5A1_UNORM_PACK16:
    case ZPX_FORMAT_B5G5R5A1_UNORM_PACK16: return ZPX_FORMAT_RGBA_5551;
    case ZPX_FORMAT_B8G8R8A8_UNORM:
    case ZPX_FORMAT_A8R8G8B8_UNORM:
    case ZPX_FORMAT_A8B8G8R8_UNORM: return ZPX_FORMAT_R8G8B8A8_UNORM;
    case ZPX_FORMAT_B8G8R8X8_UNORM:
    case ZPX_FORMAT_X8R8G8B8_UNORM: return ZPX_FORMAT_R8G8B8X8_UNORM;
    case ZPX_FORMAT_B8G8R8A8_UNORM_SRGB:
    case ZPX_FORMAT_A8B8G8R8_SRGB: return ZPX_FORMAT_R8G8B8A8_UNORM_SRGB;
    case ZPX_FORMAT_B8G8R8X8_UNORM_SRGB: return ZPX_FORMAT_R8G8B8X8_SRGB;
    case ZPX_FORMAT_B4G4R4A4_UNORM:
    case ZPX_FORMAT_R4G4B4A4_UNORM_PACK16:
    case ZPX_FORMAT_B4G4R4A4_UNORM_PACK16: return ZPX_FORMAT_RGBA_4444;
    case ZPX_FORMAT_R10G10B10A2_UNORM_REVERSED:
    case ZPX_FORMAT_A2R10G10B10_UNORM_PACK32: return ZPX_FORMAT_R10G10B10A2_UNORM;
    case ZPX_FORMAT_R10G10B10A2_UINT_REVERSED:
    case ZPX_FORMAT_A2R10G10B10_UINT_PACK32: return ZPX_FORMAT_R10G10B10A2_UINT;
    case ZPX_FORMAT_B5G5R5X1_UNORM: return ZPX_FORMAT_R5G5B5X1_UNORM;
    case ZPX_FORMAT_B8G8R8_UNORM: return ZPX_FORMAT_R8G8B8_UNORM;
    case ZPX_FORMAT_B8G8R8_SRGB: return ZPX_FORMAT_R8G8B8_SRGB;
    default: return format;
    }
}

// In a pair format two pixels share one word, so the first channel is repeated and the fourth is
// not used. Channel bytes 10, 20, 30, 40 in hex give 0x30102010 for pairs and 0x40302010
// otherwise.
uint32_t YCbCrFillValue(const BltColor& color, _ZPXPIXELFORMAT format)
{
    const auto byte = [&](uint32_t channel) { return FloatToUnorm(color.Float(channel), 8); };
    const bool pixelPairs = TavHasPixelPairs(format);
    return Field<0, 7>(byte(0)) | Field<8, 15>(byte(1)) | Field<16, 23>(byte(pixelPairs ? 0 : 2)) |
           Field<24, 31>(byte(pixelPairs ? 2 : 3));
}

// The channel through which the render backend writes the format's alpha.
uint32_t AlphaChannelOf(_ZPXPIXELFORMAT format)
{
    if (IsAnyOf(format, ZPX_FORMAT_A16_FLOAT, ZPX_FORMAT_A32_FLOAT)) return BltRed;
    // Relies on the luminance-alpha formats being contiguous in the enum.
    return ZpxIsInRange(format, ZPX_FORMAT_L8A8_UNORM, ZPX_FORMAT_L32A32_FLOAT) ? BltGreen : BltAlpha;
}

// The hardware rounds depth by way of 28 bits.
uint32_t DepthToUnorm(float depth, uint32_t bits)
{
    constexpr uint32_t WideBits = 28;
    // Uses double because a float cannot hold all 28 bits.
    const uint32_t wide = RoundToUnsigned(double{depth} * LowBits(WideBits), WideBits);
    const uint32_t dropped = WideBits - bits;
    // Subtracting wide >> bits rescales between the two maxima, so full depth does not overflow.
    // For 1.0 at 16 bits: 0xFFFFFFF + 0x800 - 0xFFF, shifted down by 12, is 0xFFFF; without the
    // subtraction it would be 0x10000. The width must be below 28.
    return (wide + Bit(dropped - 1) - (wide >> bits)) >> dropped;
}

} // namespace

TavColorFillValue TavGenerateResolveColorFillValue(const BltColor& color, _ZPXPIXELFORMAT format)
{
    if (ZpxIsYCbCr(format)) return {YCbCrFillValue(color, format)};

    // Zeroed first, so a short format leaves the later words 0.
    std::array<uint8_t, BltMaxElementSize> bytes = {};
    BltGenerateNativeColorFillValue(color, UnswappedFormat(format), bytes);
    return std::bit_cast<TavColorFillValue>(bytes);
}

uint32_t TavResolveColorFillWords(_ZPXPIXELFORMAT format)
{
    return ZpxIsMultiPlanar(format) ? 1 : std::tuple_size_v<TavColorFillValue>;
}

uint32_t TavGetColorFillMask(_ZPXPIXELFORMAT format, uint32_t channelMask)
{
    const uint32_t alpha = AlphaChannelOf(format);
    // Where alpha lives in red, a mask of alpha alone also sets the red bit, and a mask of red
    // alone becomes empty. For ordinary formats the mask comes back unchanged.
    return (channelMask & ~Bit(alpha)) | GetField<BltAlpha>(channelMask) << alpha;
}

BltColor TavGenerate3DColorFillValue(BltColor color, _ZPXPIXELFORMAT format)
{
    if (ZpxIsYCbCr(format)) std::swap(color.channels[BltRed], color.channels[BltGreen]);
    color.channels[AlphaChannelOf(format)] = color.channels[BltAlpha];
    return color;
}

uint32_t TavGenerateDepthFillResolveValue(_ZPXPIXELFORMAT format, bool depthSelected, float depth, uint8_t stencil)
{
    switch (TavDepthFormatOf(format)) {
    case TavDepthFormat::D32: return depthSelected ? FloatBits(depth) : stencil;
    // Both parts are packed whatever is selected; the clear mask decides which bytes land. Depth
    // 1.0 with stencil 0x80 gives 0x80FFFFFF.
    case TavDepthFormat::D24S8: return Field<0, 23>(DepthToUnorm(depth, 24)) | Field<24, 31>(stencil);
    case TavDepthFormat::D16: return DepthToUnorm(depth, 16);
    default: return stencil;
    }
}
