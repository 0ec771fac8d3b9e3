// Regions of an image, in texels or blocks.
#pragma once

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

struct ZelBox {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;

    bool operator==(const ZelBox&) const = default;
};
