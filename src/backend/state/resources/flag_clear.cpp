/*
 * Decides whether a clear value can be expressed by one byte repeated over the flag buffer, and
 * works out that byte. For a colour, the format is looked up in a table of classes that says which
 * channels count, whether they are compared as integers or floats, and whether a flag clear is
 * allowed. The check and the code share that lookup, so they agree on what counts as a one. Depth
 * goes by its own list of formats and by the depth and stencil values. The code functions accept
 * any value, so their result means something only where the matching check returns true.
 */
#include "backend/state/resources/flag_clear.h"

#include "common/int_math.h"

namespace {

// The check and the code both compare with >=, so 0xFF and anything above it count as a full
// stencil in both.
constexpr uint32_t MaxStencil = 0xFF;

// With no channel to compare, both masks come out as 0 and match the empty channel mask. The
// colour then has no influence: the check passes and the code is that of zeros.
constexpr std::array FloatNoChannelFormats = {
    ZPX_FORMAT_R1_UNORM,
    ZPX_FORMAT_NV12,
    ZPX_FORMAT_P010,
    ZPX_FORMAT_YUY2,
    ZPX_FORMAT_ASTC_4X4_UNORM,
    ZPX_FORMAT_ASTC_4X4_UNORM_SRGB,
    ZPX_FORMAT_ASTC_5X4_UNORM,
    ZPX_FORMAT_ASTC_5X4_UNORM_SRGB,
    ZPX_FORMAT_ASTC_5X5_UNORM,
    ZPX_FORMAT_ASTC_5X5_UNORM_SRGB,
    ZPX_FORMAT_ASTC_6X5_UNORM,
    ZPX_FORMAT_ASTC_6X5_UNORM_SRGB,
    ZPX_FORMAT_ASTC_6X6_UNORM,
    ZPX_FORMAT_ASTC_6X6_UNORM_SRGB,
    ZPX_FORMAT_ASTC_8X5_UNORM,
    ZPX_FORMAT_ASTC_8X5_UNORM_SRGB,
    ZPX_FORMAT_ASTC_8X6_UNORM,
    ZPX_FORMAT_ASTC_8X6_UNORM_SRGB,
    ZPX_FORMAT_ASTC_8X8_UNORM,
    ZPX_FORMAT_ASTC_8X8_UNORM_SRGB,
    ZPX_FORMAT_ASTC_10X5_UNORM,
    ZPX_FORMAT_ASTC_10X5_UNORM_SRGB,
    ZPX_FORMAT_ASTC_10X6_UNORM,
    ZPX_FORMAT_ASTC_10X6_UNORM_SRGB,
    ZPX_FORMAT_ASTC_10X8_UNORM,
    ZPX_FORMAT_ASTC_10X8_UNORM_SRGB,
    ZPX_FORMAT_ASTC_10X10_UNORM,
    ZPX_FORMAT_ASTC_10X10_UNORM_SRGB,
    ZPX_FORMAT_ASTC_12X10_UNORM,
    ZPX_FORMAT_ASTC_12X10_UNORM_SRGB,
    ZPX_FORMAT_ASTC_12X12_UNORM,
    ZPX_FORMAT_ASTC_12X12_UNORM_SRGB,
    ZPX_FORMAT_R16_UNORM_ALT,
    ZPX_FORMAT_NV12_ALT,
    ZPX_FORMAT_B8G8R8G8_422_UNORM,
    ZPX_FORMAT_G8_B8_R8_3PLANE_420_UNORM,
    ZPX_FORMAT_YV12,
    ZPX_FORMAT_YCBCR_VENDOR,
    ZPX_FORMAT_VYUY,
    ZPX_FORMAT_YCrCb_420_SP,
    ZPX_FORMAT_YUVA,
    ZPX_FORMAT_PLANE_8,
    ZPX_FORMAT_YCrCb_420_SP_ALT,
    ZPX_FORMAT_YCBCR10_420_PACKED3,
    ZPX_FORMAT_PLANE_Y10_PACKED3,
    ZPX_FORMAT_PLANE_CBCR10_PACKED3,
    ZPX_FORMAT_PLANE_Y8,
    ZPX_FORMAT_PLANE_CBCR8,
    ZPX_FORMAT_PLANE_CRCB8,
    ZPX_FORMAT_NV12_ALT2,
    ZPX_FORMAT_PLANE_Y8_ALT,
    ZPX_FORMAT_PLANE_CBCR8_ALT,
    ZPX_FORMAT_PLANE_Y16,
    ZPX_FORMAT_PLANE_CBCR16,
};
// The group of R, G and B is empty here, so alpha alone decides: (0.3, 0.7, 0.2, 1.0) passes, and
// its code sets only the extra value.
constexpr std::array FloatAFormats = {
    ZPX_FORMAT_A8_UNORM,
    ZPX_FORMAT_A16_FLOAT,
    ZPX_FORMAT_A32_FLOAT,
};
constexpr std::array FloatRFormats = {
    ZPX_FORMAT_R32_FLOAT,    ZPX_FORMAT_R16_FLOAT,    ZPX_FORMAT_R16_UNORM,  ZPX_FORMAT_R16_SNORM, ZPX_FORMAT_R8_UNORM,
    ZPX_FORMAT_R8_SNORM,     ZPX_FORMAT_L8_UNORM,     ZPX_FORMAT_R8X8_SNORM, ZPX_FORMAT_L16_FLOAT, ZPX_FORMAT_L32_FLOAT,
    ZPX_FORMAT_R32_VERTEX_B, ZPX_FORMAT_R32_VERTEX_C, ZPX_FORMAT_R8_SRGB,
};
// Red and alpha belong to different groups and may differ, so red 1 with alpha 0 passes. Green and
// blue are ignored.
constexpr std::array FloatRaFormats = {
    ZPX_FORMAT_L8A8_UNORM,
    ZPX_FORMAT_L16A16_FLOAT,
    ZPX_FORMAT_L32A32_FLOAT,
};
// Both channels share one group and have to agree: (1, 1) passes, (0, 1) does not.
constexpr std::array FloatRgFormats = {
    ZPX_FORMAT_R32G32_FLOAT, ZPX_FORMAT_R16G16_FLOAT, ZPX_FORMAT_R16G16_UNORM,    ZPX_FORMAT_R16G16_SNORM,
    ZPX_FORMAT_R8G8_UNORM,   ZPX_FORMAT_R8G8_SNORM,   ZPX_FORMAT_R32G32_VERTEX_B, ZPX_FORMAT_R32G32_VERTEX_C,
};
// Alpha is not compared, so (0, 0, 0, 0.5) passes as all zeros.
constexpr std::array FloatRgbFormats = {
    ZPX_FORMAT_R32G32B32_FLOAT,    ZPX_FORMAT_R8G8_B8G8_UNORM,     ZPX_FORMAT_G8R8_G8B8_UNORM,
    ZPX_FORMAT_B8G8R8X8_UNORM,     ZPX_FORMAT_B8G8R8X8_UNORM_SRGB, ZPX_FORMAT_R8G8B8X8_UNORM,
    ZPX_FORMAT_R8G8B8_UNORM,       ZPX_FORMAT_R8G8B8X8_SNORM,      ZPX_FORMAT_R8G8B8_SNORM,
    ZPX_FORMAT_R8G8B8X8_SRGB,      ZPX_FORMAT_R8G8B8_SRGB,         ZPX_FORMAT_R16G16B16X16_FLOAT,
    ZPX_FORMAT_R16G16B16_FLOAT,    ZPX_FORMAT_R32G32B32X32_FLOAT,  ZPX_FORMAT_X8R8G8B8_UNORM,
    ZPX_FORMAT_R16G16B16_SNORM,    ZPX_FORMAT_R32G32B32_VERTEX_B,  ZPX_FORMAT_R16G16B16_UNORM,
    ZPX_FORMAT_R32G32B32_VERTEX_C, ZPX_FORMAT_B8G8R8_UNORM,        ZPX_FORMAT_B8G8R8_SRGB,
};
// Four colours pass: zeros or ones throughout R, G and B, each with an alpha of 0 or 1.
constexpr std::array FloatRgbaFormats = {
    ZPX_FORMAT_R32G32B32A32_FLOAT,    ZPX_FORMAT_R16G16B16A16_FLOAT,    ZPX_FORMAT_R16G16B16A16_UNORM,
    ZPX_FORMAT_R16G16B16A16_SNORM,    ZPX_FORMAT_R8G8B8A8_UNORM,        ZPX_FORMAT_R8G8B8A8_UNORM_SRGB,
    ZPX_FORMAT_R8G8B8A8_SNORM,        ZPX_FORMAT_B8G8R8A8_UNORM,        ZPX_FORMAT_B8G8R8A8_UNORM_SRGB,
    ZPX_FORMAT_B4G4R4A4_UNORM,        ZPX_FORMAT_R4G4B4A4_UNORM_PACK16, ZPX_FORMAT_A8R8G8B8_UNORM,
    ZPX_FORMAT_R32G32B32A32_VERTEX_B, ZPX_FORMAT_R32G32B32A32_VERTEX_C, ZPX_FORMAT_RGBA_4444,
    ZPX_FORMAT_A8B8G8R8_UNORM,        ZPX_FORMAT_A8B8G8R8_SRGB,         ZPX_FORMAT_B4G4R4A4_UNORM_PACK16,
};
// In the integer classes a one is the number 1, not the largest value: a red of 255 in R8_UINT is
// neither 0 nor 1 and is refused.
constexpr std::array IntegerRFormats = {
    ZPX_FORMAT_R32_UINT, ZPX_FORMAT_R32_SINT, ZPX_FORMAT_R16_UINT,  ZPX_FORMAT_R16_SINT,
    ZPX_FORMAT_R8_UINT,  ZPX_FORMAT_R8_SINT,  ZPX_FORMAT_R8X8_UINT, ZPX_FORMAT_R8X8_SINT,
};
constexpr std::array IntegerRgFormats = {
    ZPX_FORMAT_R32G32_UINT, ZPX_FORMAT_R32G32_SINT, ZPX_FORMAT_R16G16_UINT,
    ZPX_FORMAT_R16G16_SINT, ZPX_FORMAT_R8G8_UINT,   ZPX_FORMAT_R8G8_SINT,
};
constexpr std::array IntegerRgbFormats = {
    ZPX_FORMAT_R32G32B32_UINT,    ZPX_FORMAT_R32G32B32_SINT, ZPX_FORMAT_R8G8B8X8_UINT,
    ZPX_FORMAT_R8G8B8_UINT,       ZPX_FORMAT_R8G8B8X8_SINT,  ZPX_FORMAT_R8G8B8_SINT,
    ZPX_FORMAT_R16G16B16X16_SINT, ZPX_FORMAT_R16G16B16_SINT, ZPX_FORMAT_R32G32B32X32_SINT,
    ZPX_FORMAT_R16G16B16X16_UINT, ZPX_FORMAT_R16G16B16_UINT, ZPX_FORMAT_R32G32B32X32_UINT,
};
constexpr std::array IntegerRgbaFormats = {
    ZPX_FORMAT_R32G32B32A32_UINT, ZPX_FORMAT_R32G32B32A32_SINT, ZPX_FORMAT_R16G16B16A16_UINT,
    ZPX_FORMAT_R16G16B16A16_SINT, ZPX_FORMAT_R8G8B8A8_UINT,     ZPX_FORMAT_R8G8B8A8_SINT,
};

// The formats below have a code but are never offered a flag clear as colour: those of depth and stencil, and those
// whose red is no power of two bits wide.
constexpr std::array OddFloatRFormats = {
    ZPX_FORMAT_R32_FLOAT_X8X24_TYPELESS,
    ZPX_FORMAT_D32_FLOAT,
    ZPX_FORMAT_R24_UNORM_X8_TYPELESS,
    ZPX_FORMAT_D16_UNORM,
    ZPX_FORMAT_X8_D24_UNORM_PACK32,
    ZPX_FORMAT_D24_UNORM,
    ZPX_FORMAT_D32_UNORM,
};
constexpr std::array OddFloatGFormats = {
    ZPX_FORMAT_X24_S8_UINT,
};
// As a colour, the second channel counts towards the main value. TavDepthFlagClearCode puts the
// stencil in the extra value instead.
constexpr std::array OddFloatRgFormats = {
    ZPX_FORMAT_D32_FLOAT_S8X24_UINT,
    ZPX_FORMAT_D24_UNORM_S8_UINT,
    ZPX_FORMAT_S8_UINT_D24_UNORM,
    ZPX_FORMAT_D32_SFLOAT_S8_UINT,
};
constexpr std::array OddFloatRgbFormats = {
    ZPX_FORMAT_R11G11B10_FLOAT, ZPX_FORMAT_R9G9B9E5_SHAREDEXP,  ZPX_FORMAT_B5G6R5_UNORM,   ZPX_FORMAT_R10G10B10X2_UNORM,
    ZPX_FORMAT_B5G5R5X1_UNORM,  ZPX_FORMAT_B5G6R5_UNORM_PACK16, ZPX_FORMAT_R5G5B5X1_UNORM,
};
constexpr std::array OddFloatRgbaFormats = {
    ZPX_FORMAT_R10G10B10A2_UNORM,          ZPX_FORMAT_B5G5R5A1_UNORM,
    ZPX_FORMAT_R10G10B10_XR_BIAS_A2_UNORM, ZPX_FORMAT_R5G5B5A1_UNORM_PACK16,
    ZPX_FORMAT_R10G10B10A2_SNORM_REVERSED, ZPX_FORMAT_R10G10B10A2_UNORM_REVERSED,
    ZPX_FORMAT_A2B10G10R10_SNORM_PACK32,   ZPX_FORMAT_RGBA_5551,
    ZPX_FORMAT_A2R10G10B10_UNORM_PACK32,   ZPX_FORMAT_A2R10G10B10_SNORM_PACK32,
    ZPX_FORMAT_B5G5R5A1_UNORM_PACK16,
};
constexpr std::array OddIntegerGFormats = {
    ZPX_FORMAT_S8_UINT,
};
constexpr std::array OddIntegerRgbaFormats = {
    ZPX_FORMAT_R10G10B10A2_UINT,        ZPX_FORMAT_R10G10B10A2_SINT_REVERSED, ZPX_FORMAT_R10G10B10A2_UINT_REVERSED,
    ZPX_FORMAT_A2B10G10R10_SINT_PACK32, ZPX_FORMAT_A2R10G10B10_UINT_PACK32,   ZPX_FORMAT_A2R10G10B10_SINT_PACK32,
};

// Each bit's position is the index of that channel in the colour span. ChannelsEqualTo relies on
// this when it sets Bit(c).
enum Channels : uint32_t { R = 0x1, G = 0x2, B = 0x4, A = 0x8 };

// Formats that are compared alike.
struct FormatClass {
    // A view of one of the constant arrays above, so a copied FormatClass still points at storage
    // that outlives it.
    std::span<const _ZPXPIXELFORMAT> formats;
    uint32_t channels = 0;
    // Selects a comparison of raw bits. The bits of the float 1.0 are 0x3F800000, so a wrong
    // setting here would miss every one.
    bool integer = false;
    // False refuses the flag clear whatever the colour, while the channels still serve to compute
    // a code.
    bool clearable = true;

    // Those of the class's channels in which the colour has this value.
    uint32_t ChannelsEqualTo(uint32_t value, std::span<const uint32_t, 4> color) const
    {
        uint32_t equal = 0;
        for (uint32_t c = 0; c < color.size(); c++) {
            // Floats are compared by value and not by bits, so -0.0 (0x80000000) counts as zero,
            // and a NaN matches neither value.
            if (integer ? color[c] == value : FloatFromBits(color[c]) == static_cast<float>(value)) equal |= Bit(c);
        }
        // Dropping the channels that the format lacks lets the caller compare the result directly
        // with the class's own mask.
        return equal & channels;
    }
};

// The search runs from the top and stops at the first match, so a format entered in two lists
// would take the earlier class.
constexpr FormatClass FormatClasses[] = {
    {.formats = FloatNoChannelFormats},
    {.formats = FloatAFormats, .channels = A},
    {.formats = FloatRFormats, .channels = R},
    {.formats = FloatRaFormats, .channels = R | A},
    {.formats = FloatRgFormats, .channels = R | G},
    {.formats = FloatRgbFormats, .channels = R | G | B},
    {.formats = FloatRgbaFormats, .channels = R | G | B | A},
    {.formats = IntegerRFormats, .channels = R, .integer = true},
    {.formats = IntegerRgFormats, .channels = R | G, .integer = true},
    {.formats = IntegerRgbFormats, .channels = R | G | B, .integer = true},
    {.formats = IntegerRgbaFormats, .channels = R | G | B | A, .integer = true},
    {.formats = OddFloatRFormats, .channels = R, .clearable = false},
    {.formats = OddFloatGFormats, .channels = G, .clearable = false},
    {.formats = OddFloatRgFormats, .channels = R | G, .clearable = false},
    {.formats = OddFloatRgbFormats, .channels = R | G | B, .clearable = false},
    {.formats = OddFloatRgbaFormats, .channels = R | G | B | A, .clearable = false},
    {.formats = OddIntegerGFormats, .channels = G, .integer = true, .clearable = false},
    {.formats = OddIntegerRgbaFormats, .channels = R | G | B | A, .integer = true, .clearable = false},
};

FormatClass ClassOf(_ZPXPIXELFORMAT format)
{
    for (const FormatClass& formatClass : FormatClasses) {
        if (std::ranges::count(formatClass.formats, format) != 0) return formatClass;
    }
    // An unlisted format has no channels, which would pass as uniform for any colour. Only the
    // cleared clearable flag makes the check refuse it.
    return {.formats = {}, .clearable = false};
}

// The flags hold two values: one for R, G and B or the depth, and one for the alpha or the stencil.
uint8_t ClearCode(bool mainIsOne, bool extraIsOne)
{
    // Each value is a single bit, which gives four codes. A depth of 1 with a stencil of 0 sets
    // only the main one, in field 3.
    return static_cast<uint8_t>(Field<3>(mainIsOne) | Field<2>(extraIsOne));
}

} // namespace

bool TavIsColorFlagClearable(_ZPXPIXELFORMAT format, std::span<const uint32_t, 4> color)
{
    const FormatClass formatClass = ClassOf(format);
    const uint32_t zeros = formatClass.ChannelsEqualTo(0, color);
    const uint32_t ones = formatClass.ChannelsEqualTo(1, color);
    // A group passes if all its present channels are 0 or all are 1. For an RGBA format, (1, 1, 1,
    // 0) gives ones 0x7 and zeros 0x8: R, G and B match the ones and A matches the zeros. (0, 1,
    // 1, 1) gives zeros 0x1 and ones 0xE, and neither covers 0x7. A group without channels
    // compares 0 with 0 and passes.
    const auto isUniform = [&](uint32_t group) {
        return IsAnyOf(formatClass.channels & group, zeros & group, ones & group);
    };
    return formatClass.clearable && isUniform(R | G | B) && isUniform(A);
}

uint8_t TavColorFlagClearCode(_ZPXPIXELFORMAT format, std::span<const uint32_t, 4> color)
{
    const uint32_t ones = ClassOf(format).ChannelsEqualTo(1, color);
    // Any set bit makes the main value one. That is enough because a clearable colour has all of
    // its R, G and B bits set or none; a grey would get the same code as black.
    return ClearCode(ones & (R | G | B), ones & A);
}

uint8_t TavDepthFlagClearCode(float depth, uint32_t stencil) { return ClearCode(depth == 1.0f, stencil >= MaxStencil); }

bool TavIsDepthFlagClearFormat(_ZPXPIXELFORMAT format)
{
    // The class table cannot answer this, since it marks these formats as not clearable for the
    // sake of colour clears. Typeless views and stencil alone are left out.
    return IsAnyOf(format, ZPX_FORMAT_D32_FLOAT_S8X24_UINT, ZPX_FORMAT_D32_FLOAT, ZPX_FORMAT_D24_UNORM_S8_UINT,
                   ZPX_FORMAT_D16_UNORM, ZPX_FORMAT_S8_UINT_D24_UNORM, ZPX_FORMAT_X8_D24_UNORM_PACK32,
                   ZPX_FORMAT_D24_UNORM, ZPX_FORMAT_D32_UNORM, ZPX_FORMAT_D32_SFLOAT_S8_UINT);
}

bool TavIsDepthFlagClearable(_ZPXPIXELFORMAT format, float depth, uint32_t stencil, bool bothAspects)
{
    // Only the exact ends of the depth range have a code, so 0.5 or a NaN is refused.
    if (!TavIsDepthFlagClearFormat(format) || !IsAnyOf(depth, 0.0f, 1.0f)) return false;

    // These two keep the stencil in the depth's word, under the same flags.
    if (!IsAnyOf(format, ZPX_FORMAT_D24_UNORM_S8_UINT, ZPX_FORMAT_S8_UINT_D24_UNORM)) return true;
    // One flag byte sets depth and stencil together, so a clear of depth alone would also replace
    // the stencil. With both written, depth 1 and stencil 0xFF pass, while stencil 0x80 has no
    // code.
    return bothAspects && (stencil == 0 || stencil >= MaxStencil);
}
