// Clear values and channel masks in the encodings that the engines take.
#pragma once

#include "blt/core/surface.h"

using TavColorFillValue = std::array<uint32_t, 4>; // words that the format does not need are 0

// For the resolve engine and the 2D engine.
TavColorFillValue TavGenerateResolveColorFillValue(const BltColor& color, _ZPXPIXELFORMAT format);

// How many words of that value the resolve engine reads.
uint32_t TavResolveColorFillWords(_ZPXPIXELFORMAT format);

// Both move alpha to the channel in which a luminance or alpha format keeps it.
uint32_t TavGetColorFillMask(_ZPXPIXELFORMAT format, uint32_t channelMask);
BltColor TavGenerate3DColorFillValue(BltColor color, _ZPXPIXELFORMAT format);

// `depthSelected` chooses between the two planes of a format with 32-bit depth.
uint32_t TavGenerateDepthFillResolveValue(_ZPXPIXELFORMAT format, bool depthSelected, float depth, uint8_t stencil);
