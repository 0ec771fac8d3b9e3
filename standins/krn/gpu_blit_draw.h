// The blit library's 3D draws: rectangles drawn with one of its built-in programs. Those programs have no machine code
// yet, but their pixel shaders name them, so the stand-in carries out what a named program does, from the registers
// and constants in force, where it knows how.
#pragma once

#include "krn/gpu_resolve_engine.h"

#include <array>

// The constants that load-state packets have given a shader stage, in groups of four words.
using GpuConstants = std::map<uint32_t, std::array<uint32_t, 4>>;

struct GpuBlitDrawState {
    std::optional<uint32_t> program; // that the last pixel shader names
    GpuConstants vertexConstants;
    GpuConstants pixelConstants;
    std::map<uint32_t, std::vector<uint32_t>> textures; // of the pixel shader, by unit
    std::map<uint32_t, std::vector<uint32_t>> samplers;
    // Of the pixel shader, by unit, then by the three kinds of words: layout, format and address.
    std::map<uint32_t, std::map<uint32_t, std::vector<uint32_t>>> storageImages;
};

GpuOperation GpuRunBlitDraw(GpuMemory& memory, std::vector<std::byte>& gmem, GpuRegisterFile& registers,
                            const GpuBlitDrawState& state, uint32_t vertexCount, uint32_t bin);
