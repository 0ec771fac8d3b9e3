#include "platform/object.h"

#include "common/int_math.h"
#include "platform/dispatch_record.h"

#include <iterator>

namespace {

struct ObjectTag {
    ZelObjectType type;
    ZelMemType tag;
};

// The allocation tag of each object type: the one of the same name. Internal objects and descriptor pools have none.
constexpr ObjectTag ObjectTags[] = {
    {ZelObjectType::Internal, ZelMemType::Any},
    {ZelObjectType::Instance, ZelMemType::Instance},
    {ZelObjectType::PhysicalDevice, ZelMemType::PhysicalDevice},
    {ZelObjectType::Device, ZelMemType::Device},
    {ZelObjectType::Queue, ZelMemType::Queue},
    {ZelObjectType::CommandBuffer, ZelMemType::CommandBuffer},
    {ZelObjectType::DeviceMemory, ZelMemType::DeviceMemory},
    {ZelObjectType::Buffer, ZelMemType::Buffer},
    {ZelObjectType::BufferView, ZelMemType::BufferView},
    {ZelObjectType::Image, ZelMemType::Image},
    {ZelObjectType::ImageView, ZelMemType::ImageView},
    {ZelObjectType::ShaderModule, ZelMemType::ShaderModule},
    {ZelObjectType::Pipeline, ZelMemType::Pipeline},
    {ZelObjectType::PipelineCache, ZelMemType::PipelineCache},
    {ZelObjectType::PipelineLayout, ZelMemType::PipelineLayout},
    {ZelObjectType::Sampler, ZelMemType::Sampler},
    {ZelObjectType::SamplerYCbCrConversion, ZelMemType::SamplerYCbCrConversion},
    {ZelObjectType::DescriptorSet, ZelMemType::DescriptorSet},
    {ZelObjectType::DescriptorSetLayout, ZelMemType::DescriptorSetLayout},
    {ZelObjectType::DescriptorPool, ZelMemType::Any},
    {ZelObjectType::Fence, ZelMemType::Fence},
    {ZelObjectType::Semaphore, ZelMemType::Semaphore},
    {ZelObjectType::Event, ZelMemType::Event},
    {ZelObjectType::QueryPool, ZelMemType::QueryPool},
    {ZelObjectType::Framebuffer, ZelMemType::Framebuffer},
    {ZelObjectType::RenderPass, ZelMemType::RenderPass},
    {ZelObjectType::Program, ZelMemType::Program},
    {ZelObjectType::CommandPool, ZelMemType::CommandPool},
    {ZelObjectType::Query, ZelMemType::Query},
};

constexpr bool IndexedByType()
{
    for (size_t type = 0; type < std::size(ObjectTags); type++) {
        if (ToUnderlying(ObjectTags[type].type) != type) return false;
    }
    return true;
}
static_assert(IndexedByType() && std::size(ObjectTags) == ToUnderlying(ZelObjectType::Query) + 1);

} // namespace

ZelMemType ZelObjTypeToMemType(ZelObjectType type)
{
    const auto index = ToUnderlying(type);
    return index < std::size(ObjectTags) ? ObjectTags[index].tag : ZelMemType::Any;
}

ZelObject::ZelObject(ZelObjectType type, const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope)
    : m_objectType(type), m_allocator(allocator ? *allocator : ZelAllocatorStack{}),
      m_hasAllocator(allocator != nullptr), m_scope(scope)
{
}

void ZelObject::DecrementRefCount(const ZelAllocatorStack* allocator, ZelTagMode mode)
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;

    if (mode == ZelTagMode::Defer || (mode == ZelTagMode::DeferIfInUse && !IsObjImmediateFree())) {
        DeferredDestroy();
    } else {
        Destroy(allocator);
    }
}

void ZelObject::Destroy(const ZelAllocatorStack* allocator) { DestructAndFree(allocator, 0, 0); }

void ZelObject::DestructAndFree(const ZelAllocatorStack* allocator, size_t size, uint32_t allocFlags)
{
    // The node may be this object's own, which ends with the destructor.
    const ZelAllocatorStack node = allocator ? *allocator : ZelAllocatorStack{};
    const ZelSystemAllocationScope scope = m_scope;
    this->~ZelObject();
    ZelFree(allocator ? &node : nullptr, this, scope, size, allocFlags);
}

ZelResult ZelDispatchableObject::InitDispatchRecord()
{
    return ZelCreateDispatchRecord(Allocator(), Scope(), this, m_dispatchRecord);
}

void ZelDispatchableObject::Destroy(const ZelAllocatorStack* allocator)
{
    ZelDestroyDispatchRecord(allocator, Scope(), m_dispatchRecord);
    ZelObject::Destroy(allocator);
}
