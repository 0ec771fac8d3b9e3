// The numbers under which a BltDirtyState reports the state that blits have overwritten.
#pragma once

#include "blt/core/types.h"
#include "common/tav_regs.h"

#include <optional>

// State that is loaded by packet.
enum TavDirtyGroup : uint32_t {
    TavDirtyVertexConstants = 40,
    TavDirtyPixelConstants = 42,
    TavDirtySamplers = 138,
    TavDirtyTextures = 144,
};

// A run of registers goes by its first, a register of a colour target by that of target 0.
constexpr std::optional<uint32_t> TavDirtyGroupOf(TavReg reg)
{
    switch (reg) {
    case TavReg::RasterInputControl: return 0;
    case TavReg::PolygonControl: return 5;
    case TavReg::ClipControl: return 9;
    case TavReg::ShaderStateUpdate: return 11;
    case TavReg::RasterZMode: return 14;
    case TavReg::RasterDepthFormat: return 16;
    case TavReg::RasterControl: return 19;
    case TavReg::RasterSamples: return 21;
    case TavReg::RasterDstSamples: return 22;
    case TavReg::Scissor: return 24;
    case TavReg::ViewportScissor: return 25;
    case TavReg::BinScissor: return 26;
    case TavReg::BinSize: return 61;
    case TavReg::RbRenderCntl: return 62;
    case TavReg::RbSamples: return 63;
    case TavReg::RbDstSamples: return 64;
    case TavReg::RbFsOutputMasks: return 68;
    case TavReg::TargetControl:
    case TavReg::TargetBlend: return 69;
    case TavReg::ResolveBufferId: return 70;
    case TavReg::ResolveWindow: return 71;
    case TavReg::ResolveBuffer: return 72;
    case TavReg::ResolveFlagBuffer: return 73;
    case TavReg::ResolveControl: return 75;
    case TavReg::ColorBuffer: return 76;
    case TavReg::BlendConstants: return 77;
    case TavReg::RegE1A8: return 78;
    case TavReg::RbBlendControl: return 79;
    case TavReg::RbZMode: return 80;
    case TavReg::DepthControl: return 81;
    case TavReg::DepthBuffer: return 82;
    case TavReg::StencilControl: return 83;
    case TavReg::StencilBuffer: return 84;
    case TavReg::StencilRefAndMasks: return 85;
    case TavReg::DepthFlagBuffer: return 90;
    case TavReg::ColorFlagBuffer: return 91;
    case TavReg::SpBlendControl: return 102;
    case TavReg::FsOutputRegister: return 104;
    case TavReg::FsOutputFormat: return 105;
    case TavReg::TpSamples: return 131;
    case TavReg::TpDstSamples: return 132;
    case TavReg::RegE764: return 133;
    case TavReg::VaryingReplacement: return 162;
    case TavReg::RegE06: return 193;
    case TavReg::RegF02: return 195;
    case TavReg::RegCC6: return 196;
    case TavReg::RbCcuCntl: return 197;
    case TavReg::RegEC2: return 199;
    case TavReg::RegE42: return 201;
    case TavReg::RegD02: return 204;
    case TavReg::FrameBufferDimension: return 208;
    case TavReg::RegE60: return 209;
    case TavReg::RegE04: return 210;
    default: return std::nullopt;
    }
}

constexpr void TavMarkDirty(BltDirtyState& state, TavReg reg)
{
    if (const auto group = TavDirtyGroupOf(reg)) state.Set(*group);
}
