// The idioms of the Vulkan API: results, pNext chains, and count-then-fill enumeration.
#pragma once

#include "common/result.h"

#include <vulkan/vulkan_core.h>

#include <cstddef>
#include <type_traits>

constexpr VkResult ToVkResult(ZelResult result) { return static_cast<VkResult>(result); }

// The structures of a pNext chain, for range loops. An input chain gives const structures.
template <typename Void>
class ChainLinks {
public:
    using Link = std::conditional_t<std::is_const_v<Void>, const VkBaseInStructure, VkBaseOutStructure>;

    explicit ChainLinks(Void* chain) : m_link(static_cast<Link*>(chain)) {}

    // The range is its own cursor.
    ChainLinks begin() const { return *this; }
    ChainLinks end() const { return ChainLinks(nullptr); }
    Link& operator*() const { return *m_link; }
    void operator++() { m_link = m_link->pNext; }
    bool operator==(const ChainLinks&) const = default;

private:
    Link* m_link;
};

// A link as the structure that its sType names.
template <typename T>
T& LinkAs(VkBaseOutStructure& link)
{
    return reinterpret_cast<T&>(link);
}

template <typename T>
const T& LinkAs(const VkBaseInStructure& link)
{
    return reinterpret_cast<const T&>(link);
}

// The last structure of a kind in a pNext chain, or null.
template <typename T, typename Void>
auto* FindInChain(Void* chain, VkStructureType type)
{
    std::conditional_t<std::is_const_v<Void>, const T, T>* found = nullptr;
    for (auto& link : ChainLinks(chain)) {
        if (link.sType == type) found = &LinkAs<T>(link);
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
