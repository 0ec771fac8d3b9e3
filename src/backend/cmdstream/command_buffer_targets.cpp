// Binding a subpass's render targets, and the patch points that a secondary command buffer leaves for its primary.

#include "backend/cmdstream/command_buffer.h"
#include "backend/cmdstream/passes/frame_buffer.h"
#include "backend/state/pipelines/pipeline.h"

void TavCommandBuffer::HwWriteRenderTargets()
{
    if (!Pass().renderPass || !Pass().frameBuffer) return;

    // With all views in one pass, each draw binds the targets of each view itself.
    if (Pass().multiviewMode != ZelMultiviewMode::SinglePass) BindRenderTargets();

    ValidateRbRenderControl(*Pass().frameBuffer, SubpassIndex());
    Workarounds().Errata80SetWriteRenderTargetsState(m_errata80, m_renderControl);

    // Otherwise the next pipeline brings it along. A secondary's does not, and a clear has overwritten it.
    const bool cleared = Stats().flags & (ZelSubpassStatFlagAttachmentClear | ZelSubpassStatFlagLoadClear);
    if (m_subpassContents != VK_SUBPASS_CONTENTS_INLINE || cleared) {
        WriteRbRenderControl(AsTav(m_pipelines[ZelPipelineTypeGraphics]), false);
        ConfirmStream(ZelBufferManagedTypeRender);
        ConfirmStream(ZelBufferManagedTypeBinning);
    }
}

// Both copies are bound: the render mode is not known yet, and its group mask will switch one of them off.
void TavCommandBuffer::BindRenderTargets()
{
    // Up to three bindings: the render copy in the render stream, the binning copy beside it if
    // the render mode setting is a binned one, and the binning copy again in the binning stream if
    // draws are duplicated there and LRZ is on.
    BindRenderTargetCopy(TavFboCopyRender, ZelBufferManagedTypeRender);
    if (ZelIsBinned(Settings().RenderMode)) BindRenderTargetCopy(TavFboCopyBinning, ZelBufferManagedTypeRender);
    if (DuplicatesForBinning() && Settings().LrzMode != TavLRZMode::Disabled) {
        BindRenderTargetCopy(TavFboCopyBinning, ZelBufferManagedTypeBinning);
        BinningStream().ConfirmEntries();
    }
    RenderStream().ConfirmEntries();
}

void TavCommandBuffer::BindRenderTargetCopy(TavFboCopy copy, ZelBufferManagedType type)
{
    constexpr uint32_t Size = TavSizeOfSetDrawState(1);
    const bool inRenderStream = type == ZelBufferManagedTypeRender;
    ZelReservation out = Stream(type).Reserve(Size);

    if (Pass().multiviewMode != ZelMultiviewMode::PassPerView) {
        const TavFrameBuffer& frameBuffer = AsTav(*Pass().frameBuffer);
        WriteRenderTargetGroup(out, copy, inRenderStream, frameBuffer.RenderTargetCommands(SubpassIndex(), copy));
    } else if (IsPrimary()) {
        WriteRenderTargetGroup(out, copy, inRenderStream,
                               *Workload().GetFboStateBuffer(&StateStream(), SubpassIndex(), copy));
    } else {
        // The position is taken before the filler moves it on. HwPatchBuffer later overwrites
        // exactly these Size words, and reads the payload in this order: which copy, then whether
        // this is the render stream.
        AddPatchPoint(Stream(type), out.Position(), TavPatchKind::RenderTargets, Size, {copy, inRenderStream});
        out.Filler(Size);
    }
}

void TavCommandBuffer::WriteRenderTargetGroup(Pm4Writer& out, TavFboCopy copy, bool inRenderStream,
                                              const TavFboStateBuffer& commands)
{
    TavSdsGroupTable& table = inRenderStream ? m_renderGroups : m_binningGroups;
    TavSdsGroupEntry& entry =
        table[copy == TavFboCopyBinning ? TavSdsGroupRenderTargetsCopy : TavSdsGroupRenderTargets];
    entry.SetFlag(TavSdsFlagBit16, true);
    // Both streams point at the same commands, but the binning stream runs just the first part, as
    // long as the LRZ commands. Those therefore have to come first in the buffer.
    entry.PointAt(commands.gpuAddress, inRenderStream
                                           ? commands.size
                                           : AsTav(*Pass().frameBuffer).SizeOfGenSubpassRenderTargetLrzCommands());
    TavWriteSetDrawState(out, entry);
}

void TavCommandBuffer::AddPatchPoint(ZelManagedBuf& stream, const uint32_t* words, TavPatchKind kind, uint32_t size,
                                     std::array<uint32_t, 2> data)
{
    Check(stream.AddPatchPoint(words, ToUnderlying(kind), size, std::as_bytes(std::span(data))));
}

void TavCommandBuffer::WriteGuard(Pm4Writer& out, TavPatchKind kind, uint32_t condition, uint32_t guardedWords) const
{
    const uint32_t subpass = SubpassIndex();
    // For a view guard the condition is a view index. For the other kinds it is a yes or no, where
    // 1 means yes and anything else no.
    const uint64_t address = kind == TavPatchKind::ViewGuard ? Workload().CondViewAddress(subpass, condition)
                                                             : Workload().CondModeAddress(subpass, condition == 1);
    // The last argument counts the words behind this packet that depend on the condition, so the
    // guarded packets must not change length once the guard is written.
    out.CondExec(address, Workload().CondZeroAddress(subpass), 1, guardedWords);
}

void TavCommandBuffer::HwPatchBuffer(const ZelBufferDesc& chunk, const ZelLightweightLinkedList& patchPoints)
{
    for (const ZelPatchPoint* point : patchPoints.Items<ZelPatchPoint>()) {
        // The writer covers just the words of the patch point, so what is written here must be as
        // long as the filler left there. Workload, state stream and subpass are those of the
        // command buffer that does the patching, not of the one that recorded the chunk.
        Pm4ExactWriter out(chunk.hostAddress + point->offset, point->size);
        const auto kind = static_cast<TavPatchKind>(point->kind);
        if (kind != TavPatchKind::RenderTargets) {
            // A guard's payload is the condition, then the number of guarded words.
            WriteGuard(out, kind, point->payload[0], point->payload[1]);
            continue;
        }

        const auto copy = static_cast<TavFboCopy>(point->payload[0]);
        // Without commands for this copy the filler stays, and the chunk binds no targets at this
        // point.
        if (const TavFboStateBuffer* commands = Workload().GetFboStateBuffer(&StateStream(), SubpassIndex(), copy)) {
            WriteRenderTargetGroup(out, copy, point->payload[1] != 0, *commands);
        }
    }
}
