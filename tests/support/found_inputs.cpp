/*
 * Loads a saved fuzz input as raw bytes from its target's subdirectory.
 */
#include "support/found_inputs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

std::filesystem::path FoundInputDirectory(const std::string& target)
{
    return std::filesystem::path(KORVIA_FOUND_INPUT_DIR) / target;
}

std::vector<uint8_t> FoundInput(const std::string& target, const std::string& name)
{
    std::ifstream file(FoundInputDirectory(target) / name, std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(file), {});
    // A file that cannot be opened also reads as no bytes, so this catches missing and empty
    // inputs alike.
    EXPECT_FALSE(bytes.empty()) << "no input " << name << " in tests/fuzz/found/" << target;
    return bytes;
}
