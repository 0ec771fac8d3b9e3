// From the packets of a scope buffer to lines of text, one for each. The GPU wrote the buffer: nothing in it is
// trusted.

#include "device/memory/mem_obj.h"
#include "diagnostics/scope/gpu_scope.h"
#include "platform/debug_output.h"

namespace {

// By value; null where there is no such value.
constexpr const char* StageNames[] = {nullptr, "B", "U", "R", "V", "L", "F", "I", nullptr, "C", "S"};
// Like the names of stages and draws, these are pieces of one line and bring their own commas:
// stage "R" with event ",H" gives "R,H".
constexpr const char* EventNames[] = {nullptr, ",H", ",F"};
constexpr const char* DrawStageNames[] = {nullptr, "D,B", nullptr, "D,R"};
constexpr const char* DrawTypeNames[] = {nullptr, ",D", ",C", ",G", ",L", ",P"};
// Has no null at the front, as 0 is a valid mode here.
constexpr const char* RenderModeNames[] = {",D", ",V", ",B"};
constexpr const char* MarkerNames[] = {nullptr, "M,F", "M,N", "M,C", "M,S", "M,P", "M,T", "M,Z"};
constexpr const char* RegisterKindNames[] = {"O,G", "O,N"};

} // namespace

// ---- Output ----

void ZelGpuScope::WriteToFile(const char* format, ...) const
{
    // Without a file the text is dropped, so callers need not check.
    if (!m_file) return;
    va_list arguments;
    va_start(arguments, format);
    vfprintf(m_file, format, arguments);
    va_end(arguments);
}

// Adds to the current line. Nothing is put out before EmitLine, and text beyond the line's
// capacity is cut.
void ZelGpuScope::LogData(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    m_line.AppendCut(format, arguments);
    va_end(arguments);
}

// The line travels as the name of a trace counter whose value, 0, means nothing. The low half of
// the device's address in front tells the lines of several devices apart.
void ZelGpuScope::LogAtrace(const char* text) const
{
    if (!ZelTraceGroupEnabled(ZelTraceGroupScopeOutput)) return;
    char name[LineSize - 1];
    ZelOsUtils::Snprintf(name, sizeof(name), "GS|0x%08x|%s", Low32(reinterpret_cast<uintptr_t>(m_device)), text);
    ZelTraceCounter(name, 0);
}

void ZelGpuScope::EmitLine()
{
    if (m_traceOutput) {
        LogAtrace(m_line.Text());
    } else {
        // The line break comes first, so the file's last line stays open and an error text
        // beginning with a comma joins it.
        WriteToFile("\n%s", m_line.Text());
    }
    m_line.Clear();
}

// False when the value has no name: the caller's error then goes straight to the file, and so ahead of the line.
bool ZelGpuScope::LogName(std::span<const char* const> names, uint32_t value)
{
    // The range must be tested before the entry is read. Gaps count as unknown too: draw stage 2
    // lies within its table but is null.
    if (value >= names.size() || !names[value]) return false;
    LogData("%s", names[value]);
    return true;
}

void ZelGpuScope::LogValues(Words values)
{
    for (const uint32_t value : values)
        LogData(",%u", value);
}

// ---- Parsing ----

void ZelGpuScope::ParseScopeBuffer(const ZelMemObj* buffer)
{
    const ZelTraceSpan span("ParseScopeBuffer", ZelTraceGroupSubmit);
    if (!buffer) return;

    // The selection is repeated ahead of the packets of each buffer, as the values in them carry
    // no names and can only be matched by order.
    LogData("%s", m_counterText.Text());
    EmitLine();
    if (!m_registers.empty()) {
        LogData("RegOffsetsSelected=%s", m_registerText.Text());
        EmitLine();
    }
    if (m_traceOutput && !m_kernelTimeSync) {
        const auto [secondsLow, secondsHigh, nanoseconds] = WallClockWords();
        // Has the shape of a marker line with its ten values: three for the time and seven zeros.
        LogData("M,X,%u,%u,%u,0,0,0,0,0,0,0", secondsLow, secondsHigh, nanoseconds);
        EmitLine();
    }

    // The buffer may be one that an earlier scope of another size handed out.
    const Words words(buffer->HostAddress<uint32_t>(),
                      std::min<uint64_t>(m_memstoreSize, buffer->Size()) / sizeof(uint32_t));
    // In this mode only the one word with the offset is read, and m_offsetWordIndex must lie
    // within the words.
    if (m_countsBytesOnly) {
        LogData("Buffer Bytes Used 0x%X", words[m_offsetWordIndex]);
        EmitLine();
    } else {
        ParsePackets(words);
    }

    // Written even after a parse error or lost data, so the end of each buffer can be found in the
    // output.
    LogData("E");
    EmitLine();
    if (m_file) fflush(m_file);
}

// Walks the buffer packet by packet and stops at an end packet, at an unknown type, or when the
// words run out. A buffer filled to its last word has no room for an end packet, so it also
// reaches the message about lost data.
void ZelGpuScope::ParsePackets(Words words)
{
    while (!words.empty()) {
        const uint32_t type = words[0];
        if (type == ZelScopePacketEnd) return;

        // A packet does not store its size. It follows from the type and the numbers of counters
        // and registers, which must therefore be the same as when the samples were recorded.
        const size_t size = ZelScopePacketWords(type, m_counterCount, m_registers.size());
        if (size == 0) {
            WriteToFile("\nError: Invalid GPU SCOPE PACKET: %d", type);
            ZEL_DBG_MSG(ZelDebugGroupError, "GPU SCOPE: Error: Invalid Packet Type: %d", type);
            // With an unknown type the start of the next packet is unknown as well, so parsing
            // cannot go on.
            m_parseFailed = true;
            return;
        }
        // Must come before the packet is cut off, since a span longer than the rest would reach
        // outside the buffer.
        if (size > words.size()) break;

        ParsePacket(static_cast<ZelScopePacketType>(type), words.first(size));
        EmitLine();
        words = words.subspan(size);
    }
    ZEL_DBG_MSG(ZelDebugGroupError,
                "GPU SCOPE: Error: Memstore was not large enough, data was lost.  Consider increasing.");
}

void ZelGpuScope::ParsePacket(ZelScopePacketType type, Words packet)
{
    const uint32_t id = packet[1];
    const Words values = packet.subspan(ZelScopeHeaderWords);

    // Stage and draw samples pack two numbers into the id. 0x00030001 is stage 3 and event 1, and
    // prints as "R,H". The other types use the id whole.
    const uint32_t high = GetField<16, 31>(id);
    const uint32_t low = GetField<0, 15>(id);
    switch (type) {
    case ZelScopePacketStage:
        if (!LogName(StageNames, high)) WriteToFile("\nError: Invalid GPU SCOPE STAGE: %u", high);
        if (!LogName(EventNames, low)) WriteToFile(",Error: Invalid GPU SCOPE EVENT: %u", low);
        return ParseCounters(values);
    case ZelScopePacketDraw:
        if (!LogName(DrawStageNames, high)) WriteToFile("\nError: Invalid GPU SCOPE Draw Stage: %u", high);
        if (!LogName(DrawTypeNames, low)) WriteToFile(",Error: Invalid GPU SCOPE DRAWTYPE: %u", low);
        return ParseCounters(values);
    case ZelScopePacketSurface: return ParseSurface(packet);
    case ZelScopePacketProgram:
        static_assert(ZelScopeProgramWords == 8);
        LogData("P,%08X,%08X,%08X,%08X,%08X,%08X,%08X", packet[1], packet[2], packet[3], packet[4], packet[5],
                packet[6], packet[7]);
        return;
    case ZelScopePacketMarker:
        // Guards the ten fixed indices below.
        static_assert(ZelScopeMarkerWords == ZelScopeHeaderWords + 10);
        if (!LogName(MarkerNames, id)) WriteToFile("\nError: Invalid GPU SCOPE MARKER: %u", id);
        LogData(",%u,%u,%u,%u,%u,%u,%u,%u,%u,%u", values[0], values[1], values[2], values[3], values[4], values[5],
                values[6], values[7], values[8], values[9]);
        return;
    case ZelScopePacketRegisters:
        if (!LogName(RegisterKindNames, id)) WriteToFile("\nError: Invalid GPU SCOPE Register data packet: %u", id);
        // Leaves out the first value if it is only the padding put in by ParseGpuRegOffsetString.
        return LogValues(values.subspan(m_registersPadded));
    // ParsePackets stops at this type before it calls, so the case only completes the switch.
    case ZelScopePacketEnd: return;
    }
}

// Each counter takes two words, printed as a pair. The number of values must be even, because the
// second of a pair is read unchecked.
void ZelGpuScope::ParseCounters(Words values)
{
    for (size_t i = 0; i < values.size(); i += 2)
        LogData(",%u_%u", values[i], values[i + 1]);
}

void ZelGpuScope::ParseSurface(Words packet)
{
    // The cast needs an array of fixed size, so the span is copied first. The packet comes with
    // its header, which is part of the structure.
    ZelScopeSurfaceWordArray words;
    std::ranges::copy(packet, words.begin());
    const auto surface = std::bit_cast<ZelScopeSurfacePacket>(words);

    LogData("S,%u,%u", surface.width, surface.height);
    // Color size is stored in bytes but printed in bits, like depth and stencil: 4 becomes 32.
    LogData(",%u,%u,%u,%u,%u", surface.colorBytes * 8u, surface.depthBits, surface.stencilBits, surface.samples,
            surface.colorCount);
    LogData(",%u,%u,%u", surface.binCount, surface.regionWidth, surface.regionHeight);
    LogData(",%x,%x", surface.frameBufferLow, surface.frameBufferHigh);
    if (!LogName(RenderModeNames, surface.renderMode))
        WriteToFile(",Error: Invalid ZelRenderMode: %u", static_cast<uint32_t>(surface.renderMode));
    LogData(",%u,%u,%u", surface.subpass, surface.tiled, surface.compressed);
}
