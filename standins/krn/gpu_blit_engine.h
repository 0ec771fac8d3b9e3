// The 2D engine, as far as buffers need it: plain fills and one-to-one copies between linear, uncompressed surfaces.
#pragma once

#include "krn/gpu_memory.h"
#include "krn/gpu_register_file.h"

constexpr size_t GpuBlitRectWords = 4;

// Runs one rectangle of a blit packet. Gives null, or the reason why the blit is beyond this engine and was left out.
const char* GpuRunBlit(GpuMemory& memory, GpuRegisterFile& registers, uint32_t mode,
                       std::span<const uint32_t, GpuBlitRectWords> rect);
