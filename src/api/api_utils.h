// What the entry points that make and drop objects have in common.
#pragma once

#include "platform/handle.h"
#include "platform/vk_utils.h"

// The allocator of one create or destroy command: the application's callbacks on top of the parent's, or just the
// parent's when it gave none.
class ZelPushedAllocator {
public:
    ZelPushedAllocator(const VkAllocationCallbacks* callbacks, ZelSystemAllocationScope level, const ZelObject* parent)
        : m_top(parent ? parent->Allocator() : nullptr)
    {
        if (!callbacks) return;
        m_node = {.level = level, .callbacks = *callbacks, .next = m_top};
        m_top = &m_node;
    }
    ZelPushedAllocator(const ZelPushedAllocator&) = delete;
    ZelPushedAllocator& operator=(const ZelPushedAllocator&) = delete;

    operator const ZelAllocatorStack*() const { return m_top; }

private:
    ZelAllocatorStack m_node;
    const ZelAllocatorStack* m_top;
};

// The handle is written only on success.
template <typename T, typename Handle>
VkResult CreateHandle(typename T::CreateData data, Handle* handle, ZelCommandKind kind = ZelCommandKind::Creation)
{
    const ZelResult result = T::Create(data);
    if (result == ZelSuccess) *handle = ToHandle<Handle>(data.result);
    return ToVkResult(result, kind);
}

// A null handle does nothing.
template <typename Handle>
void DestroyHandle(const ZelObject* parent, Handle handle, const VkAllocationCallbacks* callbacks,
                   ZelSystemAllocationScope level = ZelScopeObject)
{
    if (handle) FromHandle(handle)->DecrementRefCount(ZelPushedAllocator(callbacks, level, parent));
}
