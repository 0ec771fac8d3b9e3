// CPU copies in which no pixel needs converting, filtering or combining. BltNotHandled leaves a request to the
// general copy.
#pragma once

#include "blt/core/device.h"

// Linear surfaces of one format, or an X-channel format into its twin with alpha.
BltResult ExecFastSwCopy(const BltSysMem& sysMem, const BltExecSwCopy& copy);

BltResult ExecFastLinear24bppTo32bppCopy(const BltExecSwCopy& copy);

// Quarter turns of 32-bit RGBA and RGBX, from a bottom-left source.
BltResult ExecFastRotatedSwCopy(const BltDevice& device, const BltExecSwCopy& copy);
BltResult ExecFastRotatedLinearSwCopy(const BltExecSwCopy& copy);

// Makes the destination rectangles of a 32-bit surface opaque.
BltResult ExecFastAlphaFill(const BltExecSwCopy& copy);

// The alpha byte that means 1 in the format.
uint8_t Fast24bppTo32bppConversionDefaultAlpha(_ZPXPIXELFORMAT format);

// Copies the rows of srcRect to the top-left corner of dstPoint.
void ExecFastCopyBlock(uint8_t* dst, const uint8_t* src, uint32_t dstPitch, uint32_t srcPitch,
                       uint32_t srcElementStride, uint32_t elementSize, const BltRect& srcRect, const BltRect& dstPoint,
                       bool flip);
