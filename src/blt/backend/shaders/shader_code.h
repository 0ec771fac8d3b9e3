// The machine code of the built-in blit shaders, in whole units of 128 bytes.
//
// These arrays have the sizes of the real shaders but hold no instructions, so a blit on the 3D engine cannot work on
// hardware until they are filled in. Nothing else has to change while each shader keeps the interface that
// shader_data.cpp describes; sizes in the command stream follow from the arrays.
#pragma once

#include <array>
#include <cstdint>

template <uint32_t Bytes>
requires(Bytes % 128 == 0) using BltShaderCode = std::array<uint32_t, Bytes / sizeof(uint32_t)>;

inline constexpr BltShaderCode<256> BltFillVsCode = {};
inline constexpr BltShaderCode<256> BltCopyVsCode = {};
inline constexpr BltShaderCode<256> BltSecondTextureVsCode = {};
inline constexpr BltShaderCode<256> BltClearTypeVsCode = {};
inline constexpr BltShaderCode<512> BltLensCorrectionVsCode = {};
inline constexpr BltShaderCode<256> BltSpecialCopyAltVsCode = {};

inline constexpr BltShaderCode<128> BltFillPsCode = {};
inline constexpr BltShaderCode<128> BltCopyPsCode = {};
inline constexpr BltShaderCode<256> BltCopyR8SrgbPsCode = {};
inline constexpr BltShaderCode<128> BltCopySintPsCode = {};
inline constexpr BltShaderCode<128> BltCopyUintPsCode = {};
inline constexpr BltShaderCode<128> BltCopySecondTexturePsCode = {};
inline constexpr BltShaderCode<512> BltResolveDepthPsCode = {};
inline constexpr BltShaderCode<384> BltResolveSintPsCode = {};
inline constexpr BltShaderCode<384> BltResolveUintPsCode = {};
inline constexpr BltShaderCode<384> BltCopyColorKeyPsCode = {};
inline constexpr BltShaderCode<128> BltCopyGdiAlphaPsCode = {};
inline constexpr BltShaderCode<128> BltCopyRgbToYcbcrPsCode = {};
inline constexpr BltShaderCode<128> BltCopyYcbcrToRgbFullPsCode = {};
inline constexpr BltShaderCode<256> BltCopyYcbcrToRgbVideoPsCode = {};
inline constexpr BltShaderCode<512> BltClearTypeAPsCode = {};
inline constexpr BltShaderCode<256> BltClearTypeBPsCode = {};
inline constexpr BltShaderCode<128> BltCopyMsaaPsCode = {};
inline constexpr BltShaderCode<256> BltLensCorrectionPsCode = {};
inline constexpr BltShaderCode<1024> BltSpecialCopyPsCode = {};
inline constexpr BltShaderCode<3584> BltSpecialCopyAltPsCode = {};
inline constexpr BltShaderCode<256> BltCopyMsaaR8SrgbPsCode = {};
inline constexpr BltShaderCode<256> BltUnalignedSrcPsCode = {};
inline constexpr BltShaderCode<256> BltUnalignedSrcDepthPsCode = {};
inline constexpr BltShaderCode<256> BltUnalignedDstPsCode = {};
inline constexpr BltShaderCode<256> BltUnalignedDstUintPsCode = {};
inline constexpr BltShaderCode<256> BltUnalignedDstSintPsCode = {};
inline constexpr BltShaderCode<512> BltUnalignedDstDepthPsCode = {};
