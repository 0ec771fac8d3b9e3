// The idioms of the Vulkan API: results, pNext chains, and count-then-fill enumeration.
#pragma once

#include "common/result.h"

#include <vulkan/vulkan_core.h>

#include <cstddef>
#include <type_traits>

constexpr VkResult ToVkResult(ZelResult result) { return static_cast<VkResult>(result); }

// The last structure of a kind in a pNext chain, or null. An input chain gives a const structure.
template <typename T, typename Void>
auto* FindInChain(Void* chain, VkStructureType type)
{
    using Found = std::conditional_t<std::is_const_v<Void>, const T, T>;
    using Link = std::conditional_t<std::is_const_v<Void>, const VkBaseInStructure, VkBaseOutStructure>;

    Found* found = nullptr;
    for (auto* link = static_cast<Link*>(chain); link; link = link->pNext) {
        if (link->sType == type) found = reinterpret_cast<Found*>(link);
    }
    return found;
}

// Without an array reports how many elements there are; with one calls fill(element, index) for as many as fit.
template <typename T, typename Fill>
VkResult Enumerate(size_t available, uint32_t* count, T* elements, Fill fill)
{
    if (!elements || *count > available) *count = static_cast<uint32_t>(available);
    if (!elements) return VK_SUCCESS;

    for (uint32_t i = 0; i < *count; i++)
        fill(elements[i], i);
    return *count < available ? VK_INCOMPLETE : VK_SUCCESS;
}
