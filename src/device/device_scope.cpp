// How a device comes by its GPU scope, and loses it again.

#include "device/device.h"
#include "diagnostics/scope/gpu_scope.h"
#include "platform/settings/settings.h"

#include <cutils/properties.h>

namespace {

constexpr char EnabledProperty[] = "debug.scope.enabled";
constexpr char FramesProperty[] = "debug.scope.frames";

} // namespace

ZelResult ZelDevice::EnableScope(ZelGpuScopeMode mode, std::span<const uint32_t> groups,
                                 std::span<const uint32_t> countables, bool toolDriven)
{
    if (mode == ZelGpuScopeMode::None || m_gpuScope) return ZelSuccess;

    ZelGpuScope* scope = nullptr;
    ZEL_TRY(ZelCreate(scope, {.device = this,
                              .allocator = Allocator(),
                              .scope = Scope(),
                              .mode = mode,
                              .groups = groups,
                              .countables = countables,
                              .toolDriven = toolDriven}));

    // Reserving may shorten the counter list, so it comes before any recording can see the scope.
    ReserveScopeCounters(*scope);
    m_gpuScope = scope;
    return ZelSuccess;
}

void ZelDevice::ReserveScopeCounters(ZelGpuScope& scope)
{
    for (const ZelQueue* queue : Queues())
        scope.ReserveCounterList(*queue);
}

void ZelDevice::DropScope() { ZelDrop(m_gpuScope); }

void ZelDevice::UpdateOnDemandScope()
{
    if (!m_settings.GpuScopeOnDemand) return;
    if (ZelOsUtils::GetPropertyInt(EnabledProperty, "0") != 1) return DropScope();

    if (!m_gpuScope) {
        m_scopeFramesLeft = ZelOsUtils::GetPropertyInt(FramesProperty, "-1");
        if (m_scopeFramesLeft == 0) return;
        EnableScope(m_settings.GpuScopeMode);
        ZelOsUtils::LogSystem("SCOPE will capture %d frames", m_scopeFramesLeft);
        return;
    }

    if (m_scopeFramesLeft > 0) m_scopeFramesLeft--;
    if (m_scopeFramesLeft == 0) {
        DropScope();
        property_set(FramesProperty, "0");
    }
}
