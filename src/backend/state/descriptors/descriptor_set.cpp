/*
 * Gives a set memory for its runs and turns descriptor writes and copies into hardware words
 * inside them. HwUpdateDescriptorLayout has to come first, since it obtains the runs that updates
 * store into. An update walks the bindings with a DescriptorCursor, asks GetCopyDescriptorCpuAddrs
 * for the entry addresses of each stage that has a copy, and stores through those that are not
 * null. m_content gathers the types stored until HwReset. For a push set,
 * HwUpdatePushDescriptorMem moves the runs to newly allocated memory and keeps their contents.
 */
#include "backend/state/descriptors/descriptor_set.h"

#include "backend/state/resources/sampler.h"
#include "core/objects/resources/resource.h"
#include "core/recording/command_buffer.h"
#include "platform/handle.h"

namespace {

constexpr auto EntrySizes = TavDescriptorLayout::EntrySizes;

// Steps through descriptors as an update does: to the end of a binding, then on into the one with the next number.
class DescriptorCursor {
public:
    DescriptorCursor(const ZelDescriptorLayout& layout, uint32_t binding, uint32_t element)
        : m_bindings(layout.Bindings()), m_indices(layout.BindingsFrom(binding)), m_element(element)
    {
        // The first element may already lie past the end of the first binding.
        Settle();
    }

    bool AtEnd() const { return m_indices.empty(); }
    // This and the accessors built on it need a cursor that is not at its end.
    uint32_t Index() const { return m_indices.front(); }
    uint32_t Element() const { return m_element; }
    const ZelDescriptorInfo& Info() const { return m_bindings[Index()]; }

    VkSampler ImmutableSampler() const
    {
        return Info().immutableSamplers.empty() ? VK_NULL_HANDLE : Info().immutableSamplers[m_element];
    }

    void Advance()
    {
        m_element++;
        Settle();
    }

private:
    void Settle()
    {
        // Element 5 of a binding with 3 descriptors becomes element 2 of the next one. Bindings
        // with a count of 0 are stepped over, as any element is past their end.
        while (!AtEnd() && m_element >= Info().count) {
            m_element -= Info().count;
            m_indices = m_indices.subspan(1);
        }
    }

    std::span<const ZelDescriptorInfo> m_bindings;
    std::span<const uint32_t> m_indices;
    uint32_t m_element;
};

// The order in which a set's runs get their memory. Stops at the first failure.
template <typename Visit>
ZelResult ForEachRun(Visit visit)
{
    for (const ZelShaderStage stage : ZelStagesIn(ZelAllShaderStages)) {
        for (const TavEntryKind kind : {TavEntryTexture, TavEntrySampler, TavEntryUniform})
            ZEL_TRY(visit(kind, stage));
    }
    return visit(TavEntryStorage, TavSingleCopyStage);
}

constexpr TavDescriptorMask ContentOf(ZelDescriptorType type)
{
    // A combined image sampler has no content bit of its own, so it counts as its two parts.
    return type == ZelDescriptorTypeCombinedImageSampler ? TavContentTextures | TavContentSamplers : Bit(type);
}

// Entries in a command buffer's stream are only word-aligned.
template <typename Entry>
void Store(std::byte* address, const Entry& entry)
{
    std::memcpy(address, &entry, sizeof(entry));
}

void StoreTexture(std::byte* address, const TavTexMemObj* words)
{
    // Null leaves the entry as it was.
    if (words) Store(address, TavTextureEntry{.words = *words, .viewWord0 = words->front()});
}

void StoreSampler(std::byte* address, VkSampler sampler)
{
    // CopyDescriptor relies on null doing nothing: without an immutable sampler, the copied words
    // stay.
    if (sampler) Store(address, AsTav(FromHandle(sampler))->Words());
}

void StoreImage(const TavCopyDescriptorCpuAddrs& entries, const VkDescriptorImageInfo& info, VkSampler immutable)
{
    // An immutable sampler from the layout takes precedence over the one in the write.
    if (entries[TavEntrySampler]) StoreSampler(entries[TavEntrySampler], immutable ? immutable : info.sampler);

    // For a plain sampler the view may be anything at all.
    const auto* view = AsTav(FromHandle(info.imageView));
    if (entries[TavEntryTexture] && view) StoreTexture(entries[TavEntryTexture], view->TextureDesc());
    if (entries[TavEntryStorage] && view && view->ImageDesc()) Store(entries[TavEntryStorage], *view->ImageDesc());
}

void StoreTexelBuffer(const TavCopyDescriptorCpuAddrs& entries, VkBufferView view)
{
    const TavBufferViewDesc& desc = AsTav(*FromHandle(view)).BufferDesc();
    if (entries[TavEntryTexture]) StoreTexture(entries[TavEntryTexture], &desc.texture);
    if (entries[TavEntryStorage]) Store(entries[TavEntryStorage], desc.storage);
}

// Whole entries are stored, so that nothing remains of an image that used the entry before.
void StoreBuffer(const TavCopyDescriptorCpuAddrs& entries, const VkDescriptorBufferInfo& info)
{
    const ZelResource& buffer = *FromHandle(info.buffer);
    const uint64_t address = buffer.GpuAddress(info.offset);
    // An offset of 256 into a buffer of 1024 bytes leaves 768, and VK_WHOLE_SIZE, the largest
    // 64-bit value, is cut to the same 768. The offset must not exceed the buffer's size, or the
    // subtraction wraps.
    const uint64_t range = std::min<uint64_t>(info.range, buffer.BufferSize() - info.offset);

    if (entries[TavEntryUniform]) {
        Store(entries[TavEntryUniform], TavUniformBufferDesc{.gpuAddress = address, .range = range});
    }
    if (entries[TavEntryStorage]) {
        TavImageDesc desc = {.gpuAddress = address};
        desc.SetBufferLength(Low32(range));
        Store(entries[TavEntryStorage], desc);
    }
}

void StoreDescriptor(const TavCopyDescriptorCpuAddrs& entries, const ZelDescriptorWriteData& write, uint32_t index,
                     VkSampler immutable)
{
    using enum ZelDescriptorInfoKind;
    switch (write.infoKind) {
    case Image: return StoreImage(entries, write.Info<VkDescriptorImageInfo>(index), immutable);
    case Buffer: return StoreBuffer(entries, write.Info<VkDescriptorBufferInfo>(index));
    case TexelBufferView: return StoreTexelBuffer(entries, write.Info<VkBufferView>(index));
    case None: return;
    }
}

void CopyDescriptor(const TavCopyDescriptorCpuAddrs& to, const TavCopyDescriptorCpuAddrs& from, VkSampler immutable)
{
    for (const TavEntryKind kind : TavEntryKinds) {
        // A copy within one set can have the same entry as source and destination, which memcpy
        // does not allow. Kinds that only one side has are skipped.
        if (to[kind] && from[kind]) std::memmove(to[kind], from[kind], EntrySizes[kind]);
    }
    // The destination's immutable sampler must survive the copy, so its words go over those just
    // copied.
    if (to[TavEntrySampler]) StoreSampler(to[TavEntrySampler], immutable);
}

} // namespace

TavCopyDescriptorCpuAddrs TavDescriptorSet::GetCopyDescriptorCpuAddrs(ZelShaderStage stage, uint32_t index,
                                                                      uint32_t element) const
{
    const TavDescriptorBinding& binding = HwLayout().HwBinding(index);
    // Without this return, the next line would take the first stage of an empty mask.
    if (binding.stages == 0) return {};
    if (!(binding.stages & Bit(stage))) stage = *ZelStagesIn(binding.stages).begin();

    TavCopyDescriptorCpuAddrs addresses = {};
    for (const TavEntryKind kind : TavEntryKinds) {
        if (!TavHasEntry(Layout()->Bindings()[index].type, kind)) continue;
        const Run& run = m_runs[kind][stage];
        const uint32_t entry = binding.firstEntry[kind][stage] + element;
        // A binding whose first entry is 3 has its element 2 at entry 5, which for textures is 320
        // bytes into the run. The bound also keeps the address null when the run has no memory.
        if (entry < run.entryCount) addresses[kind] = run.hostAddress + size_t{entry} * EntrySizes[kind];
    }
    return addresses;
}

void TavDescriptorSet::HwReset()
{
    for (const TavPerStage<Run>& runs : m_runs) {
        for (const Run& run : runs) {
            // Only runs from a pool are given back here; those of a push set came from the command
            // buffer.
            if (Pool() && run.entryCount != 0) Pool()->FreeChunkBufferSubAlloc(run);
        }
    }
    // Clearing the runs keeps a second reset from freeing them again.
    m_runs = {};
    m_content = 0;
}

ZelResult TavDescriptorSet::AllocateRun(TavEntryKind kind, uint32_t count, Run& run)
{
    // An empty run is left untouched with an entry count of 0, by which the other methods know
    // that it has no memory.
    if (count == 0) return ZelSuccess;
    return Pool() ? Pool()->SubAllocChunkBuffer(kind, count, run)
                  : CommandBuffer()->AllocPushDescriptorBuffer(EntrySizes[kind], count, run);
}

ZelResult TavDescriptorSet::HwUpdateDescriptorLayout(const ZelDescriptorLayout& layout)
{
    // After a failure, the runs already obtained stay in m_runs, where HwReset finds them.
    return ForEachRun([&](TavEntryKind kind, ZelShaderStage stage) {
        return AllocateRun(kind, AsTav(layout).RunLength(kind, stage), m_runs[kind][stage]);
    });
}

void TavDescriptorSet::HwUpdateWriteDescriptors(const ZelDescriptorWriteData& write)
{
    DescriptorCursor to(*Layout(), write.binding, write.firstElement);
    // Descriptors that would run past the last binding are dropped.
    for (uint32_t i = 0; i < write.count && !to.AtEnd(); i++, to.Advance()) {
        for (const ZelShaderStage stage : ZelStagesIn(HwLayout().HwBinding(to.Index()).stages)) {
            StoreDescriptor(GetCopyDescriptorCpuAddrs(stage, to.Index(), to.Element()), write, i,
                            to.ImmutableSampler());
            // Set inside the stage loop, so a binding without copies adds no content.
            m_content |= ContentOf(write.type);
        }
    }
}

void TavDescriptorSet::HwUpdateCopyDescriptors(const ZelDescriptorCopyData& copy)
{
    const TavDescriptorSet& source = AsTav(*copy.srcSet);
    DescriptorCursor from(*source.Layout(), copy.srcBinding, copy.srcElement);
    DescriptorCursor to(*Layout(), copy.dstBinding, copy.dstElement);

    for (uint32_t i = 0; i < copy.count && !from.AtEnd() && !to.AtEnd(); i++, from.Advance(), to.Advance()) {
        // A copied input attachment counts as a plain texture.
        const ZelDescriptorType type = to.Info().type;
        const TavDescriptorMask content =
            ContentOf(type == ZelDescriptorTypeInputAttachment ? ZelDescriptorTypeTexture : type);

        for (const ZelShaderStage stage : ZelStagesIn(HwLayout().HwBinding(to.Index()).stages)) {
            // The source may lack a copy for this stage, in which case its first stage that has
            // one supplies the words.
            CopyDescriptor(GetCopyDescriptorCpuAddrs(stage, to.Index(), to.Element()),
                           source.GetCopyDescriptorCpuAddrs(stage, from.Index(), from.Element()),
                           to.ImmutableSampler());
            m_content |= content;
        }
    }
}

ZelResult TavDescriptorSet::HwUpdatePushDescriptorMem()
{
    // ZelNotReady means that nothing was moved. A push set whose runs are all empty returns it
    // too.
    if (!CommandBuffer() || !Layout() || !Layout()->IsPushLayout()) return ZelNotReady;

    bool moved = false;
    const auto move = [&](TavEntryKind kind, ZelShaderStage stage) {
        Run& run = m_runs[kind][stage];
        if (run.entryCount == 0) return ZelSuccess;

        // The old address is needed for the copy once the run describes its new memory.
        const Run old = std::exchange(run, {});
        ZEL_TRY(AllocateRun(kind, old.entryCount, run));
        // An update may write only some descriptors, so the others must be carried over.
        std::memcpy(run.hostAddress, old.hostAddress, old.byteSize);
        moved = true;
        return ZelSuccess;
    };
    ZEL_TRY(ForEachRun(move));
    return moved ? ZelSuccess : ZelNotReady;
}
