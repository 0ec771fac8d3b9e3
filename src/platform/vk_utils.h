// The idioms of the Vulkan API: results, pNext chains, and count-then-fill enumeration.
#pragma once

#include "common/int_math.h"
#include "common/result.h"

#include <vulkan/vulkan_core.h>

#include <cstddef>
#include <iterator>
#include <type_traits>

// The kinds of entry point, by what Vulkan lets their commands answer. The general failure is no Vulkan code, so each
// kind turns it into a failure that all of its commands list, and so too any success code that they never give.
enum class ZelCommandKind : uint8_t {
    Creation,    // makes an object, ends a recording, exports a payload: out of host memory
    Memory,      // allocates, maps, binds or maintains device memory: out of device memory
    Pipeline,    // makes pipelines, merges caches: out of host memory
    Submission,  // submits work, binds sparse memory, waits for idle: device lost, the only failure besides memory
    FenceWait,   // as a submission, and a wait may time out
    Import,      // imports a payload: invalid external handle
    Setup,       // makes an instance or a device: initialization failed
    Enumeration, // an array may be too short: out of host memory
    Query,       // results may not be ready: out of host memory
};

struct ZelCommandAnswers {
    VkResult failure;             // what a general failure becomes
    VkResult alsoSuccess;         // a success code besides VK_SUCCESS, or VK_SUCCESS
    bool onlyMemoryAndDeviceLost; // whether other failures become the failure too
};

constexpr ZelCommandAnswers CommandAnswers[] = {
    {VK_ERROR_OUT_OF_HOST_MEMORY, VK_SUCCESS, false},
    {VK_ERROR_OUT_OF_DEVICE_MEMORY, VK_SUCCESS, false},
    {VK_ERROR_OUT_OF_HOST_MEMORY, VK_SUCCESS, false},
    {VK_ERROR_DEVICE_LOST, VK_SUCCESS, true},
    {VK_ERROR_DEVICE_LOST, VK_TIMEOUT, true},
    {VK_ERROR_INVALID_EXTERNAL_HANDLE, VK_SUCCESS, false},
    {VK_ERROR_INITIALIZATION_FAILED, VK_SUCCESS, false},
    {VK_ERROR_OUT_OF_HOST_MEMORY, VK_INCOMPLETE, false},
    {VK_ERROR_OUT_OF_HOST_MEMORY, VK_NOT_READY, false},
};
static_assert(std::size(CommandAnswers) == ToUnderlying(ZelCommandKind::Query) + 1);

// Other failures pass as they are, but for those of submissions and waits.
constexpr VkResult ToVkResult(ZelResult result, ZelCommandKind kind)
{
    const ZelCommandAnswers& answers = CommandAnswers[ToUnderlying(kind)];
    const auto code = static_cast<VkResult>(result);
    if (code == VK_SUCCESS || code == answers.alsoSuccess) return code;
    if (result == ZelErrorGeneral || code > VK_SUCCESS) return answers.failure;
    const bool listed = IsAnyOf(code, VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY, VK_ERROR_DEVICE_LOST);
    return answers.onlyMemoryAndDeviceLost && !listed ? answers.failure : code;
}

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
