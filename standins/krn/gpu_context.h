// What every unit of the stand-in GPU is handed for one piece of work: memory, GMEM, the registers in force (read
// only), the decoded stage state and the bin.
#pragma once

#include "krn/gpu_memory.h"
#include "krn/gpu_register_file.h"
#include "krn/gpu_state.h"

struct GpuContext {
    GpuMemory& memory;
    std::vector<std::byte>& gmem;
    const GpuRegisters& registers;
    const GpuState& state;
    uint32_t bin = 0; // counted from 1; 0 outside a bin

    uint32_t Register(uint32_t reg) const
    {
        const auto found = registers.find(reg);
        return found != registers.end() ? found->second : 0;
    }
    uint32_t Register(TavReg reg) const { return Register(ToUnderlying(reg)); }
    bool IsWritten(TavReg reg) const { return registers.contains(ToUnderlying(reg)); }
};
