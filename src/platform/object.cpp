#include "platform/object.h"

#include "common/int_math.h"
#include "platform/dispatch_record.h"

ZelMemType ZelObjTypeToMemType(ZelObjectType type)
{
    // The tags run parallel to the types, except that a descriptor pool has none.
    const auto inRun = [type](ZelObjectType firstType, ZelMemType firstTag) {
        return static_cast<ZelMemType>(ToUnderlying(firstTag) + ToUnderlying(type) - ToUnderlying(firstType));
    };
    if (type >= ZelObjectType::Instance && type <= ZelObjectType::DescriptorSetLayout) {
        return inRun(ZelObjectType::Instance, ZelMemType::Instance);
    }
    if (type >= ZelObjectType::Fence && type <= ZelObjectType::Query)
        return inRun(ZelObjectType::Fence, ZelMemType::Fence);
    return ZelMemType::Any;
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
