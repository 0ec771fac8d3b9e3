// What the CPU paths can do between a source pixel and the destination pixel that it lands on. In all of them the
// result may be the source itself.
#pragma once

#include "blt/core/types.h"
#include "common/pixel_format.h"

constexpr uint32_t BltOpaqueByte = 255;

constexpr float BltByteToUnit(uint32_t byte) { return static_cast<float>(byte) * (1.0f / 255.0f); }
static_assert(BltByteToUnit(BltOpaqueByte) == 1.0f);
uint32_t BltUnitToByte(float value); // rounds and clamps; NaN gives 0

bool BltRopReadsDestination(BltRopCode rop);

// Works on 8 bits of each channel. Unless the operation picks one of the colours whole, the result keeps its kind.
void ApplyRop(const BltColor& src, const BltColor& dst, _ZPXPIXELFORMAT format, BltRopCode rop, BltColor& result);

// What a blend factor of one channel can refer to.
struct BltBlendInputs {
    float src = 0.0f;
    float dst = 0.0f;
    float srcAlpha = 0.0f;
    float dstAlpha = 0.0f;
    float constant = 0.0f;
    float constantAlpha = 0.0f;
};

float ChooseBlendFactor(const BltBlendInputs& inputs, BltBlendFactor factor);
float ApplyBlendSingleChannel(const BltBlendInputs& inputs, BltBlendFactor srcFactor, BltBlendOp op,
                              BltBlendFactor dstFactor, bool isColor);
void ApplyBlend(const BltColor& src, const BltColor& dst, const BltBlendState& blend, BltColor& result);

// A per-pixel alpha is taken as premultiplied. The constant alpha runs from 0 to 255.
void GdiAlphaBlend(const BltColor& src, _ZPXPIXELFORMAT dstFormat, const BltColor& dst, bool perPixelAlpha,
                   uint32_t constantAlpha, BltColor& result);

// Whether the colour matches the key.
bool GdiTransparency(const BltColor& key, const BltColor& color, bool ignoreAlpha);
