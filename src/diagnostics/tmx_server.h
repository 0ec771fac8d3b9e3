// The hook for an external profiler: it loads the tool's layer, and serves it the driver's functions by number.
#pragma once

#include "common/result.h"

#include <vulkan/vulkan_core.h>

#include <cstddef>
#include <mutex>

class ZelGpuScopeMonitor;

enum class TmxFuncId : uint32_t {
    PokeSetting = 1,
    GetShaderStat = 48,
    GetBinStat = 49,
    OsKrnSetPwrctrl = 66,
    GpuScopeEnable = 80,
    GpuScopeDisable,
    GpuScopeCreateMonitors,
    GpuScopeDeleteMonitors,
    GpuScopeCmdBeginMonitor,
    GpuScopeCmdEndMonitor,
    GpuScopeQueueBeginMonitor,
    GpuScopeQueueEndMonitor,
    GpuScopeGetResultData,
};

// The driver keeps no such statistics.
enum class TmxShaderStatId : uint32_t {};
enum class TmxBinStatId : uint32_t {};

// The argument of the layer's InitializeProfiler, which returns 0 to be unloaded again.
struct TmxInitializationRecord {
    uint32_t version;
    PFN_vkVoidFunction (*getProcAddress)(TmxFuncId id);
};
static_assert(sizeof(TmxInitializationRecord) == 16 && offsetof(TmxInitializationRecord, getProcAddress) == 8);

class TmxServer {
public:
    static TmxServer& Get();

    // Loads the layer, if the system asks for it and it is not loaded yet. Failures leave the driver without it.
    static void Initialize();
    static bool GetPropBool();
    static void* LoadLayer();

    // Null for an id that has no function.
    static PFN_vkVoidFunction GetProcAddress(TmxFuncId id);

    // The tool's functions take no locks: Vulkan's rules for the objects hold. A missing argument is ZelErrorGeneral,
    // which the tool is handed as 5.

    static uint32_t PokeSetting(uint32_t setting, const char* text);
    static uint32_t GetShaderStat(uint32_t, uint32_t, TmxShaderStatId, uint64_t, void*);
    static uint32_t GetBinStat(uint32_t, TmxBinStatId, uint64_t, void*);
    static void OsKrnSetPwrctrl(VkQueue queue, int value);

    static ZelResult GpuScopeEnable(VkDevice device, uint32_t mode, uint32_t counterCount, const uint32_t* groups,
                                    const uint32_t* countables);
    static ZelResult GpuScopeDisable(VkDevice device);

    // Monitors that could not be made are null; that is no failure.
    static ZelResult GpuScopeCreateMonitors(VkDevice device, uint32_t count, ZelGpuScopeMonitor** monitors);
    static ZelResult GpuScopeDeleteMonitors(VkDevice device, uint32_t count, ZelGpuScopeMonitor** monitors);

    static ZelResult GpuScopeCmdBeginMonitor(VkCommandBuffer commandBuffer, ZelGpuScopeMonitor* monitor);
    static ZelResult GpuScopeCmdEndMonitor(VkCommandBuffer commandBuffer, ZelGpuScopeMonitor* monitor);
    static ZelResult GpuScopeQueueBeginMonitor(VkQueue queue, ZelGpuScopeMonitor* monitor);
    static ZelResult GpuScopeQueueEndMonitor(VkQueue queue, ZelGpuScopeMonitor* monitor, VkFence fence);
    static ZelResult GpuScopeGetResultData(const ZelGpuScopeMonitor* monitor, uint64_t* size, uint32_t* data);

private:
    TmxServer() = default;
    ~TmxServer();

    std::recursive_mutex m_mutex; // instances are made on any thread, and the layer may make one while it starts
    void* m_layer = nullptr;
};
