/*
 * Turns load packets into records keyed by block and slot. Load decodes the header, gathers the
 * words from the packet, memory or scratch, and stores them over whatever the same keys held
 * before; other keys keep their values. A uniform-buffer source is queued as a bare header, and
 * LoadUniformWindows reads it through the address and size tables as they stand at that call.
 * Scratch has no such delay, so WriteScratch has to run before the load that copies from it.
 */
#include "krn/gpu_state.h"

#include "common/int_math.h"
#include "krn/gpu_fault.h"

#include <cstring>
#include <utility>

namespace {

constexpr uint32_t WordSize = sizeof(uint32_t);
constexpr uint32_t Vec4Bytes = 16;

// Types of the data of a load, by block.
constexpr uint32_t ConstantsType = 1;
constexpr uint32_t UniformSizesType = 1;
constexpr uint32_t UniformAddressesType = 2;
constexpr uint32_t StorageDescriptorsType = 0;
constexpr uint32_t StorageSizesType = 1;
constexpr uint32_t StorageAddressesType = 2;

// The graphics stages share one table: each owns 20 addresses and 16 sizes of it, in block order (vertex,
// tessellation control, tessellation evaluation, geometry, pixel).
constexpr uint32_t GraphicsUniformAddresses = 20;
constexpr uint32_t GraphicsUniformSizes = 16;

bool IsStageBlock(uint32_t block) { return block >= GpuBlockVertex && block <= GpuBlockCompute; }
bool IsUniformTable(uint32_t block) { return block == GpuBlockGraphicsUniforms || block == GpuBlockComputeUniforms; }
bool IsStorage(uint32_t block) { return block == GpuBlockGraphicsStorage || block == GpuBlockComputeStorage; }

// The words that one unit of a load carries.
uint32_t UnitWords(uint32_t block, uint32_t type)
{
    if (IsStageBlock(block)) return 4;
    if (IsUniformTable(block)) return 2; // an address, or four 16-bit sizes
    // A storage type other than the descriptor counts as two words, even one that LoadStorage has
    // no case for.
    if (IsStorage(block)) return type == StorageDescriptorsType ? 4 : 2;
    return 0;
}

uint64_t Wide(std::span<const uint32_t> data, size_t at) { return Make64(data[at], data[at + 1]); }

} // namespace

// The payload must have at least three words, whatever the source. For example, a control word of
// 0x00e20004 gives destination 4, source 2 (memory), block 8 (vertex) and 3 units.
GpuLoadHeader GpuLoadHeader::Decode(std::span<const uint32_t> payload)
{
    const uint32_t control = payload[0];
    return {.destination = GetField<0, 15>(control),
            .source = GetField<16, 17>(control),
            .block = GetField<18, 21>(control),
            .units = GetField<22, 31>(control),
            .from = Make64(payload[1], payload[2])};
}

bool GpuState::Load(const GpuMemory& memory, std::span<const uint32_t> payload)
{
    const GpuLoadHeader header = GpuLoadHeader::Decode(payload);
    // Scratch sources name a vec4 from bit 6; the others keep the type in the low four bits.
    const uint32_t type = static_cast<uint32_t>(header.from & (header.source == GpuFromScratch ? 0x3f : 0xf));
    const uint32_t unitWords = UnitWords(header.block, type);
    // Leaving here, before any record or the queue is touched, lets the caller handle the packet
    // itself. It also keeps a zero `unitWords` away from the division below.
    if (unitWords == 0 || (IsStageBlock(header.block) && type != ConstantsType)) return false;

    std::vector<uint32_t> data;
    switch (header.source) {
    case GpuFromPacket: {
        const auto words = payload.subspan(3);
        // The packet may carry fewer words than its units call for. With 3 units of 4 words and 10
        // words present, 10 are copied and the division below rounds down to 2 whole units.
        data.assign(words.begin(), words.begin() + std::min<size_t>(words.size(), header.units * unitWords));
        break;
    }
    case GpuFromMemory: data = memory.ReadWords(header.from & ~uint64_t{0xf}, header.units * unitWords); break;
    case GpuFromScratch: {
        const uint64_t first = header.from >> 6;
        // Scratch is copied in whole vec4s, so data with two-word units takes this fault too.
        // `first` is 64 bits wide, which keeps the sum from wrapping for a large `from`.
        if (unitWords != 4 || first + header.units > ScratchVec4s)
            throw GpuFault{GpuFormat("load of %u units from scratch vec4 %llu, beyond its %u vec4s", header.units,
                                     static_cast<unsigned long long>(first), ScratchVec4s)};
        for (uint32_t i = 0; i < header.units; i++)
            data.insert(data.end(), m_scratch[first + i].begin(), m_scratch[first + i].end());
        break;
    }
    case GpuFromUniformBuffer:
        if (!IsStageBlock(header.block)) throw GpuFault{"load from a uniform buffer into a table"};
        m_windows.push_back(header);
        return true;
    }
    const uint32_t units = static_cast<uint32_t>(data.size() / unitWords);
    if (units == 0) return true; // a load of nothing leaves every record as it was

    if (IsStageBlock(header.block)) {
        std::vector<GpuVec4> vec4s(units);
        std::memcpy(vec4s.data(), data.data(), units * Vec4Bytes);
        LoadConstants(header.block, header.destination, vec4s);
    } else if (IsUniformTable(header.block)) {
        LoadUniformTable(header.block, type, header.destination, units, data);
    } else {
        LoadStorage(header.block, type, header.destination, units, data);
    }
    return true;
}

void GpuState::LoadUniformWindows(const GpuMemory& memory)
{
    // The queue is emptied before the first read, so an exception partway drops the remaining
    // loads instead of repeating them at the next call. Where two windows overlap in the constant
    // file, the later one wins.
    for (const GpuLoadHeader& header : std::exchange(m_windows, {})) {
        // Without an address nothing is loaded: a program that reads these constants faults.
        if (const auto window = ReadUniformWindow(memory, header.block, header.from, header.units))
            LoadConstants(header.block, header.destination, *window);
    }
}

// The words go to scratch memory from the vec4 that bits 22-31 of the destination name.
void GpuState::WriteScratch(std::span<const uint32_t> payload)
{
    const uint32_t first = GetField<22, 31>(payload[0]) * 4;
    const auto words = payload.subspan(1);
    // The check comes before the first store, so a faulting packet leaves scratch unchanged. The
    // last vec4 may be filled in part: 6 words at vec4 2 start at word 8 and end halfway through
    // vec4 3.
    if (first + words.size() > ScratchVec4s * 4)
        throw GpuFault{GpuFormat("scratch write of %zu words at vec4 %u, beyond its %u vec4s", words.size(), first / 4,
                                 ScratchVec4s)};
    for (size_t i = 0; i < words.size(); i++)
        m_scratch[(first + i) / 4][(first + i) % 4] = words[i];
}

void GpuState::LoadConstants(uint32_t block, uint32_t destination, std::span<const GpuVec4> vec4s)
{
    auto& constants = m_constants[block];
    for (size_t i = 0; i < vec4s.size(); i++)
        constants[destination + static_cast<uint32_t>(i)] = vec4s[i];
}

// Addresses take one unit each from slot `destination`; sizes four to a unit, from slot 4 x `destination`.
void GpuState::LoadUniformTable(uint32_t block, uint32_t type, uint32_t destination, uint32_t units,
                                std::span<const uint32_t> data)
{
    GpuUniformTable& table = m_uniforms[block];
    if (type == UniformAddressesType) {
        for (uint32_t i = 0; i < units; i++)
            table.addresses[destination + i] = Wide(data, 2 * i);
    } else if (type == UniformSizesType) {
        // Even sizes sit in the low half of a word, odd ones in the high half. One unit at
        // destination 4 sets sizes 16 to 19, the first four of the second graphics stage.
        for (uint32_t i = 0; i < units * 4; i++)
            table.sizes[4 * destination + i] = static_cast<uint16_t>(data[i / 2] >> (16 * (i % 2)));
    }
}

void GpuState::LoadStorage(uint32_t block, uint32_t type, uint32_t destination, uint32_t units,
                           std::span<const uint32_t> data)
{
    auto& slots = m_storage[block];
    for (uint32_t i = 0; i < units; i++) {
        // A load sets one field and leaves the other two, so the three loads of a slot can come in
        // any order.
        GpuStorageSlot& slot = slots[destination + i];
        switch (type) {
        case StorageDescriptorsType:
            slot.descriptor = {data[4 * i], data[4 * i + 1], data[4 * i + 2], data[4 * i + 3]};
            break;
        case StorageSizesType: slot.sizeWord = Wide(data, 2 * i); break;
        case StorageAddressesType: slot.address = Wide(data, 2 * i); break;
        default: break;
        }
    }
}

GpuUniformSlot GpuState::Uniform(uint32_t stageBlock, uint32_t slot) const
{
    const bool isCompute = stageBlock == GpuBlockCompute;
    const auto table = m_uniforms.find(isCompute ? GpuBlockComputeUniforms : GpuBlockGraphicsUniforms);
    if (!IsStageBlock(stageBlock) || table == m_uniforms.end()) return {};
    // For the pixel block, 12 - 8 gives stage 4, whose addresses start at 80 and sizes at 64. The
    // block check above keeps this subtraction from wrapping.
    const uint32_t stage = isCompute ? 0 : stageBlock - GpuBlockVertex;
    GpuUniformSlot uniform;
    if (const auto found = table->second.addresses.find(stage * GraphicsUniformAddresses + slot);
        found != table->second.addresses.end())
        uniform.address = found->second;
    if (const auto found = table->second.sizes.find(stage * GraphicsUniformSizes + slot);
        found != table->second.sizes.end())
        uniform.size = found->second;
    return uniform;
}

// The window of the buffer in uniform slot k (bits 16-31 of `from`) from its vec4 in bits 4-15; what lies beyond the
// buffer's size reads as zero. None when the slot has no address.
std::optional<std::vector<GpuVec4>> GpuState::ReadUniformWindow(const GpuMemory& memory, uint32_t stageBlock,
                                                                uint64_t from, uint32_t units) const
{
    const uint32_t slot = GetField<16, 31>(Low32(from));
    const uint32_t first = GetField<4, 15>(Low32(from));
    const GpuUniformSlot uniform = Uniform(stageBlock, slot);
    if (!uniform.address) return std::nullopt;
    std::vector<GpuVec4> vec4s(units, GpuVec4{});
    // A buffer with an address but no size counts as empty: the window is all zeros and no memory
    // is read.
    const uint64_t size = uniform.size.value_or(0);
    for (uint32_t i = 0; i < units; i++) {
        const uint64_t offset = uint64_t{first + i} * Vec4Bytes;
        // Words are tested one at a time, so a buffer can end inside a vec4. With size 40, the
        // vec4 at offset 32 gets two words from memory and keeps zeros in the last two.
        for (uint32_t c = 0; c < 4; c++)
            if (offset + (c + 1) * WordSize <= size) vec4s[i][c] = memory.LoadWord(*uniform.address + offset + c * 4);
    }
    return vec4s;
}

// The pointer goes into the map, whose entries stay in place as others are added, but a later load
// of the same vec4 changes the value behind it.
const GpuVec4* GpuState::Constant(uint32_t block, uint32_t vec4) const
{
    const auto constants = m_constants.find(block);
    if (constants == m_constants.end()) return nullptr;
    const auto found = constants->second.find(vec4);
    return found != constants->second.end() ? &found->second : nullptr;
}

const std::map<uint32_t, GpuVec4>& GpuState::Constants(uint32_t block) const
{
    static const std::map<uint32_t, GpuVec4> none;
    const auto found = m_constants.find(block);
    return found != m_constants.end() ? found->second : none;
}

// A slot that is found may still lack some of its fields, so callers have to check the ones they
// use.
const GpuStorageSlot* GpuState::Storage(uint32_t block, uint32_t slot) const
{
    const auto slots = m_storage.find(block);
    if (slots == m_storage.end()) return nullptr;
    const auto found = slots->second.find(slot);
    return found != slots->second.end() ? &found->second : nullptr;
}
