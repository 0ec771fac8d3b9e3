// The scenario from several threads on one device: each has a queue, and all compile on one cache.

#include "api/scenario/scenario.h"

#include <latch>
#include <thread>

namespace {

// Plays the same scenario on every queue of one device at once, so that state shared between the
// threads is used while others use it.
class ThreadedScenario : public ScenarioTest {
protected:
    void PlayOnEveryQueue(const SettingValues& settings)
    {
        const DriverOptions options = {.settings = settings, .strictAllocator = false};
        Open(options);
        const VkPipelineCache cache = MakePipelineCache();

        // The count is one for each queue, and so one for each player; this thread does not
        // arrive, or the count would run out.
        std::latch start(std::ssize(options.queuePriorities));
        // Declared last, so destroyed first: each std::jthread joins there, while what the lambdas
        // hold by reference still lives.
        std::vector<std::jthread> players;
        for (uint32_t i = 0; i < options.queuePriorities.size(); i++) {
            // The queue is fetched on this thread and kept by value.
            players.emplace_back([&, queue = Queue(i)] {
                start.arrive_and_wait();
                EXPECT_NO_THROW(Play(queue, queue, cache));
            });
        }
    }
};

TEST_F(ThreadedScenario, SharesOneCompilerContext) { PlayOnEveryQueue({}); }

TEST_F(ThreadedScenario, CompilesSideBySideWithoutSpareBlitters)
{
    PlayOnEveryQueue({{"MaxCompilerContexts", "3"}, {"BltLibPoolSize", "1"}, {"DynamicRenderMode", "0"}});
}

TEST_F(ThreadedScenario, LogsAndDumps)
{
    AndroidControl::EnableTracing();
    PlayOnEveryQueue({{"BinLogEnable", "1"},
                      {"Pm4DumpEnable", "1"},
                      {"DebugGroups", "0xffffffff"},
                      {"TracingGroups", "0xffffffff"},
                      {"DebugLogToFile", "1"},
                      {"ShaderCompilerLog", "1"},
                      {"LogFps", "1"}});
}

TEST_F(ThreadedScenario, FeedsTheScope) { PlayOnEveryQueue({{"GpuScopeMode", "5"}}); }

} // namespace
