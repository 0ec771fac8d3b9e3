// The short way to a draw's descriptor packets. From one draw to the next the sets mostly change while their layouts
// stay, and then the packets differ only in their addresses and sizes. So they are kept, with a list of what to
// replace. The words are exactly those that gathering into a TavBaseAddressDesc gives.
#pragma once

#include "backend/cmdstream/bound_sets.h"
#include "backend/cmdstream/descriptor_packets.h"
#include "core/objects/shaders/stage_range.h"
#include "device/memory/managed_buf.h"

#include <bit>
#include <cstring>

class TavProgram;

class TavDescriptorTemplate {
public:
    struct Packets {
        std::span<const uint32_t> words;
        TavDescriptorPackets::Sizes sizes = {};
    };

    void Discard()
    {
        m_state = State::Empty;
        m_served = nullptr;
        m_uniformsCurrentFor = 0;
    }

    // To be told of every bind, and then of each of its sets.
    void NoteBind(ZelPipelineType type, const ZelPipelineLayout* layout)
    {
        // The set of pushed descriptors serves both bind points, so a push for compute can change its layout.
        if (type != ZelPipelineTypeGraphics || layout != m_layout) Discard();
        m_uniformsCurrentFor = 0;
    }
    void NoteSet(uint32_t index, const ZelDescriptorSet* set)
    {
        if ((set ? set->Layout() : nullptr) != m_setLayouts[index]) Discard();
    }

    // Whether Fill can give these kinds of descriptors. Never for storage or input attachments, nor for bindless bases.
    bool Serves(const TavBoundSets& bound, ZelShaderStageMask stages, TavDescriptorMask mask, bool bindless)
    {
        if (m_state != State::Built || stages != m_stages) [[unlikely]] {
            if (!Prepare(bound, stages, bindless)) return false;
        }
        return ServesContent(mask);
    }
    // The part of Serves that depends on what the sets hold.
    bool ServesContent(TavDescriptorMask mask) const
    {
        return IsAnyOf(mask & (TavContentAnyTextures | TavContentSamplers), 0u, m_texSamMask);
    }

    // A program that Serves has answered for and that it will go on answering for in the same way while only the sets
    // change: until the template is discarded or prepared again, or another program is noted.
    void NoteServed(const TavProgram& program) { m_served = &program; }
    bool ServedLast(const TavProgram& program) const { return m_served == &program; }

    // The uniform-buffer packets of the latest Fill, when they still hold for a pipeline of these stages: the template
    // was built for them and no set has been bound since. Otherwise none.
    std::span<const uint32_t> CurrentUniformBuffers(ZelShaderStageMask stages) const
    {
        using enum TavDescriptorPackets::Part;
        if (stages != m_uniformsCurrentFor) return {};
        return {m_words.data() + m_uniformPart, m_sizes[UniformBuffers]};
    }

    // Copies the sets' textures and samplers into the state stream. The result holds until the next call.
    Packets Fill(const TavBoundSets& bound, const TavDynamicOffsets& offsets, TavDescriptorMask mask,
                 ZelManagedBuf& stateStream);

private:
    enum class State { Empty, SeenOnce, Built, Unsuitable };

    struct SetRun {
        uint32_t set;
        TavSlotRange slots;
    };
    struct Runs {
        std::array<SetRun, TavMaxBoundDescriptorSets> runs = {};
        uint32_t count = 0;

        std::span<const SetRun> All() const { return {runs.data(), count}; }
    };
    struct Stage {
        Runs textures, samplers, uniforms;
        uint32_t blockWords = 0;
        uint32_t samplerOffset = 0; // bytes into the block

        // Indices into m_words. A base that no packet has is at 0, where a header stands.
        uint32_t textureBase = 0;
        uint32_t samplerBase = 0;
    };
    // A set's uniform buffers in one stage, in one list for all stages, so that filling them in is one loop.
    struct UniformRun {
        uint32_t set;
        ZelShaderStage stage;
        TavSlotRange slots;
        // Indices into m_words of the stage's first address and first size.
        uint32_t addresses;
        uint32_t sizes;
    };

    static const std::byte* EntriesOf(const ZelDescriptorSet* set, TavEntryKind kind, ZelShaderStage stage)
    {
        return AsTav(*set).RunOf(kind, stage).hostAddress;
    }
    // The host is little-endian, as the GPU is.
    template <typename T>
    static void Store(uint32_t* array, size_t index, T value)
    {
        std::memcpy(reinterpret_cast<std::byte*>(array) + index * sizeof(T), &value, sizeof(T));
    }

    bool Prepare(const TavBoundSets& bound, ZelShaderStageMask stages, bool bindless);
    void Build(const TavBoundSets& bound, bool bindless);
    void LocateValues(const TavBaseAddressDesc& desc);
    void FillTexturesAndSamplers(ZelDescriptorSet* const* sets, ZelManagedBuf& stateStream);
    // False when there is no memory for the stage's block.
    template <bool OneRunEach>
    bool FillStage(ZelShaderStage stage, ZelDescriptorSet* const* sets, ZelManagedBuf& stateStream);
    void FillUniformBuffers(ZelDescriptorSet* const* sets, const TavDynamicOffsets& offsets);
    void FillUniformRun(const UniformRun& run, ZelDescriptorSet* const* sets, const TavDynamicOffsets& offsets);

    // What the packets depend on.
    State m_state = State::Empty;
    ZelShaderStageMask m_stages = 0;
    const ZelPipelineLayout* m_layout = nullptr;
    std::array<const ZelDescriptorLayout*, TavMaxBoundDescriptorSets> m_setLayouts = {};

    const TavProgram* m_served = nullptr;

    TavDescriptorMask m_texSamMask = 0;
    ZelShaderStageMask m_texSamStages = 0;
    bool m_oneStageOneRunEach = false; // the usual case: one stage, whose textures and samplers come from one set each
    std::array<UniformRun, TavMaxBoundDescriptorSets * ZelShaderStageCount> m_uniformRuns;
    uint32_t m_uniformRunCount = 0;
    // The stages of the template while it stays built for them and no set has been bound since its uniform buffers
    // were filled in; otherwise 0, which no pipeline has.
    ZelShaderStageMask m_uniformsCurrentFor = 0;
    TavPerStage<Stage> m_perStage;

    TavDescriptorPackets::Sizes m_sizes = {};
    uint32_t m_uniformPart = 0; // where the uniform-buffer packets start in m_words
    std::array<uint32_t, TavMaxSizeOfPacketsWithoutStorage> m_words;
};

inline TavDescriptorTemplate::Packets TavDescriptorTemplate::Fill(const TavBoundSets& bound,
                                                                  const TavDynamicOffsets& offsets,
                                                                  TavDescriptorMask mask, ZelManagedBuf& stateStream)
{
    using enum TavDescriptorPackets::Part;
    const uint32_t* uniformPart = m_words.data() + m_uniformPart;
    const uint32_t* begin = uniformPart;
    const uint32_t* end = uniformPart;
    TavDescriptorPackets::Sizes sizes = {};

    if (mask & m_texSamMask) {
        FillTexturesAndSamplers(bound.sets.data(), stateStream);
        begin = m_words.data();
        sizes[Textures] = m_sizes[Textures];
        sizes[Samplers] = m_sizes[Samplers];
    }
    if (mask & TavContentUniformBuffers) {
        if (std::exchange(m_uniformsCurrentFor, m_stages) != m_stages) FillUniformBuffers(bound.sets.data(), offsets);
        end += m_sizes[UniformBuffers];
        sizes[UniformBuffers] = m_sizes[UniformBuffers];
    }
    return {{begin, end}, sizes};
}

// Here, so that they are inlined into the draw's validation.
inline void TavDescriptorTemplate::FillTexturesAndSamplers(ZelDescriptorSet* const* sets, ZelManagedBuf& stateStream)
{
    if (m_oneStageOneRunEach) [[likely]] {
        FillStage<true>(static_cast<ZelShaderStage>(std::countr_zero(m_texSamStages)), sets, stateStream);
        return;
    }
    for (const ZelShaderStage stage : ZelStagesIn(m_texSamStages)) {
        if (!FillStage<false>(stage, sets, stateStream)) return;
    }
}

template <bool OneRunEach>
bool TavDescriptorTemplate::FillStage(ZelShaderStage stage, ZelDescriptorSet* const* sets, ZelManagedBuf& stateStream)
{
    // Read before the stores into m_words, which the compiler cannot tell apart from the plan. With at most one run
    // of each kind, that run is read then too, and the loops are tests.
    const Stage& plan = m_perStage[stage];
    const uint32_t textureRuns = OneRunEach ? std::min(plan.textures.count, 1u) : plan.textures.count;
    const uint32_t samplerRuns = OneRunEach ? std::min(plan.samplers.count, 1u) : plan.samplers.count;
    const SetRun firstTextures = plan.textures.runs[0];
    const SetRun firstSamplers = plan.samplers.runs[0];
    const SetRun* textures = OneRunEach ? &firstTextures : plan.textures.runs.data();
    const SetRun* samplerSets = OneRunEach ? &firstSamplers : plan.samplers.runs.data();
    const uint32_t textureBase = plan.textureBase;
    const uint32_t samplerBase = plan.samplerBase;
    const uint32_t samplerOffset = plan.samplerOffset;
    auto* block = reinterpret_cast<std::byte*>(stateStream.GetSpace(plan.blockWords));
    if (!block) return false;

    const uint64_t address = stateStream.ReservedGpuAddress();
    std::byte* samplers = block + samplerOffset;
    if (textureBase != 0) Store(&m_words[textureBase], 0, address);
    if (samplerBase != 0) Store(&m_words[samplerBase], 0, address + samplerOffset);

    for (uint32_t run = 0; run < textureRuns; run++) {
        const auto [set, slots] = textures[run];
        TavCopyEntries<TavEntryTexture>(block, slots, EntriesOf(sets[set], TavEntryTexture, stage));
    }
    for (uint32_t run = 0; run < samplerRuns; run++) {
        const auto [set, slots] = samplerSets[run];
        TavCopyEntries<TavEntrySampler>(samplers, slots, EntriesOf(sets[set], TavEntrySampler, stage));
    }
    return true;
}

inline void TavDescriptorTemplate::FillUniformBuffers(ZelDescriptorSet* const* sets, const TavDynamicOffsets& offsets)
{
    // Mostly one set has uniform buffers, for one stage.
    if (m_uniformRunCount == 1) [[likely]] {
        FillUniformRun(m_uniformRuns[0], sets, offsets);
        return;
    }
    for (const UniformRun& run : std::span<const UniformRun>(m_uniformRuns.data(), m_uniformRunCount))
        FillUniformRun(run, sets, offsets);
}

inline void TavDescriptorTemplate::FillUniformRun(const UniformRun& run, ZelDescriptorSet* const* sets,
                                                  const TavDynamicOffsets& offsets)
{
    // Copied before the stores into m_words, which the compiler cannot tell apart from the run.
    const auto [set, stage, slots, addressesIndex, sizesIndex] = run;
    uint32_t* addresses = &m_words[addressesIndex];
    uint32_t* sizes = &m_words[sizesIndex];
    const std::byte* entry = EntriesOf(sets[set], TavEntryUniform, stage);
    for (size_t slot = slots.first; slot < slots.first + slots.count; slot++) {
        const TavUniformValue value(entry, offsets.uniform[stage][slot]);
        Store(addresses, slot, value.address);
        Store(sizes, slot, value.size);
        entry += sizeof(TavUniformBufferDesc);
    }
}
