// Copies, resolves and decompressions on the GPU.

#include "core/objects/formats/format_utils.h"
#include "core/recording/blit/blt_emit.h"
#include "core/recording/command_buffer.h"
#include "platform/debug_output.h"
#include "platform/settings/settings.h"

namespace {

// Puts two edges in order, and says whether they were reversed.
bool Normalize(int32_t& low, int32_t& high)
{
    const bool reversed = high < low;
    if (reversed) std::swap(low, high);
    return reversed;
}

// The buffer side of a copy claims every aspect of its format, so only those that both sides name are copied.
BltCopyComponent ComponentOf(const ZelBltCopy& copy)
{
    if (!ZpxIsDepthOrStencil(copy.src.format)) return BltCopyComponent::All;

    // If one side names depth and stencil and the other stencil alone, the shared aspect is
    // stencil and depth stays out of the copy. If they share nothing, the source's aspect decides.
    const ZelImageAspectFlags shared = copy.src.aspect & copy.dst.aspect;
    switch (shared != 0 ? shared : copy.src.aspect) {
    case ZelAspectDepth: return BltCopyComponent::Depth;
    case ZelAspectStencil: return BltCopyComponent::Stencil;
    default: return BltCopyComponent::All;
    }
}

// The layers of a box count from its front, which is the upper edge of a reversed one.
uint32_t LayerOf(const ZelBltBox& box, uint32_t index)
{
    // A reversed box with front 4 and back 1 gives layers 3, 2 and 1 for indices 0, 1 and 2.
    return box.back < box.front ? box.front - 1 - index : box.front + index;
}

void LogCopy(const ZelDevice* device, const BltExecHwCopy& copy)
{
    if (!ZelDbgGroupEnabled(ZelDebugGroupBlt)) return;

    const BltRect& src = copy.srcRects[0];
    const BltRect& dst = copy.dstRects[0];
    ZelDbgOutputMsg("Device:%p Src GPU addr %llx Dst GPU addr %llx\n", device,
                    static_cast<unsigned long long>(copy.src->planes[0].gpuAddress),
                    static_cast<unsigned long long>(copy.dst->planes[0].gpuAddress));
    ZelDbgOutputMsg("   SrcRect (T,L): (%d, %d) (B,R): (%d, %d)\n", src.top, src.left, src.bottom, src.right);
    ZelDbgOutputMsg("   DstRect (T,L): (%d, %d) (B,R): (%d, %d)\n", dst.top, dst.left, dst.bottom, dst.right);
}

// The setup must agree with the copy that follows it, so this is called once the engine and the
// flags are in `copy`.
BltSetupCopy SetupOf(const BltExecHwCopy& copy)
{
    return {.flags = {.ycbcrToRgb = copy.flags2.ycbcrToRgb,
                      .unalignedSrc = copy.flags2.unalignedSrc,
                      .unalignedDst = copy.flags2.unalignedDst,
                      .secondTexture = copy.flags2.secondTexture,
                      .raw = copy.flags.raw},
            .src = copy.src,
            .dst = copy.dst,
            .engine = copy.engine,
            .cursor = copy.cursor};
}

// Changes the description and not the memory: the data has to be uncompressed by the time the GPU
// reaches the packets that use this surface.
void MarkDecompressed(BltSurface& surface) { surface.flags.compressionBit2 = surface.flags.compressionBit3 = false; }

ZelBltEngines ResolveEngines(const BltDevice& blitter, const BltExecResolve& resolve)
{
    // A refusal by the support check becomes an empty list, so callers test one condition for both
    // ways to fail.
    return ZelBltEngines([&](BltEngineList list) {
        return blitter.CheckHwResolveSupport(resolve) ? blitter.GetEngineSupportResolve(list, resolve) : 0;
    });
}

BltResult EmitResolve(BltDevice& blitter, BltExecResolve& resolve, ZelManagedBuf& stream)
{
    ZelBltCursor cursor(stream);
    resolve.cursor = &cursor;
    const BltSetupResolve setup = {.format = resolve.src.format, .engine = resolve.engine, .cursor = &cursor};
    return cursor.Emit(blitter.SizeOfSetupResolve(setup) + blitter.SizeOfExecResolve(resolve), [&] {
        ZEL_TRY(blitter.SetupResolve(setup));
        return blitter.ExecResolve(resolve);
    });
}

} // namespace

// The request ends up pointing at surfaces and rectangles inside this plan, so the plan must
// outlive its use and stay at the same address.
ZelBltCopyPlan::ZelBltCopyPlan(const ZelBltCopy& copy, BltCopyRequest& request)
    : m_copy(copy), m_srcRect(copy.srcBox.Rect()), m_dstRect(copy.dstBox.Rect())
{
    // Reversing both sides cancels out: 10 to 0 onto 0 to 10 is a mirror, 10 to 0 onto 10 to 0 is
    // not. Both operands of `!=` are evaluated, so both rectangles leave here with ordered edges.
    const bool mirrorX = Normalize(m_srcRect.left, m_srcRect.right) != Normalize(m_dstRect.left, m_dstRect.right);
    const bool mirrorY = Normalize(m_srcRect.top, m_srcRect.bottom) != Normalize(m_dstRect.top, m_dstRect.bottom);
    // The edges must be in order before this, since a bottom-left origin flips the rectangles
    // here. Later calls for other layers pass no rectangle, so the flip happens once.
    ZelBltLib::SetupBltSurface(m_src, copy.src, 0, &m_srcRect);
    ZelBltLib::SetupBltSurface(m_dst, copy.dst, 0, &m_dstRect);

    // A half turn mirrors both axes, and the flip undoes or adds the vertical one.
    request.rotation = mirrorX ? ZPXROTATION::Rotate180 : ZPXROTATION::None;
    // With equal origins, a mirror in x alone gives the half turn plus a flip, in y alone just the
    // flip, and in both just the half turn. Differing origins invert the flip in each case.
    request.flags = {.flip = (copy.src.origin != copy.dst.origin) != (mirrorX != mirrorY),
                     .raw = copy.flags.raw || (m_src.format == m_dst.format && !copy.flags.linearFilter),
                     .linearFilter = copy.flags.linearFilter && !ZpxIsInteger(copy.src.format),
                     .planarSrc = ZpxIsMultiPlanar(m_src.format),
                     .planarDst = ZpxIsMultiPlanar(m_dst.format)};
    request.component = ComponentOf(copy);
    request.src = &m_src;
    request.dst = &m_dst;
    request.srcRects = {&m_srcRect, 1};
    request.dstRects = {&m_dstRect, 1};
    request.clipRect = copy.clipRect;
}

ZelBltCopyPlan::Layers ZelBltCopyPlan::LayersOf(uint32_t step) const
{
    const ZelBltBox& src = m_copy.srcBox;
    const ZelBltBox& dst = m_copy.dstBox;
    // Works like an overlapping memory move. For source layers 0 up to 4 and destination layers 1
    // up to 5, going forwards would overwrite layer 1 before it is read, so step 0 takes index 3
    // and copies layer 3 to layer 4.
    const bool backwards = m_copy.src.resource == m_copy.dst.resource && src.front < dst.front && dst.front < src.back;
    const uint32_t index = backwards ? StepCount() - 1 - step : step;

    // The source slice under the middle of the destination's.
    const uint64_t srcIndex = (2 * uint64_t{index} + 1) * src.LayerCount() / (2 * uint64_t{dst.LayerCount()});
    // Four source slices onto two give 1 and 3; two onto four give 0, 0, 1, 1; equal counts give
    // the index itself. The destination needs at least one layer, because its count is a divisor.
    return {.src = LayerOf(src, Low32(srcIndex)), .dst = LayerOf(dst, index)};
}

ZelBltStatus ZelBltLib::CopyBlt(const ZelBltCopy& copy)
{
    // The GPU path relies on this check: describing a level that does not exist would leave the
    // surface as it was.
    if (!HasLevel(copy.src) || !HasLevel(copy.dst)) return ZelBltStatus::NotDone;
    return copy.flags.onCpu ? CopyBltSw(copy) : CopyBltHw(copy);
}

ZelBltStatus ZelBltLib::CopyBltHw(const ZelBltCopy& copy)
{
    BltDevice& blitter = *Blitter();
    ZelBltCursor cursor(*copy.stream);
    BltExecHwCopy exec;
    const ZelBltCopyPlan plan(copy, exec);
    exec.flags2 = {.eventOnly = copy.flags.eventOnly,
                   .ycbcrToRgb = copy.flags.ycbcrToRgb,
                   .secondTexture = copy.flags.secondTexture,
                   .unalignedSrc = copy.flags.srcIsBuffer && !m_settings.BltCopyOption,
                   .unalignedDst = copy.flags.dstIsBuffer && !m_settings.BltCopyOption};
    exec.cursor = &cursor;
    LogCopy(m_device, exec);

    // The queries see the surfaces as described for layer 0.
    if (!blitter.CheckHwCopySupport(exec)) return ZelBltStatus::NotDone;
    BltUnsupportedOp refusal = BltUnsupportedOp::None;
    const ZelBltEngines engines([&](BltEngineList list) { return blitter.GetEngineSupportCopy(list, exec, refusal); });
    if (engines.IsEmpty()) return ZelBltStatus::NotDone;
    exec.engine = engines.Choose(m_settings.BltEngineCopy);

    // These engines read the source through the texture cache.
    if (exec.engine != BltLibEngineResolve) copy.commandBuffer->HwInsertCacheInvalidate(copy.stream->Type(), 0, 0);

    // ZEL_TRY returns from this lambda and not from the method, so one test below turns a failure
    // at any step into NotDone.
    const auto emit = [&] {
        const BltSetupCopy setup = SetupOf(exec);
        ZEL_TRY(cursor.EmitSetup(blitter.SizeOfSetupCopy(setup), [&] { return blitter.SetupCopy(setup); }));
        for (uint32_t step = 0; step < plan.StepCount(); step++) {
            const ZelBltCopyPlan::Layers layers = plan.LayersOf(step);
            // The record points at the plan's surfaces, so describing them again moves the copy to
            // the next pair of layers, while the rectangles stay as the plan made them.
            SetupBltSurface(*exec.src, copy.src, layers.src);
            SetupBltSurface(*exec.dst, copy.dst, layers.dst);
            ZEL_TRY(cursor.Emit(blitter.SizeOfExecCopy(exec), [&] { return blitter.ExecHwCopy(exec); }));
        }
        return BltSuccess;
    };
    if (emit() != BltSuccess) return ZelBltStatus::NotDone;

    copy.stream->ConfirmEntries();
    return ZelBltStatus::Recorded;
}

ZelBltStatus ZelBltLib::MsaaResolve(const ZelBltMsaaResolve& resolve)
{
    // MsaaResolveHw looks up both levels without a check of its own.
    const bool described = HasLevel(resolve.src, resolve.srcMipLevel) && HasLevel(resolve.dst, resolve.dstMipLevel);
    return described ? MsaaResolveHw(resolve) : ZelBltStatus::NotDone;
}

ZelBltStatus ZelBltLib::MsaaResolveHw(const ZelBltMsaaResolve& resolve)
{
    const BltStaticSetup::Flags staticFlags = {.skipCacheSize = resolve.keepCacheSize,
                                               .skipRegisters = !m_settings.BltResolveLoadOption};
    if (InsertStaticState(*resolve.stream, staticFlags) != BltSuccess) return ZelBltStatus::NotDone;

    const ZelSubResource& level = resolve.src->SubResource(resolve.srcMipLevel);
    // A box on one side alone is ignored: the whole level is then resolved, with the source's
    // depth as the layer count.
    const bool boxed = resolve.srcBox && resolve.dstBox;
    const uint32_t layerCount = boxed ? resolve.srcBox->LayerCount() : level.depth;

    // A part that fails does not stop the others.
    bool decompressed = false;
    bool complete = true;
    // `decompressed` is carried across layers and planes because one decompression covers every
    // layer of the level. `&=` does not short-circuit, so the call is made even after a failure.
    for (uint32_t layer = 0; layer < layerCount; layer++) {
        for (uint32_t plane = 0; plane < level.planeCount; plane++)
            complete &= ResolvePlane(resolve, layer, FormatUtils().GetPlaneAspect(resolve.format, plane), decompressed);
    }
    return complete ? ZelBltStatus::Recorded : ZelBltStatus::NotDone;
}

bool ZelBltLib::ResolvePlane(const ZelBltMsaaResolve& resolve, uint32_t layer, ZelImageAspectFlags aspect,
                             bool& decompressed)
{
    const bool boxed = resolve.srcBox && resolve.dstBox;
    const ZelBltBox srcBox = boxed ? *resolve.srcBox : ZelBltBox{};
    const ZelBltBox dstBox = boxed ? *resolve.dstBox : ZelBltBox{};
    const BltRect srcRect = srcBox.Rect();
    const BltRect dstRect = dstBox.Rect();

    BltExecResolve exec;
    if (boxed) {
        exec.srcRects = {&srcRect, 1};
        exec.dstRects = {&dstRect, 1};
    }
    SetupBltSurface(exec.src, {resolve.src, resolve.srcMipLevel, aspect, resolve.format, resolve.srcOrigin},
                    srcBox.front + layer);
    SetupBltSurface(exec.dst, {resolve.dst, resolve.dstMipLevel, aspect, resolve.format, resolve.dstOrigin},
                    dstBox.front + layer);

    // Decompression is the last resort: it is for integer formats whose source has a flag buffer,
    // and then just when no engine takes the surfaces as they are.
    const bool mayDecompress =
        !decompressed && ZpxIsInteger(resolve.format) && resolve.src->SubResource(resolve.srcMipLevel).hasFlagBuffer;
    if (mayDecompress && ResolveEngines(*Blitter(), exec).IsEmpty()) {
        if (!DecompressForResolve(resolve, aspect)) return false;
        decompressed = true;
    }
    // The surfaces are described anew in each call, so the bits must be cleared again even when an
    // earlier call did the decompression.
    if (decompressed) {
        MarkDecompressed(exec.src);
        MarkDecompressed(exec.dst);
    }

    // Asked again, because the cleared bits may let an engine accept what was refused above.
    const ZelBltEngines engines = ResolveEngines(*Blitter(), exec);
    if (engines.IsEmpty()) return false;
    exec.engine = engines.Choose(m_settings.BltEngineResolve);
    return EmitResolve(*Blitter(), exec, *resolve.stream) == BltSuccess;
}

bool ZelBltLib::DecompressForResolve(const ZelBltMsaaResolve& resolve, ZelImageAspectFlags aspect)
{
    ZEL_TRACE_AND_DBG_MSG(ZelTraceGroupSubmit, ZelDebugGroupBlt,
                          "Decompressing INT/UINT surface to perform MSAA resolve");
    // Source and destination are the same level, which makes DecompressHw reset the source's flag
    // buffer as its last step.
    const ZelBltDecompress inPlace = {.src = resolve.src,
                                      .srcMipLevel = resolve.srcMipLevel,
                                      .srcAspect = aspect,
                                      .dst = resolve.src,
                                      .dstMipLevel = resolve.srcMipLevel,
                                      .dstAspect = aspect,
                                      .stream = resolve.stream};
    if (DecompressHw(inPlace) == ZelBltStatus::NotDone) return false;

    // ResolvePlane goes on to describe the destination as uncompressed, so its flags have to say
    // the same. The reset covers the whole level, including layers that the boxes leave out.
    const ZelSubResource& dst = resolve.dst->SubResource(resolve.dstMipLevel);
    return !dst.hasFlagBuffer || ResetFlagBuffer(*resolve.dst, resolve.dstMipLevel, dst.depth, *resolve.stream);
}

ZelBltStatus ZelBltLib::DecompressHw(const ZelBltDecompress& request)
{
    if (!HasLevel(request.src, request.srcMipLevel) || !HasLevel(request.dst, request.dstMipLevel))
        return ZelBltStatus::NotDone;

    BltDevice& blitter = *Blitter();
    ZelBltCursor cursor(*request.stream);
    const _ZPXPIXELFORMAT format = request.src->Format();
    const uint32_t layerCount = request.src->SubResource(request.srcMipLevel).depth;

    for (uint32_t layer = 0; layer < layerCount; layer++) {
        BltSurface src;
        BltSurface dst;
        SetupBltSurface(src, {request.src, request.srcMipLevel, request.srcAspect, format}, layer);
        SetupBltSurface(dst, {request.dst, request.dstMipLevel, request.dstAspect, format}, layer);
        // The source keeps its compression bits, so the engine reads it as compressed and writes
        // plain data.
        MarkDecompressed(dst);

        BltExecDecompress exec = {.src = &src, .dst = &dst, .cursor = &cursor};
        const ZelBltEngines engines([&](BltEngineList list) { return blitter.GetEngineSupportDecompress(list, exec); });
        exec.engine = engines.Choose(m_settings.BltEngineDecompress);

        const uint32_t size = blitter.SizeOfSetupDecompress(exec) + blitter.SizeOfExecDecompress(exec);
        const BltResult result = cursor.Emit(size, [&] {
            ZEL_TRY(blitter.SetupDecompress(exec));
            return blitter.ExecDecompress(exec);
        });
        if (result != BltSuccess) return ZelBltStatus::NotDone;
    }

    // In place, the flags still describe compressed data after the last layer. Reading the source
    // needs them until then, so the reset follows the loop; without it, later reads would take
    // plain data for compressed. With two resources, the destination's flags are not touched here.
    if (request.src == request.dst && !ResetFlagBuffer(*request.dst, request.dstMipLevel, layerCount, *request.stream))
        return ZelBltStatus::NotDone;
    return ZelBltStatus::Recorded;
}
