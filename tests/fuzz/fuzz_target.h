// What each fuzz target defines. A target fails by crashing, by a sanitizer's report or by a GoogleTest expectation.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <vector>

using FuzzInput = std::vector<uint8_t>;

// Inputs that the driver accepts, for mutation to start from. Made afresh for each run, so they never go stale.
std::vector<FuzzInput> FuzzSeeds();

void FuzzOne(std::span<const uint8_t> input);

// For a target's LLVMFuzzerCustomMutator. libFuzzer's own mutations mostly shift a record's fields out of place or make
// them absurd; MutateWord gives one 32-bit field a value that is nearly plausible.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);
void MutateWord(std::span<uint8_t> words, std::minstd_rand& random);

template <typename Range>
void AppendBytes(FuzzInput& input, const Range& values)
{
    for (const std::byte byte : std::as_bytes(std::span(values)))
        input.push_back(std::to_integer<uint8_t>(byte));
}
