/*
 * Translates API pixel formats into what the Tav render backend and texture pipe are programmed
 * with, and works out how compression flags are laid out for a plane. One constant table holds a
 * format's colour code, texture code, swizzle and two component swaps, and the small lookup
 * functions each hand out one of these; the two that return codes first try a few variant
 * overrides. The compression half does not use the table: TavCanCompress decides by format and
 * sample count, TavFlagBlock gives the texels behind one flag byte, and TavFlagBufferShapeOf turns
 * that block and the plane's dimensions into a pitch and a size. Nothing here keeps mutable state,
 * so the only order that matters is that a valid flag block is obtained before the buffer shape is
 * computed from it.
 */
#include "common/tav_format.h"

#include "common/format_table.h"
#include "common/int_math.h"
#include "common/tav_fields.h"

namespace {

using enum TavSelect;

// For layouts without a usable alpha. Several padded formats share a code with a real
// four-component layout, such as ZPX_FORMAT_R16G16B16X16_FLOAT with TavFormatRgba16Float, and
// without the constant One the padding would be sampled as alpha.
constexpr TavSwizzle Xyz1 = {X, Y, Z, One};
// Two-component formats: a texel holding (0.25, 0.5) is read as (0.25, 0.5, 0, 1).
constexpr TavSwizzle Xy01 = {X, Y, Zero, One};
// One-component formats and the depth formats, whose value arrives in red alone with green and
// blue at zero.
constexpr TavSwizzle X001 = {X, Zero, Zero, One};
// TavFormatA8Unorm delivers its single component in W, unlike the float alpha formats, which need
// AlphaX.
constexpr TavSwizzle AlphaW = {Zero, Zero, Zero, W};
// Red comes from the third component and blue from the first, with alpha forced to one: a
// delivered (0.2, 0.5, 0.8) is read as R 0.8, G 0.5, B 0.2. The YCbCr rows use it.
constexpr TavSwizzle Zyx1 = {Z, Y, X, One};
// Luminance without alpha: the one stored value is repeated into red, green and blue.
constexpr TavSwizzle Xxx1 = {X, X, X, One};
// Luminance with alpha through the dedicated TavFormatL8A8Unorm code, which puts alpha in W.
constexpr TavSwizzle Xxxw = {X, X, X, W};
// Luminance with alpha through an ordinary two-component code such as TavFormatRg16Float, where
// alpha is simply the second component and so comes from Y instead of W.
constexpr TavSwizzle Xxxy = {X, X, X, Y};
// Alpha-only formats that borrow a red code, such as TavFormatR16Float for ZPX_FORMAT_A16_FLOAT:
// the stored value arrives in X and has to be moved to alpha.
constexpr TavSwizzle AlphaX = {Zero, Zero, Zero, X};
// ZPX_FORMAT_X24_S8_UINT is read as four 8-bit integers, of which the fourth is the stencil byte,
// so W is what has to appear as red.
constexpr TavSwizzle W001 = {W, Zero, Zero, One};
// The identity, and the default of a row. Rows spell it out only when they go on to give a swap,
// because the fields are filled by position.
constexpr TavSwizzle Xyzw = {X, Y, Z, W};

// What one format means to the two units. The rows are positional aggregates, so the order of
// these fields is part of the table's syntax, and trailing fields that a row omits take the
// defaults below. For example {TavFormatNone, TavFormatBc1} means no colour code, the BC1 texture
// code, the identity swizzle and RGBA order for both units. Reordering or inserting a field would
// shift the meaning of the existing rows.
struct HardwareFormat {
    // None marks a format that can be sampled but not rendered to, as in the block-compressed and
    // depth rows.
    TavFormatCode color = TavFormatNone;
    // May differ from the colour code even when both exist: ZPX_FORMAT_L8A8_UNORM renders as
    // TavFormatRg8Unorm but is sampled as TavFormatL8A8Unorm.
    TavFormatCode texture = TavFormatNone;
    // Concerns sampling only, and comes on top of the texture swap: ZPX_FORMAT_B8G8R8X8_UNORM
    // needs the BGRA swap for its order and Xyz1 to hide the unused byte.
    TavSwizzle swizzle = Xyzw;
    // Kept apart from the texture swap because the units can need different orders for the same
    // memory. ZPX_FORMAT_A16_FLOAT uses ARGB here, so that alpha is the first and only component
    // written to its red code, while the texture side stays at RGBA and finds alpha through the
    // AlphaX swizzle.
    TavComponentSwap colorSwap = TavSwapRgba;
    // ZPX_FORMAT_R10G10B10A2_UNORM_REVERSED shows the difference: BGRA here against ABGR for
    // colour, with the same layout code on both sides.
    TavComponentSwap textureSwap = TavSwapRgba;
};

// One row for each format. An sRGB format carries the same codes as its linear twin, as
// ZPX_FORMAT_R8G8B8A8_UNORM and its _SRGB form both give TavFormatRgba8Unorm, so a caller has to
// take the sRGB conversion from the format itself and not from the code. Typeless formats get one
// concrete code to stand for the family, for instance unorm for R16G16B16A16 and float for R32. A
// row may have None for both units and still hold a swizzle, so a swizzle other than the identity
// does not prove that a format is supported.
constexpr ZpxFormatRow<HardwareFormat> Rows[] = {
    {ZPX_FORMAT_R32G32B32A32_TYPELESS, {TavFormatRgba32Float, TavFormatRgba32Float}},
    {ZPX_FORMAT_R32G32B32A32_FLOAT, {TavFormatRgba32Float, TavFormatRgba32Float}},
    {ZPX_FORMAT_R32G32B32A32_UINT, {TavFormatRgba32Uint, TavFormatRgba32Uint}},
    {ZPX_FORMAT_R32G32B32A32_SINT, {TavFormatRgba32Sint, TavFormatRgba32Sint}},
    {ZPX_FORMAT_R32G32B32_FLOAT, {TavFormatNone, TavFormatRgb32Float, Xyz1}},
    {ZPX_FORMAT_R32G32B32_UINT, {TavFormatNone, TavFormatRgb32Uint, Xyz1}},
    {ZPX_FORMAT_R32G32B32_SINT, {TavFormatNone, TavFormatRgb32Sint, Xyz1}},
    {ZPX_FORMAT_R16G16B16A16_TYPELESS, {TavFormatRgba16Unorm, TavFormatRgba16Unorm}},
    {ZPX_FORMAT_R16G16B16A16_FLOAT, {TavFormatRgba16Float, TavFormatRgba16Float}},
    {ZPX_FORMAT_R16G16B16A16_UNORM, {TavFormatRgba16Unorm, TavFormatRgba16Unorm}},
    {ZPX_FORMAT_R16G16B16A16_UINT, {TavFormatRgba16Uint, TavFormatRgba16Uint}},
    {ZPX_FORMAT_R16G16B16A16_SNORM, {TavFormatRgba16Snorm, TavFormatRgba16Snorm}},
    {ZPX_FORMAT_R16G16B16A16_SINT, {TavFormatRgba16Sint, TavFormatRgba16Sint}},
    {ZPX_FORMAT_R32G32_TYPELESS, {TavFormatRg32Float, TavFormatRg32Float}},
    {ZPX_FORMAT_R32G32_FLOAT, {TavFormatRg32Float, TavFormatRg32Float, Xy01}},
    {ZPX_FORMAT_R32G32_UINT, {TavFormatRg32Uint, TavFormatRg32Uint, Xy01}},
    {ZPX_FORMAT_R32G32_SINT, {TavFormatRg32Sint, TavFormatRg32Sint, Xy01}},
    {ZPX_FORMAT_R32_FLOAT_X8X24_TYPELESS, {TavFormatNone, TavFormatR32Float}},
    {ZPX_FORMAT_X32_TYPELESS_G8X24_UINT, {TavFormatNone, TavFormatR8Uint}},
    {ZPX_FORMAT_R10G10B10A2_TYPELESS, {TavFormatRgb10A2Unorm, TavFormatRgb10A2Unorm}},
    {ZPX_FORMAT_R10G10B10A2_UNORM, {TavFormatRgb10A2Unorm, TavFormatRgb10A2Unorm}},
    {ZPX_FORMAT_R10G10B10A2_UINT, {TavFormatRgb10A2Uint, TavFormatRgb10A2Uint}},
    {ZPX_FORMAT_R11G11B10_FLOAT, {TavFormatRg11B10Float, TavFormatRg11B10Float, Xyz1}},
    {ZPX_FORMAT_R8G8B8A8_TYPELESS, {TavFormatRgba8Unorm, TavFormatRgba8Unorm}},
    {ZPX_FORMAT_R8G8B8A8_UNORM, {TavFormatRgba8Unorm, TavFormatRgba8Unorm}},
    {ZPX_FORMAT_R8G8B8A8_UNORM_SRGB, {TavFormatRgba8Unorm, TavFormatRgba8Unorm}},
    {ZPX_FORMAT_R8G8B8A8_UINT, {TavFormatRgba8Uint, TavFormatRgba8Uint}},
    {ZPX_FORMAT_R8G8B8A8_SNORM, {TavFormatRgba8Snorm, TavFormatRgba8Snorm}},
    {ZPX_FORMAT_R8G8B8A8_SINT, {TavFormatRgba8Sint, TavFormatRgba8Sint}},
    {ZPX_FORMAT_R16G16_TYPELESS, {TavFormatRg16Unorm, TavFormatRg16Unorm}},
    {ZPX_FORMAT_R16G16_FLOAT, {TavFormatRg16Float, TavFormatRg16Float, Xy01}},
    {ZPX_FORMAT_R16G16_UNORM, {TavFormatRg16Unorm, TavFormatRg16Unorm, Xy01}},
    {ZPX_FORMAT_R16G16_UINT, {TavFormatRg16Uint, TavFormatRg16Uint, Xy01}},
    {ZPX_FORMAT_R16G16_SNORM, {TavFormatRg16Snorm, TavFormatRg16Snorm, Xy01}},
    {ZPX_FORMAT_R16G16_SINT, {TavFormatRg16Sint, TavFormatRg16Sint, Xy01}},
    {ZPX_FORMAT_R32_TYPELESS, {TavFormatR32Float, TavFormatR32Float}},
    {ZPX_FORMAT_D32_FLOAT, {TavFormatNone, TavFormatR32Float, X001}},
    {ZPX_FORMAT_R32_FLOAT, {TavFormatR32Float, TavFormatR32Float, X001}},
    {ZPX_FORMAT_R32_UINT, {TavFormatR32Uint, TavFormatR32Uint, X001}},
    {ZPX_FORMAT_R32_SINT, {TavFormatR32Sint, TavFormatR32Sint, X001}},
    {ZPX_FORMAT_D24_UNORM_S8_UINT, {TavFormatNone, TavFormatD24S8, X001}},
    {ZPX_FORMAT_R24_UNORM_X8_TYPELESS, {TavFormatR32Float, TavFormatD24S8}},
    {ZPX_FORMAT_X24_TYPELESS_G8_UINT, {TavFormatNone, TavFormatRgba8Uint}},
    {ZPX_FORMAT_R8G8_TYPELESS, {TavFormatRg8Unorm, TavFormatRg8Unorm}},
    {ZPX_FORMAT_R8G8_UNORM, {TavFormatRg8Unorm, TavFormatRg8Unorm, Xy01}},
    {ZPX_FORMAT_R8G8_UINT, {TavFormatRg8Uint, TavFormatRg8Uint, Xy01}},
    {ZPX_FORMAT_R8G8_SNORM, {TavFormatRg8Snorm, TavFormatRg8Snorm, Xy01}},
    {ZPX_FORMAT_R8G8_SINT, {TavFormatRg8Sint, TavFormatRg8Sint, Xy01}},
    {ZPX_FORMAT_R16_TYPELESS, {TavFormatR16Unorm, TavFormatR16Unorm}},
    {ZPX_FORMAT_R16_FLOAT, {TavFormatR16Float, TavFormatR16Float, X001}},
    {ZPX_FORMAT_D16_UNORM, {TavFormatNone, TavFormatR16Unorm, X001}},
    {ZPX_FORMAT_R16_UNORM, {TavFormatR16Unorm, TavFormatR16Unorm, X001}},
    {ZPX_FORMAT_R16_UINT, {TavFormatR16Uint, TavFormatR16Uint, X001}},
    {ZPX_FORMAT_R16_SNORM, {TavFormatR16Snorm, TavFormatR16Snorm}},
    {ZPX_FORMAT_R16_SINT, {TavFormatR16Sint, TavFormatR16Sint, X001}},
    {ZPX_FORMAT_R8_UNORM, {TavFormatR8Unorm, TavFormatR8Unorm, X001}},
    {ZPX_FORMAT_R8_UINT, {TavFormatR8Uint, TavFormatR8Uint, X001}},
    {ZPX_FORMAT_R8_SNORM, {TavFormatR8Snorm, TavFormatR8Snorm, X001}},
    {ZPX_FORMAT_R8_SINT, {TavFormatR8Sint, TavFormatR8Sint, X001}},
    {ZPX_FORMAT_A8_UNORM, {TavFormatA8Unorm, TavFormatA8Unorm, AlphaW}},
    {ZPX_FORMAT_R9G9B9E5_SHAREDEXP, {TavFormatNone, TavFormatRgb9E5Float, Xyz1}},
    {ZPX_FORMAT_R8G8_B8G8_UNORM, {TavFormatNone, TavFormatUyvy}},
    {ZPX_FORMAT_G8R8_G8B8_UNORM, {TavFormatNone, TavFormatYuyv}},
    {ZPX_FORMAT_BC1_UNORM, {TavFormatNone, TavFormatBc1}},
    {ZPX_FORMAT_BC1_UNORM_SRGB, {TavFormatNone, TavFormatBc1}},
    {ZPX_FORMAT_BC2_UNORM, {TavFormatNone, TavFormatBc2}},
    {ZPX_FORMAT_BC2_UNORM_SRGB, {TavFormatNone, TavFormatBc2}},
    {ZPX_FORMAT_BC3_UNORM, {TavFormatNone, TavFormatBc3}},
    {ZPX_FORMAT_BC3_UNORM_SRGB, {TavFormatNone, TavFormatBc3}},
    {ZPX_FORMAT_BC4_UNORM, {TavFormatNone, TavFormatBc4Unorm}},
    {ZPX_FORMAT_BC4_SNORM, {TavFormatNone, TavFormatBc4Snorm}},
    {ZPX_FORMAT_BC5_UNORM, {TavFormatNone, TavFormatBc5Unorm}},
    {ZPX_FORMAT_BC5_SNORM, {TavFormatNone, TavFormatBc5Snorm}},
    {ZPX_FORMAT_B5G6R5_UNORM, {TavFormatR5G6B5Unorm, TavFormatR5G6B5Unorm, Xyz1, TavSwapBgra, TavSwapBgra}},
    {ZPX_FORMAT_B5G5R5A1_UNORM, {TavFormatRgb5A1Unorm, TavFormatRgb5A1Unorm, Xyzw, TavSwapBgra, TavSwapBgra}},
    {ZPX_FORMAT_B8G8R8A8_UNORM, {TavFormatRgba8Unorm, TavFormatRgba8Unorm, Xyzw, TavSwapBgra, TavSwapBgra}},
    {ZPX_FORMAT_B8G8R8X8_UNORM, {TavFormatRgbx8Unorm, TavFormatRgbx8Unorm, Xyz1, TavSwapBgra, TavSwapBgra}},
    {ZPX_FORMAT_B8G8R8A8_TYPELESS, {TavFormatRgba8Unorm, TavFormatRgba8Unorm, Xyzw, TavSwapBgra, TavSwapBgra}},
    {ZPX_FORMAT_B8G8R8A8_UNORM_SRGB, {TavFormatRgba8Unorm, TavFormatRgba8Unorm, Xyzw, TavSwapBgra, TavSwapBgra}},
    {ZPX_FORMAT_B8G8R8X8_TYPELESS, {TavFormatRgbx8Unorm, TavFormatNone, Xyzw, TavSwapBgra}},
    {ZPX_FORMAT_B8G8R8X8_UNORM_SRGB, {TavFormatRgbx8Unorm, TavFormatRgbx8Unorm, Xyz1, TavSwapBgra, TavSwapBgra}},
    {ZPX_FORMAT_BC6H_UF16, {TavFormatNone, TavFormatBc6hUfloat}},
    {ZPX_FORMAT_BC6H_SF16, {TavFormatNone, TavFormatBc6hSfloat}},
    {ZPX_FORMAT_BC7_UNORM, {TavFormatNone, TavFormatBc7}},
    {ZPX_FORMAT_BC7_UNORM_SRGB, {TavFormatNone, TavFormatBc7}},
    {ZPX_FORMAT_AYUV, {TavFormatNone, TavFormatRgba8Unorm, Zyx1, TavSwapBgra, TavSwapBgra}},
    {ZPX_FORMAT_Y410, {TavFormatRgb10A2Unorm, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_Y416, {TavFormatRgba16Unorm, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_NV12, {TavFormatTwoPlaneCbCr, TavFormatTwoPlaneCbCr, Zyx1}},
    {ZPX_FORMAT_P010, {TavFormatNone, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_P016, {TavFormatNone, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_420_OPAQUE, {TavFormatTwoPlaneCbCr, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_YUY2, {TavFormatYuyv, TavFormatYuyv, Zyx1}},
    {ZPX_FORMAT_Y210, {TavFormatNone, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_Y216, {TavFormatNone, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_NV11, {TavFormatNone, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_AI44, {TavFormatNone, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_IA44, {TavFormatNone, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_P8, {TavFormatNone, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_A8P8, {TavFormatNone, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_B4G4R4A4_UNORM, {TavFormatRgba4Unorm, TavFormatRgba4Unorm, Xyzw, TavSwapBgra, TavSwapBgra}},
    {ZPX_FORMAT_ASTC_4X4_TYPELESS, {TavFormatNone, TavFormatAstc4x4}},
    {ZPX_FORMAT_ASTC_4X4_UNORM, {TavFormatNone, TavFormatAstc4x4}},
    {ZPX_FORMAT_ASTC_4X4_UNORM_SRGB, {TavFormatNone, TavFormatAstc4x4}},
    {ZPX_FORMAT_ASTC_5X4_TYPELESS, {TavFormatNone, TavFormatAstc5x4}},
    {ZPX_FORMAT_ASTC_5X4_UNORM, {TavFormatNone, TavFormatAstc5x4}},
    {ZPX_FORMAT_ASTC_5X4_UNORM_SRGB, {TavFormatNone, TavFormatAstc5x4}},
    {ZPX_FORMAT_ASTC_5X5_TYPELESS, {TavFormatNone, TavFormatAstc5x5}},
    {ZPX_FORMAT_ASTC_5X5_UNORM, {TavFormatNone, TavFormatAstc5x5}},
    {ZPX_FORMAT_ASTC_5X5_UNORM_SRGB, {TavFormatNone, TavFormatAstc5x5}},
    {ZPX_FORMAT_ASTC_6X5_TYPELESS, {TavFormatNone, TavFormatAstc6x5}},
    {ZPX_FORMAT_ASTC_6X5_UNORM, {TavFormatNone, TavFormatAstc6x5}},
    {ZPX_FORMAT_ASTC_6X5_UNORM_SRGB, {TavFormatNone, TavFormatAstc6x5}},
    {ZPX_FORMAT_ASTC_6X6_TYPELESS, {TavFormatNone, TavFormatAstc6x6}},
    {ZPX_FORMAT_ASTC_6X6_UNORM, {TavFormatNone, TavFormatAstc6x6}},
    {ZPX_FORMAT_ASTC_6X6_UNORM_SRGB, {TavFormatNone, TavFormatAstc6x6}},
    {ZPX_FORMAT_ASTC_8X5_TYPELESS, {TavFormatNone, TavFormatAstc8x5}},
    {ZPX_FORMAT_ASTC_8X5_UNORM, {TavFormatNone, TavFormatAstc8x5}},
    {ZPX_FORMAT_ASTC_8X5_UNORM_SRGB, {TavFormatNone, TavFormatAstc8x5}},
    {ZPX_FORMAT_ASTC_8X6_TYPELESS, {TavFormatNone, TavFormatAstc8x6}},
    {ZPX_FORMAT_ASTC_8X6_UNORM, {TavFormatNone, TavFormatAstc8x6}},
    {ZPX_FORMAT_ASTC_8X6_UNORM_SRGB, {TavFormatNone, TavFormatAstc8x6}},
    {ZPX_FORMAT_ASTC_8X8_TYPELESS, {TavFormatNone, TavFormatAstc8x8}},
    {ZPX_FORMAT_ASTC_8X8_UNORM, {TavFormatNone, TavFormatAstc8x8}},
    {ZPX_FORMAT_ASTC_8X8_UNORM_SRGB, {TavFormatNone, TavFormatAstc8x8}},
    {ZPX_FORMAT_ASTC_10X5_TYPELESS, {TavFormatNone, TavFormatAstc10x5}},
    {ZPX_FORMAT_ASTC_10X5_UNORM, {TavFormatNone, TavFormatAstc10x5}},
    {ZPX_FORMAT_ASTC_10X5_UNORM_SRGB, {TavFormatNone, TavFormatAstc10x5}},
    {ZPX_FORMAT_ASTC_10X6_TYPELESS, {TavFormatNone, TavFormatAstc10x6}},
    {ZPX_FORMAT_ASTC_10X6_UNORM, {TavFormatNone, TavFormatAstc10x6}},
    {ZPX_FORMAT_ASTC_10X6_UNORM_SRGB, {TavFormatNone, TavFormatAstc10x6}},
    {ZPX_FORMAT_ASTC_10X8_TYPELESS, {TavFormatNone, TavFormatAstc10x8}},
    {ZPX_FORMAT_ASTC_10X8_UNORM, {TavFormatNone, TavFormatAstc10x8}},
    {ZPX_FORMAT_ASTC_10X8_UNORM_SRGB, {TavFormatNone, TavFormatAstc10x8}},
    {ZPX_FORMAT_ASTC_10X10_TYPELESS, {TavFormatNone, TavFormatAstc10x10}},
    {ZPX_FORMAT_ASTC_10X10_UNORM, {TavFormatNone, TavFormatAstc10x10}},
    {ZPX_FORMAT_ASTC_10X10_UNORM_SRGB, {TavFormatNone, TavFormatAstc10x10}},
    {ZPX_FORMAT_ASTC_12X10_TYPELESS, {TavFormatNone, TavFormatAstc12x10}},
    {ZPX_FORMAT_ASTC_12X10_UNORM, {TavFormatNone, TavFormatAstc12x10}},
    {ZPX_FORMAT_ASTC_12X10_UNORM_SRGB, {TavFormatNone, TavFormatAstc12x10}},
    {ZPX_FORMAT_ASTC_12X12_TYPELESS, {TavFormatNone, TavFormatAstc12x12}},
    {ZPX_FORMAT_ASTC_12X12_UNORM, {TavFormatNone, TavFormatAstc12x12}},
    {ZPX_FORMAT_ASTC_12X12_UNORM_SRGB, {TavFormatNone, TavFormatAstc12x12}},
    {ZPX_FORMAT_L8_UNORM, {TavFormatR8Unorm, TavFormatR8Unorm, Xxx1}},
    {ZPX_FORMAT_R16_UNORM_ALT, {TavFormatR16Unorm, TavFormatR16Unorm}},
    {ZPX_FORMAT_YCBCR_PLANAR_504, {TavFormatNone, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_YCBCR_PLANAR_505, {TavFormatNone, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_NV12_ALT, {TavFormatTwoPlaneCbCr, TavFormatTwoPlaneCbCr, Zyx1}},
    {ZPX_FORMAT_R8G8B8X8_UNORM, {TavFormatRgbx8Unorm, TavFormatRgbx8Unorm, Xyz1}},
    {ZPX_FORMAT_R8G8B8_UNORM, {TavFormatRgb8Unorm, TavFormatRgb8Unorm, Xyz1}},
    {ZPX_FORMAT_R8G8B8X8_SNORM, {TavFormatRgba8Snorm, TavFormatRgba8Snorm, Xyz1}},
    {ZPX_FORMAT_R8G8B8_SNORM, {TavFormatNone, TavFormatRgb8Snorm, Xyz1}},
    {ZPX_FORMAT_R8X8_SNORM, {TavFormatRg8Snorm, TavFormatRg8Snorm, X001}},
    {ZPX_FORMAT_R8G8B8X8_UINT, {TavFormatRgba8Uint, TavFormatRgba8Uint, Xyz1}},
    {ZPX_FORMAT_R8G8B8_UINT, {TavFormatNone, TavFormatRgb8Uint, Xyz1}},
    {ZPX_FORMAT_R8X8_UINT, {TavFormatRg8Uint, TavFormatRg8Uint, X001}},
    {ZPX_FORMAT_R8G8B8X8_SINT, {TavFormatRgba8Sint, TavFormatRgba8Sint, Xyz1}},
    {ZPX_FORMAT_R8G8B8_SINT, {TavFormatNone, TavFormatRgb8Sint, Xyz1}},
    {ZPX_FORMAT_R8X8_SINT, {TavFormatRg8Sint, TavFormatRg8Sint, X001}},
    {ZPX_FORMAT_R4G4B4A4_UNORM_PACK16, {TavFormatRgba4Unorm, TavFormatRgba4Unorm, Xyzw, TavSwapAbgr, TavSwapAbgr}},
    {ZPX_FORMAT_R5G5B5A1_UNORM_PACK16, {TavFormatRgb5A1Unorm, TavFormatA1Rgb5Unorm, Xyzw, TavSwapAbgr, TavSwapBgra}},
    {ZPX_FORMAT_R8G8B8X8_SRGB, {TavFormatRgbx8Unorm, TavFormatRgbx8Unorm, Xyz1}},
    {ZPX_FORMAT_R8G8B8_SRGB, {TavFormatRgb8Unorm, TavFormatRgb8Unorm, Xyz1}},
    {ZPX_FORMAT_R16G16B16X16_FLOAT, {TavFormatRgba16Float, TavFormatRgba16Float, Xyz1}},
    {ZPX_FORMAT_R16G16B16_FLOAT, {TavFormatNone, TavFormatRgb16Float, Xyz1}},
    {ZPX_FORMAT_R32G32B32X32_FLOAT, {TavFormatRgba32Float, TavFormatRgba32Float, Xyz1}},
    {ZPX_FORMAT_R16G16B16X16_SINT, {TavFormatRgba16Sint, TavFormatRgba16Sint, Xyz1}},
    {ZPX_FORMAT_R16G16B16_SINT, {TavFormatNone, TavFormatRgb16Sint, Xyz1}},
    {ZPX_FORMAT_R32G32B32X32_SINT, {TavFormatRgba32Sint, TavFormatRgba32Sint, Xyz1}},
    {ZPX_FORMAT_R16G16B16X16_UINT, {TavFormatRgba16Uint, TavFormatRgba16Uint, Xyz1}},
    {ZPX_FORMAT_R16G16B16_UINT, {TavFormatNone, TavFormatRgb16Uint, Xyz1}},
    {ZPX_FORMAT_R32G32B32X32_UINT, {TavFormatRgba32Uint, TavFormatRgba32Uint, Xyz1}},
    {ZPX_FORMAT_R10G10B10A2_UNORM_REVERSED,
     {TavFormatA2Rgb10Unorm, TavFormatA2Rgb10Unorm, Xyzw, TavSwapAbgr, TavSwapBgra}},
    {ZPX_FORMAT_R10G10B10A2_UINT_REVERSED,
     {TavFormatA2Rgb10Uint, TavFormatA2Rgb10Uint, Xyzw, TavSwapAbgr, TavSwapBgra}},
    {ZPX_FORMAT_R10G10B10X2_UNORM, {TavFormatRgb10A2Unorm, TavFormatRgb10A2Unorm, Xyz1}},
    {ZPX_FORMAT_A8R8G8B8_UNORM, {TavFormatRgba8Unorm, TavFormatRgba8Unorm, Xyzw, TavSwapArgb, TavSwapArgb}},
    {ZPX_FORMAT_X8R8G8B8_UNORM, {TavFormatRgbx8Unorm, TavFormatRgba8Unorm, Xyz1, TavSwapArgb, TavSwapArgb}},
    {ZPX_FORMAT_B5G5R5X1_UNORM, {TavFormatRgb5X1Unorm, TavFormatRgb5A1Unorm, Xyz1, TavSwapBgra, TavSwapBgra}},
    {ZPX_FORMAT_L8A8_UNORM, {TavFormatRg8Unorm, TavFormatL8A8Unorm, Xxxw}},
    {ZPX_FORMAT_L16A16_FLOAT, {TavFormatRg16Float, TavFormatRg16Float, Xxxy}},
    {ZPX_FORMAT_L32A32_FLOAT, {TavFormatRg32Float, TavFormatRg32Float, Xxxy}},
    {ZPX_FORMAT_L16_FLOAT, {TavFormatR16Float, TavFormatR16Float, Xxx1}},
    {ZPX_FORMAT_L32_FLOAT, {TavFormatR32Float, TavFormatR32Float, Xxx1}},
    {ZPX_FORMAT_A16_FLOAT, {TavFormatR16Float, TavFormatR16Float, AlphaX, TavSwapArgb}},
    {ZPX_FORMAT_A32_FLOAT, {TavFormatR32Float, TavFormatR32Float, AlphaX, TavSwapArgb}},
    {ZPX_FORMAT_X8_D24_UNORM_PACK32, {TavFormatNone, TavFormatD24S8, X001}},
    {ZPX_FORMAT_S8_UINT, {TavFormatNone, TavFormatR8Uint}},
    {ZPX_FORMAT_X24_S8_UINT, {TavFormatNone, TavFormatRgba8Uint, W001}},
    {ZPX_FORMAT_R16G16B16_SNORM, {TavFormatNone, TavFormatRgb16Snorm}},
    {ZPX_FORMAT_R16G16B16_UNORM, {TavFormatNone, TavFormatRgb16Unorm}},
    {ZPX_FORMAT_ASTC_4x4_UNORM_BLOCK, {TavFormatNone, TavFormatAstc4x4}},
    {ZPX_FORMAT_ASTC_5x4_UNORM_BLOCK, {TavFormatNone, TavFormatAstc5x4}},
    {ZPX_FORMAT_ASTC_5x5_UNORM_BLOCK, {TavFormatNone, TavFormatAstc5x5}},
    {ZPX_FORMAT_ASTC_6x5_UNORM_BLOCK, {TavFormatNone, TavFormatAstc6x5}},
    {ZPX_FORMAT_ASTC_6x6_UNORM_BLOCK, {TavFormatNone, TavFormatAstc6x6}},
    {ZPX_FORMAT_ASTC_8x5_UNORM_BLOCK, {TavFormatNone, TavFormatAstc8x5}},
    {ZPX_FORMAT_ASTC_8x6_UNORM_BLOCK, {TavFormatNone, TavFormatAstc8x6}},
    {ZPX_FORMAT_ASTC_8x8_UNORM_BLOCK, {TavFormatNone, TavFormatAstc8x8}},
    {ZPX_FORMAT_ASTC_10x5_UNORM_BLOCK, {TavFormatNone, TavFormatAstc10x5}},
    {ZPX_FORMAT_ASTC_10x6_UNORM_BLOCK, {TavFormatNone, TavFormatAstc10x6}},
    {ZPX_FORMAT_ASTC_10x8_UNORM_BLOCK, {TavFormatNone, TavFormatAstc10x8}},
    {ZPX_FORMAT_ASTC_10x10_UNORM_BLOCK, {TavFormatNone, TavFormatAstc10x10}},
    {ZPX_FORMAT_ASTC_12x10_UNORM_BLOCK, {TavFormatNone, TavFormatAstc12x10}},
    {ZPX_FORMAT_ASTC_12x12_UNORM_BLOCK, {TavFormatNone, TavFormatAstc12x12}},
    {ZPX_FORMAT_ASTC_4x4_SRGB_BLOCK, {TavFormatNone, TavFormatAstc4x4}},
    {ZPX_FORMAT_ASTC_5x4_SRGB_BLOCK, {TavFormatNone, TavFormatAstc5x4}},
    {ZPX_FORMAT_ASTC_5x5_SRGB_BLOCK, {TavFormatNone, TavFormatAstc5x5}},
    {ZPX_FORMAT_ASTC_6x5_SRGB_BLOCK, {TavFormatNone, TavFormatAstc6x5}},
    {ZPX_FORMAT_ASTC_6x6_SRGB_BLOCK, {TavFormatNone, TavFormatAstc6x6}},
    {ZPX_FORMAT_ASTC_8x5_SRGB_BLOCK, {TavFormatNone, TavFormatAstc8x5}},
    {ZPX_FORMAT_ASTC_8x6_SRGB_BLOCK, {TavFormatNone, TavFormatAstc8x6}},
    {ZPX_FORMAT_ASTC_8x8_SRGB_BLOCK, {TavFormatNone, TavFormatAstc8x8}},
    {ZPX_FORMAT_ASTC_10x5_SRGB_BLOCK, {TavFormatNone, TavFormatAstc10x5}},
    {ZPX_FORMAT_ASTC_10x6_SRGB_BLOCK, {TavFormatNone, TavFormatAstc10x6}},
    {ZPX_FORMAT_ASTC_10x8_SRGB_BLOCK, {TavFormatNone, TavFormatAstc10x8}},
    {ZPX_FORMAT_ASTC_10x10_SRGB_BLOCK, {TavFormatNone, TavFormatAstc10x10}},
    {ZPX_FORMAT_ASTC_12x10_SRGB_BLOCK, {TavFormatNone, TavFormatAstc12x10}},
    {ZPX_FORMAT_ASTC_12x12_SRGB_BLOCK, {TavFormatNone, TavFormatAstc12x12}},
    {ZPX_FORMAT_RGB_BLOCK_596, {TavFormatNone, TavFormatRgbBlock596, Xyz1}},
    {ZPX_FORMAT_RGBA_BLOCK_597, {TavFormatNone, TavFormatRgbaBlock597}},
    {ZPX_FORMAT_RGBA_BLOCK_598, {TavFormatNone, TavFormatRgbaBlock598}},
    {ZPX_FORMAT_EAC_R11_UNORM_BLOCK, {TavFormatNone, TavFormatEacR11Unorm, X001}},
    {ZPX_FORMAT_EAC_R11_SNORM_BLOCK, {TavFormatNone, TavFormatEacR11Snorm, X001}},
    {ZPX_FORMAT_EAC_R11G11_UNORM_BLOCK, {TavFormatNone, TavFormatEacRg11Unorm, Xy01}},
    {ZPX_FORMAT_EAC_R11G11_SNORM_BLOCK, {TavFormatNone, TavFormatEacRg11Snorm, Xy01}},
    {ZPX_FORMAT_ETC_R8G8B8_UNORM_BLOCK, {TavFormatNone, TavFormatEtcRgb8, Xyz1}},
    {ZPX_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, {TavFormatNone, TavFormatEtc2Rgb8, Xyz1}},
    {ZPX_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK, {TavFormatNone, TavFormatEtc2Rgb8A1}},
    {ZPX_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK, {TavFormatNone, TavFormatEtc2Rgba8}},
    {ZPX_FORMAT_ETC2_R8G8B8_SRGB_BLOCK, {TavFormatNone, TavFormatEtc2Rgb8, Xyz1}},
    {ZPX_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK, {TavFormatNone, TavFormatEtc2Rgb8A1}},
    {ZPX_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK, {TavFormatNone, TavFormatEtc2Rgba8}},
    {ZPX_FORMAT_B5G6R5_UNORM_PACK16, {TavFormatR5G6B5Unorm, TavFormatR5G6B5Unorm, Xyz1}},
    {ZPX_FORMAT_RGBA_5551, {TavFormatRgb5A1Unorm, TavFormatRgb5A1Unorm}},
    {ZPX_FORMAT_RGBA_4444, {TavFormatRgba4Unorm, TavFormatRgba4Unorm}},
    {ZPX_FORMAT_R5G5B5X1_UNORM, {TavFormatRgb5X1Unorm, TavFormatRgb5A1Unorm, Xyz1}},
    {ZPX_FORMAT_B8G8R8G8_422_UNORM, {TavFormatUyvy, TavFormatUyvy, Zyx1}},
    {ZPX_FORMAT_G8_B8_R8_3PLANE_420_UNORM, {TavFormatThreePlane, TavFormatThreePlane, Zyx1}},
    {ZPX_FORMAT_YV12, {TavFormatThreePlane, TavFormatThreePlane, Zyx1}},
    {ZPX_FORMAT_YCBCR_VENDOR, {TavFormatYvyu, TavFormatYvyu, Zyx1}},
    {ZPX_FORMAT_VYUY, {TavFormatVyuy, TavFormatVyuy, Zyx1}},
    {ZPX_FORMAT_YCrCb_420_SP, {TavFormatTwoPlaneCrCb, TavFormatTwoPlaneCrCb, Zyx1}},
    {ZPX_FORMAT_YUVA, {TavFormatYuva, TavFormatYuva, Zyx1}},
    {ZPX_FORMAT_A8B8G8R8_UNORM, {TavFormatRgba8Unorm, TavFormatRgba8Unorm, Xyzw, TavSwapAbgr, TavSwapAbgr}},
    {ZPX_FORMAT_A8B8G8R8_SRGB, {TavFormatRgba8Unorm, TavFormatRgba8Unorm, Xyzw, TavSwapAbgr, TavSwapAbgr}},
    {ZPX_FORMAT_B8G8R8_UNORM, {TavFormatRgb8Unorm, TavFormatRgb8Unorm, Xyz1, TavSwapBgra, TavSwapBgra}},
    {ZPX_FORMAT_B8G8R8_SRGB, {TavFormatRgb8Unorm, TavFormatRgb8Unorm, Xyz1, TavSwapBgra, TavSwapBgra}},
    {ZPX_FORMAT_PLANE_8, {TavFormatR8Unorm, TavFormatR8Unorm, Zyx1}},
    {ZPX_FORMAT_ASTC_3x3x3_UNORM_BLOCK, {TavFormatNone, TavFormatAstc3x3x3}},
    {ZPX_FORMAT_ASTC_4x3x3_UNORM_BLOCK, {TavFormatNone, TavFormatAstc4x3x3}},
    {ZPX_FORMAT_ASTC_4x4x3_UNORM_BLOCK, {TavFormatNone, TavFormatAstc4x4x3}},
    {ZPX_FORMAT_ASTC_4x4x4_UNORM_BLOCK, {TavFormatNone, TavFormatAstc4x4x4}},
    {ZPX_FORMAT_ASTC_5x4x4_UNORM_BLOCK, {TavFormatNone, TavFormatAstc5x4x4}},
    {ZPX_FORMAT_ASTC_5x5x4_UNORM_BLOCK, {TavFormatNone, TavFormatAstc5x5x4}},
    {ZPX_FORMAT_ASTC_5x5x5_UNORM_BLOCK, {TavFormatNone, TavFormatAstc5x5x5}},
    {ZPX_FORMAT_ASTC_6x5x5_UNORM_BLOCK, {TavFormatNone, TavFormatAstc6x5x5}},
    {ZPX_FORMAT_ASTC_6x6x5_UNORM_BLOCK, {TavFormatNone, TavFormatAstc6x6x5}},
    {ZPX_FORMAT_ASTC_6x6x6_UNORM_BLOCK, {TavFormatNone, TavFormatAstc6x6x6}},
    {ZPX_FORMAT_ASTC_3x3x3_SRGB_BLOCK, {TavFormatNone, TavFormatAstc3x3x3}},
    {ZPX_FORMAT_ASTC_4x3x3_SRGB_BLOCK, {TavFormatNone, TavFormatAstc4x3x3}},
    {ZPX_FORMAT_ASTC_4x4x3_SRGB_BLOCK, {TavFormatNone, TavFormatAstc4x4x3}},
    {ZPX_FORMAT_ASTC_4x4x4_SRGB_BLOCK, {TavFormatNone, TavFormatAstc4x4x4}},
    {ZPX_FORMAT_ASTC_5x4x4_SRGB_BLOCK, {TavFormatNone, TavFormatAstc5x4x4}},
    {ZPX_FORMAT_ASTC_5x5x4_SRGB_BLOCK, {TavFormatNone, TavFormatAstc5x5x4}},
    {ZPX_FORMAT_ASTC_5x5x5_SRGB_BLOCK, {TavFormatNone, TavFormatAstc5x5x5}},
    {ZPX_FORMAT_ASTC_6x5x5_SRGB_BLOCK, {TavFormatNone, TavFormatAstc6x5x5}},
    {ZPX_FORMAT_ASTC_6x6x5_SRGB_BLOCK, {TavFormatNone, TavFormatAstc6x6x5}},
    {ZPX_FORMAT_ASTC_6x6x6_SRGB_BLOCK, {TavFormatNone, TavFormatAstc6x6x6}},
    {ZPX_FORMAT_R8_SRGB, {TavFormatNone, TavFormatR8Unorm, X001}},
    {ZPX_FORMAT_YCrCb_420_SP_ALT, {TavFormatTwoPlaneCrCb, TavFormatTwoPlaneCrCb, Zyx1}},
    {ZPX_FORMAT_A2R10G10B10_UNORM_PACK32,
     {TavFormatRgb10A2Unorm, TavFormatRgb10A2Unorm, Xyzw, TavSwapBgra, TavSwapBgra}},
    {ZPX_FORMAT_A2R10G10B10_UINT_PACK32, {TavFormatRgb10A2Uint, TavFormatRgb10A2Uint, Xyzw, TavSwapBgra, TavSwapBgra}},
    {ZPX_FORMAT_B4G4R4A4_UNORM_PACK16, {TavFormatRgba4Unorm, TavFormatRgba4Unorm, Xyzw, TavSwapArgb, TavSwapArgb}},
    {ZPX_FORMAT_B5G5R5A1_UNORM_PACK16, {TavFormatA1Rgb5Unorm, TavFormatA1Rgb5Unorm}},
    {ZPX_FORMAT_YCBCR10_420_PACKED3, {TavFormatNone, TavFormatTwoPlanePacked10, Zyx1}},
    {ZPX_FORMAT_PLANE_Y10_PACKED3, {TavFormatNone, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_PLANE_CBCR10_PACKED3, {TavFormatNone, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_PLANE_Y8, {TavFormatR8Unorm, TavFormatR8Unorm, Zyx1}},
    {ZPX_FORMAT_PLANE_CBCR8, {TavFormatNone, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_PLANE_CRCB8, {TavFormatNone, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_NV12_ALT2, {TavFormatNone, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_PLANE_Y8_ALT, {TavFormatNone, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_PLANE_CBCR8_ALT, {TavFormatNone, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_PLANE_Y16, {TavFormatNone, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_PLANE_CBCR16, {TavFormatNone, TavFormatNone, Zyx1}},
    {ZPX_FORMAT_KXB3, {TavFormatNone, TavFormatNone, Zyx1}},
};

// Built at compile time, so the lookups need no start-up step and can be used from other static
// initialisers. The functions below index it by format.
constexpr ZpxFormatTable Formats(Rows);

} // namespace

// Chooses the render backend's code: a variant override if one is asked for and exists, otherwise
// the colour field of the table. Asking for a variant is therefore harmless for other formats:
// ZPX_FORMAT_R8G8B8A8_UNORM gives TavFormatRgba8Unorm either way. TavFormatNone has to be checked
// by the caller before the code is used.
TavFormatCode TavZpxFormatToRbColorFormat(_ZPXPIXELFORMAT format, bool variant)
{
    // The variants exist here for 10-bit unorm formats alone. Their UINT relatives have no case
    // and keep the table's code.
    if (variant) {
        switch (format) {
        case ZPX_FORMAT_R10G10B10A2_UNORM: return TavFormatRgb10A2UnormVariant;
        case ZPX_FORMAT_R10G10B10A2_UNORM_REVERSED: return TavFormatA2Rgb10UnormVariant;
        // The variant tells the padded format from the one with alpha, which the table does not:
        // without the variant both give TavFormatRgb10A2Unorm.
        case ZPX_FORMAT_R10G10B10X2_UNORM: return TavFormatRgb10X2UnormVariant;
        // Shares its variant with ZPX_FORMAT_R10G10B10A2_UNORM because the two differ only in
        // component order, which TavColorSwap reports separately as BGRA and RGBA.
        case ZPX_FORMAT_A2R10G10B10_UNORM_PACK32: return TavFormatRgb10A2UnormVariant;
        default: break;
        }
    }
    return Formats[format].color;
}

// The texture pipe's counterpart of TavZpxFormatToRbColorFormat, reading the texture field. The
// two overrides cover different formats, so the same flag can change one unit's code and not the
// other's: with it set, ZPX_FORMAT_R10G10B10A2_UNORM gets a variant for rendering but still
// TavFormatRgb10A2Unorm for sampling.
TavFormatCode TavZpxFormatToTpFormat(_ZPXPIXELFORMAT format, bool variant)
{
    // Only BC4 and BC5 have a second code here, for unorm and snorm alike. Other block-compressed
    // formats fall through to the table.
    if (variant) {
        switch (format) {
        case ZPX_FORMAT_BC4_UNORM: return TavFormatBc4UnormVariant;
        case ZPX_FORMAT_BC4_SNORM: return TavFormatBc4SnormVariant;
        case ZPX_FORMAT_BC5_UNORM: return TavFormatBc5UnormVariant;
        case ZPX_FORMAT_BC5_SNORM: return TavFormatBc5SnormVariant;
        default: break;
        }
    }
    return Formats[format].texture;
}

// The swap belongs to the code from TavZpxFormatToRbColorFormat and has to be programmed with it.
// The code alone cannot tell ZPX_FORMAT_R8G8B8A8_UNORM from ZPX_FORMAT_B8G8R8A8_UNORM.
TavComponentSwap TavColorSwap(_ZPXPIXELFORMAT format) { return Formats[format].colorSwap; }
// Pairs with TavZpxFormatToTpFormat. Using the colour swap in its place would work for many
// formats and go wrong for those whose two swaps differ, such as
// ZPX_FORMAT_R10G10B10A2_UNORM_REVERSED.
TavComponentSwap TavTextureSwap(_ZPXPIXELFORMAT format) { return Formats[format].textureSwap; }
// Gives the format's own swizzle only. A swizzle requested for a view is not an input, so a caller
// that has one must combine the two.
TavSwizzle TavFormatSwizzle(_ZPXPIXELFORMAT format) { return Formats[format].swizzle; }

// Tests the widest formats first, since these depend on the sample count, and then a general list
// that does not. Each of the first two tests returns at once, so a wide format refused for its
// sample count cannot be let in by a later one. The ranges are named by their end formats, so
// which formats they take in depends on the order of the format enumeration.
bool TavCanCompress(_ZPXPIXELFORMAT format, uint32_t samples)
{
    // Formats with 16 bytes to a sample: ZPX_FORMAT_R32G32B32A32_FLOAT passes at 1, 2 or 8 samples
    // and is refused at 4.
    if (ZpxIsInRange(format, ZPX_FORMAT_R32G32B32A32_TYPELESS, ZPX_FORMAT_R32G32B32A32_SINT))
        return IsAnyOf(samples, 1u, 2u, 8u);
    // Formats with 8 bytes to a sample: ZPX_FORMAT_R16G16B16A16_FLOAT passes at 4 samples and is
    // refused at 8.
    if (ZpxIsInRange(format, ZPX_FORMAT_R16G16B16A16_TYPELESS, ZPX_FORMAT_R32G32_SINT))
        return IsAnyOf(samples, 1u, 2u, 4u);
    // From here on the sample count is not looked at, not even for being a valid one, so the
    // caller has to pass a count that the resource can really have. A format in neither the ranges
    // nor the list is not compressible.
    return ZpxIsInRange(format, ZPX_FORMAT_R32G8X24_TYPELESS, ZPX_FORMAT_R32_FLOAT_X8X24_TYPELESS) ||
           ZpxIsInRange(format, ZPX_FORMAT_R10G10B10A2_TYPELESS, ZPX_FORMAT_R16_SINT) ||
           IsAnyOf(format, ZPX_FORMAT_R8G8B8X8_UNORM, ZPX_FORMAT_R8X8_SNORM, ZPX_FORMAT_R8X8_SINT,
                   ZPX_FORMAT_R8G8B8X8_SRGB, ZPX_FORMAT_X8_D24_UNORM_PACK32, ZPX_FORMAT_D32_SFLOAT_S8_UINT,
                   ZPX_FORMAT_B5G6R5_UNORM_PACK16, ZPX_FORMAT_YUVA);
}

// Has two separate ways to an answer. YCbCr formats are decided by format and plane, and the
// element size and sample count are ignored; for the rest the format and plane play no further
// part and the table is indexed by size and samples. For example, 4 samples of 8 bytes give
// Blocks[2][1], a block of 4 by 2 texels. Combinations without an entry give a default-constructed
// shape, which the caller must recognise before passing it on to TavFlagBufferShapeOf.
ZpxBlockShape TavFlagBlock(_ZPXPIXELFORMAT format, uint32_t plane, uint32_t bytesPerElement, uint32_t samples)
{
    // This branch always returns, so a video format never reaches the table, even where its plane
    // has an ordinary element size.
    if (ZpxIsYCbCr(format)) {
        // With two bytes to a pixel, 32 by 4 pixels make 256 bytes, the same amount of data as
        // most entries of the table below.
        if (TavHasPixelPairs(format)) return {32, 4};
        // A luma block is 32 by 8 single bytes and a CbCr block 16 by 8 byte pairs, 256 bytes in
        // both cases. Since the CbCr plane also has half as many elements in a row, both planes
        // need the same number of flags across: 1920 / 32 and 960 / 16 are both 60.
        if (IsAnyOf(format, ZPX_FORMAT_NV12, ZPX_FORMAT_NV12_ALT, ZPX_FORMAT_YCrCb_420_SP, ZPX_FORMAT_YCrCb_420_SP_ALT))
            return {plane == 0 ? 32u : 16u, 8};
        if (IsAnyOf(format, ZPX_FORMAT_P010, ZPX_FORMAT_YCBCR10_420_PACKED3)) return {plane == 0 ? 48u : 24u, 4};
        // ZPX_FORMAT_YUVA gets the same block as a single-sampled 4-byte element. Any other YCbCr
        // format ends here with the default shape.
        return format == ZPX_FORMAT_YUVA ? ZpxBlockShape{16, 4} : ZpxBlockShape{};
    }

    // By 1, 2, 4 or 8 samples, then by up to 4, 8 or 16 bytes.
    constexpr ZpxBlockShape Blocks[4][3] = {
        {{16, 4}, {8, 4}, {4, 4}},
        {{8, 4}, {4, 4}, {4, 2}},
        {{4, 4}, {4, 2}, {2, 2}},
        {{4, 2}, {2, 2}, {1, 1}},
    };
    // Keeps the lookup within the table's four rows, as the logarithms of 1, 2, 4 and 8 are 0 to
    // 3. An element size of zero is refused too, because zero has no bit set, and so is a 12-byte
    // element, which is not a power of two.
    if (!IsAnyOf(samples, 1u, 2u, 4u, 8u) || !std::has_single_bit(bytesPerElement)) return {};
    // The division makes 4, 8 and 16 bytes into 1, 2 and 4, hence columns 0, 1 and 2. Sizes of 1
    // and 2 bytes divide to zero and share the first column, which relies on Log2Floor giving 0
    // for 0. The element must not be larger than 16 bytes, since 32 would ask for a fourth column.
    // At the full size of its column an entry covers 256 bytes, as 16 * 4 * 4 does, except the
    // last one: a single texel of 8 samples with 16 bytes each is 128.
    return Blocks[Log2Floor(samples)][Log2Floor(bytesPerElement / 4)];
}

// Counts flag blocks across and down, rounding partly covered ones up, and then applies the
// alignments. A plane of 1920 by 1080 with 16 by 4 blocks needs 120 flags across, padded to a
// pitch of 128, and 270 rows of flags, padded to 272, which makes 34816 bytes before the page
// rounding. Both sides of the block must be non-zero because they are used as divisors.
TavFlagBufferShape TavFlagBufferShapeOf(ZpxBlockShape block, uint32_t width, uint32_t rows)
{
    constexpr uint32_t PitchAlignment = 64;
    // 64 bits wide, unlike the pitch alignment, because it takes part in the size calculation.
    constexpr uint64_t RowAlignment = 16;
    // The pitch counts flag blocks and bytes at once, as a block has one byte. It is fixed before
    // the size, which has to include the padding at the end of each row.
    const uint32_t pitch = AlignUp(DivRoundUp(width, block.width), PitchAlignment);
    // The row count is widened to 64 bits before it is multiplied by the pitch, so the product is
    // not cut to 32 bits. Rows are aligned before the multiplication and the page rounding comes
    // last, which makes the size a multiple of the page, so whatever is placed directly after the
    // flags keeps page alignment if the flags themselves start on a page.
    return {pitch,
            AlignUp(AlignUp<uint64_t>(DivRoundUp(rows, block.height), RowAlignment) * pitch, uint64_t{TavPageSize})};
}
