// The matrices with which the 2D engine and the blit shaders convert between RGB and YCbCr.
#pragma once

#include "blt/core/surface.h"

// Three rows of {three coefficients, a constant}, on values from 0 to 1.
using TavCscMatrix = std::array<float, 12>;

inline constexpr TavCscMatrix TavIdentityCscMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// Both give null for an unknown encoding.
const TavCscMatrix* TavRgbToYCbCrMatrix(BltYCbCrEncoding encoding, bool fullRange);
const TavCscMatrix* TavYCbCrToRgbMatrix(BltYCbCrEncoding encoding, bool fullRange);
