// Turns one slice of one plane of an image into a picture that a person can look at, and writes it as a TGA file.
#pragma once

#include "common/pixel_format.h"

#include <cstdio>
#include <span>

struct ZelSettings;

class ZelDumpPicture {
public:
    // Blue, green, red and alpha bytes.
    using Pixel = std::array<uint8_t, 4>;

    ZelDumpPicture(const ZelSettings& settings, _ZPXPIXELFORMAT imageFormat, _ZPXPIXELFORMAT planeFormat);

    // The format in which Convert wants the slice.
    _ZPXPIXELFORMAT ReadFormat() const { return m_readFormat; }

    // The slice has one element of the read format for each pixel.
    void Convert(const void* slice, std::span<Pixel> pixels) const;

    static void WriteTga(FILE* file, uint32_t width, uint32_t height, std::span<const Pixel> pixels);

private:
    const ZelSettings& m_settings;
    _ZPXPIXELFORMAT m_readFormat = ZPX_FORMAT_B8G8R8A8_UNORM;
};
