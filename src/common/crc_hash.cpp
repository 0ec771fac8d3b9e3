#include "common/crc_hash.h"

#include <array>

namespace {

constexpr uint32_t Polynomial = 0x04C11DB7;

// What a top byte leaves in the register once it has been shifted out.
constexpr auto ByteRemainders = [] {
    std::array<uint32_t, 256> remainders = {};
    for (uint32_t byte = 0; byte < remainders.size(); byte++) {
        uint32_t remainder = byte << 24;
        for (int bit = 0; bit < 8; bit++)
            remainder = remainder << 1 ^ (remainder >> 31 ? Polynomial : 0);
        remainders[byte] = remainder;
    }
    return remainders;
}();

} // namespace

// A plain shift-register CRC: the first four bytes seed the register, and no zero bytes are appended.
uint32_t ZelCrcHash(const void* data, uint64_t size)
{
    constexpr uint64_t SeedBytes = sizeof(uint32_t);
    if (size < SeedBytes) return 0;

    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t seed = 0;
    for (uint64_t i = 0; i < SeedBytes; i++)
        seed = seed << 8 | bytes[i];

    uint32_t state = ~seed;
    for (uint64_t i = SeedBytes; i < size; i++)
        state = (state << 8 | bytes[i]) ^ ByteRemainders[state >> 24];
    return ~state;
}
