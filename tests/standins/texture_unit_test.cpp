// The texture unit's rule for a texture in GMEM, against texels placed by hand.
#include "krn/gpu_texture_unit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// GMEM holds the bin at (64, 32), 32 x 16 texels of R16_UINT in rows of 64 bytes, and 8 rows more; each texel holds its
// column in the bin in its low byte and its row in its high byte.
TEST(TextureUnitTest, FetchesATextureInGmemAtTheScreensCoordinatesClampedToTheBin)
{
    constexpr uint32_t R16Uint = 24;
    GpuMemory memory;
    std::vector<std::byte> gmem(memory.GmemSize());
    for (uint32_t row = 0; row < 24; row++) {
        for (uint32_t column = 0; column < 32; column++) {
            const auto texel = static_cast<uint16_t>(column | row << 8);
            std::memcpy(&gmem[row * 64 + column * 2], &texel, sizeof texel);
        }
    }
    const GpuBin bin = {.x = 64, .y = 32, .width = 32, .height = 16};
    const auto fetch = [&](const GpuBin& in, uint32_t width, uint32_t height, int64_t x, int64_t y) {
        const GpuTextureDesc desc = {.surface = {.pitch = 64, .format = GpuFindFormat(R16Uint)},
                                     .width = width,
                                     .height = height,
                                     .inGmem = true};
        const GpuTexel texel = GpuTextureUnit(memory, gmem, in, desc).Fetch(x, y);
        return static_cast<uint32_t>(texel.value[0]);
    };
    EXPECT_EQ(fetch(bin, 32, 16, 67, 34), 3u | 2u << 8);
    EXPECT_EQ(fetch(bin, 32, 16, 0, 0), 0u);                 // to the bin's corner
    EXPECT_EQ(fetch(bin, 32, 16, 500, 500), 31u | 15u << 8); // to its far edges
    EXPECT_EQ(fetch(bin, 100, 100, 500, 40), 31u | 8u << 8); // a texture larger than the bin keeps to the bin
    EXPECT_EQ(fetch(bin, 8, 4, 90, 90), 7u | 3u << 8);       // a smaller one to its own edges, from the bin's corner
    const GpuBin unsized = {.x = 64, .y = 32};
    EXPECT_EQ(fetch(unsized, 8, 20, 70, 500), 6u | 19u << 8); // without a bin size, the texture's edges alone
}

} // namespace
