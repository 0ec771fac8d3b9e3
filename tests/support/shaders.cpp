#include "support/shaders.h"

#include <gtest/gtest.h>

#include <fstream>

std::vector<uint32_t> TestShader(const std::string& name)
{
    std::ifstream file(KORVIA_SHADER_DIR "/" + name + ".spv", std::ios::binary);
    std::vector<uint32_t> words;
    for (uint32_t word; file.read(reinterpret_cast<char*>(&word), sizeof(word));)
        words.push_back(word);
    EXPECT_FALSE(words.empty()) << "no shader " << name << " in tests/shaders";
    return words;
}
