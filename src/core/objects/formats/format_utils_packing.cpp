// Moves colours into and out of the bits of one texel.
#include "core/objects/formats/format_utils.h"

#include "common/channel_codecs.h"
#include "common/format_table.h"

#include <cstring>
#include <string_view>

namespace {

static_assert(std::endian::native == std::endian::little);

enum class Encoding : uint8_t { Unorm, Snorm, Uint, Sint, Float, Srgb, DepthFloat, Stencil };
using enum Encoding;

constexpr uint8_t Green = 1;
constexpr uint8_t Alpha = 3;
constexpr uint8_t One = 4; // these two stand in for a component in a field without meaning
constexpr uint8_t Zero = 5;

struct TexelField {
    Encoding encoding = Unorm;
    uint8_t component = Zero;
    uint8_t offset = 0; // in bits; no field straddles two words
    uint8_t bits = 0;
};

class TexelLayout {
public:
    constexpr TexelLayout() = default;

    // A letter and a width for each field, from bit 0 upward. R, G, B and A are components, S is the stencil (a float
    // in G), X is written as one and Z as zero.
    constexpr TexelLayout(Encoding encoding, std::string_view text)
    {
        for (const char c : text) {
            if (c >= '0' && c <= '9') {
                uint8_t& bits = m_fields[m_count - 1].bits;
                bits = static_cast<uint8_t>(bits * 10 + (c - '0'));
                continue;
            }
            TexelField field = {encoding, static_cast<uint8_t>(std::string_view("RGBAXZ").find(c)), BitCount()};
            if (c == 'S') field = {Stencil, Green, BitCount()};
            if (encoding == Srgb && field.component >= Alpha) field.encoding = Unorm;
            m_fields[m_count++] = field;
        }
    }

    constexpr std::span<const TexelField> Fields() const { return {m_fields.data(), m_count}; }
    constexpr uint8_t BitCount() const
    {
        return m_count == 0 ? 0 : static_cast<uint8_t>(m_fields[m_count - 1].offset + m_fields[m_count - 1].bits);
    }

private:
    std::array<TexelField, 4> m_fields = {};
    uint8_t m_count = 0;
};

constexpr ZpxFormatRow<TexelLayout> Rows[] = {
    {ZPX_FORMAT_R32G32B32A32_FLOAT, {Float, "R32G32B32A32"}},
    {ZPX_FORMAT_R32G32B32A32_UINT, {Uint, "R32G32B32A32"}},
    {ZPX_FORMAT_R32G32B32A32_SINT, {Sint, "R32G32B32A32"}},
    {ZPX_FORMAT_R32G32B32_FLOAT, {Float, "R32G32B32"}},
    {ZPX_FORMAT_R32G32B32_UINT, {Uint, "R32G32B32"}},
    {ZPX_FORMAT_R32G32B32_SINT, {Sint, "R32G32B32"}},
    {ZPX_FORMAT_R16G16B16A16_FLOAT, {Float, "R16G16B16A16"}},
    {ZPX_FORMAT_R16G16B16A16_UNORM, {Unorm, "R16G16B16A16"}},
    {ZPX_FORMAT_R16G16B16A16_UINT, {Uint, "R16G16B16A16"}},
    {ZPX_FORMAT_R16G16B16A16_SNORM, {Snorm, "R16G16B16A16"}},
    {ZPX_FORMAT_R16G16B16A16_SINT, {Sint, "R16G16B16A16"}},
    {ZPX_FORMAT_R32G32_FLOAT, {Float, "R32G32"}},
    {ZPX_FORMAT_R32G32_UINT, {Uint, "R32G32"}},
    {ZPX_FORMAT_R32G32_SINT, {Sint, "R32G32"}},
    {ZPX_FORMAT_D32_FLOAT_S8X24_UINT, {DepthFloat, "R32S8Z24"}},
    {ZPX_FORMAT_R32_FLOAT_X8X24_TYPELESS, {Float, "R32Z32"}},
    {ZPX_FORMAT_X32_TYPELESS_G8X24_UINT, {Unorm, "Z32Z24S8"}},
    {ZPX_FORMAT_R10G10B10A2_UNORM, {Unorm, "R10G10B10A2"}},
    {ZPX_FORMAT_R10G10B10A2_UINT, {Uint, "R10G10B10A2"}},
    {ZPX_FORMAT_R11G11B10_FLOAT, {Float, "R11G11B10"}},
    {ZPX_FORMAT_R8G8B8A8_UNORM, {Unorm, "R8G8B8A8"}},
    {ZPX_FORMAT_R8G8B8A8_UNORM_SRGB, {Srgb, "R8G8B8A8"}},
    {ZPX_FORMAT_R8G8B8A8_UINT, {Uint, "R8G8B8A8"}},
    {ZPX_FORMAT_R8G8B8A8_SNORM, {Snorm, "R8G8B8A8"}},
    {ZPX_FORMAT_R8G8B8A8_SINT, {Sint, "R8G8B8A8"}},
    {ZPX_FORMAT_R16G16_FLOAT, {Float, "R16G16"}},
    {ZPX_FORMAT_R16G16_UNORM, {Unorm, "R16G16"}},
    {ZPX_FORMAT_R16G16_UINT, {Uint, "R16G16"}},
    {ZPX_FORMAT_R16G16_SNORM, {Snorm, "R16G16"}},
    {ZPX_FORMAT_R16G16_SINT, {Sint, "R16G16"}},
    {ZPX_FORMAT_D32_FLOAT, {DepthFloat, "R32"}},
    {ZPX_FORMAT_R32_FLOAT, {Float, "R32"}},
    {ZPX_FORMAT_R32_UINT, {Uint, "R32"}},
    {ZPX_FORMAT_R32_SINT, {Sint, "R32"}},
    {ZPX_FORMAT_D24_UNORM_S8_UINT, {Unorm, "R24S8"}},
    {ZPX_FORMAT_R24_UNORM_X8_TYPELESS, {Unorm, "R24Z8"}},
    {ZPX_FORMAT_X24_TYPELESS_G8_UINT, {Unorm, "Z24S8"}},
    {ZPX_FORMAT_R8G8_UNORM, {Unorm, "R8G8"}},
    {ZPX_FORMAT_R8G8_UINT, {Uint, "R8G8"}},
    {ZPX_FORMAT_R8G8_SNORM, {Snorm, "R8G8"}},
    {ZPX_FORMAT_R8G8_SINT, {Sint, "R8G8"}},
    {ZPX_FORMAT_R16_FLOAT, {Float, "R16"}},
    {ZPX_FORMAT_D16_UNORM, {Unorm, "R16"}},
    {ZPX_FORMAT_R16_UNORM, {Unorm, "R16"}},
    {ZPX_FORMAT_R16_UINT, {Uint, "R16"}},
    {ZPX_FORMAT_R16_SNORM, {Snorm, "R16"}},
    {ZPX_FORMAT_R16_SINT, {Sint, "R16"}},
    {ZPX_FORMAT_R8_UNORM, {Unorm, "R8"}},
    {ZPX_FORMAT_R8_UINT, {Uint, "R8"}},
    {ZPX_FORMAT_R8_SNORM, {Snorm, "R8"}},
    {ZPX_FORMAT_R8_SINT, {Sint, "R8"}},
    {ZPX_FORMAT_A8_UNORM, {Unorm, "A8"}},
    {ZPX_FORMAT_B5G6R5_UNORM, {Unorm, "B5G6R5"}},
    {ZPX_FORMAT_B5G5R5A1_UNORM, {Unorm, "B5G5R5A1"}},
    {ZPX_FORMAT_B8G8R8A8_UNORM, {Unorm, "B8G8R8A8"}},
    {ZPX_FORMAT_B8G8R8X8_UNORM, {Unorm, "B8G8R8X8"}},
    {ZPX_FORMAT_R10G10B10_XR_BIAS_A2_UNORM, {Unorm, "R10G10B10A2"}},
    {ZPX_FORMAT_B8G8R8A8_UNORM_SRGB, {Srgb, "B8G8R8A8"}},
    {ZPX_FORMAT_B8G8R8X8_UNORM_SRGB, {Srgb, "B8G8R8X8"}},
    {ZPX_FORMAT_B4G4R4A4_UNORM, {Unorm, "B4G4R4A4"}},
    {ZPX_FORMAT_S8_UINT_D24_UNORM, {Unorm, "S8R24"}},
    {ZPX_FORMAT_L8_UNORM, {Unorm, "R8"}},
    {ZPX_FORMAT_R8G8B8X8_UNORM, {Unorm, "R8G8B8X8"}},
    {ZPX_FORMAT_R8G8B8_UNORM, {Unorm, "R8G8B8"}},
    {ZPX_FORMAT_R8G8B8X8_SNORM, {Snorm, "R8G8B8X8"}},
    {ZPX_FORMAT_R8G8B8_SNORM, {Snorm, "R8G8B8"}},
    {ZPX_FORMAT_R8X8_SNORM, {Snorm, "R8Z8"}},
    {ZPX_FORMAT_R8G8B8X8_UINT, {Uint, "R8G8B8X8"}},
    {ZPX_FORMAT_R8G8B8_UINT, {Uint, "R8G8B8"}},
    {ZPX_FORMAT_R8X8_UINT, {Uint, "R8Z8"}},
    {ZPX_FORMAT_R8G8B8X8_SINT, {Sint, "R8G8B8X8"}},
    {ZPX_FORMAT_R8G8B8_SINT, {Sint, "R8G8B8"}},
    {ZPX_FORMAT_R8X8_SINT, {Sint, "R8Z8"}},
    {ZPX_FORMAT_R4G4B4A4_UNORM_PACK16, {Unorm, "A4B4G4R4"}},
    {ZPX_FORMAT_R5G5B5A1_UNORM_PACK16, {Unorm, "A1B5G5R5"}},
    {ZPX_FORMAT_R8G8B8X8_SRGB, {Srgb, "R8G8B8X8"}},
    {ZPX_FORMAT_R8G8B8_SRGB, {Srgb, "R8G8B8"}},
    {ZPX_FORMAT_R16G16B16X16_FLOAT, {Float, "R16G16B16X16"}},
    {ZPX_FORMAT_R16G16B16_FLOAT, {Float, "R16G16B16"}},
    {ZPX_FORMAT_R32G32B32X32_FLOAT, {Float, "R32G32B32X32"}},
    {ZPX_FORMAT_R16G16B16X16_SINT, {Sint, "R16G16B16X16"}},
    {ZPX_FORMAT_R16G16B16_SINT, {Sint, "R16G16B16"}},
    {ZPX_FORMAT_R32G32B32X32_SINT, {Sint, "R32G32B32X32"}},
    {ZPX_FORMAT_R16G16B16X16_UINT, {Uint, "R16G16B16X16"}},
    {ZPX_FORMAT_R16G16B16_UINT, {Uint, "R16G16B16"}},
    {ZPX_FORMAT_R32G32B32X32_UINT, {Uint, "R32G32B32X32"}},
    {ZPX_FORMAT_R10G10B10X2_UNORM, {Unorm, "R10G10B10X2"}},
    {ZPX_FORMAT_A8R8G8B8_UNORM, {Unorm, "A8R8G8B8"}},
    {ZPX_FORMAT_X8R8G8B8_UNORM, {Unorm, "X8R8G8B8"}},
    {ZPX_FORMAT_B5G5R5X1_UNORM, {Unorm, "B5G5R5X1"}},
    {ZPX_FORMAT_L8A8_UNORM, {Unorm, "R8A8"}},
    {ZPX_FORMAT_L16A16_FLOAT, {Float, "R16A16"}},
    {ZPX_FORMAT_L32A32_FLOAT, {Float, "R32A32"}},
    {ZPX_FORMAT_L16_FLOAT, {Float, "R16"}},
    {ZPX_FORMAT_L32_FLOAT, {Float, "R32"}},
    {ZPX_FORMAT_A16_FLOAT, {Float, "A16"}},
    {ZPX_FORMAT_A32_FLOAT, {Float, "A32"}},
    {ZPX_FORMAT_X8_D24_UNORM_PACK32, {Unorm, "R24Z8"}},
    {ZPX_FORMAT_D24_UNORM, {Unorm, "R24"}},
    {ZPX_FORMAT_D32_UNORM, {Unorm, "R32"}},
    {ZPX_FORMAT_D32_SFLOAT_S8_UINT, {DepthFloat, "R32Z24S8"}},
    {ZPX_FORMAT_S8_UINT, {Uint, "G8"}},
    {ZPX_FORMAT_X24_S8_UINT, {Unorm, "Z24S8"}},
    {ZPX_FORMAT_B5G6R5_UNORM_PACK16, {Unorm, "R5G6B5"}},
    {ZPX_FORMAT_RGBA_5551, {Unorm, "R5G5B5A1"}},
    {ZPX_FORMAT_RGBA_4444, {Unorm, "R4G4B4A4"}},
    {ZPX_FORMAT_R5G5B5X1_UNORM, {Unorm, "R5G5B5X1"}},
    {ZPX_FORMAT_R8_SRGB, {Srgb, "R8"}},
    {ZPX_FORMAT_A2R10G10B10_UNORM_PACK32, {Unorm, "B10G10R10A2"}},
    {ZPX_FORMAT_A2R10G10B10_UINT_PACK32, {Uint, "B10G10R10A2"}},
    {ZPX_FORMAT_B4G4R4A4_UNORM_PACK16, {Unorm, "A4R4G4B4"}},
};

constexpr ZpxFormatTable Layouts(Rows);

using TexelWords = std::array<uint32_t, 4>;

bool IsPackOnly(_ZPXPIXELFORMAT format)
{
    return IsAnyOf(format, ZPX_FORMAT_X8R8G8B8_UNORM, ZPX_FORMAT_B5G6R5_UNORM_PACK16, ZPX_FORMAT_RGBA_5551,
                   ZPX_FORMAT_RGBA_4444, ZPX_FORMAT_R5G5B5X1_UNORM);
}

uint32_t OneOf(bool integer) { return integer ? 1 : FloatBits(1.0f); }

const SmallFloatFormat& SmallFloatOf(uint32_t bits)
{
    if (bits == Float16Format.totalBits) return Float16Format;
    return bits == Float11Format.totalBits ? Float11Format : Float10Format;
}

uint32_t Encode(const TexelField& field, uint32_t component)
{
    const float value = FloatFromBits(component);
    switch (field.encoding) {
    case Unorm: return FloatToUnorm(value, field.bits);
    case Snorm: return static_cast<uint32_t>(FloatToSnorm(value, field.bits));
    case Uint: return std::min(component, LowBits(field.bits));
    case Sint: return static_cast<uint32_t>(SaturateToSigned(static_cast<int32_t>(component), field.bits));
    case Srgb: return FloatToUnorm(LinearToSrgb(ClampToUnit(value)), field.bits);
    case DepthFloat: return FloatBits(ClampToUnit(value));
    case Stencil: return SaturateToUnsigned(value, field.bits);
    case Float: break;
    }
    return field.bits == 32 ? component : PackSmallFloat(value, SmallFloatOf(field.bits), SmallFloatOverflow::AllOnes);
}

uint32_t Decode(const TexelField& field, uint32_t code)
{
    switch (field.encoding) {
    case Unorm: return FloatBits(UnormToFloat(code, field.bits));
    case Snorm: return FloatBits(SnormToFloat(SignExtend(code, field.bits), field.bits));
    case Sint: return static_cast<uint32_t>(SignExtend(code, field.bits));
    case Srgb: return FloatBits(SrgbToLinear(UnormToFloat(code, field.bits)));
    case Stencil: return FloatBits(static_cast<float>(code));
    case Uint:
    case DepthFloat: return code;
    case Float: break;
    }
    return field.bits == 32 ? code : FloatBits(UnpackSmallFloat(code, SmallFloatOf(field.bits)));
}

double ComponentValue(uint32_t component, ZelColorType type)
{
    if (type == ZelColorTypeFloat) return FloatFromBits(component);
    if (type == ZelColorTypeUint) return component;
    return static_cast<int32_t>(component);
}

uint32_t ComponentOf(double value, ZelColorType type)
{
    if (type == ZelColorTypeFloat) return FloatBits(static_cast<float>(value));
    return type == ZelColorTypeUint ? RoundToUnsigned(value, 32) : static_cast<uint32_t>(RoundToSigned(value, 32));
}

} // namespace

ZelColorType ZelFormatUtils::ColorType(_ZPXPIXELFORMAT format)
{
    if (ZpxIsUint(format)) return ZelColorTypeUint;
    return ZpxIsSint(format) ? ZelColorTypeSint : ZelColorTypeFloat;
}

void ZelFormatUtils::ConvertTo(_ZPXPIXELFORMAT format, const ZelColor& color, void* element)
{
    if (format == ZPX_FORMAT_R9G9B9E5_SHAREDEXP) {
        const uint32_t word = PackSharedExponent({color.Float(0), color.Float(1), color.Float(2)});
        std::memcpy(element, &word, sizeof(word));
        return;
    }

    const TexelLayout& layout = Layouts[format];
    TexelWords words = {};
    for (const TexelField& field : layout.Fields()) {
        if (field.component == Zero) continue;
        const uint32_t component = field.component == One ? OneOf(ZpxIsInteger(format)) : color.bits[field.component];
        words[field.offset / 32] |= (Encode(field, component) & LowBits(field.bits)) << field.offset % 32;
    }
    std::memcpy(element, words.data(), layout.BitCount() / 8);
}

void ZelFormatUtils::ConvertFrom(_ZPXPIXELFORMAT format, const void* element, ZelColor& color)
{
    TexelWords words = {};
    if (format == ZPX_FORMAT_R9G9B9E5_SHAREDEXP) {
        std::memcpy(words.data(), element, sizeof(uint32_t));
        const auto [red, green, blue] = UnpackSharedExponent(words[0]);
        color = ZelColor::FromFloats(red, green, blue, 1.0f);
        return;
    }

    const TexelLayout& layout = Layouts[format];
    if (layout.Fields().empty() || IsPackOnly(format)) return;

    std::memcpy(words.data(), element, layout.BitCount() / 8);
    color = {{0, 0, 0, OneOf(ZpxIsInteger(format))}, ColorType(format)};
    for (const TexelField& field : layout.Fields()) {
        if (field.component > Alpha) continue;
        color.bits[field.component] =
            Decode(field, words[field.offset / 32] >> field.offset % 32 & LowBits(field.bits));
    }
}

ZelColor& ZelFormatUtils::ConvertDataType(ZelColor& color, ZelColorType type)
{
    if (color.type == type) return color;

    for (uint32_t& component : color.bits)
        component = ComponentOf(ComponentValue(component, color.type), type);
    color.type = type;
    return color;
}

void ZelFormatUtils::ConvertPixel(void* dstElement, _ZPXPIXELFORMAT dstFormat, const void* srcElement,
                                  _ZPXPIXELFORMAT srcFormat)
{
    ZelColor color;
    ConvertFrom(srcFormat, srcElement, color);
    ConvertTo(dstFormat, ConvertDataType(color, ColorType(dstFormat)), dstElement);
}

float ZelFormatUtils::LinearToSRGB(float value) { return LinearToSrgb(value); }

float ZelFormatUtils::SRGBToLinear(float value) { return SrgbToLinear(value); }
