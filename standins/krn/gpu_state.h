// What load-state and scratch-write packets leave in the GPU, decoded once into records of the stand-in's own: the
// constant file of each shader stage, the uniform-buffer tables, the storage descriptors, and the scratch memory that
// the command processor's driver constants come from. Units read these records; none of them decodes a packet.
#pragma once

#include "krn/gpu_memory.h"

#include <array>
#include <map>
#include <optional>
#include <span>
#include <vector>

using GpuVec4 = std::array<uint32_t, 4>;

// The first payload word of a load-state packet and the two that follow it, by the positions that the constant,
// descriptor and table loads share.
struct GpuLoadHeader {
    uint32_t destination = 0; // bits 0-15: a vec4, a slot or a table unit
    uint32_t source = 0;      // bits 16-17: GpuLoadSource
    uint32_t block = 0;       // bits 18-21
    uint32_t units = 0;       // bits 22-31
    uint64_t from = 0;        // the second and third words: the type in the low bits, and where the data is

    static GpuLoadHeader Decode(std::span<const uint32_t> payload);
};

enum GpuLoadSource : uint32_t { GpuFromPacket = 0, GpuFromScratch = 1, GpuFromMemory = 2, GpuFromUniformBuffer = 3 };

// The state blocks, by number.
constexpr uint32_t GpuBlockPixelTextures = 4;
constexpr uint32_t GpuBlockGraphicsUniforms = 6; // the uniform-buffer table of the graphics stages
constexpr uint32_t GpuBlockComputeUniforms = 7;  // that of the compute stage
constexpr uint32_t GpuBlockVertex = 8;
constexpr uint32_t GpuBlockPixel = 12;
constexpr uint32_t GpuBlockCompute = 13;
constexpr uint32_t GpuBlockGraphicsStorage = 14;
constexpr uint32_t GpuBlockComputeStorage = 15;

// A storage slot as its three loads leave it: the descriptor's first four words, its size word and its address.
struct GpuStorageSlot {
    std::optional<GpuVec4> descriptor;
    std::optional<uint64_t> sizeWord; // buffers: the range in bits 16-47; images: bytes, format, width, height, depth
    std::optional<uint64_t> address;

    uint32_t BufferRange() const { return static_cast<uint32_t>(sizeWord.value_or(0) >> 16); }
};

// A uniform buffer of a stage.
struct GpuUniformSlot {
    std::optional<uint64_t> address;
    std::optional<uint16_t> size; // bytes
};

// One uniform-buffer table, of the graphics stages or of the compute stage: addresses by address unit, sizes by
// size (four to a unit).
struct GpuUniformTable {
    std::map<uint32_t, uint64_t> addresses;
    std::map<uint32_t, uint16_t> sizes;
};

class GpuState {
public:
    static constexpr uint32_t ScratchVec4s = 64;

    // A load-state packet. Memory and scratch sources are read as it runs; a uniform-buffer source waits for the
    // work that it is loaded for (LoadUniformWindows), as the tables that it reads may come after it. Faults on a
    // load that reaches outside live memory. Gives false for a load that no record here keeps (the blit draws'
    // textures and programs), which the caller keeps as it will.
    bool Load(const GpuMemory& memory, std::span<const uint32_t> payload);
    // Carries out the loads from uniform buffers since the last call, in order, at the start of a draw or dispatch.
    void LoadUniformWindows(const GpuMemory& memory);
    // A scratch-write packet: the destination word, then the words.
    void WriteScratch(std::span<const uint32_t> payload);

    // The vec4 of a stage's constant file, if anything loaded it.
    const GpuVec4* Constant(uint32_t block, uint32_t vec4) const;
    const std::map<uint32_t, GpuVec4>& Constants(uint32_t block) const;
    const GpuStorageSlot* Storage(uint32_t block, uint32_t slot) const;
    // Uniform buffer `slot` of a stage block.
    GpuUniformSlot Uniform(uint32_t stageBlock, uint32_t slot) const;

private:
    void LoadConstants(uint32_t block, uint32_t destination, std::span<const GpuVec4> vec4s);
    void LoadUniformTable(uint32_t block, uint32_t type, uint32_t destination, uint32_t units,
                          std::span<const uint32_t> data);
    void LoadStorage(uint32_t block, uint32_t type, uint32_t destination, uint32_t units,
                     std::span<const uint32_t> data);
    std::optional<std::vector<GpuVec4>> ReadUniformWindow(const GpuMemory& memory, uint32_t stageBlock, uint64_t from,
                                                          uint32_t units) const;

    std::map<uint32_t, std::map<uint32_t, GpuVec4>> m_constants; // by block, then vec4
    std::map<uint32_t, GpuUniformTable> m_uniforms;              // by table block
    std::map<uint32_t, std::map<uint32_t, GpuStorageSlot>> m_storage;
    std::array<GpuVec4, ScratchVec4s> m_scratch{};
    std::vector<GpuLoadHeader> m_windows; // loads from uniform buffers that wait for their work
};
