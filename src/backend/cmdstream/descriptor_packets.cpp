/*
 * Turns the addresses, counts and sizes that one validation gathered into the packets that load
 * them, for graphics or compute, bindless or not. The constructor of TavDescriptorPackets sizes
 * each part that the mask asks for, the caller makes room for the total, and Write fills exactly
 * that many words. So each size function has to agree with its writer word for word, and the
 * gathered data must not change between the two steps. Packet headers come from tables built at
 * compile time, which leaves lookups and copies for run time. RedirectTextureToGmem stands apart:
 * it edits a texture descriptor in place.
 */
#include "backend/cmdstream/descriptor_packets.h"

#include "common/make_table.h"
#include "common/set_bits.h"
#include "core/objects/shaders/stage_range.h"

namespace {

using enum TavReg;

constexpr TavPerStage<uint32_t> BaseHeaders(const TavPerStage<TavReg>& bases)
{
    return MakeTable<ZelShaderStageCount>([&](uint32_t index) { return Pm4Type4(bases[index], 2); });
}

// Four sets, each with a pair of registers for its 64-bit address, hence the steps of 2. The table
// has a place for each of the six stages, and the last two are left without a register here, so a
// bindless block index must stay below 4.
constexpr TavPerStage<uint32_t> BindlessHeaders(TavReg first)
{
    return BaseHeaders({first, first + 2, first + 4, first + 6});
}

// Indexed by stage, so the order here and in TextureCounts has to be that of ZelShaderStage. The
// compute entry is in the same table, which is why For looks at the pipeline type only in bindless
// mode.
constexpr TavDescAddrReg StageBases = {
    BaseHeaders({VsTextureBase, FsTextureBase, GsTextureBase, TcsTextureBase, TesTextureBase, CsTextureBase}),
    BaseHeaders({VsSamplerBase, FsSamplerBase, GsSamplerBase, TcsSamplerBase, TesSamplerBase, CsSamplerBase}),
};
constexpr TavDescAddrReg GraphicsSetBases = {BindlessHeaders(BindlessTextureBase),
                                             BindlessHeaders(BindlessSamplerBase)};
constexpr TavDescAddrReg ComputeSetBases = {BindlessHeaders(CsBindlessTextureBase),
                                            BindlessHeaders(CsBindlessSamplerBase)};

constexpr TavPerStage<TavReg> TextureCounts = {VsTextureCount,  FsTextureCount,  GsTextureCount,
                                               TcsTextureCount, TesTextureCount, CsTextureCount};

constexpr auto GraphicsUniformBlock = Pm4StateBlock{6};
constexpr auto ComputeUniformBlock = Pm4StateBlock{7};
constexpr auto ComputeStorageBlock = Pm4StateBlock{15};
constexpr auto UniformSizes = Pm4StateType{1};
constexpr auto UniformAddresses = Pm4StateType{2};

// The graphics stages share one table of addresses and one of sizes. These are a stage's shares, in load units.
constexpr uint32_t UniformAddressStride = 20;
// A unit holds four sizes, so 4 units are enough for the 16 slots of a stage; an address takes a
// unit of its own. The fragment stage, with share 4, has its addresses at 4 * 20 = 80 and its
// sizes at 4 * 4 = 16.
constexpr uint32_t UniformSizeStride = 4;

// The 64-bit values of storage slots are loaded two at a time.
constexpr uint32_t StorageValueWords(uint32_t count) { return AlignUp(count, 2) * 2; }

// The two packets that load a stage's uniform buffers, less their data.
struct UniformLoads {
    uint32_t addressHeader, addressControl;
    uint32_t sizeHeader, sizeControl;
    uint32_t totalWords;
};

constexpr UniformLoads UniformLoadsOf(ZelShaderStage stage, uint32_t count)
{
    const Pm4StateBlock block = stage == ZelShaderStageCompute ? ComputeUniformBlock : GraphicsUniformBlock;
    const uint32_t share = TavShaderStageToOOBRamSlot(stage);
    // With 5 buffers, the addresses take 10 words in 5 units, and the sizes, rounded up to 8 of 16
    // bits, take 4 words in 2 units.
    const uint32_t addressPacket = Pm4LoadStateSize(2 * count);
    const uint32_t sizePacket = Pm4LoadStateSize(TavUniformSizeWords(count));
    const Pm4LoadStateControl addresses = {.offset = share * UniformAddressStride, .block = block, .units = count};
    const Pm4LoadStateControl sizes = {
        .offset = share * UniformSizeStride, .block = block, .units = DivRoundUp(count, TavUniformSizesPerUnit)};

    // A packet's header does not count itself, hence the - 1.
    return {Pm4Type7(Pm4OpLoadState, addressPacket - 1), addresses.Pack(), Pm4Type7(Pm4OpLoadState, sizePacket - 1),
            sizes.Pack(), addressPacket + sizePacket};
}

// By stage and by count.
constexpr auto UniformLoadTable = MakeTable<ZelShaderStageCount>([](uint32_t stage) {
    // One more than the slots, because a count runs from 0 to 16 inclusive.
    return MakeTable<TavMaxUniformSlots + 1>(
        [=](uint32_t count) { return UniformLoadsOf(ZelShaderStage{stage}, count); });
});

void WriteStageUniformBuffers(Pm4Writer& out, ZelShaderStage stage, const TavUniformSlots& slots)
{
    const uint32_t count = slots.count;
    const UniformLoads& loads = UniformLoadTable[stage][count];

    out.Words(loads.addressHeader, loads.addressControl, UniformAddresses, 0);
    for (uint32_t slot = 0; slot < count; slot++)
        out.Copy(&slots.addresses[slot], 2);

    out.Words(loads.sizeHeader, loads.sizeControl, UniformSizes, 0);
    // Copies whole groups of four, so 5 buffers also send the sizes of slots 5 to 7. Those must be
    // 0, which Use sees to by clearing the sizes when a stage comes into use.
    for (uint32_t slot = 0; slot < count; slot += TavUniformSizesPerUnit)
        out.Copy(&slots.sizes[slot], TavUniformSizeWords(TavUniformSizesPerUnit));
}

void WriteStorageValues(Pm4Writer& out, Pm4StateBlock block, Pm4StateType type, const uint64_t* values, uint32_t count)
{
    // Three values make 8 words in 4 units: 6 are copied and the last 2 filled with 0, so that
    // nothing from beyond the count is sent.
    const uint32_t words = StorageValueWords(count);
    out.BeginLoadState({.block = block, .units = words / 2}, type, words);
    out.Copy(values, 2 * count);
    out.Fill(words - 2 * count, 0);
}

// GMEM holds the components unswapped, so the swizzle has to make up for the view's swap.
TPL1_TP_TEXMEM_OBJ_0 WithSwapInSwizzle(TPL1_TP_TEXMEM_OBJ_0 word0)
{
    constexpr uint32_t Sources[4][4] = {{0, 1, 2, 3}, {2, 1, 0, 3}, {3, 0, 1, 2}, {3, 2, 1, 0}};
    const TavSwizzle selects = word0.swizzle;
    const auto& from = Sources[word0.swap];
    // Swap 0 changes nothing; swap 2 gives selects 3, 0, 1, 2.
    word0.swizzle = {selects[from[0]], selects[from[1]], selects[from[2]], selects[from[3]]};
    return word0;
}

// The fields of words 1 to 5 that GMEM replaces, all ones.
constexpr TavTextureDescriptor GmemFields = {.width = ~0u,
                                             .height = ~0u,
                                             .minLineOffset = ~0u,
                                             .word2Bits4To6 = ~0u,
                                             .pitch = ~0u,
                                             .tiledTail = true,
                                             .flagBuffer = true,
                                             .planeAddresses = {~uint64_t{0}}};

} // namespace

const TavDescAddrReg& TavDescAddrReg::For(ZelPipelineType type, bool bindless)
{
    if (!bindless) return StageBases;
    return type == ZelPipelineTypeCompute ? ComputeSetBases : GraphicsSetBases;
}

TavUavHlsqInfo GetUavHlsqInfo(ZelPipelineType type)
{
    const Pm4StateBlock block = type == ZelPipelineTypeCompute ? ComputeStorageBlock : Pm4StateBlock::StorageImages;
    return {.descriptorBlock = block, .sizeBlock = block};
}

void WriteDescriptorsAddress(Pm4Writer& out, const TavDescriptorBases& bases, const TavPerStage<uint32_t>& headers)
{
    // Goes by the bits in `used`, because the addresses of the other blocks may never have been
    // set. The size function counts the same blocks through usedCount.
    for (const uint32_t index : SetBits(bases.used))
        out.Words(headers[index], Pm4Address{bases.addresses[index]});
}

void WriteTpRegs(Pm4Writer& out, const TavDescriptorBases& textures)
{
#pragma GCC unroll 6
    // Stages without textures are written too, with a count of 0, so that no count from an earlier
    // binding lives on. This also makes the size a constant.
    for (uint32_t stage = 0; stage < ZelShaderStageCount; stage++)
        out.Reg(TextureCounts[stage], textures.counts[stage]);
}

uint32_t SizeOfWriteUniformDescriptors(const TavUniformBuffers& uniforms)
{
    uint32_t size = 0;
    for (const ZelShaderStage stage : ZelStagesIn(uniforms.stages))
        size += UniformLoadTable[stage][uniforms.slots[stage].count].totalWords;
    return size;
}

void WriteUniformBuffers(Pm4Writer& out, const TavUniformBuffers& uniforms)
{
    for (const ZelShaderStage stage : ZelStagesIn(uniforms.stages))
        WriteStageUniformBuffers(out, stage, uniforms.slots[stage]);
}

uint32_t SizeOfStorageDescriptors(const TavStorageSlots& storage, bool withAddresses)
{
    // The writer has no such check and would still emit its packets, so it must not be called for
    // a count of 0; TavDescriptorPackets::Write goes by the part's size.
    if (storage.count == 0) return 0;
    const uint32_t values = Pm4LoadStateSize(StorageValueWords(storage.count));
    return (withAddresses ? values : 0) + Pm4LoadStateSize(4 * storage.count) + values;
}

void WriteStorageDescriptors(Pm4Writer& out, ZelPipelineType type, const TavStorageSlots& storage, bool withAddresses)
{
    const TavUavHlsqInfo info = GetUavHlsqInfo(type);
    const uint32_t count = storage.count;
    if (withAddresses) {
        WriteStorageValues(out, info.descriptorBlock, Pm4StateType::StorageAddress, storage.addresses.data(), count);
    }
    out.BeginLoadState({.offset = info.offset, .block = info.descriptorBlock, .units = count},
                       Pm4StateType::StorageLayout, 4 * count);
    out.Copy(storage.descriptors.data(), 4 * count);
    WriteStorageValues(out, info.sizeBlock, Pm4StateType::StorageFormat, storage.sizeWords.data(), count);
}

[[gnu::flatten]] TavDescriptorPackets::TavDescriptorPackets(const TavBaseAddressDesc& desc, TavDescriptorMask mask,
                                                            ZelPipelineType type, bool bindless, bool storageAddresses)
    : m_desc(desc), m_registers(TavDescAddrReg::For(type, bindless)), m_type(type), m_bindless(bindless),
      m_storageAddresses(storageAddresses)
{
    // Both texture parts get this size, since Write emits the same blocks twice when both are
    // asked for.
    const uint32_t texturesSize = SizeOfDescriptorsAddress(desc.textures) + (bindless ? 0 : SizeOfTpRegs());
    if (mask & TavContentTextures) m_sizes[Textures] = texturesSize;
    if (mask & TavContentInputAttachments) m_sizes[AttachmentTextures] = texturesSize;
    if (mask & TavContentSamplers) m_sizes[Samplers] = SizeOfDescriptorsAddress(desc.samplers);
    if (mask & TavContentUniformBuffers) m_sizes[UniformBuffers] = SizeOfWriteUniformDescriptors(desc.uniforms);
    if (mask & TavContentAnyStorage) m_sizes[Storage] = SizeOfStorageDescriptors(desc.storage, storageAddresses);

#pragma GCC unroll 5
    for (const uint32_t size : m_sizes)
        m_totalSize += size;
}

[[gnu::flatten]] void TavDescriptorPackets::Write(Pm4Writer& room) const
{
    // A cursor that nobody else can see stays in a register.
    uint32_t* words = room.Skip(m_totalSize);
    // No room, no packets: nothing has been written at this point.
    if (!words) return;
    Pm4ExactWriter out(words, m_totalSize);

    // With input attachments the bases belong to the second part, which overrides the null ones of the first.
    const TavDescriptorBases& textures = m_desc.textures;
    // Same counts and same blocks with addresses of 0, so this part is as long as the one that
    // overrides it.
    if (m_sizes[Textures] != 0 && m_sizes[AttachmentTextures] != 0)
        WriteTextures(out, {.addresses = {}, .counts = textures.counts, .used = textures.used});
    if (m_sizes[Textures] != 0 || m_sizes[AttachmentTextures] != 0) WriteTextures(out, textures);
    if (m_sizes[Samplers] != 0) WriteDescriptorsAddress(out, m_desc.samplers, m_registers.samplers);
    if (m_sizes[UniformBuffers] != 0) WriteUniformBuffers(out, m_desc.uniforms);
    if (m_sizes[Storage] != 0) WriteStorageDescriptors(out, m_type, m_desc.storage, m_storageAddresses);
}

void TavDescriptorPackets::WriteTextures(Pm4Writer& out, const TavDescriptorBases& bases) const
{
    WriteDescriptorsAddress(out, bases, m_registers.textures);
    // In bindless mode a block is a set and not a stage, so there is no count for a stage to
    // write, and the constructor leaves out the room for it.
    if (!m_bindless) WriteTpRegs(out, bases);
}

void RedirectTextureToGmem(TavTextureEntry& entry, const TavGmemTexture& gmem)
{
    // Starts from the saved viewWord0 and not from words[0], which may already hold a redirected
    // swizzle; swapping that again would undo or garble it.
    TPL1_TP_TEXMEM_OBJ_0 word0 = WithSwapInSwizzle(TPL1_TP_TEXMEM_OBJ_0::Unpack(entry.viewWord0));
    word0.tile = TavTileCode::Gmem;
    const TavTextureDescriptor inGmem = {.width = gmem.binWidth,
                                         .height = gmem.binHeight,
                                         .pitch = gmem.pitch,
                                         .tiledTail = gmem.tiledTail, // and no flag buffer
                                         .planeAddresses = {gmem.address}};
    constexpr auto Mask = GmemFields.Words();
    const auto values = inGmem.Words();
    TavTexMemObj& words = entry.words;
    words[0] = word0.Pack();
    // Clears the fields that GMEM replaces, then puts in the new ones: 0xABCD with mask 0x00FF and
    // value 0x0012 becomes 0xAB12. Fields in the mask that inGmem does not name, such as
    // minLineOffset, end up 0. Word 0 was rebuilt above, and words past 5 stay as they are.
    for (uint32_t i = 1; i <= 5; i++)
        words[i] = (words[i] & ~Mask[i]) | values[i];
}
