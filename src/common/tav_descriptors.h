// The sampler and texture descriptors that the texture unit reads, from descriptor memory or from a load-state packet.
#pragma once

#include "common/tav_fields.h"

struct TavSamplerDescriptor {
    static constexpr uint32_t WordCount = 4;

    bool linearMipmaps = false;
    uint32_t magFilter = 0;
    uint32_t minFilter = 0;
    uint32_t wrapU = 0;
    uint32_t wrapV = 0;
    uint32_t wrapW = 0;
    uint32_t anisotropy = 0;
    uint32_t word0Bits17To18 = 0;
    int32_t lodBias = 0; // this and the other levels of detail in 1/256
    TavCompare compare = TavCompare::Never;
    bool unnormalizedCoords = false;
    bool nearestMipmaps = false;
    bool word1Bit7 = false;
    uint32_t maxLod = 0;
    uint32_t minLod = 0;
    uint32_t borderColor = 0; // index into the border-colour table

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        return {
            Field<0>(linearMipmaps) | Field<1, 2>(magFilter) | Field<3, 4>(minFilter) | Field<5, 7>(wrapU) |
                Field<8, 10>(wrapV) | Field<11, 13>(wrapW) | Field<14, 16>(anisotropy) |
                Field<17, 18>(word0Bits17To18) | Field<19, 31>(lodBias),
            Bit(0) | Field<1, 3>(compare) | Field<5>(unnormalizedCoords) | Field<6>(nearestMipmaps) |
                Field<7>(word1Bit7) | Field<8, 19>(maxLod) | Field<20, 31>(minLod),
            Field<7, 31>(borderColor),
            0,
        };
    }
};

enum class TavTextureType : uint32_t { Texture1D, Texture2D, Cube, Texture3D, Buffer };

constexpr TavSwizzle TavIdentitySwizzle = {TavSelect::X, TavSelect::Y, TavSelect::Z, TavSelect::W};

// Word 0 of a texture descriptor.
struct TPL1_TP_TEXMEM_OBJ_0 {
    TavTileCode tile = TavTileCode::Linear;
    bool srgb = false;
    TavSwizzle swizzle = TavIdentitySwizzle;
    uint32_t lastMip = 0;
    // These two share the bits of `lastMip`: a planar format has one level.
    bool chromaMidpointX = false;
    bool chromaMidpointY = false;
    uint32_t sampleCode = 0;
    TavFormatCode format = TavFormatNone;
    TavComponentSwap swap = TavSwapRgba;
    bool bit3 = false;

    // The chroma midpoints read as bits of `lastMip`.
    static constexpr TPL1_TP_TEXMEM_OBJ_0 Unpack(uint32_t word)
    {
        const auto select = [word](uint32_t low) { return static_cast<TavSelect>((word >> low) & LowBits(3)); };
        return {
            .tile = static_cast<TavTileCode>(GetField<0, 1>(word)),
            .srgb = GetField<2>(word) != 0,
            .swizzle = {select(4), select(7), select(10), select(13)},
            .lastMip = GetField<16, 19>(word),
            .sampleCode = GetField<20, 21>(word),
            .format = static_cast<TavFormatCode>(GetField<22, 29>(word)),
            .swap = static_cast<TavComponentSwap>(GetField<30, 31>(word)),
            .bit3 = GetField<3>(word) != 0,
        };
    }
    constexpr uint32_t Pack() const
    {
        return Field<0, 1>(tile) | Field<2>(srgb) | Field<3>(bit3) | Field<4, 6>(swizzle[0]) | Field<7, 9>(swizzle[1]) |
               Field<10, 12>(swizzle[2]) | Field<13, 15>(swizzle[3]) | Field<16, 19>(lastMip) |
               Field<16>(chromaMidpointX) | Field<18>(chromaMidpointY) | Field<20, 21>(sampleCode) |
               Field<22, 29>(format) | Field<30, 31>(swap);
    }
};

struct TavTextureDescriptor {
    static constexpr uint32_t WordCount = 12;

    TPL1_TP_TEXMEM_OBJ_0 word0 = {};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t minLineOffset = 0;
    uint32_t word2Bits4To6 = 0;
    uint32_t pitch = 0; // bytes
    TavTextureType type = TavTextureType::Texture1D;
    uint64_t layerStride = 0; // bytes; a 32-bit stride, as every view's is, fills only bits 0-19 of its field
    uint32_t minSlicePages = 0;
    bool tiledTail = false; // the small levels are tiled like the large ones
    bool flagBuffer = false;
    uint32_t depth = 0;       // or the layer count
    uint32_t minLodClamp = 0; // in 1/256
    bool clampExceedsMips = false;
    uint32_t plane1Pitch = 0; // bytes
    std::array<uint64_t, 3> planeAddresses = {};

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        const auto address = [this](uint32_t plane) { return TavSurfaceAddress(planeAddresses[plane]).value; };
        return {
            word0.Pack(),
            Field<0, 14>(width) | Field<15, 29>(height),
            Field<0, 3>(minLineOffset) | Field<4, 6>(word2Bits4To6) | Field<7, 27>(pitch) | Field<29, 31>(type),
            Field<0, 22>(layerStride / TavPageSize) | Field<23, 26>(minSlicePages) | Field<27>(tiledTail) |
                Field<28>(flagBuffer),
            Low32(address(0)),
            High32(address(0)) | Field<17, 28>(depth),
            Field<0, 11>(minLodClamp) | Field<12>(clampExceedsMips) | TavPitch<9>(plane1Pitch) << 13,
            Low32(address(1)),
            High32(address(1)),
            Low32(address(2)),
            High32(address(2)),
            0,
        };
    }
};
