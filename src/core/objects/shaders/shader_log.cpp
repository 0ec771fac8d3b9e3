#include "core/objects/shaders/shader_log.h"

#include <iterator>

const char* ShaderStageToString(ZelShaderStage stage)
{
    constexpr const char* Names[] = {"Vertex", "Fragment", "Geometry", "TessControl", "TessEval", "Compute", "Program"};
    return stage < std::size(Names) ? Names[stage] : "Unknown";
}

int64_t ZelStopwatch::Now()
{
    uint64_t seconds = 0;
    uint32_t microseconds = 0;
    ZelOsUtils::CurrentTime(seconds, microseconds);
    return static_cast<int64_t>(seconds * 1'000'000 + microseconds);
}

void ZelShaderLog::Append(const char* text) { ZelOsUtils::LogToFileThreaded("glsl_shader", text, true); }

void ZelShaderLog::Write(const char* text) const
{
    if (m_enabled) Append(text);
}

void ZelShaderLog::WriteTimerEventToLog(const char* event, uint32_t hash, ZelShaderStage stage,
                                        const ZelStopwatch& watch) const
{
    Format<160>("TimerEvent:  %s, hash:%08X, %s, %lld uSec\n", event, hash, ShaderStageToString(stage),
                static_cast<long long>(watch.ElapsedMicroseconds()));
}
