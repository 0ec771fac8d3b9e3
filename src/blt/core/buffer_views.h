// A buffer is a surface of one row, and a long one is wider than the hardware can draw or sample. These cut its
// ranges into rectangles of views that fit.
#pragma once

#include "blt/core/requests.h"
#include "blt/core/sys_mem.h"

// A range becomes at most a partial first row, a partial last row and the whole rows between them.
constexpr uint32_t BltMaxRectsPerRange = 3;

bool RectExceedsScissor(std::span<const BltRect> rects, uint32_t limit);

// Cuts one-row rectangles into rectangles of a view `width` elements wide and returns their number. With a null `out`
// it only counts.
uint32_t Get2DRectsFrom1DRect(std::span<const BltRect> rects, uint32_t width, BltRect* out);

struct BltBufferLimits {
    uint32_t maxExtent = 0;         // of a surface
    uint32_t maxRectCoordinate = 0; // leaves room for a range that starts past an aligned address
    uint32_t textureAlignment = 0;  // bytes
    uint32_t colorBufferAlignment = 0;
};

// One hardware copy out of several, with surfaces and rectangles of its own.
struct BltCopyPass {
    BltSurface src;
    BltSurface dst;
    BltRect srcRect;
    BltRect dstRect;

    // The result points into this pass.
    BltExecHwCopy Request(const BltExecHwCopy& whole);
};

// The passes of a copy between two buffers, made from its first pair of rectangles.
class BltMultipassPlan final : public BltBase {
public:
    // Null without memory.
    static BltMultipassPlan* Create(BltSysMem* sysMem, const BltExecHwCopy& copy, const BltBufferLimits& limits);

    size_t PassCount() const { return m_steps.size(); }

    // The plan holds offsets, not addresses: the client may still move the surfaces between sizing and executing.
    BltCopyPass Pass(size_t index, const BltExecHwCopy& copy) const;

private:
    enum class Mode {
        Fallback,  // one row in each pass
        Optimized, // two-dimensional views, for ranges that start alike
    };

    struct Step {
        uint64_t srcOffset = 0; // bytes
        uint64_t dstOffset = 0;
        BltRect srcRect;
        BltRect dstRect;
        uint32_t viewWidth = 0; // optimized plans only
        uint32_t viewHeight = 0;
    };

    explicit BltMultipassPlan(BltSysMem* sysMem) : BltBase(sysMem) {}

    BltResult CalculateMultipassBufferCopyInfoOptimized(const BltExecHwCopy& copy, const BltBufferLimits& limits);
    BltResult CalculateMultipassBufferCopyInfoFallback(const BltExecHwCopy& copy, const BltBufferLimits& limits);

    Mode m_mode = Mode::Fallback;
    _ZPXPIXELFORMAT m_passFormat = ZPX_FORMAT_UNKNOWN; // fallback plans only
    BltArray<Step> m_steps;
};
