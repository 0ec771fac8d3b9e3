/*
 * Keeps the state of each subpass in arrays indexed by subpass, and hands it out as host pointers
 * and GPU addresses. The condition memory is borrowed from the command buffer: HwInit and HwReuse
 * acquire it, HwRetire gives it back, and in between the condition pointers are null and the
 * addresses 0. HwSetRenderMode and HwSetViewMask fill its words from the host.
 */
#include "backend/cmdstream/workload.h"

#include "backend/cmdstream/command_buffer.h"
#include "backend/cmdstream/passes/frame_buffer.h"
#include "device/memory/mem_obj.h"

TavWorkload::TavWorkload(const CreateData& data)
    : ZelWorkload(data), m_binningChunks(Allocator(), Scope(), StretchCacheOf(data)),
      m_queryChunks(Allocator(), Scope(), StretchCacheOf(data))
{
}

ZelResult TavWorkload::HwInit()
{
    ZEL_TRY(m_binningChunks.runs.Allocate(Allocator(), Scope(), SubpassCount()));
    ZEL_TRY(m_queryChunks.runs.Allocate(Allocator(), Scope(), SubpassCount()));
    ZEL_TRY(m_fboStateBuffers.Allocate(Allocator(), Scope(), SubpassCount()));
    return AcquireConditionMemory();
}

ZelResult TavWorkload::AcquireConditionMemory()
{
    if (!CommandBuffer().IsPrimary()) return ZelSuccess;

    ZEL_TRY(AsTav(CommandBuffer()).AcquireConditionMemory(SubpassCount(), m_conditionMemory));
    // At zero, neither mode nor any view is selected until the host fills the words in.
    std::fill_n(CondInfo(0), SubpassCount(), TavSubpassCondInfo{});
    return ZelSuccess;
}

void TavWorkload::HwDestroy(const ZelAllocatorStack*) { HwRetire(); }

void TavWorkload::HwRetire()
{
    m_binningChunks.Clear();
    m_queryChunks.Clear();
    // The exchange leaves null behind, so HwDestroy after a retire does not release the memory
    // twice.
    if (m_conditionMemory) AsTav(CommandBuffer()).ReleaseConditionMemory(std::exchange(m_conditionMemory, nullptr));
}

ZelResult TavWorkload::HwReuse()
{
    // The old entries point into the last recording's stream; once they are cleared,
    // GetFboStateBuffer reserves new room.
    std::ranges::fill(m_fboStateBuffers, std::array<TavFboStateBuffer, TavFboCopyCount>{});
    UseLrzStates({});
    return AcquireConditionMemory();
}

ZelResult TavWorkload::HwSetActivePass()
{
    // The span is emptied before Allocate may replace the array under it; if that fails, LrzState
    // returns null and not a stale record.
    UseLrzStates({});
    if (m_lrzStates.size() == AttachmentCount()) {
        std::ranges::fill(m_lrzStates, TavLrzState{});
    } else {
        ZEL_TRY(m_lrzStates.Allocate(Allocator(), Scope(), AttachmentCount()));
    }
    UseLrzStates(std::span(m_lrzStates.begin(), m_lrzStates.size()));
    return ZelSuccess;
}

TavSubpassCondInfo* TavWorkload::CondInfo(uint32_t subpass) const
{
    return m_conditionMemory ? m_conditionMemory->HostAddress<TavSubpassCondInfo>() + subpass : nullptr;
}

// One record takes 140 bytes, so the word for view 3 of subpass 2 lies at 2 * 140 + 12 + 3 * 4 =
// 304.
uint64_t TavWorkload::CondAddress(uint32_t subpass, size_t offset) const
{
    return m_conditionMemory ? m_conditionMemory->GpuAddress() + subpass * sizeof(TavSubpassCondInfo) + offset : 0;
}

const TavFboStateBuffer* TavWorkload::GetFboStateBuffer(ZelManagedBuf* stream, uint32_t subpass, TavFboCopy copy)
{
    if (!Pass().frameBuffer) return nullptr;

    TavFboStateBuffer& buffer = m_fboStateBuffers[subpass][copy];
    // A null stream only looks up, so the caller may get an entry whose words are still null.
    if (!stream || buffer.words) return &buffer;

    // Without memory it stays unmade, and the stream fails the recording.
    const uint32_t size = AsTav(*Pass().frameBuffer).RenderTargetCommands(subpass, copy).size;
    if (uint32_t* words = stream->GetSpace(size)) buffer = {words, stream->ReservedGpuAddress(), size};
    return &buffer;
}

void TavWorkload::HwSetRenderMode(uint32_t subpass, ZelRenderMode mode, ZelRenderModeReason)
{
    TavSubpassCondInfo* conditions = CondInfo(subpass);
    if (!conditions) return;

    const bool binned = ZelIsBinned(mode);
    conditions->zero = 0;
    conditions->binned = binned;
    conditions->direct = !binned;

    // Only now is it known which of the recorded forms of the fills will run.
    ZelSubpassStats& stats = Stats(subpass);
    // An asynchronous fill recorded as conditional counts only when the subpass renders directly.
    if (!binned && (stats.flags & ZelSubpassStatFlagCondFillAsync)) stats.flags |= ZelSubpassStatFlagAsyncFill;
    if (stats.flags & (binned ? ZelSubpassStatFlagCondFillBinned : ZelSubpassStatFlagCondFillDirect)) {
        stats.flags |= ZelSubpassStatFlagRenderFill;
        stats.puntFlags |= ZelPuntRenderFill;
    }
}

void TavWorkload::HwSetViewMask(uint32_t subpass, uint32_t viewMask)
{
    TavSubpassCondInfo* conditions = CondInfo(subpass);
    if (!conditions) return;

    // Each bit becomes a word of 0 or 1: mask 0b101 sets words 0 and 2, and clears the other 30.
    for (uint32_t view = 0; view < conditions->views.size(); view++)
        conditions->views[view] = (viewMask & Bit(view)) != 0;
}
