#include "krn/gpu_targets.h"

#include "krn/gpu_fault.h"
#include "krn/gpu_surface.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

namespace {

constexpr uint32_t PitchUnit = 64;
constexpr uint32_t DirectBinSize = Bit(17);
constexpr uint32_t BinWidthUnit = 32;
constexpr uint32_t BinHeightUnit = 16;

// Colour info word: bits 8-9 say where the target lies.
constexpr uint32_t TileModeGmem = 2;
constexpr uint32_t TileModeMacrotiled = 3;

// The bytes of an element of a colour format code, from the format table; 0 for a code that it does not know as one
// of the render backend's.
uint32_t ColorBytes(uint32_t format)
{
    const GpuPixelFormat* known = GpuFindFormat(format);
    return known != nullptr && !known->isTextureOnly ? known->bytes : 0;
}

// The surface model knows depth buffers by these codes: 16-bit, 32-bit float, and depth with stencil.
uint32_t DepthSurfaceFormat(uint32_t depthCode)
{
    constexpr uint32_t R16 = 21, R32Float = 74, D24S8 = 160;
    return depthCode == 1 ? R16 : depthCode == 2 ? D24S8 : R32Float;
}
constexpr uint32_t StencilSurfaceFormat = 5; // 8-bit unsigned

// The depth buffer's format code: 4 a 32-bit depth, 2 depth in 24 bits with stencil in the top byte, 1 16-bit depth.
uint32_t DepthBytes(uint32_t code)
{
    return code == 1 || code == 2 || code == 4 ? GpuFindFormat(DepthSurfaceFormat(code))->bytes : 0;
}

} // namespace

uint32_t GpuHighestBankBit(GpuRegisterFile& registers)
{
    constexpr uint32_t LowestBankBit = 13; // the bank field of RegCC6 counts from it
    return LowestBankBit + GetField<1, 2>(registers.Read(TavReg::RegCC6));
}

std::string GpuTarget::Name() const
{
    return place == GpuPlace::Gmem ? GpuFormat("GMEM 0x%" PRIx64, address) : GpuFormat("0x%" PRIx64, address);
}

const char* GpuTarget::Obstacle() const
{
    if (bytes == 0) return "unknown format";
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
            .surfaceFormat = GetField<0, 7>(info),
            .swap = GetField<13, 14>(info),
            .isMacrotiled = GetField<8, 9>(info) == TileModeMacrotiled,
            .isCompressed = GetField<16, 31>(registers.Read(TavReg::RbRenderCntl)) != 0,
            .flagAddress = registers.ReadAddress(TavReg::ColorFlagBuffer + index * TavColorFlagBufferStride),
            .flagPitch =
                GetField<0, 11>(registers.Read(TavReg::ColorFlagBuffer + index * TavColorFlagBufferStride + 2)) *
                PitchUnit,
            .highestBankBit = GpuHighestBankBit(registers)};
}

GpuTarget GpuResolveBuffer(GpuRegisterFile& registers, const GpuTarget& renderTarget, uint32_t samples)
{
    constexpr uint32_t MacrotiledMode = 3, InMemoryBit = 2, CompressedBit = 3;
    const uint32_t mode = registers.Read(TavReg::ResolveBuffer);
    return {.place = GetField<InMemoryBit>(mode) != 0 ? GpuPlace::Memory : GpuPlace::Gmem,
            .address = Make64(registers.Read(TavReg::ResolveBuffer + 1) & ~(PitchUnit - 1),
                              GetField<0, 16>(registers.Read(TavReg::ResolveBuffer + 2))),
            .pitch = GetField<0, 14>(registers.Read(TavReg::ResolveBuffer + 3)) * PitchUnit,
            .bytes = renderTarget.bytes,
            .samples = samples,
            .format = renderTarget.format,
            .surfaceFormat = renderTarget.surfaceFormat,
            .swap = renderTarget.swap,
            .isMacrotiled = GetField<0, 1>(mode) == MacrotiledMode,
            .isCompressed = GetField<CompressedBit>(mode) != 0,
            .flagAddress = registers.ReadAddress(TavReg::ResolveFlagBuffer),
            .flagPitch = GetField<0, 11>(registers.Read(TavReg::ResolveFlagBuffer + 2)) * PitchUnit,
            .highestBankBit = GpuHighestBankBit(registers)};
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
            .surfaceFormat = DepthSurfaceFormat(format),
            .isMacrotiled = bin.targetsInMemory,
            .isCompressed = GetField<14, 15>(registers.Read(TavReg::RbRenderCntl)) != 0,
            .flagAddress = registers.ReadAddress(TavReg::DepthFlagBuffer),
            .flagPitch = GetField<0, 10>(registers.Read(TavReg::DepthFlagBuffer + 2)) * PitchUnit,
            .highestBankBit = GpuHighestBankBit(registers)};
}

GpuTarget GpuStencilTarget(GpuRegisterFile& registers, uint32_t samples, const GpuBin& bin)
{
    return {.place = bin.targetsInMemory ? GpuPlace::Memory : GpuPlace::Gmem,
            .address = registers.ReadAddress(TavReg::StencilBuffer + 1),
            .pitch = GetField<0, 11>(registers.Read(TavReg::StencilBuffer + 3)) * PitchUnit,
            .bytes = GetField<0>(registers.Read(TavReg::StencilBuffer)),
            .samples = samples,
            .surfaceFormat = StencilSurfaceFormat,
            .isMacrotiled = bin.targetsInMemory,
            .highestBankBit = GpuHighestBankBit(registers)};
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

// Tiled or compressed memory goes element by element through the surface model.
void GpuPixels::AccessElements(const GpuTarget& target, const GpuRect& rect, uint32_t y, std::span<std::byte> row,
                               bool writes)
{
    const GpuSurfaceDesc desc = {.address = target.address,
                                 .pitch = target.pitch,
                                 .format = GpuFindFormat(target.surfaceFormat),
                                 .swap = target.swap,
                                 .tiling = target.isMacrotiled ? GpuTiling::Macrotiled : GpuTiling::Linear,
                                 .samples = target.samples,
                                 .flagAddress = target.isCompressed ? target.flagAddress : 0,
                                 .flagPitch = target.flagPitch,
                                 .highestBankBit = target.highestBankBit};
    GpuSurface surface(m_memory, desc);
    if (surface.ElementBytes() != target.bytes) throw GpuSkip{"element size of the surface model differs"};
    if (target.isMacrotiled &&
        MoveMacrotiledRow(target, target.isCompressed ? &surface : nullptr, rect, y, row, writes))
        return;
    for (uint32_t x = rect.x0; x < rect.x1; x++) {
        for (uint32_t sample = 0; sample < target.samples; sample++) {
            const auto element =
                row.subspan((size_t{x - rect.x0} * target.samples + sample) * target.bytes, target.bytes);
            if (writes)
                surface.WriteElement(x, y, sample, element);
            else
                surface.ReadElement(x, y, sample, element);
        }
    }
}

// The samples of each pixel lie side by side at the pixel's macrotiled offset: a row is found once in host memory and
// moved pixel by pixel. A flagged surface reads the flag bytes of the row once; they lie side by side in one row of the
// flag buffer. A pixel of an uncompressed tile moves as it is; the surface model reads a pixel of a cleared tile, and
// expands the tile on a write. False when the row's pixels do not lie together in host memory, when its flags cannot be
// read, or when a tile of it is compressed: element by element, the surface model then meets the fault where it lies.
bool GpuPixels::MoveMacrotiledRow(const GpuTarget& target, GpuSurface* flagged, const GpuRect& rect, uint32_t y,
                                  std::span<std::byte> row, bool writes)
{
    uint64_t firstFlag = 0;
    if (flagged != nullptr && rect.x1 > rect.x0) {
        firstFlag = flagged->FlagAddress(rect.x0, y);
        m_flags.resize(flagged->FlagAddress(rect.x1 - 1, y) - firstFlag + 1);
        try {
            m_memory.Read(firstFlag, m_flags);
        } catch (const GpuFault&) {
            return false;
        }
        const auto compressed = [](std::byte flag) {
            return GpuTileStateOf(static_cast<uint8_t>(flag)) == GpuTileState::Compressed;
        };
        if (std::any_of(m_flags.begin(), m_flags.end(), compressed)) return false;
    }
    const uint32_t pixelBytes = target.PixelBytes();
    const GpuMacroTileRow tileRow(pixelBytes, y, target.pitch, target.highestBankBit);
    uint64_t low = UINT64_MAX, high = 0;
    for (uint32_t x = rect.x0; x < rect.x1; x++) {
        const uint64_t offset = tileRow.Offset(x);
        low = std::min(low, offset);
        high = std::max(high, offset + pixelBytes);
    }
    if (low >= high) return true;
    std::shared_ptr<std::byte> keep;
    std::byte* const host = m_memory.HostBytes(target.address + low, high - low, keep);
    if (host == nullptr) return false;
    const std::byte* cleared = nullptr; // the last pixel read from a cleared tile, and its flag
    std::byte clearedFlag{};
    std::byte* pixel = row.data();
    for (uint32_t x = rect.x0; x < rect.x1; x++, pixel += pixelBytes) {
        std::byte* const at = host + (tileRow.Offset(x) - low);
        if (flagged != nullptr) {
            std::byte& flag = m_flags[flagged->FlagAddress(x, y) - firstFlag];
            if (flag != std::byte{GpuFlagUncompressed} && !writes) {
                if (cleared != nullptr && flag == clearedFlag) {
                    std::memcpy(pixel, cleared, pixelBytes);
                } else {
                    flagged->ReadSamples(x, y, 0, target.samples, {pixel, pixelBytes});
                    cleared = pixel;
                    clearedFlag = flag;
                }
                continue;
            }
            if (flag != std::byte{GpuFlagUncompressed}) {
                flagged->WriteElement(x, y, 0, {pixel, target.bytes}); // expands the tile
                flag = std::byte{GpuFlagUncompressed};
            }
        }
        if (writes)
            std::memcpy(at, pixel, pixelBytes);
        else
            std::memcpy(pixel, at, pixelBytes);
    }
    return true;
}

void GpuPixels::ReadRow(const GpuTarget& target, const GpuRect& rect, uint32_t y, std::span<std::byte> row)
{
    if (target.place == GpuPlace::Memory && (target.isMacrotiled || target.isCompressed))
        return AccessElements(target, rect, y, row, false);
    const uint64_t at = RowAddress(target, rect, y);
    if (target.place == GpuPlace::Memory) return m_memory.Read(at, row);
    std::copy_n(m_gmem.begin() + static_cast<ptrdiff_t>(at), row.size(), row.begin());
}

void GpuPixels::WriteRow(const GpuTarget& target, const GpuRect& rect, uint32_t y, std::span<const std::byte> row)
{
    if (target.place == GpuPlace::Memory && (target.isMacrotiled || target.isCompressed)) {
        // A write only reads the row.
        return AccessElements(target, rect, y, {const_cast<std::byte*>(row.data()), row.size()}, true);
    }
    const uint64_t at = RowAddress(target, rect, y);
    if (target.place == GpuPlace::Memory) return m_memory.Write(at, row);
    std::copy(row.begin(), row.end(), m_gmem.begin() + static_cast<ptrdiff_t>(at));
}
