// Copies on the 3D engine: the destination rectangles are drawn with a program that reads the source.
#include "blt/backend/copy/copy.h"
#include "blt/backend/copy/copy_constants.h"
#include "blt/backend/copy/copy_formats.h"
#include "blt/backend/engines.h"
#include "blt/core/pixels/conversions.h"
#include "common/result.h"

namespace {

// ---- The program ----

// A compressed surface cannot be read under another format, so its copy is never raw.
bool MovesRawBits(const BltSurface& src, const BltSurface& dst, bool raw)
{
    return raw && !src.flags.compressed && !dst.flags.compressed;
}

// Only a stencil source into packed D24_UNORM_S8_UINT needs the depth variant. Any other pair,
// S8_UINT into S8_UINT included, draws with the general program.
TavBltShaderProgram UnalignedSrcProgram(const BltSurface& src, const BltSurface& dst)
{
    const bool stencilIntoDepth = src.format == ZPX_FORMAT_S8_UINT && dst.format == ZPX_FORMAT_D24_UNORM_S8_UINT;
    return stencilIntoDepth ? TavBltShaderProgramUnalignedSrcDepth : TavBltShaderProgramUnalignedSrc;
}

// The source is taken by value because the override below rewrites its format, and the choice must
// follow the format that the buffer will store. D32_FLOAT becomes R32_FLOAT and gets the float
// program, while S8_UINT becomes R8_UINT and gets the unsigned one.
TavBltShaderProgram UnalignedDstProgram(BltSurface src)
{
    // This test must come before the override, which turns D24_UNORM_S8_UINT into R32_UINT and
    // would lead to the Uint program.
    if (src.format == ZPX_FORMAT_D24_UNORM_S8_UINT) return TavBltShaderProgramUnalignedDstDepth;

    TavOverrideFormatUnalignedDstCopy(src, nullptr);
    if (ZpxIsUint(src.format)) return TavBltShaderProgramUnalignedDstUint;
    return ZpxIsSint(src.format) ? TavBltShaderProgramUnalignedDstSint : TavBltShaderProgramUnalignedDst;
}

// A raw copy still encodes when either surface is compressed, because it then counts as a
// conversion and not as a move of bits.
bool EncodesSrgb(const BltSurface& src, const BltSurface& dst, bool raw)
{
    return dst.format == ZPX_FORMAT_R8_SRGB && !MovesRawBits(src, dst, raw);
}

// The order of the tests decides. Multisampled sources come first, so they never reach the integer
// programs. Raw copies come before the integer tests because SubstituteFormats replaces their
// formats: a raw R8G8B8A8_UINT copy onto the same format is bound as R8G8B8A8_UNORM on both sides
// and needs the plain program.
TavBltShaderProgram PlainProgram(const BltSurface& src, const BltSurface& dst, bool raw)
{
    const bool srgb = EncodesSrgb(src, dst, raw);
    if (src.samples > 1) return srgb ? TavBltShaderProgramCopyMsaaR8Srgb : TavBltShaderProgramCopyMsaa;
    if (MovesRawBits(src, dst, raw)) return TavBltShaderProgramCopy;
    if (ZpxIsUint(src.format) && ZpxIsUint(dst.format)) return TavBltShaderProgramCopyUint;
    if (ZpxIsSint(src.format) && ZpxIsSint(dst.format)) return TavBltShaderProgramCopySint;
    return srgb ? TavBltShaderProgramCopyR8Srgb : TavBltShaderProgramCopy;
}

// ---- The packets ----

// A packed depth and stencil is copied as four bytes; these are the bytes of the component.
uint32_t GetBltCopyColorMask(BltCopyComponent component, _ZPXPIXELFORMAT format)
{
    // Stencil sits in the last byte of D24_UNORM_S8_UINT, which is alpha when the pixel is seen as
    // four channels, and in the first byte of S8_UINT_D24_UNORM, which is red.
    constexpr uint32_t LowByte = Bit(BltRed);
    constexpr uint32_t HighByte = Bit(BltAlpha);
    switch (component) {
    case BltCopyComponent::All: return BltAllChannels;
    case BltCopyComponent::Stencil:
        // X24_S8_UINT appears here but not under Depth, and X8_D24_UNORM_PACK32 the other way
        // round, since each holds just one of the two components.
        if (IsAnyOf(format, ZPX_FORMAT_D24_UNORM_S8_UINT, ZPX_FORMAT_X24_S8_UINT)) return HighByte;
        return format == ZPX_FORMAT_S8_UINT_D24_UNORM ? LowByte : BltAllChannels;
    case BltCopyComponent::Depth:
        if (IsAnyOf(format, ZPX_FORMAT_D24_UNORM_S8_UINT, ZPX_FORMAT_X8_D24_UNORM_PACK32))
            return BltAllChannels & ~HighByte;
        return format == ZPX_FORMAT_S8_UINT_D24_UNORM ? BltAllChannels & ~LowByte : BltAllChannels;
    }
    // A component outside the three cases writes no channel at all.
    return 0;
}

// How one side's rectangles follow its surface into another format.
struct RectConversion {
    ZpxBlockShape block = {};
    bool pixelPairs = false;

    void Apply(BltRect& rect, const BltSurface& surface) const
    {
        rect = BltRectInBlocks(rect, block, surface.origin);
        // The left edge rounds down and the right edge up, so that a pair touched by either edge
        // is copied whole: pixels 3 to 7 become elements 1 to 4, which hold pixels 2 to 7.
        if (pixelPairs) rect = {rect.left / 2, rect.top, (rect.right + 1) >> 1, rect.bottom};
    }
};

// One copy, prepared by the constructor and then either measured by Size or emitted by Write. Both
// read the same members, and each step of Write has a SizeOf counterpart that tests the same
// conditions, so a packet added to one must be added to the other. The object keeps references to
// the device and the copy, which must outlive it.
class DrawCopy {
public:
    DrawCopy(TavBltDevice& device, const BltExecHwCopy& copy);

    uint32_t Size() const;
    BltResult Write(Pm4Writer& out) const;

private:
    static constexpr uint32_t BufferUnit = 1; // the storage image of an unaligned buffer

    void CountInBlocks();
    void SubstituteFormats();
    void SelectDepthOrStencilPlane();
    BltResult ConvertRects(BltArray<BltRect>& converted, std::span<const BltRect>& rects,
                           const RectConversion& conversion, const BltSurface& surface) const;

    bool BlendsInShader() const { return m_programId == TavBltShaderProgramSpecialCopyAlt; }
    // The special programs are kept away from the blend unit, because a blend done in the shader
    // would otherwise be applied a second time.
    bool BlendsInHardware() const
    {
        return m_copy.flags.blend && !TavIsSpecialCopy(*m_copy.src, *m_copy.dst, TavSetupFlagsOf(m_copy));
    }
    // Only the two programs for R8 sRGB read the encoding's constants. The others take their own inputs where these
    // would go: the unaligned-buffer programs their buffer's, the special and YCbCr programs theirs.
    bool EncodesSrgb() const
    {
        return IsAnyOf(m_programId, TavBltShaderProgramCopyR8Srgb, TavBltShaderProgramCopyMsaaR8Srgb);
    }
    bool MasksShaderOutput() const;
    uint32_t SourceTextureCount() const { return m_copy.flags2.secondTexture ? 2 : 1; }
    uint32_t TexCoordSets() const { return BlendsInShader() ? 2 : 1; }
    // The mask follows the requested format and not the one in m_surfaces. Once D24_UNORM_S8_UINT
    // has been replaced by a plain colour format, nothing in the format tells which byte holds the
    // stencil.
    uint32_t WriteMask() const { return GetBltCopyColorMask(m_copy.component, m_copy.dst->format); }

    uint32_t SizeOfConstants() const;
    void WriteConstants(Pm4Writer& out, const TavBltShaderPgm& program) const;
    uint32_t SizeOfState() const;
    void WriteState(Pm4Writer& out, TavBltShaderPgm& program) const;
    uint32_t SizeOfBindTarget() const;
    void BindTarget(Pm4Writer& out, const TavBltShaderPgm& program, const BltSurface& dst) const;
    uint32_t SizeOfBindSource() const;
    void BindSource(Pm4Writer& out) const;

    TavBltDevice& m_device;
    const BltExecHwCopy& m_copy;
    // Chosen from the formats as requested, before the constructor body substitutes any.
    const TavBltShaderProgram m_programId;
    // These two differ from the request's flags: they are set only when a flagged side fails the
    // alignment check.
    bool m_unalignedSrc = false;
    bool m_unalignedDst = false;
    // The surfaces as they will be bound. Their formats, sizes and first planes may differ from
    // those in m_copy, so questions about the request must be put to m_copy.
    TavCopySurfaces m_surfaces;
    // Covers both sides. While it is false, the rectangles of the request are used directly and
    // the two conversions below are ignored.
    bool m_convertsRects = false;
    RectConversion m_srcRects;
    RectConversion m_dstRects;
};

DrawCopy::DrawCopy(TavBltDevice& device, const BltExecHwCopy& copy)
    : m_device(device), m_copy(copy), m_programId(Get3DCopyProgram(*copy.src, *copy.dst, TavSetupFlagsOf(copy))),
      m_surfaces(copy)
{
    // The check succeeds when each flagged side is aligned like a surface. Such a buffer is then
    // bound as an ordinary texture or colour buffer, and both members stay false.
    if (!TavCheckAlignmentOfUnalignedBuffer(*copy.src, *copy.dst, copy.flags2.unalignedSrc, copy.flags2.unalignedDst)) {
        m_unalignedSrc = copy.flags2.unalignedSrc;
        m_unalignedDst = copy.flags2.unalignedDst;
    }

    const _ZPXPIXELFORMAT src = copy.src->format;
    const _ZPXPIXELFORMAT dst = copy.dst->format;
    // A raw copy between equal formats keeps them when a surface is compressed, unless one of the
    // other conditions below asks for substitution.
    const bool rawBits = copy.flags.raw && (src != dst || !m_surfaces.AnyCompressed());
    if (rawBits || ZpxIsDepthOrStencil(src) || ZpxIsDepthOrStencil(dst) || m_unalignedSrc || m_unalignedDst) {
        // This must run before SubstituteFormats, which replaces the formats that the block shapes
        // are read from. Once a BC1 surface is called R16G16B16A16_UNORM, its 4 by 4 blocks can no
        // longer be recognised.
        if (ZpxIsCompressed(src) || ZpxIsCompressed(dst)) CountInBlocks();
        SubstituteFormats();
    }
    // Planar depth comes last, so that the format of the selected plane replaces whatever was
    // substituted above.
    if (BltIsPlanarDepth(dst)) SelectDepthOrStencilPlane();
}

// Each side keeps its own block shape. Between BC1 and R16G16B16A16_UINT, an 8 by 8 rectangle on
// the BC1 side becomes 2 by 2, while the other side's rectangle is already counted in elements.
void DrawCopy::CountInBlocks()
{
    m_convertsRects = true;
    m_srcRects.block = ZpxBlockOf(m_surfaces.src.format);
    m_dstRects.block = ZpxBlockOf(m_surfaces.dst.format);
    TavValidateCopySurfDimensions(m_surfaces.src);
    TavValidateCopySurfDimensions(m_surfaces.dst);
}

void DrawCopy::SubstituteFormats()
{
    BltSurface& src = m_surfaces.src;
    BltSurface& dst = m_surfaces.dst;
    // Both values are taken before any branch changes a format, because the branches below write
    // through src and dst.
    const bool reinterprets = m_copy.flags.raw && src.format != dst.format;
    const bool srcIsPacked = ZpxIsPacked422(src.format);

    // The shader handles the elements of an unaligned source as integers, so each side takes the
    // integer format of its own element size.
    if (m_unalignedSrc) {
        TavOverrideFormatUnalignedCopy(dst);
        TavOverrideFormatUnalignedCopy(src);
    } else if (m_unalignedDst) {
        TavOverrideFormatUnalignedDstCopy(src, &dst);
    } else if (reinterprets && m_surfaces.AnyCompressed()) {
        // Both sides take the source's format here, with signed normalized types replaced so that
        // values pass through unchanged.
        m_surfaces.SetFormats(TavFormatWithoutSnorm(src.format));
    } else if (reinterprets && srcIsPacked != ZpxIsPacked422(dst.format)) {
        // A pair of packed pixels is one element of the other surface.
        m_convertsRects = true;
        (srcIsPacked ? m_srcRects : m_dstRects).pixelPairs = true;
        (srcIsPacked ? src : dst).width /= 2;
        // Both sides take the format of the unpacked surface. A YUY2 surface 640 pixels wide
        // copied raw to R8G8B8A8_UNORM is bound as 320 elements, and its rectangle from 0 to 640
        // becomes 0 to 320.
        m_surfaces.SetFormats(srcIsPacked ? dst.format : src.format);
    } else if (reinterprets && srcIsPacked) {
        // Two different packed formats both hold two bytes per pixel, so one 16-bit element stands
        // for one pixel and the rectangles need no conversion.
        m_surfaces.SetFormats(ZPX_FORMAT_R16_UNORM);
    } else {
        // Raw formats depend on compression, so the two sides can come out different. A compressed
        // single-sampled D24_UNORM_S8_UINT gives YUVA and an uncompressed one gives
        // R8G8B8A8_UNORM; both then take YUVA, the format of the compressed side.
        m_surfaces.UseRawFormats();
        if (src.flags.compressed != dst.flags.compressed)
            m_surfaces.SetFormats(src.flags.compressed ? src.format : dst.format);
    }
}

// For a copy of all components this selects the depth plane, and Write draws the stencil plane in
// a second pass. A stencil-only copy has its planes switched here and needs no second pass.
void DrawCopy::SelectDepthOrStencilPlane()
{
    const bool asIntegers = m_copy.flags2.unalignedSrc;
    if (m_copy.component == BltCopyComponent::Stencil) {
        m_surfaces.UseStencilPlanes(asIntegers ? ZPX_FORMAT_R8_UINT : ZPX_FORMAT_R8_UNORM);
    } else {
        m_surfaces.SetFormats(asIntegers ? ZPX_FORMAT_R32_UINT : ZPX_FORMAT_R32_FLOAT);
    }
}

// Points `rects` at converted copies of themselves.
BltResult DrawCopy::ConvertRects(BltArray<BltRect>& converted, std::span<const BltRect>& rects,
                                 const RectConversion& conversion, const BltSurface& surface) const
{
    if (!m_convertsRects) return BltSuccess;

    ZEL_TRY(converted.Allocate(m_device.SysMem(), rects.size()));
    std::ranges::copy(rects, converted.begin());
    for (BltRect& rect : converted)
        conversion.Apply(rect, surface);
    // The span now points into `converted`, which must therefore live until the last draw that
    // reads it.
    rects = converted;
    return BltSuccess;
}

// Needed when a single component of a packed pixel is written from a buffer. The mask then keeps
// the shader's output to the bytes of that component.
bool DrawCopy::MasksShaderOutput() const
{
    return m_unalignedSrc && m_copy.dst->format == ZPX_FORMAT_D24_UNORM_S8_UINT &&
           IsAnyOf(m_copy.component, BltCopyComponent::Depth, BltCopyComponent::Stencil);
}

uint32_t DrawCopy::SizeOfConstants() const
{
    // The encoding's constants are counted under the same condition that WriteConstants uses to
    // load them.
    return TavSizeOfCopyInputs(m_copy, m_programId) + (EncodesSrgb() ? m_device.SizeOfLoadSrgbConstants() : 0);
}

void DrawCopy::WriteConstants(Pm4Writer& out, const TavBltShaderPgm& program) const
{
    TavWriteCopyInputs(m_device, m_copy, m_programId, program, out);
    if (EncodesSrgb()) m_device.LoadSrgbConstants(out, program);
}

uint32_t DrawCopy::SizeOfState() const
{
    return m_device.SizeOfSetupBlendState(ZpxPlaneCount(m_surfaces.dst.format), BlendsInHardware()) +
           SourceTextureCount() * m_device.SizeOfSetTextureSampler() + m_device.SizeOfRasterSetup() +
           m_device.SizeOfSetupDepthState();
}

void DrawCopy::WriteState(Pm4Writer& out, TavBltShaderPgm& program) const
{
    // Without useRop the source is written as it is. The mask comes from the request, while the
    // number of targets comes from the surface that is really bound.
    m_device.SetupBlendState(out, {.blend = BlendsInHardware() ? &m_copy.blend : nullptr,
                                   .rop = m_copy.flags.useRop ? m_copy.rop : BltRopCode::Source,
                                   .writeMask = WriteMask(),
                                   .numRenderTargets = ZpxPlaneCount(m_surfaces.dst.format)});
    for (uint32_t unit = 0; unit < SourceTextureCount(); unit++)
        m_device.SetTextureSampler(out, unit, {.linearFilter = m_copy.flags.linearFilter});

    TavBltRasterState raster = TavBltRasterState::ForTarget(m_surfaces.dst, program);
    raster.direction = TavBltDevice::DetermineCopyDirection(m_copy);
    m_device.RasterSetup(out, raster);
    m_device.SetupDepthState(out, {});
}

uint32_t DrawCopy::SizeOfBindTarget() const
{
    return m_unalignedDst ? m_device.SizeOfLoadUav() : m_device.SizeOfSetColorBuffer(m_surfaces.dst, BltLibEngine3D);
}

// The surface is a parameter because the stencil pass binds another one than m_surfaces.dst.
void DrawCopy::BindTarget(Pm4Writer& out, const TavBltShaderPgm& program, const BltSurface& dst) const
{
    if (m_unalignedDst) return m_device.LoadUav(out, BufferUnit, dst);
    m_device.SetColorBuffer(out, 0, {.program = &program, .surface = &dst});
}

uint32_t DrawCopy::SizeOfBindSource() const
{
    if (m_unalignedSrc) return m_device.SizeOfLoadUav() + (MasksShaderOutput() ? Pm4Type4Size(1) : 0);
    return SourceTextureCount() * m_device.SizeOfSetTextureResource();
}

void DrawCopy::BindSource(Pm4Writer& out) const
{
    const auto& [src, dst] = m_surfaces;
    // The source buffer uses the same unit as an unaligned destination would, which is why Write
    // refuses a copy that needs both.
    if (m_unalignedSrc) {
        m_device.LoadUav(out, BufferUnit, src);
        if (MasksShaderOutput()) m_device.SetReg(out, TavReg::RbFsOutputMasks, WriteMask());
        return;
    }

    m_device.SetTextureResource(out, 0, src, {.other = &dst, .noSwizzleAdjust = m_unalignedDst});
    // The second texture is the same surface read one slice pitch further on, so the program sees
    // two neighbouring slices at once.
    if (m_copy.flags2.secondTexture)
        m_device.SetTextureResource(out, 1, src, {.addressOffset = src.planes[0].slicePitch, .other = &dst});
}

uint32_t DrawCopy::Size() const
{
    // Conversion changes the edges of rectangles but never their number, so the request's count
    // holds for the converted ones too.
    const uint32_t draw = m_device.SizeOfExecute3DBlt({}, m_copy.RectCount(), TexCoordSets(), m_copy.scratch);
    // The second pass repeats just the texture, the target and the draw. Constants and state carry
    // over from the first and are counted once.
    const uint32_t stencilPass = m_device.SizeOfSetTextureResource() + SizeOfBindTarget() + draw;
    return SizeOfConstants() + SizeOfState() + SizeOfBindTarget() + SizeOfBindSource() +
           m_device.SizeOfSetVpcReplacementMode() + draw + (TavCopyHasStencilPass(m_copy) ? stencilPass : 0);
}

BltResult DrawCopy::Write(Pm4Writer& out) const
{
    // Everything that can fail comes before WriteConstants, so that a refused copy leaves the
    // writer untouched.
    if (m_unalignedSrc && m_unalignedDst) return BltErrorNotPossible;
    TavBltShaderPgm* program = m_device.GetShaderProgram(m_programId);
    if (!program) return BltErrorNoShaderProgram;

    // A program that blends samples the destination with the second set of coordinates.
    TavBltExecuteArgs draw = {
        .vtx = {.texCoordSets = TexCoordSets(),
                .extraTurn = m_copy.flags.flip,
                .constOffset = program->VertexConstantOffset(),
                .texRects = {m_copy.srcRects, m_copy.dstRects},
                .dstRects = m_copy.dstRects,
                .texSurface = &m_surfaces.src,
                .dstSurface = &m_surfaces.dst,
                .vec4sPerVertex = TexCoordSets(),
                .rotation = m_copy.rotation,
                .scratch = m_copy.scratch},
        .clipRect = m_copy.clipRect,
    };
    // Declared here and not in a narrower scope because `draw` refers to them in both passes.
    BltArray<BltRect> srcRects;
    BltArray<BltRect> dstRects;
    ZEL_TRY(ConvertRects(srcRects, draw.vtx.texRects[0], m_srcRects, m_surfaces.src));
    ZEL_TRY(ConvertRects(dstRects, draw.vtx.dstRects, m_dstRects, m_surfaces.dst));

    WriteConstants(out, *program);
    WriteState(out, *program);
    BindTarget(out, *program, m_surfaces.dst);
    BindSource(out);
    m_device.SetVpcReplacementMode(out, TavBltDevice::AllReplacementRegisters, m_copy.rotation);
    m_device.Execute3DBlt(out, draw);

    if (TavCopyHasStencilPass(m_copy)) {
        // A separate copy is switched to the stencil planes, since `draw` still points at the
        // surfaces in m_surfaces.
        TavCopySurfaces stencil = m_surfaces;
        stencil.UseStencilPlanes();
        m_device.SetTextureResource(out, 0, stencil.src, {.other = &stencil.dst, .noSwizzleAdjust = m_unalignedDst});
        BindTarget(out, *program, stencil.dst);
        m_device.Execute3DBlt(out, draw);
    }
    return BltSuccess;
}

} // namespace

// Get3DCopyProgram is given these flags here and the caller's own in TavSetupCopy3D. A flag that
// affects its choice must be carried over here, or the copy could draw with another program than
// the one set up.
BltSetupCopyFlags TavSetupFlagsOf(const BltExecHwCopy& copy)
{
    return {
        .ycbcrToRgb = copy.flags2.ycbcrToRgb,
        .rgbToYCbCr = copy.flags2.rgbToYCbCr,
        .unalignedSrc = copy.flags2.unalignedSrc,
        .unalignedDst = copy.flags2.unalignedDst,
        .secondTexture = copy.flags2.secondTexture,
        .blend = copy.flags.blend,
        .specialCopy = copy.flags.specialCopy,
        .colorKey = copy.flags.colorKey,
        .gdiAlphaBlend = copy.flags.gdiAlphaBlend,
        .gdiConstantAlpha = copy.flags.gdiConstantAlpha,
        .gdiPerPixelAlpha = copy.flags.gdiPerPixelAlpha,
        .raw = copy.flags.raw,
        .specialBlend = copy.flags.specialBlend,
    };
}

bool TavIsSpecialCopy(const BltSurface& src, const BltSurface& dst, const BltSetupCopyFlags& flags)
{
    return src.flags.specialCopy || dst.flags.specialCopy || flags.specialCopy || flags.specialBlend;
}

// The first match wins, so a request with several flags gets one program: an unaligned buffer
// outranks a special copy, and a second texture outranks a color key. DrawCopy and ConstantsOf
// rely on the result to decide which inputs are loaded.
TavBltShaderProgram Get3DCopyProgram(const BltSurface& src, const BltSurface& dst, const BltSetupCopyFlags& flags)
{
    // When the check fails without the source being flagged, the destination must be the unaligned
    // side.
    if (!TavCheckAlignmentOfUnalignedBuffer(src, dst, flags.unalignedSrc, flags.unalignedDst))
        return flags.unalignedSrc ? UnalignedSrcProgram(src, dst) : UnalignedDstProgram(src);
    if (TavIsSpecialCopy(src, dst, flags))
        return flags.blend || flags.specialBlend ? TavBltShaderProgramSpecialCopyAlt : TavBltShaderProgramSpecialCopy;
    if (flags.secondTexture) return TavBltShaderProgramCopySecondTexture;
    if (flags.rgbToYCbCr) return TavBltShaderProgramCopyRgbToYcbcr;
    if (flags.ycbcrToRgb)
        return src.flags.fullRange ? TavBltShaderProgramCopyYcbcrToRgbFull : TavBltShaderProgramCopyYcbcrToRgbVideo;
    if (flags.colorKey) return TavBltShaderProgramCopyVariant9;
    // All three flags are required. A request with only gdiAlphaBlend and gdiConstantAlpha falls
    // through to the plain programs.
    if (flags.gdiAlphaBlend && flags.gdiConstantAlpha && flags.gdiPerPixelAlpha)
        return TavBltShaderProgramCopyVariant10;
    return PlainProgram(src, dst, flags.raw);
}

BltResult TavSetupCopy3D(TavBltDevice& device, const BltSetupCopy& setup)
{
    // The program comes from the same function that DrawCopy uses, so the surfaces and flags given
    // here must match those of the copies that follow.
    return TavWriteProgramSetup(
        device, *setup.cursor, [&] { return device.SizeOfSetupCopy(setup); },
        Get3DCopyProgram(*setup.src, *setup.dst, setup.flags), [](Pm4Writer&, TavBltShaderPgm&) {});
}

uint32_t TavSizeOfExecCopy3D(TavBltDevice& device, const BltExecHwCopy& copy) { return DrawCopy(device, copy).Size(); }

BltResult TavExecCopy3D(TavBltDevice& device, const BltExecHwCopy& copy, Pm4Writer& out)
{
    return DrawCopy(device, copy).Write(out);
}
