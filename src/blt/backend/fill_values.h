// Clear values in the encodings that the resolve engine and the 2D engine take.
#pragma once

#include "blt/core/surface.h"

using TavColorFillValue = std::array<uint32_t, 4>; // words that the format does not need are 0

TavColorFillValue TavGenerateResolveColorFillValue(const BltColor& color, _ZPXPIXELFORMAT format);

// `depthSelected` chooses between the two planes of a format with 32-bit depth.
uint32_t TavGenerateDepthFillResolveValue(_ZPXPIXELFORMAT format, bool depthSelected, float depth, uint8_t stencil);
