// The bit layout of each format that the CPU paths read and write. The decoder and the encoder share this one table.
#pragma once

#include "blt/core/surface.h"
#include "common/channel_codecs.h"

#include <array>
#include <span>

enum class BltFieldType : uint8_t {
    Unorm,
    ShortUnorm, // written as the top bits of the 8-bit code
    Snorm,
    Srgb,
    Uint,
    Sint,
    NonNegativeSint, // a signed channel in an unsigned field
    Word,            // the channel's 32 bits, whatever they stand for
    UnitFloat,       // a 32-bit float, clamped to [0, 1] when written
    SmallFloat,
    Stencil,          // a float channel, rounded when written
    TruncatedStencil, // a float channel, truncated when written
    IntegerStencil,   // read as an integer; written from an integer or a float
    // Padding, which is never read.
    Keep,
    Zeros,
    Ones,
};

// Where one element holds several pixels, which of them a field belongs to.
enum class BltFieldOwner : uint8_t {
    Pixel0,
    Pixel1,
    Pixel2,
    Shared, // every pixel reads it, pixel 0 alone writes it
    Every,
};

struct BltField {
    BltFieldType type = BltFieldType::Keep;
    uint8_t channel = 0;
    uint8_t bits = 0;
    BltFieldOwner owner = BltFieldOwner::Every;
    uint8_t offset = 0; // from bit 0 of the little-endian element

    bool IsPadding() const { return type >= BltFieldType::Keep; }
    bool IsReadBy(uint32_t pixel) const { return owner >= BltFieldOwner::Shared || ToUnderlying(owner) == pixel; }
    bool IsWrittenBy(uint32_t pixel) const { return owner == BltFieldOwner::Shared ? pixel == 0 : IsReadBy(pixel); }

    // Both touch only the bytes that the field lies in.
    uint32_t Load(const uint8_t* element) const;
    void Store(uint8_t* element, uint32_t code) const;

    const SmallFloatFormat& FloatFormat() const;
};

struct BltElementLayout {
    std::array<BltField, 7> storage = {};
    uint8_t fieldCount = 0;
    uint8_t bytes = 0;

    constexpr std::span<const BltField> Fields() const { return {storage.data(), fieldCount}; }
};

// How a pixel's bits are found, and whether its fields tell the whole story.
enum class BltPacking : uint8_t {
    None, // block-compressed, or a format that can only be moved as raw bits
    Plain,
    Luminance,      // plain, and red stands for green and blue too
    SharedExponent, // no fields
    OneBit,         // one byte a pixel; read from bit 0, written to bit (column mod 8)
    PixelPairs,     // 4:2:2
    TwoPlane420,
    ThreePlane420,
    PixelTriples420, // three 10-bit values a word, in a luma and a chroma plane
    PlanarDepth,
};

struct BltPixelLayout {
    BltPacking packing = BltPacking::None;
    BltColorKind kind = BltColorKind::Float;
    uint8_t planeCount = 1;
    std::array<BltElementLayout, BltMaxPlanes> planes = {};
    std::array<uint8_t, BltChannelCount> absentChannels = {0, 0, 0, 1}; // what a channel without a field reads as
};

const BltPixelLayout& BltPixelLayoutOf(_ZPXPIXELFORMAT format);

// What a pixel reads as before its fields are decoded: the channels without a field keep these values.
BltColor BltAbsentChannels(const BltPixelLayout& layout);

// The bytes that hold one pixel's share of a plane.
struct BltElementRef {
    uint8_t* bytes = nullptr;
    uint32_t pixel = 0; // which of the pixels in them
};

// `size` is that of one sample.
inline uint8_t* BltSampleAddress(const BltSurface& surface, uint32_t plane, uint32_t row, uint32_t column,
                                 uint32_t sample, uint32_t size)
{
    return surface.planes[plane].At(row, size_t{surface.samples} * column + sample, size);
}

BltElementRef BltLocateInFirstPlane(const BltSurface& surface, BltPacking packing, const BltPosition& position,
                                    uint32_t sample);
BltElementRef BltLocateChromaTriple(const BltPlane& plane, uint32_t chromaRow, uint32_t chromaColumn);

bool BltLayoutIsMapped(const BltPixelLayout& layout, const BltSurface& surface);
