// Fixed-size sets of bits, which start clear. One is either a member of its owner or an object made by Create.
#pragma once

#include "common/int_math.h"
#include "platform/object.h"

#include <cassert>
#include <span>

// Packs BitCount flags into 32-bit words, so BitCount must be a multiple of 32. Set and Clear are
// plain read-modify-write steps on a word: threads that change different bits of the same word
// still need a lock.
template <uint32_t BitCount>
class ZelBitField final : public ZelObject {
public:
    static constexpr uint32_t Size = BitCount;

    struct CreateData {
        const ZelAllocatorStack* allocator = nullptr;
        ZelSystemAllocationScope scope = ZelScopeObject;
        ZelBitField* result = nullptr;
    };

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelBitField>(data); }
    // For a set that is a member: no allocator is attached, as its owner holds the storage.
    ZelBitField() : ZelObject(ZelObjectType::Internal, nullptr, ZelScopeLibrary) {}
    explicit ZelBitField(const CreateData& data) : ZelObject(ZelObjectType::Internal, data.allocator, data.scope) {}
    ZelResult Init(const CreateData&) { return ZelSuccess; }

    // So that a drop which asks first never frees a set that is a member of another object.
    bool IsObjImmediateFree() override { return false; }

    bool Test(uint32_t index) const { return (m_words[WordOf(index)] & MaskOf(index)) != 0; }
    void Set(uint32_t index) { m_words[WordOf(index)] |= MaskOf(index); }
    void Clear(uint32_t index) { m_words[WordOf(index)] &= ~MaskOf(index); }
    // Leaves no stray bits beyond BitCount, because the last word is always a full one.
    void SetAll() { m_words.fill(~0u); }
    void ClearAll() { m_words.fill(0); }

    // A range may cross words: first 30 and count 4 set bits 30 and 31 of word 0 and bits 0 and 1
    // of word 1. A count of 0 changes nothing.
    void SetRange(uint32_t first, uint32_t count)
    {
        for (uint32_t i = 0; i < count; i++)
            Set(first + i);
    }

    ZelBitField& operator|=(const ZelBitField& other)
    {
        for (uint32_t i = 0; i < WordCount; i++)
            m_words[i] |= other.m_words[i];
        return *this;
    }

    // A live view: writes through it change the set, and it must not outlive the object.
    std::span<uint32_t> Words() { return m_words; }
    std::span<const uint32_t> Words() const { return m_words; }

private:
    static constexpr uint32_t WordBits = 32;
    static constexpr uint32_t WordCount = BitCount / WordBits;
    static_assert(IsAligned(BitCount, WordBits));

    // Index 37 is bit 5 of word 1.
    static uint32_t WordOf(uint32_t index)
    {
        assert(index < BitCount);
        return index / WordBits;
    }
    static uint32_t MaskOf(uint32_t index) { return Bit(index % WordBits); }

    std::array<uint32_t, WordCount> m_words = {};
};

using ZelBitField32 = ZelBitField<32>;
using ZelBitField64 = ZelBitField<64>;
using ZelBitField512 = ZelBitField<512>;
