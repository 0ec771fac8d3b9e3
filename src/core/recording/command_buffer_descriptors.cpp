// Binding descriptor sets, and the command buffer's own set, which holds what is pushed.

#include "core/objects/descriptors/descriptor_pool.h"
#include "core/objects/descriptors/descriptor_set.h"
#include "core/objects/descriptors/pipeline_layout.h"
#include "core/recording/command_buffer.h"
#include "platform/handle.h"

// Routes both ordinary descriptor sets and the command buffer's push set through one bind, which
// remembers the layout for each pipeline type. A push runs in order: CreatePushDescriptors readies
// the set, UpdatePushDescriptors writes it and BindPushDescriptors binds it. Draws and dispatches
// raise m_pushDescriptorsUsed, which makes the next push move to other memory.
void ZelCommandBuffer::SetBindDescriptorSetData(const ZelDescriptorSetBindData& data)
{
    m_boundLayouts[data.type] = data.layout;
    HwSetBindDescriptorSetData(data);
}

ZelResult ZelCommandBuffer::CreatePushDescriptors(const ZelPipelineLayout* layout)
{
    if (!layout->PushDescriptorLayout()) return ZelErrorGeneral;

    const ZelResult result = PreparePushDescriptorSet(*layout);
    // Lowered only after the preparation, which reads the flag to decide whether the set must
    // move.
    m_pushDescriptorsUsed = false;
    Check(result);
    return result;
}

ZelResult ZelCommandBuffer::PreparePushDescriptorSet(const ZelPipelineLayout& layout)
{
    if (!m_pushDescriptorSet) {
        ZEL_TRY(ZelCreate(m_pushDescriptorSet,
                          {.device = Device(), .allocator = Allocator(), .scope = Scope(), .commandBuffer = this}));
    }
    // A different layout resets the set and returns before the test for use below.
    if (m_pushDescriptorSet->Layout() != layout.PushDescriptorLayout()) {
        m_pushDescriptorSet->Reset();
        return m_pushDescriptorSet->UpdateDescriptorLayout(layout.PushDescriptorLayout());
    }
    // Words that no draw or dispatch has used can be overwritten in place. Used ones must stay as
    // they are, since the recorded work reads them when the GPU runs.
    if (!m_pushDescriptorsUsed) return ZelSuccess;

    const ZelResult moved = m_pushDescriptorSet->HwUpdatePushDescriptorMem();
    return moved == ZelNotReady ? ZelSuccess : moved;
}

void ZelCommandBuffer::UpdatePushDescriptors(const ZelDescriptorWriteData& write)
{
    // The set is not tested for null, so CreatePushDescriptors must have succeeded before.
    m_pushDescriptorSet->UpdateWriteDescriptors(write);
}

void ZelCommandBuffer::BindPushDescriptors(ZelPipelineType type, ZelPipelineLayout* layout, uint32_t set)
{
    const auto handle = ToHandle<VkDescriptorSet>(m_pushDescriptorSet);
    // The span points at a local handle, so it is valid only during this call.
    SetBindDescriptorSetData({.layout = layout, .type = type, .firstSet = set, .sets = {&handle, 1}});

    // The set may have been bound there already, but its contents are new.
    HwSetBindGroup();
}

ZelResult ZelCommandBuffer::AllocPushDescriptorBuffer(uint32_t entrySize, uint32_t count,
                                                      ZelDescriptorPoolChunkBufferSubAlloc& run)
{
    // Three entries of 6 bytes take 18 bytes, which round up to 5 words; byteSize stays 18.
    const uint32_t words = DivRoundUp(entrySize * count, sizeof(uint32_t));
    uint32_t* space = StateStream().GetSpace(words);
    if (!space) return ZelErrorOutOfHostMemory;

    std::fill_n(space, words, 0u);
    run = {
        .chunk = ZelDescriptorPoolChunkBufferSubAlloc::NotInPool,
        .firstEntry = ZelDescriptorPoolChunkBufferSubAlloc::NotInPool,
        .entryCount = count,
        .hostAddress = reinterpret_cast<std::byte*>(space),
        .gpuAddress = StateStream().ReservedGpuAddress(),
        .byteSize = size_t{entrySize} * count,
    };
    return ZelSuccess;
}

void ZelCommandBuffer::DestroyPushDescriptors(const ZelAllocatorStack* allocator)
{
    ZelDrop(m_pushDescriptorSet, allocator);
    // Lowered with the set, so that one created later does not start out as used.
    m_pushDescriptorsUsed = false;
}
