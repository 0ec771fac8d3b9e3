/*
 * Compares the command words that a descriptor record turns into with words worked out by hand,
 * and checks how a texture entry is rewritten to read from gmem. The packet tests start from
 * DirtyRecord, fill in a few slots and pass the record with a content mask to Packets. A garbage
 * slot that is read without having been set then shows in the output. Packets also checks that the
 * size announced beforehand is exactly the number of words written.
 */
#include "backend/cmdstream/descriptor_packets.h"

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using Words = std::vector<uint32_t>;

struct Options {
    ZelPipelineType type = ZelPipelineTypeGraphics;
    bool bindless = false;
    bool storageAddresses = false;
};

Words Packets(const TavBaseAddressDesc& desc, TavDescriptorMask mask, const Options& options = {})
{
    const TavDescriptorPackets packets(desc, mask, options.type, options.bindless, options.storageAddresses);
    Words words(packets.Size());
    Pm4Writer out(words);
    packets.Write(out);
    EXPECT_EQ(out.Position(), words.data() + words.size());
    return words;
}

// The unused slots of a record on the stack hold anything.
TavBaseAddressDesc DirtyRecord()
{
    TavBaseAddressDesc desc;
    for (TavUniformSlots& slots : desc.uniforms.slots) {
        // The count is garbage as well: after Use and Grow(1) the uniform buffer test expects one
        // buffer, so the 9 must not survive.
        slots.count = 9;
        slots.addresses.fill(~0ull);
        slots.sizes.fill(0xffff);
    }
    desc.textures.addresses.fill(~0ull);
    desc.samplers.addresses.fill(~0ull);
    desc.storage.descriptors.fill({~0u, ~0u, ~0u, ~0u});
    desc.storage.sizeWords.fill(~0ull);
    desc.storage.addresses.fill(~0ull);
    return desc;
}

TEST(DescriptorPackets, EachStageLoadsItsUniformBuffersIntoItsOwnShare)
{
    // The graphics stages lie 0x14 apart for addresses and 4 apart for sizes, in the order vertex,
    // tessellation control, tessellation evaluation, geometry, fragment. Fragment, the fifth, gets
    // 4 * 0x14 = 0x50 and 4 * 4 = 0x10.
    const std::tuple<ZelShaderStage, uint32_t, uint32_t> cases[] = {
        {ZelShaderStageVertex, 0x580000, 0x580000},         {ZelShaderStageFragment, 0x580050, 0x580010},
        {ZelShaderStageGeometry, 0x58003c, 0x58000c},       {ZelShaderStageTessControl, 0x580014, 0x580004},
        {ZelShaderStageTessEvaluation, 0x580028, 0x580008}, {ZelShaderStageCompute, 0x5c0000, 0x5c0000},
    };
    for (const auto& [stage, addressControl, sizeControl] : cases) {
        TavBaseAddressDesc desc = DirtyRecord();
        TavUniformSlots& slots = desc.uniforms.Use(stage);
        slots.Grow(1);
        slots.addresses[0] = 0x5'0000'1000;
        slots.sizes[0] = 0x300;
        EXPECT_THAT(Packets(desc, TavContentUniformBuffers),
                    ElementsAre(0x70b08005, addressControl, 2, 0, 0x1000, 5, 0x70b08005, sizeControl, 1, 0, 0x300, 0));
        EXPECT_EQ(Packets(desc, TavContentAnyStorage | TavContentSamplers), Words{});
    }
}

TEST(DescriptorPackets, StorageValuesArePaddedToPairs)
{
    TavBaseAddressDesc desc = DirtyRecord();
    // Growing to 3 skips slots 0 and 1, which must come out as zeros and not as garbage. Three
    // 64-bit addresses fill 6 words and are padded to 8.
    desc.storage.Grow(3);
    desc.storage.descriptors[2] = {1, 2, 3, 4};
    desc.storage.sizeWords[2] = 0x6'0000'0005;
    desc.storage.addresses[2] = 0x8'0000'0007;

    const Words expected = {
        0x70b0000b, 0x13c0000, 2, 0, 0, 0, 0, 0, 7, 8, 0, 0,             // addresses
        0x70b0800f, 0x0fc0000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, // descriptors
        0x70b0000b, 0x13c0000, 1, 0, 0, 0, 0, 0, 5, 6, 0, 0,             // size words
    };
    EXPECT_EQ(Packets(desc, TavContentStorageImages, {.type = ZelPipelineTypeCompute, .storageAddresses = true}),
              expected);

    // Without storage addresses the first packet of 12 words is gone, which leaves 16 + 12 = 28,
    // and word 1 belongs to the descriptors.
    const Words graphics = Packets(desc, TavContentStorageBuffers);
    ASSERT_EQ(graphics.size(), 28u);
    EXPECT_EQ(graphics[1], 0x0f80000u);
}

TEST(DescriptorPackets, BasesGoToTheRegistersOfTheStageOrOfTheSet)
{
    TavBaseAddressDesc desc = DirtyRecord();
    desc.textures.Set(1, 0x2'0000'4000, 3);
    desc.samplers.Set(1, 0x2'0000'40c0, 1);
    const auto pair = [](uint32_t reg) { return Pm4Type4(TavReg{reg}, 2); };
    constexpr TavDescriptorMask Mask = TavContentTextures | TavContentSamplers;

    EXPECT_THAT(Packets(desc, Mask), ElementsAre(pair(0xe75e), 0x4000, 2, 0x48e70001, 0, 0x48e75001, 3, 0x48e70301, 0,
                                                 0x40e70101, 0, 0x40e70201, 0, 0x40e75101, 0, pair(0xe75a), 0x40c0, 2));
    EXPECT_THAT(Packets(desc, Mask, {.bindless = true}), ElementsAre(pair(0xe71a), 0x4000, 2, pair(0xe710), 0x40c0, 2));
    EXPECT_THAT(Packets(desc, Mask | TavContentInputAttachments, {.type = ZelPipelineTypeCompute, .bindless = true}),
                ElementsAre(pair(0xe778), 0, 0, pair(0xe778), 0x4000, 2, pair(0xe76e), 0x40c0, 2));
}

TEST(DescriptorPackets, RedirectingATextureToGmemTwiceSwapsItsChannelsOnce)
{
    // In octal each digit is one select, the first channel's last.
    const uint32_t swizzles[] = {03210, 03012, 02103, 00123};
    for (uint32_t swap = 0; swap < 4; swap++) {
        // The redirection has to start from viewWord0, which it leaves alone, and not from
        // words[0]. With swap 1, 03210 becomes 03012, and a second exchange on that result would
        // bring back 03210.
        TavTextureEntry entry = {.viewWord0 = swap << 30 | 03210 << 4 | 0x7};
        entry.words.fill(~0u);
        entry.words[0] = entry.viewWord0;

        const TavGmemTexture gmem = {.address = 0x1'0010'4000, .pitch = 0x180, .binWidth = 96, .binHeight = 32};
        RedirectTextureToGmem(entry, gmem);
        RedirectTextureToGmem(entry, gmem);
        // The ones show which bits are kept: word 1 takes 96 | 32 << 15 = 0x100060 below its top
        // two bits, word 2 takes 0x180 << 7 = 0xc000, and word 6 is untouched.
        EXPECT_THAT(Words(entry.words.begin(), entry.words.begin() + 7),
                    ElementsAre(swap << 30 | swizzles[swap] << 4 | 0x6, 0xc0100060, 0xf000c000, 0xe7ffffff, 0x0010403f,
                                0xfffe0001, ~0u));
    }
}

} // namespace
