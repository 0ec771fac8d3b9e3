// The scenario with one thing failing at a time. It must end in an error or do all of its work, and leave nothing
// behind either way.

#include "api/scenario/scenario.h"

#include "compiler/control.h"

namespace {

// Without those that give something back, whose failure can only leak it.
constexpr const char* KernelCalls[] = {
    "krn_library_open",
    "krn_set_pwrctrl",
    "krn_set_constraint",
    "krn_device_open",
    "krn_device_getinfo",
    "krn_device_getinfo_ext",
    "krn_device_3d_add_fence_event",
    "krn_context_create",
    "krn_command_issueib_sync",
    "krn_command_checktimestamp",
    "krn_command_waittimestamp",
    "krn_command_readtimestamp",
    "krn_command_insertfence",
    "krn_command_resetstatus",
    "krn_memory_alloc_pure",
    "krn_shared_memory_import",
    "krn_memory_map_ext_fd_pure",
    "krn_memory_read",
    "krn_memory_notify",
    "krn_memory_cacheoperation",
    "krn_memory_cacheoperation_bulk",
    "krn_memory_mmap",
    "krn_perfcounter_select",
    "krn_perfcounter_read",
    "krn_syncobj_create",
    "krn_syncobj_create_from_fd",
    "krn_syncobj_wait",
    "krn_syncobj_dup_fd",
    "krn_syncobj_clone",
    "krn_syncobj_merge",
};

constexpr const char* CompilerCalls[] = {"ZELCCreateContext", "ZELCCompileToIRShader", "ZELCLoadShaderBinary",
                                         "ZELCLinkProgram",   "ZELCLoadProgramBinary", "ZELCPatchShader"};

using CallCounts = std::map<std::string, size_t>;

template <typename Control>
CallCounts CountCalls(std::span<const char* const> functions)
{
    CallCounts counts;
    for (const char* function : functions)
        counts[function] = Control::CallCount(function);
    return counts;
}

// The cases are dealt out to several tests, to keep each of them short.
constexpr size_t ShardCount = 24;

// LRZ and the scope's samples are given up when memory is short. Without them, a run that succeeds must execute the
// very same number of packets.
const SettingValues Plain = {{"LrzMode", "1"}};
const SettingValues Diagnosed = {
    {"BinLogEnable", "1"}, {"Pm4DumpEnable", "1"}, {"GpuScopeMode", "5"}, {"GpuScopeBufferKb", "256"}};

// Whether diagnostics are on, and the shard.
class ScenarioWithFailures : public ScenarioTest, public testing::WithParamInterface<std::tuple<bool, size_t>> {
protected:
    // A run without failures shows how many calls there are to fail, and how much work a whole run does.
    void SetUp() override
    {
        ASSERT_VK(RunScenario());
        m_wholeRunWithoutSettings = KrnControl::Totals();

        KrnControl::Reset();
        CompilerControl::Reset();
        const size_t allocationsBefore = m_allocator.CallCount();
        m_options.settings = HasDiagnostics() ? Diagnosed : Plain;
        ASSERT_VK(RunScenario(m_options));
        m_wholeRun = KrnControl::Totals();
        m_allocationCount = m_allocator.CallCount() - allocationsBefore;
    }

    static bool HasDiagnostics() { return std::get<bool>(GetParam()); }
    bool IsMyTurn() { return m_caseCount++ % ShardCount == std::get<size_t>(GetParam()) && !HasFailure(); }

    void RunFailing(const std::string& what, size_t n, const std::function<void()>& arm)
    {
        SCOPED_TRACE(what + " " + std::to_string(n) + " fails");
        const size_t descriptors = OpenDescriptorCount();
        KrnControl::Reset();
        CompilerControl::Reset();
        arm();
        const VkResult result = RunScenario(m_options);
        m_allocator.StopFailing();

        if (result == VK_SUCCESS) ExpectWholeRun();
        EXPECT_LE(result, VK_SUCCESS);
        EXPECT_THAT(KrnControl::TakeFaults(), testing::IsEmpty());
        EXPECT_EQ(m_allocator.LiveCount(), 0u);
        EXPECT_EQ(KrnControl::LiveObjects(), KrnLiveObjects{});
        EXPECT_EQ(CompilerControl::LiveContexts(), 0u);
        EXPECT_EQ(AndroidControl::OpenGrallocDevices(), 0u);
        EXPECT_EQ(AndroidControl::LiveBuffers(), 0u);
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
    }

    void ExpectWholeRun() const
    {
        const auto work = [](const GpuTotals& totals) {
            const uint64_t packets = HasDiagnostics() ? 0 : totals.packets;
            return std::array{totals.bins,          totals.draws,   totals.dispatches,
                              totals.blitsExecuted, totals.skipped, packets};
        };
        // A settings file that cannot be read counts as absent.
        EXPECT_THAT(work(KrnControl::Totals()), testing::AnyOf(work(m_wholeRun), work(m_wholeRunWithoutSettings)));
    }

    template <typename Control>
    void FailEachCall(const CallCounts& counts)
    {
        for (const auto& call : counts) {
            for (size_t n = 0; n < call.second; n++) {
                if (IsMyTurn()) RunFailing(call.first, n, [&] { Control::FailCall(call.first, n); });
            }
        }
    }

    size_t m_allocationCount = 0;

private:
    DriverOptions m_options;
    GpuTotals m_wholeRun;
    GpuTotals m_wholeRunWithoutSettings;
    size_t m_caseCount = 0;
};

TEST_P(ScenarioWithFailures, HostAllocations)
{
    for (size_t n = 0; n < m_allocationCount; n++) {
        if (IsMyTurn()) RunFailing("allocation", n, [&] { m_allocator.FailCall(n); });
    }
}

TEST_P(ScenarioWithFailures, KernelAndCompilerCalls)
{
    const CallCounts kernel = CountCalls<KrnControl>(KernelCalls);
    const CallCounts compiler = CountCalls<CompilerControl>(CompilerCalls);
    FailEachCall<KrnControl>(kernel);
    FailEachCall<CompilerControl>(compiler);
}

INSTANTIATE_TEST_SUITE_P(, ScenarioWithFailures,
                         testing::Combine(testing::Bool(), testing::Range<size_t>(0, ShardCount)),
                         [](const auto& info) {
                             return (std::get<bool>(info.param) ? "Diagnosed" : "Plain") +
                                    std::to_string(std::get<size_t>(info.param));
                         });

} // namespace
