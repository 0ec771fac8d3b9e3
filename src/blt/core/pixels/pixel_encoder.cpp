/*
 * Writes colours into the native bytes of a format, for single pixels and for fill patterns.
 * BltConvertTo checks the planes, converts the colour to the destination's colour space once, and
 * passes that same colour to EncodeElement for each plane the pixel has to write. BltColorToNative
 * and the fill functions write to plain memory and do no colour space conversion, so their callers
 * pass a colour that already suits the format.
 */
#include "blt/core/pixels/field_codec.h"
#include "blt/core/pixels/pixel_codec.h"

#include <cstring>

namespace {

void EncodeElement(const BltPixelLayout& layout, uint32_t plane, const BltColor& color, BltElementRef element)
{
    if (layout.packing == BltPacking::SharedExponent) {
        const uint32_t word = PackSharedExponent({color.Float(BltRed), color.Float(BltGreen), color.Float(BltBlue)});
        std::memcpy(element.bytes, &word, sizeof(word));
    } else if (layout.packing == BltPacking::OneBit) {
        // Bits count from the lowest upward: pixel 10 is bit 2 of its byte. Store keeps the other
        // seven, and a red other than zero sets the bit.
        const BltField bit = {.bits = 1, .offset = static_cast<uint8_t>(element.pixel % 8)};
        bit.Store(element.bytes, color.Float(BltRed) != 0.0f);
    } else {
        for (const BltField& field : layout.planes[plane].Fields()) {
            if (field.type != BltFieldType::Keep && field.IsWrittenBy(element.pixel))
                field.Store(element.bytes, BltEncodeField(field, color.channels[field.channel], color.kind));
        }
    }
}

// No bytes when this pixel leaves the plane alone.
BltElementRef LocateInFurtherPlane(const BltSurface& surface, const BltPixelLayout& layout, uint32_t plane,
                                   const BltPosition& position, uint32_t sample, bool writeChroma)
{
    const BltPlane& memory = surface.planes[plane];
    const uint32_t size = layout.planes[plane].bytes;
    switch (layout.packing) {
    case BltPacking::PlanarDepth:
        return {BltSampleAddress(surface, plane, position.row, position.column, sample, size)};
    case BltPacking::PixelTriples420:
        // One pixel of each 2 by 2 block writes the chroma: (2, 4) writes chroma row 1, column 2,
        // while (2, 5) and (3, 4) write none.
        if (position.row % 2 != 0 || position.column % 2 != 0) return {};
        return BltLocateChromaTriple(memory, position.row / 2, position.column / 2);
    default:
        if (!writeChroma) return {};
        return {memory.At(position.chromaRow, position.chromaColumn, size)};
    }
}

} // namespace

void BltColorToNative(const BltColor& color, _ZPXPIXELFORMAT format, uint32_t plane, uint32_t pixel, void* out)
{
    const BltPixelLayout& layout = BltPixelLayoutOf(format);
    // The copy is needed when the colour lies at `out`: B8G8R8A8 stores blue in the first byte,
    // which would overwrite part of red before red is read.
    const BltColor unaliased = color;
    // A plane number beyond the last is taken as the last plane.
    EncodeElement(layout, std::min(plane, layout.planeCount - 1u), unaliased, {static_cast<uint8_t*>(out), pixel});
}

bool BltConvertTo(const BltColor& color, const BltSurface& source, const BltSurface& destination, bool raw,
                  const BltPosition& position, uint32_t sample, bool writeChroma)
{
    if (!destination.planes[0].hostAddress) return false;
    if (raw) {
        const uint32_t size = ZpxBytesPerElement(destination.format);
        std::memcpy(BltSampleAddress(destination, 0, position.row, position.column, sample, size),
                    color.channels.data(), size);
        return true;
    }

    const BltPixelLayout& layout = BltPixelLayoutOf(destination.format);
    // All planes are checked before the first write, so a failure leaves no pixel with new luma
    // and old chroma.
    if (!BltLayoutIsMapped(layout, destination)) return false;

    const BltColor converted = BltInColorSpaceOf(color, source, destination);
    EncodeElement(layout, 0, converted, BltLocateInFirstPlane(destination, layout.packing, position, sample));
    for (uint32_t plane = 1; plane < layout.planeCount; plane++) {
        const BltElementRef element = LocateInFurtherPlane(destination, layout, plane, position, sample, writeChroma);
        if (element.bytes) EncodeElement(layout, plane, converted, element);
    }
    return true;
}

void BltGenerateNativeColorFillValue(const BltColor& color, _ZPXPIXELFORMAT format,
                                     std::span<uint8_t, BltMaxElementSize> out)
{
    constexpr uint32_t ChromaByte = 1;
    constexpr uint32_t StencilByte = 7;

    const BltPixelLayout& layout = BltPixelLayoutOf(format);
    EncodeElement(layout, 0, color, {out.data()});
    // The second pass adds the luma of pixel 1 to the same four bytes, so that the replicated
    // pattern holds both pixels of the pair.
    if (layout.packing == BltPacking::PixelPairs) EncodeElement(layout, 0, color, {out.data(), 1});
    // The pattern for NV12 is Y in byte 0, Cb in byte 1 and Cr in byte 2.
    if (layout.packing == BltPacking::TwoPlane420) EncodeElement(layout, 1, color, {&out[ChromaByte]});
    // Depth fills bytes 0 to 3 and stencil byte 7; bytes 4 to 6 stay as they were.
    if (format == ZPX_FORMAT_D32_SFLOAT_S8_UINT) EncodeElement(layout, 1, color, {&out[StencilByte]});
}

uint32_t BltGenerateNativeDepthFillValue(float depth, _ZPXPIXELFORMAT format)
{
    switch (format) {
    case ZPX_FORMAT_D32_FLOAT_S8X24_UINT:
    case ZPX_FORMAT_D32_FLOAT:
    // The float formats take the bits of the depth as they are: 1.0 gives 0x3F800000.
    case ZPX_FORMAT_D32_SFLOAT_S8_UINT: return FloatBits(depth);
    case ZPX_FORMAT_D24_UNORM_S8_UINT:
    case ZPX_FORMAT_S8_UINT_D24_UNORM:
    case ZPX_FORMAT_X8_D24_UNORM_PACK32:
    // Scaled to the largest 24-bit code, so a depth of 1.0 gives 0xFFFFFF and leaves the top eight
    // bits clear.
    case ZPX_FORMAT_D24_UNORM: return FloatToUnorm(depth, 24);
    case ZPX_FORMAT_D16_UNORM: return FloatToUnorm(depth, 16);
    case ZPX_FORMAT_D32_UNORM: return FloatToUnorm(depth, 32);
    default: return 0;
    }
}
