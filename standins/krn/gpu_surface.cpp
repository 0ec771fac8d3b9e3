/*
 * Finds the byte address of a sample in linear and macrotiled surfaces, and reads and writes
 * texels as the flag byte of their tile demands. GpuMacroTileRow works out what y adds to an
 * offset, and its Offset joins that to a table of what x adds. In GpuSurface a read of a cleared
 * tile yields the clear color without touching texel memory, and a write expands such a tile
 * before storing. Const readers also update a cached tile row, so threads must not share one
 * surface without a lock.
 */
#include "krn/gpu_surface.h"

#include "common/int_math.h"
#include "krn/gpu_fault.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The index bits of a texel inside its row of tiles: each is the parity of some bits of x and of y.
struct IndexBit {
    // The two parities are joined by XOR. Bit 9 of the one-byte layout, for example, is x5 ^ x6 ^
    // y3 ^ y4.
    uint32_t x, y;
};

// An index below 1 << columnBit covers 64 columns by tileHeight rows: 64 x 32 is 2^11 for one
// byte, 64 x 16 is 2^10 for the rest. The two fields have to change together.
struct MacroTile {
    uint32_t bytes;
    uint32_t tileHeight;
    std::array<IndexBit, 11> bits;
    uint32_t columnBit;  // where x >> 6 starts
    uint32_t bankSource; // a bit of x; 0 for none
};

constexpr uint32_t Xb(uint32_t i) { return 1u << i; }

// clang-format off
constexpr MacroTile MacroTiles[] = {
    {1, 32, {{{Xb(0), 0}, {0, Xb(0)}, {Xb(1), 0}, {0, Xb(1)}, {Xb(2), 0}, {Xb(3), 0}, {Xb(4), 0}, {0, Xb(2)},
              {Xb(5), Xb(4)}, {Xb(6) | Xb(5), Xb(4) | Xb(3)}, {Xb(5), Xb(3)}}}, 11, Xb(7)},
    {2, 16, {{{Xb(0), 0}, {0, Xb(0)}, {Xb(1), 0}, {0, Xb(1)}, {Xb(2), 0}, {Xb(3), 0}, {Xb(4), 0},
              {Xb(5), Xb(3)}, {Xb(6) | Xb(5), Xb(3) | Xb(2)}, {Xb(5), Xb(2)}}}, 10, Xb(7)},
    {4, 16, {{{Xb(0), 0}, {0, Xb(0)}, {Xb(1), 0}, {0, Xb(1)}, {Xb(2), 0}, {Xb(3), 0}, {Xb(4), Xb(3)},
              {Xb(5) | Xb(4), Xb(3) | Xb(2)}, {Xb(4), Xb(2)}, {Xb(5), 0}}}, 10, Xb(5)},
    {8, 16, {{{Xb(0), 0}, {0, Xb(0)}, {Xb(1), 0}, {0, Xb(1)}, {Xb(2), 0}, {Xb(3), Xb(3)},
              {Xb(4) | Xb(3), Xb(3) | Xb(2)}, {Xb(3), Xb(2)}, {Xb(4), 0}, {Xb(5), 0}}}, 10, Xb(4)},
    {16, 16, {{{Xb(0), 0}, {0, Xb(0)}, {Xb(1), 0}, {0, Xb(1)}, {Xb(2), Xb(3)}, {Xb(2), Xb(3) | Xb(2)},
               {Xb(2), Xb(2)}, {Xb(3), 0}, {Xb(4), 0}, {Xb(5), 0}}}, 10, Xb(3)},
    {32, 16, {{{Xb(0), 0}, {0, Xb(0)}, {Xb(1), 0}, {0, Xb(1)}, {Xb(2), Xb(3)}, {Xb(2), Xb(2)}, {0, Xb(3)},
               {Xb(3), 0}, {Xb(4), 0}, {Xb(5), 0}}}, 10, 0},
    {64, 16, {{{Xb(0), 0}, {0, Xb(0)}, {Xb(1), 0}, {0, Xb(1)}, {Xb(2), Xb(2)}, {Xb(2), 0}, {0, Xb(3)},
               {Xb(3), 0}, {Xb(4), 0}, {Xb(5), 0}}}, 10, 0},
};
// clang-format on

uint32_t Parity(uint32_t value) { return std::popcount(value) & 1; }
uint32_t BitOf(uint32_t value, uint32_t index) { return (value >> index) & 1; }

} // namespace

namespace {

// The index bits that x alone gives, for x modulo 128 (no index bit reads x above bit 6), for each element size.
using XIndexTable = std::array<uint16_t, 128>;

// The parity of x bits and y bits together is the XOR of their separate parities, so the x part
// can be tabled at compile time and the y part found once per row. An index here has at most 11
// bits and fits the 16-bit entries.
constexpr std::array<XIndexTable, std::size(MacroTiles)> MakeXIndexTables()
{
    std::array<XIndexTable, std::size(MacroTiles)> tables{};
    for (size_t t = 0; t < std::size(MacroTiles); t++) {
        for (uint32_t x = 0; x < 128; x++) {
            uint32_t index = 0;
            for (uint32_t i = 0; i < MacroTiles[t].columnBit; i++)
                index |= static_cast<uint32_t>(std::popcount(x & MacroTiles[t].bits[i].x) & 1) << i;
            tables[t][x] = static_cast<uint16_t>(index);
        }
    }
    return tables;
}

constexpr std::array<XIndexTable, std::size(MacroTiles)> XIndexTables = MakeXIndexTables();

} // namespace

GpuMacroTileRow::GpuMacroTileRow(uint32_t bytes, uint32_t y, uint32_t pitch, uint32_t highestBankBit) : m_bytes(bytes)
{
    for (size_t t = 0; t < std::size(MacroTiles); t++)
        if (MacroTiles[t].bytes == bytes) m_tile = static_cast<int32_t>(t);
    if (m_tile < 0) {
        m_rowBase = uint64_t{y} / 16 * 16 * pitch;
        return;
    }
    const MacroTile& tile = MacroTiles[m_tile];
    m_columnBit = tile.columnBit;
    for (uint32_t i = 0; i < tile.columnBit; i++)
        m_yIndex |= Parity(y & tile.bits[i].y) << i;
    m_rowBase = uint64_t{y} / tile.tileHeight * tile.tileHeight * pitch;

    const uint32_t h = highestBankBit;
    const uint64_t q = uint64_t{pitch} * 16;
    const bool wide = bytes == 1; // its tiles are 32 rows high, so its bank bits come from higher rows
    // The flips depend on which powers of two divide the bytes of 16 rows. With four-byte
    // elements, h 15 and pitch 1024, q is 2^14: this bank flip on bit 13 is used and both
    // conditions below fail. With pitch 8192, q is 2^17 and all three hold. The bank flip also
    // depends on x, so Offset finishes it.
    if (bytes >= 4 && bytes <= 16 && h >= 14 && q % Bit64(h - 1) == 0) {
        m_bankSource = tile.bankSource;
        m_bankShift = h - 2;
        m_bankY = BitOf(y, 3);
        m_hasBankFlip = true;
    }
    if (q % Bit64(h) == 0) m_flip ^= uint64_t{BitOf(y, wide ? 5 : 4)} << (h - 1);
    if (q % Bit64(h + 1) == 0) m_flip ^= uint64_t{BitOf(y, wide ? 6 : 5)} << h;
}

uint64_t GpuMacroTileRow::Offset(uint32_t x) const
{
    if (m_tile < 0) return uint64_t{x} * m_bytes + m_rowBase;
    // Bit 6 of x goes into the column and, for one- and two-byte elements, into the table as well,
    // hence 127 and not 63. For four-byte elements at x 5, y 3, x gives 17 and y gives 10; their
    // XOR is 27, so the offset is 108.
    const uint64_t index = uint64_t{x >> 6} << m_columnBit | (XIndexTables[m_tile][x & 127] ^ m_yIndex);
    uint64_t offset = index * m_bytes + m_rowBase;
    if (m_hasBankFlip) offset ^= uint64_t{Parity(x & m_bankSource) ^ m_bankY} << m_bankShift;
    return offset ^ m_flip;
}

uint64_t GpuMacroTileOffset(uint32_t bytes, uint32_t x, uint32_t y, uint32_t pitch, uint32_t highestBankBit)
{
    return GpuMacroTileRow(bytes, y, pitch, highestBankBit).Offset(x);
}

// Has to agree with tileHeight in MacroTiles, as GpuPlaceLeadingFlags rounds the rows with it.
uint32_t GpuMacroTileHeight(uint32_t bytes) { return bytes == 1 ? 32 : 16; }

GpuFlagBlock GpuFlagBlockOf(uint32_t bytes, uint32_t samples)
{
    // An element size outside the list gets a default block. For 8 bytes and 2 samples, row 1 and
    // column 1 give 4 x 4 texels to a flag.
    const uint32_t column = bytes == 1 || bytes == 2 || bytes == 4 ? 0 : bytes == 8 ? 1 : bytes == 16 ? 2 : 3;
    const uint32_t row = samples == 1 ? 0 : samples == 2 ? 1 : samples == 4 ? 2 : samples == 8 ? 3 : 4;
    constexpr GpuFlagBlock Blocks[5][3] = {{{16, 4}, {8, 4}, {4, 4}},
                                           {{8, 4}, {4, 4}, {4, 2}},
                                           {{4, 4}, {4, 2}, {2, 2}},
                                           {{4, 2}, {2, 2}, {1, 1}},
                                           {{1, 1}, {1, 1}, {1, 1}}};
    return column == 3 ? GpuFlagBlock{} : Blocks[row][column];
}

// Run this once per descriptor, as a further call moves `address` again. With four bytes, one
// sample, pitch 5120 and 720 macrotiled rows, 1280 texels need 80 flags across, rounded to 128,
// and 180 down, rounded to 192; the texels then start 24576 bytes on.
void GpuPlaceLeadingFlags(GpuSurfaceDesc& desc)
{
    const uint32_t elementBytes = desc.format->bytes * desc.samples;
    const uint32_t rows =
        desc.tiling == GpuTiling::Macrotiled ? AlignUp(desc.height, GpuMacroTileHeight(elementBytes)) : desc.height;
    const GpuFlagBlock block = GpuFlagBlockOf(desc.format->bytes, desc.samples);
    desc.flagAddress = desc.address;
    desc.flagPitch = AlignUp(DivRoundUp(desc.pitch / elementBytes, block.width), 64u);
    desc.address += AlignUp(uint64_t{desc.flagPitch} * AlignUp(DivRoundUp(rows, block.height), 16u), 4096u);
}

std::string GpuDescribe(const GpuSurfaceDesc& surface)
{
    std::string text = surface.format != nullptr ? surface.format->name : "unknown";
    if (surface.srgb) text += "_SRGB";
    if (surface.swap != 0) text += GpuFormat(" swap %u", surface.swap);
    if (surface.samples > 1) text += GpuFormat(" x%u", surface.samples);
    text += surface.tiling == GpuTiling::Macrotiled ? " macrotiled" : " linear";
    if (surface.flagAddress != 0) text += " flagged";
    if (surface.address >= GpuMemory::GmemBase && surface.address < GpuMemory::GmemEnd) text += " GMEM";
    return text;
}

GpuSurface::GpuSurface(GpuMemory& memory, const GpuSurfaceDesc& desc) : m_memory(memory), m_desc(desc)
{
    // Later methods use the format without testing it, so construction has to stop here.
    if (desc.format == nullptr) throw GpuSkip{"unknown format"};
    m_block = GpuFlagBlockOf(desc.format->bytes, desc.samples);
}

uint64_t GpuSurface::ElementAddress(uint32_t x, uint32_t y, uint32_t sample) const
{
    const uint32_t bytes = m_desc.format->bytes * m_desc.samples;
    // The cached row is rebuilt when y changes, so it relies on the descriptor staying the same.
    // Scanning along x reuses it; scanning down y rebuilds it for each texel.
    if (m_desc.tiling == GpuTiling::Macrotiled && (!m_row || m_rowY != y)) {
        m_row.emplace(bytes, y, m_desc.pitch, m_desc.highestBankBit);
        m_rowY = y;
    }
    const uint64_t within =
        m_desc.tiling == GpuTiling::Macrotiled ? m_row->Offset(x) : uint64_t{y} * m_desc.pitch + uint64_t{x} * bytes;
    return m_desc.address + within + sample * m_desc.format->bytes;
}

uint64_t GpuSurface::FlagAddress(uint32_t x, uint32_t y) const
{
    // One byte stands for a whole block: with 16 x 4 blocks, texel (35, 9) uses byte 2 of flag row
    // 2.
    return m_desc.flagAddress + uint64_t{y / m_block.height} * m_desc.flagPitch + x / m_block.width;
}

uint8_t GpuSurface::Flag(uint32_t x, uint32_t y) const
{
    std::byte flag;
    m_memory.Read(FlagAddress(x, y), {&flag, 1});
    return static_cast<uint8_t>(flag);
}

GpuTileState GpuSurface::TileState(uint32_t x, uint32_t y) const
{
    return HasFlags() ? GpuTileStateOf(Flag(x, y)) : GpuTileState::Uncompressed;
}

std::optional<uint8_t> GpuSurface::ClearFlag(uint32_t x, uint32_t y) const
{
    if (!HasFlags()) return std::nullopt;
    const uint8_t flag = Flag(x, y);
    const GpuTileState state = GpuTileStateOf(flag);
    // A compressed tile stops the operation, so callers see two cases: no value means that memory
    // holds the texels, a value means that the flag stands in for them.
    if (state == GpuTileState::Compressed) throw GpuSkip{"compressed tile"};
    if (state == GpuTileState::Uncompressed) return std::nullopt;
    return flag;
}

GpuTexel GpuSurface::ClearedTexel(uint8_t flag) const
{
    GpuTexel texel{.isInteger = m_desc.format->IsInteger()};
    const double color = (flag & GpuFlagClearColorOne) != 0 ? 1 : 0;
    texel.value = {color, color, color, (flag & GpuFlagClearAlphaOne) != 0 ? 1.0 : 0.0};
    // For this format the second value follows the alpha bit, as 255 or 0, in place of the color
    // bit.
    if (m_desc.format->number == GpuNumber::Depth24Stencil8)
        texel.value[1] = (flag & GpuFlagClearAlphaOne) != 0 ? 255 : 0;
    return texel;
}

// The flag comes in as an argument because its byte is overwritten before the texels are stored.
// The loop fills the whole block, even past the surface's width or height: texel (35, 9) in 16 x 4
// blocks fills columns 32 to 47 of rows 8 to 11.
void GpuSurface::ExpandTile(uint32_t x, uint32_t y, uint8_t flag)
{
    const std::array<std::byte, 16> element = Encode(ClearedTexel(flag));
    const std::span<const std::byte> bytes(element.data(), ElementBytes());
    const uint32_t left = AlignDown(x, m_block.width), top = AlignDown(y, m_block.height);
    const std::byte uncompressed{GpuFlagUncompressed};
    m_memory.Write(FlagAddress(x, y), {&uncompressed, 1});
    for (uint32_t row = top; row < top + m_block.height; row++)
        for (uint32_t column = left; column < left + m_block.width; column++)
            for (uint32_t sample = 0; sample < m_desc.samples; sample++)
                m_memory.Write(ElementAddress(column, row, sample), bytes);
}

void GpuSurface::ReadElement(uint32_t x, uint32_t y, uint32_t sample, std::span<std::byte> bytes) const
{
    ReadSamples(x, y, sample, 1, bytes);
}

void GpuSurface::ReadSamples(uint32_t x, uint32_t y, uint32_t first, uint32_t count, std::span<std::byte> bytes) const
{
    // One flag covers all samples of a texel, so a cleared tile gives the same element `count`
    // times and `first` plays no part.
    if (const std::optional<uint8_t> flag = ClearFlag(x, y)) {
        const std::array<std::byte, 16> element = Encode(ClearedTexel(*flag));
        for (uint32_t i = 0; i < count; i++)
            std::memcpy(bytes.data() + i * ElementBytes(), element.data(), ElementBytes());
        return;
    }
    // This is one run of bytes, so `first` + `count` must stay within the texel's samples.
    m_memory.Read(ElementAddress(x, y, first), bytes.first(size_t{count} * ElementBytes()));
}

void GpuSurface::WriteElement(uint32_t x, uint32_t y, uint32_t sample, std::span<const std::byte> bytes)
{
    // Without this, the flag would still say cleared and hide the new texel from reads. Changing
    // the flag alone would lose the clear color of the block's other texels.
    if (const std::optional<uint8_t> flag = ClearFlag(x, y)) ExpandTile(x, y, *flag);
    m_memory.Write(ElementAddress(x, y, sample), bytes);
}

GpuTexel GpuSurface::Decode(std::span<const std::byte> element) const
{
    return GpuDecodeElement({m_desc.format, m_desc.swap, m_desc.srgb}, element);
}

std::array<std::byte, 16> GpuSurface::Encode(const GpuTexel& texel) const
{
    // Has to use the same format, swap and sRGB setting as Decode, or texels would not read back
    // as written.
    return GpuEncodeElement({m_desc.format, m_desc.swap, m_desc.srgb}, texel);
}

GpuTexel GpuSurface::Read(uint32_t x, uint32_t y, uint32_t sample) const
{
    std::array<std::byte, 16> element;
    ReadElement(x, y, sample, std::span(element).first(ElementBytes()));
    return Decode(element);
}

void GpuSurface::Write(uint32_t x, uint32_t y, uint32_t sample, const GpuTexel& texel)
{
    const std::array<std::byte, 16> element = Encode(texel);
    WriteElement(x, y, sample, std::span(element).first(ElementBytes()));
}
