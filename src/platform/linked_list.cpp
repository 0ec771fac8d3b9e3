#include "platform/linked_list.h"

#include "common/int_math.h"

#include <array>
#include <new>
#include <utility>

struct ZelLinkedListNodeGroup {
    static constexpr uint32_t AllFree = ~0u;

    ZelLinkedListNodeGroup()
    {
        for (ZelLinkedListNode& node : nodes)
            node.group = this;
    }

    uint32_t freeMask = AllFree; // one bit for each node
    ZelLinkedListNodeGroup* previous = nullptr;
    ZelLinkedListNodeGroup* next = nullptr;
    std::array<ZelLinkedListNode, 32> nodes;
};

namespace {

using Node = ZelLinkedListNode;
using Group = ZelLinkedListNodeGroup;

Node* GetFreeEntryFromGroup(Group& group)
{
    if (group.freeMask == 0) return nullptr;
    const uint32_t index = Log2Floor(group.freeMask);
    group.freeMask &= ~Bit(index);
    return &group.nodes[index];
}

void ReturnFreeEntryToGroup(Node& node)
{
    Group& group = *node.group;
    group.freeMask |= Bit(static_cast<uint32_t>(&node - group.nodes.data()));
    node = {.group = &group};
}

// The sort follows and sets forward links only, and its runs end in null.

// Cuts a run after `count` nodes and returns the rest.
Node* MergeSortSplit(Node* run, uint32_t count)
{
    while (--count != 0)
        run = run->next;
    return std::exchange(run->next, nullptr);
}

Node* MergeSortMerge(Node* first, Node* second, ZelLinkedList::Compare compare)
{
    Node* merged = nullptr;
    Node** link = &merged;
    while (first && second) {
        Node*& taken = compare(first->data, second->data) == 1 ? first : second;
        *link = taken;
        link = &taken->next;
        taken = taken->next;
    }
    *link = first ? first : second;
    return merged;
}

Node* MergeSortList(Node* run, uint32_t count, ZelLinkedList::Compare compare)
{
    if (!run || count < 2) return run;

    const uint32_t firstCount = count - count / 2;
    Node* rest = MergeSortSplit(run, firstCount);
    Node* first = MergeSortList(run, firstCount, compare);
    Node* second = MergeSortList(rest, count / 2, compare);
    return MergeSortMerge(first, second, compare);
}

} // namespace

ZelLinkedList::ZelLinkedList(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope) : m_scope(scope)
{
    if (allocator) m_allocator = *allocator;
}

Node* ZelLinkedList::GetNewEntry()
{
    if (m_freeGroups.IsEmpty()) {
        void* memory = ZelCalloc(Allocator(), sizeof(Group), alignof(Group), m_scope, ZelAllocZero);
        if (!memory) return nullptr;
        m_freeGroups.Prepend(new (memory) Group);
    }

    Group* group = m_freeGroups.Head();
    Node* node = GetFreeEntryFromGroup(*group);
    if (group->freeMask == 0) m_freeGroups.Remove(group);
    return node;
}

void ZelLinkedList::ReturnOldEntry(Node* node)
{
    Group* group = node->group;
    if (group->freeMask == 0) m_freeGroups.Prepend(group);
    ReturnFreeEntryToGroup(*node);

    // The last group with room stays, or a list that hovers at a multiple of 32 would allocate at every insertion.
    if (group->freeMask == Group::AllFree && m_freeGroups.Count() > 1) FreeGroup(group);
}

void ZelLinkedList::FreeGroup(Group* group)
{
    m_freeGroups.Remove(group);
    ZelFree(Allocator(), group, m_scope);
}

Node* ZelLinkedList::InsertEntryAfterNode(Node* after, void* data)
{
    Node* node = GetNewEntry();
    if (!node) return nullptr;
    node->data = data;
    InsertAfter(after, node);
    return node;
}

Node* ZelLinkedList::DeleteEntry(Node* node)
{
    if (!node) return nullptr;
    Node* next = node->next;
    Remove(node);
    ReturnOldEntry(node);
    return next;
}

bool ZelLinkedList::SearchAndRemove(const void* data)
{
    Node* node = Search(data);
    DeleteEntry(node);
    return node != nullptr;
}

void ZelLinkedList::Clear()
{
    while (m_head)
        DeleteEntry(m_head);
}

void ZelLinkedList::Destroy()
{
    Clear();
    while (!m_freeGroups.IsEmpty())
        FreeGroup(m_freeGroups.Head());
}

void ZelLinkedList::Sort(Compare compare)
{
    Node* first = m_head;
    Node* last = m_tail;
    SortSublist(first, last, m_count, compare);
}

void ZelLinkedList::SortSublist(Node*& first, Node*& last, uint32_t count, Compare compare)
{
    if (!first || count < 2) return;

    Node* before = first->previous;
    Node* after = std::exchange(last->next, nullptr);
    first = MergeSortList(first, count, compare);

    (before ? before->next : m_head) = first;
    last = before;
    for (Node* node = first; node; node = node->next)
        node->previous = std::exchange(last, node);
    last->next = after;
    (after ? after->previous : m_tail) = last;
}
