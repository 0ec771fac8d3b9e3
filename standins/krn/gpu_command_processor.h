// The command processor of one context. It decodes every packet with a decoder of its own, carries out what touches
// memory, registers and control flow, and faults on whatever is malformed. Its units run the work: dispatches through
// the compute unit, blits, resolves and the blit library's draws.
#pragma once

#include "krn/gpu_blit_draw.h"
#include "krn/gpu_dispatch.h"
#include "krn/gpu_memory.h"
#include "krn/gpu_monitor.h"
#include "krn/gpu_register_file.h"

#include <stop_token>

class GpuCommandProcessor {
public:
    using Visibility = std::array<uint32_t, GpuPipeCount>;

    GpuCommandProcessor(GpuMemory& memory, GpuMonitor& monitor) : m_memory(memory), m_monitor(monitor) {}

    // A fault abandons the rest of the submission, and so does a stop request during a wait.
    void Run(const KrnSubmission& submission, const Visibility& visibility, std::stop_token stop);

    const GpuRegisters& Registers() const { return m_registers.Written(); }

private:
    using Words = std::span<const uint32_t>;

    struct Stream {
        uint64_t address;
        Words words;
        GpuStreamLevel level;

        Stream Take(size_t count);
    };

    struct Packet {
        uint64_t address;
        GpuStreamLevel level;
        bool isRegisterWrite;
        uint32_t code;
        Words payload;

        uint64_t AddressAt(size_t index) const { return Make64(payload[index], payload[index + 1]); }
        GpuPacket Copy() const;
    };

    struct DrawStateGroup {
        uint64_t address = 0;
        uint32_t count = 0; // 0 once it has been loaded
    };

    struct Stopped {};

    static Packet Decode(Stream& stream);

    void WriteTimingWords(const krn_ibdesc& record);
    void Call(uint64_t address, uint32_t count, GpuStreamLevel level);
    void RunStream(Stream stream);
    void Execute(const Packet& packet, Stream& rest);
    void Report(const Packet& packet);

    void WriteRegisters(const Packet& packet);
    void WriteRegisterPairs(Words pairs);
    void ModifyRegister(Words payload);
    void StoreRegisters(uint32_t selector, uint64_t address);
    void StoreRegistersAtOffset(const Packet& packet);
    void LoadRegisters(const Packet& packet);
    void WriteMemory(const Packet& packet);
    void CopyMemory(const Packet& packet);
    void WaitForMemory(const Packet& packet);
    void WriteEvent(const Packet& packet);
    void RunGuarded(Stream& rest, uint32_t count, bool condition);
    void SetDrawState(const Packet& packet);
    void LoadChangedGroups();
    void LoadState(const Packet& packet);
    void SetBinData(const Packet& packet) const;
    void TouchIndexBuffer(const Packet& packet) const;
    void Draw(const Packet& packet);
    void Dispatch(const Packet& packet);
    void ReportDraw(const Packet& packet);
    void Blit(Words payload);
    void Resolve();
    void ClearLrz();
    void Report(const GpuOperation& operation);
    // Counts an operation that the stand-in cannot carry out; `what` names it, `reason` says why.
    void Skip(const std::string& what, const std::string& reason);

    uint64_t Load(uint64_t address, bool wide) const;
    void Store(uint64_t address, uint64_t value, bool wide);

    GpuMemory& m_memory;
    GpuMonitor& m_monitor;

    GpuRegisterFile m_registers;
    std::vector<std::byte> m_gmem; // what the resolve engine and the blit draws leave there
    GpuState m_state;
    GpuPrograms m_programs;
    GpuBlitDrawState m_blitDraw;
    std::array<DrawStateGroup, 32> m_groups;
    uint32_t m_groupMask = ~0u; // a bit for each group id
    uint64_t m_sampleCount = 0;
    bool m_testedBit = false;

    // Of the submission being run.
    Visibility m_visibility{};
    std::stop_token m_stop;
    GpuTotals m_totals;
    bool m_inVisibilityPass = false;
    bool m_binIsPending = false;
    uint32_t m_bin = 0; // counted from 1
};
