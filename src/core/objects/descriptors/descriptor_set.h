// Descriptor sets, and the records that carry writes and copies to the backend, which keeps the descriptor words.
#pragma once

#include "core/objects/descriptors/descriptor_layout.h"

#include <cstring>

class ZelCommandBuffer;
class ZelDescriptorPool;
class ZelDescriptorSet;

// A write or a copy that outruns its binding continues in the binding with the next number.
struct ZelDescriptorWriteData {
    uint32_t binding = 0;
    ZelDescriptorType type = ZelDescriptorTypeTexture;
    bool dynamic = false;
    uint32_t firstElement = 0;
    uint32_t count = 0;

    // VkDescriptorImageInfo, VkDescriptorBufferInfo or VkBufferView, `stride` bytes apart. By the time the backend sees
    // them, no range is VK_WHOLE_SIZE.
    ZelDescriptorInfoKind infoKind = ZelDescriptorInfoKind::None;
    const void* infos = nullptr;
    size_t stride = 0;

    // By value, because a template may place its data at any address.
    template <typename T>
    T Info(uint32_t index) const
    {
        T info;
        std::memcpy(&info, static_cast<const std::byte*>(infos) + index * stride, sizeof(T));
        return info;
    }
};

struct ZelDescriptorCopyData {
    const ZelDescriptorSet* srcSet = nullptr;
    uint32_t srcBinding = 0;
    uint32_t srcElement = 0;
    uint32_t dstBinding = 0;
    uint32_t dstElement = 0;
    uint32_t count = 0;
};

struct ZelDescriptorSetCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    ZelDescriptorPool* pool = nullptr;
    ZelCommandBuffer* commandBuffer = nullptr; // in place of a pool, for push descriptors
    ZelDescriptorSet* result = nullptr;
};

class ZelDescriptorSet : public ZelNonDispatchableObject {
public:
    using CreateData = ZelDescriptorSetCreateData;

    static ZelResult Create(CreateData& data);
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    const ZelDescriptorLayout* Layout() const { return m_layout; } // null while unbound
    ZelDescriptorPool* Pool() const { return m_pool; }
    ZelCommandBuffer* CommandBuffer() const { return m_commandBuffer; }

    // For an unbound set. After a failure it keeps the memory that it did get, until Reset.
    ZelResult UpdateDescriptorLayout(ZelDescriptorLayout* layout);
    void Reset();

    void UpdateWriteDescriptors(const ZelDescriptorWriteData& write);
    void UpdateCopyDescriptors(const ZelDescriptorCopyData& copy) { HwUpdateCopyDescriptors(copy); }

    virtual void HwReset() = 0;
    virtual ZelResult HwUpdateDescriptorLayout(const ZelDescriptorLayout& layout) = 0;
    virtual void HwUpdateWriteDescriptors(const ZelDescriptorWriteData& write) = 0;
    virtual void HwUpdateCopyDescriptors(const ZelDescriptorCopyData& copy) = 0;

    // Moves a push-descriptor set to fresh memory, so that recorded commands keep the words that they point at.
    // ZelNotReady: there was nothing to move.
    virtual ZelResult HwUpdatePushDescriptorMem() { return ZelErrorFeatureNotPresent; }

protected:
    explicit ZelDescriptorSet(const CreateData& data)
        : ZelNonDispatchableObject(ZelObjectType::DescriptorSet, data.allocator, data.scope, data.device)
    {
    }

private:
    void WriteImmutableSamplers();
    void WriteBuffers(const ZelDescriptorWriteData& write);

    ZelDescriptorLayout* m_layout = nullptr;
    ZelDescriptorPool* m_pool = nullptr;
    ZelCommandBuffer* m_commandBuffer = nullptr;
};
