/*
 * Collects what the GPU reports as it runs and gives it out as a text trace, a recording of
 * submissions, packets and draws, and running totals with lists of messages. The On... methods
 * feed whichever of these are active, and the recording and totals are handed out as copies. Every
 * public method here takes m_mutex, so reports from several threads neither mix within a line nor
 * lose a count. Recording and tracing switch on and off independently.
 */
#include "krn/gpu_monitor.h"

#include "common/pm4.h"
#include "common/tav_regs.h"
#include "krn/gpu_fault.h"
#include "krn/gpu_opcodes.h"

#include <cinttypes>
#include <cstdlib>
#include <utility>

namespace {

std::string RegisterName(uint32_t number)
{
    // The entry found may start below the number asked for, so the distance is shown: two
    // registers past its start gives "name+2".
    const TavRegName* found = TavFindRegName(number);
    if (found == nullptr) return "?";
    const uint32_t place = number - ToUnderlying(found->reg);
    return place == 0 ? found->name : GpuFormat("%s+%u", found->name, place);
}

std::string Describe(const GpuPacket& packet)
{
    // The width goes to an empty string under %*s, which yields that many spaces: level 2 indents
    // by four.
    const int indent = 2 * static_cast<int>(packet.level);
    std::string line = GpuFormat("%012" PRIx64 " %*s", packet.address, indent, "");
    if (packet.isRegisterWrite)
        line += GpuFormat("reg 0x%04x %s", packet.code, RegisterName(packet.code).c_str());
    else
        line += GpuFindOpcode(packet.code)->name;
    // The payload alternates register number and value, so only words at even indices get a name:
    // 0 and 2 of four.
    const bool pairs = !packet.isRegisterWrite && packet.code == Pm4OpRegPairs;
    for (size_t i = 0; i < packet.payload.size(); i++) {
        line += GpuFormat(" %08x", packet.payload[i]);
        if (pairs && i % 2 == 0) line += GpuFormat(" (%s)", RegisterName(packet.payload[i]).c_str());
    }
    return line;
}

} // namespace

void GpuMonitor::OpenTrace()
{
    const char* variable = std::getenv("KORVIA_TRACE");
    const std::string path = variable != nullptr ? variable : "";
    const std::lock_guard lock(m_mutex);
    // An unchanged name keeps the open file and its contents. As the name is stored before
    // opening, a failed open is not tried again until the name changes.
    if (path == m_tracePath) return;

    m_tracePath = path;
    m_trace.reset(path.empty() ? nullptr : std::fopen(path.c_str(), "we"));
    // Mirrors m_trace in an atomic, so that WantsPackets can ask without taking the mutex.
    m_isTracing = m_trace != nullptr;
    if (!path.empty() && !m_trace) std::fprintf(stderr, "korvia-gpu: cannot write the trace to %s\n", path.c_str());
}

// Faults not yet taken stay, and so does the open trace.
void GpuMonitor::Reset()
{
    const std::lock_guard lock(m_mutex);
    m_isRecording = false;
    m_recording = {};
    m_totals = {};
    m_skips.clear();
}

// The caller must hold m_mutex. Locking here would deadlock, as std::mutex is not recursive.
void GpuMonitor::Trace(const std::string& line)
{
    if (m_trace) std::fprintf(m_trace.get(), "%s\n", line.c_str());
}

void GpuMonitor::OnIssue(const KrnSubmission& submission)
{
    const std::lock_guard lock(m_mutex);
    if (m_isRecording) m_recording.submissions.push_back(submission);
}

void GpuMonitor::OnCacheOperation(const krn_cacheop& operation)
{
    const std::lock_guard lock(m_mutex);
    if (m_isRecording) m_recording.cacheOperations.push_back(operation);
}

void GpuMonitor::OnStart(const KrnSubmission& submission)
{
    const std::lock_guard lock(m_mutex);
    Trace(GpuFormat("# context %u, timestamp %u", submission.context, submission.timestamp));
}

void GpuMonitor::OnPacket(const GpuPacket& packet)
{
    const std::lock_guard lock(m_mutex);
    // Both conditions are tested again under the lock, since either may have changed after the GPU
    // asked WantsPackets.
    if (m_trace) Trace(Describe(packet));
    if (m_isRecording) m_recording.packets.push_back(packet);
}

void GpuMonitor::OnDraw(const GpuDraw& draw)
{
    const std::lock_guard lock(m_mutex);
    if (m_isRecording) m_recording.draws.push_back(draw);
}

void GpuMonitor::OnSkip(const std::string& what, const std::string& reason)
{
    const std::lock_guard lock(m_mutex);
    const std::string text = what + ": " + reason;
    Trace("# skipped " + text);
    m_skips.push_back(text);
}

void GpuMonitor::OnOperation(const std::string& line)
{
    const std::lock_guard lock(m_mutex);
    Trace("# " + line);
}

void GpuMonitor::OnFault(const std::string& text)
{
    const std::lock_guard lock(m_mutex);
    std::fprintf(stderr, "korvia-gpu: fault: %s\n", text.c_str());
    Trace("# fault: " + text);
    m_faults.push_back(text);
    // The total keeps counting faults that TakeFaults has already removed from the list.
    m_totals.faults++;
}

// Adds one submission's counts to the totals. Faults are left out because OnFault counts them as
// they occur.
void GpuMonitor::OnFinish(const GpuTotals& submission)
{
    const std::lock_guard lock(m_mutex);
    m_totals.submissions++;
    m_totals.bins += submission.bins;
    m_totals.draws += submission.draws;
    m_totals.dispatches += submission.dispatches;
    m_totals.blitsExecuted += submission.blitsExecuted;
    m_totals.resolves += submission.resolves;
    m_totals.skipped += submission.skipped;
    m_totals.packets += submission.packets;
    m_totals.laneInstructions += submission.laneInstructions;
    for (const auto& [what, count] : submission.skips)
        m_totals.skips[what] += count;
    if (!m_trace) return;

    std::string line = GpuFormat(
        "# executed so far: submissions %" PRIu64 ", bins %" PRIu64 ", draws %" PRIu64 ", dispatches %" PRIu64
        ", 2D rectangles %" PRIu64 ", resolves %" PRIu64 ", packets %" PRIu64 ", faults %" PRIu64 ", skipped %" PRIu64,
        m_totals.submissions, m_totals.bins, m_totals.draws, m_totals.dispatches, m_totals.blitsExecuted,
        m_totals.resolves, m_totals.packets, m_totals.faults, m_totals.skipped);
    for (const auto& [what, count] : m_totals.skips)
        line += GpuFormat("; %s %" PRIu64, what.c_str(), count);
    Trace(line);
    // Flushing at each finish leaves the file complete up to this submission, even if the process
    // dies in the next.
    std::fflush(m_trace.get());
}

void GpuMonitor::SetRecording(bool on)
{
    const std::lock_guard lock(m_mutex);
    // Switching on discards the previous recording, even when one is running; switching off keeps
    // it for Recording to return.
    if (on) m_recording = {};
    m_isRecording = on;
}

KrnRecording GpuMonitor::Recording() const
{
    const std::lock_guard lock(m_mutex);
    return m_recording;
}

GpuTotals GpuMonitor::Totals() const
{
    const std::lock_guard lock(m_mutex);
    return m_totals;
}

std::vector<std::string> GpuMonitor::TakeFaults()
{
    const std::lock_guard lock(m_mutex);
    // Moves the list out and leaves an empty one, so each fault is handed over once.
    return std::exchange(m_faults, {});
}

std::vector<std::string> GpuMonitor::TakeSkips()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_skips, {});
}
