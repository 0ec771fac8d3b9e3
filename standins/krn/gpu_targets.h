// The render targets as the render backend finds them in its registers, and access to their pixels in memory or in
// GMEM. The resolve engine and the blit draws share them.
#pragma once

#include "krn/gpu_memory.h"
#include "krn/gpu_register_file.h"

#include <string>
#include <vector>

enum class GpuPlace { Memory, Gmem };

// One plane of one layer. Samples of a pixel lie side by side, in memory as in GMEM.
struct GpuTarget {
    GpuPlace place = GpuPlace::Memory;
    uint64_t address = 0; // an offset in GMEM
    uint32_t pitch = 0;   // bytes from one row to the next
    uint32_t bytes = 0;   // of one sample; 0 for a format that is not known
    uint32_t samples = 1;
    uint32_t format = 0;        // the colour format code, or the depth buffer's
    uint32_t surfaceFormat = 0; // the code by which the surface model knows the format
    uint32_t swap = 0;          // the colour target's component order
    bool isMacrotiled = false;
    bool isCompressed = false;
    uint64_t flagAddress = 0; // of a compressed target in memory
    uint32_t flagPitch = 0;
    uint32_t highestBankBit = 13;

    uint32_t PixelBytes() const { return bytes * samples; }
    std::string Name() const;
    const char* Obstacle() const; // null when its pixels can be reached
};

// Exclusive ends.
struct GpuRect {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    // From a register pair that holds the inclusive corners in 14 bits each, x low.
    static GpuRect FromCorners(uint32_t first, uint32_t last);

    bool IsEmpty() const { return x1 <= x0 || y1 <= y0; }
    uint32_t Width() const { return x1 - x0; }
    uint32_t Height() const { return y1 - y0; }
    GpuRect Intersect(const GpuRect& other) const;
    std::string Name() const;
};

// GMEM holds one bin, which the bin-offset and bin-size registers place. Bit 17 of the bin size puts the render targets
// in memory; GMEM keeps the bin's place and size all the same.
struct GpuBin {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    bool targetsInMemory = false;

    static GpuBin From(GpuRegisterFile& registers);
};

constexpr uint32_t GpuColorTargetCount = 8;

// The highest bank bit of the macrotile swizzle, as the static state set it for the context.
uint32_t GpuHighestBankBit(GpuRegisterFile& registers);

GpuTarget GpuColorTarget(GpuRegisterFile& registers, uint32_t index, uint32_t samples);
// The resolve buffer of the resolve engine; its format is that of the render target it pairs with.
GpuTarget GpuResolveBuffer(GpuRegisterFile& registers, const GpuTarget& renderTarget, uint32_t samples);
// These lie in GMEM unless the bin puts the render targets in memory. Their registers give no tiling: in memory they
// are macrotiled, as every depth and stencil image is.
GpuTarget GpuDepthTarget(GpuRegisterFile& registers, uint32_t samples, const GpuBin& bin);
GpuTarget GpuStencilTarget(GpuRegisterFile& registers, uint32_t samples, const GpuBin& bin);

class GpuSurface;

// Rows of a rectangle of a target. A target in GMEM must lie inside the bin, if a bin size is set, and inside GMEM: a
// stream that breaks either faults.
class GpuPixels {
public:
    GpuPixels(GpuMemory& memory, std::vector<std::byte>& gmem, const GpuBin& bin);

    void Check(const GpuTarget& target, const GpuRect& rect) const;
    void ReadRow(const GpuTarget& target, const GpuRect& rect, uint32_t y, std::span<std::byte> row);
    void WriteRow(const GpuTarget& target, const GpuRect& rect, uint32_t y, std::span<const std::byte> row);

private:
    void AccessElements(const GpuTarget& target, const GpuRect& rect, uint32_t y, std::span<std::byte> row,
                        bool writes);
    bool MoveMacrotiledRow(const GpuTarget& target, GpuSurface* flagged, const GpuRect& rect, uint32_t y,
                           std::span<std::byte> row, bool writes);
    uint64_t RowAddress(const GpuTarget& target, const GpuRect& rect, uint32_t y) const;

    GpuMemory& m_memory;
    std::vector<std::byte>& m_gmem;
    GpuBin m_bin;
    std::vector<std::byte> m_flags; // of the row at hand, kept to spare an allocation per row
};
