// Bare chains of nodes. They own nothing: their users allocate, link and free the nodes.
#pragma once

#include <cassert>
#include <cstdint>

// The data of a chain as T*, for range loops. The loop's body may unlink and free the node that it is at.
template <typename T, typename Node>
class ZelListItems {
public:
    class Cursor {
    public:
        explicit Cursor(const Node* node) : m_node(node), m_next(node ? node->next : nullptr) {}

        T* operator*() const { return static_cast<T*>(m_node->data); }
        Cursor& operator++() { return *this = Cursor(m_next); }
        bool operator==(const Cursor& other) const { return m_node == other.m_node; }

    private:
        const Node* m_node;
        const Node* m_next;
    };

    explicit ZelListItems(const Node* first) : m_first(first) {}

    Cursor begin() const { return Cursor(m_first); }
    Cursor end() const { return Cursor(nullptr); }

private:
    const Node* m_first;
};

// What every kind of list lets its readers see.
template <typename NodeType>
class ZelListView {
public:
    using Node = NodeType;

    Node* Head() const { return m_head; }
    Node* Tail() const { return m_tail; }
    uint32_t Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    // for (ZelWorkload* workload : list.Items<ZelWorkload>())
    template <typename T>
    ZelListItems<T, Node> Items() const
    {
        return ZelListItems<T, Node>(m_head);
    }

    // Null for a null node.
    template <typename T = void>
    static T* GetData(const Node* node)
    {
        return node ? static_cast<T*>(node->data) : nullptr;
    }

    // The first node that holds the data, or null.
    Node* Search(const void* data) const
    {
        Node* node = m_head;
        while (node && node->data != data)
            node = node->next;
        return node;
    }

protected:
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    uint32_t m_count = 0;
};

struct ZelLightweightNode {
    void* data = nullptr;
    ZelLightweightNode* next = nullptr;
};

class ZelLightweightLinkedList : public ZelListView<ZelLightweightNode> {
public:
    void Append(Node* node)
    {
        node->next = nullptr;
        (m_tail ? m_tail->next : m_head) = node;
        m_tail = node;
        m_count++;
    }

    void Prepend(Node* node)
    {
        node->next = m_head;
        m_head = node;
        if (!m_tail) m_tail = node;
        m_count++;
    }

    // Null when the list is empty.
    Node* RemoveHead()
    {
        Node* node = m_head;
        if (!node) return nullptr;
        m_head = node->next;
        if (!m_head) m_tail = nullptr;
        node->next = nullptr;
        m_count--;
        return node;
    }
};

template <typename Node>
class ZelDoublyLinkedChain : public ZelListView<Node> {
public:
    // A null `after` links the node at the head.
    void InsertAfter(Node* after, Node* node)
    {
        Node*& link = after ? after->next : this->m_head;
        node->previous = after;
        node->next = link;
        (link ? link->previous : this->m_tail) = node;
        link = node;
        this->m_count++;
    }

    void Append(Node* node) { InsertAfter(this->m_tail, node); }
    void Prepend(Node* node) { InsertAfter(nullptr, node); }

    void Remove(Node* node)
    {
        assert(this->m_count != 0);
        (node->previous ? node->previous->next : this->m_head) = node->next;
        (node->next ? node->next->previous : this->m_tail) = node->previous;
        node->previous = node->next = nullptr;
        this->m_count--;
    }

    // Null when the list is empty.
    Node* RemoveHead()
    {
        Node* node = this->m_head;
        if (node) Remove(node);
        return node;
    }
};

struct ZelLightweightDoublyLinkedListNode {
    void* data = nullptr;
    ZelLightweightDoublyLinkedListNode* previous = nullptr;
    ZelLightweightDoublyLinkedListNode* next = nullptr;
};

using ZelLightweightDoublyLinkedList = ZelDoublyLinkedChain<ZelLightweightDoublyLinkedListNode>;
