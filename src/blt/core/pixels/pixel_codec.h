// Reading and writing single samples of mapped surfaces, and the native values that fills replicate. Nothing here
// checks bounds. Raw access moves an element's bytes unchanged into or out of a colour's channels.
#pragma once

#include "blt/core/pixels/conversions.h"

// False, with the colour untouched, when a plane that holds the pixel is not mapped. False too for a format that
// cannot be decoded; the channels are then (0, 0, 0, 1).
bool BltConvertFrom(const BltSurface& surface, bool raw, const BltPosition& position, uint32_t sample, BltColor& color);

// `source` says what a YCbCr colour means; `writeChroma` marks the pixel that owns its block's chroma. False, with
// nothing written, when a plane is not mapped. A format that cannot be encoded is left as it is, and gives true.
bool BltConvertTo(const BltColor& color, const BltSurface& source, const BltSurface& destination, bool raw,
                  const BltPosition& position, uint32_t sample, bool writeChroma);

// Writes one plane's share of an element; the colour must be of the format's kind, and may lie at `out`. Where pixels
// share the element, `pixel` says which to write, and the bits of the others are kept. Chroma is written with pixel 0.
void BltColorToNative(const BltColor& color, _ZPXPIXELFORMAT format, uint32_t plane, uint32_t pixel, void* out);

// Bytes that the format does not define are left as they are.
constexpr uint32_t BltMaxElementSize = 16;
void BltGenerateNativeColorFillValue(const BltColor& color, _ZPXPIXELFORMAT format,
                                     std::span<uint8_t, BltMaxElementSize> out);

// In the low bits, also for the format that keeps its depth above its stencil. 0 for a format without depth.
uint32_t BltGenerateNativeDepthFillValue(float depth, _ZPXPIXELFORMAT format);
