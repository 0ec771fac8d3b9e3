// The shader log: a text file for each thread, with what was compiled and how long it took.
#pragma once

#include "core/objects/pipelines/pipeline_types.h"
#include "platform/os_utils.h"

// In a timer event, for what concerns all stages.
constexpr ZelShaderStage ZelWholeProgram = ZelShaderStageCount;

const char* ShaderStageToString(ZelShaderStage stage);

// Runs from its construction.
class ZelStopwatch {
public:
    int64_t ElapsedMicroseconds() const { return Now() - m_start; }

private:
    static int64_t Now() { return static_cast<int64_t>(ZelOsUtils::NowInMicroseconds()); }

    int64_t m_start = Now();
};

// All but Append do nothing while the log is off.
class ZelShaderLog {
public:
    explicit ZelShaderLog(bool enabled) : m_enabled(enabled) {}

    bool IsEnabled() const { return m_enabled; }

    static void Append(const char* text);
    void Write(const char* text) const;

    // The line is cut to fit Size bytes.
    template <size_t Size, typename... Values>
    void Format(const char* format, Values... values) const
    {
        if (!m_enabled) return;
        char line[Size];
        ZelOsUtils::Snprintf(line, Size, format, values...);
        Append(line);
    }

    void WriteTimerEventToLog(const char* event, uint32_t hash, ZelShaderStage stage, const ZelStopwatch& watch) const;

private:
    bool m_enabled;
};
