// How the Tav render backend and texture pipe name pixel formats: layout codes, component swaps and swizzles.
#pragma once

#include "common/int_math.h"
#include "common/pixel_format.h"

// One code space serves render targets, textures and vertex fetch. A code fixes the widths and the number kind of
// the components; their order is a swap or a swizzle.
enum TavFormatCode : uint8_t {
    TavFormatNone = 0,
    TavFormatA8Unorm = 2,
    TavFormatR8Unorm = 3,
    TavFormatR8Snorm = 4,
    TavFormatR8Uint = 5,
    TavFormatR8Sint = 6,
    TavFormatRgba4Unorm = 8,
    TavFormatRgb5A1Unorm = 10,
    TavFormatRgb5X1Unorm = 11,
    TavFormatA1Rgb5Unorm = 12,
    TavFormatR5G6B5Unorm = 14,
    TavFormatRg8Unorm = 15,
    TavFormatRg8Snorm = 16,
    TavFormatRg8Uint = 17,
    TavFormatRg8Sint = 18,
    TavFormatL8A8Unorm = 19,
    TavFormatR16Unorm = 21,
    TavFormatR16Snorm = 22,
    TavFormatR16Float = 23,
    TavFormatR16Uint = 24,
    TavFormatR16Sint = 25,
    TavFormatRgb8Unorm = 33,
    TavFormatRgb8Snorm = 34,
    TavFormatRgb8Uint = 35,
    TavFormatRgb8Sint = 36,
    TavFormatRgba8Unorm = 48,
    TavFormatRgbx8Unorm = 49,
    TavFormatRgba8Snorm = 50,
    TavFormatRgba8Uint = 51,
    TavFormatRgba8Sint = 52,
    TavFormatRgb9E5Float = 53,
    TavFormatRgb10A2Unorm = 54,
    TavFormatRgb10A2UnormVariant = 55,
    TavFormatRgb10X2UnormVariant = 56,
    TavFormatRgb10A2Snorm = 57,
    TavFormatRgb10A2Uint = 58,
    TavFormatRgb10A2Sint = 59,
    TavFormatA2Rgb10Unorm = 60,
    TavFormatA2Rgb10UnormVariant = 61,
    TavFormatA2Rgb10Snorm = 63,
    TavFormatA2Rgb10Uint = 64,
    TavFormatA2Rgb10Sint = 65,
    TavFormatRg11B10Float = 66,
    TavFormatRg16Unorm = 67,
    TavFormatRg16Snorm = 68,
    TavFormatRg16Float = 69,
    TavFormatRg16Uint = 70,
    TavFormatRg16Sint = 71,
    TavFormatR32VertexC = 72,
    TavFormatR32VertexB = 73,
    TavFormatR32Float = 74,
    TavFormatR32Uint = 75,
    TavFormatR32Sint = 76,
    TavFormatR32VertexA = 77,
    TavFormatRgb16Unorm = 88,
    TavFormatRgb16Snorm = 89,
    TavFormatRgb16Float = 90,
    TavFormatRgb16Uint = 91,
    TavFormatRgb16Sint = 92,
    TavFormatRgba16Unorm = 96,
    TavFormatRgba16Snorm = 97,
    TavFormatRgba16Float = 98,
    TavFormatRgba16Uint = 99,
    TavFormatRgba16Sint = 100,
    TavFormatRg32VertexC = 101,
    TavFormatRg32VertexB = 102,
    TavFormatRg32Float = 103,
    TavFormatRg32Uint = 104,
    TavFormatRg32Sint = 105,
    TavFormatRg32VertexA = 106,
    TavFormatRgb32VertexC = 112,
    TavFormatRgb32VertexB = 113,
    TavFormatRgb32Uint = 114,
    TavFormatRgb32Sint = 115,
    TavFormatRgb32Float = 116,
    TavFormatRgb32VertexA = 117,
    TavFormatRgba32VertexC = 128,
    TavFormatRgba32VertexB = 129,
    TavFormatRgba32Float = 130,
    TavFormatRgba32Uint = 131,
    TavFormatRgba32Sint = 132,
    TavFormatRgba32VertexA = 133,
    TavFormatUyvy = 140,
    TavFormatYuyv = 141,
    TavFormatTwoPlaneCbCr = 142,
    TavFormatTwoPlaneCrCb = 143,
    TavFormatThreePlane = 144,
    TavFormatYuva = 145,
    TavFormatYvyu = 146,
    TavFormatVyuy = 147,
    TavFormatTwoPlanePacked10 = 157,
    TavFormatD24S8 = 160,
    TavFormatRgbBlock596 = 168,
    TavFormatRgbaBlock597 = 169,
    TavFormatRgbaBlock598 = 170,
    TavFormatEacRg11Unorm = 171,
    TavFormatEacRg11Snorm = 172,
    TavFormatEacR11Unorm = 173,
    TavFormatEacR11Snorm = 174,
    TavFormatEtcRgb8 = 175,
    TavFormatEtc2Rgb8 = 176,
    TavFormatEtc2Rgba8 = 177,
    TavFormatEtc2Rgb8A1 = 178,
    TavFormatBc1 = 179,
    TavFormatBc2 = 180,
    TavFormatBc3 = 181,
    TavFormatBc4Unorm = 182,
    TavFormatBc4UnormVariant = 183,
    TavFormatBc4Snorm = 184,
    TavFormatBc4SnormVariant = 185,
    TavFormatBc5Unorm = 186,
    TavFormatBc5UnormVariant = 187,
    TavFormatBc5Snorm = 188,
    TavFormatBc5SnormVariant = 189,
    TavFormatBc6hUfloat = 190,
    TavFormatBc6hSfloat = 191,
    TavFormatBc7 = 192,
    TavFormatAstc4x4 = 193,
    TavFormatAstc5x4 = 194,
    TavFormatAstc5x5 = 195,
    TavFormatAstc6x5 = 196,
    TavFormatAstc6x6 = 197,
    TavFormatAstc8x5 = 198,
    TavFormatAstc8x6 = 199,
    TavFormatAstc8x8 = 200,
    TavFormatAstc10x5 = 201,
    TavFormatAstc10x6 = 202,
    TavFormatAstc10x8 = 203,
    TavFormatAstc10x10 = 204,
    TavFormatAstc12x10 = 205,
    TavFormatAstc12x12 = 206,
    TavFormatAstc3x3x3 = 207,
    TavFormatAstc4x3x3 = 208,
    TavFormatAstc4x4x3 = 209,
    TavFormatAstc4x4x4 = 210,
    TavFormatAstc5x4x4 = 211,
    TavFormatAstc5x5x4 = 212,
    TavFormatAstc5x5x5 = 213,
    TavFormatAstc6x5x5 = 214,
    TavFormatAstc6x6x5 = 215,
    TavFormatAstc6x6x6 = 216,
};

// The order in memory of the components of a layout.
enum TavComponentSwap : uint8_t { TavSwapRgba, TavSwapBgra, TavSwapArgb, TavSwapAbgr };

// What a texture descriptor delivers in one component.
enum class TavSelect : uint8_t { X, Y, Z, W, Zero, One };
using TavSwizzle = std::array<TavSelect, 4>;

// TavFormatNone where the unit cannot handle the format. A few formats have a second, variant code.
TavFormatCode TavZpxFormatToRbColorFormat(_ZPXPIXELFORMAT format, bool variant);
TavFormatCode TavZpxFormatToTpFormat(_ZPXPIXELFORMAT format, bool variant);

// For colour buffers, storage images and the 2D engine.
TavComponentSwap TavColorSwap(_ZPXPIXELFORMAT format);
// For texture descriptors.
TavComponentSwap TavTextureSwap(_ZPXPIXELFORMAT format);

// Where a sampled format keeps its R, G, B and A.
TavSwizzle TavFormatSwizzle(_ZPXPIXELFORMAT format);

// The colour and depth formats whose pixels the compressor can take at this sample count. Video formats apart.
bool TavCanCompress(_ZPXPIXELFORMAT format, uint32_t samples);

// The texels that one flag byte of a compressed plane describes: for a video format by the resource's format and the
// plane, for any other by the bytes of one sample of the plane's element and the sample count.
ZpxBlockShape TavFlagBlock(_ZPXPIXELFORMAT format, uint32_t plane, uint32_t bytesPerElement, uint32_t samples);

// A compressed plane's flags lie in front of its data: a byte for each flag block, in rows of whole 64-byte units and
// a whole number of 16 rows, rounded up to a page.
struct TavFlagBufferShape {
    uint32_t pitch = 0; // bytes from one row of flags to the next
    uint64_t size = 0;  // of one layer
};
// Of a plane of `width` elements and `rows` rows, padding included.
TavFlagBufferShape TavFlagBufferShapeOf(ZpxBlockShape block, uint32_t width, uint32_t rows);

// The 8-bit YCbCr formats in which two pixels share a word.
constexpr bool TavHasPixelPairs(_ZPXPIXELFORMAT format)
{
    return IsAnyOf(format, ZPX_FORMAT_YUY2, ZPX_FORMAT_B8G8R8G8_422_UNORM, ZPX_FORMAT_YCBCR_VENDOR, ZPX_FORMAT_VYUY);
}
