// The idioms of the Vulkan API: results, pNext chains, and count-then-fill enumeration.
#pragma once

#include "common/int_math.h"
#include "common/result.h"

#include <vulkan/vulkan_core.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <type_traits>

// The kinds of entry point, by the codes that Vulkan lets their commands answer. Every failure that a kind's commands
// do not all list, the general failure among them, becomes the kind's failure, and so too any success code that they
// never give.
enum class ZelCommandKind : uint8_t {
    Creation,       // makes an object, ends a recording: out of host or device memory
    Export,         // exports a payload: out of host memory, too many objects
    Allocation,     // allocates device memory: out of host or device memory, invalid external handle
    Mapping,        // maps device memory: out of host or device memory, memory map failed
    Memory,         // binds or maintains device memory: out of host or device memory
    Pipeline,       // makes pipelines, merges caches: out of host or device memory
    Submission,     // submits, binds sparse memory, waits for idle, hands a swapchain image over: memory, device lost
    FenceWait,      // as a submission, and a wait may time out
    Import,         // imports a payload: out of host memory, invalid external handle
    DescriptorSets, // allocates descriptor sets: memory, a fragmented or exhausted pool
    FormatQuery,    // asks about an image format: memory, format not supported
    InstanceSetup,  // makes an instance: memory, initialization failed, what the request names is missing
    DeviceSetup,    // makes a device: as an instance, and device lost or too many objects
    Version,        // tells the instance version: out of host memory alone
    Enumeration,    // an array may be too short: memory, layer not present
    Query,          // results may not be ready: memory, device lost
};

struct ZelCommandAnswers {
    ZelCommandKind kind;
    VkResult failure;                 // what every unlisted failure becomes
    VkResult alsoSuccess;             // a success code besides VK_SUCCESS, or VK_SUCCESS
    std::array<VkResult, 7> failures; // the failure codes that pass as they are; VK_SUCCESS fills the rest
};

constexpr ZelCommandAnswers CommandAnswers[] = {
    {ZelCommandKind::Creation,
     VK_ERROR_OUT_OF_HOST_MEMORY,
     VK_SUCCESS,
     {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY}},
    {ZelCommandKind::Export,
     VK_ERROR_OUT_OF_HOST_MEMORY,
     VK_SUCCESS,
     {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_TOO_MANY_OBJECTS}},
    {ZelCommandKind::Allocation,
     VK_ERROR_OUT_OF_DEVICE_MEMORY,
     VK_SUCCESS,
     {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY, VK_ERROR_INVALID_EXTERNAL_HANDLE}},
    {ZelCommandKind::Mapping,
     VK_ERROR_OUT_OF_DEVICE_MEMORY,
     VK_SUCCESS,
     {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY, VK_ERROR_MEMORY_MAP_FAILED}},
    {ZelCommandKind::Memory,
     VK_ERROR_OUT_OF_DEVICE_MEMORY,
     VK_SUCCESS,
     {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY}},
    {ZelCommandKind::Pipeline,
     VK_ERROR_OUT_OF_HOST_MEMORY,
     VK_SUCCESS,
     {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY}},
    {ZelCommandKind::Submission,
     VK_ERROR_DEVICE_LOST,
     VK_SUCCESS,
     {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY, VK_ERROR_DEVICE_LOST}},
    {ZelCommandKind::FenceWait,
     VK_ERROR_DEVICE_LOST,
     VK_TIMEOUT,
     {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY, VK_ERROR_DEVICE_LOST}},
    {ZelCommandKind::Import,
     VK_ERROR_INVALID_EXTERNAL_HANDLE,
     VK_SUCCESS,
     {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_INVALID_EXTERNAL_HANDLE}},
    {ZelCommandKind::DescriptorSets,
     VK_ERROR_OUT_OF_HOST_MEMORY,
     VK_SUCCESS,
     {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY, VK_ERROR_FRAGMENTED_POOL,
      VK_ERROR_OUT_OF_POOL_MEMORY}},
    {ZelCommandKind::FormatQuery,
     VK_ERROR_OUT_OF_HOST_MEMORY,
     VK_SUCCESS,
     {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY, VK_ERROR_FORMAT_NOT_SUPPORTED}},
    {ZelCommandKind::InstanceSetup,
     VK_ERROR_INITIALIZATION_FAILED,
     VK_SUCCESS,
     {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY, VK_ERROR_INITIALIZATION_FAILED,
      VK_ERROR_LAYER_NOT_PRESENT, VK_ERROR_EXTENSION_NOT_PRESENT, VK_ERROR_INCOMPATIBLE_DRIVER}},
    {ZelCommandKind::DeviceSetup,
     VK_ERROR_INITIALIZATION_FAILED,
     VK_SUCCESS,
     {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY, VK_ERROR_INITIALIZATION_FAILED,
      VK_ERROR_EXTENSION_NOT_PRESENT, VK_ERROR_FEATURE_NOT_PRESENT, VK_ERROR_TOO_MANY_OBJECTS, VK_ERROR_DEVICE_LOST}},
    {ZelCommandKind::Version, VK_ERROR_OUT_OF_HOST_MEMORY, VK_SUCCESS, {VK_ERROR_OUT_OF_HOST_MEMORY}},
    {ZelCommandKind::Enumeration,
     VK_ERROR_OUT_OF_HOST_MEMORY,
     VK_INCOMPLETE,
     {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY, VK_ERROR_LAYER_NOT_PRESENT}},
    {ZelCommandKind::Query,
     VK_ERROR_OUT_OF_HOST_MEMORY,
     VK_NOT_READY,
     {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY, VK_ERROR_DEVICE_LOST}},
};

// Each row is its kind's, and its failure is one that it lists.
constexpr bool AnswersAreSound()
{
    for (size_t i = 0; i < std::size(CommandAnswers); i++) {
        const ZelCommandAnswers& answers = CommandAnswers[i];
        if (ToUnderlying(answers.kind) != i || answers.failure >= VK_SUCCESS) return false;
        if (std::find(answers.failures.begin(), answers.failures.end(), answers.failure) == answers.failures.end())
            return false;
    }
    return true;
}
static_assert(std::size(CommandAnswers) == ToUnderlying(ZelCommandKind::Query) + 1 && AnswersAreSound());

constexpr VkResult ToVkResult(ZelResult result, ZelCommandKind kind)
{
    const ZelCommandAnswers& answers = CommandAnswers[ToUnderlying(kind)];
    const auto code = static_cast<VkResult>(result);
    if (code == VK_SUCCESS || code == answers.alsoSuccess) return code;
    const bool listed = code < VK_SUCCESS &&
                        std::find(answers.failures.begin(), answers.failures.end(), code) != answers.failures.end();
    return listed ? code : answers.failure;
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
