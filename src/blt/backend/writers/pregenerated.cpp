/*
 * Fills in and emits ready-made packet sequences. Work runs in two stages over one shared block of
 * values, m_values: the setters for buffer, dimensions and rectangle record the layout when a
 * template is picked, and BltWriteToCmdBuf later patches in addresses and clear value and has the
 * class's Write emit the packets. Values stay between writes, so the setters must have run for a
 * surface of the same layout before a template is written. The Supported tests decide beforehand
 * whether a request fits what the fixed packets can express. TavBltTemplates owns one template of
 * each kind and frees them.
 */
#include "blt/backend/writers/pregenerated.h"

#include "blt/backend/engines.h"
#include "blt/backend/gmem/load_store.h"

namespace {

// Both flags must be set. A surface with only the first counts as uncompressed in the render
// control, the resolve mode and the 2D surface info.
bool IsCompressed(const BltSurface& surface) { return surface.flags.compressed && surface.flags.compressionBit2; }

// The layout of a plane is patched when a template is chosen, its addresses when the template is written.
void CopyPitches(BltPlane& plane, const BltSurface& surface)
{
    // Only plane 0 is carried over, which is enough because CanTransferFormat turns multi-planar
    // formats away and CanClearFormat turns YCbCr away.
    const BltPlane& from = surface.planes[0];
    plane.pitch = from.pitch;
    plane.slicePitch = from.slicePitch;
    plane.flagPitch = from.flagPitch;
    plane.flagSlicePitch = from.flagSlicePitch;
}

void CopyAddresses(BltPlane& plane, const BltSurface& surface)
{
    plane.gpuAddress = surface.planes[0].gpuAddress;
    plane.flagAddress = surface.planes[0].flagAddress;
}

bool CanClearFormat(_ZPXPIXELFORMAT format)
{
    // Integer formats are refused for clears only; a plain load or store moves them unchanged. In
    // the shared-exponent format the three colours hang on one exponent, so no channel has a value
    // of its own.
    return !ZpxIsYCbCr(format) && !ZpxIsInteger(format) && format != ZPX_FORMAT_R9G9B9E5_SHAREDEXP;
}

bool CanClearByResolve(const BltExecColorFill& fill, const BltSurface& target)
{
    // The resolve clears start with every channel in their clear mask and no setter narrows it, so
    // a partial mask would clear too much. An empty rectangle list passes, but two rectangles do
    // not, because a template holds one pair of corners.
    return CanClearFormat(target.format) && fill.channelMask == BltAllChannels && fill.rects.size() <= 1 &&
           target.IsTopLeft();
}

bool CanTransferFormat(_ZPXPIXELFORMAT format) { return !ZpxIsDepthOrStencil(format) && !ZpxIsMultiPlanar(format); }

bool IsSimpleMemoryClear(const BltExecDepthFill& fill)
{
    return !fill.gmemDepthSurface.flags.gmem && !fill.gmemStencilSurface.flags.gmem && fill.rects.size() <= 1 &&
           TavMemorySurfaceOf(fill).IsTopLeft();
}

// These formats keep stencil in a plane of its own. A template binds a single plane as its target,
// so the depth and stencil templates use this test to divide such requests between them.
bool IsD32S8Layout(_ZPXPIXELFORMAT format)
{
    return ZpxIsInRange(format, ZPX_FORMAT_R32G8X24_TYPELESS, ZPX_FORMAT_X32_TYPELESS_G8X24_UINT) ||
           format == ZPX_FORMAT_D32_SFLOAT_S8_UINT;
}

template <typename Template>
bool Make(Template*& slot, const TavBltDevice& device)
{
    // The slot is assigned even on failure, so it then holds null and Release passes over it.
    slot = Template::Create(device);
    return slot != nullptr;
}

// Each slot is emptied before its template is destroyed, and null slots are skipped, so a partly
// filled set can be released and a second call finds nothing to do.
template <typename... Templates>
void Release(Templates*&... slots)
{
    ((slots ? std::exchange(slots, nullptr)->BltDestroy() : void()), ...);
}

} // namespace

BltResult TavBltTemplates::Create(const TavBltDevice& device)
{
    // The chain of && stops at the first null, leaving later slots as they were. The slots should
    // be empty on entry, since a pointer already held would be overwritten without being
    // destroyed.
    const bool made = Make(sysmemClear, device) && Make(gmemClear, device) && Make(sysmemClear2D, device) &&
                      Make(depthClear, device) && Make(stencilClear, device) && Make(colorStore, device) &&
                      Make(clearOnStore, device) && Make(colorLoad, device);
    return made ? BltSuccess : BltErrorOutOfMemory;
}

void TavBltTemplates::Destroy()
{
    Release(sysmemClear, gmemClear, sysmemClear2D, depthClear, stencilClear, colorStore, clearOnStore, colorLoad);
}

BltPregeneratedBase::BltPregeneratedBase(const TavBltDevice& device) : BltBase(device.SysMem()), m_device(device) {}

BltSysMem* BltPregeneratedBase::SysMemOf(const TavBltDevice& device) { return device.SysMem(); }
uint64_t BltPregeneratedBase::ScratchAddressOf(const TavBltDevice& device) { return device.ScratchAddress(); }

uint32_t* BltPregeneratedBase::BltWriteToCmdBuf(const BltPregeneratedArgs& args)
{
    // Patching has to come first, because Write is const and reads nothing but what is already
    // stored.
    Patch(args);
    // The writer is given exactly the size the class reports, so a change to a Write must be
    // matched in BltSizeOfCmdBuf. For example, clear-on-store needs 32 words against 28 for a
    // plain store: its four clear values share the packet that carries ResolveControl.
    Pm4ExactWriter out(args.writePointer, BltSizeOfCmdBuf());
    Write(out);
    return out.Position();
}

TavColorBufferInfo BltPregeneratedBase::ColorInfoOf(const BltSurface& surface) const
{
    // The tile code is that of a surface in memory. Templates that bind GMEM as colour buffer must
    // put their own tile code back or take only the format from here.
    return {.format = TavZpxFormatToRbColorFormat(surface.format, m_device.FormatVariant()),
            .tile = TavMemoryTileCode(surface),
            .swap = TavColorSwap(surface.format),
            .srgb = ZpxIsSrgb(surface.format)};
}

void BltPregeneratedBase::WriteColorBuffer(Pm4Writer& out) const
{
    const BltPlane& plane = m_values.target;
    out.Reg(TavReg::ColorBuffer, m_values.colorInfo, TavPitch<32>(plane.pitch), TavPitch<29>(plane.slicePitch),
            Pm4Address49(plane.gpuAddress));
}

// The packet runs on into ResolveControl.
void BltPregeneratedBase::WriteClearColor(Pm4Writer& out) const
{
    const TavColorFillValue& value = m_values.clearValue;
    // A template that calls this must not write ResolveControl again; one that skips it has to
    // write that register itself.
    out.Reg(TavReg::ResolveClearValue, value[0], value[1], value[2], value[3], m_values.control);
}

void BltPregeneratedBase::WriteResolveEvent(Pm4Writer& out) const
{
    // The event sets off the resolve with the registers as they stand, so it comes last in each
    // Write that uses it. Its address was stored once by Init, when the template was created.
    out.Event(Pm4EventResolve, m_values.scratchAddress);
}

// ---- Clears ----

void TavPregeneratedClear::SetDimensions(const BltSurface& surface)
{
    CopyPitches(m_values.target, surface);
    // Width and height go to FrameBufferDimension in the memory clears, and the 2D template takes
    // its surface height from here. The GMEM clear writes neither.
    m_values.width = surface.width;
    m_values.height = surface.height;
}

void TavPregeneratedClear::SetGpuAddr(const BltSurface& surface) { CopyAddresses(m_values.target, surface); }

BltResult TavPregeneratedClear::SetRect(const BltRect& rect)
{
    if (!TavRectAligned(rect)) return BltErrorBadArgument;
    // The right and bottom edges of a rectangle are exclusive, but the hardware corners are
    // inclusive: 0,0 to 64,32 becomes the corners 0,0 and 63,31.
    m_values.corners = {TavCorner(rect.left, rect.top), TavCorner(rect.right - 1, rect.bottom - 1)};
    return BltSuccess;
}

void TavPregeneratedClear::SetTargetState(const BltSurface& surface)
{
    m_values.compressed = IsCompressed(surface);
    m_values.sampleCode = TavDstSampleCode(surface.samples);
}

// Unlike the live writers, the templates use the colour enables for a depth buffer as well.
void TavPregeneratedClear::WriteTargetState(Pm4Writer& out) const
{
    out.Reg(TavReg::RbRenderCntl, TavColorBltRenderCntl(m_values.compressed));
    out.Reg(TavReg::RbDstSamples, m_values.sampleCode);
}

// The packet runs on into ResolveWindow.
void TavPregeneratedClear::WriteWindow(Pm4Writer& out, BltBufferId buffer) const
{
    out.Reg(TavReg::ResolveBufferId, TavResolveBufferOf(buffer), m_values.corners[0], m_values.corners[1]);
}

void TavPregeneratedClear::WriteMemoryClearStart(Pm4Writer& out) const
{
    out.Reg(TavReg::FrameBufferDimension, TavPair16(m_values.width, m_values.height), 0);
    // A memory clear does not work on a bin, so the direct setting replaces whatever bin size was
    // in force. It must be in place before the event.
    out.Reg(TavReg::BinSize, TavBinSizeDirect);
    WriteResolveEvent(out);
}

void TavPregeneratedColorClear::SetClearColor(const BltColor& color, _ZPXPIXELFORMAT format)
{
    m_values.clearValue = TavGenerateResolveColorFillValue(color, format);
}

void TavPregeneratedColorClear::Patch(const BltPregeneratedArgs& args)
{
    // Both args.second and args.color are read without a test and must be set; args.first is not
    // used by clears.
    SetGpuAddr(*args.second);
    SetClearColor(*args.color, args.second->format);
}

auto TavPregeneratedResolveSysmemClearBlt::InitialValues() -> Values
{
    return {.control = {.fill = true, .clearMask = BltAllChannels}};
}

bool TavPregeneratedResolveSysmemClearBlt::Supported(const BltExecColorFill& fill)
{
    return !fill.gmemDst.flags.gmem && CanClearByResolve(fill, fill.dst);
}

void TavPregeneratedResolveSysmemClearBlt::SetBufferInfo(const BltSurface& surface)
{
    m_values.colorInfo = ColorInfoOf(surface);
    // Only the binding loses the sRGB bit. SetClearColor still passes the surface's own format
    // when the fill value is generated.
    m_values.colorInfo.srgb = false;
    SetTargetState(surface);
}

void TavPregeneratedResolveSysmemClearBlt::Write(Pm4Writer& out) const
{
    WriteColorBuffer(out);
    // Written for uncompressed surfaces too, because the packet length is fixed. Whether
    // compression applies is told by the render control in WriteTargetState.
    TavWriteColorFlagBuffer(out, 0, m_values.target);
    WriteTargetState(out);
    WriteWindow(out, BltBufferId::Color0);
    WriteClearColor(out);
    WriteMemoryClearStart(out);
}

auto TavPregeneratedResolveGmemClearBlt::InitialValues() -> Values
{
    // The GMEM tile code is set once here, and SetBufferInfo takes care not to replace it.
    return {.colorInfo = {.tile = TavTileCode::Gmem}, .control = {.fill = true, .clearMask = BltAllChannels}};
}

bool TavPregeneratedResolveGmemClearBlt::Supported(const BltExecColorFill& fill)
{
    return fill.gmemDst.flags.gmem && CanClearByResolve(fill, fill.gmemDst);
}

void TavPregeneratedResolveGmemClearBlt::SetBufferInfo(const BltSurface& surface)
{
    // Assigning the whole of ColorInfoOf would put a memory tile code over the GMEM one. The
    // compressed value also keeps its initial false, which WriteTargetState then writes.
    m_values.colorInfo.format = ColorInfoOf(surface).format;
    m_values.sampleCode = TavDstSampleCode(surface.samples);
}

void TavPregeneratedResolveGmemClearBlt::Write(Pm4Writer& out) const
{
    WriteColorBuffer(out);
    WriteTargetState(out);
    // No corners follow the buffer id here, unlike in WriteWindow, since the clear covers the
    // whole bin.
    out.Reg(TavReg::ResolveBufferId, TavResolveBufferOf(BltBufferId::Color0));
    WriteClearColor(out);
    WriteResolveEvent(out);
}

bool TavPregenerated2DSysmemClearBlt::Supported(const BltExecColorFill& fill) const
{
    // The list must be known to hold something before rects[0] is read. Write emits a single blit,
    // so a fill that the device would split into two or more bands is refused.
    return CanClearFormat(fill.dst.format) && fill.dst.IsTopLeft() && !fill.rects.empty() &&
           m_device.T2dFillBandCount(fill.dst, fill.rects[0]) == 1;
}

void TavPregenerated2DSysmemClearBlt::SetBufferInfo(const BltSurface& surface)
{
    m_values.t2dInfo = TavT2dSurfaceInfoOf(surface, m_device.FormatVariant());
    m_values.t2dInfo.flagBuffer = IsCompressed(surface);
}

BltResult TavPregenerated2DSysmemClearBlt::SetRect(const BltRect& rect)
{
    // The 2D engine takes any alignment here, so nothing is refused. The corners are inclusive:
    // 3,5 to 10,9 becomes 3,5 and 9,8.
    m_values.corners = {TavPair16(rect.left, rect.top), TavPair16(rect.right - 1, rect.bottom - 1)};
    return BltSuccess;
}

void TavPregenerated2DSysmemClearBlt::Write(Pm4Writer& out) const
{
    const BltPlane& plane = m_values.target;
    const TavColorFillValue& value = m_values.clearValue;

    // The fill is bracketed by this mode and EndBlit2D at the end; the state and the blit must
    // stay between the two.
    out.Op(Pm4OpSetRenderMode, TavT2dRenderMode(TavRegT2dMode::Fill));
    out.Reg(TavReg::T2dControl, 0, value[0], value[1], value[2], value[3]);
    out.Reg(TavReg::T2dRasterControl, 0);
    out.Reg(TavReg::T2dPartitionControl, TavT2dPartitionControl{});
    out.Reg(TavReg::T2dDstInfo, m_values.t2dInfo, TavSurfaceAddress(plane.gpuAddress),
            TavT2dSurfaceSize(plane.pitch, m_values.height));
    out.Reg(TavReg::T2dRasterDstInfo, m_values.t2dInfo);
    TavWriteT2dFlagBuffer(out, TavReg::T2dDstFlagBuffer, plane);
    out.Op(Pm4OpBlit2D, TavRegT2dMode::Fill, 0, 0, m_values.corners[0], m_values.corners[1]);
    out.Op(Pm4OpSetRenderMode, Pm4RenderMode::EndBlit2D);
}

// The clear mask is left out because it depends on which of depth and stencil a request writes;
// SetClearValue sets it anew for each write.
auto TavPregeneratedResolveSysmemDepthClearBlt::InitialValues() -> Values { return {.control = {.fill = true}}; }

bool TavPregeneratedResolveSysmemDepthClearBlt::Supported(const BltExecDepthFill& fill)
{
    const _ZPXPIXELFORMAT format = fill.depthSurface.format;
    const bool stencilOnly = fill.flags.writeStencil && !fill.flags.writeDepth;
    // A stencil-only fill of a format with separate stencil is refused, because this template
    // binds the depth plane. The stencil template takes it instead.
    return IsSimpleMemoryClear(fill) && ZpxHasDepth(format) && !(stencilOnly && IsD32S8Layout(format));
}

void TavPregeneratedResolveSysmemDepthClearBlt::SetBufferInfo(const BltSurface& surface)
{
    m_values.depthFormat = TavDepthFormatOf(surface.format);
    SetTargetState(surface);
}

void TavPregeneratedResolveSysmemDepthClearBlt::SetClearValue(_ZPXPIXELFORMAT format, float depth, uint8_t stencil,
                                                              bool writeDepth, bool writeStencil)
{
    // A depth or stencil clear uses one word of the clear value, and Write emits only that one.
    m_values.clearValue[0] = TavGenerateDepthFillResolveValue(format, writeDepth, depth, stencil);
    m_values.control.clearMask = TavDepthClearMask(writeDepth, writeStencil, false);
}

void TavPregeneratedResolveSysmemDepthClearBlt::Patch(const BltPregeneratedArgs& args)
{
    SetGpuAddr(*args.second);
    SetClearValue(args.second->format, args.depth, args.stencil, args.writeDepth, args.writeStencil);
}

void TavPregeneratedResolveSysmemDepthClearBlt::Write(Pm4Writer& out) const
{
    out.Reg(TavReg::RasterDepthFormat, m_values.depthFormat);
    TavWriteDepthBuffer(out, m_values.depthFormat, m_values.target);
    TavWriteDepthFlagBuffer(out, m_values.target);
    WriteTargetState(out);
    out.Reg(TavReg::ResolveClearValue, m_values.clearValue[0]);
    // ResolveControl needs a packet of its own here: it lies after all four clear value registers,
    // and only the first of them was written.
    out.Reg(TavReg::ResolveControl, m_values.control);
    WriteWindow(out, BltBufferId::Depth);
    WriteMemoryClearStart(out);
}

auto TavPregeneratedResolveSysmemStencilClearBlt::InitialValues() -> Values
{
    return {.control = {.fill = true, .clearMask = TavDepthClearMask(false, true, true)}};
}

bool TavPregeneratedResolveSysmemStencilClearBlt::Supported(const BltExecDepthFill& fill)
{
    const _ZPXPIXELFORMAT format = TavMemorySurfaceOf(fill).format;
    const bool hasStencil = IsD32S8Layout(format) ||
                            ZpxIsInRange(format, ZPX_FORMAT_R24G8_TYPELESS, ZPX_FORMAT_X24_TYPELESS_G8_UINT) ||
                            IsAnyOf(format, ZPX_FORMAT_S8_UINT_D24_UNORM, ZPX_FORMAT_S8_UINT);
    // With separate stencil, a fill that also writes depth is refused, as this template would
    // leave the depth plane untouched.
    return IsSimpleMemoryClear(fill) && hasStencil &&
           !(fill.flags.writeDepth && IsD32S8Layout(fill.depthSurface.format));
}

void TavPregeneratedResolveSysmemStencilClearBlt::SetBufferInfo(const BltSurface& surface)
{
    m_values.stencilBuffer = true;
    SetTargetState(surface);
}

void TavPregeneratedResolveSysmemStencilClearBlt::SetClearValue(_ZPXPIXELFORMAT format, uint8_t stencil)
{
    m_values.clearValue[0] = TavGenerateDepthFillResolveValue(format, false, 0, stencil);
}

void TavPregeneratedResolveSysmemStencilClearBlt::Patch(const BltPregeneratedArgs& args)
{
    SetGpuAddr(*args.second);
    SetClearValue(args.second->format, args.stencil);
}

void TavPregeneratedResolveSysmemStencilClearBlt::Write(Pm4Writer& out) const
{
    TavWriteStencilBuffer(out, m_values.stencilBuffer, m_values.target);
    WriteTargetState(out);
    out.Reg(TavReg::ResolveClearValue, m_values.clearValue[0]);
    out.Reg(TavReg::ResolveControl, m_values.control);
    WriteWindow(out, BltBufferId::Stencil);
    WriteMemoryClearStart(out);
}

// ---- Loads and stores ----

void TavPregeneratedTransfer::SetDimensions(const BltSurface& first, const BltSurface& second)
{
    CopyPitches(m_values.target, first);
    CopyPitches(m_values.resolveBuffer, second);

    // The GMEM surface is the destination of a load but the source of a store, and the bin takes
    // its size. Since a duplicate starts without this size, SetDimensions must be called on it as
    // well.
    const BltSurface& gmem = m_loads ? second : first;
    m_binSize = {.width = gmem.width, .height = gmem.height};
}

void TavPregeneratedTransfer::SetGpuAddr(const BltSurface& first, const BltSurface& second)
{
    CopyAddresses(m_values.target, first);
    CopyAddresses(m_values.resolveBuffer, second);
}

uint32_t TavPregeneratedTransfer::SizeOfBinSize() const { return TavSizeOfBinSizeWord(m_device); }

void TavPregeneratedTransfer::WriteBinSize(Pm4Writer& out) const
{
    // The packet is written only on devices that give it a size. BltSizeOfCmdBuf asks the same
    // function, so length and content stay in step.
    if (SizeOfBinSize() != 0) out.Reg(TavReg::BinSize, m_binSize);
}

auto TavPregeneratedStore::StoreValues(bool clearOnStore) -> Values
{
    return {.colorInfo = {.tile = TavTileCode::Gmem},
            .resolveMode = {.inMemory = true},
            .control = {.clearOnStore = clearOnStore, .clearMask = BltAllChannels}};
}

void TavPregeneratedStore::SetBufferInfo(const BltSurface& gmem, const BltSurface& memory)
{
    m_values.colorInfo = ColorInfoOf(gmem);
    m_values.colorInfo.tile = TavTileCode::Gmem;
    m_values.resolveMode.tile = TavMemoryTileCode(memory);
    m_values.resolveMode.compressed = IsCompressed(memory);
    m_values.sampleCode = TavDstSampleCode(gmem.samples);
    // Samples are merged only from a multisampled bin into a single-sampled surface: 4 to 1 sets
    // this, while 4 to 4 and 1 to 1 do not.
    m_values.control.downsample = gmem.samples > 1 && memory.samples == 1;
}

void TavPregeneratedStore::Write(Pm4Writer& out) const
{
    WriteBinSize(out);
    WriteColorBuffer(out);
    TavWriteResolveBuffer(out, m_values.resolveMode, m_values.resolveBuffer);
    TavWriteResolveFlagBuffer(out, m_values.resolveBuffer);
    out.Reg(TavReg::RbDstSamples, m_values.sampleCode);
    if (m_values.control.clearOnStore) {
        WriteClearColor(out);
    } else {
        out.Reg(TavReg::ResolveControl, m_values.control);
    }
    out.Reg(TavReg::ResolveBufferId, TavResolveBufferOf(BltBufferId::Color0));
    WriteResolveEvent(out);
}

bool TavPregeneratedResolveColorStoreBlt::Supported(const BltExecStore& store)
{
    return !store.flags.clearOnStore && CanTransferFormat(store.memSurface.format);
}

bool TavPregeneratedResolveClearOnStoreBlt::Supported(const BltExecStore& store)
{
    const _ZPXPIXELFORMAT format = store.memSurface.format;
    // Integer formats, which the plain store accepts, are refused here because the bin must also
    // be cleared.
    return store.flags.clearOnStore && CanTransferFormat(format) && !ZpxIsInteger(format);
}

void TavPregeneratedResolveClearOnStoreBlt::SetClearColor(const BltColor& color, _ZPXPIXELFORMAT format)
{
    m_values.clearValue = TavGenerateResolveColorFillValue(color, format);
}

void TavPregeneratedResolveClearOnStoreBlt::Patch(const BltPregeneratedArgs& args)
{
    // This replaces the inherited Patch, so it has to set both addresses itself. The clear value
    // follows the format of the memory surface.
    SetGpuAddr(*args.first, *args.second);
    SetClearColor(*args.color, args.second->format);
}

TavPregeneratedResolveColorLoadBlt::TavPregeneratedResolveColorLoadBlt(const TavBltDevice& device)
    : TavPregenerated(device)
{
    // These two fields lie outside Values, so InitialValues cannot set them. Duplicate also runs
    // this constructor and so gets m_loads right; without it SetDimensions would take the bin size
    // from the memory surface.
    m_binSize = TavBinSizeDirect;
    m_loads = true;
}

auto TavPregeneratedResolveColorLoadBlt::InitialValues() -> Values
{
    return {.resolveMode = {.tile = TavTileCode::Gmem}, .control = {.clearMask = BltAllChannels}};
}

bool TavPregeneratedResolveColorLoadBlt::Supported(const BltExecLoad& load)
{
    return CanTransferFormat(load.memSurface.format);
}

void TavPregeneratedResolveColorLoadBlt::SetBufferInfo(const BltSurface& memory, const BltSurface& gmem)
{
    m_values.colorInfo = ColorInfoOf(memory);
    m_values.compressed = IsCompressed(memory);
    // The sample code follows the bin being filled, while format and compression describe the
    // memory surface being read.
    m_values.sampleCode = TavDstSampleCode(gmem.samples);
}

void TavPregeneratedResolveColorLoadBlt::Write(Pm4Writer& out) const
{
    WriteBinSize(out);
    WriteColorBuffer(out);
    TavWriteColorFlagBuffer(out, 0, m_values.target);
    TavWriteResolveBuffer(out, m_values.resolveMode, m_values.resolveBuffer);
    out.Reg(TavReg::RbDstSamples, m_values.sampleCode);
    out.Reg(TavReg::ResolveControl, m_values.control);
    out.Reg(TavReg::ResolveBufferId, TavResolveBufferOf(BltBufferId::Color0));
    // Here the compressed side is the colour buffer, so the render control announces it. A store
    // has it on the resolve side and says so in resolveMode instead.
    out.Reg(TavReg::RbRenderCntl, TavColorBltRenderCntl(m_values.compressed));
    WriteResolveEvent(out);
}
