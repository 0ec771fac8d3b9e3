#include "common/crc_hash.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
