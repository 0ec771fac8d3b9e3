/*
 * Keeps what one workload recorded: stream stretches, work counts and cleared views, with one slot
 * per subpass or attachment. AccumulateBufferDescriptors and MergeSecondary fill those slots, and
 * HasWork reads them. For a new recording, Retire empties the stretches and Reuse then zeroes the
 * rest, while the arrays keep their sizes. The Hw hooks let the backend follow each step.
 */
#include "core/recording/workload.h"

#include "core/recording/command_buffer.h"
#include "device/device.h"
#include "device/hw_factory.h"

ZelResult ZelWorkload::Create(CreateData& data)
{
    return ZelInitObject(data.device->Factory()->HwCreateWorkload(data), data);
}

ZelStretchCache* ZelWorkload::StretchCacheOf(const CreateData& data)
{
    return data.commandBuffer ? &data.commandBuffer->StretchCache() : nullptr;
}

ZelWorkload::ZelWorkload(const CreateData& data)
    : ZelObject(ZelObjectType::Internal, data.allocator, data.scope), m_device(data.device),
      m_commandBuffer(data.commandBuffer), m_renderChunks(Allocator(), Scope(), StretchCacheOf(data)),
      m_asyncChunks(Allocator(), Scope(), StretchCacheOf(data))
{
}

ZelResult ZelWorkload::Init(const CreateData& data)
{
    // The arrays come before HwInit because SubpassCount() and AttachmentCount() are their sizes,
    // so the backend can already use both.
    ZEL_TRY(m_renderChunks.runs.Allocate(Allocator(), Scope(), data.subpassCount));
    ZEL_TRY(m_asyncChunks.runs.Allocate(Allocator(), Scope(), data.subpassCount));
    ZEL_TRY(m_stats.Allocate(Allocator(), Scope(), data.subpassCount));
    ZEL_TRY(m_clearedViews.Allocate(Allocator(), Scope(), data.attachmentCount));
    return HwInit();
}

void ZelWorkload::Destroy(const ZelAllocatorStack* allocator)
{
    HwDestroy(allocator);
    ZelObject::Destroy(allocator);
}

void ZelSubpassChunks::Clear()
{
    for (ZelOrderedBufferDescriptors& run : runs)
        list.Clear(run);
}

void ZelWorkload::Retire()
{
    m_renderChunks.Clear();
    m_asyncChunks.Clear();
    HwRetire();
}

ZelResult ZelWorkload::Reuse()
{
    std::ranges::fill(m_stats, ZelSubpassStats{});
    std::ranges::fill(m_clearedViews, 0u);
    m_pass = {};
    return HwReuse();
}

ZelResult ZelWorkload::SetActivePass(const ZelActivePass& pass)
{
    // Stored before the hook runs, since the hook takes no argument and has to read the pass from
    // Pass().
    m_pass = pass;
    return HwSetActivePass();
}

bool ZelWorkload::HasWork() const
{
    // A render pass resolves even when nothing was recorded in it.
    if (m_pass.renderPass && m_pass.renderPass->Info().hasResolves) return true;
    // Any flag counts, even ZelSubpassStatFlagScope, which is in neither work mask.
    return std::ranges::any_of(m_stats, [](const ZelSubpassStats& stats) { return stats.flags != 0; });
}

ZelResult ZelWorkload::AccumulateBufferDescriptors(ZelSubpassChunks& chunks, uint32_t subpass,
                                                   const ZelLightweightNode* start, uint32_t startOffset)
{
    for (const ZelBufferDesc* chunk : ZelListItems<ZelBufferDesc, ZelLightweightNode>(start)) {
        // The offset applies to the first chunk only, even if that one is skipped. With
        // startOffset 16 and a first chunk confirmed up to 16, nothing is added from it; the next
        // chunk is taken from 0.
        const uint32_t offset = std::exchange(startOffset, 0);
        if (chunk->confirmed == offset) continue;

        const ZelBufferDesc* stretch = chunks.list.Append(chunks.runs[subpass], *chunk, offset);
        if (!stretch) return ZelErrorOutOfHostMemory;
        if (!chunk->patchPoints.IsEmpty()) m_commandBuffer->HwPatchBuffer(*stretch, chunk->patchPoints);
    }
    return ZelSuccess;
}

void ZelWorkload::MergeSecondary(uint32_t subpass, const ZelWorkload& secondary)
{
    // A secondary's work is read from its subpass 0 alone. If no flag is set there, its counts and
    // cleared views are ignored too.
    const ZelSubpassStats& added = secondary.Stats(0);
    if (added.flags == 0) return;

    ZelSubpassStats& stats = m_stats[subpass];
    stats.flags |= added.flags;
    stats.puntFlags |= added.puntFlags;
    if (added.flags & ZelSubpassStatFlagRenderFill) stats.puntFlags |= ZelPuntSecondaryFill;
    stats.vertices += added.vertices;
    stats.draws += added.draws;
    stats.dispatches += added.dispatches;
    stats.instances += added.instances;
    stats.texturedVertices += added.texturedVertices;
    stats.indirectDraws += added.indirectDraws;

    // The two may differ in attachment count, so only the shared ones merge. Views 0b01 and 0b10
    // become 0b11.
    for (uint32_t attachment = 0; attachment < std::min(AttachmentCount(), secondary.AttachmentCount()); attachment++)
        m_clearedViews[attachment] |= secondary.m_clearedViews[attachment];
}
