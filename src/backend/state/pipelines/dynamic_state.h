// The register writes of the states that may be dynamic. Pipelines and command buffers share them, so that a value
// gives the same words whichever way it was set.
#pragma once

#include "common/pm4.h"
#include "core/objects/pipelines/pipeline_info.h"

// Viewports and scissors beyond ZelMaxViewports are left out.
constexpr uint32_t TavViewportCount(size_t count)
{
    return static_cast<uint32_t>(std::min<size_t>(count, ZelMaxViewports));
}

constexpr uint32_t TavSizeOfViewport(size_t viewports)
{
    const uint32_t count = TavViewportCount(viewports);
    return Pm4Type4Size(6 * count) + 2 * Pm4Type4Size(2 * count) + Pm4Type4Size(1) + Pm4Type4Size(2);
}
void TavWriteViewport(Pm4Writer& out, std::span<const ZelViewport> viewports);

constexpr uint32_t TavSizeOfScissor(size_t scissors) { return Pm4Type4Size(2 * TavViewportCount(scissors)); }
void TavWriteScissor(Pm4Writer& out, std::span<const ZelEdgeRect> scissors);

constexpr uint32_t TavSizeOfBlendConstants() { return Pm4Type4Size(8); }
void TavWriteBlendConstants(Pm4Writer& out, std::span<const float, 4> constants);

constexpr uint32_t TavSizeOfDepthBias() { return Pm4Type4Size(3); }
inline void TavWriteDepthBias(Pm4Writer& out, const ZelDepthBias& bias)
{
    out.Reg(TavReg::DepthBias, bias.slopeFactor, bias.constantFactor, bias.clamp);
}
