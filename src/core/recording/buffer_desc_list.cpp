#include "core/recording/buffer_desc_list.h"

#include "device/memory/managed_buf.h"

ZelBufferDescList::~ZelBufferDescList()
{
    for (ZelBufferDesc* stretch : m_nodes.Items<ZelBufferDesc>())
        ZelFree(m_allocator, stretch, m_scope);
}

ZelBufferDesc* ZelBufferDescList::Append(ZelOrderedBufferDescriptors& run, const ZelBufferDesc& chunk, uint32_t offset)
{
    ZelBufferDesc* stretch = ZelNew(m_allocator, m_scope, chunk.WithoutPatchPoints());
    ZelLinkedListNode* node = stretch ? m_nodes.InsertEntryAfterNode(run.last, stretch) : nullptr;
    if (!node) {
        ZelFree(m_allocator, stretch, m_scope);
        return nullptr;
    }

    run.last = node;
    if (run.count++ == 0) run.first = node;

    stretch->base += offset;
    stretch->confirmed -= offset;
    return stretch;
}

void ZelBufferDescList::Clear(ZelOrderedBufferDescriptors& run)
{
    ZelLinkedListNode* node = run.first;
    for (uint32_t i = 0; i < run.count; i++) {
        ZelFree(m_allocator, node->data, m_scope);
        node = m_nodes.DeleteEntry(node);
    }
    run = {};
}
