// The machine code of the built-in blit shaders, in whole units of 128 bytes.
//
// These arrays have the sizes of the real shaders but hold no instructions, so a blit on the 3D engine cannot work on
// hardware until they are filled in. Nothing else has to change while each shader keeps the interface that
// shader_data.cpp describes; sizes in the command stream follow from the arrays. Meanwhile the first word of each pixel
// shader names its program, by its number in TavBltShaderProgram.
#pragma once

#include "common/blit_placeholder.h"

#include <array>
#include <cstdint>

template <uint32_t Bytes>
requires(Bytes % 128 == 0) using BltShaderCode = std::array<uint32_t, Bytes / sizeof(uint32_t)>;

template <uint32_t Bytes>
constexpr BltShaderCode<Bytes> BltPlaceholder(uint32_t program)
{
    BltShaderCode<Bytes> code = {};
    code[0] = BltPlaceholderWord(program);
    return code;
}

inline constexpr BltShaderCode<256> BltFillVsCode = {};
inline constexpr BltShaderCode<256> BltCopyVsCode = {};
inline constexpr BltShaderCode<256> BltSecondTextureVsCode = {};
inline constexpr BltShaderCode<256> BltClearTypeVsCode = {};
inline constexpr BltShaderCode<512> BltLensCorrectionVsCode = {};
inline constexpr BltShaderCode<256> BltSpecialCopyAltVsCode = {};

inline constexpr BltShaderCode<128> BltFillPsCode = BltPlaceholder<128>(0);
inline constexpr BltShaderCode<128> BltCopyPsCode = BltPlaceholder<128>(1);
inline constexpr BltShaderCode<256> BltCopyR8SrgbPsCode = BltPlaceholder<256>(2);
inline constexpr BltShaderCode<128> BltCopySintPsCode = BltPlaceholder<128>(3);
inline constexpr BltShaderCode<128> BltCopyUintPsCode = BltPlaceholder<128>(4);
inline constexpr BltShaderCode<128> BltCopySecondTexturePsCode = BltPlaceholder<128>(5);
inline constexpr BltShaderCode<512> BltResolveDepthPsCode = BltPlaceholder<512>(6);
inline constexpr BltShaderCode<384> BltResolveSintPsCode = BltPlaceholder<384>(7);
inline constexpr BltShaderCode<384> BltResolveUintPsCode = BltPlaceholder<384>(8);
inline constexpr BltShaderCode<384> BltCopyColorKeyPsCode = BltPlaceholder<384>(9);
inline constexpr BltShaderCode<128> BltCopyGdiAlphaPsCode = BltPlaceholder<128>(10);
inline constexpr BltShaderCode<128> BltCopyRgbToYcbcrPsCode = BltPlaceholder<128>(11);
inline constexpr BltShaderCode<128> BltCopyYcbcrToRgbFullPsCode = BltPlaceholder<128>(12);
inline constexpr BltShaderCode<256> BltCopyYcbcrToRgbVideoPsCode = BltPlaceholder<256>(13);
inline constexpr BltShaderCode<512> BltClearTypeAPsCode = BltPlaceholder<512>(14);
inline constexpr BltShaderCode<256> BltClearTypeBPsCode = BltPlaceholder<256>(15);
inline constexpr BltShaderCode<128> BltCopyMsaaPsCode = BltPlaceholder<128>(16);
inline constexpr BltShaderCode<256> BltLensCorrectionPsCode = BltPlaceholder<256>(17);
inline constexpr BltShaderCode<1024> BltSpecialCopyPsCode = BltPlaceholder<1024>(18);
inline constexpr BltShaderCode<3584> BltSpecialCopyAltPsCode = BltPlaceholder<3584>(19);
inline constexpr BltShaderCode<256> BltCopyMsaaR8SrgbPsCode = BltPlaceholder<256>(20);
inline constexpr BltShaderCode<256> BltUnalignedSrcPsCode = BltPlaceholder<256>(21);
inline constexpr BltShaderCode<256> BltUnalignedSrcDepthPsCode = BltPlaceholder<256>(22);
inline constexpr BltShaderCode<256> BltUnalignedDstPsCode = BltPlaceholder<256>(23);
inline constexpr BltShaderCode<256> BltUnalignedDstUintPsCode = BltPlaceholder<256>(24);
inline constexpr BltShaderCode<256> BltUnalignedDstSintPsCode = BltPlaceholder<256>(25);
inline constexpr BltShaderCode<512> BltUnalignedDstDepthPsCode = BltPlaceholder<512>(26);
