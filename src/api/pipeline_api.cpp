// The entry points that make and drop pipelines.

#include "api/api_utils.h"
#include "api/entry_points.h"
#include "api/pipeline_translation.h"
#include "core/objects/pipelines/pipeline.h"
#include "core/objects/shaders/shader_compiler.h"
#include "device/device.h"
#include "device/gpu_adapter.h"
#include "platform/debug_output.h"
#include "platform/settings/settings.h"

namespace {

// Runs once for each graphics pipeline of a call, so the message is repeated for each one too. The
// setting overrides the application's choice: with it on, the internal cache is used even if a
// cache was passed.
ZelPipelineCache* ChooseCache(ZelDevice* device, VkPipelineCache cache)
{
    if (!cache) ZEL_PERF_MSG("Pipeline created without a pipeline cache.");
    return device->Settings().UseInternalPipelineCache ? device->InternalPipelineCache() : FromHandle(cache);
}

// Null when the index names no earlier element of the call, or one that failed.
template <typename CreateInfo>
ZelPipeline* FindBase(const CreateInfo& info, std::span<const VkPipeline> earlier)
{
    if (info.basePipelineHandle) return FromHandle(info.basePipelineHandle);
    // The usual index of -1 for none becomes 4294967295, which lies beyond the earlier elements
    // and so gives null. For the third element, index 1 finds the second pipeline, while index 2
    // would name the element itself and gives null.
    const auto index = static_cast<uint32_t>(info.basePipelineIndex);
    return index < earlier.size() ? FromHandle(earlier[index]) : nullptr;
}

// Attempts every element. Those that fail get a null handle, and the last of them gives the result.
template <typename CreateInfo, typename Translate>
VkResult CreatePipelines(ZelDevice* device, std::span<const CreateInfo> sources, const VkAllocationCallbacks* callbacks,
                         VkPipeline* pipelines, Translate translate)
{
    const ZelPushedAllocator allocator(callbacks, ZelScopeObject, device);
    VkResult lastFailure = VK_SUCCESS;
    for (size_t i = 0; i < sources.size(); i++) {
        ZelPipelineInfo info = translate(sources[i]);
        // The base is looked up only for a derivative, because Vulkan ignores both base members
        // otherwise. The span ends before element i, whose handle is not yet written.
        if (info.IsDerivative()) info.base = FindBase(sources[i], {pipelines, i});

        // Cleared before creation, so that a failed element leaves null for FindBase to meet later
        // in the same call.
        pipelines[i] = VK_NULL_HANDLE;
        const VkResult result = CreateHandle<ZelPipeline>({.device = device, .allocator = allocator, .info = &info},
                                                          &pipelines[i], ZelCommandKind::Pipeline);
        // A later success does not reset the failure: success, failure, success returns the
        // failure.
        if (result != VK_SUCCESS) lastFailure = result;
    }
    return lastFailure;
}

void LogDuration(const ZelDevice* device, const char* entryPoint, ZelShaderStage stage, const ZelStopwatch& watch)
{
    device->Adapter()->ShaderCompiler()->Log().WriteTimerEventToLog(entryPoint, 0, stage, watch);
}

} // namespace

namespace zelinternal {

VkResult vkCreateGraphicsPipelines(VkDevice handle, VkPipelineCache cache, uint32_t count,
                                   const VkGraphicsPipelineCreateInfo* infos, const VkAllocationCallbacks* callbacks,
                                   VkPipeline* pipelines)
{
    // Started before anything else, so that the logged time covers the whole call, translation
    // included.
    const ZelStopwatch watch;
    ZelDevice* device = FromHandle(handle);
    const VkResult result =
        CreatePipelines(device, std::span(infos, count), callbacks, pipelines, [&](const auto& source) {
            ZelPipelineInfo info = TranslatePipelineInfo(source, device->Settings());
            info.cache = ChooseCache(device, cache);
            return info;
        });
    LogDuration(device, "vkCreateGraphicsPipelines", ZelWholeProgram, watch);
    return result;
}

// Compute pipelines are never cached.
VkResult vkCreateComputePipelines(VkDevice handle, VkPipelineCache, uint32_t count,
                                  const VkComputePipelineCreateInfo* infos, const VkAllocationCallbacks* callbacks,
                                  VkPipeline* pipelines)
{
    const ZelStopwatch watch;
    ZelDevice* device = FromHandle(handle);
    // No cache is set in the description, and translation needs no settings, since a compute
    // pipeline has no fixed-function state.
    const VkResult result = CreatePipelines(device, std::span(infos, count), callbacks, pipelines,
                                            [](const auto& source) { return TranslatePipelineInfo(source); });
    LogDuration(device, "vkCreateComputePipelines", ZelShaderStageCompute, watch);
    return result;
}

void vkDestroyPipeline(VkDevice device, VkPipeline pipeline, const VkAllocationCallbacks* callbacks)
{
    DestroyHandle(FromHandle(device), pipeline, callbacks);
}

} // namespace zelinternal
