// The samples and records that go into command streams, and how a tool's monitors share them.

#include "core/objects/pipelines/pipeline.h"
#include "core/objects/resources/resource.h"
#include "core/objects/shaders/program.h"
#include "core/recording/command_buffer.h"
#include "core/recording/passes/frame_buffer.h"
#include "diagnostics/scope/gpu_scope.h"
#include "diagnostics/scope/scope_cmd_buffer_data.h"
#include "diagnostics/scope/scope_monitor.h"
#include "platform/debug_output.h"

namespace {

// Every active monitor gets these; the other stages go to the newest alone.
bool IsPerMonitor(ZelGpuScopeStage stage)
{
    // These stages are sampled into every active monitor by SampleStage, which enters and leaves
    // each monitor in turn. They also stay open to monitors that have ended but are not pruned
    // yet.
    return IsAnyOf(stage, ZelGpuScopeStageLoad, ZelGpuScopeStageStore, ZelGpuScopeStageAsyncBlit);
}

// Also true of a secondary command buffer that continues one.
bool RecordsSubpass(const ZelCommandBuffer& commandBuffer) { return commandBuffer.Pass().renderPass != nullptr; }

// A secondary command buffer may not know its framebuffer, and must then be ready for one.
bool HasBinningPass(const ZelCommandBuffer& commandBuffer)
{
    const ZelFrameBuffer* frameBuffer = commandBuffer.Pass().frameBuffer;
    return (!frameBuffer || frameBuffer->Layout(commandBuffer.SubpassIndex()).IsBinned()) &&
           commandBuffer.HasStream(ZelBufferManagedTypeBinning);
}

bool IsTiled(const ZelRenderTargetView& target)
{
    // Only the mip level that the view shows is asked, as the tile mode is kept per subresource.
    return target.resource->SubResource(target.mipLevel).tileMode == ZelTileModeTiled;
}

// Folds all color attachments of a subpass into one description: the widest element, the sample
// count of the first used attachment, and one bit each for compressed and tiled. Both bits mean
// that every used target has the property, so a single linear target clears the tiled one. With no
// used attachment nothing clears them, and samples stays 0.
void DescribeColorTargets(ZelScopeSurfacePacket& surface, const ZelFrameBuffer& frameBuffer,
                          const ZelRenderPassInfo& pass, const ZelSubpassDescription& subpass)
{
    bool allCompressed = true;
    bool allTiled = true;
    uint32_t samples = 0;
    for (const uint32_t attachment : subpass.colors) {
        // The marker for an unused attachment is no index, so it must be skipped before the
        // attachment array and the frame buffer are asked.
        if (attachment == ZelUnusedAttachment) continue;
        const ZelRenderPassAttachment& description = pass.attachments[attachment];
        if (samples == 0) samples = description.samples;
        // With formats of 4 and 8 bytes the result is 8. The unary plus makes a plain value of the
        // field, so that std::max refers to a temporary and not to the field itself.
        surface.colorBytes = std::max<uint32_t>(+surface.colorBytes, ZpxBytesPerElement(description.format));

        const ZelRenderTargetView& target = *frameBuffer.Target(attachment);
        allCompressed &= target.resource->Flags().compressed;
        allTiled &= IsTiled(target);
    }
    surface.colorCount = subpass.ColorCount();
    surface.samples = samples;
    if (allCompressed) surface.compressed |= ZelScopeSurfacePacket::AllColorTargets;
    if (allTiled) surface.tiled |= ZelScopeSurfacePacket::AllColorTargets;
}

void DescribeDepthTarget(ZelScopeSurfacePacket& surface, const ZelRenderTargetView& target, _ZPXPIXELFORMAT format)
{
    // The first component of the format is taken for depth and the second for stencil.
    surface.depthBits = ZpxGetFormatInfo(format).componentBits[0];
    surface.stencilBits = ZpxGetFormatInfo(format).componentBits[1];
    // The bits are added with OR because DescribeColorTargets has already put its own into the
    // same two fields.
    if (target.resource->Flags().compressed) surface.compressed |= ZelScopeSurfacePacket::DepthTarget;
    if (IsTiled(target)) surface.tiled |= ZelScopeSurfacePacket::DepthTarget;
}

// Each group is a grid of bins. Two passes with one group each, of 4 by 2 and 3 by 2 bins, give 8
// + 6 = 14.
uint32_t CountBins(const ZelBinningLayout& binning)
{
    uint32_t count = 0;
    for (const ZelBinningPass& pass : binning.Passes()) {
        for (const ZelBinGroupLayout& group : pass.Groups())
            count += group.w * group.h;
    }
    return count;
}

} // namespace

// ---- Samples ----

uint32_t ZelGpuScope::Store(ZelManagedBuf& stream, Words words) const
{
    // All headers and records pass through here. Their words are fixed when the command is
    // recorded, unlike counter and register values, which the GPU reads when it runs the stream.
    return HwMemstoreGpuWrite(stream, words.data(), static_cast<uint32_t>(words.size()));
}

// The header has to come before the counters, as the parser finds the type and id in the first
// words and takes the rest for values. Selected registers follow as a packet of their own with its
// own header, so one sample can yield two lines of text.
uint32_t ZelGpuScope::InsertSample(ZelManagedBuf& stream, ZelScopePacketType type, uint32_t id) const
{
    uint32_t size = Store(stream, std::array<uint32_t, ZelScopeHeaderWords>{type, id});
    size += HwInsertPacketLogPerfCounters(stream);
    return m_registers.empty() ? size : size + DumpGpuRegisters(stream);
}

uint32_t ZelGpuScope::DumpGpuRegisters(ZelManagedBuf& stream) const
{
    const ZelTraceSpan span("DumpGpuRegisters", ZelTraceGroupScopeSampling);
    // Without registers not even the header may be written, since it would stand as a record with
    // no values.
    if (m_registers.empty()) return 0;

    const uint32_t size =
        Store(stream, std::array<uint32_t, ZelScopeHeaderWords>{ZelScopePacketRegisters, ZelScopeRegistersKindGpu});
    return size + HwInsertPacketDumpGpuRegs(stream);
}

// Decides whether a stage is sampled and for which monitors. It is static so that callers may pass
// a null scope or null data and get 0 back, with nothing recorded. The stage's flag is tested
// next, then the sampling state, and only then is a monitor chosen.
uint32_t ZelGpuScope::SampleStage(const ZelGpuScope* scope, ZelGpuScopeFlags flag, ZelGpuScopeStage stage,
                                  ZelGpuScopeEvent event, ZelManagedBuf& stream, const ZelGpuScopeCmdBufferData* data)
{
    if (!scope || !data || !scope->Has(flag)) return 0;
    const ZelTraceSpan span("SampleStage", ZelTraceGroupScopeSampling);

    // A monitor that has ended is still owed the loads and stores of its passes, which are written only at the end.
    const bool owed = data->HasEndedMonitors() && (IsPerMonitor(stage) || stage == ZelGpuScopeStage9);
    // Ending a monitor clears the sampling state but leaves the monitor in the active list until
    // PruneMonitors, so the list can still be walked for the stages owed to it.
    if (!data->IsSampling() && !owed) return 0;

    // With monitors A and then B active, this records: restore B, sample, save B, restore A,
    // sample, save A. Begin and end events are both wrapped whole, because the next monitor
    // replaces the offset pointer at once. Afterwards the pointer is that of the oldest monitor.
    if (scope->m_toolDriven && IsPerMonitor(stage)) {
        uint32_t size = 0;
        data->ForEachActiveMonitor([&](const ZelGpuScopeMonitor* monitor) {
            size += scope->EnterMonitor(stream, monitor);
            // The null monitor keeps InsertStageSample from restoring or saving a second time; the
            // calls around it do that.
            size += scope->InsertStageSample(stream, stage, event, nullptr);
            size += scope->LeaveMonitor(stream, monitor);
        });
        return size;
    }

    // Without a monitor a tool-driven scope has no buffer. The monitor of a queue sets the pointer itself.
    if (scope->m_toolDriven && !data->NewestMonitor() && stage != ZelGpuScopeStageQueueMonitor) return 0;
    // A scope that is not tool-driven gets here with no monitor, which is fine: EnterMonitor and
    // LeaveMonitor then record nothing.
    return scope->SampleStageInternal(stream, stage, event, *data);
}

uint32_t ZelGpuScope::SampleStageInternal(ZelManagedBuf& stream, ZelGpuScopeStage stage, ZelGpuScopeEvent event,
                                          const ZelGpuScopeCmdBufferData& data) const
{
    return InsertStageSample(stream, stage, event, data.NewestMonitor());
}

// A begin restores the monitor's offset pointer and then samples; an end samples and then saves.
// In between the pointer stays loaded, and the draw samples of the pair rely on that. Saving
// before the end's sample would let the next sample overwrite it.
uint32_t ZelGpuScope::InsertStageSample(ZelManagedBuf& stream, ZelGpuScopeStage stage, ZelGpuScopeEvent event,
                                        const ZelGpuScopeMonitor* monitor) const
{
    const ZelTraceSpan span("SampleStageInternal", ZelTraceGroupScopeSampling);
    ZEL_TRACE_MSG(ZelTraceGroupScopeSampling, "Sample %d at %d", stage, event);

    uint32_t size = event == ZelGpuScopeEventBegin ? EnterMonitor(stream, monitor) : 0;
    size += InsertSample(stream, ZelScopePacketStage, ZelScopeSampleId(stage, event));

    // The subpass inside a workload enters the monitor anew, and must find the begin's sample accounted for.
    if (event == ZelGpuScopeEventEnd || stage == ZelGpuScopeStageWorkload) size += LeaveMonitor(stream, monitor);

    if (stage == ZelGpuScopeStageCommandBuffer) stream.ConfirmEntries();
    return size;
}

// Tests neither flags nor sampling state and enters no monitor. The caller must have done all
// three, as CmdStartSubpassInternal does.
uint32_t ZelGpuScope::SampleDrawInternal(ZelManagedBuf& stream, ZelGpuScopeStage stage, ZelGpuScopeDrawtype type) const
{
    const ZelTraceSpan span("SampleDrawInternal", ZelTraceGroupScopeSampling);
    return InsertSample(stream, ZelScopePacketDraw, ZelScopeSampleId(stage, type));
}

// Ends the render stage in the top-level stream instead of the render stream. When the render flag
// is off, SampleStage records nothing, yet CmdStartSubpassInternal did enter the monitor; hence
// the separate save. When the flag is on the pointer is saved twice with the same value.
uint32_t ZelGpuScope::EndRenderInIb1Internal(const ZelCommandBuffer& commandBuffer) const
{
    const ZelTraceSpan span("EndRenderInIb1Internal", ZelTraceGroupScopeSampling);
    const ZelGpuScopeCmdBufferData& data = commandBuffer.ScopeData();
    ZelManagedBuf& stream = commandBuffer.TopLevelStream();
    const uint32_t size =
        SampleStage(this, ZelGpuScopeFlagRender, ZelGpuScopeStageRender, ZelGpuScopeEventEnd, stream, &data);

    // A subpass that was not sampled has entered no monitor, and would save a stray pointer.
    return data.IsSampling() ? size + LeaveMonitor(stream, data.NewestMonitor()) : size;
}

// ---- Records ----

uint32_t ZelGpuScope::SurfaceInternal(ZelManagedBuf& stream, uint32_t subpass, const ZelFrameBuffer& frameBuffer,
                                      const ZelRenderPass* renderPass, uint32_t surfaceType, ZelRenderMode mode) const
{
    const ZelTraceSpan span("SurfaceInternal", ZelTraceGroupScopeSampling);

    // An empty record would read as the end of the buffer.
    if (!renderPass || subpass >= renderPass->Info().SubpassCount() || surfaceType != 0) return 0;

    // Direct rendering is described as a single bin of the frame buffer's size: 1920 by 1080 gives
    // one bin of 1920 by 1080.
    const bool direct = mode == ZelRenderMode::Direct;
    const ZelBinningLayout& binning = frameBuffer.Layout(subpass).binning;
    // The frame buffer's address serves only to tell frame buffers apart in the output; it is
    // split into two words and printed in hex. The color, depth and tiling fields are filled in by
    // the two calls below.
    ZelScopeSurfacePacket surface = {.width = frameBuffer.Width(),
                                     .height = frameBuffer.Height(),
                                     .binCount = direct ? 1 : CountBins(binning),
                                     .regionWidth = direct ? frameBuffer.Width() : binning.binWidth,
                                     .regionHeight = direct ? frameBuffer.Height() : binning.binHeight,
                                     .frameBufferLow = Low32(reinterpret_cast<uintptr_t>(&frameBuffer)),
                                     .frameBufferHigh = High32(reinterpret_cast<uintptr_t>(&frameBuffer)),
                                     .renderMode = ToUnderlying(mode),
                                     .subpass = subpass};

    const ZelRenderPassInfo& pass = renderPass->Info();
    DescribeColorTargets(surface, frameBuffer, pass, pass.subpasses[subpass]);
    // Without a depth attachment the depth fields keep their initial values.
    if (const uint32_t depth = pass.subpasses[subpass].depthStencil; depth != ZelUnusedAttachment)
        DescribeDepthTarget(surface, *frameBuffer.Target(depth), pass.attachments[depth].format);
    // The cast compiles only while the packet and the word array have the same size. ParseSurface
    // does the reverse, so both sides share one layout.
    return Store(stream, std::bit_cast<ZelScopeSurfaceWordArray>(surface));
}

uint32_t ZelGpuScope::MarkerInternal(ZelManagedBuf& stream, ZelGpuScopeMarker marker, Words values) const
{
    const ZelTraceSpan span("MarkerInternal", ZelTraceGroupScopeSampling);
    // The parser prints ten values for a marker of any kind.
    return Store(stream, ZelScopeMarker(marker, values));
}

uint32_t ZelGpuScope::ProgramInternal(ZelManagedBuf& stream, const ZelPipeline& pipeline) const
{
    const ZelTraceSpan span("ProgramInternal", ZelTraceGroupScopeSampling);
    const ZelProgram* program = pipeline.Program();
    if (!program) return 0;

    // The packet is the header, with the low half of the program's address as id, and one source
    // hash per shader stage. The transform below writes without a bound of its own, so this sum
    // has to hold.
    static_assert(ZelScopeProgramWords == ZelScopeHeaderWords + ZelShaderStageCount);
    std::array<uint32_t, ZelScopeProgramWords> packet = {ZelScopePacketProgram,
                                                         Low32(reinterpret_cast<uintptr_t>(program))};
    std::ranges::transform(program->Source().stages, packet.begin() + ZelScopeHeaderWords, &ZelStageSource::sourceHash);
    return Store(stream, packet);
}

// ---- Subpasses ----

void ZelGpuScope::CmdStartSubpassInternal(const ZelCommandBuffer& commandBuffer) const
{
    const ZelTraceSpan span("CmdStartSubpassInternal", ZelTraceGroupScopeSampling);
    const ZelGpuScopeCmdBufferData& data = commandBuffer.ScopeData();
    const auto start = [&](ZelManagedBuf& stream, ZelGpuScopeStage stage, ZelGpuScopeFlags stageFlag,
                           ZelGpuScopeFlags drawFlag) {
        // Entered even if the stage's flag is off, because the draw samples of the subpass need
        // the pointer too. If the flag is on, SampleStage restores it again, to the same value, as
        // nothing has been written since.
        EnterMonitor(stream, data.NewestMonitor());
        SampleStage(this, stageFlag, stage, ZelGpuScopeEventBegin, stream, &data);
        // SampleDrawInternal makes no checks, so the sampling state is tested here.
        if (Has(drawFlag) && data.IsSampling()) SampleDrawInternal(stream, stage, ZelGpuScopeDrawtype::SubpassStart);
        stream.ConfirmEntries();
    };
    start(commandBuffer.RenderStream(), ZelGpuScopeStageRender, ZelGpuScopeFlagRender, ZelGpuScopeFlagDraw);
    // The binning stream gets its own begin, since each of the two streams must load the pointer
    // for itself.
    if (HasBinningPass(commandBuffer))
        start(commandBuffer.BinningStream(), ZelGpuScopeStageBinning, ZelGpuScopeFlagBinning,
              ZelGpuScopeFlagBinningDraw);
}

void ZelGpuScope::CmdEndSubpassInternal(const ZelCommandBuffer& commandBuffer, bool withRender) const
{
    const ZelTraceSpan span("CmdEndSubpassInternal", ZelTraceGroupScopeSampling);
    const ZelGpuScopeCmdBufferData& data = commandBuffer.ScopeData();
    const auto end = [&](ZelManagedBuf& stream, ZelGpuScopeStage stage, ZelGpuScopeFlags flag) {
        SampleStage(this, flag, stage, ZelGpuScopeEventEnd, stream, &data);
        // Stands outside SampleStage so that the position is saved even where no end sample was
        // recorded.
        LeaveMonitor(stream, data.NewestMonitor());
        stream.ConfirmEntries();
    };
    // A caller that ends the render stage elsewhere passes false, and then only the binning stream
    // is closed.
    if (withRender) end(commandBuffer.RenderStream(), ZelGpuScopeStageRender, ZelGpuScopeFlagRender);
    if (HasBinningPass(commandBuffer))
        end(commandBuffer.BinningStream(), ZelGpuScopeStageBinning, ZelGpuScopeFlagBinning);
}

// ---- Monitors ----

uint32_t ZelGpuScope::EnterMonitor(ZelManagedBuf& stream, const ZelGpuScopeMonitor* monitor) const
{
    // Loads the offset pointer from the monitor's memory, so that samples go on where that
    // monitor's last ones stopped. Records nothing for a null monitor or a scope that is not
    // tool-driven, so callers need not check.
    return m_toolDriven && monitor ? HwRestoreOffsetPointer(stream, monitor->OffsetMemory()) : 0;
}

uint32_t ZelGpuScope::LeaveMonitor(ZelManagedBuf& stream, const ZelGpuScopeMonitor* monitor) const
{
    // The counterpart of EnterMonitor. If samples were written after a restore and no save
    // followed, the next restore would go back to the old place and overwrite them.
    return m_toolDriven && monitor ? HwSaveOffsetPointer(stream, monitor->OffsetMemory()) : 0;
}

void ZelGpuScope::CmdBeginMonitor(ZelGpuScopeMonitor& monitor, ZelCommandBuffer& commandBuffer) const
{
    const ZelTraceSpan span("CmdBeginMonitor", ZelTraceGroupScopeSampling);
    ZelGpuScopeCmdBufferData& data = commandBuffer.ScopeData();
    monitor.SetProfilingMemory(data.AcquireProfilingBuffer());
    // Commands that address the monitor's memory are recorded only after this has succeeded, when
    // the list holds a reference to the monitor.
    if (!commandBuffer.Check(data.AddActiveMonitor(monitor))) return;

    // The monitor is the newest by now, so the subpass already under way is begun again inside it.
    if (RecordsSubpass(commandBuffer)) CmdStartSubpassInternal(commandBuffer);

    // The end of a run of dispatches is sampled wherever its begin left the pointer, and this monitor missed that.
    if (commandBuffer.IsComputing() && Has(ZelGpuScopeFlagCompute)) EnterMonitor(commandBuffer.AsyncStream(), &monitor);
}

void ZelGpuScope::CmdEndMonitor(ZelGpuScopeMonitor& monitor, ZelCommandBuffer& commandBuffer) const
{
    const ZelTraceSpan span("CmdEndMonitor", ZelTraceGroupScopeSampling);
    // The ended monitor stays in the active list. If it is the newest, CmdEndSubpassInternal
    // therefore still finds it and saves its pointer; pruning it here would lose that position.
    commandBuffer.Check(commandBuffer.ScopeData().AddEndedMonitor(monitor));
    if (RecordsSubpass(commandBuffer)) CmdEndSubpassInternal(commandBuffer, true);
}

void ZelGpuScope::FinalizeMonitors(const ZelGpuScope* scope, const ZelCommandBuffer& commandBuffer, bool all)
{
    if (!scope || !scope->m_toolDriven) return;
    const ZelTraceSpan span("FinalizeMonitors", ZelTraceGroupScopeSampling);

    ZelGpuScopeCmdBufferData& data = commandBuffer.ScopeData();
    // Has to be read before the pruning, which shrinks the list.
    const bool nested = data.ActiveMonitorCount() >= 2;
    data.PruneMonitors(all);
    // If A was begun and ended and then B begun, the count was 2, A is pruned and B's pointer is
    // loaded. With all set, the list is empty and sampling is off, so nothing is entered.
    if (nested && data.IsSampling()) scope->EnterMonitor(commandBuffer.TopLevelStream(), data.OldestMonitor());
}
