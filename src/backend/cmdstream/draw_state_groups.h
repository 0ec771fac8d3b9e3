// Draw state reaches the GPU as groups: blocks of register writes in memory, which it loads before a draw once a
// set-draw-state packet has named them.
#pragma once

#include "common/pm4.h"
#include "common/set_bits.h"
#include "platform/settings/setting_enums.h"

#include <array>
#include <utility>

// Groups 1 to 10 are a pipeline's streams. From 4 on they are also the command buffer's, whose entry then replaces the
// pipeline's block.
enum TavSdsGroupId : uint32_t {
    TavSdsGroupImmediate = 0, // emitted at once, never through a dirty mask
    TavSdsGroupPipelineState,
    TavSdsGroupProgram,
    TavSdsGroupVertex,
    TavSdsGroupPushConstants,
    TavSdsGroupViewState,
    TavSdsGroupDrawParam,
    TavSdsGroupViewport,
    TavSdsGroupScissor,
    TavSdsGroupBlendConstants,
    TavSdsGroupDepthBias,
    TavSdsGroupTextures,
    TavSdsGroupAttachmentTextures,
    TavSdsGroupSamplers,
    TavSdsGroupUniformBuffers,
    TavSdsGroupStorage,
    TavSdsGroupLrz,
    TavSdsGroupLrzWrite,
    TavSdsGroupRenderTargets,
    TavSdsGroupRenderTargetsCopy,
    TavSdsGroupRenderControl,
    TavSdsGroupVertexBuffers,
};
static_assert(TavSdsGroupVertexBuffers == 0x15);

// In their place in the group word.
enum TavSdsGroupFlags : uint32_t {
    TavSdsFlagBit16 = Bit(16),
    TavSdsFlagEmpty = Bit(17),   // a descriptor group that has no words for the bound pipeline
    TavSdsFlagCompute = Bit(19), // push constants and draw parameters of a dispatch
};

struct TavSdsGroupEntry {
    static constexpr uint32_t Size = 3; // words of the packet's payload

    uint32_t id = TavSdsGroupImmediate;
    uint32_t flags = 0;
    uint32_t count = 0; // words at the address
    uint64_t address = 0;

    void SetFlag(TavSdsGroupFlags flag, bool on) { flags = on ? flags | flag : flags & ~flag; }

    uint32_t GroupWord() const { return Field<0, 15>(count) | flags | id << 24; }
    void Write(Pm4Writer& out) const { out.Words(GroupWord(), Pm4Address{address}); }
};

constexpr uint32_t TavSizeOfSetDrawState(uint32_t groups) { return Pm4Type7Size(groups * TavSdsGroupEntry::Size); }

// A packet that names just this group.
inline void TavWriteSetDrawState(Pm4Writer& out, const TavSdsGroupEntry& entry)
{
    out.Op(Pm4OpSetDrawState, entry.GroupWord(), Pm4Address{entry.address});
}

// The groups of one draw stream, and which of them changed since the stream last named them.
class TavSdsGroupTable {
public:
    // Numbers the entries; once for the life of the table.
    void InitSDSGroupInfo()
    {
        for (uint32_t index = 0; index < m_entries.size(); index++)
            m_entries[index].id = FirstId + index;
        (*this)[TavSdsGroupPushConstants].flags = (*this)[TavSdsGroupDrawParam].flags = TavSdsFlagBit16;
    }

    // The ids and flags stay.
    void Reset()
    {
        for (TavSdsGroupEntry& entry : m_entries)
            entry = {.id = entry.id, .flags = entry.flags};
        m_immediate = {.flags = m_immediate.flags};
        m_dirtyMask = 0;
    }

    TavSdsGroupEntry& operator[](TavSdsGroupId id) { return m_entries[id - FirstId]; }
    const TavSdsGroupEntry& operator[](TavSdsGroupId id) const { return m_entries[id - FirstId]; }

    // Points at the scratch write of the latest push constants.
    TavSdsGroupEntry& Immediate() { return m_immediate; }

    void MarkDirty(TavSdsGroupId id) { m_dirtyMask |= Bit(id - FirstId); }
    void MarkClean(TavSdsGroupId id) { m_dirtyMask &= ~Bit(id - FirstId); }

    // Points a group at a new block and marks it.
    void Set(TavSdsGroupId id, uint64_t address, uint32_t count)
    {
        (*this)[id].address = address;
        (*this)[id].count = count;
        MarkDirty(id);
    }

    // The payload of one packet for all marked groups, by ascending id. Writing it clears the marks.
    bool IsDirty() const { return m_dirtyMask != 0; }
    uint32_t DirtyCount() const
    {
        // For a few bits this beats the library call that std::popcount is on a CPU without the instruction.
        uint32_t count = 0;
        for (uint32_t left = m_dirtyMask; left != 0; left &= left - 1)
            count++;
        return count;
    }
    void WriteDirtyEntries(Pm4Writer& out)
    {
        for (const uint32_t index : SetBits(std::exchange(m_dirtyMask, 0)))
            m_entries[index].Write(out);
    }

private:
    static constexpr uint32_t FirstId = TavSdsGroupPushConstants;

    std::array<TavSdsGroupEntry, TavSdsGroupVertexBuffers - FirstId + 1> m_entries = {};
    TavSdsGroupEntry m_immediate;
    uint32_t m_dirtyMask = 0;
};

constexpr uint32_t TavSdsGroupMaskAll = ~0u;

// The payload of Pm4OpSdsGroupMask while a subpass runs in this mode: bit n lets group n through. The mode is
// chosen after the draws are recorded, so they name the groups of every mode.
constexpr uint32_t DetermineSDSGroupMask(ZelRenderMode mode)
{
    switch (mode) {
    case ZelRenderMode::Direct: return ~(Bit(TavSdsGroupLrz) | Bit(TavSdsGroupRenderTargetsCopy));
    case ZelRenderMode::HwVizBinning: return ~(Bit(TavSdsGroupLrzWrite) | Bit(TavSdsGroupRenderTargets));
    default: return ~(Bit(TavSdsGroupLrz) | Bit(TavSdsGroupRenderTargets));
    }
}
