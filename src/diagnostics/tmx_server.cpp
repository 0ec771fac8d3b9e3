#include "diagnostics/tmx_server.h"

#include "core/recording/command_buffer.h"
#include "device/device.h"
#include "device/submission/queue.h"
#include "device/submission/sync_obj.h"
#include "diagnostics/scope/scope_monitor.h"
#include "platform/debug_output.h"
#include "platform/handle.h"

#include <cutils/properties.h>

#define TMX_LAYER_NAME "libVKLayer_p8vtools.so"
#define TMX_SPAN() const ZelTraceSpan span(__func__, ZelTraceGroupProfiler)

namespace {

constexpr uint32_t InterfaceVersion = 3;
constexpr uint32_t NoStatistic = 0xffffffff;

using InitializeProfilerFunction = int (*)(TmxInitializationRecord* record);

template <typename Function>
PFN_vkVoidFunction AsVoidFunction(Function* function)
{
    return reinterpret_cast<PFN_vkVoidFunction>(function);
}

// The tool knows the general failure as 5, and the other results by Vulkan's numbers.
constexpr int32_t ToolGeneralFailure = 5;

template <auto Function>
struct ToolFunction;

template <typename... Arguments, ZelResult (*Function)(Arguments...)>
struct ToolFunction<Function> {
    static int32_t Call(Arguments... arguments)
    {
        const ZelResult result = Function(arguments...);
        return result == ZelErrorGeneral ? ToolGeneralFailure : result;
    }
};

template <auto Function>
PFN_vkVoidFunction AsToolFunction()
{
    return AsVoidFunction(ToolFunction<Function>::Call);
}

const ZelGpuScope* ScopeOf(VkCommandBuffer commandBuffer)
{
    return commandBuffer ? FromHandle(commandBuffer)->Device()->GpuScope() : nullptr;
}

} // namespace

// ---- The layer ----

TmxServer& TmxServer::Get()
{
    static TmxServer server;
    return server;
}

TmxServer::~TmxServer() { ZelOsUtils::LibUnmap(m_layer); }

void TmxServer::Initialize()
{
    TMX_SPAN();
    TmxServer& server = Get();
    const std::lock_guard lock(server.m_mutex);
    if (server.m_layer || !GetPropBool()) return;

    server.m_layer = LoadLayer();
    const auto initialize =
        reinterpret_cast<InitializeProfilerFunction>(ZelOsUtils::LibGetaddr(server.m_layer, "InitializeProfiler"));
    TmxInitializationRecord record = {InterfaceVersion, GetProcAddress};
    if (initialize && initialize(&record) == 0) ZelOsUtils::LibUnmap(std::exchange(server.m_layer, nullptr));
}

bool TmxServer::GetPropBool()
{
    TMX_SPAN();
    return property_get_bool("debug.vulkan.profiler", false) != 0;
}

void* TmxServer::LoadLayer()
{
    TMX_SPAN();
    void* layer = ZelOsUtils::LibMap("/data/local/tmp/vulkan/" TMX_LAYER_NAME);
    return layer ? layer : ZelOsUtils::LibMap(TMX_LAYER_NAME);
}

PFN_vkVoidFunction TmxServer::GetProcAddress(TmxFuncId id)
{
    TMX_SPAN();
    switch (id) {
    case TmxFuncId::PokeSetting: return AsVoidFunction(PokeSetting);
    case TmxFuncId::GetShaderStat: return AsVoidFunction(GetShaderStat);
    case TmxFuncId::GetBinStat: return AsVoidFunction(GetBinStat);
    case TmxFuncId::OsKrnSetPwrctrl: return AsVoidFunction(OsKrnSetPwrctrl);
    case TmxFuncId::GpuScopeEnable: return AsToolFunction<GpuScopeEnable>();
    case TmxFuncId::GpuScopeDisable: return AsToolFunction<GpuScopeDisable>();
    case TmxFuncId::GpuScopeCreateMonitors: return AsToolFunction<GpuScopeCreateMonitors>();
    case TmxFuncId::GpuScopeDeleteMonitors: return AsToolFunction<GpuScopeDeleteMonitors>();
    case TmxFuncId::GpuScopeCmdBeginMonitor: return AsToolFunction<GpuScopeCmdBeginMonitor>();
    case TmxFuncId::GpuScopeCmdEndMonitor: return AsToolFunction<GpuScopeCmdEndMonitor>();
    case TmxFuncId::GpuScopeQueueBeginMonitor: return AsToolFunction<GpuScopeQueueBeginMonitor>();
    case TmxFuncId::GpuScopeQueueEndMonitor: return AsToolFunction<GpuScopeQueueEndMonitor>();
    case TmxFuncId::GpuScopeGetResultData: return AsToolFunction<GpuScopeGetResultData>();
    }
    return nullptr;
}

// ---- The tool's functions ----

uint32_t TmxServer::PokeSetting(uint32_t, const char*)
{
    TMX_SPAN();
    return 0;
}

uint32_t TmxServer::GetShaderStat(uint32_t, uint32_t, TmxShaderStatId, uint64_t, void*)
{
    TMX_SPAN();
    return NoStatistic;
}

uint32_t TmxServer::GetBinStat(uint32_t, TmxBinStatId, uint64_t, void*)
{
    TMX_SPAN();
    return NoStatistic;
}

void TmxServer::OsKrnSetPwrctrl(VkQueue queue, int value)
{
    TMX_SPAN();
    if (queue) krn_set_pwrctrl(FromHandle(queue)->KrnDevice(), value);
}

ZelResult TmxServer::GpuScopeEnable(VkDevice device, uint32_t mode, uint32_t counterCount, const uint32_t* groups,
                                    const uint32_t* countables)
{
    TMX_SPAN();
    if (!device || counterCount == 0 || !groups || !countables) return ZelErrorGeneral;
    if (std::ranges::max(std::span(groups, counterCount)) >= KrnCounterGroupCount) return ZelErrorGeneral;
    return FromHandle(device)->EnableScope(static_cast<ZelGpuScopeMode>(mode), {groups, counterCount},
                                           {countables, counterCount}, true);
}

ZelResult TmxServer::GpuScopeDisable(VkDevice device)
{
    TMX_SPAN();
    if (!device) return ZelErrorGeneral;
    FromHandle(device)->DropScope();
    return ZelSuccess;
}

ZelResult TmxServer::GpuScopeCreateMonitors(VkDevice handle, uint32_t count, ZelGpuScopeMonitor** monitors)
{
    TMX_SPAN();
    if (!handle || count == 0 || !monitors) return ZelErrorGeneral;
    ZelDevice* device = FromHandle(handle);
    const ZelGpuScope* scope = device->GpuScope();
    if (!scope) return ZelSuccess;

    const ZelGpuScopeMonitorCreateData data = {
        .device = device, .allocator = scope->Allocator(), .scope = scope->Scope(), .gpuScope = scope};
    std::fill_n(monitors, count, nullptr);
    for (ZelGpuScopeMonitor*& monitor : std::span(monitors, count)) {
        if (ZelCreate(monitor, data) != ZelSuccess) break;
    }
    return ZelSuccess;
}

ZelResult TmxServer::GpuScopeDeleteMonitors(VkDevice device, uint32_t count, ZelGpuScopeMonitor** monitors)
{
    TMX_SPAN();
    if (!device || count == 0 || !monitors) return ZelErrorGeneral;
    for (ZelGpuScopeMonitor*& monitor : std::span(monitors, count))
        ZelDrop(monitor);
    return ZelSuccess;
}

ZelResult TmxServer::GpuScopeCmdBeginMonitor(VkCommandBuffer commandBuffer, ZelGpuScopeMonitor* monitor)
{
    TMX_SPAN();
    const ZelGpuScope* scope = ScopeOf(commandBuffer);
    if (!scope || !monitor) return ZelErrorGeneral;
    monitor->Reset();
    scope->CmdBeginMonitor(*monitor, *FromHandle(commandBuffer));
    return ZelSuccess;
}

ZelResult TmxServer::GpuScopeCmdEndMonitor(VkCommandBuffer commandBuffer, ZelGpuScopeMonitor* monitor)
{
    TMX_SPAN();
    const ZelGpuScope* scope = ScopeOf(commandBuffer);
    if (!scope || !monitor) return ZelErrorGeneral;
    scope->CmdEndMonitor(*monitor, *FromHandle(commandBuffer));
    return ZelSuccess;
}

ZelResult TmxServer::GpuScopeQueueBeginMonitor(VkQueue queue, ZelGpuScopeMonitor* monitor)
{
    TMX_SPAN();
    return queue && monitor ? monitor->QueueBegin(*FromHandle(queue)) : ZelErrorGeneral;
}

ZelResult TmxServer::GpuScopeQueueEndMonitor(VkQueue queue, ZelGpuScopeMonitor* monitor, VkFence fence)
{
    TMX_SPAN();
    return queue && monitor && fence ? monitor->QueueEnd(*FromHandle(queue), *FromHandle(fence)) : ZelErrorGeneral;
}

ZelResult TmxServer::GpuScopeGetResultData(const ZelGpuScopeMonitor* monitor, uint64_t* size, uint32_t* data)
{
    TMX_SPAN();
    if (!monitor || !size) return ZelErrorGeneral;
    monitor->GetData(*size, data);
    return ZelSuccess;
}
