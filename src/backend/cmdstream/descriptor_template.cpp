/*
 * Builds the words of a draw's descriptor packets once, with dummy addresses, and records where
 * the real values go. Prepare counts sightings of a stage mask and hands over to Build, which
 * collects each stage's runs of slots, writes the packets into m_words and has LocateValues turn
 * their layout into indices. Fill later stores through those indices, so the walk in LocateValues
 * must match the order in which the packets are written.
 */
#include "backend/cmdstream/descriptor_template.h"

#include "core/objects/shaders/stage_range.h"
#include "device/memory/managed_buf.h"

namespace {

using enum TavDescriptorPackets::Part;

} // namespace

// Building costs more than one gathering, so it waits until the same arrangement comes a second time.
bool TavDescriptorTemplate::Prepare(const TavBoundSets& bound, ZelShaderStageMask stages, bool bindless)
{
    m_served = nullptr;
    m_uniformsCurrentFor = 0;
    // A first sighting only records the arrangement and returns false. The layouts need no
    // comparison here, because NoteBind and NoteSet discard the template when one changes.
    if (m_state == State::Empty || stages != m_stages) {
        m_stages = stages;
        m_layout = bound.layout;
        m_setLayouts = {};
        // Indices not visited stay null, which NoteSet takes as no set bound.
        bound.ForEach([&](uint32_t index, const TavDescriptorSet& set) { m_setLayouts[index] = set.Layout(); });
        m_state =
            bound.layout->SlotCount(TavEntryStorage, TavSingleCopyStage) == 0 ? State::SeenOnce : State::Unsuitable;
    } else if (m_state == State::SeenOnce) {
        Build(bound, bindless);
        m_state = State::Built;
    }
    return m_state == State::Built;
}

void TavDescriptorTemplate::Build(const TavBoundSets& bound, bool bindless)
{
    const TavPipelineLayout& layout = *bound.layout;
    const auto runsOf = [&](TavEntryKind kind, ZelShaderStage stage, uint32_t slotLimit = UINT32_MAX) {
        Runs result;
        bound.ForEach([&](uint32_t index, const TavDescriptorSet& set) {
            const TavSlotEntries entries(layout, index, set, kind, stage, slotLimit);
            // Skipping empty runs keeps the counts low enough for the single-run paths of Fill.
            if (!entries.IsEmpty()) result.runs[result.count++] = {index, entries.Slots()};
        });
        return result;
    };

    TavBaseAddressDesc desc;
    // Zero for bindless also keeps m_oneStageOneRunEach false and m_texSamMask empty.
    m_texSamStages = bindless ? 0 : m_stages & layout.TexSamStages();
    for (const ZelShaderStage stage : ZelStagesIn(m_stages)) {
        const Stage& plan = m_perStage[stage] = {
            .textures = runsOf(TavEntryTexture, stage),
            .samplers = runsOf(TavEntrySampler, stage),
            .uniforms = runsOf(TavEntryUniform, stage, TavMaxUniformSlots),
            .blockWords = layout.BlockSize(stage) / uint32_t{sizeof(uint32_t)},
            .samplerOffset = layout.SamplerBlockOffset(stage),
        };
        // Fill stores by absolute slot, so the packet must reach the end of the last run: slots
        // 0-1 and 4-5 need room for six.
        for (const SetRun& run : plan.uniforms.All())
            desc.uniforms.Use(stage).Grow(run.slots.first + run.slots.count);
        if (bindless) continue;
        desc.textures.Set(stage, 0, layout.SlotCount(TavEntryTexture, stage));
        desc.samplers.Set(stage, 0, layout.SlotCount(TavEntrySampler, stage));
    }
    // The single-bit test comes first, since a zero mask would give an index past the stages.
    m_oneStageOneRunEach = std::has_single_bit(m_texSamStages) && [&] {
        const Stage& only = m_perStage[std::countr_zero(m_texSamStages)];
        return only.textures.count <= 1 && only.samplers.count <= 1;
    }();
    m_texSamMask = 0;
    if (desc.textures.used != 0) m_texSamMask |= TavContentTextures;
    if (desc.samplers.used != 0) m_texSamMask |= TavContentSamplers;

    const TavDescriptorPackets packets(desc, m_texSamMask | TavContentUniformBuffers, ZelPipelineTypeGraphics, bindless,
                                       false);
    Pm4Writer out(m_words);
    packets.Write(out);
    m_sizes = packets.PartSizes();
    // Uniform buffers come last, so Fill can return either part or both as one unbroken span.
    m_uniformPart = m_sizes[Textures] + m_sizes[Samplers];
    LocateValues(desc);
}

void TavDescriptorTemplate::LocateValues(const TavBaseAddressDesc& desc)
{
    uint32_t texture = 0;
    uint32_t sampler = m_sizes[Textures];
    uint32_t uniform = sampler + m_sizes[Samplers];
    m_uniformRunCount = 0;

    // Steps over a packet, and returns where its values start.
    const auto pass = [](uint32_t& packet, uint32_t prefix, uint32_t values) {
        // With a one-word header and two value words, a packet at 0 yields 1 and the next starts
        // at 3.
        return std::exchange(packet, packet + prefix + values) + prefix;
    };
    for (const ZelShaderStage stage : ZelStagesIn(m_stages)) {
        Stage& plan = m_perStage[stage];
        if (desc.textures.used & Bit(stage)) plan.textureBase = pass(texture, Pm4Type4Size(0), 2);
        if (desc.samplers.used & Bit(stage)) plan.samplerBase = pass(sampler, Pm4Type4Size(0), 2);
        if (desc.uniforms.stages & Bit(stage)) {
            const uint32_t count = desc.uniforms.slots[stage].count;
            const uint32_t addresses = pass(uniform, Pm4LoadStateSize(0), 2 * count);
            const uint32_t sizes = pass(uniform, Pm4LoadStateSize(0), TavUniformSizeWords(count));
            // Runs of one stage share both indices, as the slot number is added when filling.
            for (const auto [set, slots] : plan.uniforms.All())
                m_uniformRuns[m_uniformRunCount++] = {set, stage, slots, addresses, sizes};
        }
    }
}
