// The low-resolution depth buffer, which lets the GPU drop hidden primitives early, and RB_RENDER_CNTL. The writes that
// a pipeline bind makes of them, which the render targets use too, are with the rest of the state validation, in
// command_buffer_state.cpp.

#include "backend/cmdstream/command_buffer.h"
#include "backend/state/pipelines/pipeline.h"
#include "backend/state/resources/resource.h"
#include "backend/state/resources/view.h"
#include "core/recording/blit/blt_lib.h"
#include "core/recording/passes/frame_buffer.h"
#include "diagnostics/bin_log.h"
#include "platform/debug_output.h"

namespace {

// The most that the fast-clear buffer can stand for.
constexpr uint64_t MaxFastClearBytes = 0x80001;

// Enabled turns on both kinds, Mode2 only A and Mode3 only B; with another mode neither is set.
bool SetsCompressionA(TavMKTZMode mode) { return IsAnyOf(mode, TavMKTZMode::Enabled, TavMKTZMode::Mode2); }
bool SetsCompressionB(TavMKTZMode mode) { return IsAnyOf(mode, TavMKTZMode::Enabled, TavMKTZMode::Mode3); }

} // namespace

void TavCommandBuffer::ValidateRbRenderControl(const ZelFrameBuffer& frameBuffer, uint32_t subpass)
{
    const ZelSubpassDescription& description = Pass().renderPass->Subpass(subpass);
    // An attachment without a target counts as uncompressed, so the loop needs no test for unused
    // slots.
    const auto isCompressed = [&frameBuffer](uint32_t attachment) {
        const ZelRenderTargetView* target = frameBuffer.Target(attachment);
        return target && target->resource->Flags().compressed;
    };

    // Bits follow the color slot, not the attachment number: compressed targets in slots 0 and 2
    // give 0b101, whichever attachments they name.
    uint32_t compressedColors = 0;
    for (uint32_t slot = 0; slot < description.ColorCount(); slot++) {
        if (isCompressed(description.colors[slot])) compressedColors |= Bit(slot);
    }
    const bool compressedDepth = isCompressed(description.depthStencil);

    TavRbRenderCntl control = {
        .bit3 = true,
        .depthCompressionA = compressedDepth && SetsCompressionA(Settings().MktzDepthMode),
        .depthCompressionB = compressedDepth && SetsCompressionB(Settings().MktzDepthMode),
        .colorCompressionA = SetsCompressionA(Settings().MktzColorMode) ? compressedColors : 0,
        .colorCompressionB = SetsCompressionB(Settings().MktzColorMode) ? compressedColors : 0,
    };
    m_renderControl = control.Pack();
    // The render value must be packed before these two bits go in; the binning value is the same
    // plus both of them.
    control.binningPass = control.earlyDepth = true;
    m_binningRenderControl = control.Pack();
}

// The direction tells which depth the fast clear stood for: Less means 1.0 and anything else 0.0,
// the reverse of the choice in FastClearLrz, so a direction must be set on entry. If the fill
// fails, the buffer cannot be relied on to hold that depth, and the state is invalidated.
[[gnu::noinline]] void TavCommandBuffer::ReplaceLrzFastClear(TavLrzState& lrz, const TavPipeline& pipeline)
{
    static constexpr char Message[] = "Falling back from LRZ fast clear to fill in subpass %u for depth op %u";
    ZEL_PERF_MSG(Message, SubpassIndex(), ToUnderlying(pipeline.DepthCompare()));
    ZEL_BIN_LOG(&Device(), DriverFlow, Message, SubpassIndex(), ToUnderlying(pipeline.DepthCompare()));
    if (RepeatLrzClearAsFill(lrz.fastClearDirection == TavLrzDirection::Less ? 1.0f : 0.0f) != ZelSuccess)
        lrz.Invalidate();
    lrz.fastClearDirection = TavLrzDirection::None;
}

// Fills layer by layer from the view's base layer. Fast clears are refused, or ClearLrz could
// choose again the very thing that is being replaced.
ZelResult TavCommandBuffer::RepeatLrzClearAsFill(float depth)
{
    const ZelFrameBuffer& frameBuffer = *Pass().frameBuffer;
    if (!Subpass().HasDepthStencil()) return ZelErrorGeneral;

    const ZelRenderTargetView& target = *frameBuffer.Target(Subpass().depthStencil);
    const uint32_t viewMask = frameBuffer.IsMultiview() ? Subpass().viewMask : 0;
    for (uint32_t layer = 0; layer < frameBuffer.Layers(); layer++)
        ZEL_TRY(ClearLrz(*target.resource, target.mipLevel, depth, viewMask, target.baseLayer + layer, false));
    return ZelSuccess;
}

// A level without an LRZ buffer, or a command buffer without an async stream, gives an error
// before anything is recorded.
ZelResult TavCommandBuffer::ClearLrz(const ZelResource& image, uint32_t level, float depth, uint32_t viewMask,
                                     uint32_t layer, bool allowFast)
{
    const TavLrzBufferDesc* buffer = AsTav(image).LrzBuffer(level);
    if (!buffer || !HasStream(ZelBufferManagedTypeAsync)) return ZelErrorGeneral;

    // A fast clear can stand only for 0.0 or 1.0, on an image of one layer and with no view mask.
    // A depth of 0.5 goes to the fill.
    const bool fast = allowFast && Settings().LrzMode == TavLRZMode::Default && viewMask == 0 &&
                      IsAnyOf(depth, 0.0f, 1.0f) && image.LayerCount() < 2 &&
                      uint64_t{image.LayerCount()} * buffer->layerStride <= MaxFastClearBytes;

    ZelResult result = ZelSuccess;
    // Both ways of clearing need this call and HwConfigurePostAsyncBlt around them. A failed fill
    // is kept in result and not returned at once, so that the closing call is still made.
    HwConfigurePreAsyncBlt();
    if (fast) {
        FastClearLrz(image, *buffer, depth, layer);
    } else {
        result = FillLrz(image, *buffer, depth, viewMask, layer);
    }
    HwConfigurePostAsyncBlt();

    if (result == ZelSuccess) Stats().flags |= ZelSubpassStatFlagAsyncFill;
    return result;
}

// A fast clear stores no value: it marks every block as holding the farthest depth for one direction of the test.
void TavCommandBuffer::FastClearLrz(const ZelResource& image, const TavLrzBufferDesc& buffer, float depth,
                                    uint32_t layer)
{
    // ClearLrz lets only 0.0 and 1.0 through, so what is not 0.0 is 1.0 and takes the direction
    // Less.
    const bool greater = depth == 0.0f;
    if (TavLrzState* lrz = Workload().LrzState(WorkloadSubpass())) {
        lrz->fastClearDirection = greater ? TavLrzDirection::Greater : TavLrzDirection::Less;
    }

    ZelReservation out = AsyncStream().Reserve(Pm4RegSize<TavLrzBuffer> + Pm4Type4Size(1) + Pm4EventSize);
    // The event carries no operands, so the registers it works from are written first. Only the
    // main address moves with the layer; the auxiliary one does not.
    out.Reg(TavReg::LrzBuffer,
            TavLrzBuffer{.address = image.GpuAddress(buffer.offset + uint64_t{buffer.layerStride} * layer),
                         .pitch = buffer.pitch,
                         .auxiliaryAddress = image.GpuAddress(buffer.auxiliaryOffset)});
    out.Reg(TavReg::GrasLrzCntl, greater ? TavLrzFastClear | TavLrzGreater : TavLrzFastClear);
    out.Event(Pm4EventLrzClear);
    InsertLrzFlushInvalidate(AsyncStream());
}

ZelResult TavCommandBuffer::FillLrz(const ZelResource& image, const TavLrzBufferDesc& buffer, float depth,
                                    uint32_t viewMask, uint32_t layer)
{
    const ZelPooledBltLib bltLib(Device());
    if (!Check(bltLib.Result())) return ZelErrorGeneral;

    // The buffer is filled as an image of one 16-bit channel. The pitch is in bytes, so 512 gives
    // a width of 256 texels, and 1.0 is stored as 0xFFFF. The address leaves the layer out, unlike
    // in FastClearLrz, because baseLayer selects it.
    const ZelBltStatus status = bltLib->ClearMetaSurface({
        .gpuAddress = image.GpuAddress(buffer.offset),
        .width = buffer.pitch / uint32_t{sizeof(uint16_t)},
        .rowPitch = buffer.pitch,
        .height = buffer.height,
        .slicePitch = buffer.layerStride,
        .baseLayer = layer,
        .viewMask = viewMask,
        .format = ZPX_FORMAT_R16_UNORM,
        .color = BltColor::FromFloats(depth, 0.0f, 0.0f, 0.0f),
        .stream = &AsyncStream(),
    });
    Check(bltLib->TakeAllocationResult());
    return ZelBltStatusToResult(status);
}
