// Which formats the CPU paths convert, and which pairs of formats differ so little that bytes can be shuffled instead.
#pragma once

#include "common/pixel_format.h"

#include <algorithm>
#include <span>

// A stretch of the enumeration, both ends included.
struct BltFormatRun {
    _ZPXPIXELFORMAT first;
    _ZPXPIXELFORMAT last = first;
};

constexpr bool BltIsInAnyRun(_ZPXPIXELFORMAT format, std::span<const BltFormatRun> runs)
{
    return std::ranges::any_of(runs, [format](const auto& run) { return ZpxIsInRange(format, run.first, run.last); });
}

enum class BltFormatRelation {
    None,
    Same,
    Swap565,
    Swap4444,
    Swap8888,
    Expand24To32,
    Reorder5551,
    PromoteXToAlpha,
    Demote32To24,
};

BltFormatRelation BltRelationOfFormats(_ZPXPIXELFORMAT src, _ZPXPIXELFORMAT dst);

// Whether the per-pixel decoder and encoder serve the format.
bool BltFormatSupportedInSlowPath(_ZPXPIXELFORMAT format);

inline bool BltPixelFormatsPromoteRGBXtoRGBA(_ZPXPIXELFORMAT src, _ZPXPIXELFORMAT dst)
{
    return BltRelationOfFormats(src, dst) == BltFormatRelation::PromoteXToAlpha;
}

inline bool BltPixelFormatsDemoteRGBXtoRGB888(_ZPXPIXELFORMAT src, _ZPXPIXELFORMAT dst)
{
    return BltRelationOfFormats(src, dst) == BltFormatRelation::Demote32To24;
}
