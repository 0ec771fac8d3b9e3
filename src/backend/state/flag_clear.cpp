/*
 * Decides whether a clear can be expressed by flags alone, from the format and the clear value.
 * For colour, TavIsColorFlagClearable looks the format up in FormatClasses, and the class found
 * tells IsExpressible which of the four colour words count and how to compare them. Depth takes a
 * separate path with its own format list and a rule for stencil. Nothing here keeps state, and an
 * unknown format gets the answer no.
 */
#include "backend/state/flag_clear.h"

#include "common/int_math.h"

namespace {

// Index of alpha in the four colour words, whatever the format's own channel order is.
constexpr uint32_t AlphaChannel = 3;
// The largest value that 8 bits of stencil can hold.
constexpr uint32_t MaxStencil = 0xFF;

// With no channel to compare, these formats accept every colour.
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
// Only the fourth word counts: red 0.5 with alpha 1.0 passes.
constexpr std::array FloatAFormats = {
    ZPX_FORMAT_A8_UNORM,
    ZPX_FORMAT_A16_FLOAT,
    ZPX_FORMAT_A32_FLOAT,
};
// Only the first word counts, for luminance formats too.
constexpr std::array FloatRFormats = {
    ZPX_FORMAT_R32_FLOAT,    ZPX_FORMAT_R16_FLOAT,    ZPX_FORMAT_R16_UNORM,  ZPX_FORMAT_R16_SNORM, ZPX_FORMAT_R8_UNORM,
    ZPX_FORMAT_R8_SNORM,     ZPX_FORMAT_L8_UNORM,     ZPX_FORMAT_R8X8_SNORM, ZPX_FORMAT_L16_FLOAT, ZPX_FORMAT_L32_FLOAT,
    ZPX_FORMAT_R32_VERTEX_B, ZPX_FORMAT_R32_VERTEX_C, ZPX_FORMAT_R8_SRGB,
};
constexpr std::array FloatRaFormats = {
    ZPX_FORMAT_L8A8_UNORM,
    ZPX_FORMAT_L16A16_FLOAT,
    ZPX_FORMAT_L32A32_FLOAT,
};
constexpr std::array FloatRgFormats = {
    ZPX_FORMAT_R32G32_FLOAT, ZPX_FORMAT_R16G16_FLOAT, ZPX_FORMAT_R16G16_UNORM,    ZPX_FORMAT_R16G16_SNORM,
    ZPX_FORMAT_R8G8_UNORM,   ZPX_FORMAT_R8G8_SNORM,   ZPX_FORMAT_R32G32_VERTEX_B, ZPX_FORMAT_R32G32_VERTEX_C,
};
// Formats with an X channel belong here and not with RGBA: their fourth word is not compared, so
// any alpha passes.
constexpr std::array FloatRgbFormats = {
    ZPX_FORMAT_R32G32B32_FLOAT,    ZPX_FORMAT_R8G8_B8G8_UNORM,     ZPX_FORMAT_G8R8_G8B8_UNORM,
    ZPX_FORMAT_B8G8R8X8_UNORM,     ZPX_FORMAT_B8G8R8X8_UNORM_SRGB, ZPX_FORMAT_R8G8B8X8_UNORM,
    ZPX_FORMAT_R8G8B8_UNORM,       ZPX_FORMAT_R8G8B8X8_SNORM,      ZPX_FORMAT_R8G8B8_SNORM,
    ZPX_FORMAT_R8G8B8X8_SRGB,      ZPX_FORMAT_R8G8B8_SRGB,         ZPX_FORMAT_R16G16B16X16_FLOAT,
    ZPX_FORMAT_R16G16B16_FLOAT,    ZPX_FORMAT_R32G32B32X32_FLOAT,  ZPX_FORMAT_X8R8G8B8_UNORM,
    ZPX_FORMAT_R16G16B16_SNORM,    ZPX_FORMAT_R32G32B32_VERTEX_B,  ZPX_FORMAT_R16G16B16_UNORM,
    ZPX_FORMAT_R32G32B32_VERTEX_C, ZPX_FORMAT_B8G8R8_UNORM,        ZPX_FORMAT_B8G8R8_SRGB,
};
constexpr std::array FloatRgbaFormats = {
    ZPX_FORMAT_R32G32B32A32_FLOAT,    ZPX_FORMAT_R16G16B16A16_FLOAT,    ZPX_FORMAT_R16G16B16A16_UNORM,
    ZPX_FORMAT_R16G16B16A16_SNORM,    ZPX_FORMAT_R8G8B8A8_UNORM,        ZPX_FORMAT_R8G8B8A8_UNORM_SRGB,
    ZPX_FORMAT_R8G8B8A8_SNORM,        ZPX_FORMAT_B8G8R8A8_UNORM,        ZPX_FORMAT_B8G8R8A8_UNORM_SRGB,
    ZPX_FORMAT_B4G4R4A4_UNORM,        ZPX_FORMAT_R4G4B4A4_UNORM_PACK16, ZPX_FORMAT_A8R8G8B8_UNORM,
    ZPX_FORMAT_R32G32B32A32_VERTEX_B, ZPX_FORMAT_R32G32B32A32_VERTEX_C, ZPX_FORMAT_RGBA_4444,
    ZPX_FORMAT_A8B8G8R8_UNORM,        ZPX_FORMAT_A8B8G8R8_SRGB,         ZPX_FORMAT_B4G4R4A4_UNORM_PACK16,
};
// Signed and unsigned formats share a list because only the bit patterns 0 and 1 are looked for; a
// signed -1 is 0xFFFFFFFF and matches neither.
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

// Formats that are compared alike. Depth formats are in no class, nor those whose red is no power of two bits wide.
struct FormatClass {
    // Views one of the constant arrays above, which live as long as the program.
    std::span<const _ZPXPIXELFORMAT> formats;
    // Chooses between comparing the raw words and comparing them as floats.
    bool integer;
    uint32_t colorChannels; // the first of R, G and B
    bool hasAlpha;
};

// The search stops at the first class that lists the format, so a format put into two lists would
// follow the earlier one.
constexpr FormatClass FormatClasses[] = {
    {.formats = FloatNoChannelFormats, .integer = false, .colorChannels = 0, .hasAlpha = false},
    {.formats = FloatAFormats, .integer = false, .colorChannels = 0, .hasAlpha = true},
    {.formats = FloatRFormats, .integer = false, .colorChannels = 1, .hasAlpha = false},
    {.formats = FloatRaFormats, .integer = false, .colorChannels = 1, .hasAlpha = true},
    {.formats = FloatRgFormats, .integer = false, .colorChannels = 2, .hasAlpha = false},
    {.formats = FloatRgbFormats, .integer = false, .colorChannels = 3, .hasAlpha = false},
    {.formats = FloatRgbaFormats, .integer = false, .colorChannels = 3, .hasAlpha = true},
    {.formats = IntegerRFormats, .integer = true, .colorChannels = 1, .hasAlpha = false},
    {.formats = IntegerRgFormats, .integer = true, .colorChannels = 2, .hasAlpha = false},
    {.formats = IntegerRgbFormats, .integer = true, .colorChannels = 3, .hasAlpha = false},
    {.formats = IntegerRgbaFormats, .integer = true, .colorChannels = 3, .hasAlpha = true},
};

// The flags can say "black" or "white", each with an alpha of 0 or 1.
bool IsExpressible(const FormatClass& formatClass, std::span<const uint32_t, 4> color)
{
    // One is the word 1 for an integer format but 0x3F800000 for a float one. Comparing as floats
    // also lets -0.0, the word 0x80000000, count as 0, while a NaN matches nothing.
    const auto allEqual = [&](std::span<const uint32_t> channels, uint32_t value) {
        return std::all_of(channels.begin(), channels.end(), [&](uint32_t bits) {
            return formatClass.integer ? bits == value : FloatFromBits(bits) == static_cast<float>(value);
        });
    };
    // All channels must share one value, so {0, 1, 0} fails both tests. An empty span passes,
    // which is what lets formats without colour channels through.
    const auto isUniform = [&](std::span<const uint32_t> channels) {
        return allEqual(channels, 0) || allEqual(channels, 1);
    };
    // Colour and alpha are judged apart. For an RGBA float format {1, 1, 1, 0} passes as white
    // with alpha 0, while {1, 0, 0, 1} fails because its colour is mixed.
    return isUniform(color.first(formatClass.colorChannels)) &&
           (!formatClass.hasAlpha || isUniform(color.subspan(AlphaChannel)));
}

} // namespace

// The words must already be in the format's own kind, integers for integer formats and float bits
// for the rest, since nothing is converted here.
bool TavIsColorFlagClearable(_ZPXPIXELFORMAT format, std::span<const uint32_t, 4> color)
{
    for (const FormatClass& formatClass : FormatClasses) {
        const std::span<const _ZPXPIXELFORMAT> formats = formatClass.formats;
        if (std::find(formats.begin(), formats.end(), format) != formats.end())
            return IsExpressible(formatClass, color);
    }
    // Reached by depth formats and by any colour format left out of the lists, so a new format
    // gets no flag clear until it is put in a class.
    return false;
}

// Looks at the format alone, so it can be asked before the clear value is known.
bool TavIsDepthFlagClearFormat(_ZPXPIXELFORMAT format)
{
    return IsAnyOf(format, ZPX_FORMAT_D32_FLOAT_S8X24_UINT, ZPX_FORMAT_D32_FLOAT, ZPX_FORMAT_D24_UNORM_S8_UINT,
                   ZPX_FORMAT_D16_UNORM, ZPX_FORMAT_S8_UINT_D24_UNORM, ZPX_FORMAT_X8_D24_UNORM_PACK32,
                   ZPX_FORMAT_D24_UNORM, ZPX_FORMAT_D32_UNORM, ZPX_FORMAT_D32_SFLOAT_S8_UINT);
}

// For formats other than the two that pack stencil with depth, the stencil value and bothAspects
// do not affect the answer: D32_FLOAT with depth 1.0 passes whatever they are.
bool TavIsDepthFlagClearable(_ZPXPIXELFORMAT format, float depth, uint32_t stencil, bool bothAspects)
{
    // Only the two ends of the depth range will do; a depth of 0.5 is refused for every format.
    if (!TavIsDepthFlagClearFormat(format) || !IsAnyOf(depth, 0.0f, 1.0f)) return false;

    // These two keep the stencil in the depth's word, under the same flags.
    if (!IsAnyOf(format, ZPX_FORMAT_D24_UNORM_S8_UINT, ZPX_FORMAT_S8_UINT_D24_UNORM)) return true;
    // Clearing one aspect alone is refused, because the shared flags would change the other as
    // well. With both, stencil 0 and 0xFF pass and 0x80 does not; a larger value such as 0x1FF
    // counts as 0xFF.
    return bothAspects && (stencil == 0 || stencil >= MaxStencil);
}
