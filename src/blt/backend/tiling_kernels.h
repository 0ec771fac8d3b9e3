// The loops that move pixels between a linear and a macrotiled plane on the CPU.
//
// A block of 2 x 2 pixels is contiguous in the tiled plane, and so is one of 4 rows and 256 bytes (128 for 1-byte
// elements). The loops find such a block once and move it with copies of constant size, which compilers vectorise.
#pragma once

#include "blt/core/plane_layout.h"
#include "common/macrotile.h"

#include <cstddef>
#include <cstring>

constexpr uint32_t TavTileBlockRows = 4;

// The two sides of one rectangle's copy. The kernels take rectangles in the tiled plane's coordinates.
struct TavTileTransfer {
    MacrotileLayout layout;
    uint8_t* tiled = nullptr;
    uint32_t tiledPitch = 0;
    BltRect rect;              // in the tiled plane
    uint8_t* linear = nullptr; // the pixel that belongs to the rectangle's first
    ptrdiff_t linearPitch = 0;
    uint32_t linearElementSize = 0;

    uint8_t* LinearAt(int32_t x, int32_t y) const
    {
        return linear + (y - rect.top) * linearPitch + ptrdiff_t{x - rect.left} * linearElementSize;
    }
};

using TavTileRectKernel = void (*)(const TavTileTransfer&, const BltRect&);

// An element lies at its row's `base` plus the XOR of its column's and its row's swizzle. This split holds because the
// bank bits of a first plane stay below its rows of tiles.
struct TavTileRow {
    uint64_t base = 0;
    uint32_t swizzle = 0;
};

inline TavTileRow TavGetTileOffsetY(const MacrotileLayout& layout, uint32_t y)
{
    return {layout.TileRowOffset(y), layout.RowSwizzle(y) ^ layout.RowBankBits(y)};
}

inline uint32_t TavGetTileOffsetX(const MacrotileLayout& layout, uint32_t x)
{
    return layout.ColumnSwizzle(x) ^ layout.ColumnBankBits(x);
}

// ---- What happens to a pixel on its way ----

template <uint32_t Size>
struct TavCopyPixels {
    static constexpr uint32_t SrcSize = Size;
    static constexpr uint32_t DstSize = Size;

    template <uint32_t Count>
    static void Move(uint8_t* dst, const uint8_t* src)
    {
        std::memcpy(dst, src, Count * Size);
    }
};

template <uint32_t From, uint32_t To, uint32_t (*Transform)(uint32_t)>
struct TavTransformPixels {
    static constexpr uint32_t SrcSize = From;
    static constexpr uint32_t DstSize = To;

    template <uint32_t Count>
    static void Move(uint8_t* dst, const uint8_t* src)
    {
        for (uint32_t i = 0; i < Count; i++) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, src + i * From, From);
            pixel = Transform(pixel);
            std::memcpy(dst + i * To, &pixel, To);
        }
    }
};

// ---- The loops ----

enum class TavTileDirection { Tile, Untile };

template <TavTileDirection Direction, typename Pixels>
class TavTileMover {
    static constexpr bool Tiles = Direction == TavTileDirection::Tile;
    static constexpr uint32_t LinearSize = Tiles ? Pixels::SrcSize : Pixels::DstSize;

public:
    static constexpr uint32_t TiledSize = Tiles ? Pixels::DstSize : Pixels::SrcSize;
    static constexpr uint32_t BlockColumns = std::min(64 / TiledSize, 32u);

    // The rectangle consists of whole blocks.
    template <bool Prefetch>
    static void MoveBlocks(const TavTileTransfer& transfer, const BltRect& rect)
    {
        Walk<BlockColumns, TavTileBlockRows, Prefetch>(transfer, rect);
    }

    static void MoveAnyRect(const TavTileTransfer& transfer, const BltRect& rect)
    {
        Split<2, 2>(transfer, rect, MoveElements);
    }

    static void MoveAnyRectInBlocks(const TavTileTransfer& transfer, const BltRect& rect)
    {
        Split<BlockColumns, TavTileBlockRows>(transfer, rect, MoveAnyRect);
    }

private:
    static void MoveElements(const TavTileTransfer& transfer, const BltRect& rect) { Walk<1, 1>(transfer, rect); }

    template <uint32_t Count>
    static void Move(uint8_t* tiled, uint8_t* linear)
    {
        Pixels::template Move<Count>(Tiles ? tiled : linear, Tiles ? linear : tiled);
    }

    // Four columns of two rows.
    [[gnu::always_inline]] static void MoveTwoQuads(uint8_t* tiled, uint8_t* linear, ptrdiff_t pitch)
    {
        if constexpr (TiledSize == 4 && LinearSize == 4) {
            // Two rows become two quads, and two quads two rows, by exchanging their inner halves.
            using Halves = uint64_t __attribute__((vector_size(16)));
            const std::array quads = {tiled, tiled + sizeof(Halves)};
            const std::array rows = {linear, linear + pitch};
            Halves in[2];
            std::memcpy(&in[0], (Tiles ? rows : quads)[0], sizeof(Halves));
            std::memcpy(&in[1], (Tiles ? rows : quads)[1], sizeof(Halves));
            const Halves out[] = {{in[0][0], in[1][0]}, {in[0][1], in[1][1]}};
            Pixels::template Move<4>((Tiles ? quads : rows)[0], reinterpret_cast<const uint8_t*>(&out[0]));
            Pixels::template Move<4>((Tiles ? quads : rows)[1], reinterpret_cast<const uint8_t*>(&out[1]));
        } else {
            MoveBlock<2, 2>(tiled, linear, pitch);
            MoveBlock<2, 2>(tiled + 4 * TiledSize, linear + 2 * LinearSize, pitch);
        }
    }

    template <uint32_t Columns, uint32_t Rows>
    [[gnu::always_inline]] static void MoveBlock(uint8_t* tiled, uint8_t* linear, ptrdiff_t pitch)
    {
        if constexpr (Columns == 1) {
            Move<1>(tiled, linear);
        } else if constexpr (Columns == 2) {
            Move<2>(tiled, linear);
            Move<2>(tiled + 2 * TiledSize, linear + pitch);
        } else {
            // Each four columns are four quads: the upper two, then the lower two.
#pragma GCC unroll 8
            for (uint32_t x = 0; x < Columns; x += 4, tiled += 16 * TiledSize, linear += 4 * LinearSize) {
                MoveTwoQuads(tiled, linear, pitch);
                MoveTwoQuads(tiled + 8 * TiledSize, linear + 2 * pitch, pitch);
            }
        }
    }

    [[gnu::always_inline]] static void PrefetchRows(const uint8_t* linear, ptrdiff_t pitch)
    {
        constexpr uintptr_t Distance = TiledSize == 1 ? 128 : 256;
        for (uint32_t row = 0; row < TavTileBlockRows; row++) {
            const uintptr_t ahead = reinterpret_cast<uintptr_t>(linear + row * pitch) + Distance;
            __builtin_prefetch(reinterpret_cast<const void*>(ahead), 0, 0);
        }
    }

    // The blocks of a row lie scattered, in no pattern that the processor would follow by itself.
    static constexpr uint32_t BlocksAhead = 8;
    [[gnu::always_inline]] static void PrefetchBlock(const TavTileTransfer& transfer, const TavTileRow& row, uint32_t x)
    {
        const uintptr_t block = reinterpret_cast<uintptr_t>(transfer.tiled) + row.base +
                                (TavGetTileOffsetX(transfer.layout, x) ^ row.swizzle);
#pragma GCC unroll 4
        for (uint32_t line = 0; line < BlockColumns * TavTileBlockRows * TiledSize; line += BltCacheLineBytes)
            __builtin_prefetch(reinterpret_cast<const void*>(block + line), Tiles);
    }

    // Takes copies of both records, so that the compiler need not reload them after every store of bytes.
    template <uint32_t Columns, uint32_t Rows, bool Prefetch = false>
    static void Walk(const TavTileTransfer transfer, const BltRect rect)
    {
        for (int32_t y = rect.top; y < rect.bottom; y += int32_t{Rows}) {
            const TavTileRow row = TavGetTileOffsetY(transfer.layout, y);
            for (int32_t x = rect.left; x < rect.right; x += int32_t{Columns}) {
                uint8_t* tiled = transfer.tiled + row.base + (TavGetTileOffsetX(transfer.layout, x) ^ row.swizzle);
                uint8_t* linear = transfer.LinearAt(x, y);
                MoveBlock<Columns, Rows>(tiled, linear, transfer.linearPitch);
                if constexpr (Prefetch) PrefetchRows(linear, transfer.linearPitch);
                if constexpr (Rows == TavTileBlockRows) PrefetchBlock(transfer, row, x + BlocksAhead * Columns);
            }
        }
    }

    // Whole blocks inside, `moveEdge` for the frame around them.
    template <uint32_t Columns, uint32_t Rows>
    static void Split(const TavTileTransfer& transfer, const BltRect& rect, TavTileRectKernel moveEdge)
    {
        const BltRect inner = {AlignUp(rect.left, Columns), AlignUp(rect.top, Rows), AlignDown(rect.right, Columns),
                               AlignDown(rect.bottom, Rows)};
        if (inner.Width() <= 0 || inner.Height() <= 0) return moveEdge(transfer, rect);

        moveEdge(transfer, {rect.left, rect.top, rect.right, inner.top});
        moveEdge(transfer, {rect.left, inner.top, inner.left, inner.bottom});
        Walk<Columns, Rows>(transfer, inner);
        moveEdge(transfer, {inner.right, inner.top, rect.right, inner.bottom});
        moveEdge(transfer, {rect.left, inner.bottom, rect.right, rect.bottom});
    }
};
