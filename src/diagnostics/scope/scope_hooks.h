// The places where a recording meets the GPU scope:
//     ZEL_SCOPE_HOOK(*this, Begin(ZelScopeLoads));
// On a device without a scope a hook is one test, and its arguments are not evaluated.
#pragma once

#include "core/recording/command_buffer.h"
#include "device/device.h"
#include "diagnostics/scope/scope_cmd_buffer_data.h"
#include "diagnostics/scope/scope_packets.h"

#define ZEL_SCOPE_HOOK(commandBuffer, ...)                                                                             \
    do {                                                                                                               \
        if (ZelScopeHooks::Exist(commandBuffer)) [[unlikely]]                                                          \
            ZelScopeHooks(commandBuffer).__VA_ARGS__;                                                                  \
    } while (false)

// A kind of sample: the flag that enables it, the stage that it reports, and the stream that takes it.
struct ZelScopePoint {
    ZelGpuScopeFlags flag;
    ZelGpuScopeStage stage;
    ZelBufferManagedType stream;
};

// Sampled at their begin and their end.
inline constexpr ZelScopePoint ZelScopeWorkloads = {ZelGpuScopeFlagWorkload, ZelGpuScopeStageWorkload,
                                                    ZelBufferManagedTypeIb1};
inline constexpr ZelScopePoint ZelScopeLoads = {ZelGpuScopeFlagLoad, ZelGpuScopeStageLoad, ZelBufferManagedTypeIb1};
inline constexpr ZelScopePoint ZelScopeStores = {ZelGpuScopeFlagStore, ZelGpuScopeStageStore, ZelBufferManagedTypeIb1};
inline constexpr ZelScopePoint ZelScopeBlits = {ZelGpuScopeFlagBlit, ZelGpuScopeStageAsyncBlit,
                                                ZelBufferManagedTypeAsync};
inline constexpr ZelScopePoint ZelScopeCompute = {ZelGpuScopeFlagCompute, ZelGpuScopeStageRender,
                                                  ZelBufferManagedTypeAsync};

class ZelScopeHooks {
public:
    static bool Exist(const ZelCommandBuffer& commandBuffer) { return commandBuffer.Device()->GpuScope() != nullptr; }
    explicit ZelScopeHooks(const ZelCommandBuffer& commandBuffer);

    void BeginPrimary();
    void EndPrimary();
    void ContinuePass();
    void BeginSubpass();
    void EndSubpass();
    void EndEngineWork() const; // a run of copies or of dispatches, if that is the engine's state

    void Begin(const ZelScopePoint& point) const { Sample(point, ZelGpuScopeEventBegin); }
    void End(const ZelScopePoint& point) const { Sample(point, ZelGpuScopeEventEnd); }

    void Program(const ZelPipeline& pipeline) const;
    void PreDraw() const;
    void Draw() const; // after the packets of one view
    void PostDraw() const;
    void Dispatch() const;
    void Fill() const; // in the render stream

    // In the top-level stream. A true multipass begins once, as its subpass 0.
    void BeginRendering(const ZelActivePass& pass, uint32_t subpass, ZelRenderMode mode) const;
    void BeginBin() const;
    void EndBinDraws() const;

private:
    bool Samples(ZelGpuScopeFlags flag) const;
    void Sample(const ZelScopePoint& point, ZelGpuScopeEvent event) const;
    template <typename Write>
    void InActiveStream(const Write& write) const;

    const ZelCommandBuffer& m_commandBuffer;
    const ZelGpuScope& m_scope;
    ZelGpuScopeCmdBufferData& m_data;
};

// The top-level stream is written long after a subpass was recorded. While this lives, sampling is as it was then.
class ZelScopeSubpassSampling {
public:
    ZelScopeSubpassSampling(const ZelCommandBuffer& commandBuffer, const ZelSubpassStats& stats)
        : m_data(commandBuffer.ScopeData()), m_saved(m_data.ExchangeSampling(stats.flags & ZelSubpassStatFlagScope))
    {
    }
    ZelScopeSubpassSampling(const ZelScopeSubpassSampling&) = delete;
    ZelScopeSubpassSampling& operator=(const ZelScopeSubpassSampling&) = delete;
    ~ZelScopeSubpassSampling() { m_data.ExchangeSampling(m_saved); }

private:
    ZelGpuScopeCmdBufferData& m_data;
    bool m_saved;
};
