#include "common/macrotile.h"

#include <initializer_list>

namespace {

// The bits of a column in the low half of a word, those of a row in the high half.
constexpr uint32_t RowShift = 16;
constexpr uint32_t X0 = Bit(0), X1 = Bit(1), X2 = Bit(2), X3 = Bit(3), X4 = Bit(4), X5 = Bit(5), X6 = Bit(6);
constexpr uint32_t Y0 = X0 << RowShift, Y1 = X1 << RowShift, Y2 = X2 << RowShift, Y3 = X3 << RowShift,
                   Y4 = X4 << RowShift;

// From the coordinate bits that are XORed into each bit of the index, lowest first.
constexpr MacrotileSwizzle MakeSwizzle(std::initializer_list<uint32_t> indexBits, uint32_t bankColumnMask = 0)
{
    const auto share = [indexBits](uint32_t coordinates) {
        uint32_t index = 0;
        uint32_t position = 0;
        for (const uint32_t sources : indexBits)
            index |= static_cast<uint32_t>(std::popcount(coordinates & sources) % 2) << position++;
        return static_cast<uint16_t>(index);
    };

    MacrotileSwizzle swizzle;
    for (uint32_t x = 0; x < swizzle.columnShare.size(); x++)
        swizzle.columnShare[x] = share(x);
    for (uint32_t y = 0; y < swizzle.rowShare.size(); y++)
        swizzle.rowShare[y] = share(y << RowShift);
    swizzle.log2TileHeight = static_cast<uint32_t>(indexBits.size()) - Log2Floor(MacrotileSwizzle::TileWidth);
    swizzle.bankColumnMask = bankColumnMask;
    return swizzle;
}

// By the logarithm of the element size.
constexpr std::array Swizzles = {
    MakeSwizzle({X0, Y0, X1, Y1, X2, X3, X4, Y2, X5 ^ Y4, X5 ^ X6 ^ Y3 ^ Y4, X5 ^ Y3}),
    MakeSwizzle({X0, Y0, X1, Y1, X2, X3, X4, X5 ^ Y3, X5 ^ X6 ^ Y2 ^ Y3, X5 ^ Y2}),
    MakeSwizzle({X0, Y0, X1, Y1, X2, X3, X4 ^ Y3, X4 ^ X5 ^ Y2 ^ Y3, X4 ^ Y2, X5}, X5),
    MakeSwizzle({X0, Y0, X1, Y1, X2, X3 ^ Y3, X3 ^ X4 ^ Y2 ^ Y3, X3 ^ Y2, X4, X5}, X4),
    MakeSwizzle({X0, Y0, X1, Y1, X2 ^ Y3, X2 ^ Y2 ^ Y3, X2 ^ Y2, X3, X4, X5}, X3),
    MakeSwizzle({X0, Y0, X1, Y1, X2 ^ Y3, X2 ^ Y2, Y3, X3, X4, X5}),
    MakeSwizzle({X0, Y0, X1, Y1, X2 ^ Y2, X2, Y3, X3, X4, X5}),
};

// Interleaved 8-bit chroma has tiles as tall as those of its luma.
constexpr MacrotileSwizzle ChromaPairSwizzle =
    MakeSwizzle({X0, Y0, X1, Y1, X2, X3, Y2, X4 ^ Y4, X4 ^ X5 ^ Y3 ^ Y4, X4 ^ Y3, X5});

const MacrotileSwizzle* FindSwizzle(_ZPXPIXELFORMAT format, uint32_t elementSize)
{
    if (elementSize == 2 && IsAnyOf(format, ZPX_FORMAT_NV12, ZPX_FORMAT_NV12_ALT, ZPX_FORMAT_YCrCb_420_SP,
                                    ZPX_FORMAT_YCrCb_420_SP_ALT, ZPX_FORMAT_PLANE_CBCR8, ZPX_FORMAT_PLANE_CRCB8))
        return &ChromaPairSwizzle;
    if (!std::has_single_bit(elementSize) || Log2Floor(elementSize) >= Swizzles.size()) return nullptr;
    return &Swizzles[Log2Floor(elementSize)];
}

} // namespace

MacrotileLayout::MacrotileLayout(const MacrotilePlane& plane)
    : m_swizzle(FindSwizzle(plane.format, plane.elementSize)), m_elementSize(plane.elementSize), m_pitch(plane.pitch),
      m_highestBankBit(plane.highestBankBit)
{
    if (m_swizzle) {
        m_log2TileHeight = m_swizzle->log2TileHeight;
        m_bankColumnMask = m_swizzle->bankColumnMask;
    }

    // An offset bit may flip only where 16 rows span a whole number of the ranges that it swaps within.
    const uint64_t span = uint64_t{16} * plane.firstPlanePitch;
    const auto flippable = [span](uint32_t bit) { return IsAligned(span, Bit64(bit + 1)) ? Bit(bit) : 0; };

    // Elements of 4 to 16 bytes also pick a bank by row 3, and by a column bit where their tiles are swizzled.
    constexpr uint32_t LeastBankBitForLowFlip = 14;
    constexpr uint32_t LeastLowFlipElement = 4;
    constexpr uint32_t MostLowFlipElement = 16;
    if (m_elementSize >= LeastLowFlipElement && m_elementSize <= MostLowFlipElement &&
        m_highestBankBit >= LeastBankBitForLowFlip)
        m_lowBankBit = flippable(m_highestBankBit - 2);
    m_highBankBits = flippable(m_highestBankBit - 1) | flippable(m_highestBankBit);
}
