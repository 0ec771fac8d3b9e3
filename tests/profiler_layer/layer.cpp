// The least that a profiler tool's layer does. It knows the driver only by the record that it is handed.

#include <cstdint>
#include <cstdlib>

namespace {

struct InitializationRecord {
    uint32_t version;
    void* (*getProcAddress)(uint32_t id);
};

InitializationRecord g_record;
uint32_t g_initializations;

} // namespace

extern "C" {

[[gnu::visibility("default")]] int InitializeProfiler(const InitializationRecord* record)
{
    g_record = *record;
    g_initializations++;
    return record->version == 3 && !std::getenv("TEST_PROFILER_REFUSES");
}

// For the test, which plays the rest of the tool.
[[gnu::visibility("default")]] void* ProfilerFunction(uint32_t id) { return g_record.getProcAddress(id); }
[[gnu::visibility("default")]] uint32_t ProfilerInitializations() { return g_initializations; }
}
