// Copies on the 2D engine.
#include "blt/backend/copy/copy.h"
#include "blt/backend/copy/copy_formats.h"
#include "blt/backend/engines.h"
#include "blt/core/pixels/conversions.h"

namespace {

// ---- The mode ----

// Heights keep their signs here, so a mirrored copy counts as scaled.
bool IsScaledOrMirrored(const BltExecHwCopy& copy)
{
    // A quarter turn swaps the axes, so a 64x32 source matches a 32x64 destination without
    // scaling.
    const bool turned = BltRotationSwapsAxes(copy.rotation);
    for (uint32_t i = 0; i < copy.RectCount(); i++) {
        const BltRect src = copy.src->InMemoryRows(copy.srcRects[i]);
        const BltRect dst = copy.dst->InMemoryRows(copy.dstRects[i]);
        if (src.Width() != (turned ? dst.Height() : dst.Width()) ||
            src.Height() != (turned ? dst.Width() : dst.Height()))
            return true;
    }
    return false;
}

// Mode 1 can reorder the components of a layout, but not convert them.
bool Mode1Reorders(_ZPXPIXELFORMAT src, _ZPXPIXELFORMAT dst)
{
    const auto bothAre = [=](auto... family) { return IsAnyOf(src, family...) && IsAnyOf(dst, family...); };
    if (src == ZPX_FORMAT_KXB3) return ZpxIsYCbCr(dst);
    // These lists work in one direction only. B5G5R5A1 may become RGBA_5551, but a RGBA_5551
    // source is not accepted here.
    if (src == ZPX_FORMAT_B5G5R5A1_UNORM)
        return IsAnyOf(dst, ZPX_FORMAT_B5G5R5A1_UNORM, ZPX_FORMAT_R5G5B5A1_UNORM_PACK16, ZPX_FORMAT_B5G5R5X1_UNORM,
                       ZPX_FORMAT_RGBA_5551, ZPX_FORMAT_R5G5B5X1_UNORM);
    // R8G8B8X8 and the layouts that begin with A or X are destinations only; as sources they are
    // not matched.
    if (IsAnyOf(src, ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_B8G8R8A8_UNORM, ZPX_FORMAT_B8G8R8X8_UNORM))
        return IsAnyOf(dst, ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_B8G8R8A8_UNORM, ZPX_FORMAT_B8G8R8X8_UNORM,
                       ZPX_FORMAT_R8G8B8X8_UNORM, ZPX_FORMAT_A8R8G8B8_UNORM, ZPX_FORMAT_X8R8G8B8_UNORM,
                       ZPX_FORMAT_A8B8G8R8_UNORM);
    // Within each of these families any member may be the source and any the destination.
    return bothAre(ZPX_FORMAT_B4G4R4A4_UNORM, ZPX_FORMAT_R4G4B4A4_UNORM_PACK16, ZPX_FORMAT_RGBA_4444) ||
           bothAre(ZPX_FORMAT_R8G8B8A8_UNORM_SRGB, ZPX_FORMAT_B8G8R8A8_UNORM_SRGB, ZPX_FORMAT_B8G8R8X8_UNORM_SRGB,
                   ZPX_FORMAT_R8G8B8X8_SRGB, ZPX_FORMAT_A8B8G8R8_SRGB) ||
           bothAre(ZPX_FORMAT_R10G10B10A2_UNORM, ZPX_FORMAT_R10G10B10A2_UNORM_REVERSED, ZPX_FORMAT_R10G10B10X2_UNORM,
                   ZPX_FORMAT_A2R10G10B10_UNORM_PACK32) ||
           bothAre(ZPX_FORMAT_B5G6R5_UNORM, ZPX_FORMAT_B5G6R5_UNORM_PACK16);
}

// Luminance needs the texture unit only when it is read into another kind of format; luminance to
// luminance does not. A source in compressed video form needs it for any destination.
bool NeedsTextureUnit(const BltSurface& src, _ZPXPIXELFORMAT dst)
{
    const auto isLuminance = [](_ZPXPIXELFORMAT format) {
        return IsAnyOf(format, ZPX_FORMAT_L8_UNORM, ZPX_FORMAT_R16_UNORM_ALT) ||
               ZpxIsInRange(format, ZPX_FORMAT_L8A8_UNORM, ZPX_FORMAT_L32_FLOAT);
    };
    return TavIsCompressedVideo(src) || (isLuminance(src.format) && !isLuminance(dst));
}

// ---- The packets ----

class T2dCopy {
public:
    // The mode is chosen from the caller's formats, before any substitution, and
    // `SubstituteFormats` then depends on it. `m_mode` is therefore declared before `m_surfaces`
    // and set in the initialiser list.
    T2dCopy(const TavBltDevice& device, const BltExecHwCopy& copy)
        : m_device(device), m_copy(copy), m_mode(TavSelectT2DCopyMode(device, copy)), m_surfaces(copy)
    {
        SubstituteFormats();
    }

    uint32_t Size() const;
    void Write(Pm4Writer& out) const;

private:
    void SubstituteFormats();
    TavT2dControl Control(const TavCopySurfaces& surfaces) const;
    const TavCscMatrix* CscMatrix() const;

    // An empty copy yields an empty rectangle, so the questions about bands, direction and
    // partition can be asked without checking the count first.
    BltRect FirstSrcRect() const { return m_copy.srcRects.empty() ? BltRect{} : m_copy.srcRects[0]; }
    BltRect FirstDstRect() const { return m_copy.dstRects.empty() ? BltRect{} : m_copy.dstRects[0]; }
    uint32_t MacrotiledBandRows() const;
    uint32_t T2dNumSplitSubRects() const;

    std::optional<TavBltDevice::T2dClippedRect> DrawRect(const BltRect& src, const BltRect& dst) const;
    uint32_t DrawRectCount() const;
    void WriteBands(Pm4Writer& out, uint32_t count) const;
    void WriteRects(Pm4Writer& out) const;
    void WriteClippedRects(Pm4Writer& out) const;

    uint32_t SizeOfBuffers() const;
    uint32_t SizeOfTextureState() const;
    void WriteTextureState(Pm4Writer& out, const TavCopySurfaces& surfaces) const;

    // If the clip removes the only rectangle, the stencil pass goes too. That is why
    // `WriteStencilPass` may dereference its draw rectangle without a test.
    bool HasStencilPass() const
    {
        return TavCopyHasStencilPass(m_copy) && m_copy.RectCount() == 1 && DrawRectCount() == 1;
    }
    void WriteStencilPass(Pm4Writer& out) const;

    // The device and the copy are only referred to, so both must outlive this object.
    const TavBltDevice& m_device;
    const BltExecHwCopy& m_copy;
    const TavRegT2dMode m_mode;
    TavCopySurfaces m_surfaces;
};

// The cases are tried in order, and planar depth comes first whatever the mode. A raw copy without
// compression, or a mode-1 copy that is raw or keeps its format, then goes under raw formats. The
// last case is left for raw mode-3 copies with a compressed side: they keep their formats except
// for SNORM.
void T2dCopy::SubstituteFormats()
{
    const _ZPXPIXELFORMAT src = m_copy.src->format;
    const _ZPXPIXELFORMAT dst = m_copy.dst->format;
    const bool raw = m_copy.flags.raw;

    if (BltIsPlanarDepth(dst)) {
        if (m_copy.component == BltCopyComponent::Stencil) return m_surfaces.UseStencilPlanes();
        m_surfaces.SetFormats(ZPX_FORMAT_R32_UINT);
    } else if ((raw && !m_surfaces.AnyCompressed()) || (m_mode == TavRegT2dMode::Mode1 && (raw || src == dst))) {
        // Two different packed 4:2:2 layouts get one common format, so the bits pass without being
        // reordered from one layout to the other.
        if (src != dst && ZpxIsPacked422(src) && ZpxIsPacked422(dst))
            return m_surfaces.SetFormats(ZPX_FORMAT_R16_UNORM);
        m_surfaces.UseRawFormats();
    } else if (raw && m_mode == TavRegT2dMode::Mode3) {
        m_surfaces.src.format = TavFormatWithoutSnorm(src);
        m_surfaces.dst.format = TavFormatWithoutSnorm(dst);
    }
}

// Of the fields, only `imf` depends on the surfaces passed in; the rest come from the copy and the
// first pass's surfaces. The stencil pass relies on this when it asks for a control word of its
// own.
TavT2dControl T2dCopy::Control(const TavCopySurfaces& surfaces) const
{
    using Operation = TavT2dControl::Operation;
    // The range flag is taken from the YCbCr side, the source if both are. When neither is YCbCr,
    // `fullRange` ends up false.
    const BltSurface& video = ZpxIsYCbCr(m_copy.src->format) ? *m_copy.src : *m_copy.dst;
    const TavBltCopyDirection direction = TavBltDevice::DetermineCopyDirection(m_copy);
    const bool blend = m_copy.flags.blend;
    const TavT2dImf imf = m_mode == TavRegT2dMode::Mode1
                              ? TavT2dImf::Unorm8
                              : m_device.TavT2dGetIMF(surfaces.src.format, surfaces.dst.format, blend, m_mode);
    const Operation unblended = m_copy.HasRop() ? Operation::Rop : Operation::Copy;

    // Blending wins over a raster operation. The two directions make an overlapping copy read
    // pixels before they are overwritten: a shift to the right has its source on the left, so it
    // runs from right to left. Order is also asked for whenever macrotiled bands would suit the
    // copy, even if it is not cut into them.
    return {
        .quarterTurns = ToUnderlying(m_copy.rotation),
        .ordered = direction.overlap || MacrotiledBandRows() != 0,
        .rightToLeft = !direction.srcToTheRight,
        .bottomToTop = !direction.srcBelow,
        .operation = blend ? Operation::Blend : unblended,
        .srcFactor = ToUnderlying(m_copy.blend.srcColorFactor),
        .blendOp = ToUnderlying(m_copy.blend.colorOp),
        .dstFactor = ToUnderlying(m_copy.blend.dstColorFactor),
        .rop = ToUnderlying(m_copy.flags.useRop ? m_copy.rop : BltRopCode::Source),
        .fullRange = ZpxIsYCbCr(video.format) && video.flags.fullRange,
        .imf = imf,
        .bit31 = imf == TavT2dImf::Unorm8,
    };
}

// Mode 1 moves bits without converting colours, hence no matrix. `Size` and `Write` both ask here,
// so they agree on whether one is set.
const TavCscMatrix* T2dCopy::CscMatrix() const
{
    return m_mode == TavRegT2dMode::Mode1 ? nullptr : m_device.TavT2dGetCscMatrix(m_surfaces.src, m_surfaces.dst);
}

// The height of the bands that suit a mode-1 copy into a macrotiled surface; 0 when it is none, or is better off whole.
uint32_t T2dCopy::MacrotiledBandRows() const
{
    constexpr int32_t TallRect = 1024;
    constexpr uint32_t PlainBandRows = 32;
    constexpr uint32_t CompressedBandRows = 16;
    const BltSurface& src = m_surfaces.src;
    const BltSurface& dst = m_surfaces.dst;
    // Tops are compared as rows in memory, so surfaces with opposite origins are measured alike. A
    // source top of 36 and a destination top of 100 give 64, which qualifies; 102 gives 66, which
    // does not.
    const int32_t shift = dst.InMemoryRows(FirstDstRect()).top - src.InMemoryRows(FirstSrcRect()).top;
    if (m_mode != TavRegT2dMode::Mode1 || !dst.IsMacrotiled() || !IsAligned(shift, 4)) return 0;

    // An uncompressed destination gets bands of 32 rows from a height of 1024 on. A compressed one
    // gets 16, whatever its height, but only from a compressed source and with 4 bytes per
    // element.
    if (!dst.flags.compressed) return FirstDstRect().AbsHeight() >= TallRect ? PlainBandRows : 0;
    return src.flags.compressed && ZpxBytesPerElement(dst.format) == 4 ? CompressedBandRows : 0;
}

// Into how many horizontal bands the only rectangle of an unclipped copy is cut.
uint32_t T2dCopy::T2dNumSplitSubRects() const
{
    // The stencil pass repeats a single draw rectangle.
    if (m_copy.RectCount() != 1 || m_copy.rotation != ZPXROTATION::None || TavCopyHasStencilPass(m_copy)) return 1;

    constexpr uint32_t LinearBandRows = 64;
    const BltRect rect = FirstDstRect();
    // The area is computed in 64 bits so that a large rectangle cannot overflow the product.
    const bool isLarge = int64_t{rect.Width()} * rect.AbsHeight() > int64_t{TavBltDevice::MaxUnbandedT2dPixels};
    const bool cutLinear = m_surfaces.dst.IsLinear() && m_mode != TavRegT2dMode::Mode3 && isLarge;
    // A large linear destination takes its own band height; all others fall back to the macrotiled
    // rule.
    const uint32_t bandRows = cutLinear ? LinearBandRows : MacrotiledBandRows();
    // The lower bound of 1 matters because the result multiplies the rectangle count and divides
    // the height in `WriteBands`.
    return bandRows == 0 ? 1 : std::max(m_device.T2dBandCount(rect.AbsHeight(), bandRows), 1u);
}

// The result is empty when the clip leaves nothing to draw. Callers without a clip rectangle
// dereference it directly.
std::optional<TavBltDevice::T2dClippedRect> T2dCopy::DrawRect(const BltRect& src, const BltRect& dst) const
{
    return TavBltDevice::SetupT2dDrawRect({.src = m_copy.src,
                                           .dst = m_copy.dst,
                                           .rotation = m_copy.rotation,
                                           .srcRect = &src,
                                           .dstRect = &dst,
                                           .clipRect = m_copy.clipRect});
}

uint32_t T2dCopy::DrawRectCount() const
{
    // Only a copy of one rectangle is ever cut, so the product is either the rectangle count or
    // the band count: one rectangle in four bands gives 4, three rectangles give 3. Clipped copies
    // are not cut; they count the rectangles that survive.
    if (!m_copy.clipRect) return m_copy.RectCount() * T2dNumSplitSubRects();

    uint32_t count = 0;
    for (uint32_t i = 0; i < m_copy.RectCount(); i++)
        count += DrawRect(m_copy.srcRects[i], m_copy.dstRects[i]).has_value();
    return count;
}

// Cutting happens only in unscaled, unrotated copies, since scaling forces mode 3 and mode 3 has
// no bands. Source and destination can therefore advance by the same number of rows, each in the
// direction of its own origin.
void T2dCopy::WriteBands(Pm4Writer& out, uint32_t count) const
{
    const BltRect src = FirstSrcRect();
    const BltRect dst = FirstDstRect();
    const int32_t srcStep = m_copy.src->IsTopLeft() ? 1 : -1;
    const int32_t dstStep = m_copy.dst->IsTopLeft() ? 1 : -1;
    const int32_t evenShare = dst.AbsHeight() / static_cast<int32_t>(count);
    // Rounding down keeps band edges aligned, but a share smaller than the alignment would become
    // 0 and is used as it is.
    const int32_t bandRows = evenShare >= TavT2dBandAlignment ? AlignDown(evenShare, TavT2dBandAlignment) : evenShare;

    // A short first band puts the others on multiples of their height.
    int32_t rows = bandRows;
    // Adding `bandRows` before the second remainder keeps it from being negative when rows run
    // upwards. With bands of 32 and an unaligned top of 10, the first band has 22 rows and ends at
    // 32; running upwards it has 10 and ends at 0.
    if (!IsAligned(dst.top, TavT2dBandAlignment)) rows -= (dstStep * dst.top % bandRows + bandRows) % bandRows;

    BltRect srcBand = src;
    BltRect dstBand = dst;
    for (uint32_t band = 1; band <= count; band++, rows = bandRows) {
        // The last band ends exactly at the rectangle's edge and absorbs what rounding left over:
        // 100 rows in three bands of 32 become 32, 32 and 36.
        srcBand.bottom = band == count ? src.bottom : srcBand.top + srcStep * rows;
        dstBand.bottom = band == count ? dst.bottom : dstBand.top + dstStep * rows;
        out.Copy(DrawRect(srcBand, dstBand)->rect.Words());
        srcBand.top = srcBand.bottom;
        dstBand.top = dstBand.bottom;
    }
}

// The blit announces its rectangle count up front, so exactly `DrawRectCount` rectangles must
// follow, whether bands or whole ones.
void T2dCopy::WriteRects(Pm4Writer& out) const
{
    TavBeginT2dBlit(out, m_mode, DrawRectCount());
    if (const uint32_t bands = T2dNumSplitSubRects(); bands > 1) return WriteBands(out, bands);
    for (uint32_t i = 0; i < m_copy.RectCount(); i++)
        out.Copy(DrawRect(m_copy.srcRects[i], m_copy.dstRects[i])->rect.Words());
}

// Each needs a blit of its own, because the fractions of its source edges travel in a register.
void T2dCopy::WriteClippedRects(Pm4Writer& out) const
{
    for (uint32_t i = 0; i < m_copy.RectCount(); i++) {
        const auto clipped = DrawRect(m_copy.srcRects[i], m_copy.dstRects[i]);
        // Skipped rectangles are also left out of `DrawRectCount`, which keeps the size in step.
        if (!clipped) continue;
        out.Reg(TavReg::T2dSrcFractions, TavT2dSrcFractionsOf(clipped->fractions));
        TavBeginT2dBlit(out, m_mode, 1);
        out.Copy(clipped->rect.Words());
    }
}

uint32_t T2dCopy::SizeOfBuffers() const
{
    return m_device.SizeOfSetT2dSrcBuffer(m_copy.src->flags.compressed) +
           m_device.SizeOfSetT2dDstBuffer(m_copy.dst->flags.compressed);
}

// Must follow the same mode test as `WriteTextureState`. A stencil pass counts this a second time.
uint32_t T2dCopy::SizeOfTextureState() const
{
    return m_mode == TavRegT2dMode::Mode3 ? m_device.SizeOfSetT2dSrcTexture() + m_device.SizeOfSetT2dSpOutputInfo() : 0;
}

void T2dCopy::WriteTextureState(Pm4Writer& out, const TavCopySurfaces& surfaces) const
{
    if (m_mode != TavRegT2dMode::Mode3) return;
    m_device.SetT2dSrcTexture(out, surfaces.src, m_copy.flags.linearFilter, false);
    m_device.SetT2dSpOutputInfo(out, surfaces.src, surfaces.dst, m_copy.flags.blend, m_mode);
}

// The engine takes such a copy only with one rectangle.
void T2dCopy::WriteStencilPass(Pm4Writer& out) const
{
    // Starts again from the caller's surfaces, because `m_surfaces` already carries the formats of
    // the depth pass.
    TavCopySurfaces stencil(m_copy);
    stencil.UseStencilPlanes();

    // In mode 1 `imf` is fixed, so the control word of the first pass still holds. In the other
    // modes it follows from the formats, which have changed.
    if (m_mode != TavRegT2dMode::Mode1) m_device.SetT2dControl(out, Control(stencil));
    WriteTextureState(out, stencil);
    m_device.SetT2dSrcBuffer(out, stencil.src);
    m_device.SetT2dDstBuffer(out, stencil.dst);
    TavBeginT2dBlit(out, m_mode, 1);
    out.Copy(DrawRect(FirstSrcRect(), FirstDstRect())->rect.Words());
}

// Mirrors `Write` packet by packet, so a change in one needs the same change in the other. The
// render mode is counted twice, for entering and for leaving.
uint32_t T2dCopy::Size() const
{
    uint32_t size = 2 * TavT2dRenderModeSize + m_device.SizeOfSetT2dControl() +
                    (m_copy.flags.blend ? Pm4Type4Size(2) : 0) + SizeOfBuffers() +
                    m_device.SizeOfSetupT2dCscMatrix(CscMatrix()) + SizeOfTextureState() +
                    m_device.SizeOfGrasT2dPartitionCntl0();
    // Three surviving clipped rectangles cost three blits of one, each with its fractions
    // register; three unclipped ones share a single blit.
    size += m_copy.clipRect ? DrawRectCount() * (Pm4Type4Size(1) + TavT2dBlitSize(1)) : TavT2dBlitSize(DrawRectCount());
    if (HasStencilPass()) {
        size += (m_mode != TavRegT2dMode::Mode1 ? m_device.SizeOfSetT2dControl() : 0) + SizeOfTextureState() +
                SizeOfBuffers() + TavT2dBlitSize(1);
    }
    return size;
}

// All state is set before the first blit, and the stencil pass has to come before the render mode
// that ends 2D work. That pass sets only what differs and inherits the rest, such as the blend
// constant and the matrix.
void T2dCopy::Write(Pm4Writer& out) const
{
    out.Op(Pm4OpSetRenderMode, TavT2dRenderMode(m_mode));
    m_device.SetT2dControl(out, Control(m_surfaces));
    // The constant goes out twice, packed and as a float, which is why `Size` counts two
    // registers.
    if (m_copy.flags.blend) {
        const float alpha = m_copy.blend.ConstantAlpha();
        out.Reg(TavReg::T2dBlendConstant, TavBltDevice::PackBlendConstant(alpha), alpha);
    }

    m_device.SetT2dDstBuffer(out, m_surfaces.dst);
    m_device.SetupT2dCscMatrix(out, CscMatrix());
    m_device.SetT2dSrcBuffer(out, m_surfaces.src);
    WriteTextureState(out, m_surfaces);
    m_device.TavWriteGrasT2dPartitionCntl0(out, m_mode, &m_surfaces.src, m_surfaces.dst, FirstSrcRect().top,
                                           FirstDstRect().top);

    if (m_copy.clipRect) {
        WriteClippedRects(out);
    } else {
        WriteRects(out);
    }
    if (HasStencilPass()) WriteStencilPass(out);
    out.Op(Pm4OpSetRenderMode, Pm4RenderMode::EndBlit2D);
}

} // namespace

bool TavT2dIsLimitedToMode3(const TavBltDevice& device)
{
    return device.Config().createFlags.force2DMode3 || TavT2dHasOnlyMode3(device);
}

// The reasons for mode 3 are tested first, so even a raw copy leaves mode 1 when it is scaled or
// mirrored.
TavRegT2dMode TavSelectT2DCopyMode(const TavBltDevice& device, const BltExecHwCopy& copy)
{
    const BltSurface& src = *copy.src;
    const BltSurface& dst = *copy.dst;
    if (TavT2dIsLimitedToMode3(device) || IsScaledOrMirrored(copy) || NeedsTextureUnit(src, dst.format))
        return TavRegT2dMode::Mode3;

    const bool movesBits = copy.flags.raw || src.format == dst.format || Mode1Reorders(src.format, dst.format);
    if (movesBits && !copy.flags.blend && !copy.HasRop()) return TavRegT2dMode::Mode1;
    // What remains converts, blends or has a raster operation. It takes mode 3 for an unrotated
    // copy to a linear destination and mode 2 for a tiled or rotated one.
    return dst.IsLinear() && copy.rotation == ZPXROTATION::None ? TavRegT2dMode::Mode3 : TavRegT2dMode::Mode2;
}

// Size and packets come from two separately built objects, so the copy must not change between
// this call and `TavExecCopyT2D`.
uint32_t TavSizeOfExecCopyT2D(const TavBltDevice& device, const BltExecHwCopy& copy)
{
    return T2dCopy(device, copy).Size();
}

void TavExecCopyT2D(const TavBltDevice& device, const BltExecHwCopy& copy, Pm4Writer& out)
{
    T2dCopy(device, copy).Write(out);
}
