// The texture unit of the stand-in GPU: how a unit that samples a texture finds its texels, in memory or in GMEM, and
// filters them. The 3D blit draws and the 2D engine's texture source read their textures through it, and a shader's
// sampling can too: a caller that decodes texels its own way takes the taps and the elements, one that takes the
// surface model's texels takes them filtered.
#pragma once

#include "krn/gpu_surface.h"
#include "krn/gpu_targets.h"

#include <array>
#include <vector>

// A texture as its unit finds it. For one in GMEM the address is an offset in GMEM.
struct GpuTextureDesc {
    GpuSurfaceDesc surface;
    uint32_t width = 0, height = 0; // texels; a texture in GMEM counts them from the bin's corner
    bool inGmem = false;
};

// One texel that a filter reads, and its weight.
struct GpuTap {
    int32_t x = 0, y = 0;
    double weight = 1;
};

// The four texel centres nearest to (u, v), in texels, with bilinear weights in double precision; unclamped.
std::array<GpuTap, 4> GpuBilinearTaps(double u, double v);
// The texel under (u, v), unclamped.
GpuTap GpuNearestTap(double u, double v);

// Texels whose elements the surface model does not hold one to a texel (YCbCr planes): they come decoded.
class GpuTexelPlanes {
public:
    virtual ~GpuTexelPlanes() = default;
    virtual GpuTexel Read(int32_t x, int32_t y) const = 0;
};

class GpuTextureUnit {
public:
    // `planes`, when given, outlives the unit and reads its texels.
    GpuTextureUnit(GpuMemory& memory, const std::vector<std::byte>& gmem, const GpuBin& bin, const GpuTextureDesc& desc,
                   const GpuTexelPlanes* planes = nullptr);

    const GpuTextureDesc& Desc() const { return m_desc; }
    uint32_t ElementBytes() const { return m_surface.ElementBytes(); } // of one sample

    // The texel that a fetch at (x, y) reaches: clamped to the texture's edges. A texture in GMEM holds the bin, its
    // texels at the screen's coordinates, so its edges count from the bin's corner, and it clamps to the bin's edges
    // too when the bin has a size.
    std::pair<uint32_t, uint32_t> Clamp(int64_t x, int64_t y) const;

    // `count` samples of the texel that a fetch at (x, y) reaches, from sample `first`. A texel of a texture in GMEM
    // must lie in GMEM: a stream that puts it beyond faults.
    void ReadSamples(int64_t x, int64_t y, uint32_t first, uint32_t count, std::span<std::byte> bytes) const;
    // Sample 0, as the surface model decodes it.
    GpuTexel Fetch(int64_t x, int64_t y) const;
    // The mean of the samples; integer texels keep sample 0.
    GpuTexel Resolved(int64_t x, int64_t y) const;
    // Bilinear between the four nearest texel centres, each clamped as a fetch is; of the resolved texels with
    // `resolves`.
    GpuTexel Filter(double u, double v, bool resolves) const;

private:
    const std::vector<std::byte>& m_gmem;
    GpuBin m_bin;
    GpuTextureDesc m_desc;
    GpuSurface m_surface;
    const GpuTexelPlanes* m_planes;
    GpuRect m_edges;
};
