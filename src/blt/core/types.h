// The small values that cross the blit library's interface: results, engines, colours, blending and the stream cursor.
#pragma once

#include "common/int_math.h"
#include "common/result.h"

#include <array>
#include <cstdint>

enum BltResult : uint32_t {
    BltSuccess = 0,
    BltErrorBadArgument = 1,
    BltErrorOutOfMemory = 2,
    BltErrorNotPossible = 2,
    BltErrorNoShaderProgram = 3, // no memory for a blit shader program
    BltErrorInvalidState = 4,
    BltNotHandled = 4, // a CPU fast path leaves the request to the general one
};

enum BltLibEngine : uint32_t {
    BltLibEngine3D = 0,      // a draw with a blit shader program
    BltLibEngineResolve = 1, // the render backend's blit through tile memory
    BltLibEngineT2D = 2,
};
constexpr uint32_t BltLibEngineCount = 3;

enum class BltColorKind : uint32_t { Float, Uint, Sint, YCbCr };

// Channel indices. A YCbCr colour holds Y, Cb, Cr and alpha; a depth/stencil one depth and stencil.
constexpr uint32_t BltRed = 0;
constexpr uint32_t BltGreen = 1;
constexpr uint32_t BltBlue = 2;
constexpr uint32_t BltAlpha = 3;
constexpr uint32_t BltDepthChannel = BltRed;
constexpr uint32_t BltStencilChannel = BltGreen;
constexpr uint32_t BltChannelCount = 4;
constexpr uint32_t BltAllChannels = 0xf; // bit c of a channel mask stands for channel c
constexpr uint8_t BltAllStencilBits = 0xff;

struct BltColor {
    std::array<uint32_t, BltChannelCount> channels = {}; // float bits for the kinds Float and YCbCr
    BltColorKind kind = BltColorKind::Float;

    static constexpr BltColor FromFloats(float r, float g, float b, float a, BltColorKind kind = BltColorKind::Float)
    {
        return {{FloatBits(r), FloatBits(g), FloatBits(b), FloatBits(a)}, kind};
    }

    constexpr float Float(uint32_t channel) const { return FloatFromBits(channels[channel]); }
    constexpr int32_t Sint(uint32_t channel) const { return static_cast<int32_t>(channels[channel]); }
    constexpr void SetFloat(uint32_t channel, float value) { channels[channel] = FloatBits(value); }

    bool operator==(const BltColor&) const = default;
};

// Raster operations on a source S and a destination D. Codes above White act as Source.
enum class BltRopCode : uint32_t {
    Black,
    Nor,
    DestAndNotSource,
    NotSource,
    SourceAndNotDest,
    NotDest,
    Xor,
    Nand,
    And,
    Xnor,
    Dest,
    DestOrNotSource,
    Source,
    SourceOrNotDest,
    Or,
    White,
};

enum class BltBlendFactor : uint32_t {
    Zero = 0,
    One = 1,
    SrcColor = 4,
    OneMinusSrcColor = 5,
    SrcAlpha = 6,
    OneMinusSrcAlpha = 7,
    DstColor = 8,
    OneMinusDstColor = 9,
    DstAlpha = 10,
    OneMinusDstAlpha = 11,
    ConstantColor = 12,
    OneMinusConstantColor = 13,
    ConstantAlpha = 14,
    OneMinusConstantAlpha = 15,
    SrcAlphaSaturate = 16,
};

enum class BltBlendOp : uint32_t { Add, Subtract, ReverseSubtract, Min, Max };

struct BltBlendState {
    BltBlendFactor srcColorFactor = BltBlendFactor::Zero;
    BltBlendOp colorOp = BltBlendOp::Add;
    BltBlendFactor dstColorFactor = BltBlendFactor::Zero;
    BltBlendFactor srcAlphaFactor = BltBlendFactor::Zero;
    BltBlendOp alphaOp = BltBlendOp::Add;
    BltBlendFactor dstAlphaFactor = BltBlendFactor::Zero;
    std::array<float, BltChannelCount> constant = {};
    BltColorKind constantKind = BltColorKind::Float;

    constexpr float ConstantAlpha() const { return constant[BltAlpha]; }

    bool operator==(const BltBlendState&) const = default;
};

constexpr bool BltBlendStateUsesConstantAlpha(const BltBlendState& blend)
{
    const auto isUsed = [&](BltBlendFactor factor) {
        return IsAnyOf(factor, blend.srcColorFactor, blend.dstColorFactor, blend.srcAlphaFactor, blend.dstAlphaFactor);
    };
    return isUsed(BltBlendFactor::ConstantAlpha) || isUsed(BltBlendFactor::OneMinusConstantAlpha);
}

// Quarter turns; 90 and 270 exchange width and height.
enum class ZPXROTATION : uint32_t { None, Rotate90, Rotate180, Rotate270 };

constexpr bool BltRotationKeepsAxes(ZPXROTATION rotation)
{
    return IsAnyOf(rotation, ZPXROTATION::None, ZPXROTATION::Rotate180);
}

// Not the opposite of BltRotationKeepsAxes: both are false for a value that is no rotation.
constexpr bool BltRotationSwapsAxes(ZPXROTATION rotation)
{
    return IsAnyOf(rotation, ZPXROTATION::Rotate90, ZPXROTATION::Rotate270);
}

// The attachment of a GMEM load or store. Colour attachment i is BltBufferId{i}.
enum class BltBufferId : uint32_t { Color0 = 0, Depth = 8, Stencil = 9 };

enum class BltCopyComponent : uint32_t { All, Depth, Stencil };

// Why the 3D engine refused a copy.
enum class BltUnsupportedOp : uint32_t {
    None = 0,
    RawCopyToCompressed = 2,
    CompressedToUnalignedBuffer = 3,
};

// Whether a store can clear the tile memory as it goes.
enum class BltClearOnStoreSurfaces : uint32_t { None, All };

// The backend's register groups written since the last clear: group k is bit k % 32 of mask k / 32.
struct BltDirtyState {
    std::array<uint32_t, 7> masks = {};

    constexpr void Set(uint32_t group) { masks[group / 32] |= Bit(group % 32); }
    constexpr bool Test(uint32_t group) const { return (masks[group / 32] & Bit(group % 32)) != 0; }

    bool operator==(const BltDirtyState&) const = default;
};

// Where an operation writes its packets. The caller has reserved exactly what the SizeOf operations answered.
struct BltCmdBufDesc {
    uint32_t* writePointer = nullptr;
    uint64_t gpuAddress = 0; // of writePointer; 0 when the caller does not track it
    uint64_t dwordsLeft = 0;

    // Moves past the words written, up to `end`.
    void AdvanceTo(uint32_t* end)
    {
        const auto dwords = static_cast<uint64_t>(end - writePointer);
        writePointer = end;
        dwordsLeft -= dwords;
        if (gpuAddress != 0) gpuAddress += dwords * sizeof(uint32_t);
    }
};

// A staging area for vertex data that the caller may lend.
struct BltScratchBufDesc {
    uint32_t* address = nullptr;
    uint64_t sizeInDwords = 0;
};

struct BltMemDesc {
    void* handle = nullptr; // the client's memory object
    uint64_t gpuAddress = 0;
    void* hostAddress = nullptr;
    uint64_t size = 0;
};

struct BltPatchEntry {
    uint32_t* address = nullptr;
    uint32_t kind = 0;
};

// Collects the words of a stream that the caller means to patch later.
struct BltPatchData {
    bool record = false;
    BltPatchEntry* entries = nullptr;
    uint32_t count = 0;
};
