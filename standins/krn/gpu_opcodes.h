// The opcodes that the command processor knows, and the payload lengths that it accepts for each.
#pragma once

#include <cstdint>

struct GpuOpcode {
    uint32_t code;
    const char* name;
    bool (*acceptsCount)(uint32_t count);
};

// Null for an unknown opcode.
const GpuOpcode* GpuFindOpcode(uint32_t code);
