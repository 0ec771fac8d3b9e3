// Named constants: values that only the driver knows, in a uniform buffer of their own for each stage.

#include "backend/cmdstream/command_buffer.h"
#include "backend/state/shaders/program.h"
#include "core/recording/passes/frame_buffer.h"
#include "device/memory/mem_obj.h"

namespace {

// A shader divides by a bin dimension with a multiplication and this shift.
constexpr uint32_t BinShift(uint32_t dimension) { return Log2Floor(dimension) + 16; }

// The reciprocal of the dimension, scaled by the shift and rounded up. For 96 the shift is 22 and
// the result 43691: 191 * 43691 >> 22 is 1 and 192 * 43691 >> 22 is 2. The cap first applies at
// 32768, where rounding up still gives 65536. The dimension must not be zero.
constexpr uint32_t BinMultiplier(uint32_t dimension)
{
    return Low32(DivRoundUp(std::min<uint64_t>(Bit64(BinShift(dimension)), INT32_MAX), dimension));
}

const ZelRenderingLayout* LayoutOf(const ZelActivePass& pass, uint32_t subpass)
{
    return pass.frameBuffer ? &pass.frameBuffer->Layout(subpass) : nullptr;
}

std::array<uint32_t, 4> BinPositionConstants(const ZelActivePass& pass, uint32_t subpass)
{
    const ZelRenderingLayout* layout = LayoutOf(pass, subpass);
    if (!layout || !pass.trueMultipass || !layout->IsBinned()) return {-1u, -1u, 2, 2};

    const uint32_t width = layout->binning.binWidth;
    const uint32_t height = layout->binning.binHeight;
    // The sizes are negated modulo 2^32, 96 becoming 0xFFFFFFA0, so that a 32-bit addition in the
    // shader subtracts them.
    return {-width, -height, BinMultiplier(width), BinMultiplier(height)};
}

std::array<uint32_t, 2> BinShiftConstants(const ZelActivePass& pass, uint32_t subpass)
{
    // A shift is of use only with the multiplier made from the same dimension: 22 belongs to the
    // 43691 of a bin 96 wide.
    const ZelRenderingLayout* layout = LayoutOf(pass, subpass);
    return {BinShift(layout ? layout->binning.binWidth : 0), BinShift(layout ? layout->binning.binHeight : 0)};
}

} // namespace

void TavCommandBuffer::FinalizeNamedConstantDescriptors(const TavProgram& program, TavBaseAddressDesc& desc)
{
    for (const ZelShaderStage stage : ZelStagesIn(ZelAllShaderStages)) {
        const ZelNamedConstBlock& constants = program.NamedConstants(ZelProgram::GetResourceHwShaderFromStage(stage));
        if (constants.size == 0) continue;

        const uint32_t count = static_cast<uint16_t>(DivRoundUp(constants.size, sizeof(uint32_t)));
        // The size is rounded up to whole words, 10 bytes taking 3. If there is no space, the
        // stages not yet reached are left without a block.
        uint32_t* words = StateStream().GetSpace(count);
        if (!words) return;
        std::fill_n(words, count, 0u);

        // Read right after GetSpace, as it belongs to the space just taken. The CPU fills the
        // block through words, the GPU copies into it through this address.
        const uint64_t address = StateStream().ReservedGpuAddress();
        for (const ZelNamedConstEntry& entry : constants.entries)
            WriteNamedConstantToUbo(std::as_writable_bytes(std::span(words, count)), address, entry);

        TavUniformSlots& slots = desc.uniforms.Use(stage);
        // The slot must exist before it is indexed below.
        slots.Grow(ZelcConstantNamedBlock + 1);
        slots.addresses[ZelcConstantNamedBlock] = address;
        slots.sizes[ZelcConstantNamedBlock] = static_cast<uint16_t>(constants.size);
    }
}

// The block starts out zeroed.
void TavCommandBuffer::WriteNamedConstantToUbo(std::span<std::byte> block, uint64_t blockAddress,
                                               const ZelNamedConstEntry& entry)
{
    if (entry.offset >= block.size()) return;
    const uint64_t address = blockAddress + entry.offset;

    // A value that runs past the block is cut off: 16 bytes at offset 8 of a 16-byte block store
    // their first 8.
    const auto store = [&](const auto& value) {
        std::memcpy(&block[entry.offset], &value, std::min(sizeof(value), block.size() - entry.offset));
    };
    // An indirect address of zero marks a direct draw, whose value is known now. Otherwise the GPU
    // copies the word from the record, and the binning stream gets a copy of its own because its
    // draws read the block too.
    const auto storeDrawParam = [&](uint32_t value, uint32_t word) {
        if (m_draw.indirectAddress == 0) return store(value);
        const uint64_t source = m_draw.IndirectBasesAddress() + word * sizeof(uint32_t);
        InsertNamedConstantCopy(ActiveStreamType(), address, source, 1);
        if (DuplicatesForBinning()) InsertNamedConstantCopy(ZelBufferManagedTypeBinning, address, source, 1);
    };
    const auto sharedMemoryAddress = [this] {
        return Device().CsSharedMemory() ? Device().CsSharedMemory()->GpuAddress() : 0;
    };

    // A kind with no case here leaves its words at zero.
    switch (entry.kind) {
    case ZelcNamedCoordTransform: return store(std::array{1.0f, 0.0f, 0.0f, -1.0f});
    case ZelcNamedCoordOffset: return store(std::array{0u, 0u});
    case ZelcNamedDepthRange:
    case ZelcNamedZeroOne: return store(std::array{0.0f, 1.0f});
    case ZelcNamedOne: return store(1.0f);
    case ZelcNamedArrayLengths: return store(m_runtimeArrayLengths);
    case ZelcNamedSharedMemoryAddressLow: return store(Low32(sharedMemoryAddress()));
    case ZelcNamedSharedMemoryAddress: return store(sharedMemoryAddress());
    case ZelcNamedFirstVertex: return storeDrawParam(static_cast<uint32_t>(m_draw.firstVertex), 0);
    case ZelcNamedFirstInstance: return storeDrawParam(m_draw.firstInstance, 1);
    case ZelcNamedBinPosition: return store(BinPositionConstants(Pass(), SubpassIndex()));
    case ZelcNamedBinShift: return store(BinShiftConstants(Pass(), SubpassIndex()));
    case ZelcNamedBaseWorkgroup: return store(m_dispatch.base);
    case ZelcNamedWorkgroupCount:
        if (!m_dispatch.indirect) return store(m_dispatch.groups);
        // One copy is enough, since dispatches go into the active stream alone.
        return InsertNamedConstantCopy(ActiveStreamType(), address, m_dispatch.indirectAddress,
                                       m_dispatch.groups.size());
    }
}

// For values that lie in an indirect record, which only the GPU can read at the right time.
void TavCommandBuffer::InsertNamedConstantCopy(ZelBufferManagedType type, uint64_t to, uint64_t from, uint32_t words)
{
    {
        // The inner scope ends this reservation before InsertCacheInvalidate adds to the same
        // stream. Three words are copied from offsets 0, 4 and 8.
        ZelReservation out = Stream(type).Reserve(words * Pm4MemCopySize + Pm4Type7Size(0));
        for (uint32_t offset = 0; offset < words * sizeof(uint32_t); offset += sizeof(uint32_t))
            out.MemCopy(0, to + offset, from + offset);
        out.Op(Pm4Op12);
    }
    // This has to follow the copies; ahead of them, a cache could take in the old words again.
    InsertCacheInvalidate(type, 0, 0);
}
