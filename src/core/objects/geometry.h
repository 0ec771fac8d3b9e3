// Regions of an image, in texels or blocks.
#pragma once

#include <vulkan/vulkan_core.h>

#include <cstdint>

struct ZelExtent3D {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;

    bool operator==(const ZelExtent3D&) const = default;
};

struct ZelRect {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;

    bool operator==(const ZelRect&) const = default;
};

// A rectangle by its edges; right and bottom lie just outside it.
struct ZelEdgeRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    // The far edges wrap at 32 bits.
    static constexpr ZelEdgeRect From(const ZelRect& rect)
    {
        return {rect.x, rect.y, static_cast<int32_t>(rect.x + rect.width), static_cast<int32_t>(rect.y + rect.height)};
    }

    bool operator==(const ZelEdgeRect&) const = default;
};

constexpr ZelEdgeRect ZelEdgeRectFromVk(const VkRect2D& rect)
{
    return ZelEdgeRect::From({rect.offset.x, rect.offset.y, rect.extent.width, rect.extent.height});
}

struct ZelBox {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;

    bool operator==(const ZelBox&) const = default;
};
