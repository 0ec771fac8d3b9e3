#include "common/macrotile.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

MacrotileLayout Layout(uint32_t elementSize, uint32_t pitch, uint32_t bankBit = 14, _ZPXPIXELFORMAT format = {})
{
    return MacrotileLayout({format, elementSize, pitch, pitch, bankBit});
}

TEST(MacrotileTest, WorkedOffsets)
{
    constexpr struct {
        uint32_t size, pitch, bankBit;
        _ZPXPIXELFORMAT format;
        uint32_t x, y, offset;
    } Cases[] = {
        {4, 1088, 14, {}, 1, 0, 4},
        {4, 1088, 14, {}, 0, 1, 8},
        {4, 1088, 14, {}, 2, 0, 16},
        {4, 1088, 14, {}, 32, 0, 2560},
        {4, 1088, 14, {}, 0, 16, 17408},
        {4, 1024, 14, {}, 32, 0, 6656},
        {4, 1024, 14, {}, 0, 16, 24576},
        {4, 1024, 13, {}, 32, 0, 2560}, // no flip inside a tile below bank bit 14
        {4, 1024, 13, {}, 0, 32, 32768 + 8192},
        {4, 2048, 14, {}, 0, 8, (64 + 128) * 4 + 4096},
        {1, 256, 14, {}, 0, 31, 1418},
        {1, 256, 14, {}, 0, 32, 8192},
        {1, 256, 14, {}, 64, 0, 2048 + 512},
        {1, 1024, 14, {}, 0, 32, 32768 + 8192},
        {2, 256, 14, {}, 32, 4, 128 * 2},
        {2, 256, 14, {}, 0, 16, 4096},
        {2, 256, 14, ZPX_FORMAT_PLANE_CBCR8, 0, 16, (128 + 256) * 2},
        {2, 256, 14, ZPX_FORMAT_PLANE_CRCB8, 16, 4, (64 + 128 + 256 + 512) * 2},
        {8, 512, 14, {}, 16, 0, ((64 + 256) * 8) ^ 4096},
        {16, 1024, 14, {}, 12, 0, ((16 + 32 + 64 + 128) * 16) ^ 4096},
        {32, 2048, 14, {}, 0, 12, (16 + 32 + 64) * 32},
        {64, 4096, 14, {}, 4, 4, 32 * 64},
        {3, 192, 14, {}, 5, 17, 15 + 16 * 192},
        // Elements of 6 and 12 bytes are not swizzled, but row 3 still picks the bank where the pitch allows.
        {12, 12288, 14, {}, 1, 8, 12 ^ 4096},
        {12, 12288, 14, {}, 0, 24, (16 * 12288) ^ 4096 ^ 8192},
        {12, 1200, 14, {}, 1, 8, 12},
        {6, 3072, 14, {}, 2, 8, 12 ^ 4096},
        {6, 3072, 13, {}, 2, 8, 12},
    };
    for (const auto& c : Cases) {
        EXPECT_EQ(Layout(c.size, c.pitch, c.bankBit, c.format).Offset(c.x, c.y), c.offset)
            << c.size << " bytes, pitch " << c.pitch << ", at " << c.x << ", " << c.y;
    }
}

testing::AssertionResult FillsThePlaneOnce(uint32_t size, uint32_t width, uint32_t bankBit, _ZPXPIXELFORMAT format)
{
    constexpr uint32_t Height = 128;
    const MacrotileLayout layout = Layout(size, width * size, bankBit, format);
    std::vector<uint8_t> taken(width * Height);
    for (uint32_t i = 0; i < taken.size(); i++) {
        const uint64_t offset = layout.Offset(i % width, i / width);
        if (offset % size != 0 || offset / size >= taken.size() || taken[offset / size]++ != 0)
            return testing::AssertionFailure() << size << " bytes, " << width << " wide, bank bit " << bankBit;
    }
    return testing::AssertionSuccess();
}

TEST(MacrotileTest, EveryElementHasAPlaceOfItsOwn)
{
    for (const uint32_t bankBit : {13, 14, 16}) {
        for (const uint32_t width : {384, 1024}) {
            for (const uint32_t size : {1, 2, 4, 8, 16, 32, 64})
                EXPECT_TRUE(FillsThePlaneOnce(size, width, bankBit, {}));
            EXPECT_TRUE(FillsThePlaneOnce(2, width, bankBit, ZPX_FORMAT_NV12));
        }
    }
}

} // namespace
