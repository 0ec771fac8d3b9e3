/*
 * Builds a framebuffer and plans how each subpass is rendered, in bins through GMEM or directly.
 * Init takes the attachments and the render pass's wishes, plans the layouts, has the commands
 * prebuilt and ends with the hardware's own set-up. Planning works in rounds: PlanRendering runs
 * UpdateRenderingLayout, and where the result falls short it changes the multipass flag or the
 * multiview mode, which steer the next round. Within a round each layout gets its surfaces and
 * size first, then its bin size, then its bin groups.
 */
#include "core/recording/passes/frame_buffer.h"

#include "core/objects/formats/format_utils.h"
#include "core/objects/resources/resource.h"
#include "core/recording/workload.h"
#include "device/device.h"
#include "device/hw_factory.h"
#include "device/memory/managed_buf.h"
#include "diagnostics/bin_log.h"
#include "platform/debug_output.h"
#include "platform/handle.h"
#include "platform/settings/settings.h"

namespace {

// Keeps the layout within its smallest target: 1920x1080 and 1280x1440 give 1280x1080. Width and
// height must already hold a starting value.
void NarrowTo(ZelRenderingLayout& layout, const ZelRenderTargetView& target)
{
    const ZelSubResource& level = target.resource->SubResource(target.mipLevel);
    layout.width = std::min(layout.width, level.width);
    layout.height = std::min(layout.height, level.height);
}

} // namespace

ZelActivePass ZelActivePass::From(const ZelRenderPass* renderPass, const ZelFrameBuffer* frameBuffer,
                                  const ZelEdgeRect& renderArea)
{
    ZelActivePass pass = {.renderPass = renderPass, .frameBuffer = frameBuffer, .renderArea = renderArea};
    if (frameBuffer) {
        // Read from the framebuffer, since its planning may have settled on something other than
        // what the render pass asked for.
        pass.trueMultipass = frameBuffer->IsTrueMultipass();
        pass.multiviewMode = frameBuffer->MultiviewMode();
    }
    return pass;
}

bool ZelActivePass::LeavesPixelsOutside(const ZelRenderingLayout& layout) const
{
    // Equal edges count as covering the whole direction, so they never fall short. Taking the
    // edges as 64-bit values keeps the difference of two distant ones from overflowing.
    const auto fallsShort = [](int64_t from, int64_t to, uint32_t extent) {
        return from != to && std::abs(to - from) < extent;
    };
    return fallsShort(renderArea.left, renderArea.right, layout.width) ||
           fallsShort(renderArea.top, renderArea.bottom, layout.height);
}

// Allocating the attachments and layouts waits for Init, which can return an error where a
// constructor cannot.
ZelFrameBuffer::ZelFrameBuffer(const CreateData& data)
    : ZelNonDispatchableObject(ZelObjectType::Framebuffer, data.allocator, data.scope, data.device),
      m_width(data.width), m_height(data.height), m_layers(data.layers), m_loadStoreChunks(Allocator(), Scope()),
      m_asyncResolveChunks(Allocator(), Scope())
{
}

ZelResult ZelFrameBuffer::Create(CreateData& data)
{
    return ZelInitObject(data.device->Factory()->HwCreateFrameBuffer(data), data);
}

ZelResult ZelFrameBuffer::Init(const CreateData& data)
{
    ZEL_TRY(m_attachments.Allocate(Allocator(), Scope(), data.attachments.size()));
    std::ranges::transform(data.attachments, m_attachments.begin(), FromHandle<VkImageView>);

    const ZelRenderPassInfo& pass = data.renderPass->Info();
    m_subpassCount = pass.SubpassCount();
    m_multiviewMode = pass.multiviewMode;

    // Without attachments m_layouts stays empty and true multipass stays off, so Layout answers
    // with its empty plan.
    if (!m_attachments.empty()) {
        // Must be settled before planning, as it decides between one layout for all subpasses and
        // one for each.
        m_trueMultipass = data.renderPass->DetermineIsTrueMultipass();
        ZEL_TRY(PlanRendering(pass));
        ZEL_TRY(InitPrebuildCmds(pass));
    }
    return HwInit(data);
}

void ZelFrameBuffer::Destroy(const ZelAllocatorStack* allocator)
{
    // The hardware part goes first, while the prebuilt stream is still there.
    HwDestroy(allocator);
    ZelDrop(m_prebuiltStream, allocator);
    ZelNonDispatchableObject::Destroy(allocator);
}

const ZelSettings& ZelFrameBuffer::Settings() const { return Device()->Settings(); }

const ZelRenderingLayout& ZelFrameBuffer::Layout(uint32_t subpass) const
{
    static constinit const ZelRenderingLayout Unplanned;
    // A true multipass has a single layout, which answers for every subpass index.
    return HasLayouts() ? m_layouts[m_trueMultipass ? 0 : subpass] : Unplanned;
}

// Each fallback asks less of GMEM than the plan before it.
ZelResult ZelFrameBuffer::PlanRendering(const ZelRenderPassInfo& pass)
{
    ZEL_TRY(UpdateRenderingLayout(pass));

    if (m_trueMultipass) {
        // The loop that replays all subpasses in each bin relies on visibility streams.
        if (m_layouts[0].mode == ZelRenderMode::HwVizBinning) return ZelSuccess;

        ZEL_PERF_MSG("Could not find valid renderlayout, falling back to not multipass");
        m_trueMultipass = false;
        // Clearing the flag is not enough: the array has to go from one shared layout to one per
        // subpass.
        ZEL_TRY(UpdateRenderingLayout(pass));
    }

    const auto allBinned = [this] { return std::ranges::all_of(m_layouts, &ZelRenderingLayout::IsBinned); };
    // A single pass needs room in GMEM for all views at once. Repeating the subpasses needs one
    // layer per attachment, which for two views is half as much.
    if (m_multiviewMode == ZelMultiviewMode::SinglePass && !allBinned()) {
        ZEL_PERF_MSG("Could not find valid renderlayout, falling back to repeat subpass");
        m_multiviewMode = ZelMultiviewMode::PassPerView;
        ZEL_TRY(UpdateRenderingLayout(pass));
    }
    // Also judges the plan that the step above may just have made. One layout that is not binned
    // sends all of them to Direct, because the multiview mode is shared by the whole framebuffer.
    if (m_multiviewMode == ZelMultiviewMode::PassPerView && !allBinned()) {
        // Repeating the subpasses has gained nothing, and these layouts have room for only one view.
        m_multiviewMode = ZelMultiviewMode::SinglePass;
        for (ZelRenderingLayout& layout : m_layouts)
            layout.mode = ZelRenderMode::Direct;
    }
    return ZelSuccess;
}

ZelResult ZelFrameBuffer::AllocRenderingLayout()
{
    ZEL_TRY(m_layouts.Allocate(Allocator(), Scope(), m_trueMultipass ? 1 : m_subpassCount));
    for (ZelRenderingLayout& layout : m_layouts)
        ZEL_TRY(InitRenderingLayout(layout));
    return ZelSuccess;
}

ZelResult ZelFrameBuffer::InitRenderingLayout(ZelRenderingLayout& layout) const
{
    ZEL_TRY(layout.surfaces.Allocate(Allocator(), Scope(), AttachmentCount()));
    ZEL_TRY(layout.usedAttachments.Allocate(Allocator(), Scope(), AttachmentCount()));
    // The surface arrays come before this exit because SetupSurfaceLayout fills them in direct
    // mode too; only the binning passes can be left out.
    if (Settings().RenderMode == ZelRenderMode::Direct) return ZelSuccess;

    layout.mode = Settings().UsesVisibilityPass() ? ZelRenderMode::HwVizBinning : ZelRenderMode::Binning;
    // At least one pass, because FormBinGroups writes to the first whatever the setting is. The
    // size of this array also limits how often FormBinPass can split.
    ZEL_TRY(layout.binning.passes.Allocate(Allocator(), Scope(), std::max(Settings().MaxBinGroups, 1u)));
    layout.binning.passCount = 1;
    return ZelSuccess;
}

// Plans from scratch, under the current multipass flag and multiview mode.
ZelResult ZelFrameBuffer::UpdateRenderingLayout(const ZelRenderPassInfo& pass)
{
    ZEL_BIN_LOG(Device(), DriverFlow, "Calculating rendering layout for the framebuffer %p", this);
    ZEL_TRY(AllocRenderingLayout());
    for (uint32_t index = 0; index < m_layouts.size(); index++) {
        ZelRenderingLayout& layout = m_layouts[index];
        ZEL_TRY(SetupSurfaceLayout(pass, index));
        if (layout.IsBinned()) CalcBinDimension(layout);
        // Asked a second time because CalcBinDimension switches the layout to Direct when it finds
        // no bin size.
        if (layout.IsBinned()) FormBinGroups(layout);
    }
    return ZelSuccess;
}

ZelResult ZelFrameBuffer::SetupSurfaceLayout(const ZelRenderPassInfo& pass, uint32_t index)
{
    ZelRenderingLayout& layout = m_layouts[index];
    // The largest value there is, so that the first target to narrow it sets the size.
    layout.width = layout.height = UINT32_MAX;

    for (uint32_t attachment = 0; attachment < AttachmentCount(); attachment++) {
        const uint32_t layerCount = GmemLayerCount(pass, index, attachment);
        if (layerCount != 0 && Target(attachment)) ZEL_TRY(InitSurfaceParams(layout, attachment, layerCount));
    }

    // Nothing has narrowed the size yet, so the framebuffer's own is taken. Done after the
    // resolves, this would undo their narrowing.
    if (layout.usedAttachmentCount == 0) {
        layout.width = m_width;
        layout.height = m_height;
    }

    // The bins are resolved straight into these, so they must not reach beyond them either.
    for (const uint32_t attachment : pass.subpasses[index].resolves) {
        if (attachment != ZelUnusedAttachment) NarrowTo(layout, *Target(attachment));
    }
    return ZelSuccess;
}

// How many views of an attachment a layout keeps in GMEM; 0 when it gives the attachment no place.
uint32_t ZelFrameBuffer::GmemLayerCount(const ZelRenderPassInfo& pass, uint32_t layoutIndex, uint32_t attachment) const
{
    if (!m_trueMultipass) {
        const ZelSubpassDescription& subpass = pass.subpasses[layoutIndex];
        if (!subpass.RendersTo(attachment)) return 0;
        // viewCount is one past the highest view, so a mask of 0b101 takes three layers, the
        // middle one unused. The floor of 1 keeps a subpass without views from looking like one
        // that does not render to the attachment.
        return m_multiviewMode == ZelMultiviewMode::SinglePass ? std::max(subpass.viewCount, 1u) : 1;
    }

    // Starts at 1, so here even an attachment that no subpass renders to gets a place. Subpasses
    // with 2 and 4 views give 4, since they share one layout.
    uint32_t count = 1;
    for (const ZelSubpassDescription& subpass : pass.subpasses) {
        if (subpass.RendersTo(attachment)) count = std::max(count, ViewCount(subpass));
    }
    return count;
}

ZelResult ZelFrameBuffer::InitSurfaceParams(ZelRenderingLayout& layout, uint32_t attachment, uint32_t layerCount) const
{
    const ZelRenderTargetView& target = *Target(attachment);
    // A target without a resource makes the creation fail here, before anything is read through
    // the pointer.
    if (!target.resource) return ZelErrorOutOfHostMemory;

    const ZelSubResource& level = target.resource->SubResource(target.mipLevel);
    const ZelSubResourcePlane& plane = level.planes[0];
    // The GMEM footprint is a product that includes the samples, so a count of 0 would make it
    // vanish.
    const uint32_t samples = std::max(target.resource->SampleCount(), 1u);
    const _ZPXPIXELFORMAT gmemFormat = target.resource->FormatUtils().HwGetGmemSurfaceFormat(target.format);

    // For now gmemOffset holds the plane's offset in its resource. PlaceInGmem replaces it once a
    // bin size is chosen; a layout that ends up direct without one keeps it.
    layout.surfaces[attachment] = {
        .tileMode = level.tileMode,
        .format = target.format,
        .samples = samples,
        .bytesPerElement = ZpxBytesPerElement(target.format),
        .paddedWidth = plane.width,
        .paddedHeight = plane.height,
        .layerStride = plane.slicePitch,
        .rowPitch = plane.rowPitch,
        .hasFlagBuffer = level.hasFlagBuffer,
        .flagOffset = plane.flagOffset,
        .flagPitch = plane.flagPitch,
        .flagLayerStride = plane.flagSlicePitch,
        .flagSize = plane.flagSize,
        .gmemOffset = plane.offset,
        .gmemFormat = gmemFormat,
        .gmemSamples = samples,
        .gmemBytesPerElement = ZpxBytesPerElement(gmemFormat),
        .gmemLayerCount = layerCount,
    };
    NarrowTo(layout, target);
    // Called once the surface is filled in and the size narrowed, so that the hardware can adjust
    // both.
    HwUpdateRenderingLayout(target, attachment, layout);
    // While surfaces is indexed by attachment number, this list is packed. Its order becomes the
    // order of the attachments in GMEM.
    layout.usedAttachments[layout.usedAttachmentCount++] = attachment;
    return ZelSuccess;
}
