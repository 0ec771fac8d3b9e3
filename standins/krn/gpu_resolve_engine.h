// The render backend's blit, which the resolve event starts: it copies the resolve window between a render target and
// the resolve buffer (GMEM to memory, memory to GMEM, resolving samples on the way), or fills a render target, as the
// registers in force describe them.
#pragma once

#include "krn/gpu_memory.h"
#include "krn/gpu_register_file.h"

#include <string>

// What one operation did: a line for the trace, or why it was left out.
struct GpuOperation {
    std::string what; // the kind of operation
    std::string line;
    std::string skipped; // empty when it ran
};

inline constexpr const char* GpuResolveOperation = "resolve";

// `bin` counts the bins of the submission from 1; 0 outside a bin.
GpuOperation GpuRunResolve(GpuMemory& memory, std::vector<std::byte>& gmem, GpuRegisterFile& registers, uint32_t bin);
