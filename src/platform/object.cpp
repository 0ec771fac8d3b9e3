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
// clang-format off
#define ZEL_OBJECT_TAG(name) {ZelObjectType::name, ZelMemType::name},
    ZEL_TAGGED_OBJECT_TYPES_BEFORE_POOLS(ZEL_OBJECT_TAG)
    {ZelObjectType::DescriptorPool, ZelMemType::Any},
    ZEL_TAGGED_OBJECT_TYPES_AFTER_POOLS(ZEL_OBJECT_TAG)
#undef ZEL_OBJECT_TAG
    // clang-format on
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
