// Draw state reaches the GPU as groups: blocks of register writes in memory, which it loads before a draw once a
// set-draw-state packet has named them.
#pragma once

#include "common/pm4.h"
#include "common/set_bits.h"
#include "platform/settings/setting_enums.h"

#include <array>
#include <cassert>
#include <cstring>
#include <span>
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

// Kept as the words by which a packet names the group, so that writing it is one copy.
class TavSdsGroupEntry {
public:
    static constexpr uint32_t Size = 3; // words of the packet's payload

    TavSdsGroupEntry() = default;
    explicit TavSdsGroupEntry(TavSdsGroupId id) : m_words{0, Field<24, 28>(id), 0, 0} {}

    bool HasFlag(TavSdsGroupFlags flag) const { return (m_words[First] & flag) != 0; }
    void SetFlag(TavSdsGroupFlags flag, bool on)
    {
        m_words[First] = on ? m_words[First] | flag : m_words[First] & ~flag;
    }

    bool HasWords() const { return GetField<0, 15>(m_words[First]) != 0; }
    void PointAt(uint64_t address, uint32_t words)
    {
        // The count is the low half of the group word, on a host that is little-endian as the GPU is.
        static_assert(std::endian::native == std::endian::little);
        const auto count = static_cast<uint16_t>(words);
        std::memcpy(&m_words[First], &count, sizeof(count));
        std::memcpy(&m_words[First + 1], &address, sizeof(address));
    }

    void Write(Pm4Writer& out) const { out.Copy(std::span(m_words).last<Size>()); }

private:
    friend class TavSdsGroupTable;

    // The entry whose bytes are at `entry`, written at `next` as one copy of four words, the first of which lands
    // on the word before `next`: the previous entry's last, or the packet's header. Only the table, which writes
    // the entries of a packet from the last to the first and then the header, knows that those words come after.
    static void WriteReachingBack(const std::byte* entry, uint32_t* next)
    {
        std::memcpy(next - 1, entry, sizeof(m_words));
    }

    // Padded to a power of two, so that an entry is one copy and its place in a table one shift. The padding leads,
    // so that the copy of an entry never reaches past the packet.
    static constexpr uint32_t First = 1;
    std::array<uint32_t, Size + 1> m_words = {};
};

constexpr uint32_t TavSizeOfSetDrawState(uint32_t groups) { return Pm4Type7Size(groups * TavSdsGroupEntry::Size); }

inline void TavWriteSetDrawState(Pm4Writer& out, std::span<const TavSdsGroupEntry> entries)
{
    out.BeginOp(Pm4OpSetDrawState, static_cast<uint32_t>(entries.size()) * TavSdsGroupEntry::Size);
    for (const TavSdsGroupEntry& entry : entries)
        entry.Write(out);
}

inline void TavWriteSetDrawState(Pm4Writer& out, const TavSdsGroupEntry& entry)
{
    TavWriteSetDrawState(out, {&entry, 1});
}

// The most words that a ready packet has: a pipeline's names its ten streams.
constexpr uint32_t TavMaxReadyPacketSize = TavSizeOfSetDrawState(TavSdsGroupDepthBias);

// Copies a ready packet of `Words` words into room of its size. The size is fixed when the packet is made, so that
// the copy is that many words in 16-byte pieces, the last of which may write again words of the one before, with no
// test of the size. Nothing is written past the packet.
using TavPacketCopy = void (*)(uint32_t* to, const uint32_t* from);
template <uint32_t Words>
void TavCopyPacketOf(uint32_t* to, const uint32_t* from)
{
    using Piece = uint32_t __attribute__((vector_size(16), aligned(4), may_alias));
    constexpr uint32_t PieceWords = sizeof(Piece) / sizeof(uint32_t);
    if constexpr (Words == 0) {
        // An empty packet may have no words to copy from at all.
    } else if constexpr (Words < PieceWords) {
        std::memcpy(to, from, Words * sizeof(uint32_t));
    } else {
        const auto copy = [to, from](uint32_t at) {
            *reinterpret_cast<Piece*>(to + at) = *reinterpret_cast<const Piece*>(from + at);
        };
        [&copy]<uint32_t... Piece>(std::integer_sequence<uint32_t, Piece...>) { (copy(Piece * PieceWords), ...); }
        (std::make_integer_sequence<uint32_t, Words / PieceWords>{});
        if constexpr (Words % PieceWords != 0) copy(Words - PieceWords);
    }
}

// The copy for a packet of that size, at most TavMaxReadyPacketSize.
inline TavPacketCopy TavPacketCopyOfSize(uint32_t words)
{
    static constexpr auto Copies = []<uint32_t... Words>(std::integer_sequence<uint32_t, Words...>)
    {
        return std::array<TavPacketCopy, sizeof...(Words)>{&TavCopyPacketOf<Words>...};
    }
    (std::make_integer_sequence<uint32_t, TavMaxReadyPacketSize + 1>{});
    assert(words < Copies.size());
    return Copies[words];
}

// The groups of one draw stream, and which of them changed since the stream last named them.
class TavSdsGroupTable {
public:
    // Numbers the entries; once for the life of the table.
    void InitSDSGroupInfo()
    {
        for (uint32_t index = 0; index < m_entries.size(); index++)
            m_entries[index] = TavSdsGroupEntry(TavSdsGroupId{FirstId + index});
        (*this)[TavSdsGroupPushConstants].SetFlag(TavSdsFlagBit16, true);
        (*this)[TavSdsGroupDrawParam].SetFlag(TavSdsFlagBit16, true);
    }

    // The ids and flags stay.
    void Reset()
    {
        for (TavSdsGroupEntry& entry : m_entries)
            entry.PointAt(0, 0);
        m_immediate.PointAt(0, 0);
        m_dirtyMask = 0;
    }

    TavSdsGroupEntry& operator[](TavSdsGroupId id) { return m_entries[id - FirstId]; }
    const TavSdsGroupEntry& operator[](TavSdsGroupId id) const { return m_entries[id - FirstId]; }

    // Points at the scratch write of the latest push constants.
    TavSdsGroupEntry& Immediate() { return m_immediate; }

    void MarkDirty(TavSdsGroupId id) { m_dirtyMask |= MarkOf(id); }
    void MarkClean(TavSdsGroupId id) { m_dirtyMask &= ~MarkOf(id); }

    // Several groups at once: a mask of MarkOf.
    static constexpr uint32_t MarkOf(TavSdsGroupId id)
    {
        // Only the table's own groups have a mark, so that no mark lies above that of the last.
        assert(id >= FirstId && id - FirstId < EntryCount);
        return Bit(id - FirstId);
    }
    void ClearMarks(uint32_t marks) { m_dirtyMask &= ~marks; }

    // Points a group at a new block and marks it.
    void Set(TavSdsGroupId id, uint64_t address, uint32_t count)
    {
        (*this)[id].PointAt(address, count);
        MarkDirty(id);
    }

    // For the descriptor groups, which are flagged while they have no words, and named only once in that state.
    void SetNonEmpty(TavSdsGroupId id, uint64_t address, uint32_t count)
    {
        (*this)[id].SetFlag(TavSdsFlagEmpty, false);
        Set(id, address, count);
    }
    void SetEmpty(TavSdsGroupId id)
    {
        if ((*this)[id].HasFlag(TavSdsFlagEmpty)) return;
        (*this)[id].SetFlag(TavSdsFlagEmpty, true);
        Set(id, 0, 0);
    }

    bool IsDirty() const { return m_dirtyMask != 0; }

    // One packet for all marked groups, by ascending id, into the room that `getSpace` gives for the words that it
    // is asked for, or nowhere when it gives null. Clears the marks.
    template <typename GetSpace>
    void WriteDirtyGroups(GetSpace getSpace)
    {
        // Taken before any word is written, as those words might alias the mask.
        const uint32_t marked = std::exchange(m_dirtyMask, 0);
        if (marked != m_walk.marks) [[unlikely]]
            PlanWalk(marked);
        if (uint32_t* packet = getSpace(m_walk.size)) m_walk.write(*this, packet);
    }

private:
    static constexpr uint32_t FirstId = TavSdsGroupPushConstants;
    static constexpr uint32_t EntryCount = TavSdsGroupVertexBuffers - FirstId + 1;

    // The packet of `Count` entries, which lie at the byte offsets of the kept walk. The entries go from the last to
    // the first, as each one's copy writes over the word before it, which the one before it then writes again; the
    // header comes last, over what the first one's copy left there.
    using WritePacket = void (*)(const TavSdsGroupTable& table, uint32_t* packet);
    template <uint32_t Count>
    static void WritePacketOf(const TavSdsGroupTable& table, uint32_t* packet)
    {
        if constexpr (Count != 0) {
            const auto* entries = reinterpret_cast<const std::byte*>(table.m_entries.data());
            uint32_t* const payload = packet + 1;
            [&]<uint32_t... Index>(std::integer_sequence<uint32_t, Index...>)
            {
                constexpr uint32_t Last = Count - 1;
                (TavSdsGroupEntry::WriteReachingBack(entries + table.m_walk.order[Last - Index],
                                                     payload + (Last - Index) * TavSdsGroupEntry::Size),
                 ...);
            }
            (std::make_integer_sequence<uint32_t, Count>{});
        }
        *packet = Pm4Type7(Pm4OpSetDrawState, Count * TavSdsGroupEntry::Size);
    }
    static constexpr auto Writes = []<uint32_t... Count>(std::integer_sequence<uint32_t, Count...>)
    {
        return std::array<WritePacket, sizeof...(Count)>{&WritePacketOf<Count>...};
    }
    (std::make_integer_sequence<uint32_t, EntryCount + 1>{});

    // The packet of one set of marks: its size, its entries as they lie in the table, and the writer for that many.
    // A table keeps that of its latest marks, for in steady recording a draw marks the same groups as the one before.
    struct Walk {
        uint32_t marks = 0;
        uint32_t size = TavSizeOfSetDrawState(0);
        WritePacket write = Writes[0];
        std::array<uint16_t, EntryCount> order = {}; // byte offsets into the table, lowest first
    };

    [[gnu::noinline]] void PlanWalk(uint32_t marks)
    {
        // Every mark lies below Bit(EntryCount), as MarkOf checks, and every entry one stride past the one before.
        static_assert(sizeof(TavSdsGroupEntry) == sizeof(TavSdsGroupEntry::m_words));
        uint32_t count = 0;
        for (uint32_t rest = marks; rest != 0; rest &= rest - 1)
            m_walk.order[count++] = static_cast<uint16_t>(std::countr_zero(rest) * sizeof(TavSdsGroupEntry));
        m_walk.marks = marks;
        m_walk.size = TavSizeOfSetDrawState(count);
        m_walk.write = Writes[count];
    }

    std::array<TavSdsGroupEntry, EntryCount> m_entries = {};
    TavSdsGroupEntry m_immediate;
    uint32_t m_dirtyMask = 0;
    Walk m_walk;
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
