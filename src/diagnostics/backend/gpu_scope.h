// The Tav commands of the GPU scope. Two scratch registers hold the offset pointer. The GPU can store only registers
// there, so a given word passes through a third one.
#pragma once

#include "backend/state/downcast.h"
#include "diagnostics/scope/gpu_scope.h"

// The Hw functions that take a stream reserve their own space and return the size they wrote.
// Those that take a Pm4Writer rely on the caller to have made room, using the matching size
// function.
class TavGpuScope final : public ZelGpuScope {
public:
    explicit TavGpuScope(const CreateData& data);

    // Gives back the place to patch once the buffer is known, or null when only bytes are counted.
    uint32_t HwInitializeOffsetPointer(ZelManagedBuf& stream, const ZelMemObj* buffer,
                                       uint32_t*& location) const override;
    // The location must come from HwInitializeOffsetPointer or HwWriteOffsetToBuffer, whichever
    // one the current mode patches.
    void HwPatchOffsetPointer(const ZelMemObj* buffer, uint32_t* location) const override;
    uint32_t HwSaveOffsetPointer(ZelManagedBuf& stream, const ZelMemObj& memory) const override;
    uint32_t HwRestoreOffsetPointer(ZelManagedBuf& stream, const ZelMemObj& memory) const override;
    uint32_t HwInsertPacketLogPerfCounters(ZelManagedBuf& stream) const override;
    uint32_t HwInsertPacketDumpGpuRegs(ZelManagedBuf& stream) const override;
    // Null words are allowed and write all bits set; a count of 0 writes nothing and returns 0.
    uint32_t HwMemstoreGpuWrite(ZelManagedBuf& stream, const uint32_t* words, uint32_t count) const override;
    void HwWritePreemptionEvent(Pm4Writer& out, ZelGpuScopeEvent event, uint64_t address) const override;
    // The same for begin and end, so the event is not looked at.
    uint32_t HwSizeOfWritePreemptionEvent(ZelGpuScopeEvent event) const override;
    uint32_t HwPreSample(const ZelCommandBuffer& commandBuffer) const override;
    uint32_t HwPostSample(const ZelCommandBuffer& commandBuffer) const override;
    uint32_t HwWriteOffsetToBuffer(ZelManagedBuf& stream, const ZelMemObj& buffer, uint32_t*& location) const override;

    static constexpr uint32_t HwSizeOfInitializeOffsetPointer() { return 2 * Pm4Type4Size(1); }
    uint32_t HwSizeOfInsertPacketLogPerfCounters() const;
    uint32_t HwSizeOfInsertPacketDumpGpuRegs() const;
    uint32_t HwSizeOfMemstoreGpuWrite(uint32_t count) const;
    uint32_t SizeOfDrawSample() const;

    // Appends a register, or a pair, to the scope buffer.
    uint32_t SizeOfWriteRegToBuffer() const;
    // With is64, reg is the lower of two consecutive registers, and the position advances by 8
    // bytes instead of 4.
    void WriteRegToBuffer(Pm4Writer& out, bool is64, uint32_t reg) const;

private:
    uint64_t OffsetWordAddress(const ZelMemObj* buffer) const;
    void WriteWord(Pm4Writer& out, uint32_t word) const;
    uint32_t SizeOfCounters() const;
    // Leaves the control register for the caller to set to 1 afterwards.
    void WriteCounters(Pm4Writer& out) const;
    uint32_t SizeOfRegisters() const;
    void WriteRegisters(Pm4Writer& out) const;
};
