#include "core/objects/shaders/shader_log.h"

#include <iterator>

const char* ShaderStageToString(ZelShaderStage stage)
{
    constexpr const char* Names[] = {"Vertex", "Fragment", "Geometry", "TessControl", "TessEval", "Compute", "Program"};
    return stage < std::size(Names) ? Names[stage] : "Unknown";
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
