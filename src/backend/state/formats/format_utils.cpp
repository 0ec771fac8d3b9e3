/*
 * Answers the core's questions about pixel formats: what each can be used for, which compressed
 * ones exist, and which format to use instead for a fast clear or in tile memory. The yes-or-no
 * answers nearly all come from one table of capability bits, built at compile time from Rows and
 * read through Has. The substitutions are plain switches that return the format unchanged when it
 * needs none. TpSwizzle stands apart: it edits a texture descriptor word in place. No method here
 * changes the object, so the order of calls does not matter.
 */
#include "backend/state/formats/format_utils.h"

#include "common/format_table.h"
#include "common/tav_descriptors.h"
#include "common/tav_format.h"

namespace {

// One bit for each use. The enum is unscoped with a fixed type, so joining flags with | gives a
// uint32_t that fits a row without a cast. Six bits grant something and the last two take
// something away, which matters for a format whose entry is zero: it can be used for nothing, yet
// it counts as filterable and as fit for multisampling.
enum Capability : uint32_t {
    Sample = 0x1,
    Vertex = 0x2,
    // Set for colour targets whether or not they blend; R32G32B32A32_UINT has it without Blend.
    Color = 0x4,
    // In the rows below it comes only together with Color, so a blendable format is also
    // renderable. Being an integer format does not rule it out: R8G8B8A8_UINT has it.
    Blend = 0x8,
    Depth = 0x10,
    Stencil = 0x20,
    // Stated as a restriction, so it has to be added by hand to each new row that cannot be
    // filtered; forgetting it claims support.
    NoFilter = 0x40,
    // Also a restriction. It is separate from NoFilter: R32G32B32A32_FLOAT cannot be filtered but
    // can be multisampled.
    NoMsaa = 0x80,
};

// The source of nearly every capability answer; a change to a row changes what the methods below
// report. Related formats can differ on purpose of use: R8G8B8_UNORM is for vertices only, while
// R8G8B8X8_UNORM can be sampled, rendered and blended. D32_FLOAT_S8X24_UINT has no Sample bit, but
// R32_FLOAT_X8X24_TYPELESS and X32_TYPELESS_G8X24_UINT have it. A row with NoFilter alone, such as
// D24_UNORM, grants no use at all, even though the flag-clear code knows that format as a depth
// format.
constexpr ZpxFormatRow<uint32_t> Rows[] = {
    {ZPX_FORMAT_R32G32B32A32_FLOAT, Sample | Vertex | Color | Blend | NoFilter},
    {ZPX_FORMAT_R32G32B32A32_UINT, Sample | Vertex | Color | NoFilter | NoMsaa},
    {ZPX_FORMAT_R32G32B32A32_SINT, Sample | Vertex | Color | NoFilter | NoMsaa},
    {ZPX_FORMAT_R32G32B32_FLOAT, Vertex | NoFilter | NoMsaa},
    {ZPX_FORMAT_R32G32B32_UINT, Vertex | NoFilter | NoMsaa},
    {ZPX_FORMAT_R32G32B32_SINT, Vertex | NoFilter | NoMsaa},
    {ZPX_FORMAT_R16G16B16A16_FLOAT, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_R16G16B16A16_UNORM, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_R16G16B16A16_UINT, Sample | Vertex | Color | NoFilter | NoMsaa},
    {ZPX_FORMAT_R16G16B16A16_SNORM, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_R16G16B16A16_SINT, Sample | Vertex | Color | NoFilter | NoMsaa},
    {ZPX_FORMAT_R32G32_FLOAT, Sample | Vertex | Color | Blend | NoFilter | NoMsaa},
    {ZPX_FORMAT_R32G32_UINT, Sample | Vertex | Color | NoFilter | NoMsaa},
    {ZPX_FORMAT_R32G32_SINT, Sample | Vertex | Color | NoFilter | NoMsaa},
    {ZPX_FORMAT_D32_FLOAT_S8X24_UINT, Depth | Stencil | NoFilter},
    {ZPX_FORMAT_R32_FLOAT_X8X24_TYPELESS, Sample},
    {ZPX_FORMAT_X32_TYPELESS_G8X24_UINT, Sample},
    {ZPX_FORMAT_R10G10B10A2_UNORM, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_R10G10B10A2_UINT, Sample | Vertex | Color | Blend | NoFilter | NoMsaa},
    {ZPX_FORMAT_R11G11B10_FLOAT, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_R8G8B8A8_TYPELESS, Color | Blend},
    {ZPX_FORMAT_R8G8B8A8_UNORM, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_R8G8B8A8_UNORM_SRGB, Sample | Color | Blend},
    {ZPX_FORMAT_R8G8B8A8_UINT, Sample | Vertex | Color | Blend | NoFilter},
    {ZPX_FORMAT_R8G8B8A8_SNORM, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_R8G8B8A8_SINT, Sample | Vertex | Color | Blend | NoFilter},
    {ZPX_FORMAT_R16G16_FLOAT, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_R16G16_UNORM, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_R16G16_UINT, Sample | Vertex | Color | NoFilter | NoMsaa},
    {ZPX_FORMAT_R16G16_SNORM, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_R16G16_SINT, Sample | Vertex | Color | NoFilter | NoMsaa},
    {ZPX_FORMAT_D32_FLOAT, Sample | Depth},
    {ZPX_FORMAT_R32_FLOAT, Sample | Vertex | Color | Blend | NoFilter | NoMsaa},
    {ZPX_FORMAT_R32_UINT, Sample | Vertex | Color | NoFilter | NoMsaa},
    {ZPX_FORMAT_R32_SINT, Sample | Vertex | Color | NoFilter | NoMsaa},
    {ZPX_FORMAT_D24_UNORM_S8_UINT, Sample | Depth | Stencil},
    {ZPX_FORMAT_R24_UNORM_X8_TYPELESS, Sample},
    {ZPX_FORMAT_X24_TYPELESS_G8_UINT, Sample},
    {ZPX_FORMAT_R8G8_UNORM, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_R8G8_UINT, Sample | Vertex | Color | Blend | NoFilter | NoMsaa},
    {ZPX_FORMAT_R8G8_SNORM, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_R8G8_SINT, Sample | Vertex | Color | Blend | NoFilter | NoMsaa},
    {ZPX_FORMAT_R16_FLOAT, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_D16_UNORM, Sample | Depth},
    {ZPX_FORMAT_R16_UNORM, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_R16_UINT, Sample | Vertex | Color | Blend | NoFilter | NoMsaa},
    {ZPX_FORMAT_R16_SNORM, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_R16_SINT, Sample | Vertex | Color | Blend | NoFilter | NoMsaa},
    {ZPX_FORMAT_R8_UNORM, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_R8_UINT, Sample | Vertex | Color | NoFilter | NoMsaa},
    {ZPX_FORMAT_R8_SNORM, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_R8_SINT, Sample | Vertex | Color | NoFilter | NoMsaa},
    {ZPX_FORMAT_A8_UNORM, Sample | Color | Blend},
    {ZPX_FORMAT_R9G9B9E5_SHAREDEXP, Sample},
    {ZPX_FORMAT_R8G8_B8G8_UNORM, Sample},
    {ZPX_FORMAT_G8R8_G8B8_UNORM, Sample},
    {ZPX_FORMAT_B5G6R5_UNORM, Sample | Color | Blend},
    {ZPX_FORMAT_B5G5R5A1_UNORM, Sample | Color | Blend},
    {ZPX_FORMAT_B8G8R8A8_UNORM, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_B8G8R8X8_UNORM, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_B8G8R8A8_TYPELESS, Color | Blend},
    {ZPX_FORMAT_B8G8R8A8_UNORM_SRGB, Sample | Color | Blend},
    {ZPX_FORMAT_B8G8R8X8_TYPELESS, Color | Blend},
    {ZPX_FORMAT_B8G8R8X8_UNORM_SRGB, Sample | Color | Blend},
    {ZPX_FORMAT_AYUV, Sample},
    {ZPX_FORMAT_Y410, Color | Blend},
    {ZPX_FORMAT_Y416, Color | Blend},
    {ZPX_FORMAT_NV12, Sample | Color | Blend},
    {ZPX_FORMAT_420_OPAQUE, Color | Blend},
    {ZPX_FORMAT_YUY2, Sample | Color | Blend | NoFilter},
    {ZPX_FORMAT_B4G4R4A4_UNORM, Sample | Color | Blend},
    {ZPX_FORMAT_ASTC_4X4_TYPELESS, Sample},
    {ZPX_FORMAT_ASTC_4X4_UNORM, Sample},
    {ZPX_FORMAT_ASTC_4X4_UNORM_SRGB, Sample},
    {ZPX_FORMAT_ASTC_5X4_TYPELESS, Sample},
    {ZPX_FORMAT_ASTC_5X4_UNORM, Sample},
    {ZPX_FORMAT_ASTC_5X4_UNORM_SRGB, Sample},
    {ZPX_FORMAT_ASTC_5X5_TYPELESS, Sample},
    {ZPX_FORMAT_ASTC_5X5_UNORM, Sample},
    {ZPX_FORMAT_ASTC_5X5_UNORM_SRGB, Sample},
    {ZPX_FORMAT_ASTC_6X5_TYPELESS, Sample},
    {ZPX_FORMAT_ASTC_6X5_UNORM, Sample},
    {ZPX_FORMAT_ASTC_6X5_UNORM_SRGB, Sample},
    {ZPX_FORMAT_ASTC_6X6_TYPELESS, Sample},
    {ZPX_FORMAT_ASTC_6X6_UNORM, Sample},
    {ZPX_FORMAT_ASTC_6X6_UNORM_SRGB, Sample},
    {ZPX_FORMAT_ASTC_8X5_TYPELESS, Sample},
    {ZPX_FORMAT_ASTC_8X5_UNORM, Sample},
    {ZPX_FORMAT_ASTC_8X5_UNORM_SRGB, Sample},
    {ZPX_FORMAT_ASTC_8X6_TYPELESS, Sample},
    {ZPX_FORMAT_ASTC_8X6_UNORM, Sample},
    {ZPX_FORMAT_ASTC_8X6_UNORM_SRGB, Sample},
    {ZPX_FORMAT_ASTC_8X8_TYPELESS, Sample},
    {ZPX_FORMAT_ASTC_8X8_UNORM, Sample},
    {ZPX_FORMAT_ASTC_8X8_UNORM_SRGB, Sample},
    {ZPX_FORMAT_ASTC_10X5_TYPELESS, Sample},
    {ZPX_FORMAT_ASTC_10X5_UNORM, Sample},
    {ZPX_FORMAT_ASTC_10X5_UNORM_SRGB, Sample},
    {ZPX_FORMAT_ASTC_10X6_TYPELESS, Sample},
    {ZPX_FORMAT_ASTC_10X6_UNORM, Sample},
    {ZPX_FORMAT_ASTC_10X6_UNORM_SRGB, Sample},
    {ZPX_FORMAT_ASTC_10X8_TYPELESS, Sample},
    {ZPX_FORMAT_ASTC_10X8_UNORM, Sample},
    {ZPX_FORMAT_ASTC_10X8_UNORM_SRGB, Sample},
    {ZPX_FORMAT_ASTC_10X10_TYPELESS, Sample},
    {ZPX_FORMAT_ASTC_10X10_UNORM, Sample},
    {ZPX_FORMAT_ASTC_10X10_UNORM_SRGB, Sample},
    {ZPX_FORMAT_ASTC_12X10_TYPELESS, Sample},
    {ZPX_FORMAT_ASTC_12X10_UNORM, Sample},
    {ZPX_FORMAT_ASTC_12X10_UNORM_SRGB, Sample},
    {ZPX_FORMAT_ASTC_12X12_TYPELESS, Sample},
    {ZPX_FORMAT_ASTC_12X12_UNORM, Sample},
    {ZPX_FORMAT_ASTC_12X12_UNORM_SRGB, Sample},
    {ZPX_FORMAT_S8_UINT_D24_UNORM, NoFilter},
    {ZPX_FORMAT_L8_UNORM, Sample | Color | Blend},
    {ZPX_FORMAT_R16_UNORM_ALT, Sample | Color | Blend},
    {ZPX_FORMAT_NV12_ALT, Sample | Color | Blend},
    {ZPX_FORMAT_R8G8B8X8_UNORM, Sample | Color | Blend},
    {ZPX_FORMAT_R8G8B8_UNORM, Vertex},
    {ZPX_FORMAT_R8G8B8X8_SNORM, Sample | Color | Blend},
    {ZPX_FORMAT_R8G8B8_SNORM, Vertex},
    {ZPX_FORMAT_R8X8_SNORM, Sample | Color | Blend},
    {ZPX_FORMAT_R8G8B8X8_UINT, Sample | Color | Blend | NoFilter},
    {ZPX_FORMAT_R8G8B8_UINT, Vertex | NoFilter | NoMsaa},
    {ZPX_FORMAT_R8X8_UINT, Sample | Color | Blend | NoFilter},
    {ZPX_FORMAT_R8G8B8X8_SINT, Sample | Color | Blend | NoFilter},
    {ZPX_FORMAT_R8G8B8_SINT, Vertex | NoFilter | NoMsaa},
    {ZPX_FORMAT_R8X8_SINT, Sample | Color | Blend | NoFilter},
    {ZPX_FORMAT_R4G4B4A4_UNORM_PACK16, Sample | Color | Blend},
    {ZPX_FORMAT_R5G5B5A1_UNORM_PACK16, Sample | Color | Blend},
    {ZPX_FORMAT_R8G8B8X8_SRGB, Sample | Color | Blend},
    {ZPX_FORMAT_R16G16B16X16_FLOAT, Sample | Color | Blend},
    {ZPX_FORMAT_R16G16B16_FLOAT, Vertex},
    {ZPX_FORMAT_R32G32B32X32_FLOAT, Sample | Color | Blend | NoFilter},
    {ZPX_FORMAT_R16G16B16X16_SINT, Sample | Color | NoFilter},
    {ZPX_FORMAT_R16G16B16_SINT, Vertex | NoFilter | NoMsaa},
    {ZPX_FORMAT_R32G32B32X32_SINT, Sample | Color | NoFilter},
    {ZPX_FORMAT_R16G16B16X16_UINT, Sample | Color | NoFilter},
    {ZPX_FORMAT_R16G16B16_UINT, Vertex | NoFilter | NoMsaa},
    {ZPX_FORMAT_R32G32B32X32_UINT, Sample | Color | NoFilter},
    {ZPX_FORMAT_R10G10B10A2_SNORM_REVERSED, Vertex},
    {ZPX_FORMAT_R10G10B10A2_UNORM_REVERSED, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_A2B10G10R10_SNORM_PACK32, Vertex},
    {ZPX_FORMAT_R10G10B10A2_SINT_REVERSED, Vertex},
    {ZPX_FORMAT_R10G10B10A2_UINT_REVERSED, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_A2B10G10R10_SINT_PACK32, Vertex},
    {ZPX_FORMAT_R10G10B10X2_UNORM, Sample | Color | Blend},
    {ZPX_FORMAT_A8R8G8B8_UNORM, Sample | Color | Blend},
    {ZPX_FORMAT_X8R8G8B8_UNORM, Sample | Color | Blend},
    {ZPX_FORMAT_B5G5R5X1_UNORM, Sample | Color | Blend},
    {ZPX_FORMAT_L8A8_UNORM, Sample | Color | Blend},
    {ZPX_FORMAT_L16A16_FLOAT, Sample | Color | Blend},
    {ZPX_FORMAT_L32A32_FLOAT, Sample | Color | Blend | NoFilter},
    {ZPX_FORMAT_L16_FLOAT, Sample | Color | Blend},
    {ZPX_FORMAT_L32_FLOAT, Sample | Color | Blend | NoFilter},
    {ZPX_FORMAT_A16_FLOAT, Sample | Color | Blend},
    {ZPX_FORMAT_A32_FLOAT, Sample | Color | Blend | NoFilter},
    {ZPX_FORMAT_X8_D24_UNORM_PACK32, Sample | Depth},
    {ZPX_FORMAT_D24_UNORM, NoFilter},
    {ZPX_FORMAT_D32_UNORM, NoFilter},
    {ZPX_FORMAT_D32_SFLOAT_S8_UINT, Depth | Stencil | NoFilter},
    {ZPX_FORMAT_S8_UINT, Sample | Stencil | NoFilter},
    {ZPX_FORMAT_X24_S8_UINT, Sample | Depth | Stencil | NoFilter},
    {ZPX_FORMAT_R32_VERTEX_A, Vertex},
    {ZPX_FORMAT_R32G32_VERTEX_A, Vertex},
    {ZPX_FORMAT_R32G32B32_VERTEX_A, Vertex},
    {ZPX_FORMAT_R32G32B32A32_VERTEX_A, Vertex},
    {ZPX_FORMAT_R16G16B16_SNORM, Vertex},
    {ZPX_FORMAT_R32_VERTEX_B, Vertex},
    {ZPX_FORMAT_R32G32_VERTEX_B, Vertex},
    {ZPX_FORMAT_R32G32B32_VERTEX_B, Vertex},
    {ZPX_FORMAT_R32G32B32A32_VERTEX_B, Vertex},
    {ZPX_FORMAT_R16G16B16_UNORM, Vertex},
    {ZPX_FORMAT_R32_VERTEX_C, Vertex},
    {ZPX_FORMAT_R32G32_VERTEX_C, Vertex},
    {ZPX_FORMAT_R32G32B32_VERTEX_C, Vertex},
    {ZPX_FORMAT_R32G32B32A32_VERTEX_C, Vertex},
    {ZPX_FORMAT_ASTC_4x4_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_5x4_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_5x5_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_6x5_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_6x6_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_8x5_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_8x6_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_8x8_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_10x5_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_10x6_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_10x8_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_10x10_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_12x10_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_12x12_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_4x4_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_5x4_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_5x5_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_6x5_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_6x6_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_8x5_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_8x6_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_8x8_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_10x5_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_10x6_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_10x8_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_10x10_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_12x10_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_12x12_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_RGB_BLOCK_596, Sample},
    {ZPX_FORMAT_RGBA_BLOCK_597, Sample},
    {ZPX_FORMAT_RGBA_BLOCK_598, Sample},
    {ZPX_FORMAT_EAC_R11_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_EAC_R11_SNORM_BLOCK, Sample},
    {ZPX_FORMAT_EAC_R11G11_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_EAC_R11G11_SNORM_BLOCK, Sample},
    {ZPX_FORMAT_ETC_R8G8B8_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ETC2_R8G8B8_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_B5G6R5_UNORM_PACK16, Sample | Color | Blend},
    {ZPX_FORMAT_RGBA_5551, Sample | Color | Blend},
    {ZPX_FORMAT_RGBA_4444, Sample | Color | Blend},
    {ZPX_FORMAT_R5G5B5X1_UNORM, Sample | Color | Blend},
    {ZPX_FORMAT_B8G8R8G8_422_UNORM, Sample | Color | Blend | NoFilter},
    {ZPX_FORMAT_G8_B8_R8_3PLANE_420_UNORM, Sample | Color | Blend},
    {ZPX_FORMAT_YV12, Sample | Color | Blend},
    {ZPX_FORMAT_YCBCR_VENDOR, Sample | Color | Blend | NoFilter},
    {ZPX_FORMAT_VYUY, Sample | Color | Blend},
    {ZPX_FORMAT_YCrCb_420_SP, Sample | Color | Blend},
    {ZPX_FORMAT_YUVA, Sample | Color | Blend},
    {ZPX_FORMAT_A8B8G8R8_UNORM, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_A8B8G8R8_SRGB, Sample | Color | Blend},
    {ZPX_FORMAT_B8G8R8_UNORM, Vertex},
    {ZPX_FORMAT_PLANE_8, Color | Blend},
    {ZPX_FORMAT_ASTC_3x3x3_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_4x3x3_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_4x4x3_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_4x4x4_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_5x4x4_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_5x5x4_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_5x5x5_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_6x5x5_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_6x6x5_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_6x6x6_UNORM_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_3x3x3_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_4x3x3_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_4x4x3_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_4x4x4_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_5x4x4_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_5x5x4_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_5x5x5_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_6x5x5_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_6x6x5_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_ASTC_6x6x6_SRGB_BLOCK, Sample},
    {ZPX_FORMAT_R8_SRGB, Sample},
    {ZPX_FORMAT_YCrCb_420_SP_ALT, Sample | Color | Blend},
    {ZPX_FORMAT_A2R10G10B10_UNORM_PACK32, Sample | Vertex | Color | Blend},
    {ZPX_FORMAT_A2R10G10B10_SNORM_PACK32, Vertex},
    {ZPX_FORMAT_A2R10G10B10_UINT_PACK32, Sample | Vertex | Color | Blend | NoFilter | NoMsaa},
    {ZPX_FORMAT_A2R10G10B10_SINT_PACK32, Vertex},
    {ZPX_FORMAT_B4G4R4A4_UNORM_PACK16, Sample | Color | Blend},
    {ZPX_FORMAT_B5G5R5A1_UNORM_PACK16, Sample | Color | Blend},
};

// Being constexpr, the table is finished before the program starts and needs no set-up or lock. It
// is indexed by the format itself.
constexpr ZpxFormatTable Capabilities(Rows);

// Meant for one flag at a time; a joined mask would need a cast and would ask for any of its bits,
// not all of them.
bool Has(_ZPXPIXELFORMAT format, Capability capability) { return (Capabilities[format] & capability) != 0; }

// Writes out the list at compile time from the first and last format of each run, so the 62 names
// need not be repeated.
constexpr auto CompressedFormats = [] {
    // Both ends are included, and each run relies on its formats having consecutive enum values.
    // The runs hold 14, 10, 14, 10 and 14 formats, which makes 62. The list is in the order of the
    // runs, and the assertion below depends on which run comes last.
    constexpr std::pair<_ZPXPIXELFORMAT, _ZPXPIXELFORMAT> Runs[] = {
        {ZPX_FORMAT_ASTC_4x4_UNORM_BLOCK, ZPX_FORMAT_ASTC_12x12_UNORM_BLOCK},
        {ZPX_FORMAT_ASTC_3x3x3_UNORM_BLOCK, ZPX_FORMAT_ASTC_6x6x6_UNORM_BLOCK},
        {ZPX_FORMAT_ASTC_4x4_SRGB_BLOCK, ZPX_FORMAT_ASTC_12x12_SRGB_BLOCK},
        {ZPX_FORMAT_ASTC_3x3x3_SRGB_BLOCK, ZPX_FORMAT_ASTC_6x6x6_SRGB_BLOCK},
        {ZPX_FORMAT_RGB_BLOCK_596, ZPX_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK},
    };
    // The size has to equal the sum of the runs. If it is too small, the write past the end stops
    // the compile, because this runs as a constant expression; if it is too large, zero entries
    // are left at the end.
    std::array<_ZPXPIXELFORMAT, 62> formats = {};
    size_t count = 0;
    for (const auto& [first, last] : Runs) {
        // Counts in uint32_t because an enum has no ++, and casts back for the store.
        for (uint32_t format = first; format <= last; format++)
            formats[count++] = static_cast<_ZPXPIXELFORMAT>(format);
    }
    return formats;
}();
// The last format written must sit in the last slot, so exactly 62 were written. This catches an
// array that is too large, and a gap or an addition in the enum that changes the length of a run.
static_assert(CompressedFormats.back() == ZPX_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK);

// Largest first, and callers receive them in this order. The element type matches the span that
// HwMsaaSamplesSupported fills.
constexpr std::array<int32_t, 3> SampleCounts = {4, 2, 1};

} // namespace

// Combines the swizzle already in a texture descriptor's first word with the one the format needs.
// What was asked for in terms of the format's logical channels becomes a choice among the stored
// ones. The word is read and written back, so it must hold a valid swizzle on entry, and a second
// call on the same word would apply the format's swizzle twice.
void TavFormatUtils::TpSwizzle(_ZPXPIXELFORMAT format, uint32_t& word)
{
    const TavSwizzle components = TavFormatSwizzle(format);
    // Unpacking the whole word lets the other fields go back as they were read.
    TPL1_TP_TEXMEM_OBJ_0 word0 = TPL1_TP_TEXMEM_OBJ_0::Unpack(word);
    // Each select is used as an index into the format's swizzle: if it is 0 and the format has 2
    // in slot 0, it becomes 2. Selects at or past the end of that array name no channel and are
    // kept. The new values come from components, not from the word being changed, so the order of
    // the loop has no effect.
    for (TavSelect& select : word0.swizzle)
        if (ToUnderlying(select) < components.size()) select = components[ToUnderlying(select)];
    // word0 is a copy, so without this the caller's word would stay as it was.
    word = word0.Pack();
}

// The sense is turned round because the table records the formats that cannot be filtered. The
// answer says nothing about sampling: R8G8B8_UNORM is filterable here although it has no Sample
// bit.
bool TavFormatUtils::HwIsFilterable(_ZPXPIXELFORMAT format) const { return !Has(format, NoFilter); }
bool TavFormatUtils::HwIsSampleable(_ZPXPIXELFORMAT format) const { return Has(format, Sample); }
bool TavFormatUtils::HwIsVertexFormat(_ZPXPIXELFORMAT format) const { return Has(format, Vertex); }
bool TavFormatUtils::HwIsColorRenderable(_ZPXPIXELFORMAT format) const { return Has(format, Color); }
bool TavFormatUtils::HwIsBlendable(_ZPXPIXELFORMAT format) const { return Has(format, Blend); }
// Depth and stencil are asked about separately: D32_FLOAT has only the first, S8_UINT only the
// second, and D24_UNORM_S8_UINT both.
bool TavFormatUtils::HwIsDepthRenderable(_ZPXPIXELFORMAT format) const { return Has(format, Depth); }
bool TavFormatUtils::HwIsStencilRenderable(_ZPXPIXELFORMAT format) const { return Has(format, Stencil); }
// Turned round like HwIsFilterable, so a yes does not mean the format can be rendered to; ask
// HwIsColorRenderable or the depth and stencil methods as well.
bool TavFormatUtils::HwIsMsaaSupportedFormat(_ZPXPIXELFORMAT format) const { return !Has(format, NoMsaa); }

// Decided by name and not by the table. The other formats with both aspects, such as
// D24_UNORM_S8_UINT and D32_FLOAT_S8X24_UINT, get no.
bool TavFormatUtils::HwHasSeparateDepthStencilPlane(_ZPXPIXELFORMAT format) const
{
    return format == ZPX_FORMAT_D32_SFLOAT_S8_UINT;
}

// The span views a constant of static storage, so it stays valid for the whole run and the caller
// has nothing to free.
std::span<const _ZPXPIXELFORMAT> TavFormatUtils::HwSupportedCompressedFormats() const { return CompressedFormats; }

// The element must have room for one pixel of the given format, as the untyped pointer carries no
// size. The format is used as it stands, so a caller that needs the R-first layout has to pass the
// result of HwGetFastColorClearConvertToFormat.
void TavFormatUtils::HwColorToFastClearColor(_ZPXPIXELFORMAT format, const ZelColor& color, void* element) const
{
    ConvertTo(format, color, element);
}

// The clear value is given in R-first order; the hardware applies the target's swap itself.
_ZPXPIXELFORMAT TavFormatUtils::HwGetFastColorClearConvertToFormat(_ZPXPIXELFORMAT format) const
{
    // Each case keeps the channel widths and the kind of number and changes only the order, so the
    // converted value fills the same number of bits.
    switch (format) {
    case ZPX_FORMAT_B5G6R5_UNORM: return ZPX_FORMAT_B5G6R5_UNORM_PACK16;
    // Three layouts that differ in where red, blue and the single alpha bit sit, all brought to
    // one.
    case ZPX_FORMAT_B5G5R5A1_UNORM:
    case ZPX_FORMAT_R5G5B5A1_UNORM_PACK16:
    case ZPX_FORMAT_B5G5R5A1_UNORM_PACK16: return ZPX_FORMAT_RGBA_5551;
    case ZPX_FORMAT_B8G8R8A8_UNORM:
    case ZPX_FORMAT_A8R8G8B8_UNORM: return ZPX_FORMAT_R8G8B8A8_UNORM;
    // X formats go to an X format and not to R8G8B8A8, so the target is still treated as having no
    // alpha.
    case ZPX_FORMAT_B8G8R8X8_UNORM:
    case ZPX_FORMAT_X8R8G8B8_UNORM: return ZPX_FORMAT_R8G8B8X8_UNORM;
    // The sRGB formats keep an sRGB partner; a linear one would encode the clear colour
    // differently from the pixels drawn later.
    case ZPX_FORMAT_B8G8R8A8_UNORM_SRGB: return ZPX_FORMAT_R8G8B8A8_UNORM_SRGB;
    case ZPX_FORMAT_B8G8R8X8_UNORM_SRGB: return ZPX_FORMAT_R8G8B8X8_SRGB;
    // The 4-bit formats follow the same pattern as the 5551 ones: three orders, one result.
    case ZPX_FORMAT_B4G4R4A4_UNORM:
    case ZPX_FORMAT_R4G4B4A4_UNORM_PACK16:
    case ZPX_FORMAT_B4G4R4A4_UNORM_PACK16: return ZPX_FORMAT_RGBA_4444;
    // Both 10-bit orders end up as the plain R10G10B10A2_UNORM, which itself falls to the default.
    case ZPX_FORMAT_R10G10B10A2_UNORM_REVERSED:
    case ZPX_FORMAT_A2R10G10B10_UNORM_PACK32: return ZPX_FORMAT_R10G10B10A2_UNORM;
    case ZPX_FORMAT_B5G5R5X1_UNORM: return ZPX_FORMAT_R5G5B5X1_UNORM;
    // Formats that are already R-first, such as R8G8B8A8_UNORM, and those with no other order to
    // convert to come back as they are.
    default: return format;
    }
}

// Tile memory has no 3-byte elements.
_ZPXPIXELFORMAT TavFormatUtils::HwGetGmemSurfaceFormat(_ZPXPIXELFORMAT format) const
{
    // Each 3-byte format gets the 4-byte one with the same number type, so a pixel's channels keep
    // their meaning and only a padding byte is added. The wider partners have the Color bit in the
    // table, which the 3-byte rows lack. Both members of each pair also sit in the same class of
    // the flag-clear lists, so the swap does not change which clear colours can be flagged.
    switch (format) {
    case ZPX_FORMAT_R8G8B8_UNORM: return ZPX_FORMAT_R8G8B8X8_UNORM;
    case ZPX_FORMAT_R8G8B8_SNORM: return ZPX_FORMAT_R8G8B8X8_SNORM;
    case ZPX_FORMAT_R8G8B8_UINT: return ZPX_FORMAT_R8G8B8X8_UINT;
    case ZPX_FORMAT_R8G8B8_SINT: return ZPX_FORMAT_R8G8B8X8_SINT;
    case ZPX_FORMAT_R8G8B8_SRGB: return ZPX_FORMAT_R8G8B8X8_SRGB;
    // Wider three-channel formats pass through too: R16G16B16_FLOAT, at 6 bytes, is not replaced.
    default: return format;
    }
}

// Can be called with an empty span to learn the count, then again with enough room. The counts are
// the same for every format; HwIsMsaaSupportedFormat tells whether a given format may use them.
uint32_t TavFormatUtils::HwMsaaSamplesSupported(std::span<int32_t> samples) const
{
    // The smaller size limits the copy on both sides. A span of 2 receives 4 and 2; a span of 5
    // receives 4, 2 and 1, and its last two elements are left untouched.
    std::copy_n(SampleCounts.begin(), std::min(samples.size(), SampleCounts.size()), samples.begin());
    // The number available, not the number written: a span of 2 still gets 3 back, so a caller
    // must not read that many elements without checking its own size.
    return SampleCounts.size();
}
