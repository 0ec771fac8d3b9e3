// Fills on the GPU: of images, of their compression flags, and of their auxiliary buffers.

#include "core/objects/formats/format_utils.h"
#include "core/recording/blit/blt_emit.h"
#include "core/recording/passes/rendering_layout.h"
#include "device/device.h"
#include "diagnostics/bin_log.h"
#include "platform/settings/settings.h"

#include <optional>

namespace {

ZelHwBltEngine ReportedEngine(BltLibEngine engine)
{
    switch (engine) {
    case BltLibEngineResolve: return ZelHwBltEngine::Resolve;
    case BltLibEngineT2D: return ZelHwBltEngine::Engine2D;
    default: return ZelHwBltEngine::Engine3D;
    }
}

ZelColor ColorOf(const ZelBltColorFill& color) { return {color.color, ZelFormatUtils::ColorType(color.format)}; }

// A load operation may ask for an aspect that the format lacks; the engines would then write a plane that is not there.
bool WritesDepth(const ZelBltDepthFill& depth) { return (depth.aspect & ZelAspectDepth) && ZpxHasDepth(depth.format); }
bool WritesStencil(const ZelBltDepthFill& depth)
{
    return (depth.aspect & ZelAspectStencil) && ZelFormatUtils::StoresStencil(depth.format);
}

bool FillsColorViaDepth(const ZelSettings& settings, const ZelBltFill& fill, const ZelBltColorFill& color,
                        const ZelBltDepthFill* depth)
{
    if (!settings.FillColorViaDepth || !fill.flags.inGmem || fill.flags.force3D) return false;
    // The colour would take the place of the depth part in FillHw, so a depth fill that writes
    // anything rules it out. One that writes neither aspect does not.
    if (depth && (WritesDepth(*depth) || WritesStencil(*depth))) return false;
    if (color.srgbExempt && ZpxIsSrgb(color.format)) return false;
    // The level is looked up unchecked; FillHw has made sure by then that it exists.
    return color.resource->SubResource(color.mipLevel).tileMode == ZelTileModeTiled &&
           ZelBltLib::CanUseColorViaDepth(color);
}

void LogFill(const ZelDevice* device, const ZelBltFill& fill, const ZelBltColorFill* color,
             const ZelBltDepthFill* depth, bool colorViaDepth)
{
    // Generic, because both kinds of fill go through it. A fill that writes depth and stencil
    // gives two entries.
    const auto log = [&](const char* type, const auto& part) {
        ZEL_BIN_LOG(device, Clear, fill, type, part.resource, part.mipLevel, fill.flags.wholeBin);
    };
    if (color) log(colorViaDepth ? "ColorAsDepth" : "Color", *color);
    if (depth && WritesDepth(*depth)) log("Depth", *depth);
    if (depth && WritesStencil(*depth)) log("Stencil", *depth);
}

// The copy of one view of a fill's target in the current bin.
BltSurface GmemTwin(const ZelBltFill& fill, BltSurface surface, uint32_t view, bool inGmemFormat = false)
{
    // `surface` is a copy of the description in main memory, and what differs in the bin is
    // replaced. Both layouts are dereferenced, so a fill with inGmem must supply them.
    const ZelRenderSurfaceDesc& desc = fill.renderingLayout->surfaces[fill.attachment];
    const uint32_t elementBytes = inGmemFormat ? desc.gmemBytesPerElement : ZpxBytesPerElement(surface.format);

    surface.flags.gmem = true;
    surface.width = fill.binningLayout->binWidth;
    surface.height = fill.binningLayout->binHeight;
    surface.samples = desc.samples;
    // Holds an offset into GMEM here, not a memory address.
    surface.planes[0].gpuAddress = desc.GmemOffsetOfView(view);
    // Samples count towards the row: 4 bytes, a bin width of 256 and 4 samples make 4096. Width
    // and samples must be set before this.
    surface.planes[0].pitch = elementBytes * surface.width * surface.samples;
    if (inGmemFormat) surface.format = desc.gmemFormat;
    return surface;
}

// The two parts of a fill. Each holds the blit library's records, which describe one view at a time.

class ColorPart {
public:
    ColorPart(const ZelBltFill& fill, const ZelBltColorFill& color, BltCmdBufDesc& cursor)
        : m_fill(fill), m_target(TargetOf(fill, color)), m_baseLayer(color.baseLayer)
    {
        // Comes first because the flags and the colour below depend on the format of exec.dst.
        SelectView(*ZelViewsIn(fill.viewMask));
        exec.flags = {.wholeBin = fill.flags.wholeBin,
                      .multiPlane = ZpxIsMultiPlanar(exec.dst.format),
                      .colorInfoBit11 = color.flags.colorInfoBit11,
                      .colorInfoBit12 = color.flags.colorInfoBit12};
        exec.color = BltColorOf(color, exec.dst.format);
        exec.channelMask = color.channelMask;
        exec.rects = {&fill.rect, 1};
        exec.cursor = setup.cursor = &cursor;
    }

    void SelectView(uint32_t view)
    {
        // The records in FillHw point at `exec`, so changing it in place is enough to move the
        // fill to another view.
        ZelBltLib::SetupBltSurface(exec.dst, m_target, m_baseLayer + view);
        if (m_fill.flags.inGmem) exec.gmemDst = GmemTwin(m_fill, exec.dst, view);
    }

    ZelHwBltEngine ChooseEngine(const BltDevice& blitter, ZelHwBltEngine preference)
    {
        const ZelBltEngines engines([&](BltEngineList list) { return blitter.GetEngineSupportColorFill(list, exec); });
        // The engine named by the request counts just when the settings leave the choice open.
        if (preference == ZelHwBltEngine::Automatic) preference = m_fill.flags.colorEngine;
        exec.engine = setup.engine = engines.Choose(preference);
        return ReportedEngine(exec.engine);
    }

    BltSetupColorFill setup;
    BltExecColorFill exec;

private:
    const ZelBltFill& m_fill;
    ZelBltImage m_target;
    uint32_t m_baseLayer;
};

class DepthPart {
public:
    DepthPart(const ZelBltLib& bltLib, const ZelBltFill& fill, const ZelBltDepthFill& depth, BltCmdBufDesc& cursor)
        : m_bltLib(bltLib), m_fill(fill), m_target(TargetOf(fill, depth)), m_baseLayer(depth.baseLayer)
    {
        // A pure stencil format counts as apart too, because its surface goes into the stencil
        // record.
        const bool stencilApart =
            ZelFormatUtils::IsSplitDepthStencil(depth.format) || depth.format == ZPX_FORMAT_S8_UINT;
        // Has to precede SelectView, which reads separateStencil to decide which surfaces to
        // describe.
        exec.flags = {.wholeBin = fill.flags.wholeBin,
                      .writeDepth = WritesDepth(depth),
                      .writeStencil = WritesStencil(depth),
                      .separateStencil = WritesStencil(depth) && stencilApart};
        exec.depth = depth.depth;
        exec.stencil = depth.stencil;
        exec.rects = {&fill.rect, 1};
        exec.cursor = setup.cursor = &cursor;
        SelectView(*ZelViewsIn(fill.viewMask));
    }

    void SelectView(uint32_t view)
    {
        BltSurface surface;
        ZelBltLib::SetupBltSurface(surface, m_target, m_baseLayer + view);

        // A pure stencil target gets no depth surface. For a split format, the stencil surface is
        // derived from the depth surface, so that one is described first.
        const bool stencilOnly = surface.format == ZPX_FORMAT_S8_UINT;
        if (stencilOnly) {
            exec.stencilSurface = surface;
        } else {
            exec.depthSurface = surface;
            if (exec.flags.separateStencil) m_bltLib.SetupSeparateStencilSurface(surface, exec.stencilSurface);
        }

        if (!m_fill.flags.inGmem) return;
        if (!stencilOnly) exec.gmemDepthSurface = GmemTwin(m_fill, surface, view);
        // The stencil takes its format and element size from the attachment's GMEM description,
        // whereas depth keeps those of its own surface.
        if (exec.flags.separateStencil) exec.gmemStencilSurface = GmemTwin(m_fill, exec.stencilSurface, view, true);
    }

    ZelHwBltEngine ChooseEngine(const BltDevice& blitter, ZelHwBltEngine preference)
    {
        const ZelBltEngines engines([&](BltEngineList list) { return blitter.GetEngineSupportDepthFill(list, exec); });
        exec.engine = setup.engine = engines.Choose(preference);
        return ReportedEngine(exec.engine);
    }

    BltSetupDepthFill setup;
    BltExecDepthFill exec;

private:
    const ZelBltLib& m_bltLib;
    const ZelBltFill& m_fill;
    ZelBltImage m_target;
    uint32_t m_baseLayer;
};

// The depth fill that writes the same bits as a colour fill of two to four bytes.
ZelBltDepthFill AsDepthFill(const ZelBltColorFill& color)
{
    // Starts at zero, so that bits which a two-byte or three-byte format does not write read as
    // zero.
    uint32_t native = 0;
    ZelFormatUtils::ConvertTo(color.format, ColorOf(color), &native);
    // Undoes the scaling that a UNORM depth target applies: for 16 bits, 65535 becomes 1.0 and 0
    // stays 0.0. The division is done in double, so rounding to float comes last.
    const auto normalized = [&](uint32_t bits) {
        return static_cast<float>((native & LowBits(bits)) / static_cast<double>(LowBits(bits)));
    };

    ZelBltDepthFill depth = {
        .resource = color.resource, .mipLevel = color.mipLevel, .baseLayer = color.baseLayer, .aspect = ZelAspectDepth};
    switch (ZpxBytesPerElement(color.format)) {
    case 2:
        depth.format = ZPX_FORMAT_D16_UNORM;
        depth.depth = normalized(16);
        break;
    case 3:
        depth.format = ZPX_FORMAT_D24_UNORM;
        depth.depth = normalized(24);
        break;
    default:
        depth.format = ZPX_FORMAT_D32_FLOAT;
        // The bits are taken over as they are, so that the float written has the same pattern as
        // the colour.
        depth.depth = FloatFromBits(native);
        break;
    }
    return depth;
}

// A fill of all of a buffer that is no image of its own.
class PlainFill {
public:
    PlainFill(BltDevice& blitter, const BltSurface& surface, const BltColor& color, ZelBltCursor& cursor)
        : m_blitter(blitter), m_cursor(cursor), m_rect(BltRect::OfSize(surface.width, surface.height))
    {
        exec.color = color;
        exec.dst = surface;
        exec.dst.paddedWidth = surface.width;
        exec.dst.paddedHeight = surface.height;
        // Points into this object, which is why it cannot be copied: a copy's list would still
        // refer to the original's rectangle.
        exec.rects = {&m_rect, 1};
        exec.cursor = &cursor;
    }
    PlainFill(const PlainFill&) = delete;

    void UseFirstEngine()
    {
        // A caller that skips this keeps the engine with which the record starts.
        const ZelBltEngines engines(
            [&](BltEngineList list) { return m_blitter.GetEngineSupportColorFill(list, exec); });
        exec.engine = engines.Choose();
    }

    BltResult EmitSetup()
    {
        // Takes over the engine, so the choice must have been made before.
        const BltSetupColorFill setup = {.engine = exec.engine, .cursor = &m_cursor};
        return m_cursor.EmitSetup(m_blitter.SizeOfSetupColorFill(setup),
                                  [&] { return m_blitter.SetupColorFill(setup); });
    }

    BltExecColorFill exec;

private:
    BltDevice& m_blitter;
    ZelBltCursor& m_cursor;
    BltRect m_rect;
};

} // namespace

BltColor BltColorOf(const ZelBltColorFill& color, _ZPXPIXELFORMAT surfaceFormat)
{
    // The surface is tested first: if it is YCbCr, that decides the kind, whatever type the
    // requested format has. The words themselves pass unconverted in each case.
    if (ZpxIsYCbCr(surfaceFormat)) return {color.color, BltColorKind::YCbCr};
    switch (ZelFormatUtils::ColorType(color.format)) {
    case ZelColorTypeUint: return {color.color, BltColorKind::Uint};
    case ZelColorTypeSint: return {color.color, BltColorKind::Sint};
    default: return {color.color, BltColorKind::Float};
    }
}

void ZelBltLib::FillImage(const ZelBltFill& fill, const ZelBltColorFill* color, const ZelBltDepthFill* depth,
                          uint32_t* dwordsWritten, ZelBltEngineUsed* engineUsed, ZelBltStatus& colorStatus,
                          ZelBltStatus& depthStatus)
{
    colorStatus = depthStatus = ZelBltStatus::NotDone;
    if (dwordsWritten) *dwordsWritten = 0;

    const bool colorOnCpu = m_settings.PreferSwBltFlags & ZelPreferSwColorFill;
    const bool depthOnCpu = m_settings.PreferSwBltFlags & ZelPreferSwDepthFill;
    if (!colorOnCpu || !depthOnCpu) {
        // A part kept for the CPU is withheld from the GPU path as a null.
        FillHw(fill, colorOnCpu ? nullptr : color, depthOnCpu ? nullptr : depth, dwordsWritten, engineUsed, colorStatus,
               depthStatus);
    }
    // FillHw reports one result for both parts, even for one it was not given. With colour on the
    // CPU and depth recorded, colorStatus reads Recorded too, so without the colorOnCpu test the
    // colour fill would be lost.
    if (color && (colorOnCpu || colorStatus != ZelBltStatus::Recorded)) colorStatus = ColorFillSw(fill, *color);
    if (depth && (depthOnCpu || depthStatus != ZelBltStatus::Recorded)) depthStatus = DepthFillSw(fill, *depth);
}

void ZelBltLib::FillHw(const ZelBltFill& fill, const ZelBltColorFill* color, const ZelBltDepthFill* depth,
                       uint32_t* dwordsWritten, ZelBltEngineUsed* engineUsed, ZelBltStatus& colorStatus,
                       ZelBltStatus& depthStatus)
{
    colorStatus = depthStatus = ZelBltStatus::NotDone;
    if (dwordsWritten) *dwordsWritten = 0;
    // One missing level refuses the whole fill, before anything is written.
    if ((color && !HasLevel(TargetOf(fill, *color))) || (depth && !HasLevel(TargetOf(fill, *depth)))) return;

    BltDevice& blitter = *Blitter();
    ZelBltCursor cursor(*fill.stream);
    std::optional<ColorPart> colorPart;
    std::optional<DepthPart> depthPart;
    const bool colorViaDepth = color && FillsColorViaDepth(m_settings, fill, *color, depth);
    if (m_device->BinLog()) LogFill(m_device, fill, color, depth, colorViaDepth);
    if (colorViaDepth) {
        // The part copies what it needs from this temporary. The request's own depth fill can be
        // left out, since it writes nothing when colorViaDepth holds.
        depthPart.emplace(*this, fill, AsDepthFill(*color), cursor);
    } else {
        if (color) colorPart.emplace(fill, *color, cursor);
        if (depth) depthPart.emplace(*this, fill, *depth, cursor);
    }

    ZelBltEngineUsed unreported;
    ZelBltEngineUsed& used = engineUsed ? *engineUsed : unreported;
    BltFill records;
    bool needsStaticState = !m_settings.BltFillOption;
    if (colorPart) {
        // Under force3D the engine stays as the record starts out and nothing is reported. A
        // colour fill sent as depth reports its engine in depthStencil.
        if (!fill.flags.force3D) used.color = colorPart->ChooseEngine(blitter, m_settings.BltEngineColorFill);
        needsStaticState |= NeedsStaticState(colorPart->exec.engine);
        // The records point into the optionals, which must not be filled again from here on.
        records.colorSetup = &colorPart->setup;
        records.color = &colorPart->exec;
    }
    if (depthPart) {
        if (!fill.flags.force3D) used.depthStencil = depthPart->ChooseEngine(blitter, m_settings.BltEngineDepthFill);
        needsStaticState |= NeedsStaticState(depthPart->exec.engine);
        records.depthSetup = &depthPart->setup;
        records.depth = &depthPart->exec;
    }

    const SetBits views = ZelViewsIn(fill.viewMask);
    // For a fill of less than the whole bin no static state goes in, whatever the settings or the
    // engine ask.
    const bool withStaticState = fill.flags.wholeBin && needsStaticState;
    const BltStaticSetup staticSetup = {.flags = {.skipCacheSize = true}, .cursor = &cursor};
    // Sized by the view that the constructors selected. With 40 dwords for a view, two views and
    // 30 for the static state, this reserves 110.
    const uint32_t size = blitter.SizeOfExecFill(records) * views.Count() +
                          (withStaticState ? blitter.SizeOfStaticSetup(staticSetup) : 0);
    const BltResult result = cursor.Emit(size, [&] {
        if (withStaticState) ZEL_TRY(blitter.StaticSetup(staticSetup));
        for (const uint32_t view : views) {
            if (colorPart) colorPart->SelectView(view);
            if (depthPart) depthPart->SelectView(view);
            ZEL_TRY(blitter.ExecHwFill(records));
        }
        return BltSuccess;
    });
    if (result != BltSuccess) return;

    fill.stream->ConfirmEntries();
    // One reservation carries both parts, so they share a result; on the early returns both stay
    // NotDone, which sends FillImage to the CPU.
    colorStatus = depthStatus = ZelBltStatus::Recorded;
    if (dwordsWritten) *dwordsWritten = size;
}

bool ZelBltLib::CanUseColorViaDepth(const ZelBltColorFill& color)
{
    // These are the sizes that AsDepthFill has formats for. Each word must be zero when read as a
    // float: an integer colour of 1 has the bits of a tiny non-zero float and is refused.
    return IsAnyOf(ZpxBytesPerElement(color.format), 2u, 3u, 4u) && !color.flags.colorInfoBit11 &&
           color.channelMask == BltAllChannels &&
           std::ranges::all_of(color.color, [](uint32_t bits) { return FloatFromBits(bits) == 0.0f; });
}

void ZelBltLib::SetFastClearColor(uint32_t* words, const ZelBltColorFill& color) const
{
    const ZelFormatUtils& formats = FormatUtils();
    // The type comes from the colour's own format, while the words are packed in the format that
    // fast clears use for it.
    formats.HwColorToFastClearColor(formats.HwGetFastColorClearConvertToFormat(color.format), ColorOf(color), words);
}

ZelBltStatus ZelBltLib::FillFlagBuffer(const ZelBltFillFlag& request, uint32_t* dwordsWritten)
{
    if (dwordsWritten) *dwordsWritten = 0;

    BltSurface image;
    SetupBltSurface(image, {request.resource, request.mipLevel, request.aspect, request.surfaceFormat}, request.layer);
    const BltPlane& plane = image.planes[0];
    // No flag pitch means no flag buffer for this layer. The test also guards the division below.
    if (plane.flagPitch == 0) return ZelBltStatus::NotDone;

    BltSurface flags;
    flags.planes[0].gpuAddress = plane.flagAddress;
    // The buffer is filled as a plain image whose width is its pitch, which suits a fill format of
    // one byte per element. A size of 8192 and a pitch of 256 give 32 rows.
    flags.width = flags.planes[0].pitch = plane.flagPitch;
    flags.height = plane.flagSize / plane.flagPitch;
    flags.format = request.fillFormat;

    BltDevice& blitter = *Blitter();
    ZelBltCursor cursor(*request.stream);
    PlainFill fill(blitter, flags, {{request.value}, BltColorKind::Uint}, cursor);
    if (!request.flags.force3D) fill.UseFirstEngine();

    const auto emit = [&] {
        // Order matters: static state, then setup, then the fill that depends on both.
        if (request.flags.wholeBin && NeedsStaticState(fill.exec.engine)) ZEL_TRY(cursor.EmitStaticSetup(blitter, {}));
        ZEL_TRY(fill.EmitSetup());
        return cursor.Emit(blitter.SizeOfExecColorFill(fill.exec), [&] { return blitter.ExecHwColorFill(fill.exec); });
    };
    if (emit() != BltSuccess) return ZelBltStatus::NotDone;

    // Stays zero on the failing returns above.
    if (dwordsWritten) *dwordsWritten = cursor.Emitted();
    return ZelBltStatus::Recorded;
}

bool ZelBltLib::ResetFlagBuffer(const ZelResource& resource, uint32_t mipLevel, uint32_t layerCount,
                                ZelManagedBuf& stream)
{
    ZelBltFillFlag request = {
        .resource = &resource, .mipLevel = mipLevel, .value = ZelUncompressedFlags, .stream = &stream};
    // The request's own layer is the loop counter. A count of zero writes nothing and succeeds; a
    // failure ends the loop and leaves the later layers as they were.
    for (; request.layer < layerCount; request.layer++) {
        if (FillFlagBuffer(request) != ZelBltStatus::Recorded) return false;
    }
    return true;
}

ZelBltStatus ZelBltLib::ClearMetaSurface(const ZelBltClearMetaSurface& request)
{
    BltSurface surface;
    surface.planes[0].pitch = request.rowPitch;
    surface.planes[0].slicePitch = request.slicePitch;
    surface.width = request.width;
    surface.height = request.height;
    surface.format = request.format;
    surface.tiling = ToBltTiling(request.tileMode);

    BltDevice& blitter = *Blitter();
    ZelBltCursor cursor(*request.stream);
    // `fill` holds its own copy of the surface, so from here on the address has to be changed in
    // fill.exec.dst.
    PlainFill fill(blitter, surface, request.color, cursor);
    const SetBits views = ZelViewsIn(request.viewMask);
    const auto selectView = [&](uint32_t view) {
        // Base layer 1, view 2 and a slice pitch of 4096 land 12288 bytes past the start.
        fill.exec.dst.planes[0].gpuAddress = request.gpuAddress + (request.baseLayer + view) * request.slicePitch;
    };
    // Sets the address, which is missing from the surface above, before the engines are asked
    // about it.
    selectView(*views);
    fill.UseFirstEngine();

    const auto emit = [&] {
        // Goes in whatever the engine, unlike in FillFlagBuffer.
        ZEL_TRY(cursor.EmitStaticSetup(blitter, {.skipRegisters = !m_settings.BltResolveLoadOption}));
        ZEL_TRY(fill.EmitSetup());
        // The views differ in address alone, so the size of one stands for each, and one
        // reservation holds them together.
        return cursor.Emit(blitter.SizeOfExecColorFill(fill.exec) * views.Count(), [&] {
            for (const uint32_t view : views) {
                selectView(view);
                ZEL_TRY(blitter.ExecHwColorFill(fill.exec));
            }
            return BltSuccess;
        });
    };
    if (emit() != BltSuccess) return ZelBltStatus::NotDone;

    request.stream->ConfirmEntries();
    return ZelBltStatus::Recorded;
}
