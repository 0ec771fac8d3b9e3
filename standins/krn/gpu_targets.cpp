#include "krn/gpu_targets.h"

#include "krn/gpu_fault.h"

#include <cinttypes>

namespace {

constexpr uint32_t PitchUnit = 64;
constexpr uint32_t DirectBinSize = Bit(17);
constexpr uint32_t BinWidthUnit = 32;
constexpr uint32_t BinHeightUnit = 16;

// Colour info word: bits 8-9 say where the target lies.
constexpr uint32_t TileModeGmem = 2;
constexpr uint32_t TileModeMacrotiled = 3;

// Render-backend colour formats ascend with the size of an element.
uint32_t ColorBytes(uint32_t format)
{
    constexpr struct {
        uint32_t first, last, bytes;
    } Ranges[] = {{2, 6, 1}, {8, 25, 2}, {33, 33, 3}, {48, 76, 4}, {96, 105, 8}, {130, 132, 16}};
    for (const auto& range : Ranges)
        if (format >= range.first && format <= range.last) return range.bytes;
    return 0;
}

// The depth buffer's format code: 4 a 32-bit depth, 2 depth in 24 bits with stencil in the top byte, 1 16-bit depth.
uint32_t DepthBytes(uint32_t code)
{
    switch (code) {
    case 1: return 2;
    case 2:
    case 4: return 4;
    default: return 0;
    }
}

} // namespace

std::string GpuTarget::Name() const
{
    return place == GpuPlace::Gmem ? GpuFormat("GMEM 0x%" PRIx64, address) : GpuFormat("0x%" PRIx64, address);
}

const char* GpuTarget::Obstacle() const
{
    if (bytes == 0) return "unknown format";
    if (place == GpuPlace::Memory && isMacrotiled) return "macrotiled memory surface";
    if (place == GpuPlace::Memory && isCompressed) return "flag-compressed memory surface";
    return nullptr;
}

GpuRect GpuRect::FromCorners(uint32_t first, uint32_t last)
{
    return {GetField<0, 13>(first), GetField<16, 29>(first), GetField<0, 13>(last) + 1, GetField<16, 29>(last) + 1};
}

GpuRect GpuRect::Intersect(const GpuRect& other) const
{
    return {std::max(x0, other.x0), std::max(y0, other.y0), std::min(x1, other.x1), std::min(y1, other.y1)};
}

std::string GpuRect::Name() const { return GpuFormat("(%u,%u)-(%u,%u)", x0, y0, x1, y1); }

GpuBin GpuBin::From(GpuRegisterFile& registers)
{
    const uint32_t size = registers.Read(TavReg::BinSize);
    const uint32_t offset = registers.Read(TavReg::BinOffset);
    return {.x = GetField<0, 13>(offset),
            .y = GetField<16, 29>(offset),
            .width = GetField<0, 5>(size) * BinWidthUnit,
            .height = GetField<8, 14>(size) * BinHeightUnit,
            .targetsInMemory = (size & DirectBinSize) != 0};
}

GpuTarget GpuColorTarget(GpuRegisterFile& registers, uint32_t index, uint32_t samples)
{
    const TavReg first = TavReg::ColorBuffer + index * TavColorTargetStride;
    const uint32_t info = registers.Read(first);
    return {.place = GetField<8, 9>(info) == TileModeGmem ? GpuPlace::Gmem : GpuPlace::Memory,
            .address = registers.ReadAddress(first + 3),
            .pitch = GetField<0, 15>(registers.Read(first + 1)) * PitchUnit,
            .bytes = ColorBytes(GetField<0, 7>(info)),
            .samples = samples,
            .format = GetField<0, 7>(info),
            .swap = GetField<13, 14>(info),
            .isMacrotiled = GetField<8, 9>(info) == TileModeMacrotiled,
            .isCompressed = GetField<16, 31>(registers.Read(TavReg::RbRenderCntl)) != 0};
}

GpuTarget GpuDepthTarget(GpuRegisterFile& registers, uint32_t samples, const GpuBin& bin)
{
    const uint32_t format = GetField<0, 2>(registers.Read(TavReg::DepthBuffer));
    return {.place = bin.targetsInMemory ? GpuPlace::Memory : GpuPlace::Gmem,
            .address = registers.ReadAddress(TavReg::DepthBuffer + 1),
            .pitch = GetField<0, 13>(registers.Read(TavReg::DepthBuffer + 3)) * PitchUnit,
            .bytes = DepthBytes(format),
            .samples = samples,
            .format = format,
            .isMacrotiled = bin.targetsInMemory,
            .isCompressed = GetField<14, 15>(registers.Read(TavReg::RbRenderCntl)) != 0};
}

GpuTarget GpuStencilTarget(GpuRegisterFile& registers, uint32_t samples, const GpuBin& bin)
{
    return {.place = bin.targetsInMemory ? GpuPlace::Memory : GpuPlace::Gmem,
            .address = registers.ReadAddress(TavReg::StencilBuffer + 1),
            .pitch = GetField<0, 11>(registers.Read(TavReg::StencilBuffer + 3)) * PitchUnit,
            .bytes = GetField<0>(registers.Read(TavReg::StencilBuffer)),
            .samples = samples,
            .isMacrotiled = bin.targetsInMemory};
}

GpuPixels::GpuPixels(GpuMemory& memory, std::vector<std::byte>& gmem, const GpuBin& bin)
    : m_memory(memory), m_gmem(gmem), m_bin(bin)
{
    if (gmem.size() != memory.GmemSize()) gmem.assign(memory.GmemSize(), std::byte{});
}

// GMEM holds the bin alone, so its rows are counted from the bin's corner.
uint64_t GpuPixels::RowAddress(const GpuTarget& target, const GpuRect& rect, uint32_t y) const
{
    if (target.place == GpuPlace::Memory)
        return target.address + uint64_t{y} * target.pitch + uint64_t{rect.x0} * target.PixelBytes();
    return target.address + uint64_t{y - m_bin.y} * target.pitch + uint64_t{rect.x0 - m_bin.x} * target.PixelBytes();
}

void GpuPixels::Check(const GpuTarget& target, const GpuRect& rect) const
{
    if (target.place != GpuPlace::Gmem) return;
    // Without a bin size, as in a blit outside a pass, only GMEM's own size bounds the target.
    const bool hasBin = m_bin.width != 0 && m_bin.height != 0;
    if (hasBin && (rect.x0 < m_bin.x || rect.y0 < m_bin.y || rect.x1 > m_bin.x + m_bin.width ||
                   rect.y1 > m_bin.y + m_bin.height)) {
        throw GpuFault{GpuFormat("%s beyond the bin (%u,%u) %ux%u", rect.Name().c_str(), m_bin.x, m_bin.y, m_bin.width,
                                 m_bin.height)};
    }
    const uint64_t rowBytes = uint64_t{rect.Width()} * target.PixelBytes();
    const uint64_t end = RowAddress(target, rect, rect.y1 - 1) + rowBytes;
    if (target.pitch < rowBytes || end > m_gmem.size()) {
        throw GpuFault{GpuFormat("%s in GMEM 0x%" PRIx64 "-0x%" PRIx64 " with a pitch of %u, in %zu bytes",
                                 rect.Name().c_str(), target.address, end, target.pitch, m_gmem.size())};
    }
}

void GpuPixels::ReadRow(const GpuTarget& target, const GpuRect& rect, uint32_t y, std::span<std::byte> row)
{
    const uint64_t at = RowAddress(target, rect, y);
    if (target.place == GpuPlace::Memory) return m_memory.Read(at, row);
    std::copy_n(m_gmem.begin() + static_cast<ptrdiff_t>(at), row.size(), row.begin());
}

void GpuPixels::WriteRow(const GpuTarget& target, const GpuRect& rect, uint32_t y, std::span<const std::byte> row)
{
    const uint64_t at = RowAddress(target, rect, y);
    if (target.place == GpuPlace::Memory) return m_memory.Write(at, row);
    std::copy(row.begin(), row.end(), m_gmem.begin() + static_cast<ptrdiff_t>(at));
}
