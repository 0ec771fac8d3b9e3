/*
 * Answers two questions about pixel formats from constant tables: how a source format relates to a
 * destination format, and whether the per-pixel path takes a format at all. The relation is looked
 * up in steps, first equality, then the exact pairs whose channels are reordered, then the
 * families that differ in a fourth byte. The first match decides, and a pair found nowhere has no
 * relation. Nothing is stored between calls.
 */
#include "blt/core/format_pairs.h"

#include "common/int_math.h"

namespace {

// The runs follow the numeric order of the enumeration, so a format inserted between two ends
// becomes supported without a change here. An entry with one name is a run of one.
constexpr BltFormatRun SlowPathFormats[] = {
    {ZPX_FORMAT_R32G32B32A32_TYPELESS, ZPX_FORMAT_R9G9B9E5_SHAREDEXP},
    {ZPX_FORMAT_BC1_UNORM, ZPX_FORMAT_BC1_UNORM_SRGB},
    {ZPX_FORMAT_BC2_UNORM, ZPX_FORMAT_BC2_UNORM_SRGB},
    {ZPX_FORMAT_BC3_UNORM, ZPX_FORMAT_BC3_UNORM_SRGB},
    {ZPX_FORMAT_BC4_UNORM, ZPX_FORMAT_BC4_SNORM},
    {ZPX_FORMAT_BC5_UNORM, ZPX_FORMAT_B8G8R8X8_UNORM_SRGB},
    {ZPX_FORMAT_AYUV},
    {ZPX_FORMAT_NV12},
    {ZPX_FORMAT_YUY2},
    {ZPX_FORMAT_B4G4R4A4_UNORM},
    {ZPX_FORMAT_S8_UINT_D24_UNORM, ZPX_FORMAT_R16_UNORM_ALT},
    {ZPX_FORMAT_NV12_ALT, ZPX_FORMAT_A2B10G10R10_SNORM_PACK32},
    {ZPX_FORMAT_R10G10B10A2_UINT_REVERSED, ZPX_FORMAT_X8_D24_UNORM_PACK32},
    {ZPX_FORMAT_D32_UNORM, ZPX_FORMAT_X24_S8_UINT},
    {ZPX_FORMAT_R16G16B16_SNORM},
    {ZPX_FORMAT_R16G16B16_UNORM},
    {ZPX_FORMAT_B5G6R5_UNORM_PACK16, ZPX_FORMAT_PLANE_8},
    {ZPX_FORMAT_R8_SRGB, ZPX_FORMAT_A2R10G10B10_UINT_PACK32},
    {ZPX_FORMAT_B4G4R4A4_UNORM_PACK16, ZPX_FORMAT_YCBCR10_420_PACKED3},
    {ZPX_FORMAT_PLANE_Y8, ZPX_FORMAT_PLANE_CBCR8_ALT},
};

struct ReorderedPair {
    _ZPXPIXELFORMAT src;
    _ZPXPIXELFORMAT dst;
    BltFormatRelation relation;
};

// Pairs are directed, so a swap that works both ways is listed twice. Reorder5551 has one
// direction, and the reverse pair yields None. Both sides of a pair agree on being sRGB or not, so
// moving bits is enough and no gamma step is needed.
constexpr ReorderedPair ReorderedPairs[] = {
    {ZPX_FORMAT_B5G6R5_UNORM, ZPX_FORMAT_B5G6R5_UNORM_PACK16, BltFormatRelation::Swap565},
    {ZPX_FORMAT_B5G6R5_UNORM_PACK16, ZPX_FORMAT_B5G6R5_UNORM, BltFormatRelation::Swap565},
    {ZPX_FORMAT_RGBA_4444, ZPX_FORMAT_R4G4B4A4_UNORM_PACK16, BltFormatRelation::Swap4444},
    {ZPX_FORMAT_R4G4B4A4_UNORM_PACK16, ZPX_FORMAT_RGBA_4444, BltFormatRelation::Swap4444},
    {ZPX_FORMAT_B8G8R8A8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM, BltFormatRelation::Swap8888},
    {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_B8G8R8A8_UNORM, BltFormatRelation::Swap8888},
    {ZPX_FORMAT_B8G8R8A8_UNORM_SRGB, ZPX_FORMAT_R8G8B8A8_UNORM_SRGB, BltFormatRelation::Swap8888},
    {ZPX_FORMAT_R8G8B8A8_UNORM_SRGB, ZPX_FORMAT_B8G8R8A8_UNORM_SRGB, BltFormatRelation::Swap8888},
    {ZPX_FORMAT_B8G8R8X8_UNORM, ZPX_FORMAT_R8G8B8X8_UNORM, BltFormatRelation::Swap8888},
    {ZPX_FORMAT_R8G8B8X8_UNORM, ZPX_FORMAT_B8G8R8X8_UNORM, BltFormatRelation::Swap8888},
    {ZPX_FORMAT_B8G8R8X8_UNORM_SRGB, ZPX_FORMAT_R8G8B8X8_SRGB, BltFormatRelation::Swap8888},
    {ZPX_FORMAT_R8G8B8X8_SRGB, ZPX_FORMAT_B8G8R8X8_UNORM_SRGB, BltFormatRelation::Swap8888},
    {ZPX_FORMAT_R5G5B5A1_UNORM_PACK16, ZPX_FORMAT_RGBA_5551, BltFormatRelation::Reorder5551},
};

// Formats whose first three bytes mean the same.
struct RgbFamily {
    _ZPXPIXELFORMAT rgb;
    _ZPXPIXELFORMAT rgbx;
    _ZPXPIXELFORMAT rgba;
};

// Each row keeps to one number type, so R8G8B8_UNORM to R8G8B8A8_UNORM_SRGB has no relation.
constexpr RgbFamily RgbFamilies[] = {
    {ZPX_FORMAT_R8G8B8_UNORM, ZPX_FORMAT_R8G8B8X8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM},
    {ZPX_FORMAT_R8G8B8_SNORM, ZPX_FORMAT_R8G8B8X8_SNORM, ZPX_FORMAT_R8G8B8A8_SNORM},
    {ZPX_FORMAT_R8G8B8_UINT, ZPX_FORMAT_R8G8B8X8_UINT, ZPX_FORMAT_R8G8B8A8_UINT},
    {ZPX_FORMAT_R8G8B8_SINT, ZPX_FORMAT_R8G8B8X8_SINT, ZPX_FORMAT_R8G8B8A8_SINT},
    {ZPX_FORMAT_R8G8B8_SRGB, ZPX_FORMAT_R8G8B8X8_SRGB, ZPX_FORMAT_R8G8B8A8_UNORM_SRGB},
};

} // namespace

BltFormatRelation BltRelationOfFormats(_ZPXPIXELFORMAT src, _ZPXPIXELFORMAT dst)
{
    if (src == dst) return BltFormatRelation::Same;
    for (const ReorderedPair& pair : ReorderedPairs) {
        if (src == pair.src && dst == pair.dst) return pair.relation;
    }
    for (const auto& [rgb, rgbx, rgba] : RgbFamilies) {
        if (src == rgb && IsAnyOf(dst, rgbx, rgba)) return BltFormatRelation::Expand24To32;
        if (dst == rgb && IsAnyOf(src, rgbx, rgba)) return BltFormatRelation::Demote32To24;
        // This holds in one direction: from rgba to rgbx the result is None.
        if (src == rgbx && dst == rgba) return BltFormatRelation::PromoteXToAlpha;
    }
    return BltFormatRelation::None;
}

bool BltFormatSupportedInSlowPath(_ZPXPIXELFORMAT format) { return BltIsInAnyRun(format, SlowPathFormats); }
