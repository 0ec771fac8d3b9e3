// What the stand-in GPU tells the outside: faults, totals, the trace file and the recording. Any thread may call.
#pragma once

#include "krn/control.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

class GpuMonitor {
public:
    // Follows KORVIA_TRACE: a new name starts a new file.
    void OpenTrace();
    void Reset();

    void OnIssue(const KrnSubmission& submission);
    void OnCacheOperation(const krn_cacheop& operation);
    void OnStart(const KrnSubmission& submission);
    void OnPacket(const GpuPacket& packet);
    void OnDraw(const GpuDraw& draw);
    void OnSkippedBlit(const char* reason);
    void OnOperation(const std::string& line); // one that the GPU executed
    void OnFault(const std::string& text);
    void OnFinish(const GpuTotals& submission);

    // Describing packets and draws costs time, so the GPU asks first.
    bool WantsPackets() const { return m_isRecording || m_isTracing; }
    bool WantsDraws() const { return m_isRecording; }

    void SetRecording(bool on);
    KrnRecording Recording() const;
    GpuTotals Totals() const;
    std::vector<std::string> TakeFaults();

private:
    struct FileCloser {
        void operator()(FILE* file) const { std::fclose(file); }
    };

    void Trace(const std::string& line);

    mutable std::mutex m_mutex;
    std::atomic<bool> m_isRecording = false;
    std::atomic<bool> m_isTracing = false;
    std::string m_tracePath;
    std::unique_ptr<FILE, FileCloser> m_trace;
    KrnRecording m_recording;
    GpuTotals m_totals;
    std::vector<std::string> m_faults;
};
