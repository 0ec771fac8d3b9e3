// libFuzzer's entry points. A target takes libFuzzer's usual arguments, and adds its seeds as the last corpus.
#include "fuzz/fuzz_target.h"

#include "android/control.h"
#include "krn/control.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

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
    arguments.insert(arguments.end(), {seeds.data(), nullptr});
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
