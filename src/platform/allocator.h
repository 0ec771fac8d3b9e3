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

// The object types whose allocations carry a tag of the same name, in two runs: ZelObjectType has descriptor pools,
// which have no tag of their own, between them. Both enums and the names of the tags follow from these lists.
#define ZEL_TAGGED_OBJECT_TYPES_BEFORE_POOLS(X)                                                                        \
    X(Instance)                                                                                                        \
    X(PhysicalDevice)                                                                                                  \
    X(Device)                                                                                                          \
    X(Queue)                                                                                                           \
    X(CommandBuffer)                                                                                                   \
    X(DeviceMemory)                                                                                                    \
    X(Buffer)                                                                                                          \
    X(BufferView)                                                                                                      \
    X(Image)                                                                                                           \
    X(ImageView)                                                                                                       \
    X(ShaderModule)                                                                                                    \
    X(Pipeline)                                                                                                        \
    X(PipelineCache)                                                                                                   \
    X(PipelineLayout)                                                                                                  \
    X(Sampler)                                                                                                         \
    X(SamplerYCbCrConversion)                                                                                          \
    X(DescriptorSet)                                                                                                   \
    X(DescriptorSetLayout)
#define ZEL_TAGGED_OBJECT_TYPES_AFTER_POOLS(X)                                                                         \
    X(Fence)                                                                                                           \
    X(Semaphore)                                                                                                       \
    X(Event)                                                                                                           \
    X(QueryPool)                                                                                                       \
    X(Framebuffer)                                                                                                     \
    X(RenderPass)                                                                                                      \
    X(Program)                                                                                                         \
    X(CommandPool)                                                                                                     \
    X(Query)

// What an allocation is for. It is a label for diagnostics; the allocator never acts on it.
enum class ZelMemType : uint32_t {
    Any,
    MemObj,
    Compiler,
    BltLib,
// clang-format off
#define ZEL_MEM_TYPE_ENUMERATOR(name) name,
    ZEL_TAGGED_OBJECT_TYPES_BEFORE_POOLS(ZEL_MEM_TYPE_ENUMERATOR)
    ZEL_TAGGED_OBJECT_TYPES_AFTER_POOLS(ZEL_MEM_TYPE_ENUMERATOR)
#undef ZEL_MEM_TYPE_ENUMERATOR
    // clang-format on
    Unknown,
};
static_assert(static_cast<uint32_t>(ZelMemType::Unknown) == 31);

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
