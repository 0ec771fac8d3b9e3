// A colour, or a depth and stencil pair, before it is packed into a texel.
#pragma once

#include "common/int_math.h"

#include <array>

enum ZelColorType : uint32_t { ZelColorTypeFloat, ZelColorTypeUint, ZelColorTypeSint };

// Depth travels in R and stencil in G, both as floats; only ZPX_FORMAT_S8_UINT takes its stencil as an integer.
struct ZelColor {
    std::array<uint32_t, 4> bits = {}; // R, G, B, A
    ZelColorType type = ZelColorTypeFloat;

    static constexpr ZelColor FromFloats(float r, float g, float b, float a)
    {
        return {{FloatBits(r), FloatBits(g), FloatBits(b), FloatBits(a)}, ZelColorTypeFloat};
    }

    constexpr float Float(uint32_t component) const { return FloatFromBits(bits[component]); }

    bool operator==(const ZelColor&) const = default;
};
