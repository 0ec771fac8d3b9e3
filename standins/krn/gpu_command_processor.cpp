/*
 * Walks submitted command buffers packet by packet and applies each packet to registers, memory,
 * decoded shader state and the monitor. Run sends each command buffer through Call to RunStream,
 * which alternates Decode and Execute, and Execute comes back to that loop for called buffers,
 * guarded words and draw-state groups. State packets mostly record what later work reads, so a
 * draw or dispatch first runs the pending groups and then acts on all that has been gathered. A
 * GpuFault climbs through the nested streams, gaining a line of context at each, and ends the
 * submission, while a skip is counted and the stream goes on.
 */
#include "krn/gpu_command_processor.h"

#include "common/blit_placeholder.h"
#include "common/pm4.h"
#include "common/tav_draw_initiator.h"
#include "krn/gpu_blit_engine.h"
#include "krn/gpu_fault.h"
#include "krn/gpu_opcodes.h"
#include "krn/gpu_surface.h"

#include <cinttypes>
#include <thread>
#include <utility>

namespace {

constexpr uint32_t WordSize = sizeof(uint32_t);
constexpr uint32_t RegisterWriteType = 4;
constexpr uint32_t OpcodeType = 7;
// This is also roughly how long a stop request can go unnoticed while WaitForMemory sleeps.
constexpr auto PollInterval = std::chrono::microseconds(100);

// The field is passed together with its parity bit, and the two must hold an odd number of ones. A
// count of 3 has two ones, so a register write needs bit 7 set as well, giving 0x83. An all-zero
// field fails without its bit.
bool HasOddParity(uint32_t fieldWithItsBit) { return std::popcount(fieldWithItsBit) % 2 == 1; }

// The bits above the register index mean different things in different packets: a count from bit
// 18 or 19, or the number of a bit to test.
uint32_t RegisterOf(uint32_t selector) { return GetField<0, 17>(selector); }

bool IsDraw(uint32_t opcode) { return IsAnyOf(opcode, Pm4OpDraw, Pm4OpDrawIndirect, Pm4OpDrawIndexedIndirect); }
bool IsDispatch(uint32_t opcode) { return IsAnyOf(opcode, Pm4OpDispatch, Pm4OpDispatchIndirect); }

} // namespace

// Splits off the first count words and advances this stream past them, so taking 3 words at 0x1000
// leaves it at 0x100c. The caller must have checked that so many words remain, because the span
// does not.
GpuCommandProcessor::Stream GpuCommandProcessor::Stream::Take(size_t count)
{
    const Stream front{address, words.first(count), level};
    address += count * WordSize;
    words = words.subspan(count);
    return front;
}

// A packet's payload is a view into the words that Call holds, which are gone once Call returns.
// The copy has its own words, so a monitor can keep it.
GpuPacket GpuCommandProcessor::Packet::Copy() const
{
    return {address, level, isRegisterWrite, code, {payload.begin(), payload.end()}};
}

// Only the state of a single submission is reset here. The sample count, the group mask, the
// tested bit and the loaded state carry over from the submission before. OnFinish is reached after
// a fault or a stop too, with the totals up to that point.
void GpuCommandProcessor::Run(const KrnSubmission& submission, const Visibility& visibility, std::stop_token stop)
{
    m_visibility = visibility;
    m_stop = std::move(stop);
    m_totals = {};
    m_inVisibilityPass = false;
    m_binIsPending = false;
    m_bin = 0;

    m_monitor.OnStart(submission);
    try {
        for (const krn_ibdesc& buffer : submission.buffers) {
            if (buffer.flags == KrnIbTimeSync)
                WriteTimingWords(buffer);
            else
                Call(buffer.gpuAddress, buffer.dwordCount, GpuStreamLevel::Top);
        }
    } catch (const GpuFault& fault) {
        m_monitor.OnFault(fault.what +
                          GpuFormat(", context %u, timestamp %u", submission.context, submission.timestamp));
        // A fault abandons the remaining buffers as well. Groups still pending are dropped so that
        // the first draw of the next submission does not run them.
        m_groups = {};
    } catch (const Stopped&) {
    }
    m_monitor.OnFinish(m_totals);
}

// Five 64-bit values: the wall clock's seconds and nanoseconds, then the ticks when queued, started and retired.
void GpuCommandProcessor::WriteTimingWords(const krn_ibdesc& record)
{
    if (record.dwordCount != KrnTimeSyncDwords)
        throw GpuFault{GpuFormat("time-sync record of %u words", record.dwordCount)};

    timespec now;
    std::timespec_get(&now, TIME_UTC);
    const uint64_t ticks = GpuClockTicks();
    // The order is the layout in memory, at 8 bytes a value, so the first tick value lands at
    // offset 16. All three tick values come from one reading and are equal.
    const uint64_t values[] = {static_cast<uint64_t>(now.tv_sec), static_cast<uint64_t>(now.tv_nsec), ticks, ticks,
                               ticks};
    for (size_t i = 0; i < std::size(values); i++)
        Store(record.gpuAddress + i * sizeof(uint64_t), values[i], true);
}

// The whole buffer is read before its first packet runs, so a packet that writes into its own
// buffer does not change the words being executed. The vector has to live until RunStream returns,
// since the packets point into it.
void GpuCommandProcessor::Call(uint64_t address, uint32_t count, GpuStreamLevel level)
{
    const std::vector<uint32_t> words = m_memory.ReadWords(address, count);
    RunStream({address, words, level});
}

void GpuCommandProcessor::RunStream(Stream stream)
{
    while (!stream.words.empty()) {
        // Decode moves the stream on, so the packet's address and header are saved first for the
        // fault text.
        const uint64_t address = stream.address;
        const uint32_t header = stream.words.front();
        try {
            // Execute receives the stream already past this packet, because a guard takes the
            // words that follow it.
            Execute(Decode(stream), stream);
        } catch (GpuFault& fault) {
            // The innermost packet comes first, then each one that led to it.
            fault.what += GpuFormat(", in packet %08x at 0x%" PRIx64, header, address);
            throw;
        }
    }
}

GpuCommandProcessor::Packet GpuCommandProcessor::Decode(Stream& stream)
{
    Packet packet{.address = stream.address, .level = stream.level};
    const uint32_t header = stream.Take(1).words.front();
    uint32_t count = 0;

    // A write of two values from register 0x123 has the header 0x48012302: type 4 at the top, bit
    // 27 set because 0x123 has four ones, and bit 7 clear because the count 2 has one.
    if (GetField<28, 31>(header) == RegisterWriteType) {
        if (!HasOddParity(GetField<8, 27>(header)) || !HasOddParity(GetField<0, 7>(header)))
            throw GpuFault{"bad parity"};
        packet.isRegisterWrite = true;
        packet.code = GetField<8, 26>(header);
        count = GetField<0, 6>(header);
        if (count == 0) throw GpuFault{"register write without values"};
    } else if (GetField<28, 31>(header) == OpcodeType && GetField<24, 27>(header) == 0) {
        if (!HasOddParity(GetField<16, 23>(header)) || !HasOddParity(GetField<0, 15>(header)))
            throw GpuFault{"bad parity"};
        packet.code = GetField<16, 22>(header);
        count = GetField<0, 14>(header);
        const GpuOpcode* opcode = GpuFindOpcode(packet.code);
        if (opcode == nullptr) throw GpuFault{GpuFormat("unknown opcode 0x%02x", packet.code)};
        // The handlers index their payload without checking its size. This test is what they rely
        // on, so an opcode's count rule must cover the highest index its handler reads.
        if (!opcode->acceptsCount(count)) throw GpuFault{GpuFormat("%s with %u payload words", opcode->name, count)};
    } else {
        throw GpuFault{"not a packet header"};
    }

    // For a guarded range the stream holds only the guarded words, so a packet cannot reach across
    // the end of its guard.
    if (count > stream.words.size()) throw GpuFault{"packet overruns its buffer or guard"};
    packet.payload = stream.Take(count).words;
    return packet;
}

// Counts packets at every level, but not those in a guarded range that was passed over. The
// payload is copied only if the monitor asks for packets.
void GpuCommandProcessor::Report(const Packet& packet)
{
    m_totals.packets++;
    if (m_monitor.WantsPackets()) m_monitor.OnPacket(packet.Copy());
}

void GpuCommandProcessor::Execute(const Packet& packet, Stream& rest)
{
    if (!packet.isRegisterWrite && (IsDraw(packet.code) || IsDispatch(packet.code))) {
        // Loading the groups is itself part of a draw, so a draw inside a group would start that
        // loading again from within.
        if (packet.level == GpuStreamLevel::DrawState) throw GpuFault{"draw or dispatch in a draw-state group"};
        // The groups run before the draw is reported or executed, so their packets reach the
        // monitor first and their registers and state are in place. The uniform windows follow,
        // because the groups can change the state.
        LoadChangedGroups();
        m_state.LoadUniformWindows(m_memory);
    }
    Report(packet);
    // The code of a register write is a register index and may equal an opcode's number, so it
    // must not reach the switch.
    if (packet.isRegisterWrite) return WriteRegisters(packet);

    const Words payload = packet.payload;
    switch (packet.code) {
    case Pm4OpRegPairs: return WriteRegisterPairs(payload);
    case Pm4OpRegRmw: return ModifyRegister(payload);
    case Pm4OpRegToMem: return StoreRegisters(payload[0], packet.AddressAt(1));
    case Pm4OpRegToMemOffset: return StoreRegistersAtOffset(packet);
    case Pm4OpMemToReg: return LoadRegisters(packet);
    case Pm4OpMemWrite: return WriteMemory(packet);
    case Pm4OpMemToMem: return CopyMemory(packet);
    case Pm4OpWaitMemory: return WaitForMemory(packet);
    case Pm4OpEventWrite: return WriteEvent(packet);
    case Pm4OpSetDrawState: return SetDrawState(packet);
    case Pm4OpLoadState: return LoadState(packet);
    case Pm4OpSetBinData: return SetBinData(packet);
    case Pm4OpScratchWrite: return m_state.WriteScratch(payload);
    case Pm4OpBlit2D: return Blit(payload);
    case Pm4OpDraw:
    case Pm4OpDrawIndirect:
    case Pm4OpDrawIndexedIndirect: return Draw(packet);
    case Pm4OpDispatch:
    case Pm4OpDispatchIndirect: return Dispatch(packet);
    case Pm4OpIndirectBuffer:
        // Together with the ban on draws in groups, this bounds the nesting of buffers. A guarded
        // range keeps the level of its stream, so a call under a guard at the top level is still
        // accepted.
        if (packet.level != GpuStreamLevel::Top) throw GpuFault{"call from below the top level"};
        return Call(packet.AddressAt(0), payload[2], GpuStreamLevel::Called);
    case Pm4OpCondExec: {
        const uint32_t first = m_memory.LoadWord(packet.AddressAt(0));
        const uint32_t second = m_memory.LoadWord(packet.AddressAt(2));
        // Both conditions must hold: with a limit of 7 in word 4, a first word of 1 and a second
        // of 5 run the guarded words, while a second of 8 passes over them.
        return RunGuarded(rest, payload[5], first != 0 && second <= payload[4]);
    }
    case Pm4OpCondRegExec:
        // The long form compares scratch registers to save a wait, which is always safe to run.
        return RunGuarded(rest, payload.back(), payload.size() == 3 || m_testedBit);
    case Pm4OpRegTest:
        // The result stays until the next test, so several guards can depend on one test.
        m_testedBit = (m_registers.Read(RegisterOf(payload[0])) & Bit(GetField<20, 24>(payload[0]))) != 0;
        return;
    // Groups outside the mask are not lost: they stay pending until a draw or dispatch finds their
    // bit set.
    case Pm4OpSdsGroupMask: m_groupMask = payload[0]; return;
    case Pm4Op1D:
        // The visibility pass sets a bin offset too, but only a bin follows it with this marker.
        if (std::exchange(m_binIsPending, false)) m_totals.bins++;
        return;
    default: return;
    }
}

void GpuCommandProcessor::WriteRegisters(const Packet& packet)
{
    for (uint32_t i = 0; i < packet.payload.size(); i++)
        m_registers.Write(packet.code + i, packet.payload[i]);
    // Only a write that starts at this register counts as a new bin, not one that starts lower and
    // runs across it.
    if (packet.code == ToUnderlying(TavReg::BinOffset) && packet.level == GpuStreamLevel::Top) {
        m_binIsPending = true;
        // Work before the first offset belongs to bin 0, so the first bin is 1. Offsets set in the
        // visibility pass do not advance the number.
        if (!m_inVisibilityPass) m_bin++;
    }
}

void GpuCommandProcessor::WriteRegisterPairs(Words pairs)
{
    for (size_t i = 0; i < pairs.size(); i += 2)
        m_registers.Write(pairs[i], pairs[i + 1]);
}

void GpuCommandProcessor::ModifyRegister(Words payload)
{
    const uint32_t reg = RegisterOf(payload[0]);
    // The last step is an addition, not an OR, so it can carry: 0x0f0f masked with 0xff and
    // increased by 1 gives 0x10.
    m_registers.Write(reg, (m_registers.Read(reg) & payload[1]) + payload[2]);
}

void GpuCommandProcessor::StoreRegisters(uint32_t selector, uint64_t address)
{
    // A count field of 0 means one register.
    const uint32_t count = std::max(GetField<18, 29>(selector), 1u);
    for (uint32_t i = 0; i < count; i++)
        m_memory.StoreWord(address + i * WordSize, m_registers.Read(RegisterOf(selector) + i));
}

void GpuCommandProcessor::StoreRegistersAtOffset(const Packet& packet)
{
    const Words payload = packet.payload;
    // The offset is in bytes and comes from registers, not from the packet. The four-word form
    // names only the low half, and the high half is then 0.
    const uint64_t offset =
        Make64(m_registers.Read(payload[3]), payload.size() == 5 ? m_registers.Read(payload[4]) : 0);
    StoreRegisters(payload[0], packet.AddressAt(1) + offset);
}

void GpuCommandProcessor::LoadRegisters(const Packet& packet)
{
    const uint32_t selector = packet.payload[0];
    // The count starts one bit higher than in StoreRegisters, so the two selectors are not
    // interchangeable.
    const uint32_t count = std::max(GetField<19, 29>(selector), 1u);
    for (uint32_t i = 0; i < count; i++)
        m_registers.Write(RegisterOf(selector) + i, m_memory.LoadWord(packet.AddressAt(1) + i * WordSize));
}

uint64_t GpuCommandProcessor::Load(uint64_t address, bool wide) const
{
    return Make64(m_memory.LoadWord(address), wide ? m_memory.LoadWord(address + WordSize) : 0);
}

void GpuCommandProcessor::Store(uint64_t address, uint64_t value, bool wide)
{
    m_memory.StoreWord(address, Low32(value));
    if (wide) m_memory.StoreWord(address + WordSize, High32(value));
}

void GpuCommandProcessor::WriteMemory(const Packet& packet)
{
    const Words values = packet.payload.subspan(2);
    for (size_t i = 0; i < values.size(); i++)
        m_memory.StoreWord(packet.AddressAt(0) + i * WordSize, values[i]);
}

void GpuCommandProcessor::CopyMemory(const Packet& packet)
{
    const bool wide = GetField<29>(packet.payload[0]) != 0;
    const bool negateThird = GetField<2>(packet.payload[0]) != 0;
    // Every source is loaded before the store, so the destination may also be a source. With nine
    // words the result is a sum of three, the last optionally negated: 10 + 30 - 25 gives 15.
    // Narrow values are widened with zeros and only the low 32 bits are stored, so they wrap as
    // 32-bit arithmetic would.
    uint64_t value = Load(packet.AddressAt(3), wide);
    if (packet.payload.size() == 9) {
        const uint64_t third = Load(packet.AddressAt(7), wide);
        value += Load(packet.AddressAt(5), wide) + (negateThird ? -third : third);
    }
    Store(packet.AddressAt(1), value, wide);
}

void GpuCommandProcessor::WaitForMemory(const Packet& packet)
{
    const uint32_t reference = packet.payload[3];
    const uint32_t mask = packet.payload[4];
    // The reference is compared unmasked, so its bits must lie within the mask for the wait to
    // end. This thread is held here, so the awaited value has to be written by another one. A stop
    // leaves through Stopped, which Run does not report as a fault.
    while ((m_memory.LoadWord(packet.AddressAt(1)) & mask) != reference) {
        if (m_stop.stop_requested()) throw Stopped{};
        std::this_thread::sleep_for(PollInterval);
    }
}

void GpuCommandProcessor::WriteEvent(const Packet& packet)
{
    switch (packet.payload[0]) {
    case Pm4EventSampleCountWrite:
        Store(m_registers.ReadAddress(TavReg::SampleCountAddress), m_sampleCount, true);
        break;
    case Pm4EventResolve: Resolve(); break;
    case Pm4EventLrzClear: ClearLrz(); break;
    case Pm4EventVisibilityStart: m_inVisibilityPass = true; break;
    case Pm4EventVisibilityEnd:
        m_inVisibilityPass = false;
        // An offset set during the pass must not let a later marker count a bin.
        m_binIsPending = false;
        for (uint32_t pipe = 0; pipe < GpuPipeCount; pipe++)
            m_registers.Write(TavReg::VizPipeVisibility + pipe, m_visibility[pipe]);
        break;
    default: break;
    }
    // The four-word form stores its value after the event's work, so whoever waits for that word
    // finds the work done.
    if (packet.payload.size() == 4) m_memory.StoreWord(packet.AddressAt(1), packet.payload[3]);
}

void GpuCommandProcessor::RunGuarded(Stream& rest, uint32_t count, bool condition)
{
    if (count > rest.words.size()) throw GpuFault{"guard overruns its buffer"};
    // The words are taken whether or not the condition holds. That is how a failed guard skips
    // them, and why the caller goes on after them in both cases.
    const Stream guarded = rest.Take(count);
    if (condition) RunStream(guarded);
}

// Only records the groups, three words to an entry; the next draw or dispatch runs them. A later
// entry for the same group replaces the earlier one, and a disabled group is stored with a count
// of 0.
void GpuCommandProcessor::SetDrawState(const Packet& packet)
{
    for (size_t i = 0; i < packet.payload.size(); i += 3) {
        const uint32_t word = packet.payload[i];
        const bool disablesGroup = GetField<17>(word) != 0;
        const bool disablesAll = GetField<18>(word) != 0;
        // This form clears every group whatever its id, but entries after it in the same packet
        // still take effect.
        if (disablesAll)
            m_groups = {};
        else
            m_groups[GetField<24, 28>(word)] = {packet.AddressAt(i + 1), disablesGroup ? 0 : GetField<0, 15>(word)};
    }
}

void GpuCommandProcessor::LoadChangedGroups()
{
    for (uint32_t id = 0; id < m_groups.size(); id++) {
        if ((m_groupMask & Bit(id)) == 0) continue;
        // The entry is emptied before it runs, so a group runs once each time it is set, and one
        // set again from inside its own stream stays pending. Groups run in ascending id, so the
        // higher one has the last word on a shared register.
        const DrawStateGroup group = std::exchange(m_groups[id], {});
        Call(group.address, group.count, GpuStreamLevel::DrawState);
    }
}

// Every load goes to the decoded state. What only the blit draws read is kept for them as well: the pixel shader's
// first word, which names a blit program, its textures and samplers, and the storage images of the graphics stages.
void GpuCommandProcessor::LoadState(const Packet& packet)
{
    constexpr uint32_t UnitSize = 4 * WordSize;
    const bool isKept = m_state.Load(m_memory, packet.payload);
    const GpuLoadHeader header = GpuLoadHeader::Decode(packet.payload);
    // A load from memory that the decoded state did not keep still touches its source. The low
    // four bits of the address are dropped: 3 units from 0x1008 touch 48 bytes from 0x1000.
    if (!isKept && header.source == GpuFromMemory)
        m_memory.Touch(header.from & ~uint64_t{UnitSize - 1}, header.units * UnitSize);
    if (header.source != GpuFromPacket) return;
    const uint32_t type = packet.payload[1];
    const Words data = packet.payload.subspan(3);
    // A load without data leaves the previous program in place.
    if (header.block == GpuBlockPixel && type == ToUnderlying(Pm4StateType::ShaderCode) && !data.empty())
        m_blitDraw.program = BltPlaceholderProgram(data[0]);
    if (header.block == GpuBlockPixelTextures) {
        auto& units = type == ToUnderlying(Pm4StateType::Texture) ? m_blitDraw.textures : m_blitDraw.samplers;
        units[header.destination].assign(data.begin(), data.end());
    }
    if (header.block == GpuBlockGraphicsStorage)
        m_blitDraw.storageImages[header.destination][type].assign(data.begin(), data.end());
}

// The pipe's visibility stream, and the word that holds its size.
void GpuCommandProcessor::SetBinData(const Packet& packet) const
{
    m_memory.Touch(packet.AddressAt(1));
    m_memory.Touch(packet.AddressAt(3), WordSize);
}

// Its address is followed by its size in indices.
void GpuCommandProcessor::TouchIndexBuffer(const Packet& packet) const
{
    const bool isIndirect = packet.code == Pm4OpDrawIndexedIndirect;
    if (!isIndirect && packet.payload.size() != 7) return;
    // A direct draw has an index buffer only in its seven-word form, with the address in words 4
    // and 5 and the size in word 6. The indexed indirect form has them in words 1 to 3. A size of
    // 0 touches nothing.
    const size_t at = isIndirect ? 1 : 4;
    if (packet.payload[at + 2] != 0) m_memory.Touch(packet.AddressAt(at));
}

void GpuCommandProcessor::Draw(const Packet& packet)
{
    TouchIndexBuffer(packet);
    uint64_t vertices = packet.payload[2];
    uint64_t instances = packet.payload[1];
    if (packet.code != Pm4OpDraw) {
        // Both of Vulkan's indirect commands begin with these two counts.
        const uint32_t commandWords = packet.code == Pm4OpDrawIndirect ? 4 : 5;
        // In both indirect forms the command's address is the last two words of the payload.
        const auto command = m_memory.ReadWords(packet.AddressAt(packet.payload.size() - 2), commandWords);
        vertices = command[0];
        instances = command[1];
    }
    // Each vertex of each instance stands for one sample, so 3 vertices in 2 instances add 6. The
    // product is taken in 64 bits, and draws of the visibility pass are left out.
    if (!m_inVisibilityPass) m_sampleCount += vertices * instances;
    m_totals.draws++;
    // Only blits draw rectangles.
    if (packet.code == Pm4OpDraw && GetField<0, 5>(packet.payload[0]) == ToUnderlying(TavPrimType::RectList) &&
        !m_inVisibilityPass) {
        // The constants are fetched at the draw itself, once Execute has loaded the groups and
        // uniform windows that can alter them.
        m_blitDraw.vertexConstants = m_state.Constants(GpuBlockVertex);
        m_blitDraw.pixelConstants = m_state.Constants(GpuBlockPixel);
        Report(GpuRunBlitDraw(m_memory, m_gmem, m_registers, m_blitDraw, packet.payload[2], m_bin));
    }
    ReportDraw(packet);
}

// The counts follow a first word in the packet, or lie at the address that follows it.
void GpuCommandProcessor::Dispatch(const Packet& packet)
{
    constexpr uint32_t GroupCountWords = 3;
    GpuDispatchRequest request{.isIndirect = packet.code == Pm4OpDispatchIndirect};
    if (request.isIndirect) {
        const std::vector<uint32_t> counts = m_memory.ReadWords(packet.AddressAt(1), GroupCountWords);
        std::copy(counts.begin(), counts.end(), request.count.begin());
    } else {
        std::copy_n(packet.payload.begin() + 1, GroupCountWords, request.count.begin());
    }
    m_totals.dispatches++;
    // The dispatch is shown to the monitor before it runs, so it has been seen even if running it
    // faults.
    ReportDraw(packet);
    const GpuContext context{m_memory, m_gmem, m_registers.Written(), m_state, m_bin};
    Report(GpuRunDispatch(context, m_programs, request, m_totals.laneInstructions));
}

void GpuCommandProcessor::ReportDraw(const Packet& packet)
{
    if (m_monitor.WantsDraws()) m_monitor.OnDraw({packet.Copy(), m_inVisibilityPass, m_registers.Written()});
}

void GpuCommandProcessor::Resolve() { Report(GpuRunResolve(m_memory, m_gmem, m_registers, m_bin)); }

// Nothing in the stand-in tests depth, so nothing reads the low-resolution depth buffer; a clear only shows that both
// of its buffers are live.
void GpuCommandProcessor::ClearLrz()
{
    const uint64_t buffer = m_registers.ReadAddress(TavReg::LrzBuffer);
    const uint64_t fastClear = m_registers.ReadAddress(TavReg::LrzBuffer + 3);
    m_memory.Touch(buffer);
    m_memory.Touch(fastClear);
    const bool toZero = GetField<2>(m_registers.Read(TavReg::GrasLrzCntl)) != 0;
    m_monitor.OnOperation(GpuFormat("LRZ clear to %s at 0x%" PRIx64 ", fast-clear buffer 0x%" PRIx64,
                                    toZero ? "0.0" : "1.0", buffer, fastClear));
}

void GpuCommandProcessor::Report(const GpuOperation& operation)
{
    // A skipped operation returns here, so it never counts as a resolve.
    if (!operation.skipped.empty()) return Skip(operation.what, operation.skipped);
    if (operation.what == GpuResolveOperation) m_totals.resolves++;
    m_monitor.OnOperation(operation.line);
}

void GpuCommandProcessor::Blit(Words payload)
{
    // Word 0 is the mode that all rectangles share, so 9 words make two rectangles. Each runs on
    // its own: a skipped one does not stop the next, while a GpuFault is not caught here and ends
    // the submission.
    for (size_t i = 1; i < payload.size(); i += GpuBlitRectWords) {
        try {
            const std::string line =
                GpuRunBlit(m_memory, m_gmem, m_registers, payload[0], payload.subspan(i).first<GpuBlitRectWords>());
            m_totals.blitsExecuted++;
            m_monitor.OnOperation(line);
        } catch (const GpuSkip& skip) {
            Skip("2D blit", skip.reason);
        }
    }
}

void GpuCommandProcessor::Skip(const std::string& what, const std::string& reason)
{
    m_totals.skipped++;
    // Equal texts share one entry, so the same skip met twice raises the total by 2 but leaves one
    // line with a count of 2.
    m_totals.skips[what + ": " + reason]++;
    m_monitor.OnSkip(what, reason);
}
