// The entry points of shader modules and pipeline caches.

#include "api/api_utils.h"
#include "api/entry_points.h"
#include "core/objects/pipelines/pipeline_cache.h"
#include "core/objects/shaders/shader_module.h"
#include "device/device.h"

namespace zelinternal {

// Turns Vulkan's calls on shader modules and pipeline caches into work on the driver's own
// objects. The create calls wrap the caller's allocation callbacks in a ZelPushedAllocator and
// hand it on with the rest of the creation data to CreateHandle. The destroy calls pass the
// callbacks to DestroyHandle, and the data and merge calls go straight to the cache object.
VkResult vkCreateShaderModule(VkDevice handle, const VkShaderModuleCreateInfo* info,
                              const VkAllocationCallbacks* callbacks, VkShaderModule* module)
{
    ZelDevice* device = FromHandle(handle);
    const ZelPushedAllocator allocator(callbacks, ZelScopeObject, device);
    return CreateHandle<ZelShaderModule>({.device = device,
                                          .allocator = allocator,
                                          .codeSize = info->codeSize,
                                          .code = info->pCode,
                                          .flags = info->flags},
                                         module);
}

void vkDestroyShaderModule(VkDevice device, VkShaderModule module, const VkAllocationCallbacks* callbacks)
{
    DestroyHandle(FromHandle(device), module, callbacks);
}

VkResult vkCreatePipelineCache(VkDevice handle, const VkPipelineCacheCreateInfo* info,
                               const VkAllocationCallbacks* callbacks, VkPipelineCache* cache)
{
    ZelDevice* device = FromHandle(handle);
    // The cache uses ZelScopeCache, which vkDestroyPipelineCache names as well, so the two have to
    // change together.
    const ZelPushedAllocator allocator(callbacks, ZelScopeCache, device);
    // An initialDataSize of 0 gives an empty span, and pInitialData may then be null.
    const std::span data(static_cast<const std::byte*>(info->pInitialData), info->initialDataSize);
    return CreateHandle<ZelPipelineCache>(
        {.device = device, .allocator = allocator, .flags = info->flags, .initialData = data}, cache);
}

void vkDestroyPipelineCache(VkDevice device, VkPipelineCache cache, const VkAllocationCallbacks* callbacks)
{
    DestroyHandle(FromHandle(device), cache, callbacks, ZelScopeCache);
}

VkResult vkGetPipelineCacheData(VkDevice, VkPipelineCache handle, size_t* size, void* data)
{
    const ZelPipelineCache* cache = FromHandle(handle);
    const size_t fullSize = cache->GetSerializeSize();
    *size = data ? cache->Serialize({static_cast<std::byte*>(data), *size}) : fullSize;
    // A query without data has just set *size to fullSize, so it succeeds. With data, *size now
    // holds what Serialize returned: 1000 of 4096 gives VK_INCOMPLETE.
    return *size < fullSize ? VK_INCOMPLETE : VK_SUCCESS;
}

VkResult vkMergePipelineCaches(VkDevice, VkPipelineCache destination, uint32_t sourceCount,
                               const VkPipelineCache* sources)
{
    // The source is the object called and the destination its argument. The first failure ends the
    // loop, and nothing here undoes the merges before it.
    for (const VkPipelineCache source : std::span(sources, sourceCount))
        ZEL_TRY(ToVkResult(FromHandle(source)->Merge(*FromHandle(destination)), ZelCommandKind::Pipeline));
    return VK_SUCCESS;
}

} // namespace zelinternal
