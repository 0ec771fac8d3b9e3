/*
 * Allocates and frees host memory through an application's Vulkan callbacks or from the process
 * heap. Each call first picks a route: the stack is walked to the nearest node that serves the
 * scope, and that node then provides the memory, is only notified, or plays no part. The block
 * does not record its route, so a free must be given a stack, scope and internal flag that lead
 * back to the same one.
 */
#include "platform/allocator.h"

#include "common/int_math.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

// Objects hold atomics and mutexes, and an application's allocator may give exactly the alignment that it is asked for.
constexpr size_t MinAlignment = alignof(std::max_align_t);
constexpr uint64_t AlignmentGranule = 8;

// A node serves its own scope and the shorter-lived ones, with object and cache treated as equals.
// A device node thus serves command, object, cache and device requests, but not instance ones.
bool LevelServesScope(ZelSystemAllocationScope level, ZelSystemAllocationScope scope)
{
    switch (scope) {
    case ZelScopeCommand: return true;
    case ZelScopeObject:
    case ZelScopeCache: return level != ZelScopeCommand;
    case ZelScopeDevice:
    case ZelScopeInstance:
    case ZelScopeLibrary: return level >= scope && level <= ZelScopeLibrary;
    }
    return false;
}

// Who provides the memory of one request, and who is only told about it. Both null: the process heap, silently.
struct Route {
    const VkAllocationCallbacks* provider = nullptr;
    const VkAllocationCallbacks* observer = nullptr;
};

// Library requests get an empty route even when a node would serve them. An internal request makes
// the node an observer, so the heap provides the block.
Route FindRoute(const ZelAllocatorStack* stack, ZelSystemAllocationScope scope, uint32_t flags)
{
    const ZelAllocatorStack* node = GetAllocator(stack, scope);
    if (!node || scope == ZelScopeLibrary) return {};
    if (flags & ZelAllocInternal) return {.observer = &node->callbacks};
    return {.provider = &node->callbacks};
}

// Library has no Vulkan counterpart, but it never gets here because its route has neither provider
// nor observer.
VkSystemAllocationScope ToVkScope(ZelSystemAllocationScope scope)
{
    return static_cast<VkSystemAllocationScope>(scope);
}

void* AllocateFromHeap(uint64_t size, uint64_t paddedSize, uint64_t alignment, uint32_t flags)
{
    if (!(flags & ZelAllocAligned)) return flags & ZelAllocZero ? calloc(1, size) : malloc(size);

    void* memory = nullptr;
    if (!std::has_single_bit(alignment) || posix_memalign(&memory, alignment, paddedSize) != 0) return nullptr;
    // posix_memalign leaves the contents undefined. Aligned heap blocks are cleared whether or not
    // ZelAllocZero is set, though not the padding after size.
    return memset(memory, 0, size);
}

} // namespace

const ZelAllocatorStack* GetAllocator(const ZelAllocatorStack* stack, ZelSystemAllocationScope scope)
{
    while (stack && !LevelServesScope(stack->level, scope))
        stack = stack->next;
    return stack;
}

void* ZelCalloc(const ZelAllocatorStack* stack, uint64_t size, uint32_t alignment, ZelSystemAllocationScope scope,
                uint32_t flags, ZelMemType)
{
    if (size == 0) return nullptr;

    uint64_t paddedAlignment = alignment;
    uint64_t paddedSize = size;
    if (flags & ZelAllocAligned) {
        if (alignment == 0) return nullptr;
        // posix_memalign needs a multiple of the pointer size, so alignment 4 with size 10 becomes
        // alignment 8 with size 16.
        paddedAlignment = AlignUp(paddedAlignment, AlignmentGranule);
        paddedSize = AlignUp(size, paddedAlignment);
        // Rounding up a size near the 64-bit limit wraps to a small number, which would give a
        // block shorter than requested.
        if (paddedSize < size) return nullptr;
    }

    const Route route = FindRoute(stack, scope, flags);
    if (!route.provider) {
        void* memory = AllocateFromHeap(size, paddedSize, paddedAlignment, flags);
        // A failed allocation is not reported. The size told is the unpadded one, and ZelFree must
        // be passed the same to keep the application's totals right.
        if (memory && route.observer && route.observer->pfnInternalAllocation) {
            route.observer->pfnInternalAllocation(route.observer->pUserData, size,
                                                  VK_INTERNAL_ALLOCATION_TYPE_EXECUTABLE, ToVkScope(scope));
        }
        return memory;
    }

    if (!route.provider->pfnAllocation) return nullptr;
    void* memory = route.provider->pfnAllocation(route.provider->pUserData, paddedSize,
                                                 std::max<size_t>(paddedAlignment, MinAlignment), ToVkScope(scope));
    if (memory && (flags & ZelAllocZero)) memset(memory, 0, size);
    return memory;
}

void* ZelRealloc(const ZelAllocatorStack* stack, void* memory, uint64_t size, uint32_t alignment,
                 ZelSystemAllocationScope scope, uint32_t flags, ZelMemType)
{
    // Returns before touching the old block, which stays allocated.
    if (size == 0) return nullptr;

    const VkAllocationCallbacks* provider = FindRoute(stack, scope, flags).provider;
    if (!provider) return realloc(memory, size);
    if (!provider->pfnReallocation) return nullptr;
    return provider->pfnReallocation(provider->pUserData, memory, size, std::max<size_t>(alignment, MinAlignment),
                                     ToVkScope(scope));
}

void ZelFree(const ZelAllocatorStack* stack, void* memory, ZelSystemAllocationScope scope, uint64_t size,
             uint32_t flags)
{
    if (!memory) return;

    const Route route = FindRoute(stack, scope, flags);
    if (route.provider) {
        if (route.provider->pfnFree) route.provider->pfnFree(route.provider->pUserData, memory);
        return;
    }

    free(memory);
    if (route.observer && route.observer->pfnInternalFree) {
        route.observer->pfnInternalFree(route.observer->pUserData, size, VK_INTERNAL_ALLOCATION_TYPE_EXECUTABLE,
                                        ToVkScope(scope));
    }
}

char* ZelStrDup(const ZelAllocatorStack* stack, ZelSystemAllocationScope scope, const char* text)
{
    if (!text) return nullptr;
    // The terminator counts too, so "abc" takes 4 bytes.
    const size_t size = strlen(text) + 1;
    void* copy = ZelCalloc(stack, size, 1, scope, 0);
    return copy ? static_cast<char*>(memcpy(copy, text, size)) : nullptr;
}

const char* ZelSystemAllocationScopeToString(ZelSystemAllocationScope scope)
{
    static constexpr std::array Names = {"Command", "Object", "Cache", "Device", "Instance", "Library"};
    return scope < Names.size() ? Names[scope] : "Unknown";
}

const char* ZelMemTypeToString(ZelMemType type)
{
    static constexpr std::array Names = {
        "Any",
        "MemObj",
        "Compiler",
        "BltLib",
// clang-format off
#define ZEL_MEM_TYPE_NAME(name) #name,
        ZEL_TAGGED_OBJECT_TYPES_BEFORE_POOLS(ZEL_MEM_TYPE_NAME)
        ZEL_TAGGED_OBJECT_TYPES_AFTER_POOLS(ZEL_MEM_TYPE_NAME)
#undef ZEL_MEM_TYPE_NAME
        // clang-format on
        "Unknown",
    };
    // The count check catches a missing name but not a swapped one; the order holds because the
    // enum expands the same two lists.
    static_assert(Names.size() == ToUnderlying(ZelMemType::Unknown) + 1);
    // A value past the last enumerator reads as Any, not Unknown.
    return Names[ToUnderlying(type <= ZelMemType::Unknown ? type : ZelMemType::Any)];
}

bool ZelMemTypeIsMemObj(ZelMemType type, const char* text)
{
    return type == ZelMemType::MemObj && text && strstr(text, "zelmemobj");
}
