/*
 * Binds a descriptor set to a layout and passes writes on to the backend, which stores the
 * descriptors. A set starts unbound, gets its layout and immutable samplers from
 * UpdateDescriptorLayout, then takes writes until Reset unbinds it for reuse. Buffer writes take a
 * detour through WriteBuffers, so that the backend sees only explicit ranges.
 */
#include "core/objects/descriptors/descriptor_set.h"

#include "core/objects/resources/resource.h"
#include "device/device.h"
#include "device/hw_factory.h"
#include "platform/handle.h"

namespace {

VkDescriptorBufferInfo WithResolvedRange(VkDescriptorBufferInfo info)
{
    // A 256-byte buffer at offset 64 gets a range of 192.
    if (info.range == VK_WHOLE_SIZE) info.range = FromHandle(info.buffer)->BufferSize() - info.offset;
    return info;
}

} // namespace

ZelResult ZelDescriptorSet::Create(CreateData& data)
{
    return ZelInitObject(data.device->Factory()->HwCreateDescriptorSet(data), data);
}

ZelResult ZelDescriptorSet::Init(const CreateData& data)
{
    m_pool = data.pool;
    m_commandBuffer = data.commandBuffer;
    return ZelSuccess;
}

void ZelDescriptorSet::Destroy(const ZelAllocatorStack* allocator)
{
    ZelDrop(m_layout);
    ZelNonDispatchableObject::Destroy(allocator);
}

ZelResult ZelDescriptorSet::UpdateDescriptorLayout(ZelDescriptorLayout* layout)
{
    assert(!m_layout);
    layout->IncrementRefCount();
    // Stored before the backend call, so that after a failure Reset still finds the layout and
    // drops the reference.
    m_layout = layout;
    ZEL_TRY(HwUpdateDescriptorLayout(*layout));
    // Needs the memory that the backend call has just obtained.
    WriteImmutableSamplers();
    return ZelSuccess;
}

void ZelDescriptorSet::Reset()
{
    ZelDrop(m_layout);
    HwReset();
}

// The application never writes these. A combined binding gets its immutable samplers together with its images.
void ZelDescriptorSet::WriteImmutableSamplers()
{
    for (const ZelDescriptorInfo& info : m_layout->Bindings()) {
        if (info.type != ZelDescriptorTypeSampler) continue;
        for (uint32_t element = 0; element < info.immutableSamplers.size(); element++) {
            const VkDescriptorImageInfo image = {info.immutableSamplers[element], VK_NULL_HANDLE, {}};
            // One element at a time, as the samplers are bare handles and not an array of
            // VkDescriptorImageInfo. With a count of 1 the stride is never used to step, so it can
            // stay 0.
            HwUpdateWriteDescriptors({
                .binding = info.binding,
                .type = info.type,
                .firstElement = element,
                .count = 1,
                .infoKind = ZelDescriptorInfoKind::Image,
                .infos = &image,
            });
        }
    }
}

void ZelDescriptorSet::UpdateWriteDescriptors(const ZelDescriptorWriteData& write)
{
    if (write.infoKind == ZelDescriptorInfoKind::Buffer) {
        WriteBuffers(write);
    } else {
        HwUpdateWriteDescriptors(write);
    }
}

// The infos are the application's, so ranges are resolved in a copy; in batches, because an update cannot fail.
void ZelDescriptorSet::WriteBuffers(const ZelDescriptorWriteData& write)
{
    constexpr uint32_t BatchSize = 16;
    std::array<VkDescriptorBufferInfo, BatchSize> resolved;

    ZelDescriptorWriteData batch = write;
    batch.infos = resolved.data();
    batch.stride = sizeof(VkDescriptorBufferInfo);
    // A write of 40 infos goes out as 16, 16 and 8, starting 0, 16 and 32 elements after the
    // first. The binding number stays the same, so a later batch may start past the end of its
    // binding, and the backend must carry on from there into the next one.
    for (uint32_t done = 0; done < write.count; done += batch.count) {
        batch.firstElement = write.firstElement + done;
        batch.count = std::min(write.count - done, BatchSize);
        for (uint32_t i = 0; i < batch.count; i++)
            resolved[i] = WithResolvedRange(write.Info<VkDescriptorBufferInfo>(done + i));
        HwUpdateWriteDescriptors(batch);
    }
}
