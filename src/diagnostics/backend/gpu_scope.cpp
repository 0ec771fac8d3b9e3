/*
 * Emits the GPU commands that append scope data to a buffer whose write position is held in two
 * registers. Normally the position is loaded with an address inside the buffer, and an append
 * stores a register there and moves the position on. When CountsBytesOnly() holds, it starts at 0
 * and the appends merely add up bytes. Words, counters and register dumps all go through
 * WriteRegToBuffer. Sizes are computed apart from the writing and have to agree with it, since
 * they decide how much stream space is reserved. Preemption stores the position at its begin event
 * and loads it back at its end event.
 */
#include "diagnostics/backend/gpu_scope.h"

#include "core/recording/command_buffer.h"
#include "device/memory/mem_obj.h"
#include "platform/settings/settings.h"

namespace {

constexpr uint32_t PointerRegisterCount = 2;
// Preemption copies all three with one packet that starts at ScopeOffsetLow, so the pointer pair
// and the third register have to be consecutive.
constexpr uint32_t ScopeRegisterCount = PointerRegisterCount + 1;
constexpr uint32_t AllBits = 0xffffffff;

constexpr uint32_t RegMemCopySize = Pm4OpSize<Pm4RegToMemPayload>; // in either direction
// HwSizeOfWritePreemptionEvent adds one copy for either event, though begin stores registers and
// end loads them. With unequal payloads that size would be wrong for one of the two.
static_assert(Pm4OpSize<Pm4MemToRegPayload> == RegMemCopySize);
constexpr uint32_t CounterControlSize = Pm4Type4Size(1);

// Whichever of the two names the buffer, it is patched in the same place.
static_assert(TavGpuScope::HwSizeOfInitializeOffsetPointer() == RegMemCopySize);

// The address lies in the command stream as two immediate values, which is what lets
// HwPatchOffsetPointer replace it later.
void WriteLoadPointer(Pm4Writer& out, uint64_t address)
{
    out.Reg(TavReg::ScopeOffsetLow, Low32(address));
    out.Reg(TavReg::ScopeOffsetHigh, High32(address));
}

// In counting mode the position began at 0, so its low word alone is the number of bytes appended.
void WriteStoreByteCount(Pm4Writer& out, uint64_t address)
{
    out.Op(Pm4OpRegToMem, Pm4RegToMemPayload{.first = TavReg::ScopeOffsetLow, .count = 1, .address = address});
}

uint32_t InsertDrawMarker(const ZelCommandBuffer& commandBuffer, bool afterDraw)
{
    // The payload tells the two sides of a draw apart: 0 before it, 1 after it.
    commandBuffer.RenderStream().Reserve(Pm4Type7Size(1)).Op(Pm4Op23, afterDraw);
    return Pm4Type7Size(1);
}

} // namespace

TavGpuScope::TavGpuScope(const CreateData& data) : ZelGpuScope(data, ScopeRegisterCount) {}

// ---- The offset pointer ----

uint64_t TavGpuScope::OffsetWordAddress(const ZelMemObj* buffer) const
{
    // Without a buffer this is the bare byte offset, so word index 4 gives 16.
    return (buffer ? buffer->GpuAddress() : 0) + OffsetWordIndex() * sizeof(uint32_t);
}

uint32_t TavGpuScope::HwInitializeOffsetPointer(ZelManagedBuf& stream, const ZelMemObj* buffer,
                                                uint32_t*& location) const
{
    ZelReservation out = stream.Reserve(HwSizeOfInitializeOffsetPointer());
    // Counting mode loads no address here, so there is nothing to patch and the caller gets null.
    location = CountsBytesOnly() ? nullptr : out.Position();
    WriteLoadPointer(out, CountsBytesOnly() ? 0 : OffsetWordAddress(buffer));
    return HwSizeOfInitializeOffsetPointer();
}

uint32_t TavGpuScope::HwWriteOffsetToBuffer(ZelManagedBuf& stream, const ZelMemObj& buffer, uint32_t*& location) const
{
    ZelReservation out = stream.Reserve(RegMemCopySize);
    // Taken before the packet is written, so that it marks the packet's first word, where a patch
    // starts.
    location = out.Position();
    WriteStoreByteCount(out, OffsetWordAddress(&buffer));
    stream.ConfirmEntries();
    return RegMemCopySize;
}

void TavGpuScope::HwPatchOffsetPointer(const ZelMemObj* buffer, uint32_t* location) const
{
    // The whole packet is written again, not just its address. The mode selects which one: the
    // store from HwWriteOffsetToBuffer when counting, otherwise the load from
    // HwInitializeOffsetPointer. Both have the same size, so one length serves.
    Pm4ExactWriter out(location, HwSizeOfInitializeOffsetPointer());
    (CountsBytesOnly() ? WriteStoreByteCount : WriteLoadPointer)(out, OffsetWordAddress(buffer));
}

// Keeps both halves of the position in the first eight bytes of the memory, where
// HwRestoreOffsetPointer expects them.
uint32_t TavGpuScope::HwSaveOffsetPointer(ZelManagedBuf& stream, const ZelMemObj& memory) const
{
    stream.Reserve(RegMemCopySize)
        .Op(Pm4OpRegToMem, Pm4RegToMemPayload{.first = TavReg::ScopeOffsetLow,
                                              .count = PointerRegisterCount,
                                              .as64Bits = true,
                                              .address = memory.GpuAddress()});
    return RegMemCopySize;
}

uint32_t TavGpuScope::HwRestoreOffsetPointer(ZelManagedBuf& stream, const ZelMemObj& memory) const
{
    stream.Reserve(RegMemCopySize)
        .Op(Pm4OpMemToReg, Pm4MemToRegPayload{.first = TavReg::ScopeOffsetLow,
                                              .count = PointerRegisterCount,
                                              .address = memory.GpuAddress()});
    return RegMemCopySize;
}

// ---- Appending to the buffer ----

uint32_t TavGpuScope::SizeOfWriteRegToBuffer() const
{
    return (CountsBytesOnly() ? 0 : Pm4OpSize<Pm4RegToMemOffsetPayload>)+Pm4Type7Size(3);
}

// Stores the register at the current position, then advances the position by what was stored. When
// only counting, the store is left out but the advance remains, so both modes reach the same
// number of bytes.
void TavGpuScope::WriteRegToBuffer(Pm4Writer& out, bool is64, uint32_t reg) const
{
    if (!CountsBytesOnly()) {
        // A count of 0 stands for one register.
        out.Op(Pm4OpRegToMemOffset, Pm4RegToMemOffsetPayload{.first = static_cast<TavReg>(reg),
                                                             .count = is64 ? 2u : 0u,
                                                             .as64Bits = is64,
                                                             .addressLow = TavReg::ScopeOffsetLow,
                                                             .addressHigh = TavReg::ScopeOffsetHigh});
    }
    const uint32_t bytes = is64 ? sizeof(uint64_t) : sizeof(uint32_t);
    // The mask keeps every bit of the old value before the addition. Only the low register moves;
    // the high one keeps its loaded value, so the appended range must not cross a 4 GiB boundary.
    out.Op(Pm4OpRegRmw, ToUnderlying(TavReg::ScopeOffsetLow) | Pm4RegRmwAdd, AllBits, bytes);
}

uint32_t TavGpuScope::HwSizeOfMemstoreGpuWrite(uint32_t count) const
{
    return count * (Pm4Type4Size(1) + SizeOfWriteRegToBuffer());
}

// The data register is overwritten by each word, so the load and its append have to stay together.
void TavGpuScope::WriteWord(Pm4Writer& out, uint32_t word) const
{
    out.Reg(TavReg::ScopeData, word);
    WriteRegToBuffer(out, false, ToUnderlying(TavReg::ScopeData));
}

uint32_t TavGpuScope::HwMemstoreGpuWrite(ZelManagedBuf& stream, const uint32_t* words, uint32_t count) const
{
    if (count == 0) return 0;

    const uint32_t size = HwSizeOfMemstoreGpuWrite(count);
    ZelReservation out = stream.Reserve(size);
    // Without source words the space is still filled, each word with all bits set.
    for (uint32_t i = 0; i < count; i++)
        WriteWord(out, words ? words[i] : AllBits);
    return size;
}

// Without the control write that must follow them.
uint32_t TavGpuScope::SizeOfCounters() const
{
    uint32_t size = Settings().GpuScopeCounterSync ? CounterControlSize : 0;
    // Has to branch exactly as WriteCounters does: one append for a counter read in a single copy,
    // two for one read in halves.
    for (const ZelGpuScopePerfCounter& counter : Counters())
        size += (counter.singleCopy ? 1 : 2) * SizeOfWriteRegToBuffer();
    return size;
}

void TavGpuScope::WriteCounters(Pm4Writer& out) const
{
    if (Settings().GpuScopeCounterSync) out.Reg(TavReg::CounterControl, 0);
    for (const ZelGpuScopePerfCounter& counter : Counters()) {
        // A single copy appends 8 bytes; otherwise the low half goes first and the high half
        // follows, 4 bytes each. One counter of each sort makes three appends and 16 bytes.
        WriteRegToBuffer(out, counter.singleCopy, counter.lowRegister);
        if (!counter.singleCopy) WriteRegToBuffer(out, false, counter.highRegister);
    }
}

uint32_t TavGpuScope::HwSizeOfInsertPacketLogPerfCounters() const
{
    return 2 * Pm4WaitForIdleSize + SizeOfCounters() + CounterControlSize;
}

uint32_t TavGpuScope::HwInsertPacketLogPerfCounters(ZelManagedBuf& stream) const
{
    const uint32_t size = HwSizeOfInsertPacketLogPerfCounters();
    ZelReservation out = stream.Reserve(size);
    // The wait keeps earlier work from still running while the counters are read; the second one
    // lets the reads finish before the control register changes.
    out.Op(Pm4OpWaitForIdle);
    WriteCounters(out);
    out.Op(Pm4OpWaitForIdle);
    out.Reg(TavReg::CounterControl, 1);
    return size;
}

uint32_t TavGpuScope::SizeOfRegisters() const { return Low32(Registers().size()) * SizeOfWriteRegToBuffer(); }

void TavGpuScope::WriteRegisters(Pm4Writer& out) const
{
    for (const uint32_t reg : Registers())
        WriteRegToBuffer(out, false, reg);
}

uint32_t TavGpuScope::HwSizeOfInsertPacketDumpGpuRegs() const { return 2 * Pm4WaitForIdleSize + SizeOfRegisters(); }

uint32_t TavGpuScope::HwInsertPacketDumpGpuRegs(ZelManagedBuf& stream) const
{
    const uint32_t size = HwSizeOfInsertPacketDumpGpuRegs();
    ZelReservation out = stream.Reserve(size);
    out.Op(Pm4OpWaitForIdle);
    WriteRegisters(out);
    out.Op(Pm4OpWaitForIdle);
    return size;
}

// ---- Preemption and draws ----

uint32_t TavGpuScope::HwSizeOfWritePreemptionEvent(ZelGpuScopeEvent) const
{
    const uint32_t header = HwSizeOfMemstoreGpuWrite(ZelScopeHeaderWords);
    // The register dump has a header of its own, and without registers both are left out, as in
    // HwWritePreemptionEvent.
    const uint32_t dump = Registers().empty() ? 0 : header + SizeOfRegisters();
    return RegMemCopySize + header + SizeOfCounters() + dump + CounterControlSize;
}

void TavGpuScope::HwWritePreemptionEvent(Pm4Writer& out, ZelGpuScopeEvent event, uint64_t address) const
{
    // The position must be back in the registers before the first append below, or the end event's
    // data would go elsewhere.
    if (event == ZelGpuScopeEventEnd)
        out.Op(Pm4OpMemToReg,
               Pm4MemToRegPayload{.first = TavReg::ScopeOffsetLow, .count = ScopeRegisterCount, .address = address});

    WriteWord(out, ZelScopePacketStage);
    WriteWord(out, ZelScopeSampleId(ZelGpuScopeStagePreemption, event));
    WriteCounters(out);
    if (!Registers().empty()) {
        WriteWord(out, ZelScopePacketRegisters);
        WriteWord(out, ZelScopeRegistersKindGpu);
        WriteRegisters(out);
    }

    // Stored after the appends, so that the saved position already lies behind this event's data
    // and the end event continues from there.
    if (event == ZelGpuScopeEventBegin)
        out.Op(Pm4OpRegToMem,
               Pm4RegToMemPayload{.first = TavReg::ScopeOffsetLow, .count = ScopeRegisterCount, .address = address});
    out.Reg(TavReg::CounterControl, 1);
}

uint32_t TavGpuScope::SizeOfDrawSample() const
{
    // The sum for one sample: a header and the counters, then, if there are registers, a second
    // header and their dump with its two waits.
    const uint32_t header = HwSizeOfMemstoreGpuWrite(ZelScopeHeaderWords);
    const uint32_t dump = Registers().empty() ? 0 : header + HwSizeOfInsertPacketDumpGpuRegs();
    return header + HwSizeOfInsertPacketLogPerfCounters() + dump;
}

uint32_t TavGpuScope::HwPreSample(const ZelCommandBuffer& commandBuffer) const
{
    return InsertDrawMarker(commandBuffer, false);
}
uint32_t TavGpuScope::HwPostSample(const ZelCommandBuffer& commandBuffer) const
{
    return InsertDrawMarker(commandBuffer, true);
}
