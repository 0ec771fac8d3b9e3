/*
 * Combines set layouts into a pipeline layout: descriptor counts by stage and kind, the bind group
 * elements and a hash of them. Init adds up the counts first, so that HwInit can use them, and
 * hashes last, when the elements are filled in. AllocateBindGroup must run before
 * SetBindGroupElementYCbCrCst, which attaches YCbCr constants to an element. Those constants
 * belong to the pipeline layout and change how the hash is made.
 */
#include "core/objects/descriptors/pipeline_layout.h"

#include "common/crc_hash.h"
#include "core/objects/resources/sampler.h"
#include "device/device.h"
#include "device/hw_factory.h"
#include "platform/handle.h"

namespace {

ZELC_YCBCR_CONSTANTS YCbCrConstantsOf(const ZelYCbCrParameters& conversion)
{
    return {
        .model = static_cast<uint32_t>(conversion.model),
        .range = conversion.range == VK_SAMPLER_YCBCR_RANGE_ITU_NARROW ? ZelcYCbCrRangeNarrow : ZelcYCbCrRangeFull,
        .isTenBit = conversion.format == ZPX_FORMAT_P010,
    };
}

// Hashes what the element's pointer leads to in place of the pointer.
uint32_t ChainElementHash(uint32_t hash, const ZELC_BIND_GROUP_ELEMENT& element)
{
    // The array was allocated with the binding's count, so the element's descriptorCount must not
    // be larger.
    const size_t constantsSize = element.ycbcrConstants ? element.descriptorCount * sizeof(ZELC_YCBCR_CONSTANTS) : 0;
    const uint32_t link[] = {
        hash,
        ZelCrcHash(&element, offsetof(ZELC_BIND_GROUP_ELEMENT, ycbcrConstants)),
        ZelCrcHash(element.ycbcrConstants, constantsSize),
        0,
    };
    return ZelCrcHash(link, sizeof(link));
}

} // namespace

ZelResult ZelPipelineLayout::Create(CreateData& data)
{
    return ZelInitObject(data.device->Factory()->HwCreatePipelineLayout(data), data);
}

ZelResult ZelPipelineLayout::Init(const CreateData& data)
{
    m_setCount = static_cast<uint32_t>(data.setLayouts.size());
    for (const VkDescriptorSetLayout layout : data.setLayouts)
        AddSetLayout(*FromHandle(layout));

    ZEL_TRY(HwInit(data));
    ComputeBindGroupHash();
    return ZelSuccess;
}

void ZelPipelineLayout::Destroy(const ZelAllocatorStack* allocator)
{
    HwDestroy(allocator);
    // Also frees the constants that were attached before a later element ran out of memory.
    for (const ZELC_BIND_GROUP_ELEMENT& element : m_elements)
        ZelFree(Allocator(), element.ycbcrConstants, Scope());
    ZelDrop(m_pushLayout);
    ZelNonDispatchableObject::Destroy(allocator);
}

void ZelPipelineLayout::AddSetLayout(ZelDescriptorLayout& layout)
{
    // Only the first push-descriptor layout is kept, with a reference that Destroy drops.
    if (!m_pushLayout && layout.IsPushLayout()) {
        layout.IncrementRefCount();
        m_pushLayout = &layout;
    }
    for (const ZelShaderStage stage : ZelStagesIn(ZelAllShaderStages)) {
        for (uint32_t type = 0; type < ZelDescriptorTypeCount; type++) {
            const uint32_t count = layout.StageCounts()[stage][type];
            m_stageCounts[stage][type] += count;
            m_stageTotals[stage] += count;
            // Adds up over stages, so 3 textures seen by two stages count as 6. Storage kinds stay
            // at zero here, because StageCounts leaves them out.
            m_typeTotals[type] += count;
        }
    }
}

ZelResult ZelPipelineLayout::AllocateBindGroup(uint32_t flags, size_t elementCount)
{
    ZEL_TRY(m_elements.Allocate(Allocator(), Scope(), elementCount));
    m_bindGroupInfo = {.flags = flags, .elementCount = elementCount, .elements = m_elements.data()};
    return ZelSuccess;
}

ZelResult ZelPipelineLayout::SetBindGroupElementYCbCrCst(uint32_t index, const ZelDescriptorInfo& info)
{
    ZELC_YCBCR_CONSTANTS*& constants = m_elements[index].ycbcrConstants;
    for (size_t i = 0; i < info.immutableSamplers.size(); i++) {
        const ZelSamplerYCbCrConversion* conversion = FromHandle(info.immutableSamplers[i])->Conversion();
        if (!conversion) continue;

        // Allocated at the first sampler with a conversion, so an element without any keeps a null
        // pointer. The array covers the whole binding: if only sampler 2 of 4 has a conversion,
        // entry 2 is filled and the others stay zero.
        if (!constants) {
            constants = static_cast<ZELC_YCBCR_CONSTANTS*>(ZelCalloc(
                Allocator(), info.count * sizeof(*constants), alignof(ZELC_YCBCR_CONSTANTS), Scope(), ZelAllocZero));
            if (!constants) return ZelErrorOutOfHostMemory;
        }
        constants[i] = YCbCrConstantsOf(conversion->Parameters());
        m_hasYCbCrConstants = true;
    }
    return ZelSuccess;
}

void ZelPipelineLayout::ComputeBindGroupHash()
{
    // Without constants the pointers are all null and the elements can be hashed as one block.
    // Otherwise equal layouts would hash differently, as their constants lie at different
    // addresses, so each element is chained by content.
    if (!m_hasYCbCrConstants) {
        m_bindGroupHash = ZelCrcHash(m_elements.data(), m_elements.size() * sizeof(ZELC_BIND_GROUP_ELEMENT));
        return;
    }
    for (const ZELC_BIND_GROUP_ELEMENT& element : m_elements)
        m_bindGroupHash = ChainElementHash(m_bindGroupHash, element);
}
