// What one validation gathers from the bound descriptor sets, and the packets that hand it to the GPU.
#pragma once

#include "backend/state/descriptors/descriptor_set.h"
#include "common/pm4.h"

constexpr uint32_t TavMaxUniformSlots = 16; // for each stage
constexpr uint32_t TavMaxStorageSlots = 64;

// By hardware slot.
struct TavDynamicOffsets {
    TavPerStage<std::array<uint32_t, TavMaxUniformSlots>> uniform = {};
    std::array<uint32_t, TavMaxStorageSlots> storage = {};
    bool anySet = false; // otherwise all are still 0
};

// Where blocks of textures or of samplers start: one for each stage or, in bindless mode, for each bound set.
struct TavDescriptorBases {
    TavPerStage<uint64_t> addresses; // only of the blocks in use
    TavPerStage<uint8_t> counts = {};
    uint8_t used = 0; // a bit for each block that has descriptors
    uint8_t usedCount = 0;

    void Set(uint32_t index, uint64_t address, uint32_t count)
    {
        if (count == 0) return;
        addresses[index] = address;
        counts[index] = static_cast<uint8_t>(count);
        used |= static_cast<uint8_t>(Bit(index));
        usedCount++;
    }
};

// These tables are large and mostly unused, so they are only zeroed as Use and Grow take them into use.

struct TavUniformSlots {
    uint32_t count;
    std::array<uint64_t, TavMaxUniformSlots> addresses;
    std::array<uint16_t, TavMaxUniformSlots> sizes; // 0 beyond the count

    void Grow(uint32_t newCount)
    {
        for (; count < newCount; count++)
            addresses[count] = 0;
    }
};

struct TavUniformBuffers {
    ZelShaderStageMask stages = 0; // those whose slots are in use
    TavPerStage<TavUniformSlots> slots;

    // The caller gives the stage at least one slot.
    TavUniformSlots& Use(ZelShaderStage stage)
    {
        if (!(stages & Bit(stage))) {
            stages |= Bit(stage);
            slots[stage].count = 0;
            slots[stage].sizes = {};
        }
        return slots[stage];
    }
};

struct TavStorageSlots {
    uint32_t count = 0;
    std::array<std::array<uint32_t, 4>, TavMaxStorageSlots> descriptors;
    std::array<uint64_t, TavMaxStorageSlots> sizeWords;
    std::array<uint64_t, TavMaxStorageSlots> addresses;

    void Grow(uint32_t newCount)
    {
        for (; count < newCount; count++) {
            descriptors[count] = {};
            sizeWords[count] = addresses[count] = 0;
        }
    }
};

struct TavBaseAddressDesc {
    TavDescriptorBases textures; // with input attachments in play, these are the attachment textures
    TavDescriptorBases samplers;
    TavUniformBuffers uniforms;
    TavStorageSlots storage;
};

// For each block, in the order of TavDescriptorBases, the header of a write to its pair of address registers.
struct TavDescAddrReg {
    TavPerStage<uint32_t> textures;
    TavPerStage<uint32_t> samplers;

    static const TavDescAddrReg& For(ZelPipelineType type, bool bindless);
};

struct TavUavHlsqInfo {
    Pm4StateBlock descriptorBlock;
    Pm4StateBlock sizeBlock;
    uint32_t offset = 0;
};

TavUavHlsqInfo GetUavHlsqInfo(ZelPipelineType type);

constexpr uint32_t TavShaderStageToOOBRamSlot(ZelShaderStage stage)
{
    switch (stage) {
    case ZelShaderStageTessControl: return 1;
    case ZelShaderStageTessEvaluation: return 2;
    case ZelShaderStageGeometry: return 3;
    case ZelShaderStageFragment: return 4;
    default: return 0;
    }
}

// Sizes are in words.

constexpr uint32_t SizeOfDescriptorsAddress(const TavDescriptorBases& bases)
{
    return bases.usedCount * Pm4Type4Size(2);
}
void WriteDescriptorsAddress(Pm4Writer& out, const TavDescriptorBases& bases, const TavPerStage<uint32_t>& headers);

constexpr uint32_t SizeOfTpRegs() { return ZelShaderStageCount * Pm4Type4Size(1); }
void WriteTpRegs(Pm4Writer& out, const TavDescriptorBases& textures);

// Uniform-buffer sizes have 16 bits, and are loaded four at a time.
constexpr uint32_t TavUniformSizesPerUnit = 4;
constexpr uint32_t TavUniformSizeWords(uint32_t count) { return AlignUp(count, TavUniformSizesPerUnit) / 2; }

uint32_t SizeOfWriteUniformDescriptors(const TavUniformBuffers& uniforms);
void WriteUniformBuffers(Pm4Writer& out, const TavUniformBuffers& uniforms);

uint32_t SizeOfStorageDescriptors(const TavStorageSlots& storage, bool withAddresses);
void WriteStorageDescriptors(Pm4Writer& out, ZelPipelineType type, const TavStorageSlots& storage, bool withAddresses);

// All packets of one validation, in parts that can each be a draw-state group. `desc` must outlive this.
class TavDescriptorPackets {
public:
    enum Part : uint32_t { Textures, AttachmentTextures, Samplers, UniformBuffers, Storage, PartCount };
    using Sizes = std::array<uint32_t, PartCount>;

    TavDescriptorPackets(const TavBaseAddressDesc& desc, TavDescriptorMask mask, ZelPipelineType type, bool bindless,
                         bool storageAddresses);

    uint32_t Size() const { return m_totalSize; }
    const Sizes& PartSizes() const { return m_sizes; }
    void Write(Pm4Writer& out) const;

private:
    void WriteTextures(Pm4Writer& out, const TavDescriptorBases& bases) const;

    const TavBaseAddressDesc& m_desc;
    const TavDescAddrReg& m_registers;
    ZelPipelineType m_type;
    bool m_bindless;
    bool m_storageAddresses;
    Sizes m_sizes = {};
    uint32_t m_totalSize = 0;
};

// With textures or attachment textures, not both.
constexpr uint32_t TavMaxSizeOfPacketsWithoutStorage =
    SizeOfTpRegs() + ZelShaderStageCount * (2 * Pm4Type4Size(2) + Pm4LoadStateSize(2 * TavMaxUniformSlots) +
                                            Pm4LoadStateSize(TavUniformSizeWords(TavMaxUniformSlots)));

// Where an attachment lies in GMEM while a bin is rendered.
struct TavGmemTexture {
    uint64_t address = 0;
    uint32_t pitch = 0; // bytes
    uint32_t binWidth = 0;
    uint32_t binHeight = 0;
    bool tiledTail = false;
};

// Makes an input attachment's descriptor read from GMEM. Doing so again gives the same words.
void RedirectTextureToGmem(TavTextureEntry& entry, const TavGmemTexture& gmem);
