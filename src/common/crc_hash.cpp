#include "common/crc_hash.h"

#include <array>

namespace {

constexpr uint32_t Polynomial = 0x04C11DB7;

// One step shifts a byte in at the bottom and folds the byte shifted out at the top back in. After eight steps the
// eight bytes shifted in sit in the register untouched, and the register's bytes before them have each been folded
// away: Remainders[k][byte] is what the byte leaves when it started k bytes below the top of the four and the steps
// run on for eight bytes in all (k = 0 ... 3 for the register's bytes, 4 ... 7 for the first word's).
constexpr auto Remainders = [] {
    std::array<std::array<uint32_t, 256>, 8> tables = {};
    const auto step = [](uint32_t state) {
        for (int bit = 0; bit < 8; bit++)
            state = state << 1 ^ (state >> 31 ? Polynomial : 0);
        return state;
    };
    for (uint32_t byte = 0; byte < 256; byte++) {
        uint32_t remainder = step(byte << 24);
        for (int table = 7; table >= 0; table--) {
            tables[table][byte] = remainder;
            remainder = step(remainder);
        }
    }
    return tables;
}();

uint32_t BigEndianWord(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

uint32_t Fold(const std::array<uint32_t, 256>* tables, uint32_t word)
{
    return tables[0][word >> 24] ^ tables[1][word >> 16 & 0xff] ^ tables[2][word >> 8 & 0xff] ^ tables[3][word & 0xff];
}

} // namespace

// A plain shift-register CRC: the first four bytes seed the register, and no zero bytes are appended. Eight bytes at a
// time: the register and the first word fold away through tables, and the second word lands as it is.
uint32_t ZelCrcHash(const void* data, uint64_t size)
{
    constexpr uint64_t SeedBytes = sizeof(uint32_t);
    if (size < SeedBytes) return 0;

    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t state = ~BigEndianWord(bytes);
    uint64_t i = SeedBytes;
    for (; i + 8 <= size; i += 8)
        state =
            Fold(&Remainders[0], state) ^ Fold(&Remainders[4], BigEndianWord(bytes + i)) ^ BigEndianWord(bytes + i + 4);
    for (; i < size; i++)
        state = (state << 8 | bytes[i]) ^ Remainders[7][state >> 24];
    return ~state;
}
