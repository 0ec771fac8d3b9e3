// The scenario on every chip, and under the settings that switch code paths.

#include "api/scenario/scenario.h"

#include <algorithm>
#include <string_view>

namespace {

// The chips that the kernel can be, of the generation that the driver runs on.
std::vector<std::string> AcceptedChips()
{
    std::vector<std::string> names;
    for (const KrnChip& chip : KrnControl::Chips()) {
        if (chip.generation == 4) names.emplace_back(chip.name);
    }
    return names;
}

// Only the 2D engine moves bytes here, and some chips cannot use it for everything.
ScenarioChecks ChecksOn(const std::string& name)
{
    // The result of the search is dereferenced at once, so the name must be one that
    // KrnControl::Chips() lists. The test parameters are, because AcceptedChips draws them from
    // the same list.
    const KrnChip& chip = *std::ranges::find(KrnControl::Chips(), name, [](const KrnChip& c) { return c.name; });
    const std::string_view model = chip.model;
    // This must come before the general rule below. Other revisions of the same model fall through
    // to it and get CheckAll.
    if (model == "Quen" && chip.revision == 100) return CheckQueries;
    // These three models lose only CheckFills: 0x1 | 0x4 = 0x5.
    return IsAnyOf(model, "Lurd", "Mosk", "Olst") ? CheckCopies | CheckQueries : CheckAll;
}

class ScenarioOnChip : public ScenarioTest, public testing::WithParamInterface<std::string> {};

TEST_P(ScenarioOnChip, Runs)
{
    // Stops here on failure, since the totals of a run that was cut short say nothing about the
    // chip.
    ASSERT_VK(RunScenario({.chip = GetParam()}, ChecksOn(GetParam())));
    // Passes rendered directly add no bins, so this shows that at least one pass was binned under
    // the default settings. The dispatches are counted over the whole run, in which Play submits
    // two frames.
    EXPECT_GT(KrnControl::Totals().bins, 0u);
    EXPECT_GE(KrnControl::Totals().dispatches, 6u);
}

// The empty first argument leaves the suite without a prefix.
INSTANTIATE_TEST_SUITE_P(, ScenarioOnChip, testing::ValuesIn(AcceptedChips()), [](const auto& info) {
    std::string name = info.param;
    // GoogleTest accepts only letters, digits and underscores in a parameter name, so hyphens have
    // to go. The names must still differ from each other afterwards, because duplicates are
    // rejected at registration.
    std::erase(name, '-');
    return name;
});

// One row of the settings table. The name becomes part of the test name unaltered, so it must be
// unique and free of spaces and punctuation. The checks default to everything, and a row has to
// narrow them when its settings take away work that ScenarioTest would otherwise verify.
struct Variant {
    const char* name;
    SettingValues settings;
    ScenarioChecks checks = CheckAll;
};

// The same value for every setting whose name begins with one of the prefixes.
SettingValues Each(std::initializer_list<std::string_view> prefixes, const std::string& value)
{
    // Follows the order of AllSettings(). A prefix that matches nothing adds nothing and raises no
    // error, so after a setting is renamed a variant can quietly run without it.
    SettingValues values;
    for (const SettingKeys& setting : AllSettings()) {
        // Testing the prefixes together adds a setting once even if several of them match it.
        if (std::ranges::any_of(prefixes, [&](auto prefix) { return setting.name.starts_with(prefix); }))
            values.emplace_back(setting.name, value);
    }
    return values;
}

// Joins two lists in order and keeps duplicates. NoFeatures depends on that order:
// Each({"Feature"}, "0") may already hold FeatureTextureCompressionETC2, and the entry with "1" is
// then placed after it. The first list is taken by value, so shared lists such as smallBins stay
// unchanged.
SettingValues operator+(SettingValues first, const SettingValues& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Gives every single erratum the value "2", then changes every second one to "1", starting at the
// given position. With five errata, 0 yields 1, 2, 1, 2, 1 and 1 yields 2, 1, 2, 1, 2, so the two
// calls in Variants complement each other and each erratum is run with both values.
SettingValues EveryOtherErratum(uint32_t first)
{
    // The bracket in the prefix keeps WorkaroundOverrideAll out of the list, which would otherwise
    // shift the positions and act on all errata at once.
    SettingValues values = Each({"WorkaroundOverride["}, "2");
    // Positions count the matching settings in list order, not the number inside the brackets.
    for (size_t i = first; i < values.size(); i += 2)
        values[i].second = "1";
    return values;
}

std::vector<Variant> Variants()
{
    // These lists are shared by many rows, so a change to one of them changes every variant that
    // adds it.
    const SettingValues alwaysBinned = {{"DynamicRenderMode", "0"}};
    // Already includes alwaysBinned, so rows built on it need not add that as well.
    const SettingValues smallBins = alwaysBinned + SettingValues{{"GmemSize", "256"}};
    const SettingValues separateSubpasses = {{"DetectTrueMultipass", "0"}};
    const SettingValues counters = {{"GpuScopeCounters", "SP:4,TP:16"}, {"GpuScopeRegOffsets", "A0,B0"}};
    // Returns a list rather than a single pair, so that it can be joined with operator+.
    const auto scope = [](const char* mode) { return SettingValues{{"GpuScopeMode", mode}}; };

    // Each row is one complete run, with all settings that it does not name left alone. Rows with
    // a third member verify less: those that move blits to the 3D engine or forbid the 2D engine
    // keep only the queries, those that drop work check no results at all, and NoQueries leaves
    // out just the queries. Even with CheckNothing the run must still succeed.
    return {
        // Render modes and bins
        {"Direct", {{"RenderMode", "0"}}},
        {"ForcedDirect", {{"ForceDirectRenderMode", "1"}}},
        {"AlwaysBinned", alwaysBinned},
        {"BinnedWithoutVisibility", smallBins + SettingValues{{"RenderMode", "2"}}},
        {"VisibilityPassDisabled", smallBins + SettingValues{{"DisableHwVizPass", "1"}}},
        {"SeparateSubpasses", separateSubpasses},
        {"SeparateBinnedSubpasses", smallBins + separateSubpasses},
        {"LowThresholds", Each({"RenderModeVert", "RenderModeDraw", "RenderModeMin", "VertTextureRatio"}, "0")},
        {"SmallBins", smallBins},
        {"NoRoomForBins", {{"GmemSize", "1"}}},
        {"NarrowBins", alwaysBinned + SettingValues{{"MaxBinWidth", "128"}, {"MaxBinHeight", "64"}}},
        {"LargeBinGroupTable", smallBins + SettingValues{{"LargeBinGroupTable", "1"}, {"VizStreamSizeKb", "16"}}},
        {"SeveralVisibilityPasses",
         smallBins + SettingValues{{"MaxBinsPerBinGroup", "2"}, {"BinGroupAssignLimit", "4"}}},
        {"TooFewBinGroups", smallBins + Each({"MaxBinGroups", "MaxBinsPerBinGroup", "BinGroupAssignLimit"}, "1")},
        {"UnconditionalLoadsAndStores", smallBins + Each({"CondLoad", "CondStore", "BinPassFlag"}, "0")},
        {"ForcedLoadsAndStores", smallBins + Each({"ForceAttachment"}, "1")},
        {"SkippedLoadsAndStores", smallBins + Each({"SkipGmem"}, "1")},
        {"PassPerView", {{"MultiviewMode", "2"}}},
        {"BinnedPassPerView", smallBins + SettingValues{{"MultiviewMode", "2"}}},
        {"MultiviewOff", {{"MultiviewMode", "0"}}},

        // Depth and compression
        {"NoLrz", alwaysBinned + SettingValues{{"LrzMode", "1"}, {"ZMode", "1"}}},
        {"NoLrzFastClear", alwaysBinned + SettingValues{{"LrzMode", "2"}, {"ZMode", "2"}}},
        {"LateDepth", {{"AllowEarlyLrzLateZ", "0"}, {"SkipSampleRateZModeCheck", "1"}}},
        {"NoCompression", alwaysBinned + Each({"Mktz"}, "1")},
        {"CompressionMode2", Each({"Mktz"}, "2") + SettingValues{{"ZMode", "3"}, {"CcuCacheSize", "0"}}},
        {"CompressionMode3", Each({"Mktz"}, "3") + SettingValues{{"ZMode", "4"}, {"CcuCacheSize", "1"}}},

        // Blits. Only the 2D engine and the CPU move bytes here.
        {"BlitsOnResolveEngine", alwaysBinned + Each({"BltEngine"}, "1")},
        {"BlitsOn2DEngine", alwaysBinned + Each({"BltEngine"}, "2")},
        {"BlitsOn3DEngine", alwaysBinned + Each({"BltEngine"}, "3"), CheckQueries},
        {"No2DEngine", alwaysBinned + SettingValues{{"BltNo2DEngine", "1"}}, CheckQueries},
        {"BlitsOnCpu", {{"PreferSwBltFlags", "7"}}},
        {"BlitOptions", alwaysBinned + Each({"BltCopyOption", "BltResolveLoadOption", "FillColorViaDepth"}, "1") +
                            Each({"BltFillOption", "BltLibPoolSize", "TpFormatVariant"}, "0")},

        // Pipelines and descriptors
        {"InlinePipelineStreams", alwaysBinned + SettingValues{{"PipelineStreamsInGpuMemory", "0"}}},
        {"NoBinningShader",
         alwaysBinned + SettingValues{{"BinningShaderVariant", "0"}, {"TexelBufferElementLimit", "16"}}},
        {"AllStateDirty", {{"ForcePipelineAllDirty", "1"}, {"OptimizeFetchInstructions", "0"}}},
        {"Bindless", {{"BindlessMode", "9"}}},
        {"BindlessInline", {{"BindlessMode", "9"}, {"PipelineStreamsInGpuMemory", "0"}}},
        {"PartlyBindless", {{"BindlessMode", "1"}, {"StorageDescriptorExtraWords", "0"}}},
        {"NoCache", {{"PipelineCacheMode", "0"}, {"CompilerKeepProgramBinary", "1"}}},
        {"ShaderCache", {{"PipelineCacheMode", "1"}, {"MaxCompilerContexts", "4"}}},
        {"ProgramCache", {{"PipelineCacheMode", "2"}, {"AllowNonSpirvShaders", "1"}}},
        {"FullCache", {{"PipelineCacheMaxMb", "0"}}},
        {"InternalCache", {{"UseInternalPipelineCache", "1"}}},
        {"CompilerOptionsOn", Each({"CompilerOption", "FixedCacheDistribution", "ComputeGroupCap"}, "1")},
        {"CompilerOptionsOff", alwaysBinned + Each({"CompilerOption", "ForceShaderPrecision"}, "0")},
        {"RegisterBits", Each({"SkipPrefetch", "SkipPrim", "StaticWord", "ConstantReg", "VsControl", "CsControl",
                               "WaveBasis", "ClRasMode", "DisableCachePartition"},
                              "1")},
        {"AllFeatures", Each({"Feature", "Residency", "FormatCapsFromHw", "ExtensionEnabled", "ApiVersionM"}, "1")},
        {"NoFeatures", Each({"Feature"}, "0") + SettingValues{{"FeatureTextureCompressionETC2", "1"}}},

        // Errata
        {"AllErrata", alwaysBinned + SettingValues{{"WorkaroundOverrideAll", "1"}}},
        {"NoErrata", {{"WorkaroundOverrideAll", "2"}}},
        {"EvenErrata", EveryOtherErratum(0)},
        {"OddErrata", EveryOtherErratum(1)},
        {"ForcedChip", {{"ChipIdOverride", "36"}}},

        // Streams and submission
        {"TinyChunks", smallBins + Each({"ManagedBufChunkDwords"}, "1")},
        {"SmallChunks", smallBins + Each({"ManagedBufChunkDwords"}, "100")},
        {"DefaultPreemption", smallBins + SettingValues{{"PreemptionStyle", "0"}, {"QueuePriorityLevels", "1"}}},
        {"CoarsePreemption", {{"PreemptionStyle", "1"}, {"ForceQueuePriorityLevel3", "1"}}},
        {"WaitAfterSubmit", {{"WaitAfterSubmit", "1"}, {"DeviceInitDelayMs", "1"}}},
        {"DriverDropsWork", {{"IfhMode", "1"}}, CheckNothing},
        {"KernelDropsWork", {{"IfhMode", "2"}}, CheckNothing},
        {"NoQueries", {{"DisableQueries", "1"}}, CheckCopies | CheckFills},

        // Diagnostics
        {"AllMessages", alwaysBinned + Each({"DebugGroups", "TracingGroups"}, "0xffffffff") +
                            Each({"ShaderCompilerLog", "LogFps"}, "1") + SettingValues{{"FrameRateLimit", "100"}}},
        {"MessagesToFile", {{"DebugGroups", "0xffffffff"}, {"DebugLogToFile", "1"}, {"RenderMode", "0"}}},
        {"AnotherProcess", {{"DebugProcessName", "another"}, {"DebugGroups", "0xffffffff"}}},
        {"BinaryLog", smallBins + SettingValues{{"BinLogEnable", "1"}}},
        {"PartOfBinaryLog", {{"BinLogEnable", "1"}, {"BinLogDisabledGroups", "0x55555555"}}},
        {"StreamDump", smallBins + SettingValues{{"Pm4DumpEnable", "1"}}},
        {"ShadersWritten", {{"ShaderSubstitutionMode", "1"}}},
        {"ShadersRead", {{"ShaderSubstitutionMode", "2"}}},
        {"SolidColorShaders", {{"ShaderSubstitutionMode", "3"}}},
        {"ScopeMode1", scope("1") + smallBins + counters},
        {"ScopeMode2", scope("2") + counters},
        {"ScopeMode5", scope("5") + smallBins + counters},
        {"ScopeMode10", scope("10") + counters},
        {"ScopeDirect", scope("5") + SettingValues{{"RenderMode", "0"}, {"GpuScopeNoAlwaysOnCounter", "1"}}},
        {"ScopeOptionsOff",
         scope("5") + Each({"GpuScopeProgram", "GpuScopeCounterSync", "GpuScopeParse", "GpuScopeDevice"}, "0")},
        {"ScopeOverflows", scope("5") + smallBins + Each({"GpuScopeBufferKb", "GpuScopeShortSamples"}, "1")},
        {"ScopeOnDemand", scope("1") + SettingValues{{"GpuScopeOnDemand", "1"}}},
    };
}

class ScenarioWithSettings : public ScenarioTest, public testing::WithParamInterface<Variant> {};

TEST_P(ScenarioWithSettings, Runs)
{
    // Switched on before the driver is opened, so that opening it already happens with tracing
    // enabled. The chip tests above do not do this.
    AndroidControl::EnableTracing();
    // Leaves the chip at the default of DriverOptions, so a failure here points to the settings
    // rather than to a particular chip.
    EXPECT_VK(RunScenario({.settings = GetParam().settings}, GetParam().checks));
}

INSTANTIATE_TEST_SUITE_P(, ScenarioWithSettings, testing::ValuesIn(Variants()),
                         [](const auto& info) { return info.param.name; });

} // namespace
