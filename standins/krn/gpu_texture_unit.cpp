/*
 * Turns texel coordinates into texels. Filtering weighs four taps; each tap is clamped to the
 * edges set at construction, so callers may pass coordinates outside the texture. The raw bytes
 * then come through the surface model, or straight from GMEM, and are decoded under the surface's
 * format. When planes are given, texels come from them instead and raw reads throw a GpuSkip.
 */
#include "krn/gpu_texture_unit.h"

#include "krn/gpu_fault.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

namespace {

// Far beyond any texture, and inside an int32_t.
int32_t Whole(double at) { return static_cast<int32_t>(std::clamp(std::floor(at), -0x1p30, 0x1p30)); }

} // namespace

std::array<GpuTap, 4> GpuBilinearTaps(double u, double v)
{
    // Texel centres lie at half coordinates. With u = 2.25, x is 1.75, so columns 1 and 2 weigh
    // 0.25 and 0.75; with u = 0.25 the left tap is column -1, which the unit clamps later.
    const double x = u - 0.5, y = v - 0.5;
    const double x0 = std::floor(x), y0 = std::floor(y);
    const double fx = x - x0, fy = y - y0;
    std::array<GpuTap, 4> taps;
    for (int32_t dy = 0; dy < 2; dy++)
        for (int32_t dx = 0; dx < 2; dx++)
            taps[2 * dy + dx] = {Whole(x0) + dx, Whole(y0) + dy, (dx != 0 ? fx : 1 - fx) * (dy != 0 ? fy : 1 - fy)};
    return taps;
}

GpuTap GpuNearestTap(double u, double v) { return {Whole(u), Whole(v), 1}; }

GpuTextureUnit::GpuTextureUnit(GpuMemory& memory, const std::vector<std::byte>& gmem, const GpuBin& bin,
                               const GpuTextureDesc& desc, const GpuTexelPlanes* planes)
    : m_gmem(gmem), m_bin(bin), m_desc(desc), m_surface(memory, desc.surface), m_planes(planes)
{
    // A texture in GMEM is addressed in the bin's coordinates, so its first texel is the bin's
    // corner. A zero width or height counts as 1, as Clamp needs a non-empty range.
    const uint32_t x0 = desc.inGmem ? bin.x : 0, y0 = desc.inGmem ? bin.y : 0;
    m_edges = {x0, y0, x0 + std::max(desc.width, 1u), y0 + std::max(desc.height, 1u)};
    if (desc.inGmem && bin.width != 0 && bin.height != 0) {
        const GpuRect clamped = m_edges.Intersect({bin.x, bin.y, bin.x + bin.width, bin.y + bin.height});
        // An empty intersection would leave Clamp with its upper bound below its lower one.
        if (!clamped.IsEmpty()) m_edges = clamped;
    }
}

std::pair<uint32_t, uint32_t> GpuTextureUnit::Clamp(int64_t x, int64_t y) const
{
    return {static_cast<uint32_t>(std::clamp<int64_t>(x, m_edges.x0, m_edges.x1 - 1)),
            static_cast<uint32_t>(std::clamp<int64_t>(y, m_edges.y0, m_edges.y1 - 1))};
}

void GpuTextureUnit::ReadSamples(int64_t x, int64_t y, uint32_t first, uint32_t count, std::span<std::byte> bytes) const
{
    if (m_planes != nullptr) throw GpuSkip{"the elements of a YCbCr texture"};
    const auto [column, row] = Clamp(x, y);
    if (!m_desc.inGmem) return m_surface.ReadSamples(column, row, first, count, bytes);
    // GMEM holds the bin alone, so its rows count from the bin's corner.
    const GpuSurfaceDesc& surface = m_desc.surface;
    const uint64_t pixelBytes = uint64_t{ElementBytes()} * surface.samples;
    // The min keeps the unsigned differences from wrapping below the bin's corner. With the bin at
    // x = 32, column 40 of a 4-byte, single-sampled texture lies 32 bytes into its row.
    const uint64_t at = surface.address + uint64_t{row - std::min(row, m_bin.y)} * surface.pitch +
                        uint64_t{column - std::min(column, m_bin.x)} * pixelBytes + uint64_t{first} * ElementBytes();
    const uint64_t size = uint64_t{count} * ElementBytes();
    if (at + size > m_gmem.size())
        throw GpuFault{GpuFormat("texel (%u,%u) of a texture at GMEM 0x%" PRIx64 " beyond GMEM's %zu bytes", column,
                                 row, surface.address, m_gmem.size())};
    std::memcpy(bytes.data(), m_gmem.data() + at, size);
}

GpuTexel GpuTextureUnit::Fetch(int64_t x, int64_t y) const
{
    if (m_planes != nullptr) {
        const auto [column, row] = Clamp(x, y);
        return m_planes->Read(static_cast<int32_t>(column), static_cast<int32_t>(row));
    }
    std::array<std::byte, 16> element;
    ReadSamples(x, y, 0, 1, std::span(element).first(ElementBytes()));
    return m_surface.Decode(std::span(element).first(ElementBytes()));
}

GpuTexel GpuTextureUnit::Resolved(int64_t x, int64_t y) const
{
    const uint32_t samples = m_desc.surface.samples, bytes = ElementBytes();
    if (m_planes != nullptr || samples == 1) return Fetch(x, y);
    // Room for 16 samples of 16 bytes each.
    std::array<std::byte, 16 * 16> element;
    ReadSamples(x, y, 0, samples, element);
    GpuTexel sum = m_surface.Decode(std::span(element).first(bytes));
    // Sample 0 stands for the whole texel.
    if (sum.isInteger) return sum; // integer samples are not averaged
    for (uint32_t s = 1; s < samples; s++) {
        const GpuTexel texel = m_surface.Decode(std::span(element).subspan(s * bytes, bytes));
        for (uint32_t c = 0; c < 4; c++)
            sum.value[c] += texel.value[c];
    }
    // The mean is taken over decoded components, not raw bits.
    for (double& value : sum.value)
        value /= samples;
    return sum;
}

GpuTexel GpuTextureUnit::Filter(double u, double v, bool resolves) const
{
    GpuTexel result;
    result.value = {0, 0, 0, 0};
    for (const GpuTap& tap : GpuBilinearTaps(u, v)) {
        const GpuTexel texel = resolves ? Resolved(tap.x, tap.y) : Fetch(tap.x, tap.y);
        // The four weights add up to 1, so the sum needs no division.
        for (uint32_t c = 0; c < 4; c++)
            result.value[c] += tap.weight * texel.value[c];
    }
    return result;
}
