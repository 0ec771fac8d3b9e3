#include "device/memory/chained_ib1_descriptors.h"

ZelChainedIb1Descriptors::ZelChainedIb1Descriptors(const CreateData& data)
    : ZelObject(ZelObjectType::Internal, data.allocator, data.scope), m_ib2List(data.allocator, data.scope)
{
}

ZelResult ZelChainedIb1Descriptors::AddChainedIb1Descs(const ZelLightweightLinkedList& chunks)
{
    m_count = 0;
    if (m_entries.size() < chunks.Count()) ZEL_TRY(m_entries.Allocate(Allocator(), Scope(), chunks.Count()));
    m_count = chunks.Count();
    std::fill_n(m_entries.begin(), m_count, ZelSubmitEntry{});
    InitSubmitDesc(chunks);
    return ZelSuccess;
}

void ZelChainedIb1Descriptors::InitSubmitDesc(const ZelLightweightLinkedList& chunks)
{
    size_t count = 0;
    for (ZelBufferDesc* chunk : chunks.Items<ZelBufferDesc>()) {
        if (chunk->confirmed == 0) continue;

        ZelSubmitEntry& entry = m_entries[count++];
        entry.ib.gpuAddress = chunk->BaseGpuAddress();
        entry.ib.dwordCount = chunk->confirmed;
        entry.hostAddress = chunk->ConfirmedWords().data();

        chunk->base += chunk->confirmed;
        chunk->used -= chunk->confirmed;
        chunk->confirmed = 0;
    }
}

ZelResult ZelChainedIb1Descriptors::AddIb2Desc(const ZelBufferDesc& desc)
{
    ZelBufferDesc* copy = ZelNew(Allocator(), Scope(), desc.WithoutPatchPoints());
    if (copy && m_ib2List.Append(copy)) return ZelSuccess;

    ZelFree(Allocator(), copy, Scope());
    return ZelErrorOutOfHostMemory;
}

void ZelChainedIb1Descriptors::Reset()
{
    while (ZelBufferDesc* desc = m_ib2List.PopHead<ZelBufferDesc>())
        ZelFree(Allocator(), desc, Scope());
    m_count = 0;
}
