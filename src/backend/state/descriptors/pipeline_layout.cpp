/*
 * Turns the run lengths of the set layouts into slot numbers and describes them to the compiler as
 * bind-group elements. NumberSets comes first, because ForEachAssignment adds each set's first
 * slot to a binding's place in its run. AssignHwDescriptors then makes that walk twice, once to
 * count the elements and once to fill them.
 */
#include "backend/state/descriptors/pipeline_layout.h"

#include "backend/state/device.h"
#include "core/objects/shaders/compiler_stages.h"
#include "platform/handle.h"

namespace {

// Indexed by ZelDescriptorType, so the order must be that of the enumeration.
constexpr std::array<ZelcResourceKind, ZelDescriptorTypeCount> ResourceKinds = {
    ZelcResourceTexture,         ZelcResourceUniformBuffer,        ZelcResourceStorageBuffer,
    ZelcResourceSampler,         ZelcResourceCombinedImageSampler, ZelcResourceStorageImage,
    ZelcResourceInputAttachment,
};

// Indexed by TavEntryKind.
constexpr std::array<MRK_BindlessSlotType, TavEntryKindCount> SlotTypes = {ZelcSlotTexture, ZelcSlotSampler,
                                                                           ZelcSlotUniformBuffer, ZelcSlotStorage};

uint32_t CompilerStageMask(ZelShaderStageMask stages)
{
    uint32_t mask = 0;
    for (const ZelShaderStage stage : ZelStagesIn(stages))
        mask |= ZelcStageBit(ZelcShaderTypeOf(stage));
    return mask;
}

uint32_t BindGroupFlags(uint32_t bindlessMode)
{
    return (bindlessMode & ZelBindlessBit0 ? uint32_t{ZelcBindGroupBindless} : 0) |
           (bindlessMode & ZelBindlessBit3 ? uint32_t{ZelcBindGroupBindlessPerSet} : 0);
}

} // namespace

ZelResult TavPipelineLayout::HwInit(const CreateData& data)
{
    // The boundary arrays have room for four sets; SetSlots would read past their end for a fifth.
    if (SetCount() > TavMaxBoundDescriptorSets) return ZelErrorOutOfHostMemory;
    NumberSets(data);
    return AssignHwDescriptors(data);
}

void TavPipelineLayout::NumberSets(const CreateData& data)
{
    for (uint32_t set = 0; set < TavMaxBoundDescriptorSets; set++) {
        const auto* layout = set < SetCount() ? &AsTav(*FromHandle(data.setLayouts[set])) : nullptr;
        for (const TavEntryKind kind : TavEntryKinds) {
            for (const ZelShaderStage stage : ZelStagesIn(ZelAllShaderStages)) {
                SetBoundaries& first = m_firstSlots[kind][stage];
                // Sets beyond the last repeat its end, so that the final boundary is the total.
                // Two sets with runs of 3 and 2 give 0, 3, 5, 5, 5.
                first[set + 1] = first[set] + (layout ? layout->RunLength(kind, stage) : 0);
            }
        }
    }
    // BlockSize and SlotCount read the final boundaries, so this has to follow the loop above.
    for (const ZelShaderStage stage : ZelStagesIn(ZelAllShaderStages)) {
        if (BlockSize(stage) != 0) m_texSamStages |= Bit(stage);
        if (SlotCount(TavEntryUniform, stage) != 0) m_uniformStages |= Bit(stage);
    }
}

// The order is that of the bind-group elements, and so goes into the program hash.
template <typename Visit>
ZelResult TavPipelineLayout::ForEachAssignment(const CreateData& data, Visit visit) const
{
    const TavDevice& device = *AsTav(Device());
    for (uint32_t set = 0; set < SetCount(); set++) {
        const TavDescriptorLayout& layout = AsTav(*FromHandle(data.setLayouts[set]));
        for (uint32_t index = 0; index < layout.Bindings().size(); index++) {
            const ZelDescriptorInfo& info = layout.Bindings()[index];
            const bool bindless = device.IsBindlessDescriptor(info.type);

            // A bindless binding is visited once on behalf of all its stages, another one once for
            // each stage that sees it.
            for (const ZelShaderStage stage : ZelStagesIn(bindless ? Bit(TavSingleCopyStage) : info.stages)) {
                for (const TavEntryKind kind : TavEntryKinds) {
                    if (!TavHasEntry(info.type, kind)) continue;
                    // With a set that starts at slot 3, a binding at entry 2 of its run gets slot
                    // 5, or slot 2 if bindless. Storage gives the same slot to every stage, since
                    // both terms come from the owning stage.
                    const uint32_t slot = (bindless ? 0 : SetSlots(kind, stage, set).first) +
                                          layout.HwBinding(index).firstEntry[kind][TavOwningStage(kind, stage)];
                    ZEL_TRY(visit(Assignment{set, info, bindless ? info.stages : Bit(stage), kind, slot}));
                }
            }
        }
    }
    return ZelSuccess;
}

ZelResult TavPipelineLayout::AssignHwDescriptors(const CreateData& data)
{
    size_t count = 0;
    // Counting cannot fail, so the result is not needed.
    ForEachAssignment(data, [&count](const Assignment&) {
        count++;
        return ZelSuccess;
    });
    ZEL_TRY(AllocateBindGroup(BindGroupFlags(Device()->Settings().BindlessMode), count));

    // Both walks visit the same assignments in the same order, so the index stays below the count
    // allocated.
    uint32_t next = 0;
    return ForEachAssignment(data,
                             [&](const Assignment& assignment) { return SetBindGroupElement(next++, assignment); });
}

ZelResult TavPipelineLayout::SetBindGroupElement(uint32_t index, const Assignment& assignment)
{
    const ZelDescriptorInfo& info = assignment.info;
    ZELC_BIND_GROUP_ELEMENT& element = BindGroupElement(index);
    element.stageMask = CompilerStageMask(assignment.stages);
    element.set = assignment.set;
    element.resourceKind = ResourceKinds[info.type];
    element.descriptorCount = info.count;
    element.binding = info.binding;
    element.slotType = SlotTypes[assignment.kind];
    element.slot = assignment.slot;

    // A storage buffer at a slot past the limit keeps the index it had after allocation.
    if (info.type == ZelDescriptorTypeStorageBuffer && assignment.slot < ZelcMaxArrayLengths) {
        element.arrayLengthIndex = assignment.slot;
    }
    // A combined image sampler yields two elements, and only the sampler one carries the
    // conversion.
    const bool mayConvert = info.type == ZelDescriptorTypeCombinedImageSampler && assignment.kind == TavEntrySampler;
    return mayConvert ? SetBindGroupElementYCbCrCst(index, info) : ZelSuccess;
}
