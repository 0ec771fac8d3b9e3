// A doubly linked list of pointers whose nodes are pooled, so that it allocates once for every 32 entries.
#pragma once

#include "platform/allocator.h"
#include "platform/lightweight_list.h"

#include <optional>

struct ZelLinkedListNodeGroup;

struct ZelLinkedListNode {
    void* data = nullptr;
    ZelLinkedListNode* previous = nullptr;
    ZelLinkedListNode* next = nullptr;
    ZelLinkedListNodeGroup* group = nullptr;
};

// The list owns its nodes, never their data. It keeps a copy of the allocator node, and frees through that.
class ZelLinkedList : private ZelDoublyLinkedChain<ZelLinkedListNode> {
public:
    using Node = ZelLinkedListNode;

    // Answers exactly 1 when `first` belongs in front of `second`.
    using Compare = int (*)(const void* first, const void* second);

    ZelLinkedList(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope);
    ZelLinkedList(const ZelLinkedList&) = delete;
    ZelLinkedList& operator=(const ZelLinkedList&) = delete;
    ~ZelLinkedList() { Destroy(); }

    using ZelListView::Count;
    using ZelListView::GetData;
    using ZelListView::Head;
    using ZelListView::IsEmpty;
    using ZelListView::Items;
    using ZelListView::Search;
    using ZelListView::Tail;

    static Node* PrevEntry(const Node* node) { return node ? node->previous : nullptr; }
    static Node* NextEntry(const Node* node) { return node ? node->next : nullptr; }

    // These three return the new node, or null when there is no memory. A null `after` inserts at the head.
    [[nodiscard]] Node* InsertEntryAfterNode(Node* after, void* data);
    [[nodiscard]] Node* Append(void* data) { return InsertEntryAfterNode(m_tail, data); }
    [[nodiscard]] Node* Prepend(void* data) { return InsertEntryAfterNode(nullptr, data); }

    // Returns the node that followed. A null node does nothing.
    Node* DeleteEntry(Node* node);
    bool SearchAndRemove(const void* data);

    // Removes the first entry and returns its data; null when the list is empty.
    template <typename T>
    T* PopHead()
    {
        T* data = GetData<T>(m_head);
        DeleteEntry(m_head);
        return data;
    }

    // Both remove every entry. Clear keeps one group of nodes for reuse; Destroy gives back all memory.
    void Clear();
    void Destroy();

    void Sort(Compare compare);

    // Sorts the `count` nodes from `first` to `last` where they are, and updates both to the new ends of the run.
    void SortSublist(Node*& first, Node*& last, uint32_t count, Compare compare);

    // The pool alone: an unlinked node, or null when there is no memory, and its return.
    Node* GetNewEntry();
    void ReturnOldEntry(Node* node);

private:
    const ZelAllocatorStack* Allocator() const { return m_allocator ? &*m_allocator : nullptr; }
    void FreeGroup(ZelLinkedListNodeGroup* group);

    ZelDoublyLinkedChain<ZelLinkedListNodeGroup> m_freeGroups; // exactly those that have a free node
    std::optional<ZelAllocatorStack> m_allocator;
    ZelSystemAllocationScope m_scope;
};
