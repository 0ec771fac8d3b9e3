// Finds the source colour of a destination pixel in a CPU copy: rotation, flip, scaling and the bilinear filter.
#pragma once

#include "blt/core/device.h"

struct BltPoint {
    int32_t row = 0;
    int32_t column = 0;

    bool operator==(const BltPoint&) const = default;
};

// Maps a point into the source rectangle from the destination's frame, which starts at the rectangle's top-left corner
// and has its extents turned.
BltPoint GenRotatedRowCol(const BltRect& rect, ZPXROTATION rotation, bool flip, BltPoint point);

class BltSwPixelFilter {
public:
    // For one pair of rectangles, in memory rows. `src` may be a snapshot of the copy's source.
    BltSwPixelFilter(const BltDevice& device, const BltCopyRequest& copy, const BltSurface& src, const BltRect& srcRect,
                     const BltRect& dstRect, bool raw);

    // `offset` counts from the destination rectangle's top-left corner.
    BltColor GenerateFilteredPixel(BltPoint offset, uint32_t sample) const;

private:
    void CalcRectScalingIncrements(const BltRect& dstRect);
    BltPoint ToSource(BltPoint point) const { return GenRotatedRowCol(m_srcRect, m_rotation, m_flip, point); }
    BltColor Read(BltPoint point, uint32_t sample) const;
    BltColor ReadTap(BltPoint point, uint32_t sample) const;
    BltColor Resample(BltPoint offset, uint32_t sample) const;

    const BltDevice& m_device;
    const BltSurface& m_src;
    BltRect m_srcRect;
    ZPXROTATION m_rotation;
    bool m_flip;
    bool m_bilinear;
    bool m_raw;
    bool m_scaled = false;
    float m_xStep = 1.0f; // source pixels for each destination pixel
    float m_yStep = 1.0f;
};
