/*
 * Keeps buffer descriptors in one linked list, where a run is a row of neighbouring entries known
 * by its first, last and count. Append takes a record from the cache if the list has one,
 * otherwise from the allocator, and FreeEntry returns it the same way. The cache must therefore
 * outlive the list, whose destructor still gives records back.
 */
#include "core/recording/buffer_desc_list.h"

#include "device/memory/managed_buf.h"

struct ZelBufferDescList::Entry {
    // Must stay the first member: FreeEntry passes the node's address on as that of the whole
    // record.
    ZelLinkedListNode node;
    ZelBufferDesc stretch;
};
// Entries are released without a destructor call.
static_assert(std::is_trivially_destructible_v<ZelBufferDesc>);

void* ZelStretchCache::Take()
{
    using Entry = ZelBufferDescList::Entry;
    if (!m_spares) return ZelCalloc(m_allocator, sizeof(Entry), alignof(Entry), m_scope, 0);
    // A reused record still holds old bytes, unlike a fresh one, so the caller has to construct
    // its entry anew.
    return std::exchange(m_spares, m_spares->next);
}

void ZelStretchCache::Give(void* record) { m_spares = new (record) Spare{m_spares}; }

void ZelStretchCache::Release()
{
    while (m_spares)
        ZelFree(m_allocator, std::exchange(m_spares, m_spares->next), m_scope);
}

ZelBufferDescList::~ZelBufferDescList()
{
    while (ZelLinkedListNode* node = m_nodes.RemoveHead())
        FreeEntry(node);
}

void ZelBufferDescList::FreeEntry(ZelLinkedListNode* node)
{
    if (m_cache) return m_cache->Give(node);
    ZelFree(m_allocator, node, m_scope);
}

ZelBufferDesc* ZelBufferDescList::Append(ZelOrderedBufferDescriptors& run, const ZelBufferDesc& chunk, uint32_t offset)
{
    void* memory = m_cache ? m_cache->Take() : ZelCalloc(m_allocator, sizeof(Entry), alignof(Entry), m_scope, 0);
    if (!memory) return nullptr;

    auto* entry = new (memory) Entry{.node = {}, .stretch = chunk.WithoutPatchPoints()};
    entry->node.data = &entry->stretch;
    m_nodes.InsertAfter(run.last, &entry->node);

    run.last = &entry->node;
    if (run.count++ == 0) run.first = &entry->node;

    // The entry covers the rest of the chunk: offset 256 into 4096 confirmed leaves 3840.
    entry->stretch.base += offset;
    entry->stretch.confirmed -= offset;
    return &entry->stretch;
}

void ZelBufferDescList::Clear(ZelOrderedBufferDescriptors& run)
{
    ZelLinkedListNode* node = run.first;
    for (uint32_t i = 0; i < run.count; i++) {
        // Read before the record is freed, since the cache overwrites it with its own link.
        ZelLinkedListNode* next = node->next;
        m_nodes.Remove(node);
        FreeEntry(node);
        node = next;
    }
    run = {};
}
