// Small conversions into the blit library's records, for clients and backends.
#pragma once

#include "blt/core/requests.h"

// A decompression as a copy in place. The copy's rectangle lists must have room for one pair.
void ConvertDecompressArgsToHwCopyArgs(const BltExecDecompress& decompress, BltExecHwCopy& copy);
void ConvertDecompressArgsToSetupCopyArgs(const BltExecDecompress& decompress, BltSetupCopy& setup);

// Turns two rows of a bottom-left surface into memory rows.
void AdjustForOrigin(BltSurfaceOrigin origin, uint32_t height, int32_t& y0, int32_t& y1);

// Folds a vertical inversion into a rotation and, when both are given, two rows.
void AdjustForInvert(ZPXROTATION* rotation, int32_t* y0, int32_t* y1, bool invert);

// A blend as a display compositor describes it. The first of the three modes that is set holds.
struct BltDxKmdBlendType {
    bool perPixelAlpha = false;
    bool premultipliedAlpha = false;
    bool constantAlpha = false;
    uint32_t alpha = 0; // 0 to 255
    bool keepDstAlpha = false;
};

void DxKmdBlendTypeToBltBlendType(const BltDxKmdBlendType& type, BltBlendState& blend);
