// How the blit library lays a format out in planes. It keeps 32-bit depth and its stencil in two.
#pragma once

#include "blt/core/surface.h"

constexpr uint32_t BltCacheLineBytes = 64;

struct BltPlaneLayout {
    uint32_t planeCount = 1;
    std::array<uint32_t, BltMaxPlanes> elementBytes = {}; // of one sample
    uint32_t chromaShiftX = 0;                            // from plane 0's coordinates to those of the other planes
    uint32_t chromaShiftY = 0;

    // Whether the pixel is the one whose chroma its neighbours share.
    bool OwnsChroma(uint32_t row, uint32_t column) const
    {
        return (row & LowBits(chromaShiftY)) == 0 && (column & LowBits(chromaShiftX)) == 0;
    }
};

BltPlaneLayout BltGetPlaneLayout(_ZPXPIXELFORMAT format);

// The two planes of planar depth, each as a colour surface of its own.
BltSurface BltDepthPlaneView(BltSurface surface);
BltSurface BltStencilPlaneView(BltSurface surface);
