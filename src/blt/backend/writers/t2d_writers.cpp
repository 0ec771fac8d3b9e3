// TavBltDevice: the registers and rectangles of the 2D engine.
#include "blt/backend/device.h"

#include "common/channel_codecs.h"
#include "common/format_table.h"

#include <algorithm>
#include <utility>

namespace {

// Used when the setup bits give a max2DSlices of zero, which T2dBandCount reads as no limit
// stated.
constexpr uint32_t DefaultMaxBands = 16;
// Lower bound on the average band height. T2dBandCount splits no finer than this, though a
// rectangle with fewer rows still gets one band.
constexpr uint32_t MinBandRows = TavT2dBandAlignment;
constexpr uint32_t FillBandRows = 32;

// The setup variant whose 2D engine needs a matrix to turn RGB into luminance.
constexpr uint32_t SetupVariantWithLuminanceMatrix = 3;

// A format counts by its widest component, so one with 10-bit colour and 2-bit alpha gives 10.
uint32_t WidestChannel(_ZPXPIXELFORMAT format) { return std::ranges::max(ZpxGetFormatInfo(format).componentBits); }

// Which of the components Y, Cb and Cr a write to one plane leaves alone.
uint32_t PlaneSelect(_ZPXPIXELFORMAT format, uint32_t plane)
{
    // The bits combine into a mask of what to preserve. For NV12, plane 1 gives 1, so luma stays,
    // and plane 0 gives 2 | 4 = 6, so chroma stays.
    enum : uint32_t { Y = 1, Cb = 2, Cr = 4 };
    switch (format) {
    case ZPX_FORMAT_NV12:
    case ZPX_FORMAT_NV12_ALT:
    case ZPX_FORMAT_YCrCb_420_SP:
    case ZPX_FORMAT_YCrCb_420_SP_ALT: return plane == 1 ? Y : Cb | Cr;
    case ZPX_FORMAT_G8_B8_R8_3PLANE_420_UNORM:
    case ZPX_FORMAT_YV12: return plane == 2 ? Y | Cb : plane == 1 ? Y | Cr : Cb | Cr;
    // Other formats mask nothing, whatever plane was asked for.
    default: return 0;
    }
}

// The plane that the hardware takes as number `index`; zeros where the format has none.
BltPlane PlaneOrNone(const BltSurface& surface, uint32_t index)
{
    // The index is tested first, so TavHardwarePlane is asked only for planes that the format has.
    return index < ZpxPlaneCount(surface.format) ? TavHardwarePlane(surface, index) : BltPlane{};
}

// The register positions that differ between source and destination, so that WriteSurface can
// serve both.
struct SurfaceRegs {
    TavReg info;
    TavReg rasterInfo;
    TavReg flagBuffer;
};

void WriteSurface(Pm4Writer& out, const SurfaceRegs& regs, const BltSurface& surface, const TavT2dSurfaceInfo& info)
{
    const BltPlane& first = surface.planes[0];
    const BltPlane second = PlaneOrNone(surface, 1);
    // The values fill consecutive registers from regs.info on, so their order is fixed. Planes 1
    // and 2 are written even when the format lacks them, because the zeros replace what an earlier
    // multi-planar surface left there.
    out.Reg(regs.info, info, TavSurfaceAddress(first.gpuAddress), TavT2dSurfaceSize(first.pitch, surface.height),
            TavSurfaceAddress(second.gpuAddress), TavPitch<10>(second.pitch),
            TavSurfaceAddress(PlaneOrNone(surface, 2).gpuAddress));
    out.Reg(regs.rasterInfo, info);
    // For an uncompressed surface the flag buffer registers keep their previous contents.
    if (surface.flags.compressed) TavWriteT2dFlagBuffer(out, regs.flagBuffer, first);
}

// Picks the intermediate by the destination alone; the source's width plays no part. It is reached
// when either side is an integer format, so the destination may still be a non-integer one.
TavT2dImf IntegerImf(_ZPXPIXELFORMAT dst)
{
    // With a widest component of 10 bits these two would otherwise get Int16 from the last line.
    const bool alwaysWide = IsAnyOf(dst, ZPX_FORMAT_A2R10G10B10_UINT_PACK32, ZPX_FORMAT_A2R10G10B10_SINT_PACK32);
    // A non-integer destination also takes Int32. Among the others, a widest component of 32 bits
    // gives Int32, 16 gives Int16 and 8 gives Int8.
    if (!ZpxIsInteger(dst) || alwaysWide || WidestChannel(dst) > 16) return TavT2dImf::Int32;
    return WidestChannel(dst) > 8 ? TavT2dImf::Int16 : TavT2dImf::Int8;
}

// The table is indexed by the raw values of TavT2dMacroType, so its rows and columns must follow
// the order of that enum, and a new class needs both a row and a column.
TavT2dImf NonIntegerImf(TavT2dMacroType src, TavT2dMacroType dst, bool blend, TavRegT2dMode mode)
{
    using enum TavT2dImf;
    // By the destination's class, then the source's.
    static constexpr TavT2dImf Table[7][7] = {
        {Snorm8, Float32, Float32, Snorm8, Snorm8, Float32, Float32},
        {Float32, Unorm8, Unorm8, Unorm8, Unorm8, Unorm8, Unorm8},
        {Float32, Srgb8, Srgb8, Srgb8, Srgb8, Unorm8, Unorm8},
        {Float16, Float16, Float16, Float16, Float16, Unorm8, Unorm8},
        {Float32, Float32, Float32, Float32, Float32, Unorm8, Unorm8},
        {Float32, Srgb8, Srgb8, Srgb8, Srgb8, Unorm8, Unorm8},
        {Float32, Unorm8, Unorm8, Unorm8, Unorm8, Unorm8, Unorm8},
    };
    // An sRGB source in Mode2 is settled here, ahead of both the table and the blend rule below.
    if (mode == TavRegT2dMode::Mode2 && src == TavT2dMacroType::Srgb)
        return IsAnyOf(dst, TavT2dMacroType::Snorm8, TavT2dMacroType::YCbCr) ? Float32 : Srgb8;

    // Blending happens on linear values.
    const TavT2dImf imf = Table[ToUnderlying(dst)][ToUnderlying(src)];
    // Srgb8 would put encoded values in an 8-bit format, so a blend moves to Float16, for which
    // SetT2dSpOutputInfo also leaves the srgb bit clear.
    return blend && imf == Srgb8 ? Float16 : imf;
}

// Unorm8 and Srgb8 share the default format; the srgb bit in SetT2dSpOutputInfo tells them apart.
// The integer intermediates have no case here, since that method takes the destination's own
// format for them.
TavFormatCode FormatOfImf(TavT2dImf imf)
{
    switch (imf) {
    case TavT2dImf::Snorm8: return TavFormatRgba8Snorm;
    case TavT2dImf::Float16: return TavFormatRgba16Float;
    case TavT2dImf::Float32: return TavFormatRgba32Float;
    default: return TavFormatRgba8Unorm;
    }
}

// Two's complement in `bits` bits, halves rounded away from zero.
uint32_t ToFixed(double value, uint32_t bits)
{
    // The mask strips the sign extension, which would otherwise spill into the neighbouring field
    // of a packed word. For example, -1024 in 13 bits becomes 8192 - 1024 = 7168.
    return static_cast<uint32_t>(RoundToSigned(value, bits)) & LowBits(bits);
}

// Passes a rectangle of zero height, so the result is the same whichever of its two edges ends up
// on top.
int32_t MemoryRow(const BltSurface& surface, int32_t y) { return surface.InMemoryRows({0, y, 0, y}).top; }

// The stretch of one axis of the destination that survives clipping, measured from the edge where the source starts.
struct AxisSpan {
    int32_t begin;
    int32_t end;
    int32_t length; // unclipped

    // Measures the same stretch from the opposite edge. With length 100, the span 10 to 30 becomes
    // 70 to 90, so begin still comes before end.
    AxisSpan Reversed() const { return {length - end, length - begin, length}; }
};

// Scales both ends of a destination span into source coordinates, as a whole pixel plus a
// remainder in 1/256 of a pixel. The span's length is a divisor and must not be zero.
void MapAxis(const AxisSpan& span, int32_t srcStart, int32_t srcLength, std::array<int32_t*, 2> edges,
             std::array<int32_t*, 2> fractions)
{
    // The unclipped length is used, so clipping changes which part of the source is read but not
    // the scale. A negative source length gives a negative scale, and the edges then run backwards
    // from srcStart.
    const float scale = static_cast<float>(srcLength) / static_cast<float>(span.length);
    for (uint32_t i = 0; i < 2; i++) {
        // With a source of 20 pixels over a destination of 80, the scale is 0.25. A begin of 9
        // gives the offset 2.25, hence whole pixel 2 and fraction 64.
        const float offset = static_cast<float>(i == 0 ? span.begin : span.end) * scale;
        const int32_t whole = SaturateToSigned(offset, 32);
        *edges[i] = srcStart + whole;
        *fractions[i] = SaturateToSigned((offset - static_cast<float>(whole)) * 256, 32);
    }
}

// The class of each format that is neither sRGB nor YCbCr, for the 2D engine's conversions. Formats without a row are
// of class Other.
struct MacroClass {
    // This default is what a lookup yields for a format without a row.
    TavT2dMacroType type = TavT2dMacroType::Other;
    bool onlyInVariant = false; // Other unless the client asked for the alternative texture formats

    // RowsOf needs this to count rows by their whole entry, so that AsFloat16 and
    // AsFloat16InVariant are counted apart.
    constexpr bool operator==(const MacroClass&) const = default;
};

constexpr MacroClass AsSnorm8 = {TavT2dMacroType::Snorm8};
constexpr MacroClass AsUnorm8 = {TavT2dMacroType::Unorm8};
constexpr MacroClass AsFloat16 = {TavT2dMacroType::Float16};
constexpr MacroClass AsFloat16InVariant = {TavT2dMacroType::Float16, true};

constexpr ZpxFormatRow<MacroClass> MacroClassRows[] = {
    {ZPX_FORMAT_R8G8B8A8_SNORM, AsSnorm8},
    {ZPX_FORMAT_R8G8_SNORM, AsSnorm8},
    {ZPX_FORMAT_R8_SNORM, AsSnorm8},
    {ZPX_FORMAT_R8G8B8X8_SNORM, AsSnorm8},
    {ZPX_FORMAT_R8G8B8_SNORM, AsSnorm8},
    {ZPX_FORMAT_R8X8_SNORM, AsSnorm8},
    {ZPX_FORMAT_R8G8B8A8_UNORM, AsUnorm8},
    {ZPX_FORMAT_R8G8_UNORM, AsUnorm8},
    {ZPX_FORMAT_R8_UNORM, AsUnorm8},
    {ZPX_FORMAT_A8_UNORM, AsUnorm8},
    {ZPX_FORMAT_R1_UNORM, AsUnorm8},
    {ZPX_FORMAT_R8G8_B8G8_UNORM, AsUnorm8},
    {ZPX_FORMAT_G8R8_G8B8_UNORM, AsUnorm8},
    {ZPX_FORMAT_B5G6R5_UNORM, AsUnorm8},
    {ZPX_FORMAT_B5G5R5A1_UNORM, AsUnorm8},
    {ZPX_FORMAT_B8G8R8A8_UNORM, AsUnorm8},
    {ZPX_FORMAT_B8G8R8X8_UNORM, AsUnorm8},
    {ZPX_FORMAT_B4G4R4A4_UNORM, AsUnorm8},
    {ZPX_FORMAT_L8_UNORM, AsUnorm8},
    {ZPX_FORMAT_R8G8B8X8_UNORM, AsUnorm8},
    {ZPX_FORMAT_R8G8B8_UNORM, AsUnorm8},
    {ZPX_FORMAT_R4G4B4A4_UNORM_PACK16, AsUnorm8},
    {ZPX_FORMAT_R5G5B5A1_UNORM_PACK16, AsUnorm8},
    {ZPX_FORMAT_A8R8G8B8_UNORM, AsUnorm8},
    {ZPX_FORMAT_X8R8G8B8_UNORM, AsUnorm8},
    {ZPX_FORMAT_B5G5R5X1_UNORM, AsUnorm8},
    {ZPX_FORMAT_L8A8_UNORM, AsUnorm8},
    {ZPX_FORMAT_B5G6R5_UNORM_PACK16, AsUnorm8},
    {ZPX_FORMAT_RGBA_5551, AsUnorm8},
    {ZPX_FORMAT_RGBA_4444, AsUnorm8},
    {ZPX_FORMAT_R5G5B5X1_UNORM, AsUnorm8},
    {ZPX_FORMAT_A8B8G8R8_UNORM, AsUnorm8},
    {ZPX_FORMAT_B8G8R8_UNORM, AsUnorm8},
    {ZPX_FORMAT_B4G4R4A4_UNORM_PACK16, AsUnorm8},
    {ZPX_FORMAT_B5G5R5A1_UNORM_PACK16, AsUnorm8},
    {ZPX_FORMAT_R16G16B16A16_FLOAT, AsFloat16},
    {ZPX_FORMAT_R11G11B10_FLOAT, AsFloat16},
    {ZPX_FORMAT_R16G16_FLOAT, AsFloat16},
    {ZPX_FORMAT_R16_FLOAT, AsFloat16},
    {ZPX_FORMAT_R9G9B9E5_SHAREDEXP, AsFloat16},
    {ZPX_FORMAT_R10G10B10_XR_BIAS_A2_UNORM, AsFloat16},
    {ZPX_FORMAT_R16G16B16X16_FLOAT, AsFloat16},
    {ZPX_FORMAT_R16G16B16_FLOAT, AsFloat16},
    {ZPX_FORMAT_R10G10B10A2_SNORM_REVERSED, AsFloat16},
    {ZPX_FORMAT_A2B10G10R10_SNORM_PACK32, AsFloat16},
    {ZPX_FORMAT_L16A16_FLOAT, AsFloat16},
    {ZPX_FORMAT_L16_FLOAT, AsFloat16},
    {ZPX_FORMAT_A16_FLOAT, AsFloat16},
    {ZPX_FORMAT_R10G10B10A2_UNORM, AsFloat16InVariant},
    {ZPX_FORMAT_R10G10B10A2_UNORM_REVERSED, AsFloat16InVariant},
    {ZPX_FORMAT_R10G10B10X2_UNORM, AsFloat16InVariant},
    {ZPX_FORMAT_A2R10G10B10_UNORM_PACK32, AsFloat16InVariant},
};

using MacroClassRow = ZpxFormatRow<MacroClass>;

constexpr auto RowsOf(MacroClass macro) { return std::ranges::count(MacroClassRows, macro, &MacroClassRow::entry); }
static_assert(std::ranges::is_sorted(MacroClassRows, {},
                                     [](const MacroClassRow& row) {
                                         // Pairs compare by type first and then by the flag, with
                                         // false before true, so the rows that depend on the
                                         // variant must close the Float16 group.
                                         return std::pair(row.entry.type, row.entry.onlyInVariant);
                                     }),
              "grouped by class, in the order of TavT2dMacroType");
// Adding or moving a row means changing these counts as well.
static_assert(RowsOf(AsSnorm8) == 6 && RowsOf(AsUnorm8) == 29 && RowsOf(AsFloat16) == 13 &&
              RowsOf(AsFloat16InVariant) == 4);
// The four groups add up to 6 + 29 + 13 + 4 = 52, so a row with any other entry fails here even
// though the counts above still hold.
static_assert(std::size(MacroClassRows) == 52);

constexpr ZpxFormatTable MacroClasses(MacroClassRows);

} // namespace

// One value goes to both registers, which keeps the engine and its rasterizer side in agreement.
void TavBltDevice::SetT2dControl(Pm4Writer& out, const TavT2dControl& control)
{
    out.Reg(TavReg::T2dControl, control);
    out.Reg(TavReg::T2dRasterControl, control);
}

void TavBltDevice::SetT2dSrcBuffer(Pm4Writer& out, const BltSurface& src) const
{
    WriteSurface(out, {TavReg::T2dSrcInfo, TavReg::T2dRasterSrcInfo, TavReg::T2dSrcFlagBuffer}, src,
                 TavT2dSurfaceInfoOf(src, FormatVariant()));
}

// Without a plane, planeSelect stays as TavT2dSurfaceInfoOf set it. With one, the surface keeps
// its multi-planar format and the mask confines the write to that plane's components.
void TavBltDevice::SetT2dDstBuffer(Pm4Writer& out, const BltSurface& dst, std::optional<uint32_t> plane) const
{
    TavT2dSurfaceInfo info = TavT2dSurfaceInfoOf(dst, FormatVariant());
    if (plane) info.planeSelect = PlaneSelect(dst.format, *plane);
    WriteSurface(out, {TavReg::T2dDstInfo, TavReg::T2dRasterDstInfo, TavReg::T2dDstFlagBuffer}, dst, info);
}

// The counterpart of SetT2dSrcBuffer for reading the source through the texture path, which adds
// filtering and resolving.
void TavBltDevice::SetT2dSrcTexture(Pm4Writer& out, const BltSurface& src, bool linearFilter, bool resolve) const
{
    // A surface in gmem is read in plain RGBA order, whatever component order its format has in
    // memory. The second pitch is zero for a format with a single plane.
    TavT2dSrcTexture texture = {
        .info = {.format = TavZpxFormatToTpFormat(src.format, FormatVariant()),
                 .tile = TavTileCodeOf(src),
                 .swap = src.flags.gmem ? TavSwapRgba : TavTextureSwap(src.format),
                 .flagBuffer = src.flags.compressed,
                 .srgb = ZpxIsSrgb(src.format)},
        .sampleCode = TavSampleCode(src.samples),
        .linearFilter = linearFilter,
        .resolve = resolve,
        .width = src.width,
        .height = src.height,
        .pitch = src.planes[0].pitch,
        .plane1Pitch = PlaneOrNone(src, 1).pitch,
    };
    // The bound keeps the index inside planeAddresses, and entries beyond the format's planes keep
    // their initial value.
    for (uint32_t plane = 0; plane < std::min(ZpxPlaneCount(src.format), BltMaxPlanes); plane++)
        texture.planeAddresses[plane] = TavTextureAddress(src, plane);
    out.Reg(TavReg::T2dSrcTexture, texture);
}

TavT2dMacroType TavBltDevice::TavZpxFormatToT2dMacroType(_ZPXPIXELFORMAT format) const
{
    // These two classes are tested before the lookup because the table has no rows for them; such
    // a format would come out as Other.
    if (ZpxIsSrgb(format)) return TavT2dMacroType::Srgb;
    if (ZpxIsYCbCr(format)) return TavT2dMacroType::YCbCr;

    const MacroClass macro = MacroClasses[format];
    // R10G10B10A2_UNORM, for instance, is Float16 with the alternative texture formats and Other
    // without them.
    return macro.onlyInVariant && !FormatVariant() ? TavT2dMacroType::Other : macro.type;
}

TavT2dImf TavBltDevice::TavT2dGetIMF(_ZPXPIXELFORMAT src, _ZPXPIXELFORMAT dst, bool blend, TavRegT2dMode mode) const
{
    // One integer side is enough to leave the class table, which has no integer results.
    if (ZpxIsInteger(src) || ZpxIsInteger(dst)) return IntegerImf(dst);
    return NonIntegerImf(TavZpxFormatToT2dMacroType(src), TavZpxFormatToT2dMacroType(dst), blend, mode);
}

void TavBltDevice::SetT2dSpOutputInfo(Pm4Writer& out, const BltSurface& src, const BltSurface& dst, bool blend,
                                      TavRegT2dMode mode) const
{
    const uint32_t channelBits = WidestChannel(src.format);
    // Requires identical formats, not just equal widths. The lower bound excludes formats that
    // report no component widths.
    const bool sameNarrowFormat = src.format == dst.format && channelBits >= 1 && channelBits <= 9;
    const bool integer = ZpxIsInteger(src.format) || ZpxIsInteger(dst.format);
    const TavT2dImf imf = TavT2dGetIMF(src.format, dst.format, blend, mode);
    // An integer copy outputs in the destination's own colour format, because FormatOfImf would
    // turn an integer intermediate into RGBA8 unorm.
    const TavFormatCode format = integer ? TavZpxFormatToRbColorFormat(dst.format, FormatVariant()) : FormatOfImf(imf);

    out.Reg(TavReg::T2dSpOutputInfo, TavT2dSpOutputInfo{.sameNarrowFormat = sameNarrowFormat,
                                                        .signedInteger = ZpxIsSint(src.format),
                                                        .unsignedInteger = ZpxIsUint(src.format),
                                                        .format = format,
                                                        .srgb = imf == TavT2dImf::Srgb8});
}

// Returns null when no conversion is needed, which SetupT2dCscMatrix accepts and answers by
// writing nothing. Encoding and range come from whichever side is YCbCr; when both are, no matrix
// is chosen.
const TavCscMatrix* TavBltDevice::TavT2dGetCscMatrix(const BltSurface& src, const BltSurface& dst) const
{
    const bool fromYCbCr = ZpxIsYCbCr(src.format);
    const bool toYCbCr = ZpxIsYCbCr(dst.format);
    if (toYCbCr && !fromYCbCr) return TavRgbToYCbCrMatrix(dst.ycbcrEncoding, dst.flags.fullRange);
    if (fromYCbCr && !toYCbCr) return TavYCbCrToRgbMatrix(src.ycbcrEncoding, src.flags.fullRange);

    const bool toLuminance =
        dst.format == ZPX_FORMAT_L8_UNORM && IsAnyOf(src.format, ZPX_FORMAT_RGBA_4444, ZPX_FORMAT_B4G4R4A4_UNORM,
                                                     ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_B8G8R8A8_UNORM);
    return toLuminance && Config().setupVariant == SetupVariantWithLuminanceMatrix ? &TavIdentityCscMatrix : nullptr;
}

void TavBltDevice::SetupT2dCscMatrix(Pm4Writer& out, const TavCscMatrix* matrix)
{
    if (!matrix) return;

    // Coefficients are in 1/1024, offsets in eighths of an 8-bit step.
    const auto coefficient = [](double value) { return ToFixed(value * 1024, 13); };
    // An offset of 16/255 becomes 16 * 8 = 128, and a coefficient of 1.0 becomes 1024.
    const auto offset = [](double value) { return ToFixed(value * 255 * 8, 14); };
    // Three rows of four values, packed two to a word, fill exactly these six registers. The count
    // has to match what the loop emits.
    out.BeginReg(TavReg::T2dCscMatrix, 6);
    for (const float* row = matrix->data(); row != matrix->data() + matrix->size(); row += 4)
        out.Words(TavPair16(coefficient(row[0]), coefficient(row[1])), TavPair16(coefficient(row[2]), offset(row[3])));
}

void TavBltDevice::TavWriteGrasT2dPartitionCntl0(Pm4Writer& out, TavRegT2dMode mode, const BltSurface* src,
                                                 const BltSurface& dst, int32_t srcY, int32_t dstY)
{
    // Outside Mode1 the two bits depend on nothing else: bit3 is false and bit0 keeps its default.
    const bool mode1 = mode == TavRegT2dMode::Mode1;
    const bool srcCompressed = src && src->flags.compressed;
    // Rows are compared as they lie in memory, so surfaces with different origins compare
    // correctly. Source row 2 and destination row 10 differ by 8 and are in phase; rows 3 and 10
    // are not. Without a source, the destination row alone decides.
    const bool rowsInPhase = IsAligned(MemoryRow(dst, dstY) - (src ? MemoryRow(*src, srcY) : 0), 4);

    TavT2dPartitionControl control;
    if (!mode1 || ZpxBytesPerElement(dst.format) != 4 || !dst.IsMacrotiled()) {
        control.bit3 = mode1 && !srcCompressed && !dst.flags.compressed;
    } else if (rowsInPhase) {
        // The only case that clears bit0 explicitly.
        control = {.bit0 = false, .bit3 = true};
    } else {
        control.bit3 = !(srcCompressed && dst.flags.compressed);
    }
    out.Reg(TavReg::T2dPartitionControl, control);
}

// Clips the destination, moves the source edges to match and packs both. An empty result means
// that nothing is left to draw. Without a srcRect the source fields stay at their defaults, and
// with one args.src must be set.
std::optional<TavBltDevice::T2dClippedRect> TavBltDevice::SetupT2dDrawRect(const T2dDrawRectArgs& args)
{
    const BltRect dst = args.dst->InMemoryRows(*args.dstRect);
    // The clip rectangle is compared with the destination after its conversion, so it must already
    // be in memory rows.
    const bool clips = args.clipRect && *args.clipRect != dst;
    BltRect kept = dst;
    if (clips && !BltGetRectIntersection(dst, *args.clipRect, &kept)) return std::nullopt;

    T2dClippedRect result;
    TavRegT2dDrawRect& rect = result.rect;
    if (args.srcRect) {
        const BltRect src = args.src->InMemoryRows(*args.srcRect);
        TavSetT2dDrawRectSrc(rect, clips ? AdjustT2dDrawRectSrc(src, dst, kept, args.rotation, result.fractions) : src);
        // Only marks the edge as having a fraction; the amounts go back to the caller in
        // result.fractions. This must follow TavSetT2dDrawRectSrc, which sets the fields being
        // added to. Without clipping the fractions are not touched.
        if (result.fractions.left != 0) rect.srcX0 += TavRegT2dDrawRect::HasFraction;
        if (result.fractions.top != 0) rect.srcY0 += TavRegT2dDrawRect::HasFraction;
        if (result.fractions.right != 0) rect.srcX1 += TavRegT2dDrawRect::HasFraction;
        if (result.fractions.bottom != 0) rect.srcY1 += TavRegT2dDrawRect::HasFraction;
    }
    // Halving comes after clipping, so the destination and the clip are both given at full size.
    // Edges 10 and 21 become 5 and 10, since the division drops the remainder.
    TavSetT2dDrawRectDst(rect,
                         args.halve ? BltRect{kept.left / 2, kept.top / 2, kept.right / 2, kept.bottom / 2} : kept);
    return result;
}

BltRect TavBltDevice::AdjustT2dDrawRectSrc(const BltRect& srcRect, const BltRect& dstRect, const BltRect& clippedDst,
                                           ZPXROTATION rotation, BltRect& fractions)
{
    // Both spans are relative to the destination's own corner, so its position on the surface
    // drops out.
    const AxisSpan across = {clippedDst.left - dstRect.left, clippedDst.right - dstRect.left, dstRect.Width()};
    const AxisSpan down = {clippedDst.top - dstRect.top, clippedDst.bottom - dstRect.top, dstRect.Height()};
    // What the source's x and y run along, by rotation.
    const AxisSpan axes[4][2] = {
        {across, down}, {down, across.Reversed()}, {across.Reversed(), down.Reversed()}, {down.Reversed(), across}};
    // Take index 1, a destination of 100 by 50 and 20 columns clipped off the left. Across is 20
    // to 100, reversed 0 to 80, so a source of 50 by 100 keeps its full width and rows 0 to 80.
    // The modulo folds higher rotation values onto these four rows.
    const auto& [x, y] = axes[ToUnderlying(rotation) % 4];

    BltRect result;
    MapAxis(x, srcRect.left, srcRect.Width(), {&result.left, &result.right}, {&fractions.left, &fractions.right});
    MapAxis(y, srcRect.top, srcRect.Height(), {&result.top, &result.bottom}, {&fractions.top, &fractions.bottom});
    return result;
}

// Takes the smallest of three bounds: bands of bandRows rows, the configured limit, and the
// minimum band height. With bandRows at 32, 100 rows give at most 4 bands. A height of zero gives
// zero bands.
uint32_t TavBltDevice::T2dBandCount(uint32_t height, uint32_t bandRows) const
{
    const uint32_t limit = Config().setupBits.max2DSlices;
    return std::min(
        {DivRoundUp(height, bandRows), limit != 0 ? limit : DefaultMaxBands, std::max(height / MinBandRows, 1u)});
}

uint32_t TavBltDevice::T2dFillBandCount(const BltSurface& dst, const BltRect& rect) const
{
    // Widened to 64 bits before multiplying, since the product of two 32-bit extents can overflow.
    // AbsHeight also covers rectangles whose rows run upwards.
    const int64_t pixels = int64_t{rect.Width()} * rect.AbsHeight();
    // Only linear destinations are split, and an area exactly at the limit still goes out as one
    // band.
    const bool banded = dst.IsLinear() && pixels > int64_t{MaxUnbandedT2dPixels};
    return banded ? T2dBandCount(static_cast<uint32_t>(rect.AbsHeight()), FillBandRows) : 1;
}
