/*
 * Checks validate_surface_metadata against a metadata block built from raw bytes, so that the
 * layout is pinned by numbers and not by the struct under test. An intact block must give 0. Then
 * each fault damages a fresh block, or the UUIDs that the caller passes, and must turn the answer
 * into -1.
 */
#include <korvia_utils.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

namespace {

// The four fields fill the end of the block without a gap: 5432 + 16 = 5448, + 16 = 5464, + 4 =
// 5468, + 4 = 5472.
constexpr size_t BlockSize = 5472;
constexpr size_t DeviceUuidAt = 5432;
constexpr size_t DriverUuidAt = 5448;
constexpr size_t SizeWordAt = 5464;
constexpr size_t MagicAt = 5468;

// A block laid out by hand, byte by byte, as another driver would leave it at the end of shared memory.
struct HandMadeBlock {
    HandMadeBlock()
    {
        // The two UUIDs share no byte value, so a check that mixed them up would refuse the intact
        // block.
        for (uint8_t i = 0; i < 16; i++) {
            deviceUuid[i] = static_cast<uint8_t>(0x10 + i);
            driverUuid[i] = static_cast<uint8_t>(0xA0 + i);
        }
        std::memcpy(&bytes[DeviceUuidAt], deviceUuid.data(), 16);
        std::memcpy(&bytes[DriverUuidAt], driverUuid.data(), 16);
        // Little-endian words: 60 15 00 00 is 0x1560, the block's size of 5472, and the magic
        // follows it.
        const uint8_t tail[] = {0x60, 0x15, 0x00, 0x00, 0x7A, 0xDA, 0x5C, 0xDE};
        std::memcpy(&bytes[SizeWordAt], tail, sizeof(tail));
        bytes[0] = 0x60; // a size, and other layout words that the check does not read
        bytes[12] = 28;
    }

    int Validate() const
    {
        return validate_surface_metadata(reinterpret_cast<const surface_metadata*>(bytes.data()), deviceUuid.data(),
                                         driverUuid.data());
    }

    alignas(8) std::array<uint8_t, BlockSize> bytes = {};
    std::array<uint8_t, 16> deviceUuid;
    std::array<uint8_t, 16> driverUuid;
};

TEST(KorviaUtilsTest, ABlockIsAcceptedExactlyWhenItCarriesTheCallersUuidsItsSizeAndItsMagic)
{
    EXPECT_EQ(HandMadeBlock().Validate(), 0);

    // First and last bytes are hit, so a comparison that stops short is noticed.
    const std::function<void(HandMadeBlock&)> faults[] = {
        [](HandMadeBlock& block) { block.bytes[DeviceUuidAt] ^= 1; },
        [](HandMadeBlock& block) { block.bytes[DeviceUuidAt + 15] ^= 0x80; },
        [](HandMadeBlock& block) { block.bytes[DriverUuidAt] ^= 1; },
        [](HandMadeBlock& block) { block.bytes[DriverUuidAt + 15] ^= 0x80; },
        [](HandMadeBlock& block) { block.deviceUuid[7] ^= 4; },
        [](HandMadeBlock& block) { block.driverUuid[7] ^= 4; },
        [](HandMadeBlock& block) { block.bytes[SizeWordAt] = 0x5F; },
        [](HandMadeBlock& block) { block.bytes[SizeWordAt + 3] = 1; },
        [](HandMadeBlock& block) { block.bytes[MagicAt] = 0x7B; },
        [](HandMadeBlock& block) { block.bytes[MagicAt + 3] = 0xDF; },
    };
    for (const auto& fault : faults) {
        HandMadeBlock block;
        fault(block);
        EXPECT_EQ(block.Validate(), -1) << &fault - faults;
    }
}

} // namespace
