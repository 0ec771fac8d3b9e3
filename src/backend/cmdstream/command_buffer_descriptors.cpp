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
StorageEntry LoadStorageEntry(const TavSlotEntries& entries, uint32_t slot, const TavHwProgram& program)
{
    const auto entry = entries.Load<StorageEntry>(slot);
    if (entry.Format() != TavFormatRgba8Snorm || IsInStorageMask(program, slot)) return entry;

    entries.AddressOf<StorageEntry>(slot)[offsetof(TavImageDesc, format)] = std::byte{TavFormatR32Uint};
    return entries.Load<StorageEntry>(slot);
}

} // namespace

// ---- Binding ----

// Stores a set at an index inside the bind point's array, and notes it in the template.
inline void TavCommandBuffer::StoreBoundSet(ZelPipelineType type, uint32_t index, ZelDescriptorSet* set)
{
    if (std::exchange(m_boundSets[type][index], set) != set) HwSetBindGroup();
    m_descriptorTemplate.NoteSet(index, set);
}

void TavCommandBuffer::HwSetBindDescriptorSetData(const ZelDescriptorSetBindData& data)
{
    if (data.sets.size() == 1 && data.dynamicOffsets.empty())
        return HwBindDescriptorSet(data.type, data.layout, data.firstSet, FromHandle(data.sets[0]));

    m_descriptorTemplate.NoteBind(data.type, data.layout);
    if (!data.dynamicOffsets.empty() || m_dynamicOffsets[data.type].anySet) return BindSetsWithOffsets(data);
    // Without offsets, given or stored, the sets are only stored and noted.
    for (uint32_t i = 0; i < data.sets.size() && data.firstSet + i < m_boundSets[data.type].size(); i++)
        StoreBoundSet(data.type, data.firstSet + i, FromHandle(data.sets[i]));
}

void TavCommandBuffer::HwBindDescriptorSet(ZelPipelineType type, ZelPipelineLayout* layout, uint32_t index,
                                           ZelDescriptorSet* set)
{
    m_descriptorTemplate.NoteBind(type, layout);
    if (m_dynamicOffsets[type].anySet) [[unlikely]] {
        // The stored offsets of the set's slot must be cleared.
        const auto handle = ToHandle<VkDescriptorSet>(set);
        return BindSetsWithOffsets({.layout = layout, .type = type, .firstSet = index, .sets = {&handle, 1}});
    }
    if (index < m_boundSets[type].size()) StoreBoundSet(type, index, set);
}

[[gnu::noinline]] void TavCommandBuffer::BindSetsWithOffsets(const ZelDescriptorSetBindData& data)
{
    ZelArray<ZelDescriptorSet*>& boundSets = m_boundSets[data.type];
    size_t nextOffset = 0;
    for (uint32_t i = 0; i < data.sets.size() && data.firstSet + i < boundSets.size(); i++) {
        const uint32_t index = data.firstSet + i;
        ZelDescriptorSet* set = FromHandle(data.sets[i]);
        StoreBoundSet(data.type, index, set);

        ClearDynamicOffsets(m_dynamicOffsets[data.type], AsTav(*data.layout), index);
        if (set && nextOffset < data.dynamicOffsets.size()) nextOffset = SetDynamicOffsets(data, index, nextOffset);
    }
}

// Takes a bound set's offsets from `first` on, and returns the index of the first one that is left.
[[gnu::noinline]] size_t TavCommandBuffer::SetDynamicOffsets(const ZelDescriptorSetBindData& data, uint32_t set,
                                                             size_t first)
{
    const TavPipelineLayout& pipelineLayout = AsTav(*data.layout);
    const TavDescriptorLayout& layout = AsTav(*m_boundSets[data.type][set]).HwLayout();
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

TavBoundSets TavCommandBuffer::ActiveSets() const
{
    const ZelPipelineLayout* layout = m_boundLayouts[ActiveBindPoint()];
    if (!layout) return {};
    return {&AsTav(*layout), {m_boundSets[ActiveBindPoint()].data(), layout->SetCount()}};
}

// ---- Validation ----

constexpr uint32_t DescriptorsDirty =
    ZelDirtyBindGroup | ZelDirtyUboDynamicOffset | ZelDirtySsboDynamicOffset | ZelDirtyPipeline;

// Chooses the way. The shortest, a new pipeline's uniform buffers into the open chunk, is written here, and each of
// the others is a call of its own, so that this one neither saves registers nor calls.
void TavCommandBuffer::ValidateDescriptors(const TavProgram& program)
{
    if (const uint32_t dirty = m_dirty & DescriptorsDirty; dirty == ZelDirtyPipeline) {
        if (const std::span<const uint32_t> words = UniformBuffersToRewriteFor(program); !words.empty()) [[likely]] {
            ZelManagedBuf& stream = StateStream();
            if (uint32_t* space = stream.GetSpaceInOpenChunk(static_cast<uint32_t>(words.size()))) [[likely]]
                return RewriteUniformBuffersAt(space, stream.GpuAddressOf(space), words);
            return RewriteUniformBuffers(words);
        }
    } else if (dirty == ZelDirtyBindGroup && m_descriptorTemplate.ServedLast(program)) [[likely]] {
        return WriteNewSetsFromTemplate(program);
    }
    ValidateDescriptorsInFull(program);
}

[[gnu::noinline, gnu::flatten]] void TavCommandBuffer::ValidateDescriptorsInFull(const TavProgram& program)
{
    bool constantsDirty = program.HasNamedConstants() && (m_dirty & (ZelDirtyDrawParams | ZelDirtyPipeline));
    if (!constantsDirty && !(m_dirty & DescriptorsDirty)) return;

    const TavBoundSets bound = ActiveSets();
    if (bound.layout && (m_dirty & (ZelDirtyPipeline | ZelDirtyBindGroup))) PrepareTexturesFor(program);
    TavDescriptorMask mask = DirtyDescriptors(bound);

    // The lengths of runtime arrays are named constants too, and change with the buffers.
    constantsDirty |= (m_dirty & ZelDirtyBindGroup) && (mask & TavContentAnyStorage) && program.HasSsboSymbols();
    if (constantsDirty) mask |= TavContentUniformBuffers;
    if (mask == 0) return;

    const bool plainGroups = !constantsDirty && bound.layout && !IsComputing() && Settings().PipelineStreamsInGpuMemory;
    if (plainGroups && m_descriptorTemplate.Serves(bound, program.Stages(), mask, IsBindless(Settings()))) {
        WriteDescriptorsFromTemplate(bound, mask);
        if (KeepsItsAnswersWhileOnlySetsChange(program)) m_descriptorTemplate.NoteServed(program);
    } else {
        GatherAndWriteDescriptors(program, mask, constantsDirty);
    }
}

// A new pipeline with the sets as they were: what the template gives for its uniform buffers, when the template is all
// that the pipeline needs; otherwise none. The same as the long way, in which its textures would not be gathered again
// and its uniform buffers would come from the template as they are. That the template has them current for the stages
// means that it filled them in for a graphics pipeline of those stages, which it does only for groups in GPU memory (a
// setting of the device, fixed for its life) and a bound layout; a compute program's stages are never those.
[[gnu::always_inline]] inline std::span<const uint32_t>
TavCommandBuffer::UniformBuffersToRewriteFor(const TavProgram& program) const
{
    const ZelShaderStageMask stages = program.Stages();
    if (!program.TakesDescriptorsFromSetsAlone() || (stages & ~m_gatheredStages)) return {};
    return m_descriptorTemplate.CurrentUniformBuffers(stages);
}

// The same when the open chunk has no room for them.
[[gnu::noinline]] void TavCommandBuffer::RewriteUniformBuffers(std::span<const uint32_t> words)
{
    const auto size = static_cast<uint32_t>(words.size());
    ZelReservation out = StateStream().Reserve(size);
    RewriteUniformBuffersAt(out.Skip(size), out.GpuAddress(), words);
}

// Into space just reserved for them, at that address; none when there was no memory.
[[gnu::always_inline]] inline void TavCommandBuffer::RewriteUniformBuffersAt(uint32_t* space, uint64_t address,
                                                                             std::span<const uint32_t> words)
{
    const auto size = static_cast<uint32_t>(words.size());
    m_renderGroups.SetNonEmpty(TavSdsGroupUniformBuffers, address, size);
    if (DuplicatesForBinning()) m_binningGroups.SetNonEmpty(TavSdsGroupUniformBuffers, address, size);
    if (space) CopyUniformBuffers(space, words);
}

// Mostly the packets of one stage with one buffer, the fewest words that they can be: those are copied as a block of
// that size, and the rest by a call that is then the last step.
[[gnu::always_inline]] inline void TavCommandBuffer::CopyUniformBuffers(uint32_t* out, std::span<const uint32_t> words)
{
    constexpr uint32_t Fewest = Pm4LoadStateSize(2) + Pm4LoadStateSize(TavUniformSizeWords(1));
    assert(words.size() >= Fewest);
    std::memcpy(out, words.data(), Fewest * sizeof(uint32_t));
    if (words.size() > Fewest) [[unlikely]]
        std::memcpy(out + Fewest, words.data() + Fewest, (words.size() - Fewest) * sizeof(uint32_t));
}

// Whether ValidateDescriptors, having just served this program from the template, would give the same answers for it
// at each later draw whose only change of descriptors is new sets, but for what those sets hold; its own facts make
// sure of that. Without named constants or runtime arrays, it writes no constants, and without input attachments, it
// redirects nothing to GMEM. What else the answers depend on either marks the pipeline or the offsets dirty, which
// takes the long way, or discards the template, which forgets the program: a new pipeline layout or a set of another
// layout, a bind for compute or a push for it, a reset, the template built again for other stages. The settings are
// the device's, fixed for its life, and a graphics program is validated only while the engine is graphics.
bool TavCommandBuffer::KeepsItsAnswersWhileOnlySetsChange(const TavProgram& program)
{
    return program.TakesDescriptorsFromSetsAlone();
}

// ValidateDescriptors for the program that the template served last, when only the sets have changed: the steps that
// depend on what they hold.
[[gnu::noinline, gnu::flatten]] void TavCommandBuffer::WriteNewSetsFromTemplate(const TavProgram& program)
{
    m_gatheredStages = program.Stages();
    const TavBoundSets bound = ActiveSets();
    const TavDescriptorMask mask = ContentOf(bound);
    if (mask == 0) return;
    if (m_descriptorTemplate.ServesContent(mask)) [[likely]]
        return WriteDescriptorsFromTemplate(bound, mask);
    GatherAndWriteDescriptors(program, mask, false);
}

void TavCommandBuffer::WriteDescriptorsFromTemplate(const TavBoundSets& bound, TavDescriptorMask mask)
{
    const auto [words, sizes] =
        m_descriptorTemplate.Fill(bound, m_dynamicOffsets[ZelPipelineTypeGraphics], mask, StateStream());
    if (words.empty()) return;

    ZelReservation out = StateStream().Reserve(static_cast<uint32_t>(words.size()));
    out.Copy(words);
    SetDescriptorGroups(out.GpuAddress(), sizes);
}

[[gnu::noinline, gnu::flatten]] void
TavCommandBuffer::GatherAndWriteDescriptors(const TavProgram& program, TavDescriptorMask mask, bool constantsDirty)
{
    TavBaseAddressDesc desc;
    if (const TavBoundSets bound = ActiveSets(); bound.layout) FinalizeDescriptors(program, bound, desc, mask);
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

TavDescriptorMask TavCommandBuffer::DirtyDescriptors(const TavBoundSets& bound) const
{
    TavDescriptorMask mask = 0;
    if (m_dirty & (ZelDirtyPipeline | ZelDirtyUboDynamicOffset)) mask |= TavContentUniformBuffers;
    if (m_dirty & (ZelDirtyPipeline | ZelDirtySsboDynamicOffset)) mask |= TavContentAnyStorage;
    if (m_dirty & ZelDirtyBindGroup) mask |= ContentOf(bound);
    return mask;
}

TavDescriptorMask TavCommandBuffer::ContentOf(const TavBoundSets& bound)
{
    TavDescriptorMask mask = 0;
    bound.ForEach([&](uint32_t, const TavDescriptorSet& set) { mask |= set.Content(); });
    return mask;
}

[[gnu::noinline]] ZelResult TavCommandBuffer::MultipassDescriptorUpdate(const TavHwProgram& program)
{
    const ZelRenderingLayout& layout = Pass().frameBuffer->Layout(SubpassIndex());
    const ZelArray<ZelDescriptorSet*>& boundSets = m_boundSets[ZelPipelineTypeGraphics];

    for (const ZelcInputAttachment& input : program.InputAttachments()) {
        const ZelDescriptorSet* set = input.set < boundSets.size() ? boundSets[input.set] : nullptr;
        const std::optional<uint32_t> index = set ? set->Layout()->IndexOf(input.binding) : std::nullopt;
        if (!index) return ZelErrorOutOfHostMemory;
        std::byte* address =
            AsTav(*set).GetCopyDescriptorCpuAddrs(ZelShaderStageFragment, *index, input.arrayElement)[TavEntryTexture];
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

void TavCommandBuffer::FinalizeDescriptors(const TavProgram& program, const TavBoundSets& bound,
                                           TavBaseAddressDesc& desc, TavDescriptorMask mask)
{
    if (IsBindless(Settings())) {
        FinalizeTexSamBindlessDescriptors(bound, desc, mask);
    } else if (mask & (TavContentAnyTextures | TavContentSamplers)) {
        for (const ZelShaderStage stage : ZelStagesIn(program.Stages() & bound.layout->TexSamStages()))
            FinalizeTexSamDescriptors(bound, desc, mask, stage);
    }
    if (mask & TavContentUniformBuffers) {
        for (const ZelShaderStage stage : ZelStagesIn(program.Stages() & bound.layout->UniformStages()))
            FinalizeUniformDescriptors(bound, desc.uniforms, stage);
    }
    if (mask & TavContentAnyStorage) FinalizeStorageDescriptors(program, bound, desc.storage);
}

void TavCommandBuffer::FinalizeTexSamBindlessDescriptors(const TavBoundSets& bound, TavBaseAddressDesc& desc,
                                                         TavDescriptorMask mask) const
{
    bound.ForEach([&](uint32_t index, const TavDescriptorSet& set) {
        const auto point = [&](TavDescriptorBases& bases, TavEntryKind kind) {
            const TavDescriptorSet::Run& run = set.RunOf(kind, TavSingleCopyStage);
            bases.Set(index, run.gpuAddress, run.entryCount);
        };
        if (mask & TavContentAnyTextures) point(desc.textures, TavEntryTexture);
        if (mask & TavContentSamplers) point(desc.samplers, TavEntrySampler);
    });
}

// A stage has one base for its textures and one for its samplers, so those of all sets are copied together.
void TavCommandBuffer::FinalizeTexSamDescriptors(const TavBoundSets& bound, TavBaseAddressDesc& desc,
                                                 TavDescriptorMask mask, ZelShaderStage stage)
{
    const TavPipelineLayout& layout = *bound.layout;
    if (layout.StageTotal(stage) == 0) return;

    auto* block = reinterpret_cast<std::byte*>(StateStream().GetSpace(layout.BlockSize(stage) / sizeof(uint32_t)));
    if (!block) return;

    const uint64_t address = StateStream().ReservedGpuAddress();
    const uint32_t samplerOffset = layout.SamplerBlockOffset(stage);
    if (mask & TavContentAnyTextures) desc.textures.Set(stage, address, layout.SlotCount(TavEntryTexture, stage));
    if (mask & TavContentSamplers)
        desc.samplers.Set(stage, address + samplerOffset, layout.SlotCount(TavEntrySampler, stage));

    bound.ForEach([&](uint32_t index, const TavDescriptorSet& set) {
        const TavSlotEntries textures(layout, index, set, TavEntryTexture, stage);
        const TavSlotEntries samplers(layout, index, set, TavEntrySampler, stage);
        if (mask & TavContentAnyTextures) TavCopyEntries<TavEntryTexture>(block, textures.Slots(), textures.data);
        if (mask & TavContentSamplers)
            TavCopyEntries<TavEntrySampler>(block + samplerOffset, samplers.Slots(), samplers.data);
    });
}

void TavCommandBuffer::FinalizeUniformDescriptors(const TavBoundSets& bound, TavUniformBuffers& uniforms,
                                                  ZelShaderStage stage) const
{
    const auto& offsets = m_dynamicOffsets[ActiveBindPoint()].uniform[stage];
    bound.ForEach([&](uint32_t index, const TavDescriptorSet& set) {
        const TavSlotEntries entries(*bound.layout, index, set, TavEntryUniform, stage, TavMaxUniformSlots);
        if (entries.IsEmpty()) return;

        TavUniformSlots& slots = uniforms.Use(stage);
        slots.Grow(entries.first);
        slots.count = entries.end;
        for (uint32_t slot = entries.first; slot < entries.end; slot++) {
            const TavUniformValue value(entries.AddressOf<TavUniformBufferDesc>(slot), offsets[slot]);
            slots.addresses[slot] = value.address;
            slots.sizes[slot] = value.size;
        }
    });
}

[[gnu::noinline]] void TavCommandBuffer::FinalizeStorageDescriptors(const TavProgram& program,
                                                                    const TavBoundSets& bound, TavStorageSlots& slots)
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
    bound.ForEach([&](uint32_t index, const TavDescriptorSet& set) {
        const TavSlotEntries entries(*bound.layout, index, set, TavEntryStorage, TavSingleCopyStage,
                                     TavMaxStorageSlots);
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
    if (asGroups) SetDescriptorGroups(out.GpuAddress(), packets.PartSizes());
}

// A part without words is merely unchanged, unless the sets are new: then they have nothing of its kind.
void TavCommandBuffer::SetDescriptorGroups(uint64_t address, const TavDescriptorPackets::Sizes& sizes)
{
    const bool newSets = m_dirty & ZelDirtyBindGroup;
    const bool binning = DuplicatesForBinning();

#pragma GCC unroll 5
    for (uint32_t part = 0; part < sizes.size(); part++) {
        const auto id = static_cast<TavSdsGroupId>(TavSdsGroupTextures + part);
        if (const uint32_t words = sizes[part]; words != 0) {
            m_renderGroups.SetNonEmpty(id, address, words);
            if (binning) m_binningGroups.SetNonEmpty(id, address, words);
            address += words * sizeof(uint32_t);
        } else if (newSets) {
            m_renderGroups.SetEmpty(id);
            if (binning) m_binningGroups.SetEmpty(id);
        }
    }
}
