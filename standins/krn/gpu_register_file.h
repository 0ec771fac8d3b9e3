// The registers of one context, and the counters that every context can read as registers.
#pragma once

#include "common/int_math.h"
#include "common/tav_regs.h"
#include "krn/control.h"

#include <chrono>

// Counters lie beyond the registers that streams write: two for each, the low half first.
constexpr uint32_t GpuFirstCounterRegister = 0x30000;

// Every counter counts the ticks of the always-on clock.
inline uint64_t GpuClockTicks()
{
    using Ticks = std::chrono::duration<uint64_t, std::ratio<1, 19'200'000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class GpuRegisterFile {
public:
    // Reading a counter's low half latches the high half, so that the two belong together.
    uint32_t Read(uint32_t reg)
    {
        if (reg >= GpuFirstCounterRegister) return reg % 2 == 0 ? Low32(m_latch = GpuClockTicks()) : High32(m_latch);
        const auto found = m_values.find(reg);
        return found != m_values.end() ? found->second : 0;
    }
    void Write(uint32_t reg, uint32_t value) { m_values[reg] = value; }

    uint32_t Read(TavReg reg) { return Read(ToUnderlying(reg)); }
    void Write(TavReg reg, uint32_t value) { Write(ToUnderlying(reg), value); }
    uint64_t ReadAddress(TavReg lowReg) { return Make64(Read(lowReg), Read(lowReg + 1)); }
    const GpuRegisters& Written() const { return m_values; }

private:
    GpuRegisters m_values;
    uint64_t m_latch = 0;
};
