// All host memory of the driver: the chain of Vulkan allocation callbacks, and the functions that allocate through it.
#pragma once

#include <vulkan/vulkan_core.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

// The first five are VkSystemAllocationScope values. Library memory always comes from the process heap.
enum ZelSystemAllocationScope : uint32_t {
    ZelScopeCommand,
    ZelScopeObject,
    ZelScopeCache,
    ZelScopeDevice,
    ZelScopeInstance,
    ZelScopeLibrary,
};

enum ZelAllocFlags : uint32_t {
    ZelAllocZero = 0x1,
    ZelAllocAligned = 0x20,  // honour the alignment argument
    ZelAllocInternal = 0x40, // take from the process heap and only notify the application
};

// What an allocation is for. It is a label for diagnostics; the allocator never acts on it.
enum class ZelMemType : uint32_t {
    Any,
    MemObj,
    Compiler,
    BltLib,
    Instance,
    PhysicalDevice,
    Device,
    Queue,
    CommandBuffer,
    DeviceMemory,
    Buffer,
    BufferView,
    Image,
    ImageView,
    ShaderModule,
    Pipeline,
    PipelineCache,
    PipelineLayout,
    Sampler,
    SamplerYCbCrConversion,
    DescriptorSet,
    DescriptorSetLayout,
    Fence,
    Semaphore,
    Event,
    QueryPool,
    Framebuffer,
    RenderPass,
    Program,
    CommandPool,
    Query,
    Unknown,
};

// One set of application callbacks, linked to the parent object's. A null stack stands for the process heap.
struct ZelAllocatorStack {
    ZelSystemAllocationScope level = ZelScopeCommand; // scope of the object whose command pushed the node
    VkAllocationCallbacks callbacks = {};
    const ZelAllocatorStack* next = nullptr;
};

// The node whose callbacks serve a scope, or null for the process heap.
const ZelAllocatorStack* GetAllocator(const ZelAllocatorStack* stack, ZelSystemAllocationScope scope);

// Memory is aligned for any ordinary type, whatever the alignment argument. A size of 0 gives null.
void* ZelCalloc(const ZelAllocatorStack* stack, uint64_t size, uint32_t alignment, ZelSystemAllocationScope scope,
                uint32_t flags, ZelMemType type = ZelMemType::Any);
void* ZelRealloc(const ZelAllocatorStack* stack, void* memory, uint64_t size, uint32_t alignment,
                 ZelSystemAllocationScope scope, uint32_t flags, ZelMemType type = ZelMemType::Any);

// An internal allocation must be freed with its flag and its size; others need neither.
void ZelFree(const ZelAllocatorStack* stack, void* memory, ZelSystemAllocationScope scope, uint64_t size = 0,
             uint32_t flags = 0);

// A copy of a plain record, to be given back with ZelFree. Null when there is no memory.
template <typename T>
T* ZelNew(const ZelAllocatorStack* stack, ZelSystemAllocationScope scope, const T& value)
{
    static_assert(std::is_trivially_destructible_v<T>);
    void* memory = ZelCalloc(stack, sizeof(T), alignof(T), scope, 0);
    return memory ? new (memory) T(value) : nullptr;
}

char* ZelStrDup(const ZelAllocatorStack* stack, ZelSystemAllocationScope scope, const char* text);

const char* ZelSystemAllocationScopeToString(ZelSystemAllocationScope scope);
const char* ZelMemTypeToString(ZelMemType type);
bool ZelMemTypeIsMemObj(ZelMemType type, const char* text);
