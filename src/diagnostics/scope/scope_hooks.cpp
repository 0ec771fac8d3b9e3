#include "diagnostics/scope/scope_hooks.h"

#include "diagnostics/scope/gpu_scope.h"

namespace {

constexpr ZelScopePoint WholeCommandBuffer = {ZelGpuScopeFlagCommandBuffer, ZelGpuScopeStageCommandBuffer,
                                              ZelBufferManagedTypeIb1};

} // namespace

ZelScopeHooks::ZelScopeHooks(const ZelCommandBuffer& commandBuffer)
    : m_commandBuffer(commandBuffer), m_scope(*commandBuffer.Device()->GpuScope()), m_data(commandBuffer.ScopeData())
{
}

bool ZelScopeHooks::Samples(ZelGpuScopeFlags flag) const { return m_scope.Has(flag) && m_data.IsSampling(); }

void ZelScopeHooks::Sample(const ZelScopePoint& point, ZelGpuScopeEvent event) const
{
    ZelGpuScope::SampleStage(&m_scope, point.flag, point.stage, event, m_commandBuffer.Stream(point.stream), &m_data);
}

// ---- The flow of a recording ----

void ZelScopeHooks::BeginPrimary()
{
    if (m_scope.IsToolDriven()) return;
    m_data.Initialize(true);
    if (!m_data.IsSampling()) return;

    uint32_t* location = nullptr;
    m_scope.HwInitializeOffsetPointer(m_commandBuffer.TopLevelStream(), m_data.ScopeBuffer(), location);
    m_data.SetOffsetPointerLocation(location);
    Begin(WholeCommandBuffer);
}

void ZelScopeHooks::EndPrimary()
{
    ZelGpuScope::FinalizeMonitors(&m_scope, m_commandBuffer, true);
    End(WholeCommandBuffer);
    if (!m_scope.CountsBytesOnly() || !m_data.ScopeBuffer()) return;

    uint32_t* location = nullptr;
    m_scope.HwWriteOffsetToBuffer(m_commandBuffer.TopLevelStream(), *m_data.ScopeBuffer(), location);
    m_data.SetOffsetPointerLocation(location);
}

// A secondary command buffer samples into the buffer of its primary.
void ZelScopeHooks::ContinuePass()
{
    if (!m_scope.IsToolDriven()) m_data.Initialize(false);
}

void ZelScopeHooks::BeginSubpass()
{
    ZelGpuScope::FinalizeMonitors(&m_scope, m_commandBuffer, false);
    if (m_data.IsSampling()) m_scope.CmdStartSubpassInternal(m_commandBuffer);
}

void ZelScopeHooks::EndSubpass()
{
    if (!m_data.IsSampling()) return;
    m_scope.CmdEndSubpassInternal(m_commandBuffer, false);
    m_commandBuffer.Stats().flags |= ZelSubpassStatFlagScope;
}

void ZelScopeHooks::EndEngineWork() const
{
    if (m_commandBuffer.EngineState() == ZelEngineStateCopy) End(ZelScopeBlits);
    if (m_commandBuffer.EngineState() == ZelEngineStateCompute) End(ZelScopeCompute);
}

// ---- Draws, dispatches and fills ----

// A subpass enters its monitor when it starts. Nothing has done so for compute work.
template <typename Write>
void ZelScopeHooks::InActiveStream(const Write& write) const
{
    ZelManagedBuf& stream = m_commandBuffer.ActiveStream();
    const ZelGpuScopeMonitor* monitor = m_commandBuffer.IsComputing() ? m_data.NewestMonitor() : nullptr;
    m_scope.EnterMonitor(stream, monitor);
    write(stream);
    m_scope.LeaveMonitor(stream, monitor);
}

void ZelScopeHooks::Program(const ZelPipeline& pipeline) const
{
    if (!Samples(ZelGpuScopeFlagProgram)) return;
    InActiveStream([&](ZelManagedBuf& stream) { m_scope.ProgramInternal(stream, pipeline); });
    if (!m_commandBuffer.IsComputing() && m_commandBuffer.DuplicatesForBinning())
        m_scope.ProgramInternal(m_commandBuffer.BinningStream(), pipeline);
}

void ZelScopeHooks::PreDraw() const
{
    if (Samples(ZelGpuScopeFlagDraw)) m_scope.HwPreSample(m_commandBuffer);
}

void ZelScopeHooks::Draw() const
{
    if (Samples(ZelGpuScopeFlagBinningDraw) && m_commandBuffer.DuplicatesForBinning())
        m_scope.SampleDrawInternal(m_commandBuffer.BinningStream(), ZelGpuScopeStageBinning, ZelGpuScopeDrawtype::Draw);
    if (Samples(ZelGpuScopeFlagDraw))
        m_scope.SampleDrawInternal(m_commandBuffer.RenderStream(), ZelGpuScopeStageRender, ZelGpuScopeDrawtype::Draw);
}

void ZelScopeHooks::PostDraw() const
{
    if (Samples(ZelGpuScopeFlagDraw)) m_scope.HwPostSample(m_commandBuffer);
}

void ZelScopeHooks::Dispatch() const
{
    if (!Samples(ZelGpuScopeFlagDraw)) return;
    InActiveStream([this](ZelManagedBuf& stream) {
        m_scope.SampleDrawInternal(stream, ZelGpuScopeStageRender, ZelGpuScopeDrawtype::Dispatch);
    });
}

void ZelScopeHooks::Fill() const
{
    if (Samples(ZelGpuScopeFlagDraw))
        m_scope.SampleDrawInternal(m_commandBuffer.RenderStream(), ZelGpuScopeStageRender, ZelGpuScopeDrawtype::Clear);
}

// ---- The loop over the bins ----

void ZelScopeHooks::BeginRendering(const ZelActivePass& pass, uint32_t subpass, ZelRenderMode mode) const
{
    ZelManagedBuf& stream = m_commandBuffer.TopLevelStream();
    const auto writeSurface = [&](const ZelGpuScopeMonitor* monitor) {
        m_scope.EnterMonitor(stream, monitor);
        m_scope.SurfaceInternal(stream, subpass, *pass.frameBuffer, pass.renderPass, 0, mode);
        m_scope.LeaveMonitor(stream, monitor);
    };
    if (!m_scope.IsToolDriven()) {
        if (Samples(ZelGpuScopeFlagSurface)) writeSurface(nullptr);
    } else if (m_scope.Has(ZelGpuScopeFlagSurface)) {
        m_data.ForEachActiveMonitor(writeSurface);
    }
    Begin(ZelScopeWorkloads);
}

void ZelScopeHooks::BeginBin() const
{
    if (Samples(ZelGpuScopeFlagNewBin))
        m_scope.MarkerInternal(m_commandBuffer.TopLevelStream(), ZelGpuScopeMarker::NewBin);
}

void ZelScopeHooks::EndBinDraws() const { m_scope.EndRenderInIb1Internal(m_commandBuffer); }
