// One CPU copy on one thread: by a fast path where the pixels need no work, otherwise pixel by pixel.
#pragma once

#include "blt/core/device.h"

// Re-entrant. BltErrorNotPossible when nothing can copy between the two formats.
BltResult ExecSwCopyInternal(const BltDevice& device, const BltExecSwCopy& request);

// The general copy. Both formats must be supported in the slow path.
BltResult ExecSwPixelCopy(const BltDevice& device, const BltExecSwCopy& copy);

// Whether some source rectangle meets its own destination in memory.
bool BltCopyOverlapsItself(const BltCopyRequest& copy);

// Whether a copy writes just one aspect of elements that hold both.
inline bool BltCopyKeepsOtherAspect(const BltCopyRequest& copy)
{
    return copy.component != BltCopyComponent::All && ZpxHasDepth(copy.dst->format) && ZpxHasStencil(copy.dst->format);
}
