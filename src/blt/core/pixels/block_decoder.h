// Decoding single texels of the block-compressed formats BC1 to BC5.
#pragma once

#include "blt/core/surface.h"

#include <optional>

// The whole of a BC1 block, and the second half of a BC2 or BC3 block.
struct BltBc1Block {
    uint16_t color0 = 0; // 5:6:5, blue lowest
    uint16_t color1 = 0;
    uint32_t codes = 0; // two bits a texel, row by row
};
static_assert(sizeof(BltBc1Block) == 8);

// Only a BC1 block may be in three-colour mode.
std::array<float, 3> BltBCFormatToRGB(const BltBc1Block& block, uint32_t texel, bool isBc1);

// Nothing for any other format.
std::optional<BltColor> BltDecodeCompressedTexel(const BltSurface& surface, uint32_t row, uint32_t column);
