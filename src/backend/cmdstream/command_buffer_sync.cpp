// Events, barriers, cache maintenance, the static state, and the calls of second-level streams.

#include "backend/cmdstream/command_buffer.h"
#include "device/memory/chained_ib1_descriptors.h"
#include "device/submission/event_obj.h"

namespace {

// HwInsertMemoryBarrier gathers these bits in m_pendingBarriers, and HwProcessBarrierFlags turns
// them into packets at a subpass boundary: the Before bits ahead of the subpass, the After bits
// behind it. Acting on the bits does not clear them.
enum PendingBarrier : uint32_t {
    FlushColorBefore = 0x1,
    FlushDepthBefore = 0x2,
    InvalidateBefore = 0x4,
    HostReadsShaderWrites = 0x8, // recorded only
    FlushColorAfter = 0x10,      // these two only when the subpass was direct: the stores from GMEM bypass the CCU
    FlushDepthAfter = 0x20,
    FlushCacheAfter = 0x40,
};

// Inside a pass the writes belong to the current subpass; outside one they are behind us by the next.
uint32_t PendingBarriersFor(const ZelMemoryBarrier& barrier, bool inPass)
{
    const auto between = [&barrier](VkAccessFlags src, VkAccessFlags dst) {
        return (barrier.srcAccess & src) && (barrier.dstAccess & dst);
    };
    constexpr VkAccessFlags ColorWrite = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    constexpr VkAccessFlags DepthWrite = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    // A color write that a shader then reads gives 0x10 | 0x4 = 0x14 inside a pass and 0x1 | 0x4 =
    // 0x5 outside. Just the flush moves behind the subpass; the invalidate is left for the start
    // of one in both cases.
    const uint32_t flushColor = inPass ? FlushColorAfter : FlushColorBefore;
    const uint32_t flushDepth = inPass ? FlushDepthAfter : FlushDepthBefore;

    uint32_t pending = 0;
    if (between(VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT))
        pending |= inPass ? FlushCacheAfter : HostReadsShaderWrites;
    if (between(ColorWrite | DepthWrite, VK_ACCESS_INPUT_ATTACHMENT_READ_BIT)) pending |= InvalidateBefore;
    if (between(ColorWrite, VK_ACCESS_SHADER_READ_BIT)) pending |= flushColor | InvalidateBefore;
    if (between(DepthWrite, VK_ACCESS_SHADER_READ_BIT)) pending |= flushDepth | InvalidateBefore;
    // A host read as destination flushes color and depth whatever the source was, on top of the
    // bits above. Shader write to host read thus gives 0x40 | 0x10 | 0x20 = 0x70 inside a pass and
    // 0x8 | 0x1 | 0x2 = 0xB outside.
    if ((barrier.srcAccess & VK_ACCESS_TRANSFER_READ_BIT) || (barrier.dstAccess & VK_ACCESS_HOST_READ_BIT) ||
        between(ColorWrite, VK_ACCESS_TRANSFER_READ_BIT)) {
        pending |= flushColor | flushDepth;
    }
    return pending;
}

constexpr uint32_t WaitUntilEqualSize = Pm4OpSize<Pm4WaitMemoryPayload>;

void WriteWaitUntilEqual(Pm4Writer& out, uint64_t address, uint32_t value)
{
    out.Op(Pm4OpWaitMemory, Pm4WaitMemoryPayload{.address = address, .reference = value});
}

} // namespace

void TavCommandBuffer::InsertEventWrite(const ZelEventObj& event, ZelResult value)
{
    // Set and reset are the same packet with a different value, stored when the GPU gets there and
    // not while recording. HwWaitEvent watches the same address.
    AsyncStream().Reserve(Pm4EventWithStoreSize).Event(Pm4EventEventObjWrite, event.GpuAddress(), value);
    Stats().flags |= ZelSubpassStatFlagEvent;
}

void TavCommandBuffer::HwSetEvent(const ZelEventObj& event, ZelPipelineStageType)
{
    InsertEventWrite(event, ZelEventSet);
}

void TavCommandBuffer::HwResetEvent(const ZelEventObj& event, ZelPipelineStageType)
{
    InsertEventWrite(event, ZelEventReset);
}

void TavCommandBuffer::HwWaitEvent(const ZelEventObj& event, ZelPipelineStageType, ZelPipelineStageType)
{
    ZelReservation out = AsyncStream().Reserve(WaitUntilEqualSize + Pm4Type7Size(0));
    WriteWaitUntilEqual(out, event.GpuAddress(), ZelEventSet);
    out.Op(Pm4Op13);
    Stats().flags |= ZelSubpassStatFlagEvent;
}

void TavCommandBuffer::HwInsertMemoryBarrier(const ZelMemoryBarrier& barrier, ZelPipelineStageType,
                                             ZelPipelineStageType)
{
    // The one barrier that cannot wait for a subpass boundary: the next packet may fetch what the shader wrote.
    if ((barrier.srcAccess & VK_ACCESS_SHADER_WRITE_BIT) && (barrier.dstAccess & VK_ACCESS_INDIRECT_COMMAND_READ_BIT) &&
        EngineState() == ZelEngineStateCompute) {
        // With `true` the stream also waits for the flush to land. A barrier with just this pair
        // of accesses adds no pending bits below, so this flush is its whole effect.
        InsertCacheFlush(AsyncStream(), true);
    }
    // Barriers add up until a boundary, so several in a row can share one flush.
    m_pendingBarriers |= PendingBarriersFor(barrier, Pass().renderPass != nullptr);
}

void TavCommandBuffer::HwProcessBarrierFlags(bool binned, ZelBarrierPhase phase)
{
    if (phase == ZelBarrierPhase::BeforeSubpass) {
        // Write back first, then invalidate: the other way round, a reader could fetch stale data
        // again before the flush had reached memory. The size of 0 selects the full invalidate.
        if (m_pendingBarriers & FlushColorBefore) HwInsertColorCacheFlush(TopLevelStream());
        if (m_pendingBarriers & FlushDepthBefore) HwInsertDepthCacheFlush(TopLevelStream());
        if (m_pendingBarriers & InvalidateBefore) HwInsertCacheInvalidate(ZelBufferManagedTypeIb1, 0, 0);
        return;
    }
    if (!binned && (m_pendingBarriers & FlushColorAfter)) HwInsertColorCacheFlush(TopLevelStream());
    if (!binned && (m_pendingBarriers & FlushDepthAfter)) HwInsertDepthCacheFlush(TopLevelStream());
    // Not tied to `binned` like the two above, since this bit stands for shader writes and not for
    // attachment stores.
    if (m_pendingBarriers & FlushCacheAfter) InsertCacheFlush(TopLevelStream(), false);
}

void TavCommandBuffer::HwInsertColorCacheFlush(ZelManagedBuf& stream)
{
    stream.Reserve(Pm4EventWithStoreSize).Event(Pm4EventCcuFlushColor, m_scratchAddress);
}

void TavCommandBuffer::HwInsertDepthCacheFlush(ZelManagedBuf& stream)
{
    stream.Reserve(Pm4EventWithStoreSize).Event(Pm4EventCcuFlushDepth, m_scratchAddress);
}

void TavCommandBuffer::HwInsertWaitForIdle(ZelBufferManagedType type)
{
    Stream(type).Reserve(Pm4WaitForIdleSize).Op(Pm4OpWaitForIdle);
    Stream(type).ConfirmEntries();
}

void TavCommandBuffer::HwInsertCacheInvalidate(ZelBufferManagedType type, uint64_t address, uint64_t size)
{
    // Work still running could otherwise pull old data back into the cache after the invalidate.
    // InsertCacheInvalidate by itself leaves this wait out, so whoever calls it directly has to
    // order the work.
    HwInsertWaitForIdle(type);
    InsertCacheInvalidate(type, address, size);
}

void TavCommandBuffer::InsertCacheInvalidate(ZelBufferManagedType type, uint64_t address, uint64_t size)
{
    ZelReservation out = Stream(type).Reserve(TavCacheInvalidateSize);
    if (size == 0 || Workarounds().Errata72ForceFullInvalidate()) {
        TavWriteFullCacheInvalidate(out);
    } else {
        constexpr uint32_t LineSize = 64;
        const Pm4Address start = Pm4Address49(address, LineSize);
        out.Reg(TavReg::CacheInvalidate, start, Pm4Address49(start.value + size + LineSize - 1, LineSize),
                TavCacheInvalidateRange);
    }
    Stream(type).ConfirmEntries();
}

void TavCommandBuffer::InsertCacheFlush(ZelManagedBuf& stream, bool wait)
{
    // Without a wait the store goes to the scratch address and leaves the timestamp alone.
    if (!wait) return stream.Reserve(Pm4EventWithStoreSize).Event(Pm4EventCacheFlushWrite, m_scratchAddress);

    // A number of its own for each waiting flush, so that the store of the flush before cannot end
    // this wait. With the counter at 7, this one stores 7 and waits for 7, and the next uses 8. A
    // fixed value would still be in memory from last time, and the wait would fall through.
    const uint32_t timestamp = m_flushTimestamp++;
    ZelReservation out = stream.Reserve(Pm4EventWithStoreSize + WaitUntilEqualSize);
    out.Event(Pm4EventCacheFlushWrite, m_flushTimestampAddress, timestamp);
    WriteWaitUntilEqual(out, m_flushTimestampAddress, timestamp);
}

void TavCommandBuffer::WriteCCUCacheFlush(Pm4Writer& out, bool color, bool depth) const
{
    // The flush events carry a store address and the invalidate events do not, hence two size
    // functions. Callers must size with the same two flags that they pass here.
    if (color) out.Event(Pm4EventCcuFlushColor, m_scratchAddress);
    if (depth) out.Event(Pm4EventCcuFlushDepth, m_scratchAddress);
}

void TavCommandBuffer::WriteCCUCacheInvalidate(Pm4Writer& out, bool color, bool depth)
{
    if (color) out.Event(Pm4EventCcuInvalidateColor);
    if (depth) out.Event(Pm4EventCcuInvalidateDepth);
}

void TavCommandBuffer::InsertCcuCacheFlush(ZelBufferManagedType type, bool color, bool depth)
{
    if (!color && !depth) return;
    ZelReservation out = Stream(type).Reserve(SizeOfWriteCCUCacheFlush(color, depth));
    WriteCCUCacheFlush(out, color, depth);
}

void TavCommandBuffer::InsertCcuCacheInvalidate(ZelBufferManagedType type, bool color, bool depth)
{
    if (!color && !depth) return;
    ZelReservation out = Stream(type).Reserve(SizeOfWriteCCUCacheInvalidate(color, depth));
    WriteCCUCacheInvalidate(out, color, depth);
    Stream(type).ConfirmEntries();
}

void TavCommandBuffer::InsertLrzFlushInvalidate(ZelManagedBuf& stream)
{
    ZelReservation out = stream.Reserve(SizeOfLrzFlush() + Pm4Type4Size(1));
    WriteLrzFlush(out);
    // WriteLrzFlush leaves its fast-clear value in this register, and the 0 keeps it from applying
    // to what follows. The Pm4Type4Size(1) above is the room for this write.
    out.Reg(TavReg::GrasLrzCntl, 0);
    stream.ConfirmEntries();
}

uint32_t TavCommandBuffer::SizeOfLrzFlush() const
{
    // In the order of WriteLrzFlush: the register, the workaround's words, the event. A packet
    // added there has to be counted here.
    return Pm4Type4Size(1) + Workarounds().Errata58LRZEnBeforeLRZFlushSize() + Pm4EventSize;
}

void TavCommandBuffer::WriteLrzFlush(Pm4Writer& out) const
{
    out.Reg(TavReg::GrasLrzCntl, TavLrzFastClear);
    Workarounds().Errata58LRZEnBeforeLRZFlush(out, TavLrzFastClear);
    out.Event(Pm4EventLrzFlush);
}

void TavCommandBuffer::WriteStaticState(ZelBufferManagedType type, ZelPipelineType pipelineType)
{
    // Compute state is written out register by register into the given stream. For the other
    // pipeline types the device has it ready in chunks, which are merely called, and from the
    // top-level stream whatever `type` says.
    if (pipelineType == ZelPipelineTypeCompute) return WriteComputeStaticState(Stream(type));

    const ZelLightweightLinkedList& chain = Device().DeviceStream()->GetChainBufDescList();
    ZelLightweightLinkedListIterator chunks(chain.Head(), chain.Tail(), chain.Count());
    InsertChainedBufDesc(chunks);
}

void TavCommandBuffer::WriteComputeStaticState(ZelManagedBuf& stream)
{
    // Has to match the writes below: one wait, four single registers (E06, EC2, EC0, F02), two
    // pairs (E00 with a second value of 0, and the 64-bit border color address) and one full
    // invalidate.
    constexpr uint32_t CommonSize =
        Pm4WaitForIdleSize + 4 * Pm4Type4Size(1) + 2 * Pm4Type4Size(2) + TavCacheInvalidateSize;
    const bool preemptible = Settings().ReloadsAfterPreemption();
    const TavStaticStateConfigRegs& state = Device().StaticState();

    ZelReservation out = stream.Reserve(CommonSize + (preemptible ? Pm4Type4Size(TavPreemptionReloadRegCount) : 0));
    out.Op(Pm4OpWaitForIdle);
    out.Reg(TavReg::RegE06, state.regE06);
    out.Reg(TavReg::RegE00, state.regE00, 0);
    out.Reg(TavReg::RegEC2, state.regEC2);
    out.Reg(TavReg::RegEC0, state.regEC0);
    out.Reg(TavReg::RegF02, state.regF02);
    TavWriteFullCacheInvalidate(out);
    out.Reg(TavReg::CsBorderColorAddress, Pm4Address{Device().BorderColorMemory()->GpuAddress()});
    if (preemptible) out.RegFill(TavReg::InlineConstantStream, TavPreemptionReloadRegCount, 0);
}

void TavCommandBuffer::WriteSDSGroupMask(uint32_t mask)
{
    TopLevelStream().Reserve(Pm4Type7Size(1)).Op(Pm4OpSdsGroupMask, mask);
}

void TavCommandBuffer::WriteDisableAllSDSGroups(ZelBufferManagedType type)
{
    Stream(type).Reserve(Pm4DisableDrawStatesSize).DisableDrawStates();
}

uint32_t TavCommandBuffer::SizeOfNumIndirectBufs(ZelBufferManagedType type) const
{
    return Stream(type).NonEmptyChunkCount() * Pm4IndirectBufferSize;
}

// A chunk for each call, or null for a filler. On an iterator of a known type, INext is a direct call and inline.
template <typename Chunks>
void TavCommandBuffer::WriteChunkCalls(Pm4Writer& out, Chunks& chunks, uint32_t calls)
{
    const bool dumped = Settings().Pm4DumpEnable; // the submission keeps a copy of each chunk that it calls
    for (uint32_t i = 0; i < calls; i++) {
        const auto* chunk = static_cast<const ZelBufferDesc*>(chunks.INext());
        if (!chunk) {
            // As long as a call, so the words written come to calls * Pm4IndirectBufferSize with
            // or without null chunks, and the caller's reservation fits.
            out.Filler(Pm4IndirectBufferSize);
            continue;
        }
        // The length is the confirmed words as of now, so a chunk has to be confirmed before it is
        // called.
        out.IndirectBuffer(chunk->BaseGpuAddress(), chunk->confirmed);
        if (dumped) Check(m_submitList->AddIb2Desc(*chunk));
    }
}

// In pieces that fit a chunk, so that a long chain never asks the pool for an outsize one.
template <typename Chunks>
void TavCommandBuffer::InsertChunkCalls(Chunks& chunks)
{
    // If a chunk held 1000 words and a call took 4, 600 calls would go out as 250, 250 and 100.
    // The lower limit of 1 keeps the loop moving when a chunk is smaller than a call. The iterator
    // keeps its place between pieces.
    const uint32_t callsPerPiece = std::max(TopLevelStream().ChunkWords() / Pm4IndirectBufferSize, 1u);
    for (uint32_t left = chunks.Count(); left != 0;) {
        const uint32_t calls = std::min(left, callsPerPiece);
        ZelReservation out = TopLevelStream().Reserve(calls * Pm4IndirectBufferSize);
        WriteChunkCalls(out, chunks, calls);
        left -= calls;
    }
}

// Here the caller provides the room, for Count() calls; InsertChainedBufDesc reserves its own in
// the top-level stream.
void TavCommandBuffer::InsertChainedBufDescInBuffer(Pm4Writer& out, ZelIterator& chunks)
{
    WriteChunkCalls(out, chunks, chunks.Count());
}

void TavCommandBuffer::InsertChainedBufDescInBuffer(Pm4Writer& out, ZelLinkedListIterator& chunks)
{
    WriteChunkCalls(out, chunks, chunks.Count());
}

void TavCommandBuffer::InsertChainedBufDesc(ZelIterator& chunks) { InsertChunkCalls(chunks); }
void TavCommandBuffer::InsertChainedBufDesc(ZelLinkedListIterator& chunks) { InsertChunkCalls(chunks); }
