// libFuzzer's entry points. A target takes libFuzzer's usual arguments, and adds its seeds and then the inputs that it
// once found (tests/fuzz/found/<target>) as the last corpora.
#include "fuzz/fuzz_target.h"

#include "android/control.h"
#include "krn/control.h"
#include "support/found_inputs.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace fs = std::filesystem;

namespace {

void WriteSeeds(const fs::path& directory)
{
    fs::remove_all(directory);
    fs::create_directory(directory);
    int number = 0;
    for (const FuzzInput& seed : FuzzSeeds()) {
        std::ofstream file(directory / std::to_string(number++), std::ios::binary);
        file << std::string(seed.begin(), seed.end());
        EXPECT_TRUE(file.flush()) << "cannot write to " << directory;
    }
}

} // namespace

void MutateWord(std::span<uint8_t> words, std::minstd_rand& random)
{
    const auto below = [&](size_t limit) { return static_cast<uint32_t>(random() % limit); };
    uint32_t word = 0;
    if (words.size() < sizeof(word)) return;

    uint8_t* place = &words[below(words.size() / sizeof(word)) * sizeof(word)];
    std::memcpy(&word, place, sizeof(word));
    const uint32_t step = 1u << below(14);
    const uint32_t values[] = {below(5),  below(64),   below(1024), word * 2,
                               word / 2,  word + step, word - step, word ^ 1u << below(32),
                               UINT32_MAX};
    std::memcpy(place, &values[below(std::size(values))], sizeof(word));
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Nothing catches it, so libFuzzer sees an abort and keeps the input.
    GTEST_FLAG_SET(throw_on_failure, true);

    static std::vector<char*> arguments(*argv, *argv + *argc);
    const auto isFile = [](const char* argument) { return fs::is_regular_file(argument); };
    const bool replaysInputs = std::any_of(arguments.begin() + 1, arguments.end(), isFile);
    if (replaysInputs) return 0;

    // Each of these would take longer than the driver does. Leaks are still looked for at the end.
    static std::string defaults[] = {"-entropic=0", "-print_funcs=0", "-detect_leaks=0"};
    for (std::string& option : defaults)
        arguments.insert(arguments.begin() + 1, option.data());

    static std::string seeds = std::string(arguments[0]) + ".seeds";
    WriteSeeds(seeds);
    arguments.push_back(seeds.data());

    constexpr std::string_view Suffix = "_fuzzer";
    std::string target = fs::path(arguments[0]).filename().string();
    if (target.ends_with(Suffix)) target.resize(target.size() - Suffix.size());
    static std::string found = FoundInputDirectory(target).string();
    if (fs::is_directory(found)) arguments.push_back(found.data());

    arguments.push_back(nullptr);
    *argv = arguments.data();
    *argc = static_cast<int>(arguments.size()) - 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzOne({data, size});
    EXPECT_THAT(KrnControl::TakeFaults(), testing::IsEmpty());
    AndroidControl::TakeLog();
    return 0;
}
