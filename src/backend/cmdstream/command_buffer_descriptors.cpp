// Bound descriptor sets: their dynamic offsets, and gathering and writing their descriptors before a draw or dispatch.

#include "backend/cmdstream/command_buffer.h"
#include "backend/state/descriptors/pipeline_layout.h"
#include "backend/state/shaders/program.h"
#include "core/recording/passes/frame_buffer.h"
#include "device/gpu_adapter.h"
#include "platform/handle.h"

namespace {

bool IsBindless(const ZelSettings& settings) { return settings.BindlessMode == ZelBindlessTexturesAndSamplers; }

// The part of a table that a range of slots covers.
std::span<uint32_t> SlotsOf(std::span<uint32_t> table, TavSlotRange range)
{
    const size_t first = std::min<size_t>(range.first, table.size());
    return table.subspan(first, std::min<size_t>(range.count, table.size() - first));
}

std::span<uint32_t> OffsetTable(TavDynamicOffsets& offsets, TavEntryKind kind, ZelShaderStage stage)
{
    return kind == TavEntryStorage ? std::span<uint32_t>(offsets.storage) : offsets.uniform[stage];
}

// A plain buffer must not inherit the offset of a dynamic one that had its slot.
void ClearDynamicOffsets(TavDynamicOffsets& offsets, const TavPipelineLayout& layout, uint32_t set)
{
    if (!offsets.anySet) return;
    const auto clear = [&](TavEntryKind kind, ZelShaderStage stage) {
        const TavSlotRange range = layout.SetSlots(kind, stage, set);
        if (range.count != 0) std::ranges::fill(SlotsOf(OffsetTable(offsets, kind, stage), range), 0u);
    };
    for (const ZelShaderStage stage : ZelStagesIn(layout.UniformStages()))
        clear(TavEntryUniform, stage);
    clear(TavEntryStorage, TavSingleCopyStage);
}

// A set's entries of one kind, and the slots that they fill. A set that the pipeline does not use may be left over
// from another layout, so the entries are cut to the room that this one gives the set.
struct SlotEntries {
    SlotEntries(const TavPipelineLayout& layout, uint32_t index, const TavDescriptorSet& set, TavEntryKind kind,
                ZelShaderStage stage, uint32_t slotLimit = UINT32_MAX)
        : data(set.RunOf(kind, stage).hostAddress)
    {
        const TavSlotRange range = layout.SetSlots(kind, stage, index);
        first = std::min(range.first, slotLimit);
        end = first + std::min({range.count, set.RunOf(kind, stage).entryCount, slotLimit - first});
    }

    bool IsEmpty() const { return first == end; }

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

// A TavImageDesc as it is loaded.
struct StorageEntry {
    std::array<uint32_t, 4> descriptor;
    uint64_t sizeWord;
    uint64_t base;
    uint64_t offset;

    TavFormatCode Format() const { return static_cast<TavFormatCode>(GetField<8, 15>(Low32(sizeWord))); }
    uint32_t BufferLength() const { return Low32(sizeWord >> 16); }
};
static_assert(sizeof(StorageEntry) == sizeof(TavImageDesc));

// The last shader whose mask is long enough decides.
bool IsInStorageMask(const TavHwProgram& program, uint32_t slot)
{
    bool isSet = false;
    for (uint32_t type = 0; type < ZelHwShaderCount; type++) {
        const MRK_METADATA_HWSHADER* shader = program.Shader(static_cast<ZelCompiledHwShaderType>(type));
        if (shader && slot / 32 < shader->storageMaskWordCount) isSet = shader->storageMask[slot / 32] & Bit(slot % 32);
    }
    return isSet;
}

// Four signed bytes stay so only in a slot that the compiler has marked; elsewhere they become one word, for good.
StorageEntry LoadStorageEntry(const SlotEntries& entries, uint32_t slot, const TavHwProgram& program)
{
    const auto entry = entries.Load<StorageEntry>(slot);
    if (entry.Format() != TavFormatRgba8Snorm || IsInStorageMask(program, slot)) return entry;

    entries.AddressOf<StorageEntry>(slot)[offsetof(TavImageDesc, format)] = std::byte{TavFormatR32Uint};
    return entries.Load<StorageEntry>(slot);
}

} // namespace

// ---- Binding ----

void TavCommandBuffer::HwSetBindDescriptorSetData(const ZelDescriptorSetBindData& data)
{
    ZelArray<ZelDescriptorSet*>& boundSets = m_boundSets[data.type];
    m_uniformPackets.stages = 0;
    size_t nextOffset = 0;
    for (uint32_t i = 0; i < data.sets.size() && data.firstSet + i < boundSets.size(); i++) {
        const uint32_t index = data.firstSet + i;
        ZelDescriptorSet* set = FromHandle(data.sets[i]);
        if (std::exchange(boundSets[index], set) != set) HwSetBindGroup();

        ClearDynamicOffsets(m_dynamicOffsets[data.type], AsTavPipelineLayout(*data.layout), index);
        if (set && nextOffset < data.dynamicOffsets.size()) nextOffset = SetDynamicOffsets(data, index, nextOffset);
    }
}

// Takes a bound set's offsets from `first` on, and returns the index of the first one that is left.
[[gnu::noinline]] size_t TavCommandBuffer::SetDynamicOffsets(const ZelDescriptorSetBindData& data, uint32_t set,
                                                             size_t first)
{
    const TavPipelineLayout& pipelineLayout = AsTavPipelineLayout(*data.layout);
    const TavDescriptorLayout& layout = AsTavDescriptorSet(*m_boundSets[data.type][set]).HwLayout();
    m_dynamicOffsets[data.type].anySet = true;

    for (const uint32_t index : layout.DynamicBindings()) {
        const ZelDescriptorInfo& info = layout.Bindings()[index];
        const TavDescriptorBinding& binding = layout.HwBinding(index);
        const TavEntryKind kind = IsStorageDescriptor(info.type) ? TavEntryStorage : TavEntryUniform;
        const auto count = static_cast<uint32_t>(std::min<size_t>(info.count, data.dynamicOffsets.size() - first));

        for (const ZelShaderStage stage : ZelStagesIn(binding.stages)) {
            const uint32_t slot = pipelineLayout.SetSlots(kind, stage, set).first + binding.firstEntry[kind][stage];
            const auto slots = SlotsOf(OffsetTable(m_dynamicOffsets[data.type], kind, stage), {slot, count});
            std::copy_n(data.dynamicOffsets.data() + first, slots.size(), slots.begin());
        }
        kind == TavEntryStorage ? HwSetSsboDynamicOffset() : HwSetUboDynamicOffset();
        first += count;
    }
    return first;
}

// Calls visit(index, set) for the sets that are bound within the bound layout, if there is one.
template <typename Visit>
void TavCommandBuffer::ForEachBoundSet(Visit visit) const
{
    const std::span<ZelDescriptorSet* const> sets = m_activeSets;
    for (size_t index = 0; index < sets.size(); index++) {
        if (sets[index]) visit(static_cast<uint32_t>(index), AsTavDescriptorSet(*sets[index]));
    }
}

const TavPipelineLayout& TavCommandBuffer::BoundLayout() const { return AsTavPipelineLayout(*m_activeLayout); }

void TavCommandBuffer::SelectActiveSets()
{
    m_activeLayout = m_boundLayouts[ActiveBindPoint()];
    m_activeSets = {m_boundSets[ActiveBindPoint()].data(), m_activeLayout ? m_activeLayout->SetCount() : 0};
}

// ---- Validation ----

void TavCommandBuffer::ValidateDescriptors(const TavProgram& program)
{
    constexpr uint32_t DescriptorsDirty =
        ZelDirtyBindGroup | ZelDirtyUboDynamicOffset | ZelDirtySsboDynamicOffset | ZelDirtyPipeline;
    const bool constantsDirty = program.HasNamedConstants() && (m_dirty & (ZelDirtyDrawParams | ZelDirtyPipeline));
    if (!constantsDirty && !(m_dirty & DescriptorsDirty)) return;

    if (m_dirty & (ZelDirtyPipeline | ZelDirtyBindGroup)) PrepareTexturesFor(program);
    if (!constantsDirty && (m_dirty & DescriptorsDirty) == ZelDirtyPipeline && RepeatUniformPackets(program)) return;
    GatherAndWriteDescriptors(program, constantsDirty);
}

// The short way for a switch of graphics pipelines alone. False when it does not apply.
bool TavCommandBuffer::RepeatUniformPackets(const TavProgram& program)
{
    if (IsComputing() || !Settings().PipelineStreamsInGpuMemory || !m_boundLayouts[ZelPipelineTypeGraphics])
        return false;

    TavUniformPacketCache& cache = m_uniformPackets;
    if (cache.stages != program.Stages()) {
        SelectActiveSets();
        if (BoundLayout().SlotCount(TavEntryStorage, TavSingleCopyStage) != 0) return false;

        TavBaseAddressDesc desc;
        FinalizeDescriptors(program, desc, TavContentUniformBuffers);
        const uint32_t size = SizeOfWriteUniformDescriptors(desc.uniforms);
        if (size > cache.words.size()) return false;

        cache.stages = program.Stages();
        cache.size = size;
        Pm4Writer out(cache.words);
        WriteUniformBuffers(out, desc.uniforms);
    }
    if (cache.size == 0) return true;

    ZelReservation out = StateStream().Reserve(cache.size);
    out.Copy(cache.words.data(), cache.size);
    SetDescriptorGroup(m_renderGroups, TavSdsGroupUniformBuffers, out.GpuAddress(), cache.size);
    if (DuplicatesForBinning())
        SetDescriptorGroup(m_binningGroups, TavSdsGroupUniformBuffers, out.GpuAddress(), cache.size);
    return true;
}

[[gnu::flatten]] void TavCommandBuffer::GatherAndWriteDescriptors(const TavProgram& program, bool constantsDirty)
{
    SelectActiveSets();
    TavDescriptorMask mask = DirtyDescriptors();

    // The lengths of runtime arrays are named constants too, and change with the buffers.
    constantsDirty |= program.HasSsboSymbols() && (m_dirty & ZelDirtyBindGroup) && (mask & TavContentAnyStorage);
    if (constantsDirty) mask |= TavContentUniformBuffers;
    if (mask == 0) return;

    TavBaseAddressDesc desc;
    if (m_activeLayout) FinalizeDescriptors(program, desc, mask);
    if (constantsDirty) FinalizeNamedConstantDescriptors(program, desc);

    const bool useGroups = Settings().PipelineStreamsInGpuMemory;
    WriteDescriptors(ActiveStream(), desc, mask, useGroups);
    if (DuplicatesForBinning() && !useGroups) WriteDescriptors(BinningStream(), desc, mask, false);
}

// A new pipeline goes on with the textures that were gathered for the previous one, unless they do not serve it.
void TavCommandBuffer::PrepareTexturesFor(const TavProgram& program)
{
    if (!program.HwProgram().InputAttachments().empty() && Pass().trueMultipass) {
        MultipassDescriptorUpdate(program.HwProgram());
        HwSetBindGroup();
    }
    const ZelShaderStageMask stages = program.Stages();
    if (stages & ~m_gatheredStages) HwSetBindGroup();
    if (m_dirty & ZelDirtyBindGroup) m_gatheredStages = stages;
}

TavDescriptorMask TavCommandBuffer::DirtyDescriptors() const
{
    TavDescriptorMask mask = 0;
    if (m_dirty & (ZelDirtyPipeline | ZelDirtyUboDynamicOffset)) mask |= TavContentUniformBuffers;
    if (m_dirty & (ZelDirtyPipeline | ZelDirtySsboDynamicOffset)) mask |= TavContentAnyStorage;
    if (m_dirty & ZelDirtyBindGroup)
        ForEachBoundSet([&](uint32_t, const TavDescriptorSet& set) { mask |= set.Content(); });
    return mask;
}

ZelResult TavCommandBuffer::MultipassDescriptorUpdate(const TavHwProgram& program)
{
    const ZelRenderingLayout& layout = Pass().frameBuffer->Layout(SubpassIndex());
    const ZelArray<ZelDescriptorSet*>& boundSets = m_boundSets[ZelPipelineTypeGraphics];

    for (const ZelcInputAttachment& input : program.InputAttachments()) {
        const ZelDescriptorSet* set = input.set < boundSets.size() ? boundSets[input.set] : nullptr;
        const std::optional<uint32_t> index = set ? set->Layout()->IndexOf(input.binding) : std::nullopt;
        if (!index) return ZelErrorOutOfHostMemory;
        std::byte* address = AsTavDescriptorSet(*set).GetCopyDescriptorCpuAddrs(ZelShaderStageFragment, *index,
                                                                                input.arrayElement)[TavEntryTexture];
        if (!address) return ZelErrorOutOfHostMemory;

        const ZelArray<uint32_t>& inputs = Subpass().inputs;
        if (input.attachmentIndex >= inputs.size() || inputs[input.attachmentIndex] == ZelUnusedAttachment) continue;
        const uint32_t attachment = inputs[input.attachmentIndex];

        // What the pass never renders to is never brought into GMEM.
        if (Pass().renderPass->Info().attachments[attachment].firstUseSubpass == ZelNoSubpass) continue;
        const ZelRenderSurfaceDesc& surface = layout.surfaces[attachment];

        TavTextureEntry entry;
        std::memcpy(&entry, address, sizeof(entry));
        RedirectTextureToGmem(entry, {
                                         .address = Device().Adapter()->GmemBase() + surface.gmemOffset,
                                         .pitch = surface.gmemPitch,
                                         .binWidth = layout.binning.binWidth,
                                         .binHeight = layout.binning.binHeight,
                                         .tiledTail = surface.tileMode == ZelTileModeTiled,
                                     });
        std::memcpy(address, &entry, sizeof(entry));
    }
    return ZelSuccess;
}

// ---- Gathering ----

void TavCommandBuffer::FinalizeDescriptors(const TavProgram& program, TavBaseAddressDesc& desc, TavDescriptorMask mask)
{
    const bool bindless = IsBindless(Settings());
    if (bindless) FinalizeTexSamBindlessDescriptors(desc, mask);

    for (const ZelShaderStage stage : ZelStagesIn(program.Stages())) {
        if (BoundLayout().StageTotal(stage) == 0) continue;
        if (!bindless) FinalizeTexSamDescriptors(desc, mask, stage);
        if ((mask & TavContentUniformBuffers) && (BoundLayout().UniformStages() & Bit(stage)))
            FinalizeUniformDescriptors(desc.uniforms[stage], stage);
    }
    if (mask & TavContentAnyStorage) FinalizeStorageDescriptors(program, desc.storage);
}

void TavCommandBuffer::FinalizeTexSamBindlessDescriptors(TavBaseAddressDesc& desc, TavDescriptorMask mask) const
{
    ForEachBoundSet([&](uint32_t index, const TavDescriptorSet& set) {
        const auto point = [&](TavDescriptorBases& bases, TavEntryKind kind) {
            const TavDescriptorSet::Run& run = set.RunOf(kind, TavSingleCopyStage);
            bases.Set(index, run.gpuAddress, run.entryCount);
        };
        if (mask & TavContentAnyTextures) point(desc.textures, TavEntryTexture);
        if (mask & TavContentSamplers) point(desc.samplers, TavEntrySampler);
    });
}

// A stage has one base for its textures and one for its samplers, so those of all sets are copied together.
void TavCommandBuffer::FinalizeTexSamDescriptors(TavBaseAddressDesc& desc, TavDescriptorMask mask, ZelShaderStage stage)
{
    const TavPipelineLayout& layout = BoundLayout();
    if (!(mask & (TavContentAnyTextures | TavContentSamplers)) || layout.BlockSize(stage) == 0) return;

    auto* block = reinterpret_cast<std::byte*>(StateStream().GetSpace(layout.BlockSize(stage) / sizeof(uint32_t)));
    if (!block) return;

    const auto gather = [&](TavDescriptorBases& bases, TavEntryKind kind, uint32_t offset) {
        bases.Set(stage, StateStream().ReservedGpuAddress() + offset, layout.SlotCount(kind, stage));
        ForEachBoundSet([&](uint32_t index, const TavDescriptorSet& set) {
            const size_t size = TavDescriptorLayout::EntrySizes[kind];
            const SlotEntries entries(layout, index, set, kind, stage);
            std::copy_n(entries.data, (entries.end - entries.first) * size, block + offset + entries.first * size);
        });
    };
    if (mask & TavContentAnyTextures) gather(desc.textures, TavEntryTexture, 0);
    if (mask & TavContentSamplers) gather(desc.samplers, TavEntrySampler, layout.SamplerBlockOffset(stage));
}

void TavCommandBuffer::FinalizeUniformDescriptors(TavUniformSlots& slots, ZelShaderStage stage) const
{
    const auto& offsets = m_dynamicOffsets[ActiveBindPoint()].uniform[stage];
    ForEachBoundSet([&](uint32_t index, const TavDescriptorSet& set) {
        const SlotEntries entries(BoundLayout(), index, set, TavEntryUniform, stage, TavMaxUniformSlots);
        if (entries.IsEmpty()) return;

        slots.Grow(entries.first);
        slots.count = entries.end;
        for (uint32_t slot = entries.first; slot < entries.end; slot++) {
            const auto buffer = entries.Load<TavUniformBufferDesc>(slot);
            slots.addresses[slot] = buffer.gpuAddress + buffer.offset + offsets[slot];
            slots.sizes[slot] = static_cast<uint16_t>(buffer.range);
        }
    });
}

[[gnu::noinline]] void TavCommandBuffer::FinalizeStorageDescriptors(const TavProgram& program, TavStorageSlots& slots)
{
    const auto& offsets = m_dynamicOffsets[ActiveBindPoint()].storage;
    const auto fill = [&](uint32_t slot, const StorageEntry& entry) {
        slots.descriptors[slot] = entry.descriptor;
        slots.addresses[slot] = entry.base + entry.offset + offsets[slot];
        if (!Settings().StorageDescriptorExtraWords) slots.descriptors[slot][0] = Low32(slots.addresses[slot]);
        slots.sizeWords[slot] =
            Make64(Workarounds().Errata62SetUAVPcode(Low32(entry.sizeWord)), High32(entry.sizeWord));

        const ZelSsboSymbol* symbol = program.HwGetSsboSymbol(program.SsboSymbols(), slot);
        if (symbol && symbol->arrayStride != 0 && symbol->arrayLengthIndex < m_runtimeArrayLengths.size()) {
            const uint32_t bytes = std::max(entry.BufferLength(), symbol->arrayOffset) - symbol->arrayOffset;
            m_runtimeArrayLengths[symbol->arrayLengthIndex] = bytes / symbol->arrayStride;
        }
    };
    ForEachBoundSet([&](uint32_t index, const TavDescriptorSet& set) {
        const SlotEntries entries(BoundLayout(), index, set, TavEntryStorage, TavSingleCopyStage, TavMaxStorageSlots);
        if (entries.IsEmpty()) return;

        slots.Grow(entries.end);
        for (uint32_t slot = entries.first; slot < entries.end; slot++)
            fill(slot, LoadStorageEntry(entries, slot, program.HwProgram()));
    });
}

// ---- Writing ----

void TavCommandBuffer::WriteDescriptors(ZelManagedBuf& stream, const TavBaseAddressDesc& desc, TavDescriptorMask mask,
                                        bool useGroups)
{
    const ZelPipelineType type = ActiveBindPoint();
    const TavDescriptorPackets packets(desc, mask, type, IsBindless(Settings()),
                                       Settings().StorageDescriptorExtraWords);
    if (packets.Size() == 0) return;

    const bool asGroups = useGroups && type == ZelPipelineTypeGraphics;
    ZelReservation out = (asGroups ? StateStream() : stream).Reserve(packets.Size());
    packets.Write(out);
    if (!asGroups) return;

    uint64_t address = out.GpuAddress();
#pragma GCC unroll 5
    for (uint32_t part = 0; part < TavDescriptorPackets::PartCount; part++) {
        const auto id = static_cast<TavSdsGroupId>(TavSdsGroupTextures + part);
        SetDescriptorGroup(m_renderGroups, id, address, packets.Size(part));
        if (DuplicatesForBinning()) SetDescriptorGroup(m_binningGroups, id, address, packets.Size(part));
        address += packets.Size(part) * sizeof(uint32_t);
    }
}

// A part without words is merely unchanged, unless the sets are new: then they have nothing of its kind.
[[gnu::always_inline]] inline void TavCommandBuffer::SetDescriptorGroup(TavSdsGroupTable& table, TavSdsGroupId id,
                                                                        uint64_t address, uint32_t words) const
{
    if (words == 0 && (!(m_dirty & ZelDirtyBindGroup) || (table[id].flags & TavSdsFlagEmpty))) return;
    table[id].SetFlag(TavSdsFlagEmpty, words == 0);
    table.Set(id, words == 0 ? 0 : address, words);
}
