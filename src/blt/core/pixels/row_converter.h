// Converts runs of elements between two formats at once. Each element gets the bits that decoding it as a pixel and
// encoding that colour would give, with the format pair's work chosen once instead of for every pixel.
#pragma once

#include "blt/core/sys_mem.h"
#include "common/pixel_format.h"

// From the most general to the fastest.
enum class BltRowKernel : uint8_t {
    Fields,     // decodes each field of a run of pixels into its channel, then encodes the channels
    Lookup,     // a table for each field of the destination, indexed by the code of the source field
    ByteLookup, // where each source field is a whole byte: a table for each byte, of what it adds to the destination
    Moves,      // every field of the destination is a source field's code, moved
};

// Between formats of one plane whose colours are neither YCbCr nor raw bits.
bool BltRowsCanConvert(_ZPXPIXELFORMAT src, _ZPXPIXELFORMAT dst);

// The part of a destination field that comes from one source field.
struct BltRowRoute {
    const uint32_t* table = nullptr; // the destination code by the source code; null for a move
    uint32_t mask = 0;               // of the source code
    uint8_t from = 0;                // the source field's offset
    uint8_t to = 0;                  // the destination field's offset
    uint8_t sourceField = 0;         // indices in the two layouts
    uint8_t destinationField = 0;
};

class BltRowConverter {
public:
    static constexpr uint32_t MaxFields = 4;
    static constexpr uint32_t ByteTableEntries = 4 * 256; // a table for each byte of an element of up to four

    // False when the rows cannot convert the pair. `pixels`, the number of elements that are to be converted, says
    // whether tables repay their making; `fastest` bounds the choice of kernel. Without memory for its tables the
    // converter makes do without them.
    bool Prepare(const BltSysMem* sysMem, _ZPXPIXELFORMAT src, _ZPXPIXELFORMAT dst, uint64_t pixels,
                 BltRowKernel fastest = BltRowKernel::Moves);

    BltRowKernel Kernel() const { return m_kernel; }

    // `count` consecutive elements from `src` to `dst`, which do not overlap.
    void Convert(const uint8_t* src, uint8_t* dst, uint32_t count) const;

private:
    void Plan();
    BltRowKernel MakeTables(const BltSysMem* sysMem, uint64_t pixels, BltRowKernel fastest);
    BltRowKernel MakeSourceByteTables(BltRowKernel fastest);
    void ConvertFields(const uint8_t* src, uint8_t* dst, uint32_t count) const;

    _ZPXPIXELFORMAT m_src = {};
    _ZPXPIXELFORMAT m_dst = {};
    BltRowKernel m_kernel = BltRowKernel::Fields;
    uint32_t m_srcStride = 0;
    uint32_t m_dstStride = 0;
    // Of a destination element of at most a word: the bits that no source field decides, and those that stay.
    uint64_t m_constant = 0;
    uint64_t m_keep = 0;
    uint32_t m_dstStored = 0; // bytes of each destination element that are written
    uint32_t m_routeCount = 0;
    std::array<BltRowRoute, MaxFields> m_routes = {};
    // Tables of up to 2,048 entries in all fit in the converter; larger ones are allocated.
    std::array<uint32_t, 2048> m_smallTables;
    BltArray<uint32_t> m_tables;
    // Of the byte kernel: what each source byte adds to the destination element, the first table with the constant
    // bits. Where the top byte of four is its own code in place, it is copied instead of looked up.
    bool m_topByteStays = false;
    std::array<uint32_t, ByteTableEntries> m_byteTables;
};
