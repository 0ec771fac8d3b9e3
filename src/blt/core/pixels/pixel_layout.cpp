/*
 * Describes how each pixel format lays out its elements, and finds, loads and stores the bits of
 * single fields. The table is built at compile time: short field constants are put together by
 * Element, which assigns the bit offsets, and Plain, Luminance or YCbCr wrap the result in a
 * layout. At run time a caller gets the layout from BltPixelLayoutOf, checks its planes with
 * BltLayoutIsMapped, locates the element and then goes through its fields with Load or Store. None
 * of this changes the table.
 */
#include "blt/core/pixels/pixel_layout.h"

#include "common/format_table.h"

#include <initializer_list>

namespace {

using enum BltFieldType;
using enum BltFieldOwner;

// A field as the table spells it. Unless it names a type, it takes that of its element.
struct FieldEntry {
    BltField field;
    // Set by As. Element replaces the type of an entry only while this is false, which is how
    // alpha stays Unorm in an element whose colours are Srgb.
    bool typed = false;

    // The initializer goes by position, so it depends on BltField declaring type, channel, bits
    // and owner in this order. The offset is not carried over; Element sets it later.
    constexpr FieldEntry As(BltFieldType type) const { return {{type, field.channel, field.bits, field.owner}, true}; }
    // Passes `typed` on, as As passes the owner on, so the two can be chained in either order.
    constexpr FieldEntry Of(BltFieldOwner owner) const
    {
        return {{field.type, field.channel, field.bits, owner}, typed};
    }
};

// The number is the index into the colour's channels and says nothing about the place in memory,
// which follows from the order in a row.
constexpr FieldEntry R(uint8_t bits) { return {{.channel = 0, .bits = bits}}; }
constexpr FieldEntry G(uint8_t bits) { return {{.channel = 1, .bits = bits}}; }
constexpr FieldEntry B(uint8_t bits) { return {{.channel = 2, .bits = bits}}; }
constexpr FieldEntry A(uint8_t bits) { return {{.channel = 3, .bits = bits}}; }
// Built on red only because a field needs some channel; decoding skips padding. The fill type
// decides what encoding does: Ones sets the bits, Zeros clears them, and Keep leaves them as they
// are in memory.
constexpr FieldEntry Pad(uint8_t bits, BltFieldType fill) { return R(bits).As(fill); }

// LinearA8 names its type because alpha is not gamma-encoded in the sRGB formats.
constexpr FieldEntry R8 = R(8), G8 = G(8), B8 = B(8), A8 = A(8), LinearA8 = A8.As(Unorm);
// A1 names Unorm, so in a ShortUnorm element it is rounded straight to its one bit, while the
// fields beside it are rounded to eight bits and then lose the low ones.
constexpr FieldEntry R10 = R(10), G10 = G(10), B10 = B(10), A2 = A(2), A1 = A(1).As(Unorm);
constexpr FieldEntry R16 = R(16), G16 = G(16), B16 = B(16), A16 = A(16);
constexpr FieldEntry R32 = R(32), G32 = G(32), B32 = B(32), A32 = A(32);
constexpr FieldEntry D24 = R(24), S8 = G8.As(Stencil);
// Luma uses the red channel, Cb green and Cr blue, in whatever order the format stores them.
constexpr FieldEntry Y8 = R8, Cb8 = G8, Cr8 = B8, Y10 = R10, Cb10 = G10, Cr10 = B10;
// The owner tells pixels that share an element apart. In a pair each pixel has its own luma, and
// both use the one Cb and the one Cr.
constexpr FieldEntry Y0 = Y8.Of(Pixel0), Y1 = Y8.Of(Pixel1), SharedCb = Cb8.Of(Shared), SharedCr = Cr8.Of(Shared);

using Fields = std::initializer_list<FieldEntry>; // from bit 0 upward

// Places the fields one after another without gaps, so every gap has to be spelled as a Pad. Blue,
// green and red of 5, 6 and 5 bits get the offsets 0, 5 and 11, and the element takes 2 bytes.
constexpr BltElementLayout Element(BltFieldType type, Fields fields)
{
    BltElementLayout element;
    uint32_t offset = 0;
    for (const FieldEntry& entry : fields) {
        // The table is a constant expression, so a row with more fields than `storage` can hold
        // does not compile.
        BltField& field = element.storage[element.fieldCount++];
        field = entry.typed ? entry.field : entry.As(type).field;
        // Set after the copy, which would overwrite it. The offset has to fit a byte; the highest
        // in the table is 96, for alpha in the formats with four 32-bit channels.
        field.offset = static_cast<uint8_t>(offset);
        offset += field.bits;
    }
    // Trailing bytes without a field are not counted: R8G8B8X8_UNORM comes to 3 here. The first
    // plane of such a format is therefore stepped by ZpxBytesPerElement, while further planes are
    // stepped by this size.
    element.bytes = static_cast<uint8_t>(DivRoundUp(offset, 8));
    return element;
}

// Has to agree with what BltDecodeFieldAs returns for the type. Stencil and TruncatedStencil
// decode to floats and so count as Float, while IntegerStencil gives the bare code. Fields with a
// type of their own do not affect the kind.
constexpr BltColorKind KindOf(BltFieldType type)
{
    if (IsAnyOf(type, Uint, IntegerStencil)) return BltColorKind::Uint;
    return IsAnyOf(type, Sint, NonNegativeSint) ? BltColorKind::Sint : BltColorKind::Float;
}

constexpr BltPixelLayout Plain(BltFieldType type, Fields fields, BltPacking packing = BltPacking::Plain)
{
    return {.packing = packing, .kind = KindOf(type), .planes = {Element(type, fields)}};
}

// Only red and alpha have fields. Decoding copies red into green and blue; encoding stores red and
// ignores the other two.
constexpr BltPixelLayout Luminance(BltFieldType type, Fields fields)
{
    return Plain(type, fields, BltPacking::Luminance);
}

constexpr BltPixelLayout YCbCr(BltPacking packing, std::initializer_list<Fields> planes)
{
    // Starts from 0 planes because the loop below uses the count as its index. The planes follow
    // the surface's order, which is all that sets YV12 apart from its three-plane counterpart: Cr
    // comes before Cb.
    BltPixelLayout layout = {.packing = packing, .kind = BltColorKind::YCbCr, .planeCount = 0};
    for (const Fields& fields : planes)
        layout.planes[layout.planeCount++] = Element(Unorm, fields);
    return layout;
}

// Depth is a Word, so its bits pass through unchanged in both directions, unlike the UnitFloat of
// D32_FLOAT, which is clamped when encoded. The stencil plane has one byte for each sample.
constexpr BltPixelLayout PlanarDepth = {
    .packing = BltPacking::PlanarDepth, .planeCount = 2, .planes = {Element(Word, {R32}), Element(Stencil, {S8})}};

// Works on its own copy of the layout, so PlanarDepth can serve two formats with different values
// here. The numbers are plain 0 or 1; BltAbsentChannels turns them into floats where the kind
// needs it.
constexpr BltPixelLayout WithAbsentChannels(BltPixelLayout layout, std::array<uint8_t, 4> channels)
{
    layout.absentChannels = channels;
    return layout;
}

// Fields run from the lowest bit, so names that begin with the highest bit appear reversed:
// A2R10G10B10_UNORM_PACK32 is listed as B10, G10, R10, A2. An X in a name matters only through
// Pad: R8G8B8X8_UNORM has none, so its last byte is never written, while B8G8R8X8_UNORM fills it
// with ones. A code has 32 bits, so no field may be wider, and 56 bits of padding take two
// entries.
constexpr ZpxFormatRow<BltPixelLayout> Rows[] = {
    // 32 bits a channel
    {ZPX_FORMAT_R32G32B32A32_FLOAT, Plain(Word, {R32, G32, B32, A32})},
    {ZPX_FORMAT_R32G32B32A32_UINT, Plain(Uint, {R32, G32, B32, A32})},
    {ZPX_FORMAT_R32G32B32A32_SINT, Plain(Sint, {R32, G32, B32, A32})},
    {ZPX_FORMAT_R32G32B32_FLOAT, Plain(Word, {R32, G32, B32})},
    {ZPX_FORMAT_R32G32B32X32_FLOAT, Plain(Word, {R32, G32, B32})},
    {ZPX_FORMAT_R32G32B32_UINT, Plain(Uint, {R32, G32, B32})},
    {ZPX_FORMAT_R32G32B32X32_UINT, Plain(Uint, {R32, G32, B32})},
    {ZPX_FORMAT_R32G32B32_SINT, Plain(Sint, {R32, G32, B32})},
    {ZPX_FORMAT_R32G32B32X32_SINT, Plain(Sint, {R32, G32, B32})},
    {ZPX_FORMAT_R32G32_FLOAT, Plain(Word, {R32, G32})},
    {ZPX_FORMAT_R32G32_UINT, Plain(Uint, {R32, G32})},
    {ZPX_FORMAT_R32G32_SINT, Plain(Sint, {R32, G32})},
    {ZPX_FORMAT_R32_FLOAT, Plain(Word, {R32})},
    {ZPX_FORMAT_R32_UINT, Plain(Uint, {R32})},
    {ZPX_FORMAT_R32_SINT, Plain(Sint, {R32})},
    {ZPX_FORMAT_L32A32_FLOAT, Luminance(Word, {R32, A32})},
    {ZPX_FORMAT_L32_FLOAT, Luminance(Word, {R32})},
    {ZPX_FORMAT_A32_FLOAT, Plain(Word, {A32})},

    // 16 bits a channel
    {ZPX_FORMAT_R16G16B16A16_FLOAT, Plain(SmallFloat, {R16, G16, B16, A16})},
    {ZPX_FORMAT_R16G16B16A16_UNORM, Plain(Unorm, {R16, G16, B16, A16})},
    {ZPX_FORMAT_R16G16B16A16_UINT, Plain(Uint, {R16, G16, B16, A16})},
    {ZPX_FORMAT_R16G16B16A16_SNORM, Plain(Snorm, {R16, G16, B16, A16})},
    {ZPX_FORMAT_R16G16B16A16_SINT, Plain(Sint, {R16, G16, B16, A16})},
    {ZPX_FORMAT_R16G16B16X16_FLOAT, Plain(SmallFloat, {R16, G16, B16})},
    {ZPX_FORMAT_R16G16B16_FLOAT, Plain(SmallFloat, {R16, G16, B16})},
    {ZPX_FORMAT_R16G16B16_UNORM, Plain(Unorm, {R16, G16, B16})},
    {ZPX_FORMAT_R16G16B16_SNORM, Plain(Snorm, {R16, G16, B16})},
    {ZPX_FORMAT_R16G16B16X16_UINT, Plain(Uint, {R16, G16, B16})},
    {ZPX_FORMAT_R16G16B16_UINT, Plain(Uint, {R16, G16, B16})},
    {ZPX_FORMAT_R16G16B16X16_SINT, Plain(Sint, {R16, G16, B16})},
    {ZPX_FORMAT_R16G16B16_SINT, Plain(Sint, {R16, G16, B16})},
    {ZPX_FORMAT_R16G16_FLOAT, Plain(SmallFloat, {R16, G16})},
    {ZPX_FORMAT_R16G16_UNORM, Plain(Unorm, {R16, G16})},
    {ZPX_FORMAT_R16G16_UINT, Plain(Uint, {R16, G16})},
    {ZPX_FORMAT_R16G16_SNORM, Plain(Snorm, {R16, G16})},
    {ZPX_FORMAT_R16G16_SINT, Plain(Sint, {R16, G16})},
    {ZPX_FORMAT_R16_FLOAT, Plain(SmallFloat, {R16})},
    {ZPX_FORMAT_D16_UNORM, Plain(Unorm, {R16})},
    {ZPX_FORMAT_R16_UNORM, Plain(Unorm, {R16})},
    {ZPX_FORMAT_R16_UNORM_ALT, Plain(Unorm, {R16})},
    {ZPX_FORMAT_R16_UINT, Plain(Uint, {R16})},
    {ZPX_FORMAT_R16_SNORM, Plain(Snorm, {R16})},
    {ZPX_FORMAT_R16_SINT, Plain(Sint, {R16})},
    {ZPX_FORMAT_L16A16_FLOAT, Luminance(SmallFloat, {R16, A16})},
    {ZPX_FORMAT_L16_FLOAT, Luminance(SmallFloat, {R16})},
    {ZPX_FORMAT_A16_FLOAT, Plain(SmallFloat, {A16})},

    // 8 bits a channel
    {ZPX_FORMAT_R8G8B8A8_UNORM, Plain(Unorm, {R8, G8, B8, A8})},
    {ZPX_FORMAT_R8G8B8A8_UNORM_SRGB, Plain(Srgb, {R8, G8, B8, LinearA8})},
    {ZPX_FORMAT_R8G8B8A8_UINT, Plain(Uint, {R8, G8, B8, A8})},
    {ZPX_FORMAT_R8G8B8A8_SNORM, Plain(Snorm, {R8, G8, B8, A8})},
    {ZPX_FORMAT_R8G8B8A8_SINT, Plain(Sint, {R8, G8, B8, A8})},
    {ZPX_FORMAT_R8G8B8X8_UNORM, Plain(Unorm, {R8, G8, B8})},
    {ZPX_FORMAT_R8G8B8_UNORM, Plain(Unorm, {R8, G8, B8})},
    {ZPX_FORMAT_R8G8B8X8_SNORM, Plain(Snorm, {R8, G8, B8})},
    {ZPX_FORMAT_R8G8B8_SNORM, Plain(Snorm, {R8, G8, B8})},
    {ZPX_FORMAT_R8G8B8X8_UINT, Plain(Uint, {R8, G8, B8})},
    {ZPX_FORMAT_R8G8B8_UINT, Plain(Uint, {R8, G8, B8})},
    {ZPX_FORMAT_R8G8B8X8_SINT, Plain(Sint, {R8, G8, B8})},
    {ZPX_FORMAT_R8G8B8_SINT, Plain(Sint, {R8, G8, B8})},
    {ZPX_FORMAT_R8G8B8X8_SRGB, Plain(Srgb, {R8, G8, B8})},
    {ZPX_FORMAT_R8G8B8_SRGB, Plain(Srgb, {R8, G8, B8})},
    {ZPX_FORMAT_B8G8R8A8_UNORM, Plain(Unorm, {B8, G8, R8, A8})},
    {ZPX_FORMAT_B8G8R8A8_UNORM_SRGB, Plain(Srgb, {B8, G8, R8, LinearA8})},
    {ZPX_FORMAT_B8G8R8X8_UNORM, Plain(Unorm, {B8, G8, R8, Pad(8, Ones)})},
    {ZPX_FORMAT_B8G8R8X8_UNORM_SRGB, Plain(Srgb, {B8, G8, R8, Pad(8, Ones)})},
    {ZPX_FORMAT_B8G8R8_UNORM, Plain(Unorm, {B8, G8, R8})},
    {ZPX_FORMAT_B8G8R8_SRGB, Plain(Srgb, {B8, G8, R8})},
    {ZPX_FORMAT_A8R8G8B8_UNORM, Plain(Unorm, {A8, R8, G8, B8})},
    {ZPX_FORMAT_X8R8G8B8_UNORM, Plain(Unorm, {Pad(8, Keep), R8, G8, B8})},
    {ZPX_FORMAT_A8B8G8R8_UNORM, Plain(Unorm, {A8, B8, G8, R8})},
    {ZPX_FORMAT_A8B8G8R8_SRGB, Plain(Srgb, {LinearA8, B8, G8, R8})},
    {ZPX_FORMAT_R8G8_UNORM, Plain(Unorm, {R8, G8})},
    {ZPX_FORMAT_R8G8_UINT, Plain(Uint, {R8, G8})},
    {ZPX_FORMAT_R8G8_SNORM, Plain(Snorm, {R8, G8})},
    {ZPX_FORMAT_R8G8_SINT, Plain(Sint, {R8, G8})},
    {ZPX_FORMAT_R8_UNORM, Plain(Unorm, {R8})},
    {ZPX_FORMAT_R8_UINT, Plain(Uint, {R8})},
    {ZPX_FORMAT_R8_SNORM, Plain(Snorm, {R8})},
    {ZPX_FORMAT_R8_SINT, Plain(Sint, {R8})},
    {ZPX_FORMAT_R8_SRGB, Plain(Srgb, {R8})},
    {ZPX_FORMAT_R8X8_SNORM, Plain(Snorm, {R8, Pad(8, Zeros)})},
    {ZPX_FORMAT_R8X8_UINT, Plain(Uint, {R8, Pad(8, Zeros)})},
    {ZPX_FORMAT_R8X8_SINT, Plain(Sint, {R8, Pad(8, Zeros)})},
    {ZPX_FORMAT_A8_UNORM, Plain(Unorm, {A8})},
    {ZPX_FORMAT_L8_UNORM, Luminance(Unorm, {R8})},
    {ZPX_FORMAT_L8A8_UNORM, Luminance(Unorm, {R8, A8})},

    // Packed into 32 bits
    {ZPX_FORMAT_R10G10B10A2_UNORM, Plain(Unorm, {R10, G10, B10, A2})},
    {ZPX_FORMAT_R10G10B10_XR_BIAS_A2_UNORM, Plain(Unorm, {R10, G10, B10, A2})},
    {ZPX_FORMAT_R10G10B10A2_UINT, Plain(Uint, {R10, G10, B10, A2})},
    {ZPX_FORMAT_A2B10G10R10_SNORM_PACK32, Plain(Snorm, {R10, G10, B10, A2})},
    {ZPX_FORMAT_R10G10B10X2_UNORM, Plain(Unorm, {R10, G10, B10, Pad(2, Zeros)})},
    {ZPX_FORMAT_A2R10G10B10_UNORM_PACK32, Plain(Unorm, {B10, G10, R10, A2})},
    {ZPX_FORMAT_A2R10G10B10_SNORM_PACK32, Plain(Snorm, {B10, G10, R10, A2})},
    {ZPX_FORMAT_A2R10G10B10_UINT_PACK32, Plain(Uint, {B10, G10, R10, A2})},
    {ZPX_FORMAT_A2R10G10B10_SINT_PACK32, Plain(NonNegativeSint, {B10, G10, R10, A2})},
    {ZPX_FORMAT_R10G10B10A2_SNORM_REVERSED, Plain(Snorm, {A2, B10, G10, R10})},
    {ZPX_FORMAT_R10G10B10A2_UNORM_REVERSED, Plain(Unorm, {A2, B10, G10, R10})},
    {ZPX_FORMAT_R10G10B10A2_UINT_REVERSED, Plain(Uint, {A2, B10, G10, R10})},
    {ZPX_FORMAT_R11G11B10_FLOAT, Plain(SmallFloat, {R(11), G(11), B10})},
    {ZPX_FORMAT_R9G9B9E5_SHAREDEXP, {.packing = BltPacking::SharedExponent}},

    // Packed into 16 bits or fewer
    {ZPX_FORMAT_B5G6R5_UNORM, Plain(ShortUnorm, {B(5), G(6), R(5)})},
    {ZPX_FORMAT_B5G6R5_UNORM_PACK16, Plain(ShortUnorm, {R(5), G(6), B(5)})},
    {ZPX_FORMAT_B5G5R5A1_UNORM, Plain(ShortUnorm, {B(5), G(5), R(5), A1})},
    {ZPX_FORMAT_B5G5R5X1_UNORM, Plain(ShortUnorm, {B(5), G(5), R(5), Pad(1, Zeros)})},
    {ZPX_FORMAT_RGBA_5551, Plain(ShortUnorm, {R(5), G(5), B(5), A1})},
    {ZPX_FORMAT_R5G5B5X1_UNORM, Plain(ShortUnorm, {R(5), G(5), B(5), Pad(1, Zeros)})},
    {ZPX_FORMAT_R5G5B5A1_UNORM_PACK16, Plain(ShortUnorm, {A1, B(5), G(5), R(5)})},
    {ZPX_FORMAT_B5G5R5A1_UNORM_PACK16, Plain(ShortUnorm, {A1, R(5), G(5), B(5)})},
    {ZPX_FORMAT_B4G4R4A4_UNORM, Plain(ShortUnorm, {B(4), G(4), R(4), A(4)})},
    {ZPX_FORMAT_R4G4B4A4_UNORM_PACK16, Plain(ShortUnorm, {A(4), B(4), G(4), R(4)})},
    {ZPX_FORMAT_RGBA_4444, Plain(ShortUnorm, {R(4), G(4), B(4), A(4)})},
    {ZPX_FORMAT_B4G4R4A4_UNORM_PACK16, Plain(ShortUnorm, {A(4), R(4), G(4), B(4)})},
    {ZPX_FORMAT_R1_UNORM, Plain(Unorm, {R(1)}, BltPacking::OneBit)},

    // Depth travels in red, stencil in green
    {ZPX_FORMAT_D32_FLOAT, Plain(UnitFloat, {R32})},
    {ZPX_FORMAT_D32_UNORM, Plain(Unorm, {R32})},
    {ZPX_FORMAT_D24_UNORM, Plain(Unorm, {D24})},
    {ZPX_FORMAT_R24_UNORM_X8_TYPELESS, Plain(Unorm, {D24, Pad(8, Zeros)})},
    {ZPX_FORMAT_X8_D24_UNORM_PACK32, Plain(Unorm, {D24, Pad(8, Zeros)})},
    {ZPX_FORMAT_D24_UNORM_S8_UINT, Plain(Unorm, {D24, S8})},
    {ZPX_FORMAT_S8_UINT_D24_UNORM, Plain(Unorm, {S8, D24})},
    {ZPX_FORMAT_X24_TYPELESS_G8_UINT, Plain(TruncatedStencil, {Pad(24, Zeros), G8})},
    {ZPX_FORMAT_X24_S8_UINT, Plain(Stencil, {Pad(24, Zeros), G8})},
    {ZPX_FORMAT_S8_UINT, Plain(IntegerStencil, {G8})},
    {ZPX_FORMAT_R32_FLOAT_X8X24_TYPELESS, Plain(Word, {R32, Pad(32, Zeros)})},
    {ZPX_FORMAT_X32_TYPELESS_G8X24_UINT,
     WithAbsentChannels(Plain(TruncatedStencil, {Pad(32, Zeros), Pad(24, Zeros), G8}), {0, 0, 1, 1})},
    {ZPX_FORMAT_D32_FLOAT_S8X24_UINT, WithAbsentChannels(PlanarDepth, {0, 0, 0, 0})},
    {ZPX_FORMAT_D32_SFLOAT_S8_UINT, PlanarDepth},

    // YCbCr
    {ZPX_FORMAT_AYUV, YCbCr(BltPacking::Plain, {{Cr8, Cb8, Y8, A8}})},
    {ZPX_FORMAT_YUVA, YCbCr(BltPacking::Plain, {{Y8, Cb8, Cr8, A8}})},
    {ZPX_FORMAT_PLANE_8, YCbCr(BltPacking::Plain, {{Y8}})},
    {ZPX_FORMAT_PLANE_Y8, YCbCr(BltPacking::Plain, {{Y8}})},
    {ZPX_FORMAT_PLANE_Y8_ALT, YCbCr(BltPacking::Plain, {{Y8}})},
    {ZPX_FORMAT_PLANE_CBCR8, YCbCr(BltPacking::Plain, {{Cb8, Cr8}})},
    {ZPX_FORMAT_PLANE_CBCR8_ALT, YCbCr(BltPacking::Plain, {{Cb8, Cr8}})},
    {ZPX_FORMAT_PLANE_CRCB8, YCbCr(BltPacking::Plain, {{Cr8, Cb8}})},
    {ZPX_FORMAT_YUY2, YCbCr(BltPacking::PixelPairs, {{Y0, SharedCb, Y1, SharedCr}})},
    {ZPX_FORMAT_B8G8R8G8_422_UNORM, YCbCr(BltPacking::PixelPairs, {{SharedCb, Y0, SharedCr, Y1}})},
    {ZPX_FORMAT_YCBCR_VENDOR, YCbCr(BltPacking::PixelPairs, {{Y0, SharedCr, Y1, SharedCb}})},
    {ZPX_FORMAT_VYUY, YCbCr(BltPacking::PixelPairs, {{SharedCr, Y0, SharedCb, Y1}})},
    {ZPX_FORMAT_NV12, YCbCr(BltPacking::TwoPlane420, {{Y8}, {SharedCb, SharedCr}})},
    {ZPX_FORMAT_NV12_ALT, YCbCr(BltPacking::TwoPlane420, {{Y8}, {SharedCb, SharedCr}})},
    {ZPX_FORMAT_NV12_ALT2, YCbCr(BltPacking::TwoPlane420, {{Y8}, {SharedCb, SharedCr}})},
    {ZPX_FORMAT_YCrCb_420_SP, YCbCr(BltPacking::TwoPlane420, {{Y8}, {SharedCr, SharedCb}})},
    {ZPX_FORMAT_YCrCb_420_SP_ALT, YCbCr(BltPacking::TwoPlane420, {{Y8}, {SharedCr, SharedCb}})},
    {ZPX_FORMAT_G8_B8_R8_3PLANE_420_UNORM, YCbCr(BltPacking::ThreePlane420, {{Y8}, {SharedCb}, {SharedCr}})},
    {ZPX_FORMAT_YV12, YCbCr(BltPacking::ThreePlane420, {{Y8}, {SharedCr}, {SharedCb}})},
    {ZPX_FORMAT_YCBCR10_420_PACKED3,
     YCbCr(BltPacking::PixelTriples420, {{Y10.Of(Pixel0), Y10.Of(Pixel1), Y10.Of(Pixel2)},
                                         {Cb10.Of(Pixel0), Cr10.Of(Pixel0), Cb10.Of(Pixel1), Pad(2, Keep),
                                          Cr10.Of(Pixel1), Cb10.Of(Pixel2), Cr10.Of(Pixel2)}})},
};

constexpr ZpxFormatTable Layouts(Rows);

// Three 10-bit lumas fit in a 32-bit word, and three pairs of Cb and Cr in a 64-bit one.
constexpr uint32_t PixelsPerTriple = 3;

// Counts from the byte in which the field begins. Six bits at offset 5 end at bit 11 and cover 2
// bytes; five bits at offset 11 cover only 1.
uint32_t BytesCovered(const BltField& field) { return DivRoundUp(field.offset % 8u + field.bits, 8); }

// Builds the value byte by byte, lowest first, so neither the alignment of the element nor the
// byte order of the host matters. Only bytes that the field touches are read, which keeps the
// access inside the element.
uint64_t LoadCoveredBytes(const BltField& field, const uint8_t* element)
{
    // A field of 32 bits that begins inside a byte would cover five bytes, more than a 32-bit word
    // can hold.
    uint64_t word = 0;
    for (uint32_t i = 0; i < BytesCovered(field); i++)
        word |= uint64_t{element[field.offset / 8 + i]} << (8 * i);
    return word;
}

} // namespace

uint32_t BltField::Load(const uint8_t* element) const
{
    // For the 16-bit element 0x07E0, green at offset 5 with 6 bits gives 0x07E0 >> 5 = 63; the
    // mask then removes what belongs to the field above.
    return Low32(LoadCoveredBytes(*this, element) >> (offset % 8)) & LowBits(bits);
}

// A field that does not fill whole bytes is read, merged and written back. Pixels that share a
// byte must therefore not be stored from two threads at once, or one of the changes can be lost.
void BltField::Store(uint8_t* element, uint32_t code) const
{
    // Whole bytes are stored without a read: the destination is often uncached memory.
    const bool wholeBytes = offset % 8 == 0 && bits % 8 == 0;
    // For one bit at offset 15 the mask is 0x80 within the second byte, and the other seven bits
    // are kept.
    const uint64_t mask = uint64_t{LowBits(bits)} << (offset % 8);
    const uint64_t kept = wholeBytes ? 0 : LoadCoveredBytes(*this, element) & ~mask;
    // The code is masked because it can have bits above the field: a Snorm of -1 arrives with its
    // upper bits set, and they must not reach the neighbours.
    const uint64_t word = kept | (uint64_t{code} << (offset % 8) & mask);
    // A 24-bit depth at offset 0 writes exactly three bytes, so the stencil in the fourth is not
    // touched.
    for (uint32_t i = 0; i < BytesCovered(*this); i++)
        element[offset / 8 + i] = static_cast<uint8_t>(word >> (8 * i));
}

// The width alone picks the format, so this has a meaning only for SmallFloat fields of 16, 11 or
// 10 bits. R11G11B10_FLOAT uses the 11-bit format for red and green and the 10-bit one for blue.
const SmallFloatFormat& BltField::FloatFormat() const
{
    if (bits == Float16Format.totalBits) return Float16Format;
    return bits == Float11Format.totalBits ? Float11Format : Float10Format;
}

// The codec functions keep this reference while they work on a pixel, so it has to refer to the
// table and not to a temporary.
const BltPixelLayout& BltPixelLayoutOf(_ZPXPIXELFORMAT format) { return Layouts[format]; }

// Gives the colour that decoding starts from; channels that do have a field are overwritten
// afterwards.
BltColor BltAbsentChannels(const BltPixelLayout& layout)
{
    const bool isInteger = IsAnyOf(layout.kind, BltColorKind::Uint, BltColorKind::Sint);
    BltColor color = {.kind = layout.kind};
    // A 1 is stored as the integer 1 for Uint and Sint, and as 0x3F800000, the bits of 1.0, for
    // the other kinds, YCbCr included.
    for (uint32_t c = 0; c < BltChannelCount; c++)
        color.channels[c] = isInteger ? layout.absentChannels[c] : FloatBits(layout.absentChannels[c]);
    return color;
}

BltElementRef BltLocateInFirstPlane(const BltSurface& surface, BltPacking packing, const BltPosition& position,
                                    uint32_t sample)
{
    const uint32_t column = position.column;
    // Splits the column into a 32-bit word and a pixel within it. Column 5 of a pair format is
    // pixel 1 of word 2; column 7 of a triple format is pixel 1 of word 2 as well.
    const auto inWord = [&](uint32_t pixels) -> BltElementRef {
        return {BltSampleAddress(surface, 0, position.row, column / pixels, sample, sizeof(uint32_t)), column % pixels};
    };

    switch (packing) {
    // The depth plane holds one 32-bit word for each sample, so the step must not include the
    // stencil, which lies in the other plane.
    case BltPacking::PlanarDepth: return inWord(1);
    case BltPacking::PixelPairs: return inWord(2);
    case BltPacking::PixelTriples420: return inWord(PixelsPerTriple);
    case BltPacking::OneBit: return {BltSampleAddress(surface, 0, position.row, column, sample, 1), column % 8};
    // Steps by the full size of the format's element, so bytes that the layout leaves undefined
    // are skipped too.
    default: return {BltSampleAddress(surface, 0, position.row, column, sample, ZpxBytesPerElement(surface.format))};
    }
}

// Expects chroma coordinates, already halved from those of the pixel. Chroma column 4 is pair 1 of
// the second 64-bit word. The fields of that plane add up to 62 bits, which Element rounds up to
// the same 8 bytes.
BltElementRef BltLocateChromaTriple(const BltPlane& plane, uint32_t chromaRow, uint32_t chromaColumn)
{
    return {plane.At(chromaRow, chromaColumn / PixelsPerTriple, sizeof(uint64_t)), chromaColumn % PixelsPerTriple};
}

bool BltLayoutIsMapped(const BltPixelLayout& layout, const BltSurface& surface)
{
    // Looks only at the planes that the layout uses; the surface's remaining planes may be null.
    return std::all_of(surface.planes.begin(), surface.planes.begin() + layout.planeCount,
                       [](const BltPlane& plane) { return plane.hostAddress != nullptr; });
}
