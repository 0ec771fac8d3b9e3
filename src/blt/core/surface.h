// Surfaces and rectangles as the blit library sees them, and the geometry on them.
#pragma once

#include "blt/core/types.h"
#include "common/pixel_format.h"

#include <span>

// Right and bottom are exclusive. On a bottom-left surface rows count upwards, so top is the greater.
struct BltRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    static constexpr BltRect OfSize(uint32_t width, uint32_t height)
    {
        return {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    }

    constexpr int32_t Width() const { return right - left; }
    constexpr int32_t Height() const { return bottom - top; }
    constexpr int32_t AbsHeight() const { return bottom < top ? top - bottom : bottom - top; }

    bool operator==(const BltRect&) const = default;
};

enum class BltSurfaceOrigin : uint32_t { BottomLeft = 0, TopLeft = 1 };
enum class BltTiling : uint32_t { Linear = 0, Macrotiled = 2 };
enum class BltYCbCrEncoding : uint32_t { Bt601, Bt709, Bt2020 };

struct BltSurfaceFlags {
    bool gmem = false;       // tile memory: plane 0's GPU address is an offset in it
    bool compressed = false; // MKTZ: the planes' flag-buffer fields are valid
    // Further compression state, which the resource layer sets for some formats and sample counts.
    bool compressionBit2 = false;
    bool compressionBit3 = false;
    bool specialCopy = false; // copies need the unpremultiplying programs, and so the 3D engine
    bool fullRange = false;   // of YCbCr values

    bool operator==(const BltSurfaceFlags&) const = default;
};

struct BltPlane {
    uint64_t gpuAddress = 0;
    uint8_t* hostAddress = nullptr; // null when not mapped
    uint32_t pitch = 0;             // bytes per row
    uint64_t slicePitch = 0;        // bytes per layer
    uint64_t flagAddress = 0;
    uint32_t flagPitch = 0;
    uint64_t flagSlicePitch = 0;
    uint32_t flagSize = 0;

    // In the mapping, seen as rows of `pitch` bytes.
    uint8_t* At(size_t row, size_t column, size_t pixelBytes) const
    {
        return hostAddress + row * pitch + column * pixelBytes;
    }

    bool operator==(const BltPlane&) const = default;
};

constexpr uint32_t BltMaxPlanes = 3;

// One layer of one mip level, or a buffer: a single row as wide as the buffer has elements.
struct BltSurface {
    BltSurfaceFlags flags;
    std::array<BltPlane, BltMaxPlanes> planes = {};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t paddedHeight = 0;
    uint32_t paddedWidth = 0;
    uint32_t samples = 1;
    _ZPXPIXELFORMAT format = {};
    BltYCbCrEncoding ycbcrEncoding = BltYCbCrEncoding::Bt601;
    BltTiling tiling = BltTiling::Linear;
    BltSurfaceOrigin origin = BltSurfaceOrigin::TopLeft;

    constexpr bool IsLinear() const { return tiling == BltTiling::Linear; }
    constexpr bool IsMacrotiled() const { return tiling == BltTiling::Macrotiled; }
    constexpr bool IsTopLeft() const { return origin != BltSurfaceOrigin::BottomLeft; }

    // The rectangle with its rows counted from the first row in memory.
    constexpr BltRect InMemoryRows(const BltRect& rect) const
    {
        const auto rows = static_cast<int32_t>(height);
        return IsTopLeft() ? rect : BltRect{rect.left, rows - rect.top, rect.right, rows - rect.bottom};
    }

    bool operator==(const BltSurface&) const = default;
};

// Where a pixel lies in memory seen as rows of `pitch` bytes: in plane 0, and in the chroma planes if there are any.
struct BltPosition {
    uint32_t row = 0;
    uint32_t column = 0;
    uint32_t chromaRow = 0;
    uint32_t chromaColumn = 0;

    bool operator==(const BltPosition&) const = default;
};

inline void BltCopyRect(const BltRect& src, BltRect& dst) { dst = src; }
inline void BltCopySurface(const BltSurface& src, BltSurface& dst) { dst = src; }

// False when either is null.
bool BltRectsMatch(const BltRect* a, const BltRect* b);
bool BltRectsAreScaled(std::span<const BltRect> src, std::span<const BltRect> dst, ZPXROTATION rotation);
bool BltGetRectIntersection(const BltRect& a, const BltRect& b, BltRect* intersection = nullptr);
void BltVerticalFlipRect(BltRect& rect);
void BltUnRotateRect(ZPXROTATION rotation, BltRect& rect);

// Turns a rectangle of plane 0 into the coordinates of a chroma plane.
void BltGetPlanarRect(BltRect& rect, _ZPXPIXELFORMAT format, uint32_t plane);

// The blocks that a rectangle touches.
BltRect BltRectInBlocks(const BltRect& rect, ZpxBlockShape block, BltSurfaceOrigin origin = BltSurfaceOrigin::TopLeft);

// Whether every left and right edge is a multiple of `columns`.
bool BltRectColumnsAreAligned(std::span<const BltRect> rects, uint32_t columns);

bool BltRectCoversEntireSurface(const BltRect& rect, const BltSurface& surface);
void ExpandFullSurfaceRectToIncludePadding(BltRect& rect, const BltSurface& surface);

// Whether every plane of the surface's format has a host address.
bool BltPlanesAreMapped(const BltSurface& surface);
