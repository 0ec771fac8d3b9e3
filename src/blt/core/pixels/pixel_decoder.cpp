/*
 * Turns the stored bytes of one sample into a BltColor. BltConvertFrom copies a raw element, hands
 * block-compressed formats to BltDecodeCompressedTexel, or checks the planes and lets DecodePixel
 * walk them. DecodePixel first fills the colour with the layout's values for absent channels, and
 * each plane then overwrites the channels it holds, so that order has to stay.
 */
#include "blt/core/pixels/block_decoder.h"
#include "blt/core/pixels/field_codec.h"
#include "blt/core/pixels/pixel_codec.h"

#include <cstring>

namespace {

void DecodeElement(const BltElementLayout& layout, BltElementRef element, BltColor& color)
{
    // Channels without a field here keep what they held, which lets several planes fill one colour
    // in turn. For YUY2, pixel 1 takes its luma from byte 2 and the shared chroma from bytes 1 and
    // 3.
    for (const BltField& field : layout.Fields()) {
        if (!field.IsPadding() && field.IsReadBy(element.pixel))
            color.channels[field.channel] = BltDecodeField(field, field.Load(element.bytes));
    }
}

BltElementRef LocateInFurtherPlane(const BltSurface& surface, const BltPixelLayout& layout, uint32_t plane,
                                   const BltPosition& position, uint32_t sample)
{
    const auto at = [&](uint32_t row, uint32_t column) -> BltElementRef {
        return {BltSampleAddress(surface, plane, row, column, sample, layout.planes[plane].bytes)};
    };
    switch (layout.packing) {
    case BltPacking::TwoPlane420: return at(position.chromaRow, position.chromaColumn);
    // One chroma sample serves 2 by 2 pixels: row 5, column 7 reads chroma row 2, column 3.
    case BltPacking::ThreePlane420: return at(position.row / 2, position.column / 2);
    case BltPacking::PixelTriples420:
        return BltLocateChromaTriple(surface.planes[plane], position.chromaRow, position.chromaColumn);
    default: return at(position.row, position.column);
    }
}

BltColor DecodePixel(const BltSurface& surface, const BltPixelLayout& layout, const BltPosition& position,
                     uint32_t sample)
{
    const BltElementRef element = BltLocateInFirstPlane(surface, layout.packing, position, sample);
    // Handled apart from the field loop, because no channel can be decoded without the exponent
    // that all three share.
    if (layout.packing == BltPacking::SharedExponent) {
        uint32_t word;
        std::memcpy(&word, element.bytes, sizeof(word));
        const auto [red, green, blue] = UnpackSharedExponent(word);
        return BltColor::FromFloats(red, green, blue, 1.0f);
    }

    BltColor color = BltAbsentChannels(layout);
    DecodeElement(layout.planes[0], element, color);
    for (uint32_t plane = 1; plane < layout.planeCount; plane++)
        DecodeElement(layout.planes[plane], LocateInFurtherPlane(surface, layout, plane, position, sample), color);
    if (layout.packing == BltPacking::Luminance)
        color.channels[BltGreen] = color.channels[BltBlue] = color.channels[BltRed];
    return color;
}

} // namespace

bool BltConvertFrom(const BltSurface& surface, bool raw, const BltPosition& position, uint32_t sample, BltColor& color)
{
    if (!surface.planes[0].hostAddress) return false;
    if (raw) {
        const uint32_t size = ZpxBytesPerElement(surface.format);
        std::memcpy(color.channels.data(), BltSampleAddress(surface, 0, position.row, position.column, sample, size),
                    size);
        color.kind = BltColorKind::Float;
        return true;
    }

    const BltPixelLayout& layout = BltPixelLayoutOf(surface.format);
    // Block formats have no fields to walk. When the texel cannot be decoded, the colour still
    // gets defined channels and keeps the kind that the caller gave it.
    if (layout.packing == BltPacking::None) {
        const std::optional<BltColor> texel = BltDecodeCompressedTexel(surface, position.row, position.column);
        color = texel.value_or(BltColor::FromFloats(0.0f, 0.0f, 0.0f, 1.0f, color.kind));
        return texel.has_value();
    }

    if (!BltLayoutIsMapped(layout, surface)) return false;
    color = DecodePixel(surface, layout, position, sample);
    return true;
}
