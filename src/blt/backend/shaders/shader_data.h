// The built-in blit shaders: what each program is for, and the interfaces of its vertex and pixel shader.
#pragma once

#include <array>
#include <cstdint>
#include <span>

enum TavBltShaderProgram : uint32_t {
    TavBltShaderProgramFill,
    TavBltShaderProgramCopy,
    TavBltShaderProgramCopyR8Srgb,
    TavBltShaderProgramCopySint,
    TavBltShaderProgramCopyUint,
    TavBltShaderProgramCopySecondTexture,
    TavBltShaderProgramResolveDepth,
    TavBltShaderProgramResolveSint,
    TavBltShaderProgramResolveUint,
    TavBltShaderProgramCopyVariant9,  // with a colour key
    TavBltShaderProgramCopyVariant10, // a GDI alpha blend with constant and per-pixel alpha
    TavBltShaderProgramCopyRgbToYcbcr,
    TavBltShaderProgramCopyYcbcrToRgbFull,
    TavBltShaderProgramCopyYcbcrToRgbVideo,
    TavBltShaderProgramClearTypeA, // with a gamma table
    TavBltShaderProgramClearTypeB,
    TavBltShaderProgramCopyMsaa,
    TavBltShaderProgramLensCorrection,
    TavBltShaderProgramSpecialCopy,
    TavBltShaderProgramSpecialCopyAlt,
    TavBltShaderProgramCopyMsaaR8Srgb,
    // The rest address a buffer that is not aligned like a surface, as a storage image.
    TavBltShaderProgramUnalignedSrc,
    TavBltShaderProgramUnalignedSrcDepth,
    TavBltShaderProgramUnalignedDst,
    TavBltShaderProgramUnalignedDstUint,
    TavBltShaderProgramUnalignedDstSint,
    TavBltShaderProgramUnalignedDstDepth,
    TavBltShaderProgramCount,
};

// A varying or a colour output.
struct BltShaderIo {
    static constexpr uint32_t NoRegister = ~0u;

    uint32_t reg = NoRegister;
    uint32_t slot = 0; // of four components; for a colour output, the render target
    uint32_t mask = 0; // bit c is component c
    bool halfPrecision = false;
    uint32_t interpolation = 0; // of a pixel shader's input
};

// Offsets into a shader's constant space count groups of four words.
struct BltShaderConstants {
    uint32_t offset = 0;
    std::span<const uint32_t> words = {};
};

struct BltVsData {
    uint32_t fullRegisters = 0;
    uint32_t halfRegisters = 0;
    uint32_t positionRegister = 0;
    uint32_t vertexIndexRegister = 0;
    // A draw hands over its vertices as constants, in this window.
    uint32_t constantWindowStart = 0;
    uint32_t constantWindowSize = 0;
    std::span<const uint32_t> code = {};
    std::span<const BltShaderIo> outputs = {};
    BltShaderConstants constants = {};
};

// The flags of a pixel shader. Each of bits 4 to 15 enables one system-value input.
enum BltPsFlags : uint32_t {
    BltPsBit0 = 0x1,
    BltPsBit1 = 0x2,
    BltPsDepthOutput = 0x4,
    BltPsSecondSpecialOutput = 0x8,
    BltPsInput4 = 0x10,
    BltPsInput14 = 0x4000,
    BltPsBit16 = 0x10000,
};

struct BltPsData {
    static constexpr uint32_t FirstInputBit = 4;

    uint32_t flags = 0;
    uint32_t fullRegisters = 0;
    uint32_t halfRegisters = 0;
    uint32_t runtimeConstantOffset = 0; // where a blit loads its own constants
    std::span<const uint32_t> code = {};
    std::span<const BltShaderIo> inputs = {};
    std::span<const BltShaderIo> colorOutputs = {};
    BltShaderConstants constants = {};
    std::array<uint8_t, 12> systemValueRegisters = {}; // by flag bit, from FirstInputBit
    uint32_t depthOutputRegister = 0;
    uint32_t secondSpecialOutputRegister = 0;
};

struct BltShaderPair {
    const BltVsData& vs;
    BltPsData ps;
};

const BltShaderPair& TavBltShadersOf(TavBltShaderProgram program);
