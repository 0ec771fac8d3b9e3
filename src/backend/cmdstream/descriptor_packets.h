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
    TavPerStage<uint64_t> addresses = {};
    TavPerStage<uint32_t> counts = {};
    uint32_t used = 0; // a bit for each block that has descriptors
    uint32_t usedCount = 0;

    void Set(uint32_t index, uint64_t address, uint32_t count)
    {
        if (count == 0) return;
        addresses[index] = address;
        counts[index] = count;
        used |= Bit(index);
        usedCount++;
    }
};

// These two tables are large and mostly unused, so their slots are only zeroed as Grow takes them into use.

struct TavUniformSlots {
    uint32_t count = 0;
    std::array<uint64_t, TavMaxUniformSlots> addresses;
    std::array<uint16_t, TavMaxUniformSlots> sizes;

    void Grow(uint32_t newCount)
    {
        for (; count < newCount; count++) {
            addresses[count] = 0;
            sizes[count] = 0;
        }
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
    TavPerStage<TavUniformSlots> uniforms;
    TavStorageSlots storage;
};

// The first register of each block's address pair, in the order of TavDescriptorBases.
struct TavDescAddrReg {
    std::span<const TavReg> textures;
    std::span<const TavReg> samplers;

    static TavDescAddrReg For(ZelPipelineType type, bool bindless);
};

struct TavUavHlsqInfo {
    Pm4StateBlock descriptorBlock;
    Pm4StateBlock sizeBlock;
    uint32_t offset = 0;
};

TavUavHlsqInfo GetUavHlsqInfo(ZelPipelineType type);
uint32_t TavShaderStageToOOBRamSlot(ZelShaderStage stage);

// Sizes are in words.

constexpr uint32_t SizeOfDescriptorsAddress(const TavDescriptorBases& bases)
{
    return bases.usedCount * Pm4Type4Size(2);
}
void WriteDescriptorsAddress(Pm4Writer& out, const TavDescriptorBases& bases, std::span<const TavReg> registers);

constexpr uint32_t SizeOfTpRegs() { return ZelShaderStageCount * Pm4Type4Size(1); }
void WriteTpRegs(Pm4Writer& out, const TavDescriptorBases& textures);

uint32_t SizeOfWriteUniformDescriptors(const TavPerStage<TavUniformSlots>& uniforms);
void WriteUniformBuffers(Pm4Writer& out, const TavPerStage<TavUniformSlots>& uniforms);

uint32_t SizeOfStorageDescriptors(const TavStorageSlots& storage, bool withAddresses);
void WriteStorageDescriptors(Pm4Writer& out, ZelPipelineType type, const TavStorageSlots& storage, bool withAddresses);

// All packets of one validation, in parts that can each be a draw-state group. `desc` must outlive this.
class TavDescriptorPackets {
public:
    enum Part : uint32_t { Textures, AttachmentTextures, Samplers, UniformBuffers, Storage, PartCount };

    TavDescriptorPackets(const TavBaseAddressDesc& desc, TavDescriptorMask mask, ZelPipelineType type, bool bindless,
                         bool storageAddresses);

    uint32_t Size() const { return m_totalSize; }
    uint32_t Size(uint32_t part) const { return m_sizes[part]; }
    void Write(Pm4Writer& out) const;

private:
    void WriteTextures(Pm4Writer& out, const TavDescriptorBases& bases) const;

    const TavBaseAddressDesc& m_desc;
    ZelPipelineType m_type;
    bool m_bindless;
    bool m_storageAddresses;
    bool m_hasAttachments;
    std::array<uint32_t, PartCount> m_sizes = {};
    uint32_t m_totalSize = 0;
};

// The uniform-buffer packets of the latest validation that needed nothing else. As long as no set is bound, every
// further pipeline with the same stages needs the same words again.
struct TavUniformPacketCache {
    ZelShaderStageMask stages = 0; // 0: empty
    uint32_t size = 0;
    std::array<uint32_t, 2 * 64> words;
};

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
