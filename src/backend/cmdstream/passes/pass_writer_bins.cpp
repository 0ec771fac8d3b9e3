// The visibility pass, and what surrounds the draws of a bin: its window, its visibility stream, its loads and stores.

#include "backend/cmdstream/passes/pass_writer.h"
#include "common/set_bits.h"
#include "diagnostics/scope/scope_hooks.h"

namespace {

static_assert(ZelMaxBinGroupsPerPass == TavVizStreamCount, "each bin group has a pipe of its own");

// The register test and the conditional packet come ahead of the words they guard, so their sizes
// add up to the fixed cost of a guard. The word count of the conditional packet is limited to 14
// bits, that is 16383.
constexpr uint32_t GuardSize = Pm4OpSize<uint32_t> + Pm4OpSize<Pm4CondRegExecOnTestPayload>;
constexpr uint32_t MaxGuardedWords = LowBits(14);

// A fill touches bins in which no primitive is visible.
constexpr uint32_t FillsInRenderStream = ZelSubpassStatFlagCondFillBinned | ZelSubpassStatFlagCondFillDirect |
                                         ZelSubpassStatFlagRenderFill | ZelSubpassStatFlagLoadClear |
                                         ZelSubpassStatFlagAttachmentClear;

constexpr uint32_t SizeOfConfigureVisibilityPass()
{
    // Has to equal what ConfigureVisibilityPass writes: three lone registers, the pipe array, the
    // patchable stream block and one event. With 16 pipes that is 6 + 17 + 57 + 2 = 82 words.
    return 3 * Pm4Type4Size(1) + Pm4Type4Size(TavVizStreamCount) + SizeOfVscInfoAndPipeData() + Pm4EventSize;
}

constexpr uint32_t SizeOfEndVisibilityPass()
{
    return Pm4EventSize + Pm4EventWithStoreSize + Pm4WaitForIdleSize + Pm4Type4Size(1);
}

// Pins both sums, so a change to a packet in either writer has to be matched in its size function
// and here.
static_assert(SizeOfConfigureVisibilityPass() == 82 && SizeOfEndVisibilityPass() == 10);

uint32_t PipeConfig(const ZelBinningPass& pass, const ZelBinGroupLayout& group)
{
    // Group positions count from the first bin of the pass, while the pipe wants bins counted
    // across the whole framebuffer. Both are in bins, not pixels.
    return TavVizPipeConfig{pass.firstBinX + group.x, pass.firstBinY + group.y, group.w, group.h}.Pack();
}

} // namespace

uint32_t DetermineOptimalSuperTileSize(uint32_t binWidth, uint32_t binHeight, bool superTilingOff)
{
    if (superTilingOff) return 0;

    // Code n stands for super tiles of 16 << n pixels.
    uint32_t code = 3;
    // A bit set in either dimension survives the OR, so one test covers both. For 96x64 bins the
    // OR is 96, which fails at 128 and 64 and passes at 32, giving code 1. Code 0 is returned
    // untested, so it is also the answer for sizes that are no multiple of 16.
    while (code != 0 && !IsAligned(binWidth | binHeight, 16u << code))
        code--;
    return code;
}

ZelEdgeRect GetAlignedResolveRect(const ZelEdgeRect& rect)
{
    // Grows the rectangle outward to whole resolve blocks and turns the exclusive right and bottom
    // edges into inclusive ones. If a block were 16 wide, left 20 and right 40 would become 16 and
    // 47. The clamps keep an empty rectangle from ending at -1.
    return {.left = std::max(AlignDown(rect.left, TavResolveBlockWidth), 0),
            .top = std::max(AlignDown(rect.top, TavResolveBlockHeight), 0),
            .right = std::max(AlignUp(rect.right, TavResolveBlockWidth) - 1, 0),
            .bottom = std::max(AlignUp(rect.bottom, TavResolveBlockHeight) - 1, 0)};
}

ZelBinData GetNextBin(const ZelBinningLayout& binning, const ZelBinningPass& pass, uint32_t group, uint32_t column,
                      uint32_t row)
{
    // The pass, the group and the column each add an offset in bins before the scaling to pixels.
    // First bin 2, group offset 4 and column 1 with 96-pixel bins give x = 672. The rectangle is a
    // full bin and may overhang the framebuffer; WriteBinScissor clips it.
    const uint32_t x = (pass.firstBinX + pass.Groups()[group].x + column) * binning.binWidth;
    const uint32_t y = (pass.firstBinY + pass.Groups()[group].y + row) * binning.binHeight;
    const ZelRect rect = {static_cast<int32_t>(x), static_cast<int32_t>(y), binning.binWidth, binning.binHeight};
    return {.group = group, .column = column, .row = row, .x = x, .y = y, .rect = ZelEdgeRect::From(rect)};
}

void TavPassWriter::InsertVisibilityPass(const ZelBinningPass& pass, uint32_t view)
{
    // The draws are sorted into bins in one go, so the window has to cover the whole framebuffer
    // rather than a bin. It is written before the early return below.
    WriteBinScissor(nullptr);
    const ZelArray<ZelOrderedBufferDescriptors>& draws = m_workload.BinningChunks().runs;
    if (!m_workload.Pass().trueMultipass && draws[m_firstSubpass].count == 0) return;

    // The draws need the view's index and LRZ buffer. A lone subpass has them already.
    for (uint32_t subpass = m_firstSubpass; subpass < m_endSubpass; subpass++) {
        if (m_workload.Pass().trueMultipass && TakesPart(subpass, view)) ConfigureViewPass(subpass, view);
    }

    // The draws have to be called between the start event in ConfigureVisibilityPass and the end
    // event in EndVisibilityPass.
    ConfigureVisibilityPass(pass);
    for (uint32_t subpass = m_firstSubpass; subpass < m_endSubpass; subpass++) {
        if (TakesPart(subpass, view)) Call(draws[subpass]);
    }
    EndVisibilityPass();
}

void TavPassWriter::ConfigureVisibilityPass(const ZelBinningPass& pass)
{
    // Entries past the groups of this pass stay zero, so those pipes don't keep a layout from an
    // earlier pass.
    std::array<uint32_t, TavVizStreamCount> pipes = {};
    std::ranges::transform(pass.Groups(), pipes.begin(),
                           [&pass](const auto& group) { return PipeConfig(pass, group); });
    const TavBinSize binSize = BinSize();

    ZelReservation out = m_stream.Reserve(SizeOfConfigureVisibilityPass());
    // Use of LRZ turns super tiling off, which makes the code 0.
    out.Reg(TavReg::SuperTileSize,
            TavSuperTileSize{DetermineOptimalSuperTileSize(binSize.width, binSize.height, UsesLrz())});
    out.RegArray(TavReg::VizPipeConfig, pipes);
    m_commandBuffer.WriteVizStreamPacket(out, {.kind = TavVizStreamPatchPoint::Kind::Controller, .binSize = binSize});
    // This value holds for the visibility pass alone; EndVisibilityPass puts the regular one back.
    out.Reg(TavReg::RegE62, m_commandBuffer.Device().StaticState().vpcModeCntlVizPass);
    out.Event(Pm4EventVisibilityStart);
    out.Reg(TavReg::BinOffset, 0);
}

void TavPassWriter::EndVisibilityPass()
{
    ZelReservation out = m_stream.Reserve(SizeOfEndVisibilityPass());
    out.Event(Pm4EventVisibilityEnd);
    // The order matters: binning ends, caches are flushed, the GPU goes idle, and after that the
    // register returns to its rendering value. Changing it earlier could affect binning work still
    // in flight. The stored word goes to scratch memory.
    out.Event(Pm4EventCacheFlushWrite, m_commandBuffer.ScratchAddress());
    out.Op(Pm4OpWaitForIdle);
    out.Reg(TavReg::RegE62, m_commandBuffer.Device().StaticState().vpcModeCntl);
}

void TavPassWriter::BeginBin(const Bin& bin)
{
    m_commandBuffer.ConfigureStartBin(IsBinned());
    ZEL_SCOPE_HOOK(m_commandBuffer, BeginBin());
    if (!IsBinned()) return WriteBinScissor(nullptr);

    // Loads come last because they draw into the bin and need its window and offset in place.
    WriteBinScissor(&bin.data);
    ConfigureBin(bin);
    InsertLoadCmds(bin);
}

// Without a bin, the whole framebuffer.
void TavPassWriter::WriteBinScissor(const ZelBinData* bin)
{
    ZelEdgeRect rect = ZelEdgeRect::From({.width = m_frameBuffer.Width(), .height = m_frameBuffer.Height()});
    if (bin) {
        rect = bin->rect;
        // Bins in the last column or row may reach past the layout. With 512-pixel bins and a
        // width of 1920, the bin at 1536 would end at 2048 and is cut to 1920.
        rect.right = std::min<int32_t>(rect.right, m_layout.width);
        rect.bottom = std::min<int32_t>(rect.bottom, m_layout.height);
    }
    const ZelEdgeRect window = GetAlignedResolveRect(rect);

    ZelReservation out = m_stream.Reserve(2 * Pm4Type4Size(2));
    // The scissor takes inclusive corners, hence the minus one, and the clamp keeps a zero-sized
    // framebuffer from giving -1. The resolve window is inclusive already.
    out.Reg(TavReg::BinScissor, TavCorner(rect.left, rect.top),
            TavCorner(std::max(rect.right - 1, 0), std::max(rect.bottom - 1, 0)));
    out.Reg(TavReg::ResolveWindow, TavCorner(window.left, window.top), TavCorner(window.right, window.bottom));
}

void TavPassWriter::ConfigureBin(const Bin& bin)
{
    // Without a visibility pass there is no stream to select, but the bin's offset is needed
    // either way.
    if (HasVisibilityPass()) {
        // Names the number of bins sharing the pipe and this bin's place among them; a group of 4
        // by 2 bins gives a count of 8. The pipe is the group's index, the same slot that
        // ConfigureVisibilityPass filled.
        const uint32_t binWord = Pm4SetBinDataBin{bin.group.w * bin.group.h, bin.IndexInGroup()}.Pack();
        ZelReservation out = m_stream.Reserve(Pm4Type7Size(0) + Pm4Type7Size(1) + SizeOfSetBinData());
        out.Op(Pm4Op13);
        out.Op(Pm4OpVisibilityOverride, 0);
        m_commandBuffer.WriteVizStreamPacket(out, {.binWord = binWord, .pipe = bin.data.group});
    }
    m_stream.Reserve(Pm4Type4Size(1)).Reg(TavReg::BinOffset, TavCorner(bin.data.x, bin.data.y));
}

void TavPassWriter::InsertBinSize() { m_stream.Reserve(Pm4Type4Size(1)).Reg(TavReg::BinSize, BinSize()); }

bool TavPassWriter::SelectAttachmentCmds()
{
    // Counts up to the highest view rather than the views present, so that a view's number can
    // index the table directly. Mask 0b101 gives room for 3 views, with the slots of view 1
    // unused.
    const uint32_t viewCount = std::bit_width(Views());
    const auto allocate = [&](AttachmentCmds& cmds, uint32_t index, uint32_t slotsPerView) {
        cmds.slotsPerView = slotsPerView;
        cmds.table = m_commandBuffer.AttachmentCmdTable(index, slotsPerView * viewCount);
        // A table of any other size than requested counts as a failed allocation, and the caller
        // gets false before any slot is filled.
        return cmds.table.size() == slotsPerView * viewCount;
    };
    if (!allocate(m_loads, 0, ZelCommandBuffer::LoadSlotsPerView(m_workload, m_firstSubpass))) return false;
    if (!allocate(m_stores, 1, ZelCommandBuffer::StoreSlotsPerView(m_workload, m_firstSubpass))) return false;

    m_loads.count = m_commandBuffer.DetermineLoadCmds(m_workload, m_firstSubpass, m_loads.table);
    m_stores.count = m_commandBuffer.DetermineStoreCmds(m_workload, m_firstSubpass, m_stores.table);
    return true;
}

template <typename Visit>
void TavPassWriter::ForEachRun(const AttachmentCmds& cmds, const Visit& visit) const
{
    // Each view owns slotsPerView slots, of which the first count are in use. With 5 slots per
    // view and a count of 3, view 2 covers slots 10 to 12. Null slots are skipped.
    for (const uint32_t view : SetBits(m_viewsInGmem)) {
        for (const ZelOrderedBufferDescriptors* run :
             std::span(cmds.table).subspan(view * cmds.slotsPerView, cmds.count)) {
            if (run) visit(*run);
        }
    }
}

void TavPassWriter::CalculateCondLoadStoreSize()
{
    // The guard tests the bin's visibility, so it needs a visibility pass to have produced it. On
    // the early returns guardedSize is left alone, and zero selects the plain calls.
    if (!HasVisibilityPass() || (StatFlags() & FillsInRenderStream)) return;

    // What was loaded into an empty bin is in memory already, but not yet in the resolve attachment.
    if (m_loads.count != 0 && Resolves()) return;

    // Must count exactly what InsertAttachmentCmds will write: the guard and one indirect buffer
    // packet per descriptor. Runs of 2 and 1 descriptors give GuardSize plus three packets.
    const auto guard = [this](AttachmentCmds& cmds) {
        cmds.guardedSize = GuardSize;
        ForEachRun(cmds, [&cmds](const ZelOrderedBufferDescriptors& run) {
            cmds.guardedSize += run.count * Pm4IndirectBufferSize;
        });
    };
    if (m_settings.CondLoadEnable) guard(m_loads);
    if (m_settings.CondStoreEnable) guard(m_stores);
}

void TavPassWriter::InsertLoadCmds(const Bin& bin)
{
    if (m_loads.count == 0 || m_settings.SkipGmemLoads) return;
    ZEL_SCOPE_HOOK(m_commandBuffer, Begin(ZelScopeLoads));
    InsertAttachmentCmds(m_loads, bin);
    ZEL_SCOPE_HOOK(m_commandBuffer, End(ZelScopeLoads));
}

void TavPassWriter::InsertStoreCmds(const Bin& bin, bool lastBin)
{
    if (m_stores.count == 0 || m_settings.SkipGmemStores) return;
    ZEL_SCOPE_HOOK(m_commandBuffer, Begin(ZelScopeStores));
    InsertAttachmentCmds(m_stores, bin);
    // One flush after the last bin covers the stores of all bins before it.
    if (lastBin && m_frameBuffer.StoresNeedCcuFlush())
        m_commandBuffer.InsertCcuCacheFlush(ZelBufferManagedTypeIb1, true, true);
    ZEL_SCOPE_HOOK(m_commandBuffer, End(ZelScopeStores));
}

void TavPassWriter::InsertAttachmentCmds(const AttachmentCmds& cmds, const Bin& bin)
{
    // A guard cannot reach beyond its chunk.
    if (cmds.guardedSize != 0 && cmds.guardedSize <= std::min(m_stream.ChunkWords(), GuardSize + MaxGuardedWords)) {
        ZelReservation out = m_stream.Reserve(cmds.guardedSize);
        // Picks the register of the bin's pipe and, in it, the bit of the bin within its group.
        // When the guard does not fit, the branch below runs the commands for empty bins too.
        out.Op(Pm4OpRegTest, Pm4RegTestWord(TavReg::VizPipeVisibility + bin.data.group, bin.IndexInGroup()));
        // The skipped span excludes the guard itself. The runs go into this same reservation,
        // which keeps the span contiguous and its length right.
        out.Op(Pm4OpCondRegExec, Pm4CondRegExecOnTestPayload{.words = cmds.guardedSize - GuardSize});
        ForEachRun(cmds, [&](const ZelOrderedBufferDescriptors& run) {
            ZelLinkedListIterator chunks = run.Iterate();
            m_commandBuffer.InsertChainedBufDescInBuffer(out, chunks);
        });
    } else {
        ForEachRun(cmds, [this](const ZelOrderedBufferDescriptors& run) { Call(run); });
    }

    // The blit library's commands may have reprogrammed it.
    InsertBinSize();
}
