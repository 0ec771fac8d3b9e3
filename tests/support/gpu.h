// The stand-in GPU for tests: running hand-made streams, and reading what it has executed.
#pragma once

#include "common/pm4.h"
#include "krn/control.h"

#include <gtest/gtest.h>

#include <functional>

// Records for as long as it lives. Wait for the work to retire before asking.
class GpuRecorder {
public:
    GpuRecorder() { KrnControl::StartRecording(); }
    GpuRecorder(const GpuRecorder&) = delete;
    ~GpuRecorder() { KrnControl::StopRecording(); }

    void Clear() { KrnControl::StartRecording(); }

    std::vector<KrnSubmission> Submissions() const { return KrnControl::Recording().submissions; }
    std::vector<GpuPacket> Packets() const { return KrnControl::Recording().packets; }
    std::vector<GpuPacket> Packets(Pm4Opcode opcode) const;
    std::vector<uint32_t> Events() const;
    std::vector<uint32_t> ValuesWritten(TavReg reg) const; // in order, by either kind of packet
    std::vector<GpuDraw> Draws() const;                    // without those of visibility passes
    std::vector<GpuDraw> VisibilityDraws() const;
    std::vector<GpuDraw> Dispatches() const;
};

// While it lives, operations that the stand-in GPU skips for a reason that contains one of these words do not fail
// the test: the work that the stand-in cannot yet carry out, named where a test meets it.
class GpuSkipAllowance {
public:
    explicit GpuSkipAllowance(std::vector<std::string> reasons);
    GpuSkipAllowance(const GpuSkipAllowance&) = delete;
    ~GpuSkipAllowance();

    // The skips since the last call that no allowance covers.
    static std::vector<std::string> TakeUnexpected();

private:
    std::vector<std::string> m_reasons;
};

// Fails the test if the register has never been written.
uint32_t RegisterValue(const GpuRegisters& registers, TavReg reg);
inline uint32_t RegisterValue(const GpuDraw& draw, TavReg reg) { return RegisterValue(draw.registers, reg); }
uint64_t RegisterAddress(const GpuRegisters& registers, TavReg lowReg);

// Zeroed GPU memory, which lives as long as the TestGpu that made it.
struct GpuBuffer {
    uint64_t address = 0;
    std::span<uint32_t> words;

    uint64_t AddressOf(size_t word) const { return address + word * sizeof(uint32_t); }
    std::span<uint8_t> Bytes() const { return {reinterpret_cast<uint8_t*>(words.data()), words.size_bytes()}; }
};

// A kernel context without the driver. All contexts share one address space, so its streams reach the driver's memory.
class TestGpu {
public:
    using StreamWriter = std::function<void(Pm4Writer&)>;

    TestGpu();
    TestGpu(const TestGpu&) = delete;
    ~TestGpu();

    uint32_t Device() const { return m_device; }
    uint32_t Context() const { return m_context; }
    GpuRegisters Registers() const { return KrnControl::Registers(m_context); }

    GpuBuffer Allocate(size_t wordCount);
    GpuBuffer Upload(std::span<const uint32_t> words);
    GpuBuffer Upload(const StreamWriter& write); // up to 16 Ki words

    // Gives the submission's timestamp.
    uint32_t Submit(const GpuBuffer& stream, krn_syncobj* waitFor = nullptr);
    void WaitIdle();

    void Run(const GpuBuffer& stream);
    void Run(std::span<const uint32_t> words) { Run(Upload(words)); }
    void Run(const StreamWriter& write) { Run(Upload(write)); }

private:
    uint32_t m_device = KrnNoDevice;
    uint32_t m_context = KrnNoContext;
    uint32_t m_timestamp = 0;
    std::vector<krn_memdesc> m_allocations;
};
