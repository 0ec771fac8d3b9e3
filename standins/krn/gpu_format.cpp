/*
 * Converts texels between the bits of one element and doubles, driven by static tables that give
 * each format code its channels from the lowest bit up. A table entry, paired with a swap code and
 * an sRGB flag, goes to GpuDecodeElement or GpuEncodeElement. These unpack or pack the fields in
 * the order that GpuSwappedChannels gives and pass each one to GpuDecodeChannel or
 * GpuEncodeChannel, while shared exponents and depth with stencil take paths of their own. Nothing
 * here is mutable, so calls need no order and no lock.
 */
#include "krn/gpu_format.h"

#include "common/int_math.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

// The first four values also index GpuTexel::value, so they must stay 0 to 3. X lies past the end
// of that array, so the codec tests for it before indexing. X is also the default component of
// GpuChannel, so an empty entry differs from an unused field only by its width of 0.
constexpr uint8_t R = 0, G = 1, B = 2, A = 3, X = 4;

constexpr GpuPixelFormat Make(uint32_t code, const char* name, uint8_t bytes, GpuNumber number,
                              std::initializer_list<GpuChannel> channels, bool isTextureOnly = false)
{
    GpuPixelFormat format{.code = code, .name = name, .bytes = bytes, .number = number, .isTextureOnly = isTextureOnly};
    // Entries past channelCount keep a width of 0. The codec walks all four entries and stops at
    // the first such width, so the used ones must fill the array from the front.
    for (const GpuChannel channel : channels)
        format.channels[format.channelCount++] = channel;
    return format;
}

using enum GpuNumber;

// The codes of the render backend and the 2D engine; the texture pipe shares them, and adds a few of its own.
constexpr bool TextureOnly = true;
// Names read from the lowest bit too: R5G6B5 has red in bits 0-4, green in 5-10 and blue in 11-15.
// The widths of an entry must add up to 8 times its bytes, because encoding copies out just that
// many bytes. Some codes share a name and a layout, so only the code identifies an entry.
const GpuPixelFormat Formats[] = {
    Make(2, "A8", 1, Unorm, {{A, 8}}),
    Make(3, "R8", 1, Unorm, {{R, 8}}),
    Make(4, "R8_SNORM", 1, Snorm, {{R, 8}}),
    Make(5, "R8_UINT", 1, Uint, {{R, 8}}),
    Make(6, "R8_SINT", 1, Sint, {{R, 8}}),
    Make(8, "R4G4B4A4", 2, Unorm, {{R, 4}, {G, 4}, {B, 4}, {A, 4}}),
    Make(10, "R5G5B5A1", 2, Unorm, {{R, 5}, {G, 5}, {B, 5}, {A, 1}}),
    Make(11, "R5G5B5X1", 2, Unorm, {{R, 5}, {G, 5}, {B, 5}, {X, 1}}),
    Make(12, "A1R5G5B5", 2, Unorm, {{A, 1}, {R, 5}, {G, 5}, {B, 5}}),
    Make(14, "R5G6B5", 2, Unorm, {{R, 5}, {G, 6}, {B, 5}}),
    Make(15, "R8G8", 2, Unorm, {{R, 8}, {G, 8}}),
    Make(16, "R8G8_SNORM", 2, Snorm, {{R, 8}, {G, 8}}),
    Make(17, "R8G8_UINT", 2, Uint, {{R, 8}, {G, 8}}),
    Make(18, "R8G8_SINT", 2, Sint, {{R, 8}, {G, 8}}),
    Make(21, "R16", 2, Unorm, {{R, 16}}),
    Make(22, "R16_SNORM", 2, Snorm, {{R, 16}}),
    Make(23, "R16_FLOAT", 2, Float, {{R, 16}}),
    Make(24, "R16_UINT", 2, Uint, {{R, 16}}),
    Make(25, "R16_SINT", 2, Sint, {{R, 16}}),
    Make(33, "R8G8B8", 3, Unorm, {{R, 8}, {G, 8}, {B, 8}}),
    Make(34, "R8G8B8_SNORM", 3, Snorm, {{R, 8}, {G, 8}, {B, 8}}, TextureOnly),
    Make(35, "R8G8B8_UINT", 3, Uint, {{R, 8}, {G, 8}, {B, 8}}, TextureOnly),
    Make(36, "R8G8B8_SINT", 3, Sint, {{R, 8}, {G, 8}, {B, 8}}, TextureOnly),
    Make(48, "R8G8B8A8", 4, Unorm, {{R, 8}, {G, 8}, {B, 8}, {A, 8}}),
    Make(49, "R8G8B8X8", 4, Unorm, {{R, 8}, {G, 8}, {B, 8}, {X, 8}}),
    Make(50, "R8G8B8A8_SNORM", 4, Snorm, {{R, 8}, {G, 8}, {B, 8}, {A, 8}}),
    Make(51, "R8G8B8A8_UINT", 4, Uint, {{R, 8}, {G, 8}, {B, 8}, {A, 8}}),
    Make(52, "R8G8B8A8_SINT", 4, Sint, {{R, 8}, {G, 8}, {B, 8}, {A, 8}}),
    Make(53, "R9G9B9E5", 4, SharedExponent, {{R, 9}, {G, 9}, {B, 9}, {X, 5}}, TextureOnly),
    Make(54, "R10G10B10A2", 4, Unorm, {{R, 10}, {G, 10}, {B, 10}, {A, 2}}),
    Make(55, "R10G10B10A2", 4, Unorm, {{R, 10}, {G, 10}, {B, 10}, {A, 2}}),
    Make(56, "R10G10B10X2", 4, Unorm, {{R, 10}, {G, 10}, {B, 10}, {X, 2}}),
    Make(58, "R10G10B10A2_UINT", 4, Uint, {{R, 10}, {G, 10}, {B, 10}, {A, 2}}),
    Make(60, "R10G10B10A2", 4, Unorm, {{R, 10}, {G, 10}, {B, 10}, {A, 2}}),
    Make(61, "R10G10B10A2", 4, Unorm, {{R, 10}, {G, 10}, {B, 10}, {A, 2}}),
    Make(64, "R10G10B10A2_UINT", 4, Uint, {{R, 10}, {G, 10}, {B, 10}, {A, 2}}),
    Make(66, "R11G11B10_FLOAT", 4, Float, {{R, 11}, {G, 11}, {B, 10}}),
    Make(67, "R16G16", 4, Unorm, {{R, 16}, {G, 16}}),
    Make(68, "R16G16_SNORM", 4, Snorm, {{R, 16}, {G, 16}}),
    Make(69, "R16G16_FLOAT", 4, Float, {{R, 16}, {G, 16}}),
    Make(70, "R16G16_UINT", 4, Uint, {{R, 16}, {G, 16}}),
    Make(71, "R16G16_SINT", 4, Sint, {{R, 16}, {G, 16}}),
    Make(74, "R32_FLOAT", 4, Float, {{R, 32}}),
    Make(75, "R32_UINT", 4, Uint, {{R, 32}}),
    Make(76, "R32_SINT", 4, Sint, {{R, 32}}),
    Make(96, "R16G16B16A16", 8, Unorm, {{R, 16}, {G, 16}, {B, 16}, {A, 16}}),
    Make(97, "R16G16B16A16_SNORM", 8, Snorm, {{R, 16}, {G, 16}, {B, 16}, {A, 16}}),
    Make(98, "R16G16B16A16_FLOAT", 8, Float, {{R, 16}, {G, 16}, {B, 16}, {A, 16}}),
    Make(99, "R16G16B16A16_UINT", 8, Uint, {{R, 16}, {G, 16}, {B, 16}, {A, 16}}),
    Make(100, "R16G16B16A16_SINT", 8, Sint, {{R, 16}, {G, 16}, {B, 16}, {A, 16}}),
    Make(103, "R32G32_FLOAT", 8, Float, {{R, 32}, {G, 32}}),
    Make(104, "R32G32_UINT", 8, Uint, {{R, 32}, {G, 32}}),
    Make(105, "R32G32_SINT", 8, Sint, {{R, 32}, {G, 32}}),
    Make(114, "R32G32B32_UINT", 12, Uint, {{R, 32}, {G, 32}, {B, 32}}, TextureOnly),
    Make(115, "R32G32B32_SINT", 12, Sint, {{R, 32}, {G, 32}, {B, 32}}, TextureOnly),
    Make(116, "R32G32B32_FLOAT", 12, Float, {{R, 32}, {G, 32}, {B, 32}}, TextureOnly),
    Make(130, "R32G32B32A32_FLOAT", 16, Float, {{R, 32}, {G, 32}, {B, 32}, {A, 32}}),
    Make(131, "R32G32B32A32_UINT", 16, Uint, {{R, 32}, {G, 32}, {B, 32}, {A, 32}}),
    Make(132, "R32G32B32A32_SINT", 16, Sint, {{R, 32}, {G, 32}, {B, 32}, {A, 32}}),
    Make(160, "D24S8", 4, Depth24Stencil8, {{R, 24}, {G, 8}}, TextureOnly),
};

// Codes that the texture pipe lays out otherwise than the render backend. Textures of codes 60 and 64 are formats
// 532 and 535 under swap code 1 (alpha at bit 0, then blue, green and red), which the render backend reaches as
// codes 60, 61 and 64 under swap 3, the reverse of its R10G10B10A2. Swap 1 exchanges R and B in place, so the texture
// pipe keeps these codes' alpha at bit 0, then R, G, B, as code 12 does on both sides.
const GpuPixelFormat TextureFormats[] = {
    Make(60, "A2R10G10B10", 4, Unorm, {{A, 2}, {R, 10}, {G, 10}, {B, 10}}, TextureOnly),
    Make(64, "A2R10G10B10_UINT", 4, Uint, {{A, 2}, {R, 10}, {G, 10}, {B, 10}}, TextureOnly),
};

uint64_t BitsOf(std::span<const std::byte> element)
{
    // Starting from zero keeps the high bits of a short element clear: the bytes 11 22 33 give
    // 0x332211 on a little-endian host. Of a longer element only the first 8 bytes arrive, which
    // is why the codec reads those formats word by word.
    uint64_t bits = 0;
    std::memcpy(&bits, element.data(), std::min<size_t>(element.size(), sizeof(bits)));
    return bits;
}

double HalfToDouble(uint32_t half)
{
    const uint32_t exponent = GetField<10, 14>(half);
    const uint32_t mantissa = GetField<0, 9>(half);
    // The mantissa with its implicit leading one is taken as an integer, so 25 is the bias of 15
    // plus 10 mantissa bits: 0x3C00 has exponent 15 and mantissa 0, hence 1024 x 2^-10 = 1.
    // Exponent 0 has no implicit one and a fixed scale, so 0x0001 is 2^-24.
    const double value = exponent == 0    ? std::ldexp(mantissa, -24)
                         : exponent == 31 ? (mantissa != 0 ? NAN : INFINITY)
                                          : std::ldexp(1024 + mantissa, static_cast<int>(exponent) - 25);
    return GetField<15>(half) != 0 ? -value : value;
}

// A float without a sign bit, as the 11- and 10-bit channels hold it: 5 exponent bits and the rest mantissa.
double SmallFloatToDouble(uint32_t bits, uint32_t mantissaBits)
{
    const uint32_t exponent = bits >> mantissaBits;
    const uint32_t mantissa = bits & LowBits(mantissaBits);
    // Dividing by unit turns the mantissa into a fraction below 1. In an 11-bit float, 0x3E0
    // splits into exponent 15 and mantissa 32, which gives 1 + 32/64 = 1.5.
    const double unit = std::ldexp(1.0, static_cast<int>(mantissaBits));
    if (exponent == 0) return std::ldexp(mantissa / unit, -14);
    if (exponent == 31) return mantissa != 0 ? NAN : INFINITY;
    return std::ldexp(1 + mantissa / unit, static_cast<int>(exponent) - 15);
}

// A float of 5 exponent bits and `mantissaBits`, rounded to nearest with ties to even, which Vulkan allows. A half
// keeps its sign, and past the largest finite value it becomes infinite; the unsigned 11- and 10-bit floats turn
// negative values into 0 and keep larger values at the largest finite one, as Vulkan asks of them. NaN stays NaN.
uint32_t DoubleToSmallFloat(double value, uint32_t mantissaBits, bool signBit)
{
    constexpr int Bias = 15, MaxExponent = 30;
    // With 10 mantissa bits infinity is 0x7C00 and the code just below it, 0x7BFF, is the largest
    // finite half, 65504. With 6 bits the two are 0x7C0 and 0x7BF.
    const uint32_t infinity = 31u << mantissaBits;
    const uint32_t largest = infinity - 1;
    const uint32_t sign = signBit && std::signbit(value) ? 1u << (mantissaBits + 5) : 0;
    if (std::isnan(value)) return sign | infinity | 1u << (mantissaBits - 1);
    // This stands after the NaN test, so a NaN with its sign bit set stays NaN in the unsigned
    // formats, and before the infinity test, so negative infinity becomes 0 there.
    if (std::signbit(value) && !signBit) return 0;
    const double magnitude = std::fabs(value);
    if (std::isinf(magnitude)) return sign | infinity;

    // The exponent of the value's place; below the smallest normal value, that of the denormals.
    const int exponent = std::max(std::ilogb(magnitude), 1 - Bias);
    // Counts steps of the last mantissa place, so a normal value lands between 2^mantissaBits and
    // twice that. For 1.0 as a half the exponent is 0 and units is 1024, which ends up as 15 << 10
    // = 0x3C00. nearbyint follows the current rounding mode, and ties go to even only under the
    // default one.
    const double units = std::nearbyint(std::ldexp(magnitude, static_cast<int>(mantissaBits) - exponent));
    uint32_t bits = 0;
    // Zero comes this way as well: ilogb gives it a hugely negative exponent, which the max above
    // raises to -14, and units is 0.
    if (units < std::ldexp(1.0, static_cast<int>(mantissaBits))) {
        bits = static_cast<uint32_t>(units); // a denormal, or zero
    } else {
        // Rounding can carry into the next power of two: 1.9999 as a half gives 2047.9, so units
        // becomes 2048, the exponent rises by one and the mask below leaves mantissa 0, which is
        // 2.0. A denormal that rounds up to 2^mantissaBits needs no such care, since it comes out
        // as exponent 1 with mantissa 0, the smallest normal value.
        const int biased = exponent + Bias + (units == std::ldexp(1.0, static_cast<int>(mantissaBits) + 1) ? 1 : 0);
        // The test follows the rounding, because rounding alone can overflow: 65520 as a half is
        // 2047.5 units, goes to 2048 and so to a biased exponent of 31, which is infinity.
        if (biased > MaxExponent) return sign | (signBit ? infinity : largest);
        bits = static_cast<uint32_t>(biased) << mantissaBits | (static_cast<uint32_t>(units) & LowBits(mantissaBits));
    }
    return sign | bits;
}

double SrgbToLinear(double value) { return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); }

double LinearToSrgb(double value)
{
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(value > 0)) return 0;
    if (value >= 1) return 1;
    return value <= 0.0031308 ? value * 12.92 : 1.055 * std::pow(value, 1 / 2.4) - 0.055;
}

// Flipping the sign bit and subtracting it again borrows through the higher bits only if it was
// set: at width 8, 0xFF becomes 0x7F - 0x80 = -1, while 0x7F stays 127. The bits above width must
// be clear, and width must be at least 1.
int64_t SignExtend(uint64_t bits, uint32_t width)
{
    const uint64_t sign = uint64_t{1} << (width - 1);
    return static_cast<int64_t>((bits ^ sign) - sign);
}

} // namespace

// The field must already be shifted down to bit 0 with its neighbours masked off, as nothing is
// masked here.
double GpuDecodeChannel(GpuNumber number, uint64_t bits, uint32_t width)
{
    const double max = std::ldexp(1.0, static_cast<int>(width)) - 1;
    switch (number) {
    case Unorm: return bits / max;
    // Two's complement has one more negative code than positive ones: 0x80 in 8 bits is -128 /
    // 127, about -1.008, which the max brings to -1, the same value as 0x81.
    case Snorm: return std::max(-1.0, SignExtend(bits, width) / (std::ldexp(1.0, static_cast<int>(width) - 1) - 1));
    case Uint: return static_cast<double>(bits);
    case Sint: return static_cast<double>(SignExtend(bits, width));
    case Float:
        if (width == 32) return std::bit_cast<float>(static_cast<uint32_t>(bits));
        if (width == 16) return HalfToDouble(static_cast<uint32_t>(bits));
        // What the 5 exponent bits leave is mantissa: 6 bits of 11, or 5 bits of 10.
        return SmallFloatToDouble(static_cast<uint32_t>(bits), width - 5);
    // The shared exponent and depth with stencil describe a whole element, not a channel; the
    // element codec takes them apart itself.
    default: return 0;
    }
}

// Vulkan's conversions: normalised values to the nearest code, halves away from zero, after clamping to [0, 1] or
// [-1, 1].
uint64_t GpuEncodeChannel(GpuNumber number, double value, uint32_t width)
{
    const double max = std::ldexp(1.0, static_cast<int>(width)) - 1;
    // At width 8, max is 255 and half is 128: Snorm scales by 127, and Sint clamps to -128 to 127.
    const double half = std::ldexp(1.0, static_cast<int>(width) - 1);
    switch (number) {
    case Unorm:
        if (std::isnan(value)) return 0;
        // In 8 bits 0.5 becomes floor(127.5 + 0.5) = 128. The clamp has removed negative values,
        // so rounding halves up is rounding them away from zero.
        return static_cast<uint64_t>(std::floor(std::clamp(value, 0.0, 1.0) * max + 0.5));
    case Snorm: {
        if (std::isnan(value)) return 0;
        const double code = std::round(std::clamp(value, -1.0, 1.0) * (half - 1));
        // The mask cuts the sign-extended integer down to its field, so that it can be ORed in
        // beside its neighbours: -1 in 8 bits is -127, stored as 0x81. The code 0x80 is never
        // written.
        return static_cast<uint64_t>(static_cast<int64_t>(code)) & static_cast<uint64_t>(max);
    }
    // The cast drops a fraction instead of rounding it: in 8 bits 3.7 stores 3, and 300 stores
    // 255.
    case Uint: return static_cast<uint64_t>(std::clamp(value, 0.0, max));
    case Sint:
        return static_cast<uint64_t>(static_cast<int64_t>(std::clamp(value, -half, half - 1))) &
               static_cast<uint64_t>(max);
    case Float:
        if (width == 32) return std::bit_cast<uint32_t>(static_cast<float>(value));
        if (width == 16) return DoubleToSmallFloat(value, 10, true);
        return DoubleToSmallFloat(value, width - 5, false);
    default: return 0;
    }
}

bool GpuPixelFormat::Has(uint32_t component) const
{
    // The scan stops at channelCount because empty entries carry component 4 and would make every
    // shorter format seem to have an unused field.
    return std::any_of(channels.begin(), channels.begin() + channelCount,
                       [&](const GpuChannel& channel) { return channel.component == component; });
}

// The result points into a static table, so it stays valid for the whole run and is not the
// caller's to free.
const GpuPixelFormat* GpuFindFormat(uint32_t code)
{
    for (const GpuPixelFormat& format : Formats)
        if (format.code == code) return &format;
    return nullptr;
}

const GpuPixelFormat* GpuFindTextureFormat(uint32_t code)
{
    // These entries must be searched first: their codes are in the general table too, which would
    // answer with the render backend's layout.
    for (const GpuPixelFormat& format : TextureFormats)
        if (format.code == code) return &format;
    return GpuFindFormat(code);
}

uint32_t GpuByteChannelBits(const GpuPixelFormat& format)
{
    if (format.number == SharedExponent || format.number == Depth24Stencil8 || format.channelCount == 0) return 0;
    const uint32_t bits = format.channels[0].bits;
    if (bits % 8 != 0) return 0;
    // Alpha alone would fail the order test below, since its component is 3 and its index 0.
    if (format.channelCount == 1 && format.channels[0].component == A) return bits;
    for (uint32_t i = 0; i < format.channelCount; i++) {
        const GpuChannel channel = format.channels[i];
        // Each channel must sit at the index of its own component. The min lets an unused field
        // pass for alpha, so R8G8B8X8 gives 8 just as R8G8B8A8 does.
        if (channel.bits != bits || std::min<uint32_t>(channel.component, A) != i) return 0;
    }
    return bits;
}

// The result lists the fields from the lowest bit without gaps, and entries of width 0 come last,
// which the codec takes as the end of the element.
std::array<GpuChannel, 4> GpuSwappedChannels(const GpuPixelFormat& format, uint32_t swap)
{
    constexpr std::array<std::array<uint8_t, 4>, 4> Orders = {{{R, G, B, A}, {B, G, R, A}, {A, R, G, B}, {A, B, G, R}}};
    std::array<GpuChannel, 4> channels{};
    if (swap == 0 || format.number == Depth24Stencil8 || format.number == SharedExponent) return format.channels;
    if (swap == 1) {
        // R and B trade places, each field staying where it lies: code 12 (alpha at bit 0, then R, G, B) becomes
        // alpha, B, G, R, as the texture pipe pairs that code and swap with format 519, and so do its codes 60 and
        // 64.
        channels = format.channels;
        // With only one of the two there is nothing to exchange: R8 keeps its red instead of
        // turning into a blue that the format does not have.
        if (!format.Has(R) || !format.Has(B)) return channels;
        // R + B is 2, so the subtraction turns 0 into 2 and 2 into 0. Only the labels change, not
        // the widths: R5G6B5 becomes blue in bits 0-4, green in 5-10 and red in 11-15.
        for (uint32_t i = 0; i < format.channelCount; i++)
            if (channels[i].component == R || channels[i].component == B)
                channels[i].component = R + B - channels[i].component;
        return channels;
    }
    if (swap == 3) {
        // Only the used entries are reversed. Turning round all four would put the empty ones of a
        // shorter format first, and the codec would stop before reading a field.
        for (uint32_t i = 0; i < format.channelCount; i++)
            channels[i] = format.channels[format.channelCount - 1 - i];
        return channels;
    }
    // Unused fields count as alpha: they stand where alpha would.
    const auto widthOf = [&](uint8_t component) -> std::optional<GpuChannel> {
        for (uint32_t i = 0; i < format.channelCount; i++) {
            const GpuChannel channel = format.channels[i];
            if (channel.component == component || (component == A && channel.component == X)) return channel;
        }
        return std::nullopt;
    };
    // The count moves on only for a channel that the format has, so a missing one leaves no gap:
    // under swap 2, R8G8B8A8 becomes A, R, G, B, while R5G6B5 stays R, G, B.
    uint32_t count = 0;
    for (const uint8_t component : Orders[swap & 3])
        if (const auto channel = widthOf(component)) channels[count++] = *channel;
    return channels;
}

std::array<GpuChannel, 4> GpuFillChannels(const GpuPixelFormat& format)
{
    std::array<GpuChannel, 4> channels = format.channels;
    if (format.number == Depth24Stencil8 || format.number == SharedExponent) return channels;
    // The min ranks an unused field with alpha, so either comes last. Code 12 goes from A, R, G, B
    // to R, G, B, A, which takes its alpha from bit 0 to bit 15.
    std::stable_sort(channels.begin(), channels.begin() + format.channelCount,
                     [](GpuChannel a, GpuChannel b) { return std::min(a.component, A) < std::min(b.component, A); });
    return channels;
}

std::array<std::byte, 16> GpuMoveChannels(std::span<const std::byte> element, const std::array<GpuChannel, 4>& from,
                                          const std::array<GpuChannel, 4>& to)
{
    const auto places = [](const std::array<GpuChannel, 4>& channels) {
        // Five slots cover components 0 to 4. Empty entries write a width of 0 into slot 4, which
        // harms nothing, because the formats with an unused field fill all four entries.
        std::array<std::pair<uint32_t, uint32_t>, 5> at{}; // first bit and width, by component
        uint32_t shift = 0;
        for (const GpuChannel& channel : channels) {
            at[channel.component] = {shift, channel.bits};
            shift += channel.bits;
        }
        return at;
    };
    const auto source = places(from), target = places(to);
    const uint64_t bits = BitsOf(element);
    uint64_t moved = 0;
    for (uint32_t c = 0; c < source.size(); c++) {
        // A component that either side lacks has width 0 and is dropped, leaving zeros in the
        // target. Where the widths differ, the low bits are kept and nothing is rescaled.
        const uint32_t width = std::min(source[c].second, target[c].second);
        // Moving 0x0001 of code 12 into its fill order takes alpha from bit 0 to bit 15 and gives
        // 0x8000.
        if (width != 0) moved |= (bits >> source[c].first & (Bit64(width) - 1)) << target[c].first;
    }
    std::array<std::byte, 16> result{};
    std::memcpy(result.data(), &moved, sizeof moved);
    return result;
}

namespace {

// Three 9-bit mantissas under one 5-bit exponent of bias 15, as Vulkan encodes them: the exponent from the largest
// channel, one higher when that channel's mantissa would round up to 512; each mantissa rounded to nearest.
uint32_t EncodeSharedExponent(const std::array<double, 4>& value)
{
    constexpr double Largest = 65408; // 511 x 2^7
    std::array<double, 3> channels;
    for (uint32_t i = 0; i < channels.size(); i++)
        channels[i] = std::isnan(value[i]) ? 0 : std::clamp(value[i], 0.0, Largest);
    const double largest = std::ranges::max(channels);
    // Zero is kept from ilogb, whose answer for it is no usable exponent. The floor of -16 is
    // where the stored exponent reaches 0.
    const int power = largest > 0 ? std::max(std::ilogb(largest), -16) : -16;
    int exponent = power + 16;
    // A largest channel of 1.0 has power 0, so exponent 16 and mantissa 256. For 1.999 the
    // mantissa would round to 512, so the exponent becomes 17 and the mantissa 256. At the upper
    // clamp, exponent 31 with mantissa 511 still fits.
    if (std::floor(largest / std::ldexp(1.0, power - 8) + 0.5) > 511) exponent++;
    uint32_t word = static_cast<uint32_t>(exponent) << 27;
    // All three channels share the step 2^(exponent - 24), where 24 is the bias of 15 plus 9
    // mantissa bits: (1, 0.5, 0) stores 256, 128 and 0 under exponent 16.
    for (uint32_t i = 0; i < channels.size(); i++)
        word |= static_cast<uint32_t>(std::floor(channels[i] / std::ldexp(1.0, exponent - 24) + 0.5)) << (9 * i);
    return word;
}

} // namespace

// The layout's format must not be null, which a lookup of an unknown code returns.
GpuTexel GpuDecodeElement(const GpuElementFormat& layout, std::span<const std::byte> element)
{
    const GpuPixelFormat& format = *layout.format;
    const uint64_t bits = BitsOf(element);
    GpuTexel texel{.isInteger = format.IsInteger()};
    // Components that the format lacks keep these values, so R8G8 reads as (r, g, 0, 1).
    texel.value = {0, 0, 0, 1};

    if (format.number == SharedExponent) {
        // The mantissas are integers with no implicit leading one, so their 9 bits come off along
        // with the bias: exponent 16 and mantissa 256 give 256 x 2^-8 = 1.
        const int exponent = static_cast<int>(GetField<27, 31>(static_cast<uint32_t>(bits))) - 15 - 9;
        for (uint32_t i = 0; i < 3; i++)
            texel.value[i] = std::ldexp(static_cast<double>((bits >> (9 * i)) & LowBits(9)), exponent);
        return texel;
    }
    if (format.number == Depth24Stencil8) {
        // Depth arrives where red would be, as a fraction of 0xFFFFFF, and stencil where green
        // would be, as a plain number from 0 to 255.
        texel.value = {(bits & LowBits(24)) / double(LowBits(24)), static_cast<double>((bits >> 24) & 0xFF), 0, 1};
        return texel;
    }
    if (format.bytes > 8) {
        // 32-bit channels, one word each.
        for (uint32_t i = 0; i < format.channelCount; i++) {
            uint32_t word;
            std::memcpy(&word, element.data() + 4 * i, sizeof(word));
            texel.value[format.channels[i].component] = GpuDecodeChannel(format.number, word, 32);
        }
        return texel;
    }

    uint32_t shift = 0;
    for (const GpuChannel& channel : GpuSwappedChannels(format, layout.swap)) {
        // The stop must come before the next shift: after both channels of R32G32 shift is 64, and
        // shifting a 64-bit value that far is undefined.
        if (channel.bits == 0) break;
        const uint64_t field = (bits >> shift) & ((uint64_t{1} << channel.bits) - 1);
        shift += channel.bits;
        // The shift has already moved past the unused field, which matters when a swap puts it
        // below the colours.
        if (channel.component == X) continue;
        double value = GpuDecodeChannel(format.number, field, channel.bits);
        if (layout.srgb && channel.component != A) value = SrgbToLinear(value);
        texel.value[channel.component] = value;
    }
    return texel;
}

// The format's number alone picks the conversion; texel.isInteger is not read. Bytes past the
// element's own size come back as zero.
std::array<std::byte, 16> GpuEncodeElement(const GpuElementFormat& layout, const GpuTexel& texel)
{
    const GpuPixelFormat& format = *layout.format;
    std::array<std::byte, 16> element{};
    uint64_t bits = 0;

    if (format.number == SharedExponent || format.number == Depth24Stencil8) {
        if (format.number == Depth24Stencil8)
            bits = GpuEncodeChannel(Unorm, texel.value[0], 24) | GpuEncodeChannel(Uint, texel.value[1], 8) << 24;
        else
            bits = EncodeSharedExponent(texel.value);
    } else if (format.bytes > 8) {
        for (uint32_t i = 0; i < format.channelCount; i++) {
            const auto word =
                static_cast<uint32_t>(GpuEncodeChannel(format.number, texel.value[format.channels[i].component], 32));
            std::memcpy(element.data() + 4 * i, &word, sizeof(word));
        }
        // Returns before the common copy at the end, which would overwrite the first two words
        // with the zeros still in bits.
        return element;
    } else {
        uint32_t shift = 0;
        for (const GpuChannel& channel : GpuSwappedChannels(format, layout.swap)) {
            if (channel.bits == 0) break;
            uint64_t field = 0;
            if (channel.component == X) {
                field = (uint64_t{1} << channel.bits) - 1; // unused bits read back as ones
            } else {
                double value = texel.value[channel.component];
                if (layout.srgb && channel.component != A) value = LinearToSrgb(value);
                field = GpuEncodeChannel(format.number, value, channel.bits);
            }
            // Each field has been clamped or masked to its width by now, so the OR cannot disturb
            // a neighbour.
            bits |= field << shift;
            shift += channel.bits;
        }
    }
    std::memcpy(element.data(), &bits, std::min<size_t>(format.bytes, sizeof(bits)));
    return element;
}
