// The general CPU copy: each sample is decoded, combined with the destination where the request asks, and encoded.
#include "blt/core/cpu/sw_copy.h"
#include "blt/core/pixels/pixel_codec.h"
#include "blt/core/pixels/pixel_filter.h"
#include "blt/core/pixels/pixel_ops.h"
#include "blt/core/pixels/row_converter.h"
#include "blt/core/plane_layout.h"

#include <cstring>

namespace {

// Points the surface at a snapshot of its planes, which `memory` then holds.
bool CreateTempCpuBltSurfaceCopy(const BltSysMem* sysMem, BltSurface& surface,
                                 std::span<BltArray<uint8_t>, BltMaxPlanes> memory)
{
    // Planes after the first have their rows reduced by the chroma shift: with a shift of 1, 1080
    // rows become 540. The larger of padded and plain height is used so that the snapshot has room
    // for either. Planes without an address or size are left as they are. On false, some planes
    // may already point into `memory`, so the surface must not be used.
    const BltPlaneLayout layout = BltGetPlaneLayout(surface.format);
    const uint32_t rows = DivRoundUp(std::max(surface.paddedHeight, surface.height), ZpxBlockOf(surface.format).height);
    for (uint32_t i = 0; i < layout.planeCount; i++) {
        BltPlane& plane = surface.planes[i];
        const size_t size = size_t{plane.pitch} * (i == 0 ? rows : DivRoundUp(rows, Bit(layout.chromaShiftY)));
        if (!plane.hostAddress || size == 0) continue;
        if (memory[i].Allocate(sysMem, size) != BltSuccess) return false;
        std::memcpy(memory[i].data(), plane.hostAddress, size);
        plane.hostAddress = memory[i].data();
        // These addresses belong to the original memory, not to the snapshot.
        plane.gpuAddress = plane.flagAddress = 0;
    }
    return true;
}

// Takes from the old element the aspect that the copy must not change.
void KeepOtherAspect(BltCopyComponent component, const BltColor& old, BltColor& color)
{
    if (component == BltCopyComponent::Depth) {
        color.channels[BltStencilChannel] = old.channels[BltStencilChannel];
    } else if (component == BltCopyComponent::Stencil) {
        // Both colours must be of one kind before the depth channel is taken over, or its bits
        // would be read as the wrong type. Converting afterwards would alter the depth that is to
        // be kept.
        if (old.kind == BltColorKind::Uint) BltColorConvertToUint(color);
        if (old.kind == BltColorKind::Float && color.kind == BltColorKind::Uint)
            BltColorConvertToFloat(color, false, {});
        color.channels[BltDepthChannel] = old.channels[BltDepthChannel];
    }
}

// Whether each destination sample is its source sample converted, and nothing else, so that rows of them can be
// converted at once.
bool PixelsAreOnlyConverted(const BltExecSwCopy& copy, bool raw)
{
    const BltCopyFlags& flags = copy.flags;
    const BltSurface& src = *copy.src;
    const BltSurface& dst = *copy.dst;
    // The sizes of the rectangles are not tested here; CopyPair does that for each pair, so one
    // request can mix converted rows with filtered pixels.
    return !raw && !flags.gdiAlphaBlend && !flags.colorKey && !flags.blend && !copy.HasRop() &&
           !BltCopyKeepsOtherAspect(copy) && copy.rotation == ZPXROTATION::None && src.IsLinear() && dst.IsLinear() &&
           src.samples == dst.samples && BltRowsCanConvert(src.format, dst.format);
}

// Counts in 64 bits, since 65536 x 65536 pixels already overflow 32. The clip rectangle is not
// taken off, so clipped copies may write fewer samples than this.
uint64_t SamplesWritten(const BltExecSwCopy& copy)
{
    uint64_t samples = 0;
    for (const BltRect& rect : copy.dstRects)
        samples += uint64_t{static_cast<uint32_t>(rect.Width())} * static_cast<uint32_t>(rect.AbsHeight());
    return samples * copy.dst->samples;
}

// Holds what stays the same for all pairs of a request. It keeps references to the device, the
// request and the source, which must outlive it. The source is passed separately because it may be
// a snapshot and not the surface in the request.
class PixelCopy {
public:
    PixelCopy(const BltDevice& device, const BltExecSwCopy& copy, const BltSurface& src, bool raw)
        : m_device(device), m_copy(copy), m_src(src), m_dst(*copy.dst), m_dstLayout(BltGetPlaneLayout(m_dst.format)),
          m_raw(raw), m_keepsAspect(BltCopyKeepsOtherAspect(copy)),
          m_readsDestination(m_keepsAspect || copy.flags.blend || copy.flags.gdiConstantAlpha ||
                             copy.flags.gdiPerPixelAlpha || (copy.flags.useRop && BltRopReadsDestination(copy.rop))),
          m_byRows(PixelsAreOnlyConverted(copy, raw) &&
                   m_rows.Prepare(device.SysMem(), src.format, m_dst.format, SamplesWritten(copy)))
    {
    }

    void CopyPair(uint32_t pair) const
    {
        const BltRect dstRect = m_dst.InMemoryRows(m_copy.dstRects[pair]);
        BltRect visible;
        // Without a clip rectangle, the destination is intersected with itself and stays whole. An
        // empty result ends the pair.
        if (!BltGetRectIntersection(dstRect, m_copy.clipRect ? *m_copy.clipRect : dstRect, &visible)) return;

        const BltRect srcRect = m_src.InMemoryRows(m_copy.srcRects[pair]);
        // Rows can be converted at once only if no scaling is needed.
        if (m_byRows && srcRect.Width() == dstRect.Width() && srcRect.Height() == dstRect.Height())
            return CopyRows(srcRect, dstRect, visible);

        const BltSwPixelFilter filter(m_device, m_copy, m_src, srcRect, dstRect, m_raw);
        for (int32_t row = visible.top; row < visible.bottom; row++) {
            for (int32_t column = visible.left; column < visible.right; column++) {
                const BltPosition position = m_device.GenTiledRowCol(m_dst, row, column);
                const bool writeChroma = m_dstLayout.OwnsChroma(row, column);
                for (uint32_t sample = 0; sample < m_dst.samples; sample++) {
                    // The offset is counted from the whole destination rectangle, not from the
                    // visible part, so clipping does not shift the image. With the destination at
                    // column 10 and the visible part at 14, the first pixel asks for column 4.
                    BltColor color = filter.GenerateFilteredPixel({row - dstRect.top, column - dstRect.left}, sample);
                    BltColor old;
                    if (m_readsDestination) BltConvertFrom(m_dst, m_raw, position, sample, old);
                    if (Combine(color, old)) BltConvertTo(color, m_src, m_dst, m_raw, position, sample, writeChroma);
                }
            }
        }
    }

private:
    // The rectangles are of one size; a flip reads the source's rows from the last.
    void CopyRows(const BltRect& srcRect, const BltRect& dstRect, const BltRect& visible) const
    {
        const size_t samples = m_dst.samples;
        const uint32_t srcBytes = ZpxBytesPerElement(m_src.format);
        const uint32_t dstBytes = ZpxBytesPerElement(m_dst.format);
        const auto count = static_cast<uint32_t>(samples * static_cast<uint32_t>(visible.Width()));
        // Skips as many source columns as were clipped on the left: source left 5, destination
        // left 10 and visible left 14 give column 9.
        const int32_t srcLeft = srcRect.left + visible.left - dstRect.left;
        for (int32_t row = visible.top; row < visible.bottom; row++) {
            const int32_t offset = row - dstRect.top;
            // In a flip of source rows 0 to 8, destination offset 0 reads row 7 and offset 7 reads
            // row 0.
            const int32_t srcRow = m_copy.flags.flip ? srcRect.bottom - 1 - offset : srcRect.top + offset;
            // Columns are multiplied by the sample count because samples lie next to each other as
            // elements; the source has the same count, as PixelsAreOnlyConverted requires.
            m_rows.Convert(m_src.planes[0].At(srcRow, samples * srcLeft, srcBytes),
                           m_dst.planes[0].At(row, samples * visible.left, dstBytes), count);
        }
    }

    // False when the sample is not to be written.
    bool Combine(BltColor& color, const BltColor& old) const
    {
        const BltCopyFlags& flags = m_copy.flags;
        if (flags.gdiAlphaBlend) {
            const uint32_t alpha = flags.gdiConstantAlpha ? BltUnitToByte(m_copy.blend.ConstantAlpha()) : BltOpaqueByte;
            GdiAlphaBlend(color, m_dst.format, old, flags.gdiPerPixelAlpha, alpha, color);
        } else if (flags.colorKey) {
            const BltSpecialCopyConstants& special = m_copy.special;
            // A keyed sample leaves the destination as it is, so the raster operation is skipped
            // as well.
            if (GdiTransparency(special.colorKey, color, special.keyMode == BltColorKeyMode::IgnoreAlpha)) return false;
        } else if (flags.blend) {
            // The source is brought into the destination's colour space first, so that both
            // operands of the blend are in the same one.
            ApplyBlend(BltInColorSpaceOf(color, m_src, m_dst), old, m_copy.blend, color);
        }

        if (m_copy.HasRop()) ApplyRop(color, old, m_dst.format, m_copy.rop, color);
        if (m_keepsAspect) KeepOtherAspect(m_copy.component, old, color);
        return true;
    }

    const BltDevice& m_device;
    const BltExecSwCopy& m_copy;
    const BltSurface& m_src;
    const BltSurface& m_dst;
    BltPlaneLayout m_dstLayout;
    bool m_raw;
    bool m_keepsAspect;
    bool m_readsDestination;
    // Must stay declared before m_byRows, whose initializer calls Prepare on it. The flags above
    // likewise rely on their order: m_readsDestination uses m_keepsAspect.
    BltRowConverter m_rows;
    bool m_byRows;
};

} // namespace

BltResult ExecSwPixelCopy(const BltDevice& device, const BltExecSwCopy& copy)
{
    // Raw access stays in plane 0.
    const bool raw = copy.flags.raw || ZpxIsTypeless(copy.src->format) || ZpxIsTypeless(copy.dst->format);
    if (!raw && (!BltPlanesAreMapped(*copy.src) || !BltPlanesAreMapped(*copy.dst))) return BltErrorBadArgument;

    // A copy of the description, so that pointing its planes at a snapshot does not change the
    // caller's surface.
    BltSurface src = *copy.src;
    std::array<BltArray<uint8_t>, BltMaxPlanes> snapshot;
    // With a snapshot, all pairs read the source as it was before the first write. The memory is
    // declared ahead of `pixels` and so outlives it.
    if (BltCopyOverlapsItself(copy) && !CreateTempCpuBltSurfaceCopy(device.SysMem(), src, snapshot))
        return BltErrorInvalidState;

    const PixelCopy pixels(device, copy, src, raw);
    for (uint32_t pair = 0; pair < copy.RectCount(); pair++)
        pixels.CopyPair(pair);
    return BltSuccess;
}
