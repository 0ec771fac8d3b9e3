/*
 * Checks the registers that a Tav device programs once at its start, the values it derives from
 * settings, and which clear colours and depths qualify for a flag clear. The static state is
 * tested by its length and computed fields, and also by submitting the device's command stream and
 * reading the registers back. The device tests open a device with chosen settings first, and the
 * flag clear cases call plain functions without one.
 */
#include "backend/cmdstream/queue.h"
#include "backend/state/device.h"
#include "backend/state/resources/flag_clear.h"
#include "device/memory/chained_ib1_descriptors.h"
#include "support/device_fixture.h"

namespace {

class TavDeviceTest : public DriverTest {
protected:
    const TavDevice& Tav() const { return *AsTav(&Device()); }
    // Counts the current chunk, so it is the length of the whole stream as long as that fits in
    // one chunk.
    uint32_t StaticStreamWords() const { return Device().DeviceStream()->CurrentChunk()->confirmed; }
};

TEST_F(TavDeviceTest, TheStaticStreamSetsTheRegistersOfTheDefaultChip)
{
    Open({.settings = {{"CoreCount", "2"}, {"StaticWord24Bit6", "1"}, {"StaticWord27Bit1", "1"}}});
    EXPECT_EQ(StaticStreamWords(), 93u);

    // The list gets nothing but the buffers of the device stream, so the registers found
    // afterwards come from the static state. The wait must precede the reading, because a
    // submission can return before its work is done.
    auto* list = MakeObject<ZelChainedIb1Descriptors>({});
    ASSERT_EQ(list->AddChainedIb1Descs(Device().DeviceStream()->GetChainBufDescList()), ZelSuccess);
    ASSERT_EQ(FromHandle(Queue())->Submit(list), ZelSuccess);
    ASSERT_VK(vkQueueWaitIdle(Queue()));

    const uint32_t bank = Tav().Settings().HighestBankBit;
    const uint64_t borderColors = Tav().BorderColorMemory()->GpuAddress();
    // Compared as a whole map, so a register written without being listed fails just as a wrong
    // value does. The shift binds tighter than the or: a bank bit of 2 would make 0xcc6 0x40 | 4 =
    // 0x44 and 0xf02 0x444 | 0x100 = 0x544.
    GpuRegisters expected = {{0xe06, 3},
                             {0xe00, 128},
                             {0xcc6, 0x40 | bank << 1},
                             {0xcc4, 0x100000},
                             {0xd02, 0x5f},
                             {0xec2, 30},
                             {0xec0, 0x800},
                             {0xf02, 0x444 | bank << 7},
                             {0xe60, 0x800400},
                             {0xe95, 18},
                             {0xe38c, 0xffffffff},
                             {0xe388, 18},
                             {0xe3b0, 1},
                             {0xe091, 0x3ff00010},
                             {0xe092, 16},
                             {0xe4f0, 1},
                             {0xe706, Low32(borderColors)},
                             {0xe707, High32(borderColors)}};
    for (const uint32_t reg : {0xe01, 0xe42, 0xe62, 0xb7a, 0xef1, 0xef2, 0xe91, 0xe92, 0xe93, 0xe94, 0xe099, 0xe0a4,
                               0xe58a, 0xe58b, 0xe292, 0xe293, 0xe764})
        expected[reg] = 0;
    for (uint32_t reg = 0xe7c0; reg <= 0xe7dd; reg++)
        expected[reg] = 0;
    EXPECT_EQ(KrnControl::Registers(FromHandle(Queue())->Context()), expected);

    // The sixth descriptor is integer opaque white.
    std::array<uint32_t, 4> white = {};
    // Descriptors are 128 bytes apart, so index 5 starts at byte 640. Integer white is 1 in each
    // component, not the bits of 1.0f.
    ASSERT_TRUE(KrnControl::ReadMemory(borderColors + 5 * 128, white.data(), sizeof(white)));
    EXPECT_THAT(white, testing::Each(1u));
}

TEST_F(TavDeviceTest, SettingsShapeTheStaticState)
{
    Open({.settings = {{"PreemptionStyle", "0"},
                       {"WorkaroundOverride[10]", "2"},
                       {"CcuCacheMultiplier", "1"},
                       {"CcuCacheBytes", "32768"},
                       {"CcuCacheSize", "2"},
                       {"BufferAddressAlignment", "96"}}});
    EXPECT_EQ(StaticStreamWords(), 60u);
    // In units of 1024 bytes, the 8192 reserved bytes are 8 and the 32768 of CcuCacheBytes are 32,
    // the figures that appear in the two control words below.
    EXPECT_EQ(Tav().HwGmemReservedForCache(), 8192u);
    EXPECT_EQ(Tav().StaticState().rbCcuCntlDirect, 32u << 21);
    EXPECT_EQ(Tav().StaticState().rbCcuCntlBinning, (1024u - 8) << 21 | 2 << 19);
    EXPECT_EQ(Tav().StaticState().vpcModeCntlVizPass, 1u);
    // The setting need not be a power of two. State data gets 384, four times 96, while render
    // buffers get 96 itself.
    EXPECT_EQ(Tav().HwGetBufferAddressAlignment(ZelBufferManagedTypeStateData), 384u);
    EXPECT_EQ(Tav().HwGetBufferAddressAlignment(ZelBufferManagedTypeRender), 96u);
}

TEST_F(TavDeviceTest, EachQueueHasVisibilityStreamsOnlyWhenThePassIsOn)
{
    Open({.settings = {{"VizStreamSizeKb", "1"}}});
    const TavVizStreamInfo& info = AsTav(FromHandle(Queue(0)))->VizStreams();
    EXPECT_NE(info.memory, AsTav(FromHandle(Queue(1)))->VizStreams().memory);
    // Each stream takes its 1024 bytes plus 64, a stride of 1088, so sixteen of them end at 16 *
    // 1088 = 17408, where the size words begin. Those are four bytes each: stream 3 has its word
    // at 17408 + 12, and the zeroed range up to 17472 holds sixteen.
    EXPECT_EQ(info.addresses[15], info.memory->GpuAddress() + 15 * 1088);
    EXPECT_EQ(info.SizeWordAddress(3), info.memory->GpuAddress() + 17408 + 12);
    EXPECT_THAT(info.sizes, testing::Each(1024u));
    EXPECT_THAT(std::vector(info.memory->HostAddress() + 17408, info.memory->HostAddress() + 17472),
                testing::Each(std::byte{0}));

    Open({.settings = {{"DisableHwVizPass", "1"}}});
    // The queue is looked up again, since info belongs to a queue of the device opened before.
    EXPECT_EQ(AsTav(FromHandle(Queue()))->VizStreams().memory, nullptr);
}

TEST(FlagClearTest, OnlyBlackOrWhiteWithAnExtremeAlphaQualifies)
{
    constexpr uint32_t One = FloatBits(1.0f);
    constexpr uint32_t Half = FloatBits(0.5f);
    // The format decides how the colour words are read: 1 is white for a UINT format, where the
    // bits of 1.0f are not, and negative zero counts as black. Channels that the format lacks are
    // ignored, so R8G8 passes with halves in blue and alpha, and A8 looks at alpha alone.
    // R10G10B10A2 is refused even for black.
    const struct {
        _ZPXPIXELFORMAT format;
        std::array<uint32_t, 4> color;
        bool expected;
    } cases[] = {
        {ZPX_FORMAT_R8G8B8A8_UNORM, {One, One, One, 0}, true},
        {ZPX_FORMAT_R8G8B8A8_UNORM, {FloatBits(-0.0f), 0, 0, One}, true},
        {ZPX_FORMAT_R8G8B8A8_UNORM, {One, 0, One, One}, false},
        {ZPX_FORMAT_R8G8B8A8_UNORM, {0, 0, 0, Half}, false},
        {ZPX_FORMAT_R8G8_UNORM, {One, One, Half, Half}, true},
        {ZPX_FORMAT_A8_UNORM, {Half, 0, One, One}, true},
        {ZPX_FORMAT_R8G8B8A8_UINT, {1, 1, 1, 0}, true},
        {ZPX_FORMAT_R8G8B8A8_UINT, {One, One, One, 0}, false},
        {ZPX_FORMAT_NV12, {Half, Half, Half, Half}, true},
        {ZPX_FORMAT_R10G10B10A2_UNORM, {}, false},
        {ZPX_FORMAT_D32_FLOAT, {}, false},
    };
    for (const auto& [format, color, expected] : cases)
        EXPECT_EQ(TavIsColorFlagClearable(format, color), expected) << format << ' ' << color[0];

    // With D24S8 the stencil value and the last argument count too, so 254 or false is refused.
    // D32 ignores both: 7 and false pass, and depth 0.5 still fails.
    EXPECT_TRUE(TavIsDepthFlagClearable(ZPX_FORMAT_D24_UNORM_S8_UINT, 1.0f, 255, true));
    EXPECT_FALSE(TavIsDepthFlagClearable(ZPX_FORMAT_D24_UNORM_S8_UINT, 1.0f, 254, true));
    EXPECT_FALSE(TavIsDepthFlagClearable(ZPX_FORMAT_D24_UNORM_S8_UINT, 1.0f, 255, false));
    EXPECT_TRUE(TavIsDepthFlagClearable(ZPX_FORMAT_D32_FLOAT, 0.0f, 7, false));
    EXPECT_FALSE(TavIsDepthFlagClearable(ZPX_FORMAT_D32_FLOAT, 0.5f, 0, false));
}

} // namespace
