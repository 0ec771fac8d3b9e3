// The format layer of the stand-in GPU: one table of the hardware's colour, texture and render-target format codes,
// and the one rule by which a channel and an element convert, which the surface model, the render targets, the 2D
// engine, the resolve engine and the 3D blit draws all read. Nothing here comes from the driver.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

enum class GpuNumber : uint8_t { Unorm, Snorm, Uint, Sint, Float, SharedExponent, Depth24Stencil8 };

// One channel as it lies in an element, from the lowest bit up. Component 0-3 is R, G, B, A; 4 is an unused field.
struct GpuChannel {
    uint8_t component = 4;
    uint8_t bits = 0;

    bool operator==(const GpuChannel&) const = default;
};

// A format code of the render backend, the 2D engine or the texture pipe, with its channels in the order that
// component swap code 0 gives.
struct GpuPixelFormat {
    uint32_t code = 0;
    const char* name = "";
    uint8_t bytes = 0;
    GpuNumber number = GpuNumber::Unorm;
    std::array<GpuChannel, 4> channels{};
    uint8_t channelCount = 0;
    bool isTextureOnly = false; // a code or layout of the texture pipe that no render target or 2D surface takes

    bool IsInteger() const { return number == GpuNumber::Uint || number == GpuNumber::Sint; }
    bool Has(uint32_t component) const;
};

// Null for a code that the stand-in does not know (compressed, YCbCr, or unnamed).
const GpuPixelFormat* GpuFindFormat(uint32_t code);
// A code as a texture descriptor names it: the texture pipe lays out codes 60 and 64 with alpha at bit 0, then R, G,
// B, where the render backend keeps alpha on top; every other code as GpuFindFormat gives it.
const GpuPixelFormat* GpuFindTextureFormat(uint32_t code);

// The width of each channel of a format whose channels are all of one number and one width of whole bytes, in the
// order R, G, B, A from the lowest byte (an unused field in alpha's place), or alpha alone: a unit may reach such a
// format channel by channel in its own bytes. 0 for any other format.
uint32_t GpuByteChannelBits(const GpuPixelFormat& format);

// One channel of `width` bits, by Vulkan's rules of conversion: normalised values to the nearest code (halves away
// from zero) after clamping to [0, 1] or [-1, 1], the most negative signed code read as -1; integers clamped to the
// field; 16-, 11- and 10-bit floats rounded to nearest with ties to even. This is the one rule of every unit.
uint64_t GpuEncodeChannel(GpuNumber number, double value, uint32_t width);
double GpuDecodeChannel(GpuNumber number, uint64_t bits, uint32_t width);

// The YCbCr formats of 4:2:0 planes, whose chroma lies at half the width and half the height: Y, then Cb and Cr side
// by side (142) or the other way round (143), or Y, Cb and Cr in three planes of one byte (144). A plane's element is
// R8 or R8G8.
constexpr uint32_t GpuTwoPlanes420 = 142, GpuTwoPlanes420CrCb = 143, GpuThreePlanes420 = 144;
constexpr uint32_t GpuPlaneR8 = 3, GpuPlaneR8G8 = 15;
constexpr bool GpuIsPlanar420(uint32_t code) { return code >= GpuTwoPlanes420 && code <= GpuThreePlanes420; }

// The channels of an element under a component swap code: 0 keeps R, G, B, A; 1 exchanges R and B in place; 2 moves
// A in front of R, G, B; 3 reverses the order. Each channel keeps its width.
std::array<GpuChannel, 4> GpuSwappedChannels(const GpuPixelFormat& format, uint32_t swap);

// The channels as a fill value holds them: R, G, B, then alpha or an unused field, from the lowest bit, each of its
// own width. Only code 12, whose alpha lies at bit 0, differs from its own order.
std::array<GpuChannel, 4> GpuFillChannels(const GpuPixelFormat& format);

// The bits of an element of at most 8 bytes laid out as `from`, each channel moved to where `to` keeps it.
std::array<std::byte, 16> GpuMoveChannels(std::span<const std::byte> element, const std::array<GpuChannel, 4>& from,
                                          const std::array<GpuChannel, 4>& to);

// One texel, with its components in R, G, B, A order. Integer formats carry exact integers; the others carry the
// value that the channel encodes (normalised, float, or linear for sRGB).
struct GpuTexel {
    std::array<double, 4> value{0, 0, 0, 1};
    bool isInteger = false;
};

// A format as a unit reads it: its code's channels under a component swap, sRGB or not.
struct GpuElementFormat {
    const GpuPixelFormat* format = nullptr;
    uint32_t swap = 0;
    bool srgb = false;
};

// The element codec: a texel to the bits of one element (at most 16 bytes) and back, each channel by the one rule of
// GpuEncodeChannel and GpuDecodeChannel, sRGB through the standard curve, R9G9B9E5 and depth with stencil by their own.
std::array<std::byte, 16> GpuEncodeElement(const GpuElementFormat& format, const GpuTexel& texel);
GpuTexel GpuDecodeElement(const GpuElementFormat& format, std::span<const std::byte> element);
