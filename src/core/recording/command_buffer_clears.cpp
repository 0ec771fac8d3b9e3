// Clears inside a render pass: those of the load operations, and those that the application records.

#include "core/objects/formats/format_utils.h"
#include "core/objects/resources/resource.h"
#include "core/recording/blit/blt_requests.h"
#include "core/recording/command_buffer.h"
#include "core/recording/passes/frame_buffer.h"
#include "core/recording/transfer_commands.h"
#include "platform/settings/settings.h"

namespace {

// Turns clears into fills that the backend records in the current subpass. Load operations reach
// ClearAttachment through WriteSubpassClears and application clears through WriteAttachmentClears,
// both handing over one layer of one attachment at a time. ClearAttachment builds the colour or
// depth fill and, once it is recorded, marks the views in the workload's ClearedViews. That mark
// keeps a later subpass from running the load clear over them again. Both paths read m_pass and
// m_subpass, which must be set first.
bool IsDepthOrStencilTarget(const ZelRenderTargetView& target, const ZelSettings& settings)
{
    if (!settings.FormatCapsFromHw) {
        return IsAnyOf(target.format, ZPX_FORMAT_D24_UNORM_S8_UINT, ZPX_FORMAT_D16_UNORM,
                       ZPX_FORMAT_X8_D24_UNORM_PACK32);
    }
    const ZelFormatUtils& formats = target.resource->FormatUtils();
    return formats.HwIsDepthRenderable(target.format) || formats.HwIsStencilRenderable(target.format);
}

ZelBltColorFill PrepareColorRTClearArgs(const ZelRenderTargetView& target, const VkClearColorValue& value,
                                        uint32_t layer)
{
    // The clear value is copied bit for bit, not converted, so float, signed and unsigned colours
    // all pass unchanged.
    return {.color = std::bit_cast<decltype(ZelBltColorFill::color)>(value),
            .format = target.format,
            .resource = target.resource,
            .mipLevel = target.mipLevel,
            .baseLayer = target.baseLayer + layer};
}

ZelBltDepthFill PrepareDepthStencilRTClearArgs(const ZelRenderTargetView& target, ZelImageAspectFlags aspects,
                                               const VkClearDepthStencilValue& value, uint32_t layer)
{
    // The layer counts from the view's first one: layer 1 of a view with baseLayer 2 is layer 3 of
    // the resource. Stencil keeps its low eight bits, so 0x1FF becomes 0xFF.
    return {.resource = target.resource,
            .format = target.format,
            .mipLevel = target.mipLevel,
            .baseLayer = target.baseLayer + layer,
            .aspect = aspects,
            .depth = value.depth,
            .stencil = static_cast<uint8_t>(value.stencil)};
}

} // namespace

struct ZelCommandBuffer::AttachmentClear {
    uint32_t attachment = ZelUnusedAttachment;
    // Colour must come alone: any value other than exactly ZelAspectColor takes the depth and
    // stencil path.
    ZelImageAspectFlags aspects = 0;
    VkClearValue value = {};
    ZelEdgeRect rect = {};
    uint32_t layer = 0; // of the attachment's view
    uint32_t views = 0;
    bool isLoadOp = false;
};

bool ZelCommandBuffer::ClearAttachment(const AttachmentClear& clear)
{
    const ZelFrameBuffer& frameBuffer = *m_pass.frameBuffer;
    const ZelRenderTargetView* target = frameBuffer.Target(clear.attachment);
    const bool isColor = clear.aspects == ZelAspectColor;
    // Returning false here leaves the views unmarked and tells the caller that there is no state
    // to restore.
    if (!target || (!isColor && !IsDepthOrStencilTarget(*target, m_settings))) return false;

    const ZelRenderingLayout& layout = frameBuffer.Layout(m_subpass);
    const ZelEdgeRect whole = ZelEdgeRect::From({.width = target->width, .height = target->height});
    // A rect of 960x1080 on a 1920x1080 target makes the fill partial. A target whose own right or
    // bottom edge is 0 counts as partial even when the rects are equal.
    const ZelBltFill fill = {
        .flags = {.partial = clear.rect != whole || whole.right == 0 || whole.bottom == 0},
        .rect = ToBltRect(clear.rect),
        .renderingLayout = &layout,
        .binningLayout = &layout.binning,
        .commandBuffer = this,
        .renderPass = m_pass.renderPass,
        .attachment = clear.attachment,
        .viewMask = frameBuffer.IsMultiview() ? clear.views : 0,
    };
    const auto write = [&](const ZelBltColorFill* color, const ZelBltDepthFill* depth) {
        return clear.isLoadOp ? HwWriteSubpassInitClear(fill, color, depth) : HwWriteRTClear(fill, color, depth);
    };

    ZelBltStatus status;
    if (isColor) {
        const ZelBltColorFill color = PrepareColorRTClearArgs(*target, clear.value.color, clear.layer);
        status = write(&color, nullptr);
    } else {
        const ZelBltDepthFill depth =
            PrepareDepthStencilRTClearArgs(*target, clear.aspects, clear.value.depthStencil, clear.layer);
        status = write(nullptr, &depth);
    }
    // Statistics and cleared views change only after a recorded fill, so a load clear that was not
    // recorded is tried again by the next subpass that uses the attachment.
    if (status != ZelBltStatus::Recorded) return false;

    Stats().flags |= clear.isLoadOp ? ZelSubpassStatFlagLoadClear : ZelSubpassStatFlagAttachmentClear;
    m_workload->ClearedViews(clear.attachment) |= clear.views;
    return true;
}

// Each view of an attachment is cleared by the first subpass that uses it.
void ZelCommandBuffer::WriteSubpassClears()
{
    bool cleared = false;
    const auto clear = [&](uint32_t attachment, ZelImageAspectFlags aspects) {
        // Views 0b0110 with 0b0010 already cleared leave 0b0100. This is worked out before the
        // layer loop because ClearAttachment marks the views at the first layer; asking again
        // inside the loop would skip the other layers.
        const uint32_t views = SubpassViews() & ~m_workload->ClearedViews(attachment);
        if (aspects == 0 || views == 0) return;

        if (!cleared) HwPreSubpassClears();
        // An attachment beyond the stored values is cleared to zero: with two values stored,
        // attachment 3 gets VkClearValue{}.
        const VkClearValue value = attachment < m_clearValueCount ? m_clearValues[attachment] : VkClearValue{};
        for (uint32_t layer = 0; layer < m_pass.frameBuffer->Layers(); layer++) {
            // The |= evaluates its right side every time, so a fill recorded for one layer does
            // not stop the next.
            cleared |= ClearAttachment({.attachment = attachment,
                                        .aspects = aspects,
                                        .value = value,
                                        .rect = m_pass.renderArea,
                                        .layer = layer,
                                        .views = views,
                                        .isLoadOp = true});
        }
    };
    const auto ifCleared = [](VkAttachmentLoadOp op, ZelImageAspectFlags aspect) {
        return op == VK_ATTACHMENT_LOAD_OP_CLEAR ? aspect : 0;
    };

    const ZelArray<ZelRenderPassAttachment>& attachments = m_pass.renderPass->Info().attachments;
    for (const uint32_t color : Subpass().colors) {
        if (color != ZelUnusedAttachment) clear(color, ifCleared(attachments[color].loadOp, ZelAspectColor));
    }
    // Only the aspects that the format has: a fill that writes nothing would still switch a bin's targets to memory.
    if (Subpass().HasDepthStencil()) {
        const ZelRenderPassAttachment& attachment = attachments[Subpass().depthStencil];
        const bool hasDepth = ZpxHasDepth(attachment.format);
        const bool hasStencil = ZelFormatUtils::StoresStencil(attachment.format);
        // Both aspects go into one fill. With depth set to clear and stencil to load, only the
        // depth bit remains; with neither set to clear, the mask is 0 and the lambda returns
        // early.
        clear(Subpass().depthStencil, (hasDepth ? ifCleared(attachment.loadOp, ZelAspectDepth) : 0) |
                                          (hasStencil ? ifCleared(attachment.stencilLoadOp, ZelAspectStencil) : 0));
    }
    // The render targets are not written again here, because BeginSubpass does that straight after
    // this method.
    if (cleared) HwPostSubpassClears();
}

void ZelCommandBuffer::WriteAttachmentClears(const ZelAttachmentsClearInfo& info)
{
    // ClearAttachment dereferences the frame buffer, so nothing is recorded without one.
    if (!m_pass.frameBuffer) return;

    bool cleared = false;
    const auto clearLayer = [&](const VkClearAttachment& entry, const ZelEdgeRect& rect, uint32_t layer) {
        const auto clear = [&](uint32_t attachment, ZelImageAspectFlags aspects) {
            cleared |= ClearAttachment({.attachment = attachment,
                                        .aspects = aspects,
                                        .value = entry.clearValue,
                                        .rect = rect,
                                        .layer = layer,
                                        .views = SubpassViews()});
        };
        // colorAttachment indexes the subpass's colour list, not the pass's attachments: entry 1
        // may name attachment 3. Indices past the list, VK_ATTACHMENT_UNUSED among them, are
        // skipped.
        if ((entry.aspectMask & ZelAspectColor) && entry.colorAttachment < Subpass().ColorCount()) {
            clear(Subpass().colors[entry.colorAttachment], ZelAspectColor);
        }
        if (entry.aspectMask & ZelAspectDepthStencil)
            clear(Subpass().depthStencil, entry.aspectMask & ZelAspectDepthStencil);
    };
    for (const ZelClearRect& rect : info.rects) {
        for (const VkClearAttachment& entry : info.attachments) {
            // A baseLayer of 2 with a layerCount of 3 clears layers 2, 3 and 4 of the view; the
            // view's own base is added later.
            for (uint32_t layer = 0; layer < rect.layerCount; layer++)
                clearLayer(entry, rect.rect, rect.baseLayer + layer);
        }
    }
    if (!cleared) return;

    // The fills have overwritten state that the subpass relies on.
    HwWriteRenderTargets();
    HwProcessBltlibDirtyState(ZelPipelineTypeGraphics);
}
