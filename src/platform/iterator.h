// Walks a run of list nodes for code that does not know which kind of list they are in.
#pragma once

#include "platform/linked_list.h"
#include "platform/object.h"

class ZelIterator : public ZelObject {
public:
    // As its creator stated it. Consumers call INext this many times, because an entry's data may be null.
    uint32_t Count() const { return m_count; }

    // The current node's data, after which the iterator advances; null past the last node.
    virtual void* INext() = 0;
    virtual void IReset() = 0;
    virtual void* IGetData(const void* node) const = 0;

    template <typename T>
    T* Next()
    {
        return static_cast<T*>(INext());
    }

protected:
    ZelIterator(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope, uint32_t count = 0)
        : ZelObject(ZelObjectType::Internal, allocator, scope), m_count(count)
    {
    }

    uint32_t m_count;
};

template <typename List>
class ZelListIterator final : public ZelIterator {
public:
    using Node = typename List::Node;

    struct CreateData {
        const ZelAllocatorStack* allocator = nullptr;
        ZelSystemAllocationScope scope = ZelScopeCommand;
        const List* list = nullptr;
        const Node* first = nullptr; // null: the list's head
        const Node* last = nullptr;  // null: the list's tail
        uint32_t count = 0;
        ZelListIterator* result = nullptr;
    };

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelListIterator>(data); }
    explicit ZelListIterator(const CreateData& data) : ZelIterator(data.allocator, data.scope) {}

    // One that lives on the stack and is never dropped. Here null ends stand for an empty run.
    ZelListIterator(const Node* first, const Node* last, uint32_t count)
        : ZelIterator(nullptr, ZelScopeCommand, count), m_current(first), m_first(first), m_last(last)
    {
    }

    ZelResult Init(const CreateData& data)
    {
        m_count = data.count;
        m_first = data.first ? data.first : data.list->Head();
        m_last = data.last ? data.last : data.list->Tail();
        IReset();
        return ZelSuccess;
    }

    void* INext() override
    {
        if (!m_current) return nullptr;
        return std::exchange(m_current, m_current == m_last ? nullptr : m_current->next)->data;
    }

    void IReset() override { m_current = m_first; }
    void* IGetData(const void* node) const override { return static_cast<const Node*>(node)->data; }

private:
    const Node* m_current = nullptr;
    const Node* m_first = nullptr;
    const Node* m_last = nullptr;
};

using ZelLinkedListIterator = ZelListIterator<ZelLinkedList>;
using ZelLinkedListIteratorCreateData = ZelLinkedListIterator::CreateData;
using ZelLightweightLinkedListIterator = ZelListIterator<ZelLightweightLinkedList>;
using ZelLightweightLinkedListIteratorCreateData = ZelLightweightLinkedListIterator::CreateData;
