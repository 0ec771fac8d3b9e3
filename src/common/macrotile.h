// Where the GPU keeps each element of a macrotiled plane. Every bit of this is fixed by the hardware.
#pragma once

#include "common/int_math.h"
#include "common/pixel_format.h"

#include <array>
#include <cstdint>

// Inside a tile each bit of an element's index is an XOR of bits of its column and row, so the index is the XOR of a
// share that depends on the column alone and one that depends on the row alone.
struct MacrotileSwizzle {
    static constexpr uint32_t TileWidth = 64;

    std::array<uint16_t, 2 * TileWidth> columnShare = {}; // neighbouring tiles may differ
    std::array<uint16_t, 32> rowShare = {};
    uint32_t log2TileHeight = 4;
    uint32_t bankColumnMask = 0; // the column bit that takes part in choosing the bank
};

struct MacrotilePlane {
    _ZPXPIXELFORMAT format = {};
    uint32_t elementSize = 0;     // bytes, all samples of a pixel together
    uint32_t pitch = 0;           // bytes
    uint32_t firstPlanePitch = 0; // decides the bank swizzle of every plane
    uint32_t highestBankBit = 0;
};

class MacrotileLayout {
public:
    explicit MacrotileLayout(const MacrotilePlane& plane);

    // The byte offset of an element from the start of the plane.
    uint64_t Offset(uint32_t x, uint32_t y) const
    {
        return (TileRowOffset(y) + (ColumnSwizzle(x) ^ RowSwizzle(y))) ^ ColumnBankBits(x) ^ RowBankBits(y);
    }

    // The terms of Offset, for loops that work out the row's once.
    uint64_t TileRowOffset(uint32_t y) const { return uint64_t{y >> m_log2TileHeight << m_log2TileHeight} * m_pitch; }

    uint32_t ColumnSwizzle(uint32_t x) const
    {
        if (!m_swizzle) return x * m_elementSize;
        const uint32_t tileStart = AlignDown(x, MacrotileSwizzle::TileWidth) << m_log2TileHeight;
        return (tileStart | m_swizzle->columnShare[x % m_swizzle->columnShare.size()]) * m_elementSize;
    }

    uint32_t RowSwizzle(uint32_t y) const
    {
        return m_swizzle ? m_swizzle->rowShare[y % m_swizzle->rowShare.size()] * m_elementSize : 0;
    }

    uint32_t ColumnBankBits(uint32_t x) const { return (x & m_bankColumnMask) != 0 ? m_lowBankBit : 0; }

    uint32_t RowBankBits(uint32_t y) const
    {
        const uint32_t tileRow = y >> m_log2TileHeight;
        return ((y & Bit(3)) != 0 ? m_lowBankBit : 0) | ((tileRow << (m_highestBankBit - 1)) & m_highBankBits);
    }

private:
    const MacrotileSwizzle* m_swizzle = nullptr;
    uint32_t m_elementSize = 0;
    uint32_t m_pitch = 0;
    uint32_t m_highestBankBit = 0;
    uint32_t m_log2TileHeight = 4;
    uint32_t m_bankColumnMask = 0;
    uint32_t m_lowBankBit = 0;   // the offset bit that flips inside a tile, if the pitch allows
    uint32_t m_highBankBits = 0; // those that flip from one row of tiles to the next
};
