// Clears inside a render pass. The render mode is chosen only when the subpass ends, so a clear is recorded in both
// forms, into GMEM and into memory, each behind a guard on the subpass's condition words.

#include "backend/cmdstream/command_buffer.h"
#include "core/objects/resources/resource.h"
#include "core/recording/blit/blt_lib.h"
#include "core/recording/passes/rendering_layout.h"
#include "diagnostics/backend/gpu_scope.h"
#include "diagnostics/scope/scope_hooks.h"

namespace {

// More than the largest fill of one view takes. A guard cannot reach beyond its chunk.
constexpr uint32_t RoomForOneView = 1024;

bool ClearsDepth(const ZelBltDepthFill* depth) { return depth && (depth->aspect & ZelAspectDepth); }

// Whether the fill has left pixels in the colour or depth cache.
bool WentThroughCcu(const ZelBltEngineUsed& used, bool compressedInMemory)
{
    return IsAnyOf(ZelHwBltEngine::Engine3D, used.color, used.depthStencil) ||
           (compressedInMemory && IsAnyOf(ZelHwBltEngine::Engine2D, used.color, used.depthStencil));
}

} // namespace

ZelBltStatus TavCommandBuffer::HwWriteSubpassInitClear(const ZelBltFill& fill, const ZelBltColorFill* color,
                                                       const ZelBltDepthFill* depth)
{
    if (ClearsDepth(depth) && Settings().LrzMode != TavLRZMode::Disabled &&
        ClearLrz(*depth->resource, depth->mipLevel, depth->depth, fill.viewMask, depth->baseLayer, true) ==
            ZelSuccess) {
        TavLrzState& lrz = *Workload().LrzState(WorkloadSubpass());
        lrz.valid = true;
        lrz.writesStopped = false;
        HwSetLrz();
    }
    // In memory it can run once, ahead of the subpass.
    return FillInBothForms(AsyncStream(), fill, color, depth);
}

ZelBltStatus TavCommandBuffer::HwWriteRTClear(const ZelBltFill& fill, const ZelBltColorFill* color,
                                              const ZelBltDepthFill* depth)
{
    if (ClearsDepth(depth)) {
        Workload().LrzState(WorkloadSubpass())->Invalidate();
        HwSetLrz();
    }
    return FillInBothForms(RenderStream(), fill, color, depth);
}

ZelBltStatus TavCommandBuffer::FillInBothForms(ZelManagedBuf& directStream, const ZelBltFill& fill,
                                               const ZelBltColorFill* color, const ZelBltDepthFill* depth)
{
    ZelBltStatus binned = ZelBltStatus::Recorded;
    if (fill.renderingLayout->IsBinned()) binned = PerformConditionalFill(RenderStream(), true, fill, color, depth);
    const ZelBltStatus direct = PerformConditionalFill(directStream, false, fill, color, depth);

    const ZelBltStatus status = binned != ZelBltStatus::Recorded ? binned : direct;
    if (Check(directStream.Status()) && Check(RenderStream().Status())) Check(ZelBltStatusToResult(status));
    return status;
}

// Until it is closed a guard is a filler, so a fill that fails leaves a well-formed stream.
TavCommandBuffer::Guard TavCommandBuffer::OpenGuard(ZelManagedBuf& stream)
{
    ZelReservation out = stream.Reserve(Pm4CondExecSize);
    uint32_t* words = out.Position();
    out.Filler(Pm4CondExecSize);
    return {.stream = stream, .chunk = stream.CurrentChunk(), .words = words};
}

// Fails when what the guard was to cover has run into another chunk.
bool TavCommandBuffer::CloseGuard(const Guard& guard, TavPatchKind kind, uint32_t condition)
{
    const ZelBufferDesc* chunk = guard.stream.CurrentChunk();
    if (!guard.words || chunk != guard.chunk) return false;

    const uint32_t* end = chunk->hostAddress + chunk->base + chunk->used;
    const auto guardedWords = static_cast<uint32_t>(end - guard.words) - Pm4CondExecSize;
    if (IsPrimary()) {
        Pm4ExactWriter out(guard.words, Pm4CondExecSize);
        WriteGuard(out, kind, condition, guardedWords);
    } else {
        AddPatchPoint(guard.stream, guard.words, kind, Pm4CondExecSize, {condition, guardedWords});
    }
    return true;
}

ZelBltStatus TavCommandBuffer::PerformConditionalFill(ZelManagedBuf& stream, bool binned, ZelBltFill fill,
                                                      const ZelBltColorFill* color, const ZelBltDepthFill* depth)
{
    const ZelPooledBltLib bltLib(Device());
    if (!Check(bltLib.Result())) return ZelBltStatus::NotDone;

    const bool inRenderStream = stream.Type() == ZelBufferManagedTypeRender;
    const bool compressedInMemory = !binned && (color ? color->resource : depth->resource)->Flags().compressed;
    const SetBits views = ZelViewsIn(fill.viewMask);
    fill.stream = &stream;
    fill.flags.wholeBin = inRenderStream;
    fill.flags.inGmem = binned;

    const TavGpuScope* scope = AsTav(Device().GpuScope());
    const uint32_t room = RoomForOneView + (scope ? scope->SizeOfDrawSample() : 0);
    if (stream.AllocateMemory(views.Count() * room) != ZelSuccess) return ZelBltStatus::NotDone;
    const Guard guard = OpenGuard(stream);
    if (inRenderStream) WriteDisableAllSDSGroups(ZelBufferManagedTypeRender);

    // A view that the CPU has filled instead leaves nothing to guard, but the other views still need their fills.
    ZelBltStatus status = ZelBltStatus::Recorded;
    bool flushCcu = false;
    for (const uint32_t view : views) {
        fill.viewMask = Bit(view);
        ZelBltEngineUsed engines;
        const ZelBltStatus viewStatus = FillView(*bltLib, fill, color, depth, engines);
        if (viewStatus == ZelBltStatus::NotDone) return viewStatus;
        if (status == ZelBltStatus::Recorded) status = viewStatus;
        if (status != ZelBltStatus::Recorded) continue;

        Stats().flags |= binned           ? ZelSubpassStatFlagCondFillBinned
                         : inRenderStream ? ZelSubpassStatFlagCondFillDirect
                                          : ZelSubpassStatFlagCondFillAsync;
        flushCcu |= inRenderStream && WentThroughCcu(engines, compressedInMemory);
    }
    if (status != ZelBltStatus::Recorded) return status;

    if (flushCcu) {
        InsertCcuCacheFlush(stream.Type(), color != nullptr, depth != nullptr);
        InsertCcuCacheInvalidate(stream.Type(), color != nullptr, depth != nullptr);
    }
    return CloseGuard(guard, TavPatchKind::ModeGuard, binned) ? ZelBltStatus::Recorded : ZelBltStatus::NotDone;
}

// The render stream is replayed for each view, so there a view's fill has a guard of its own.
ZelBltStatus TavCommandBuffer::FillView(ZelBltLib& bltLib, const ZelBltFill& fill, const ZelBltColorFill* color,
                                        const ZelBltDepthFill* depth, ZelBltEngineUsed& engines)
{
    if (fill.stream->Type() == ZelBufferManagedTypeAsync) {
        HwConfigurePreAsyncBlt();
        const ZelBltStatus status = ClearFlagsOrFill(bltLib, fill, color, depth, &engines);
        HwConfigurePostAsyncBlt();
        return status;
    }

    const Guard guard = OpenGuard(*fill.stream);
    const ZelBltStatus status = ClearFlagsOrFill(bltLib, fill, color, depth, &engines);
    if (status != ZelBltStatus::Recorded) return status;
    ZEL_SCOPE_HOOK(*this, Fill());
    return CloseGuard(guard, TavPatchKind::ViewGuard, Log2Floor(fill.viewMask)) ? status : ZelBltStatus::NotDone;
}
