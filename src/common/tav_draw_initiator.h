// The first payload word of every draw packet.
#pragma once

#include "common/int_math.h"

enum class TavPrimType : uint32_t {
    None = 0,
    LineList = 0x2,
    LineStrip = 0x3,
    TriangleList = 0x4,
    TriangleFan = 0x5,
    TriangleStrip = 0x6,
    Type7 = 0x7,
    RectList = 0x8, // two vertices for each rectangle
    PointList = 0x9,
    LineListWithAdjacency = 0xa,
    LineStripWithAdjacency = 0xb,
    TriangleListWithAdjacency = 0xc,
    TriangleStripWithAdjacency = 0xd,
    PatchList = 0x20,
};

enum class TavIndexSource : uint32_t { Buffer = 0, Counter = 2 };
enum class TavIndexSize : uint32_t { Bits8, Bits16, Bits32 };

// As constructed, that of a draw without indices.
struct TavDrawInitiator {
    TavPrimType primitive = TavPrimType::None;
    TavIndexSource source = TavIndexSource::Counter;
    bool usesVisibility = false; // the visibility pass has seen the same draw
    TavIndexSize indexSize = TavIndexSize::Bits32;
    bool bit21 = false; // set in the application's draws

    constexpr uint32_t Pack() const
    {
        return Field<0, 5>(primitive) | Field<6, 7>(source) | Field<8, 9>(usesVisibility) | Field<10, 11>(indexSize) |
               Field<21>(bit21);
    }
};
