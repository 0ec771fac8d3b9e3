/*
 * Builds a descriptor set layout from the application's bindings and answers lookups by binding
 * number. Init copies the bindings, adds up their descriptors, sorts their indices by number and
 * lists the dynamic ones, then calls the backend's HwInit, which can rely on all of that. The
 * bindings stay in the application's order; lookups search the sorted indices instead.
 */
#include "core/objects/descriptors/descriptor_layout.h"

#include "device/device.h"
#include "device/hw_factory.h"

#include <numeric>

ZelResult ZelDescriptorLayout::Create(CreateData& data)
{
    return ZelInitObject(data.device->Factory()->HwCreateDescriptorLayout(data), data);
}

ZelResult ZelDescriptorLayout::Init(const CreateData& data)
{
    m_flags = data.flags;
    ZEL_TRY(CopyBindings(data.bindings));
    CountDescriptors();
    ZEL_TRY(SortBindings());
    ZEL_TRY(ListDynamicBindings());
    return HwInit();
}

void ZelDescriptorLayout::Destroy(const ZelAllocatorStack* allocator)
{
    HwDestroy(allocator);
    ZelNonDispatchableObject::Destroy(allocator);
}

std::span<const uint32_t> ZelDescriptorLayout::BindingsFrom(uint32_t binding) const
{
    // Of several records with one number, the last counts.
    const auto isBefore = [this](uint32_t number, uint32_t index) { return number < m_bindings[index].binding; };
    const uint32_t* after = std::upper_bound(m_sortedBindings.begin(), m_sortedBindings.end(), binding, isBefore);
    // The search lands one past the last record with this number, so a match lies just before it.
    // With the sorted numbers 0, 2, 2, 5 and a search for 2, it stops at position 3 and the span
    // starts at position 2.
    if (after == m_sortedBindings.begin() || m_bindings[after[-1]].binding != binding) return {};
    return {after - 1, m_sortedBindings.end()};
}

std::optional<uint32_t> ZelDescriptorLayout::IndexOf(uint32_t binding) const
{
    const std::span<const uint32_t> indices = BindingsFrom(binding);
    return indices.empty() ? std::nullopt : std::optional(indices.front());
}

ZelResult ZelDescriptorLayout::CopyBindings(std::span<const ZelDescriptorInfo> bindings)
{
    size_t samplerCount = 0;
    for (const ZelDescriptorInfo& info : bindings)
        samplerCount += info.immutableSamplers.size();
    ZEL_TRY(m_bindings.Assign(Allocator(), Scope(), bindings));
    ZEL_TRY(m_immutableSamplers.Allocate(Allocator(), Scope(), samplerCount));

    VkSampler* next = m_immutableSamplers.data();
    for (ZelDescriptorInfo& info : m_bindings) {
        VkSampler* first = next;
        next = std::copy(info.immutableSamplers.begin(), info.immutableSamplers.end(), first);
        // Until here the copied info still refers to the caller's samplers. The array is allocated
        // at full size beforehand, so these spans stay valid.
        info.immutableSamplers = {first, next};
    }
    return ZelSuccess;
}

void ZelDescriptorLayout::CountDescriptors()
{
    for (const ZelDescriptorInfo& info : m_bindings) {
        m_totalCounts[info.type] += info.count;
        // A storage descriptor counts once if some stage sees it, any other once for each stage.
        // Four textures seen by two stages add 4 to the total and 4 to each stage.
        if (IsStorageDescriptor(info.type)) {
            if (info.stages != 0) m_storageCount += info.count;
            continue;
        }
        for (const ZelShaderStage stage : ZelStagesIn(info.stages))
            m_stageCounts[stage][info.type] += info.count;
    }
}

ZelResult ZelDescriptorLayout::SortBindings()
{
    ZEL_TRY(m_sortedBindings.Allocate(Allocator(), Scope(), m_bindings.size()));
    std::iota(m_sortedBindings.begin(), m_sortedBindings.end(), 0u);
    std::sort(m_sortedBindings.begin(), m_sortedBindings.end(), [this](uint32_t a, uint32_t b) {
        // std::sort is not stable, so the index breaks ties: among equal numbers the last record
        // must come last, where BindingsFrom looks.
        return std::pair(m_bindings[a].binding, a) < std::pair(m_bindings[b].binding, b);
    });
    return ZelSuccess;
}

ZelResult ZelDescriptorLayout::ListDynamicBindings()
{
    const auto isDynamic = [this](uint32_t index) {
        // IndexOf needs the sorted indices, so SortBindings must have run. The comparison leaves
        // out a record whose number recurs later.
        return m_bindings[index].dynamic && IndexOf(m_bindings[index].binding) == index;
    };
    const auto count = std::count_if(m_sortedBindings.begin(), m_sortedBindings.end(), isDynamic);
    ZEL_TRY(m_dynamicBindings.Allocate(Allocator(), Scope(), static_cast<size_t>(count)));
    std::copy_if(m_sortedBindings.begin(), m_sortedBindings.end(), m_dynamicBindings.begin(), isDynamic);
    return ZelSuccess;
}
