/*
 * Hands out places in the runs: a binding starts at the run's present length, which then grows by
 * the binding's descriptor count.
 */
#include "backend/state/descriptors/descriptor_layout.h"

#include "backend/state/device.h"

ZelResult TavDescriptorLayout::HwInit()
{
    ZEL_TRY(m_hwBindings.Allocate(Allocator(), Scope(), Bindings().size()));

    const TavDevice& device = *AsTav(Device());
    for (uint32_t index = 0; index < Bindings().size(); index++) {
        const ZelDescriptorInfo& info = Bindings()[index];
        TavDescriptorBinding& binding = m_hwBindings[index];

        // A storage binding that no stage sees gets no copy, while a bindless one gets its copy
        // regardless.
        const bool singleCopy =
            device.IsBindlessDescriptor(info.type) || (IsStorageDescriptor(info.type) && info.stages != 0);
        binding.stages = singleCopy ? Bit(TavSingleCopyStage) : info.stages;

        for (const TavEntryKind kind : TavEntryKinds) {
            if (!TavHasEntry(info.type, kind)) continue;
            for (const ZelShaderStage stage : ZelStagesIn(binding.stages)) {
                // Texture bindings of 3 and 2 descriptors start at 0 and 3, leaving 5.
                binding.firstEntry[kind][stage] = m_runLengths[kind][stage];
                m_runLengths[kind][stage] += info.count;
            }
        }
    }
    return ZelSuccess;
}
