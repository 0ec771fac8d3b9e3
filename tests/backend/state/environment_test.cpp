/*
 * Checks how an environment arrives at its settings record: defaults that depend on the chip,
 * values from the settings file, Android properties that win over the file, and validation at the
 * end. The fixture writes the file, creates an environment, copies its record and drops it again,
 * so tests compare plain copies. Two tests go through the whole list of settings and predict the
 * complete record after a single change. Checks that touch process-wide state, such as cached
 * properties or the log file, run in a forked child.
 */
#include "backend/state/environment.h"

#include "device/hw_factory.h"
#include "platform/debug_output.h"
#include "support/setting_keys.h"
#include "support/strict_allocator.h"

#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace {

using enum ZelGpuModel;
using Words = std::array<uint32_t, 1440>;

constexpr uint32_t KernelGmemSize = 1 << 20;

// Holds one factory for the test and one record, which each load overwrites. A reference returned
// by Load() or LoadWith() therefore shows the newest load, not the one it came from.
class Environment : public testing::Test {
protected:
    Environment() { EXPECT_EQ(ZelCreate(m_factory, {.generation = TavGeneration}), ZelSuccess); }
    ~Environment() override { ZelDrop(m_factory); }

    // The fixture's own copy of a new environment's record, with its padding.
    const TavSettings& Load(ZelChip chip = {Ravo, 100})
    {
        ZelEnvironment* environment = nullptr;
        EXPECT_EQ(ZelCreate(environment, {.factory = m_factory, .chip = chip, .gmemSize = KernelGmemSize}), ZelSuccess);
        // Has to happen before the drop, because the record belongs to the environment.
        std::memcpy(&m_settings, &AsTav(environment->Settings()), sizeof(m_settings));
        ZelDrop(environment);
        return m_settings;
    }

    const TavSettings& LoadWith(const SettingValues& values)
    {
        WriteSettings(m_root, values);
        return Load();
    }

    // Validation changes none of the defaults of the GPU that this takes by default.
    Words LoadWords(ZelChip chip = {Quen, 100})
    {
        // 1440 words are 5760 bytes. A record of another size would make the copy read too far or
        // miss the tail.
        static_assert(sizeof(Words) == sizeof(TavSettings));
        Words words;
        std::memcpy(words.data(), &Load(chip), sizeof(words));
        return words;
    }

    void ExpectEachSettingChangesOnlyItself(const std::function<void(const SettingKeys&, const std::string&)>& set);

    DeviceRoot m_root;
    ZelHwFactory* m_factory = nullptr;
    TavSettings m_settings = {};
};

// For checks that leave their mark on the process: cached properties, the working directory.
void InOwnProcess(const DeviceRoot& root, const std::function<void()>& checks)
{
    // Without this, text still in the buffer would be printed by both processes.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        // Changes the child alone. A log file that a setting opens then lands in the test's own
        // root.
        std::filesystem::current_path(root.HostPath("/data/vendor/gpu"));
        checks();
        std::fflush(stdout);
        // Leaves without the destructors and exit handlers of the parent's test run; the exit code
        // carries the child's failures across.
        _exit(testing::Test::HasFailure());
    }
    // Stays -1 if the fork or the wait fails, so that counts as a failure too, as does a child
    // ended by a signal.
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
}

void SetProperty(std::string_view setting, const std::string& value)
{
    EXPECT_EQ(property_set(PropertyNameOf(setting).c_str(), value.c_str()), 0);
}

// Takes one setting at a time, changes it, predicts the record, compares, and puts the old value
// back. The callback has to make the value visible to the next load, through the file or a
// property. Since whole records are compared, a key that reaches a second field or the wrong word
// shows up.
void Environment::ExpectEachSettingChangesOnlyItself(
    const std::function<void(const SettingKeys&, const std::string&)>& set)
{
    Words before = LoadWords();
    for (const SettingKeys& setting : AllSettings()) {
        Words expected = before;
        // Refers into expected, so the assignments below edit the prediction. The text for undo
        // has to be taken before them.
        uint32_t& word = expected[setting.word];
        std::string text;
        std::string undo = std::to_string(word);
        // The process's own name serves for string settings, because another name in
        // DebugProcessName would switch the debug settings off. Strings and floats are not
        // reverted: undo is the same text, and before is read anew at the end of the round.
        if (setting.type == "ZelSettingString") {
            text = undo = ZelOsUtils::GetProcessName();
            std::strncpy(reinterpret_cast<char*>(&word), text.c_str(), ZelSettingStringSize - 1);
        } else if (setting.type == "float") {
            text = undo = "-2.5";
            // The bits of -2.5: sign 1, exponent 128 for a factor of 2, fraction 0.25.
            word = 0xC0200000;
        } else {
            // Signed and unsigned integers both match the ending and become 29. Other types, such
            // as bools and enums, become 0 if they were 1 and otherwise 1, so they always change.
            word = setting.type.ends_with("int32_t") ? 29 : word != 1;
            text = std::to_string(word);
        }

        // What validation makes of the change.
        const auto field = [&](const char* name) -> uint32_t& { return expected[FindSetting(name).word]; };
        // The setting is given in kilobytes: 29 is stored as 29 * 1024 = 29696.
        if (setting.name == "GmemSize") word *= 1024;
        if (setting.name == "ApiVersionMajor" || setting.name == "ApiVersionMinor") field("ApiVersionPatch") = 0;
        if (setting.name == "CompilerOptionBit6") field("BinningShaderVariant") = 0;
        // LrzMode is 1 by default on this chip, so the change turns it off, and precise occlusion
        // queries go with it.
        if (setting.name == "LrzMode") field("FeatureOcclusionQueryPrecise") = 0;

        set(setting, text);
        const Words actual = LoadWords();
        // Catches a default that already equals the test value, for which the next check alone
        // would prove nothing.
        EXPECT_TRUE(actual != before) << setting.name;
        EXPECT_TRUE(actual == expected) << setting.name;

        set(setting, undo);
        before = LoadWords();
    }
}

TEST_F(Environment, EachFileKeyChangesOnlyItsSetting)
{
    InOwnProcess(m_root, [&] {
        // A file holds the kept values plus one entry, so an integer returns to its default by
        // being left out of the next file. Floats and strings have to stay in, because before
        // already contains them.
        SettingValues kept;
        ExpectEachSettingChangesOnlyItself([&](const SettingKeys& setting, const std::string& value) {
            SettingValues values = kept;
            values.emplace_back(setting.name, value);
            WriteSettings(m_root, values);
            if (setting.type == "float" || setting.type == "ZelSettingString") kept = values;
        });
    });
}

TEST_F(Environment, EachPropertyChangesOnlyItsSetting)
{
    InOwnProcess(m_root, [&] {
        // A property stays set for the rest of the child's life, so undoing a change means writing
        // the old value explicitly.
        ExpectEachSettingChangesOnlyItself(
            [](const SettingKeys& setting, const std::string& value) { SetProperty(setting.name, value); });
    });
}

TEST_F(Environment, PropertiesWinAndOutliveTheirRemoval)
{
    InOwnProcess(m_root, [&] {
        SetProperty("LogFps", "0");
        SetProperty("MinBinWidth", "0");
        SetProperty("CoreCount", "7");
        const SettingValues file = {{"LogFps", "1"}, {"MinBinWidth", "128"}, {"CoreCount", "2"}};
        // The property's 0 beats the file for LogFps, yet a 0 for MinBinWidth does not, and the
        // file's 128 stands. The second check reads the record of the same load.
        EXPECT_FALSE(LoadWith(file).LogFps);
        EXPECT_EQ(m_settings.MinBinWidth, 128u);

        // Removes the properties, but the process has cached them: CoreCount is still 7 and not
        // the file's 2.
        AndroidControl::Reset();
        EXPECT_EQ(Load().CoreCount, 7u);
    });
}

TEST_F(Environment, Defaults)
{
    const TavSettings& s = Load();
    EXPECT_EQ(std::tuple(s.ApiVersionMajor, s.ApiVersionMinor, s.ApiVersionPatch), std::tuple(1u, 0u, 61u));
    EXPECT_EQ(std::tuple(s.QueueCount, s.QueuePriorityLevels), std::tuple(3u, 3u));
    EXPECT_EQ(std::tuple(s.DescriptorBindingLimit, s.MaxDescriptorSetUniformBuffers), std::tuple(996u, 84u));
    // The masks differ in bit 4 alone: 351 is 335 + 16.
    EXPECT_EQ(std::tuple(s.PrimaryManagedBufMask, s.SecondaryManagedBufMask), std::tuple(351u, 335u));
    EXPECT_EQ(s.RenderMode, ZelRenderMode::HwVizBinning);
    EXPECT_EQ(s.GmemSize, KernelGmemSize);
    // Depends on the machine, so there is no exact value to compare.
    EXPECT_GT(s.SystemMemoryKb, 0u);

    // Joined into one string, a mismatch prints the whole row.
    const auto joined = [](std::span<const uint32_t> row) {
        std::string text;
        for (const uint32_t value : row)
            text += std::to_string(value) + ' ';
        return text;
    };
    // The three rows are read by column: counted from 0, column 2 is an instance extension with
    // version 25, and column 3 has version 68 and is not one.
    EXPECT_EQ(joined(s.ExtensionNotAdvertised), "0 0 0 0 0 0 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 1 1 ");
    EXPECT_EQ(joined(s.ExtensionIsInstance), "0 1 1 0 1 0 0 0 0 0 0 0 0 0 0 1 0 0 1 0 0 1 0 0 0 0 0 0 0 0 1 0 1 0 ");
    EXPECT_EQ(joined(s.ExtensionSpecVersion), "7 1 25 68 5 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 2 ");
}

TEST_F(Environment, DefaultsOfEachModel)
{
    // clang-format off
    const char* const fields[] = {
        "CoreCount", "CcuCacheMultiplier", "MinBinWidth", "BinHeightStep", "HighestBankBit", "ComputeGroupCap",
        "MktzColorMode", "MktzDepthMode", "LrzMode", "FeatureOcclusionQueryPrecise", "CompilerOptionBit10",
        "GmemAlignment", "CcuCacheBytes", "CcuCacheSize", "MaxPrimThreshold", "StaticWord24Low5", "StaticWord25Bit7"};
    // The values stand in the order of fields, so a new field needs a new column in each row. The
    // number beside the model matters: Jarv 10 and 20 differ in five columns, Quen 200 and 300 in
    // StaticWord25Bit7 alone. LrzMode and FeatureOcclusionQueryPrecise agree in each row.
    const std::pair<ZelChip, std::vector<uint32_t>> models[] = {
        {{Jarv, 10},  {1, 1, 32, 16, 1, 0,   1, 1, 1, 1, 0,   16384, 32768, 2, 63, 31, 0}},
        {{Jarv, 20},  {1, 1, 32, 16, 1, 0,   0, 0, 0, 0, 1,   16384, 32768, 2, 63, 31, 0}},
        {{Jarv, 100}, {1, 1, 32, 16, 1, 0,   0, 0, 0, 0, 1,    4096,  8192, 0, 15, 15, 0}},
        {{Kelm, 100}, {1, 1, 32, 16, 1, 0,   0, 0, 0, 0, 1,    4096,  8192, 0, 15, 15, 0}},
        {{Lurd, 100}, {1, 1, 32, 16, 1, 1,   0, 0, 0, 0, 1,    4096, 32768, 2, 15, 15, 0}},
        {{Mosk, 100}, {2, 2, 32, 16, 1, 1,   0, 0, 0, 0, 1,   16384, 32768, 2, 63, 31, 0}},
        {{Olst, 100}, {2, 2, 32, 16, 1, 1,   0, 0, 0, 0, 1,   16384, 32768, 2, 63, 31, 0}},
        {{Pirk, 100}, {2, 2, 32, 16, 1, 1,   0, 0, 0, 0, 1,   16384, 32768, 2, 63, 31, 0}},
        {{Nebb, 100}, {2, 2, 32, 16, 2, 0,   1, 1, 0, 0, 1,    4096,  8192, 0, 31, 15, 0}},
        {{Quen, 100}, {4, 4, 64, 32, 2, 0,   1, 1, 1, 1, 0,   16384, 32768, 2, 63, 31, 0}},
        {{Quen, 200}, {4, 4, 64, 32, 2, 0,   0, 0, 0, 0, 1,   16384, 32768, 2, 63, 31, 1}},
        {{Quen, 300}, {4, 4, 64, 32, 2, 0,   0, 0, 0, 0, 1,   16384, 32768, 2, 63, 31, 0}},
        {{Ravo, 200}, {4, 4, 64, 32, 2, 1,   0, 0, 0, 0, 1,   16384, 32768, 2, 63, 31, 0}},
        {{Ivok, 100}, {4, 1, 32, 16, 1, 1,   0, 0, 0, 0, 1,   16384, 32768, 2, 63, 31, 0}},
    };
    // clang-format on
    for (const auto& [chip, expected] : models) {
        const Words words = LoadWords(chip);
        std::vector<uint32_t> actual;
        for (const char* field : fields)
            actual.push_back(words[FindSetting(field).word]);
        EXPECT_EQ(actual, expected) << std::hex << chip.RevisionWord();
    }
}

TEST_F(Environment, WithoutAFactoryThereIsNoBackendAndNoGmem)
{
    WriteSettings(m_root,
                  {{"GmemSize", "256"}, {"ChipIdOverride", "35"}, {"CoreCount", "2"}, {"DebugProcessName", "other"}});
    ZelEnvironment* environment = nullptr;
    ASSERT_EQ(ZelCreate(environment, {}), ZelSuccess);
    // Without a factory the file's 256 has no effect and the render mode is Direct, not the
    // HwVizBinning of the defaults, while ChipIdOverride still applies.
    EXPECT_EQ(environment->Settings().GmemSize, 0u);
    EXPECT_EQ(environment->Settings().ChipIdOverride, ZelChipID{35});
    EXPECT_EQ(environment->Settings().RenderMode, ZelRenderMode::Direct);
    ZelDrop(environment);
}

TEST_F(Environment, ValidationTamesDangerousValues)
{
    // Bad values are replaced and creation still succeeds. 4194304 kilobytes are 2^32 bytes, which
    // is 0 in 32 bits, so the kernel's size stands. 33 queues are cut to 32, text in place of a
    // number still leaves a positive count, and zero steps, minimums and alignments give way to
    // nonzero values.
    const TavSettings& s = LoadWith({{"GmemSize", "4194304"},
                                     {"QueueCount", "33"},
                                     {"MaxCompilerContexts", "none"},
                                     {"BinWidthStep", "0"},
                                     {"BinHeightStep", "0"},
                                     {"MinBinWidth", "0"},
                                     {"MinBinHeight", "0"},
                                     {"GmemAlignment", "0"},
                                     {"ManagedBufChunkDwords[8]", "0"},
                                     {"ShaderSubstitutionMode", "2"},
                                     {"PipelineCacheMode", "3"}});
    EXPECT_EQ(s.GmemSize, KernelGmemSize);
    EXPECT_EQ(s.QueueCount, 32u);
    EXPECT_GT(s.MaxCompilerContexts, 0u);
    EXPECT_EQ(std::tuple(s.BinWidthStep, s.BinHeightStep, s.MinBinWidth, s.MinBinHeight),
              std::tuple(64u, 32u, 64u, 32u));
    EXPECT_EQ(s.GmemAlignment, 16384u);
    EXPECT_EQ(s.ManagedBufChunkDwords[8], 4096u);
    EXPECT_EQ(s.PipelineCacheMode, ZelPipelineCacheMode::None);
}

TEST_F(Environment, DebugSettingsApplyOnlyInTheNamedProcess)
{
    SettingValues values = {{"DebugGroups", "4"},       {"BinLogDisabledGroups", "1"},
                            {"ApiVersionMinor", "1"},   {"HighestBankBit", "9"},
                            {"StaticWord28Low12", "1"}, {"InstrCacheSplit[0]", "20"},
                            {"GpuScopeBufferKb", "8"},  {"DebugProcessName", ZelOsUtils::GetProcessName()}};
    // Captures values by reference, so the process name changed further down reaches the file on
    // the second call.
    const auto observed = [&] {
        const TavSettings& s = LoadWith(values);
        return std::vector<uint32_t>{g_zelDbgInfo.DebugGroupMask,
                                     g_zelDbgInfo.BinLogGroupMask,
                                     s.ApiVersionMinor,
                                     s.ApiVersionPatch,
                                     s.HighestBankBit,
                                     s.StaticWord28Low12,
                                     s.InstrCacheSplit[0],
                                     s.GpuScopeBufferKb};
    };
    // BinLogDisabledGroups is inverted into a mask, 1 giving 0xFFFFFFFE, and minor version 1
    // brings the patch number down to 0.
    EXPECT_THAT(observed(), testing::ElementsAre(4, 0xFFFFFFFE, 1, 0, 9, 1, 20, 8));

    // Relies on DebugProcessName being the last entry. With another name six of the observed
    // values go back to their defaults; InstrCacheSplit and GpuScopeBufferKb do not depend on the
    // process and keep 20 and 8.
    values.back().second = "other";
    EXPECT_THAT(observed(), testing::ElementsAre(0, 0xFFFFFFFF, 0, 61, 2, 128, 20, 8));
}

TEST_F(Environment, AnyEnvironmentClosesTheSharedLogFile)
{
    WriteSettings(m_root, {{"DebugLogToFile", "1"}});
    InOwnProcess(m_root, [&] {
        ZelEnvironment* first = nullptr;
        ASSERT_EQ(ZelCreate(first, {}), ZelSuccess);
        EXPECT_NE(g_zelDbgInfo.LogFile, nullptr);
        // A second environment comes and goes here. The log handle is global, so this closes the
        // file that first opened, and dropping first afterwards has to cope with that.
        Load();
        EXPECT_EQ(g_zelDbgInfo.LogFile, nullptr);
        ZelDrop(first);
    });
    // The child has ended, but its file is on disk, where the parent finds it.
    EXPECT_THAT(m_root.List(), testing::Contains("zel_log.txt"));
}

TEST_F(Environment, FailedAllocationsLeaveNothingBehind)
{
    WriteSettings(m_root, {{"LogFps", "1"}, {"CoreCount", "2"}});
    StrictAllocator allocator;
    ForEachFailingAllocation(allocator, [&] {
        ZelEnvironment* environment = nullptr;
        const ZelResult result =
            ZelCreate(environment, {.factory = m_factory, .allocator = allocator.Stack(), .scope = ZelScopeInstance});
        // Success goes with an environment and the error with null. Null must have a failed
        // allocation as its cause, but an environment may exist in spite of one. The drop below
        // has to accept null.
        EXPECT_EQ(result, environment ? ZelSuccess : ZelErrorOutOfHostMemory);
        EXPECT_TRUE(environment || allocator.HasFailed());
        ZelDrop(environment);
    });
}

TEST_F(Environment, OnlyTheTavGenerationHasAFactory)
{
    ZelHwFactory* factory = nullptr;
    // An unknown generation is reported with the same error as a lack of memory.
    EXPECT_EQ(ZelCreate(factory, {.generation = 5}), ZelErrorOutOfHostMemory);
    EXPECT_EQ(factory, nullptr);
}

using EnvironmentThreaded = Environment;

// Three threads create 50 environments each, by turns without and with a factory, while they share
// the log file and the debug globals. The property is set before they start. The thread array
// joins at the end of the lambda, so failures are in before the child takes its exit code.
TEST_F(EnvironmentThreaded, CreationOnSeveralThreads)
{
    WriteSettings(m_root, {{"DebugLogToFile", "1"}});
    InOwnProcess(m_root, [&] {
        SetProperty("GpuScopeCounters", "some text");
        const auto create = [&] {
            for (int i = 0; i < 50; i++) {
                ZelEnvironment* environment = nullptr;
                ASSERT_EQ(ZelCreate(environment, {.factory = i % 2 ? m_factory : nullptr}), ZelSuccess);
                EXPECT_STREQ(environment->Settings().GpuScopeCounters, "some text");
                ZelDrop(environment);
            }
        };
        const std::jthread threads[] = {std::jthread(create), std::jthread(create), std::jthread(create)};
    });
}

} // namespace
