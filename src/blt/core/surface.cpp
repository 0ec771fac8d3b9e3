/*
 * Compares, clips, turns and rescales rectangles, and checks them against a surface's extent and
 * host mappings. The functions keep no state, and those that change a rectangle do so in place.
 * Row order depends on the surface's origin, so some take the origin or the surface and treat top
 * as the greater edge when rows count upwards; the others work on the numbers as given.
 */
#include "blt/core/surface.h"

#include "blt/core/plane_layout.h"

#include <utility>

bool BltRectsMatch(const BltRect* a, const BltRect* b) { return a && b && *a == *b; }

// `src` needs at least as many entries as `dst`, whose length sets the loop. A quarter turn
// exchanges the extents, so under Rotate90 a 4x2 source and a 2x4 destination count as unscaled.
bool BltRectsAreScaled(std::span<const BltRect> src, std::span<const BltRect> dst, ZPXROTATION rotation)
{
    for (size_t i = 0; i < dst.size(); i++) {
        int32_t width = dst[i].Width();
        int32_t height = dst[i].AbsHeight();
        if (!BltRotationKeepsAxes(rotation)) std::swap(width, height);
        if (src[i].Width() != width || src[i].AbsHeight() != height) return true;
    }
    return false;
}

// Needs top below bottom in value, so flip bottom-left rectangles first. Edges are exclusive:
// rectangles that merely touch do not intersect, and `intersection` then stays unwritten.
bool BltGetRectIntersection(const BltRect& a, const BltRect& b, BltRect* intersection)
{
    if (a.right <= b.left || a.left >= b.right || a.bottom <= b.top || a.top >= b.bottom) return false;
    if (intersection) {
        *intersection = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                         std::min(a.bottom, b.bottom)};
    }
    return true;
}

void BltVerticalFlipRect(BltRect& rect) { std::swap(rect.top, rect.bottom); }

// Turns about the origin, so coordinates can come out negative. Negated edges trade places to keep
// left below right: Rotate90 makes {1, 2, 5, 4} into {2, -5, 4, -1}.
void BltUnRotateRect(ZPXROTATION rotation, BltRect& rect)
{
    const auto [left, top, right, bottom] = rect;
    switch (rotation) {
    case ZPXROTATION::Rotate90: rect = {top, -right, bottom, -left}; break;
    case ZPXROTATION::Rotate180: rect = {-right, -bottom, -left, -top}; break;
    case ZPXROTATION::Rotate270: rect = {-bottom, left, -top, right}; break;
    default: break;
    }
}

void BltGetPlanarRect(BltRect& rect, _ZPXPIXELFORMAT format, uint32_t plane)
{
    const BltPlaneLayout layout = BltGetPlaneLayout(format);
    if (plane == 0 || plane >= layout.planeCount) return;

    // The shift is unsigned, so coordinates must not be negative: by one bit, 5 gives 2, but -2
    // gives 2147483647.
    const auto shift = [](int32_t value, uint32_t bits) {
        return static_cast<int32_t>(static_cast<uint32_t>(value) >> bits);
    };
    rect = {shift(rect.left, layout.chromaShiftX), shift(rect.top, layout.chromaShiftY),
            shift(rect.right, layout.chromaShiftX), shift(rect.bottom, layout.chromaShiftY)};
}

BltRect BltRectInBlocks(const BltRect& rect, ZpxBlockShape block, BltSurfaceOrigin origin)
{
    const auto width = static_cast<int32_t>(block.width);
    const auto height = static_cast<int32_t>(block.height);
    // The greater row edge rounds up and the lesser one down, whichever is called top. With 4x4
    // blocks, bottom-left {3, 9, 10, 2} gives {0, 3, 3, 0}.
    const bool bottomUp = origin == BltSurfaceOrigin::BottomLeft;
    return {rect.left / width, bottomUp ? DivRoundUp(rect.top, height) : rect.top / height,
            DivRoundUp(rect.right, width), bottomUp ? rect.bottom / height : DivRoundUp(rect.bottom, height)};
}

bool BltRectColumnsAreAligned(std::span<const BltRect> rects, uint32_t columns)
{
    const auto step = static_cast<int32_t>(columns);
    return std::ranges::all_of(
        rects, [&](const BltRect& rect) { return IsAligned(rect.left, step) && IsAligned(rect.right, step); });
}

bool BltRectCoversEntireSurface(const BltRect& rect, const BltSurface& surface)
{
    // 64 bits hold both the signed edges and the unsigned extent; in 32 bits a negative edge would
    // compare as a huge one.
    const auto spans = [](int64_t near, int64_t far, uint32_t extent) { return near == 0 && far >= extent; };
    const bool allColumns = spans(rect.left, rect.right, surface.width);
    switch (surface.origin) {
    case BltSurfaceOrigin::TopLeft: return allColumns && spans(rect.top, rect.bottom, surface.height);
    case BltSurfaceOrigin::BottomLeft: return allColumns && spans(rect.bottom, rect.top, surface.height);
    }
    return true;
}

// A partial rectangle stays as it is. On a 100x50 surface padded to 128x64, {0, 0, 100, 50}
// becomes {0, 0, 128, 64}, and bottom-left {0, 50, 100, 0} becomes {0, 64, 128, 0}.
void ExpandFullSurfaceRectToIncludePadding(BltRect& rect, const BltSurface& surface)
{
    if (!BltRectCoversEntireSurface(rect, surface)) return;
    rect.right = static_cast<int32_t>(surface.paddedWidth);
    (surface.IsTopLeft() ? rect.bottom : rect.top) = static_cast<int32_t>(surface.paddedHeight);
}

bool BltPlanesAreMapped(const BltSurface& surface)
{
    const BltPlaneLayout layout = BltGetPlaneLayout(surface.format);
    for (uint32_t plane = 0; plane < layout.planeCount; plane++) {
        // A plane whose elements have no bytes needs no mapping.
        if (layout.elementBytes[plane] != 0 && !surface.planes[plane].hostAddress) return false;
    }
    return true;
}
