// Blending sub-pixel text on the CPU.
#include "blt/core/cpu/sw_surface.h"
#include "blt/core/pixels/conversions.h"
#include "blt/core/pixels/pixel_filter.h"
#include "common/result.h"

#include <optional>

namespace {

// A gamma surface holds 16 tables. Each has a ramp from a byte to linear light and a ramp back, in the alpha channel.
constexpr uint32_t GammaTableCount = 16;
constexpr uint32_t GammaRampSize = 256;
// Table 3 starts at element 1536 with the ramp to linear light, and its ramp back starts at 1792.
constexpr uint32_t GammaTableSize = 2 * GammaRampSize;

using GammaTable = std::span<const BltFloatColor>; // empty: none

// The value is rounded to an 8-bit index, so 1.0 reads entry 255, the last one of a ramp.
float LookUp(GammaTable ramp, float value) { return ramp[FloatToUnorm(value, 8)][BltAlpha]; }

// Only the destination goes through the first ramp, so `foreground` has to be in linear light
// already. `full` is returned without the second ramp and must therefore be in the encoding of the
// destination.
float BlendThroughGamma(float coverage, float destination, float foreground, float full, GammaTable gamma)
{
    // Leaving early keeps an uncovered pixel exactly as it was, where two table look-ups would
    // round it.
    if (coverage <= 0.0f) return destination;
    if (coverage >= 1.0f) return full;
    const float linear = LookUp(gamma, destination);
    return LookUp(gamma.subspan(GammaRampSize), std::fma(foreground - linear, coverage, linear));
}

// Without a table the mask holds two coverages for all channels: one for lightening, one for darkening.
float BlendWithoutGamma(const BltFloatColor& coverage, float destination, float foreground)
{
    // The choice is made per channel. A destination of 0.2 under a foreground of 0.8 uses the
    // first coverage, and 0.5 there gives 0.5; with the two values swapped the second coverage
    // counts.
    return std::fma(foreground - destination, coverage[foreground >= destination ? 0 : 1], destination);
}

void GdiClearTypeBlend(const BltFloatColor& coverage, const BltExecClearType& text, GammaTable gamma,
                       BltFloatColor& pixel)
{
    // Alpha is not blended and keeps the value of the destination.
    for (const uint32_t c : {BltRed, BltGreen, BltBlue}) {
        const float foreground = text.blendColor.Float(c);
        pixel[c] = gamma.empty() ? BlendWithoutGamma(coverage, pixel[c], foreground)
                                 : BlendThroughGamma(coverage[c], pixel[c], foreground, text.fullColor.Float(c), gamma);
    }
}

void BlendRects(const BltExecClearType& text, const BltSwSurface& mask, GammaTable gamma, const BltSwSurface& dst)
{
    for (size_t k = 0; k < text.dstRects.size(); k++) {
        const BltRect dstRect = text.dst->InMemoryRows(text.dstRects[k]);
        const BltRect maskRect = text.mask->InMemoryRows(text.maskRects[k]);
        for (int32_t j = 0; j < dstRect.Height(); j++) {
            for (int32_t i = 0; i < dstRect.Width(); i++) {
                // The destination is walked in plain order, and rotation and mirroring only change
                // which mask element is read.
                const BltPoint from =
                    GenRotatedRowCol(maskRect, text.rotation, text.flags.mirror, {maskRect.top + j, maskRect.left + i});
                GdiClearTypeBlend(mask.At(from.row, from.column), text, gamma,
                                  dst.At(dstRect.top + j, dstRect.left + i));
            }
        }
    }
}

bool IsMapped(const BltSurface* surface) { return surface && BltPlanesAreMapped(*surface); }

bool IsValid(const BltExecClearType& text)
{
    if (!IsMapped(text.mask) || !IsMapped(text.dst) || text.mask->samples > 1 || text.dst->samples > 1) return false;
    // The gamma surface must have exactly 8192 elements, which keeps the table picked later within
    // the data for an index from 0 to 15.
    return !text.flags.useGammaTable || (IsMapped(text.gammaTable) && BltSwSurface::ElementCount(*text.gammaTable) ==
                                                                          GammaTableCount * GammaTableSize);
}

} // namespace

BltResult BltDevice::ExecSwClearType(const BltExecClearType& text) const
{
    if (!IsValid(text)) return BltErrorBadArgument;

    BltSwSurface dst(*this, *text.dst);
    BltSwSurface mask(*this, *text.mask);
    std::optional<BltSwSurface> gammaTables;
    ZEL_TRY(dst.Allocate());
    ZEL_TRY(mask.Allocate());
    if (text.flags.useGammaTable) ZEL_TRY(gammaTables.emplace(*this, *text.gammaTable).Allocate());

    // One typeless side makes both surfaces load as raw, and the destination is saved the same way
    // it was loaded.
    const bool raw = ZpxIsTypeless(text.dst->format) || ZpxIsTypeless(text.mask->format);
    if (!dst.LoadSurfaceData(raw) || !mask.LoadSurfaceData(raw)) return BltErrorInvalidState;
    if (gammaTables && !gammaTables->LoadSurfaceData(false)) return BltErrorInvalidState;

    // Index 2 selects elements 1024 to 1535. The span points into gammaTables, which has to live
    // until the blending is done.
    const GammaTable gamma = gammaTables
                                 ? gammaTables->Data().subspan(text.flags.gammaIndex * GammaTableSize, GammaTableSize)
                                 : GammaTable{};
    BlendRects(text, mask, gamma, dst);
    return dst.SaveSurfaceData(raw) ? BltSuccess : BltErrorInvalidState;
}
