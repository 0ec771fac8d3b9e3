// Which clear values the compression flags alone can express, so that a clear need not write any pixel.
#pragma once

#include "common/pixel_format.h"

#include <span>

// `color` holds the bits of R, G, B and A, as floats or as integers according to the format.
bool TavIsColorFlagClearable(_ZPXPIXELFORMAT format, std::span<const uint32_t, 4> color);

bool TavIsDepthFlagClearFormat(_ZPXPIXELFORMAT format);

// `bothAspects` says that the clear writes depth and stencil.
bool TavIsDepthFlagClearable(_ZPXPIXELFORMAT format, float depth, uint32_t stencil, bool bothAspects);

// The byte that fills the flag buffer for such a clear.
uint8_t TavColorFlagClearCode(_ZPXPIXELFORMAT format, std::span<const uint32_t, 4> color);
uint8_t TavDepthFlagClearCode(float depth, uint32_t stencil);
