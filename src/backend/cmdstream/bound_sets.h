// The descriptor sets that a draw or dispatch sees, and where their entries go among the hardware's slots.
#pragma once

#include "backend/state/descriptors/descriptor_set.h"
#include "backend/state/descriptors/pipeline_layout.h"

struct TavBoundSets {
    const TavPipelineLayout* layout = nullptr;    // null: nothing has been bound
    std::span<ZelDescriptorSet* const> sets = {}; // those within the layout; some may be null

    // Calls visit(index, set) for those that are there.
    template <typename Visit>
    void ForEach(Visit visit) const
    {
        uint32_t index = 0;
        for (const ZelDescriptorSet* set : sets) {
            if (set) visit(index, AsTav(*set));
            index++;
        }
    }
};

// Into a table that has all of a stage's slots of the kind. There are seldom so many that a library call would pay.
template <TavEntryKind Kind>
void TavCopyEntries(std::byte* table, TavSlotRange slots, const std::byte* entries)
{
    constexpr size_t Size = TavDescriptorLayout::EntrySizes[Kind];
    std::byte* to = table + slots.first * Size;
    for (uint32_t left = slots.count; left != 0; left--, entries += Size, to += Size)
        std::memcpy(to, entries, Size);
}

// A set's entries of one kind, and the slots that they fill. A set that the pipeline does not use may be left over
// from another layout, so the entries are cut to the room that this one gives the set.
struct TavSlotEntries {
    TavSlotEntries(const TavPipelineLayout& layout, uint32_t index, const TavDescriptorSet& set, TavEntryKind kind,
                   ZelShaderStage stage, uint32_t slotLimit = UINT32_MAX)
        : data(set.RunOf(kind, stage).hostAddress)
    {
        const TavSlotRange range = layout.SetSlots(kind, stage, index);
        first = std::min(range.first, slotLimit);
        end = std::min(range.first + std::min(range.count, set.RunOf(kind, stage).entryCount), slotLimit);
    }

    bool IsEmpty() const { return first == end; }
    TavSlotRange Slots() const { return {first, end - first}; }

    template <typename Entry>
    std::byte* AddressOf(uint32_t slot) const
    {
        return data + (slot - first) * sizeof(Entry);
    }
    template <typename Entry>
    Entry Load(uint32_t slot) const
    {
        Entry entry;
        std::memcpy(&entry, AddressOf<Entry>(slot), sizeof(entry));
        return entry;
    }

    std::byte* data;
    uint32_t first;
    uint32_t end;
};

// A uniform buffer as the GPU is told of it.
struct TavUniformValue {
    TavUniformValue(const std::byte* entry, uint32_t dynamicOffset)
    {
        const auto load = [entry](size_t offset) {
            uint64_t value;
            std::memcpy(&value, entry + offset, sizeof(value));
            return value;
        };
        address = load(offsetof(TavUniformBufferDesc, gpuAddress)) + load(offsetof(TavUniformBufferDesc, offset)) +
                  dynamicOffset;
        size = static_cast<uint16_t>(load(offsetof(TavUniformBufferDesc, range)));
    }

    uint64_t address;
    uint16_t size;
};
