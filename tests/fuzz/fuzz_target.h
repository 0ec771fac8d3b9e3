// What each fuzz target defines. A target fails by crashing, by a sanitizer's report or by a GoogleTest expectation.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

using FuzzInput = std::vector<uint8_t>;

// Inputs that the driver accepts, for mutation to start from. Made afresh for each run, so they never go stale.
std::vector<FuzzInput> FuzzSeeds();

void FuzzOne(std::span<const uint8_t> input);

template <typename Range>
void AppendBytes(FuzzInput& input, const Range& values)
{
    for (const std::byte byte : std::as_bytes(std::span(values)))
        input.push_back(std::to_integer<uint8_t>(byte));
}
