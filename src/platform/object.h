// The base of every driver object, and the one way to make and drop one.
#pragma once

#include "common/result.h"
#include "platform/allocator.h"

#include <array>
#include <atomic>
#include <new>
#include <utility>

class ZelDevice;
class ZelQueue;

enum class ZelObjectType : uint32_t {
    Internal,
// clang-format off
#define ZEL_OBJECT_TYPE_ENUMERATOR(name) name,
    ZEL_TAGGED_OBJECT_TYPES_BEFORE_POOLS(ZEL_OBJECT_TYPE_ENUMERATOR)
    DescriptorPool,
    ZEL_TAGGED_OBJECT_TYPES_AFTER_POOLS(ZEL_OBJECT_TYPE_ENUMERATOR)
#undef ZEL_OBJECT_TYPE_ENUMERATOR
    // clang-format on
};
static_assert(static_cast<uint32_t>(ZelObjectType::Query) == 28);

ZelMemType ZelObjTypeToMemType(ZelObjectType type);

// What becomes of an object when its last reference goes.
enum class ZelTagMode : uint32_t {
    Immediate,
    DeferIfInUse, // destroyed at once only when no queue may still use it
    Defer,
    Untracked, // as Immediate
};

constexpr uint32_t ZelMaxQueues = 32;

class ZelObject {
public:
    ZelObject(const ZelObject&) = delete;
    ZelObject& operator=(const ZelObject&) = delete;

    ZelObjectType ObjectType() const { return m_objectType; }
    ZelSystemAllocationScope Scope() const { return m_scope; }

    // For everything that the object allocates itself. Null stands for the process heap.
    const ZelAllocatorStack* Allocator() const { return m_hasAllocator ? &m_allocator : nullptr; }

    void IncrementRefCount() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void DecrementRefCount(const ZelAllocatorStack* allocator, ZelTagMode mode = ZelTagMode::Immediate);

    // Runs the destructor and frees the object. A class that owns other objects drops them first, newest first, and
    // then calls its base; it must cope with an Init that failed half way.
    virtual void Destroy(const ZelAllocatorStack* allocator);
    virtual void DeferredDestroy() {}
    virtual bool IsObjImmediateFree() { return true; }

protected:
    ZelObject(ZelObjectType type, const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope);
    virtual ~ZelObject() = default;

    // The end of Destroy for an object that ZelConstruct was given allocation flags for.
    void DestructAndFree(const ZelAllocatorStack* allocator, size_t size, uint32_t allocFlags);

    // For an object that a cache hands out again after DeferredDestroy.
    void ResetRefCount() { m_refCount.store(1, std::memory_order_relaxed); }

private:
    ZelObjectType m_objectType;
    std::atomic<uint32_t> m_refCount = 1;
    ZelAllocatorStack m_allocator;
    bool m_hasAllocator;
    ZelSystemAllocationScope m_scope;
};

class ZelDispatchableObject;

// What a dispatchable handle points at. The loader checks the first word and then overwrites it.
struct ZelDispatchRecord {
    static constexpr uint64_t LoaderMagic = 0x01CDC0DE;

    uint64_t loaderWord = LoaderMagic;
    ZelDispatchableObject* object = nullptr;
};
static_assert(sizeof(ZelDispatchRecord) == 16 && offsetof(ZelDispatchRecord, object) == 8);

class ZelDispatchableObject : public ZelObject {
public:
    ZelDispatchRecord* DispatchRecord() const { return m_dispatchRecord; }

    void Destroy(const ZelAllocatorStack* allocator) override;

protected:
    using ZelObject::ZelObject;

    // The last step of Init.
    ZelResult InitDispatchRecord();

private:
    ZelDispatchRecord* m_dispatchRecord = nullptr;
};

class ZelNonDispatchableObject : public ZelObject {
public:
    ZelDevice* Device() const { return m_device; }

    // These two read the device's queues, so the device layer defines them.
    void UpdateTimestamp(const ZelQueue* queue);
    bool IsObjImmediateFree() override;

protected:
    ZelNonDispatchableObject(ZelObjectType type, const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope,
                             ZelDevice* device)
        : ZelObject(type, allocator, scope), m_device(device)
    {
    }

private:
    ZelDevice* m_device;
    std::array<uint32_t, ZelMaxQueues> m_queueTimestamps = {}; // the last use on each queue; 0: none pending
};

// A create record is a flat struct with at least `allocator`, `scope` and `result`. A class's static Create is
//     return ZelCreateObject<ZelThing>(data);
// or, where the backend supplies the subclass,
//     return ZelInitObject(factory->HwCreateThing(data), data);

// Allocates and constructs, without Init. Null when there is no memory.
template <typename T, typename CreateData>
T* ZelConstruct(const CreateData& data, uint32_t allocFlags = 0)
{
    static_assert(alignof(T) <= alignof(std::max_align_t));
    void* memory = ZelCalloc(data.allocator, sizeof(T), alignof(T), data.scope, ZelAllocZero | allocFlags);
    return memory ? new (memory) T(data) : nullptr;
}

// Stores a newly constructed object in its record and initialises it. A failure leaves nothing behind.
template <typename T, typename CreateData>
ZelResult ZelInitObject(T* object, CreateData& data)
{
    data.result = object;
    if (!object) return ZelErrorOutOfHostMemory;

    const ZelResult result = object->Init(data);
    if (result != ZelSuccess) {
        object->DecrementRefCount(object->Allocator());
        data.result = nullptr;
    }
    return result;
}

template <typename T, typename CreateData>
ZelResult ZelCreateObject(CreateData& data)
{
    return ZelInitObject(ZelConstruct<T>(data), data);
}

// T::Create for an owner that keeps only the pointer: ZEL_TRY(ZelCreate(m_event, {.allocator = Allocator()})).
template <typename T>
ZelResult ZelCreate(T*& object, typename T::CreateData data)
{
    const ZelResult result = T::Create(data);
    object = data.result;
    return result;
}

// Gives up a reference, if one is held, and clears the pointer.
template <typename T>
void ZelDrop(T*& object, const ZelAllocatorStack* allocator, ZelTagMode mode = ZelTagMode::Immediate)
{
    if (object) std::exchange(object, nullptr)->DecrementRefCount(allocator, mode);
}

// The same, through the allocator that the object was made with.
template <typename T>
void ZelDrop(T*& object)
{
    if (object) ZelDrop(object, object->Allocator());
}
