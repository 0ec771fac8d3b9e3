// A whole surface unpacked into floats, for the CPU operations that work on colours rather than on formats.
#pragma once

#include "blt/core/device.h"

using BltFloatColor = std::array<float, BltChannelCount>;

// Holds the padded surface, untiled: row by row, column by column, sample by sample.
class BltSwSurface {
public:
    BltSwSurface(const BltDevice& device, const BltSurface& surface) : m_device(device), m_surface(surface) {}

    static uint64_t ElementCount(const BltSurface& surface)
    {
        return uint64_t{surface.paddedHeight} * surface.paddedWidth * surface.samples;
    }

    BltResult Allocate() { return m_data.Allocate(m_device.SysMem(), ElementCount(m_surface)); }

    // False when an element cannot be read or written. In raw mode the floats hold the elements' bits.
    bool LoadSurfaceData(bool raw);
    bool SaveSurfaceData(bool raw) const;

    std::span<const BltFloatColor> Data() const { return m_data; }
    BltFloatColor& At(uint32_t row, uint32_t column) const
    {
        return m_data[(size_t{row} * m_surface.paddedWidth + column) * m_surface.samples];
    }

private:
    template <typename Visit>
    bool ForEachElement(const Visit& visit) const;

    const BltDevice& m_device;
    const BltSurface& m_surface;
    BltArray<BltFloatColor> m_data;
};
