// Inputs that a fuzz target once found to fail, kept in tests/fuzz/found/<target> so that they stay found: the target
// runs them with its seeds, and unit tests may name them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

std::filesystem::path FoundInputDirectory(const std::string& target);
std::vector<uint8_t> FoundInput(const std::string& target, const std::string& name);
