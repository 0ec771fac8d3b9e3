// A surface as the stand-in GPU's units read it: the element of each texel in linear and macrotiled memory, its
// texels through the format layer below it (gpu_format.h), and the tiles of its flag buffer. Nothing here comes from
// the driver: it is the GPU's own reading of the registers, so that a misreading on either side shows as a difference.
#pragma once

#include "krn/gpu_format.h"
#include "krn/gpu_memory.h"

#include <array>
#include <cstdint>
#include <optional>

enum class GpuTiling : uint8_t { Linear, Macrotiled };

// What one tile of a flag buffer says about its texels.
enum class GpuTileState : uint8_t {
    Uncompressed, // the texels are in the surface as they are
    Cleared,      // fast-cleared: components are 0 or 1 by the bits of the flag byte
    Compressed,   // compressed data that no unit of the stand-in decodes
};

constexpr uint8_t GpuFlagUncompressed = 0xFF;
constexpr uint8_t GpuFlagClearAlphaOne = 0x04; // also stencil 0xFF
constexpr uint8_t GpuFlagClearColorOne = 0x08; // also depth 1.0

// The state that a tile's flag byte gives: a cleared tile's says no more than whether its colour and its alpha are one.
constexpr GpuTileState GpuTileStateOf(uint8_t flag)
{
    if (flag == GpuFlagUncompressed) return GpuTileState::Uncompressed;
    return (flag & ~(GpuFlagClearAlphaOne | GpuFlagClearColorOne)) == 0 ? GpuTileState::Cleared
                                                                        : GpuTileState::Compressed;
}

// Byte offset of element (x, y) of a macrotiled surface with `bytes` per element (samples included).
uint64_t GpuMacroTileOffset(uint32_t bytes, uint32_t x, uint32_t y, uint32_t pitch, uint32_t highestBankBit);

// The offsets of the elements of one row of a macrotiled surface, with what depends on the row alone worked out once.
class GpuMacroTileRow {
public:
    GpuMacroTileRow(uint32_t bytes, uint32_t y, uint32_t pitch, uint32_t highestBankBit);
    uint64_t Offset(uint32_t x) const; // as GpuMacroTileOffset

private:
    uint32_t m_bytes;
    int32_t m_tile = -1; // none for an element size without a macrotile
    uint32_t m_columnBit = 0;
    uint32_t m_yIndex = 0;
    uint64_t m_rowBase = 0;
    uint32_t m_bankSource = 0;
    uint32_t m_bankShift = 0;
    uint32_t m_bankY = 0;
    bool m_hasBankFlip = false;
    uint64_t m_flip = 0;
};

// Rows of a macrotile, by bytes per element (samples included).
uint32_t GpuMacroTileHeight(uint32_t bytes);

// Texels per flag byte, by bytes per element (of one sample) and sample count.
struct GpuFlagBlock {
    uint32_t width = 1;
    uint32_t height = 1;
};
GpuFlagBlock GpuFlagBlockOf(uint32_t bytes, uint32_t samples);

struct GpuSurfaceDesc {
    uint64_t address = 0;
    uint32_t pitch = 0;  // bytes from one row of elements to the next
    uint32_t height = 0; // rows; 0 when the registers leave it out
    const GpuPixelFormat* format = nullptr;
    uint32_t swap = 0;
    bool srgb = false;
    GpuTiling tiling = GpuTiling::Linear;
    uint32_t samples = 1;
    uint64_t flagAddress = 0; // 0: no flag buffer
    uint32_t flagPitch = 0;
    uint32_t highestBankBit = 13;
};

// A texture unit finds a flag buffer at the texture's base address, with the data after it: the flags of every
// flag block of the level, in rows of whole 64-byte units and a whole number of 16 rows, rounded up to 4096 bytes.
// The rows of a macrotiled level count to the end of its last macrotile. Moves the address past the flags and sets
// the flag buffer's address and pitch.
void GpuPlaceLeadingFlags(GpuSurfaceDesc& desc);

// "R8G8B8A8 macrotiled", for traces.
std::string GpuDescribe(const GpuSurfaceDesc& surface);

class GpuSurface {
public:
    // Throws a GpuFault when the format is unknown.
    GpuSurface(GpuMemory& memory, const GpuSurfaceDesc& desc);

    const GpuSurfaceDesc& Desc() const { return m_desc; }
    uint32_t ElementBytes() const { return m_desc.format->bytes; } // of one sample
    bool HasFlags() const { return m_desc.flagAddress != 0; }

    uint64_t ElementAddress(uint32_t x, uint32_t y, uint32_t sample = 0) const;
    uint64_t FlagAddress(uint32_t x, uint32_t y) const;
    GpuTileState TileState(uint32_t x, uint32_t y) const;

    // The raw bits of one sample; a write into a cleared tile first expands the tile and marks it uncompressed.
    // Both throw a GpuSkip on a compressed tile.
    void ReadElement(uint32_t x, uint32_t y, uint32_t sample, std::span<std::byte> bytes) const;
    void WriteElement(uint32_t x, uint32_t y, uint32_t sample, std::span<const std::byte> bytes);
    // `count` samples from `first` on, which lie side by side.
    void ReadSamples(uint32_t x, uint32_t y, uint32_t first, uint32_t count, std::span<std::byte> bytes) const;

    GpuTexel Read(uint32_t x, uint32_t y, uint32_t sample = 0) const;
    void Write(uint32_t x, uint32_t y, uint32_t sample, const GpuTexel& texel);

    // The element that a texel encodes to, and back, under this surface's format, swap and sRGB.
    std::array<std::byte, 16> Encode(const GpuTexel& texel) const;
    GpuTexel Decode(std::span<const std::byte> element) const;

private:
    uint8_t Flag(uint32_t x, uint32_t y) const;
    // The flag of a cleared tile; none for an uncompressed one or without flags. Throws a GpuSkip on a compressed tile.
    std::optional<uint8_t> ClearFlag(uint32_t x, uint32_t y) const;
    GpuTexel ClearedTexel(uint8_t flag) const;
    void ExpandTile(uint32_t x, uint32_t y, uint8_t flag);

    GpuMemory& m_memory;
    GpuSurfaceDesc m_desc;
    GpuFlagBlock m_block;
    // The macrotile row of the last element found: units walk a surface row by row.
    mutable std::optional<GpuMacroTileRow> m_row;
    mutable uint32_t m_rowY = 0;
};

// Thrown by a unit that meets work it cannot carry out: the operation is counted as skipped, with this reason.
struct GpuSkip {
    std::string reason;
};
