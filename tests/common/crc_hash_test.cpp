#include "common/crc_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CrcHashTest, MatchesTheValuesThatCacheFilesHold)
{
    const std::pair<std::string, uint32_t> cases[] = {
        {"", 0},
        {"abc", 0},
        {"abcd", 0x61626364},
        {"abcde", 0x7BF0FF0E},
        {"123456789", 0x74527081},
        {std::string(60, '\0'), 0x92A513CB},
    };
    for (const auto& [text, hash] : cases)
        EXPECT_EQ(ZelCrcHash(text.data(), text.size()), hash) << text;
}

// The register shifted one bit at a time, as the CRC is defined: each length from the seed alone to several runs of
// eight bytes and every tail after them.
TEST(CrcHashTest, AgreesWithAShiftRegisterOfOneBitAtEveryLength)
{
    const auto bitByBit = [](const std::vector<uint8_t>& bytes) {
        uint32_t state = ~(uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3]);
        for (size_t i = 4; i < bytes.size(); i++) {
            for (int bit = 7; bit >= 0; bit--) {
                const bool out = state >> 31;
                state = (state << 1 | (bytes[i] >> bit & 1)) ^ (out ? 0x04C11DB7 : 0);
            }
        }
        return ~state;
    };
    std::vector<uint8_t> bytes;
    uint32_t random = 1;
    for (size_t size = 1; size <= 45; size++) {
        random = random * 1103515245 + 12345;
        bytes.push_back(static_cast<uint8_t>(random >> 16));
        if (size >= 4) {
            EXPECT_EQ(ZelCrcHash(bytes.data(), bytes.size()), bitByBit(bytes)) << size << " bytes";
        }
    }
}

} // namespace
