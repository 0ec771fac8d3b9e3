// Resolving and upsampling on the CPU.
#include "blt/core/device.h"
#include "blt/core/pixels/pixel_codec.h"
#include "blt/core/plane_layout.h"
#include "common/result.h"

namespace {

// ForEachPlanePair decides by the destination's format and then takes the stencil plane of both
// surfaces, so the source must have a second plane whenever the destination is planar depth.
// Typeless sources are refused because the samples below are decoded by format, never raw.
BltResult CheckSurfaces(const BltSurface& src, const BltSurface& dst)
{
    if (!BltPlanesAreMapped(src) || !BltPlanesAreMapped(dst)) return BltErrorBadArgument;
    if (BltIsPlanarDepth(dst.format) && !src.planes[1].hostAddress) return BltErrorBadArgument;
    return ZpxIsTypeless(src.format) || ZpxIsYCbCr(src.format) ? BltErrorBadArgument : BltSuccess;
}

// One pass, or one for each plane where depth and stencil lie apart.
template <typename Pass>
void ForEachPlanePair(const BltSurface& src, const BltSurface& dst, const Pass& pass)
{
    if (!BltIsPlanarDepth(dst.format)) return pass(src, dst);
    pass(BltDepthPlaneView(src), BltDepthPlaneView(dst));
    pass(BltStencilPlaneView(src), BltStencilPlaneView(dst));
}

// Decodes through the surface's format, so the position must come from GenTiledRowCol for this
// same surface.
BltColor ReadSample(const BltSurface& surface, const BltPosition& position, uint32_t sample)
{
    BltColor color;
    BltConvertFrom(surface, false, position, sample, color);
    return color;
}

// Adds the samples with equal weights, in float channels only; integer formats must not get here.
// Four samples of 0, 1, 1 and 0 have weight 0.25 and give 0.5. The fused multiply-add rounds once
// per sample.
BltColor AverageSamples(const BltSurface& surface, const BltPosition& position)
{
    BltColor sum;
    for (uint32_t sample = 0; sample < surface.samples; sample++) {
        const float weight = 1.0f / static_cast<float>(surface.samples);
        const BltColor color = ReadSample(surface, position, sample);
        for (uint32_t c = 0; c < BltChannelCount; c++)
            sum.SetFloat(c, std::fma(color.Float(c), weight, sum.Float(c)));
    }
    return sum;
}

// The rectangles are in memory rows.
void Downsample(const BltDevice& device, const BltSurface& src, const BltRect& srcRect, const BltSurface& dst,
                const BltRect& dstRect, bool average)
{
    // The destination rectangle sets the size, and the source rectangle gives only its top-left
    // corner. Nothing is scaled, so the source must hold as many rows and columns from that
    // corner.
    for (int32_t j = 0; j < dstRect.Height(); j++) {
        for (int32_t i = 0; i < dstRect.Width(); i++) {
            const BltPosition from = device.GenTiledRowCol(src, srcRect.top + j, srcRect.left + i);
            const BltPosition to = device.GenTiledRowCol(dst, dstRect.top + j, dstRect.left + i);
            // Only sample 0 of the destination is written.
            BltConvertTo(average ? AverageSamples(src, from) : ReadSample(src, from, 0), src, dst, false, to, 0, true);
        }
    }
}

void Upsample(const BltDevice& device, const BltSurface& src, const BltSurface& dst)
{
    // The smaller width and height bound the loop, so neither surface is accessed outside its
    // size: 100 x 80 into 64 x 128 covers 64 x 80.
    for (uint32_t row = 0; row < std::min(src.height, dst.height); row++) {
        for (uint32_t column = 0; column < std::min(src.width, dst.width); column++) {
            const BltColor color = ReadSample(src, device.GenTiledRowCol(src, row, column), 0);
            const BltPosition to = device.GenTiledRowCol(dst, row, column);
            // The source pixel is decoded once and its sample 0 is repeated into every destination
            // sample.
            for (uint32_t sample = 0; sample < dst.samples; sample++)
                BltConvertTo(color, src, dst, false, to, sample, true);
        }
    }
}

} // namespace

BltResult BltDevice::ExecSwMsaaDownsample(const BltExecResolve& resolve) const
{
    ZEL_TRY(CheckSurfaces(resolve.src, resolve.dst));

    // The mean of depths, stencils or integers is no value that was ever rendered, so those take sample 0.
    const bool average = !ZpxIsInteger(resolve.dst.format) && !ZpxIsDepthOrStencil(resolve.dst.format);
    ForEachPlanePair(resolve.src, resolve.dst, [&](const BltSurface& src, const BltSurface& dst) {
        const BltRect whole = BltRect::OfSize(src.width, src.height);
        // No rectangles means the whole source, placed at the origin of the destination.
        if (resolve.srcRects.empty()) Downsample(*this, src, whole, dst, whole, average);
        // The source list sets the count, so there must be a destination rectangle for each source
        // rectangle.
        for (size_t i = 0; i < resolve.srcRects.size(); i++)
            Downsample(*this, src, src.InMemoryRows(resolve.srcRects[i]), dst, dst.InMemoryRows(resolve.dstRects[i]),
                       average);
    });
    return BltSuccess;
}

BltResult BltDevice::ExecSwMsaaUpsample(const BltExecMsaaUpsample& upsample) const
{
    // CheckSurfaces takes references, so null pointers have to be turned away first.
    if (!upsample.src || !upsample.dst) return BltErrorBadArgument;
    ZEL_TRY(CheckSurfaces(*upsample.src, *upsample.dst));

    ForEachPlanePair(*upsample.src, *upsample.dst,
                     [this](const BltSurface& src, const BltSurface& dst) { Upsample(*this, src, dst); });
    return BltSuccess;
}
