#include "core/objects/resources/dump_picture.h"

#include "core/objects/formats/format_utils.h"
#include "platform/settings/settings.h"

#include <cmath>
#include <cstring>

namespace {

using Pixel = ZelDumpPicture::Pixel;

struct TgaHeader {
    uint8_t idLength = 0;
    uint8_t colorMapType = 0;
    uint8_t imageType = 2; // uncompressed true colour
    uint8_t colorMap[5] = {};
    uint16_t origin[2] = {};
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t bitsPerPixel = 32;
    uint8_t descriptor = 0;
};
static_assert(sizeof(TgaHeader) == 18 && offsetof(TgaHeader, width) == 12);

Pixel OpaquePixel(float red, float green, float blue)
{
    Pixel pixel;
    ZelFormatUtils::ConvertTo(ZPX_FORMAT_B8G8R8A8_UNORM, ZelColor::FromFloats(red, green, blue, 1), pixel.data());
    return pixel;
}

ZelColor ColorAt(_ZPXPIXELFORMAT format, const void* slice, size_t index)
{
    ZelColor color;
    ZelFormatUtils::ConvertFrom(format, static_cast<const uint8_t*>(slice) + index * ZpxBytesPerElement(format), color);
    return color;
}

// Perspective crowds most depths just below the largest, so two narrow bands there get colours of their own:
// magenta to yellow, yellow to cyan, and cyan to blue.
void DrawDepth(const ZelSettings& settings, const void* slice, std::span<Pixel> pixels)
{
    const auto depthAt = [slice](size_t i) { return ColorAt(ZPX_FORMAT_R32G32B32A32_FLOAT, slice, i).Float(0); };
    float min = INFINITY;
    float max = -INFINITY;
    for (size_t i = 0; i < pixels.size(); i++) {
        min = std::min(min, depthAt(i));
        max = std::max(max, depthAt(i));
    }
    const float top = max - settings.DumpDepthTopBand * (max - min);
    const float second = top - settings.DumpDepthSecondBand * (max - min);

    for (size_t i = 0; i < pixels.size(); i++) {
        const float depth = depthAt(i);
        const auto between = [depth](float from, float to) { return (depth - from) / (to - from); };
        if (depth <= second) {
            pixels[i] = OpaquePixel(1, between(min, second), 1 - between(min, second));
        } else if (depth <= top) {
            pixels[i] = OpaquePixel(1 - between(second, top), 1, between(second, top));
        } else {
            pixels[i] = OpaquePixel(0, 1 - between(top, max), 1);
        }
    }
}

// The largest value of the slice is drawn at full brightness.
void DrawIntegers(_ZPXPIXELFORMAT format, const void* slice, std::span<Pixel> pixels)
{
    const auto valueAt = [&](size_t i) {
        ZelColor color = ColorAt(format, slice, i);
        ZelFormatUtils::ConvertDataType(color, ZelColorTypeFloat);
        return std::array{color.Float(0), color.Float(1), color.Float(2)};
    };
    float largest = 1;
    for (size_t i = 0; i < pixels.size(); i++) {
        const auto [red, green, blue] = valueAt(i);
        largest = std::max({largest, red, green, blue});
    }
    for (size_t i = 0; i < pixels.size(); i++) {
        const auto [red, green, blue] = valueAt(i);
        pixels[i] = OpaquePixel(red / largest, green / largest, blue / largest);
    }
}

// A plane of one component is grey. Interleaved chroma shows Cb as blue and Cr as red.
void DrawVideoPlane(_ZPXPIXELFORMAT format, const void* slice, std::span<Pixel> pixels)
{
    const uint32_t size = ZpxBytesPerElement(format);
    const auto* element = static_cast<const uint8_t*>(slice);
    for (Pixel& pixel : pixels) {
        // The most significant byte of a component is its last.
        const uint8_t last = element[size - 1];
        if (IsAnyOf(format, ZPX_FORMAT_PLANE_CBCR8, ZPX_FORMAT_PLANE_CBCR16)) {
            pixel = {element[size / 2 - 1], 0, last, UINT8_MAX};
        } else if (format == ZPX_FORMAT_PLANE_CRCB8) {
            pixel = {last, 0, element[0], UINT8_MAX};
        } else {
            pixel = {last, last, last, UINT8_MAX};
        }
        element += size;
    }
}

} // namespace

ZelDumpPicture::ZelDumpPicture(const ZelSettings& settings, _ZPXPIXELFORMAT imageFormat, _ZPXPIXELFORMAT planeFormat)
    : m_settings(settings)
{
    if (ZpxIsMultiPlanar(imageFormat)) m_readFormat = planeFormat;
    if (ZpxHasDepth(planeFormat) && settings.DumpDepthFalseColor) m_readFormat = ZPX_FORMAT_R32G32B32A32_FLOAT;
    if (ZpxIsUint(planeFormat)) m_readFormat = ZPX_FORMAT_R32G32B32A32_UINT;
    if (ZpxIsSint(planeFormat)) m_readFormat = ZPX_FORMAT_R32G32B32A32_SINT;
}

void ZelDumpPicture::Convert(const void* slice, std::span<Pixel> pixels) const
{
    switch (m_readFormat) {
    case ZPX_FORMAT_B8G8R8A8_UNORM: std::memcpy(pixels.data(), slice, pixels.size_bytes()); break;
    case ZPX_FORMAT_R32G32B32A32_FLOAT: DrawDepth(m_settings, slice, pixels); break;
    case ZPX_FORMAT_R32G32B32A32_UINT:
    case ZPX_FORMAT_R32G32B32A32_SINT: DrawIntegers(m_readFormat, slice, pixels); break;
    default: DrawVideoPlane(m_readFormat, slice, pixels);
    }
}

void ZelDumpPicture::WriteTga(FILE* file, uint32_t width, uint32_t height, std::span<const Pixel> pixels)
{
    const TgaHeader header = {.width = static_cast<uint16_t>(width), .height = static_cast<uint16_t>(height)};
    std::fwrite(&header, sizeof(header), 1, file);
    std::fwrite(pixels.data(), sizeof(Pixel), pixels.size(), file);
}
