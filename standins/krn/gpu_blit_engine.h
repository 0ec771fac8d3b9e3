// The 2D engine: fills, copies, format conversion, scaling with either filter, mirroring and rotation, on linear and
// macrotiled surfaces with or without flag buffers, and textures in GMEM, as its registers describe them.
#pragma once

#include "krn/gpu_memory.h"
#include "krn/gpu_register_file.h"

#include <string>
#include <vector>

constexpr size_t GpuBlitRectWords = 4;

// Runs one rectangle of a blit packet and gives the line that describes it. Throws a GpuSkip for work beyond the
// engine, before it has written anything, and a GpuFault for a malformed request.
std::string GpuRunBlit(GpuMemory& memory, std::vector<std::byte>& gmem, GpuRegisterFile& registers, uint32_t mode,
                       std::span<const uint32_t, GpuBlitRectWords> rect);
