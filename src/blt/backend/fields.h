// The register records of common/tav_fields.h as the blit library fills them from its surfaces and rectangles, and the
// packets that write a surface's buffer registers.
#pragma once

#include "blt/core/surface.h"
#include "common/tav_fields.h"

// ---- Surfaces ----

// How a surface is laid out in memory, whatever its flags say about GMEM.
constexpr TavTileCode TavMemoryTileCode(const BltSurface& surface)
{
    return surface.IsMacrotiled() ? TavTileCode::Macrotiled : TavTileCode::Linear;
}

constexpr TavTileCode TavTileCodeOf(const BltSurface& surface)
{
    return surface.flags.gmem ? TavTileCode::Gmem : TavMemoryTileCode(surface);
}

// The plane that the hardware takes as number `index`. It wants Cb before Cr, and YV12 stores them the other way round.
constexpr uint32_t TavHardwarePlaneIndex(const BltSurface& surface, uint32_t index)
{
    return surface.format == ZPX_FORMAT_YV12 && index != 0 ? BltMaxPlanes - index : index;
}

constexpr const BltPlane& TavHardwarePlane(const BltSurface& surface, uint32_t index)
{
    return surface.planes[TavHardwarePlaneIndex(surface, index)];
}

// The texture unit finds a compressed plane by its flag buffer.
constexpr uint64_t TavTextureAddress(const BltSurface& surface, uint32_t index)
{
    const BltPlane& plane = TavHardwarePlane(surface, index);
    return surface.flags.compressed ? plane.flagAddress : plane.gpuAddress;
}

// Only the texture unit can read a compressed video surface, unless it is laid out like RGBA.
inline bool TavIsCompressedVideo(const BltSurface& surface)
{
    return surface.flags.compressed && ZpxIsYCbCr(surface.format) && surface.format != ZPX_FORMAT_YUVA;
}

// The whole surface, in its own convention for rows.
constexpr BltRect TavWholeRect(const BltSurface& surface)
{
    return surface.InMemoryRows(BltRect::OfSize(surface.width, surface.height));
}

// RbDstSamples, as blits write it.
constexpr uint32_t TavDstSampleCode(uint32_t samples) { return TavDstSamples{.code = TavSampleCode(samples)}.Pack(); }

// ---- Shader constants ----

// Whole groups of four words or floats; `offset` counts such groups.
template <typename Value>
void TavLoadConstants(Pm4Writer& out, Pm4StateBlock block, uint32_t offset, std::span<const Value> values)
{
    static_assert(sizeof(Value) == sizeof(uint32_t));
    const auto count = static_cast<uint32_t>(values.size());
    assert(count % 4 == 0);
    out.BeginLoadState({.offset = offset, .block = block, .units = count / 4}, Pm4StateType::Constants, count);
    out.Copy(values.data(), count);
}

// ---- Resolve engine ----

constexpr bool TavRectAligned(const BltRect& rect)
{
    return IsAligned(rect.left | rect.right, TavResolveBlockWidth) &&
           IsAligned(rect.top | rect.bottom, TavResolveBlockHeight);
}

// RbRenderCntl for a resolve-engine blit whose colour buffer 0, or depth buffer, is the given surface.
constexpr TavRbRenderCntl TavColorBltRenderCntl(bool compressed)
{
    return {.colorCompressionA = compressed, .colorCompressionB = compressed};
}
constexpr TavRbRenderCntl TavDepthBltRenderCntl(bool compressed)
{
    return {.depthCompressionA = compressed, .depthCompressionB = compressed};
}

// The planes of a planar format follow their attachment.
constexpr TavResolveBufferId TavResolveBufferOf(BltBufferId buffer, uint32_t plane = 0)
{
    return {ToUnderlying(buffer) + plane};
}

// ---- Buffers of the resolve engine and the 3D engine, one packet each ----

inline void TavWriteColorFlagBuffer(Pm4Writer& out, uint32_t target, const BltPlane& plane)
{
    out.Reg(TavReg::ColorFlagBuffer + target * TavColorFlagBufferStride,
            TavColorFlagBuffer{plane.flagAddress, plane.flagPitch, plane.flagSlicePitch});
}

inline void TavWriteDepthBuffer(Pm4Writer& out, TavDepthFormat format, const BltPlane& plane)
{
    out.Reg(TavReg::DepthBuffer, TavDepthBuffer{format, plane.gpuAddress, plane.pitch, plane.slicePitch});
}

inline void TavWriteDepthFlagBuffer(Pm4Writer& out, const BltPlane& plane)
{
    out.Reg(TavReg::DepthFlagBuffer, TavDepthFlagBuffer{plane.flagAddress, plane.flagPitch, plane.flagSlicePitch});
}

inline void TavWriteStencilBuffer(Pm4Writer& out, bool enable, const BltPlane& plane)
{
    out.Reg(TavReg::StencilBuffer, TavStencilBuffer{enable, plane.gpuAddress, plane.pitch, plane.slicePitch});
}

inline void TavWriteResolveBuffer(Pm4Writer& out, const TavResolveBufferMode& mode, const BltPlane& plane)
{
    out.Reg(TavReg::ResolveBuffer, TavResolveBuffer{mode, plane.gpuAddress, plane.pitch, plane.slicePitch});
}

inline void TavWriteResolveFlagBuffer(Pm4Writer& out, const BltPlane& plane)
{
    out.Reg(TavReg::ResolveFlagBuffer, TavResolveFlagBuffer{plane.flagAddress, plane.flagPitch, plane.flagSlicePitch});
}

// ---- 2D engine ----

static_assert(TavT2dControl::RopSource == ToUnderlying(BltRopCode::Source));

inline TavT2dSurfaceInfo TavT2dSurfaceInfoOf(const BltSurface& surface, bool formatVariant)
{
    return {TavZpxFormatToRbColorFormat(surface.format, formatVariant), TavMemoryTileCode(surface),
            TavColorSwap(surface.format), surface.flags.compressed, ZpxIsSrgb(surface.format)};
}

// `reg` is T2dSrcFlagBuffer or T2dDstFlagBuffer.
inline void TavWriteT2dFlagBuffer(Pm4Writer& out, TavReg reg, const BltPlane& plane)
{
    out.Reg(reg, TavSurfaceAddress(plane.flagAddress), TavPitch<12>(plane.flagPitch));
}

// From the fractions that SetupT2dDrawRect gives for a clipped rectangle.
constexpr TavT2dSrcFractions TavT2dSrcFractionsOf(const BltRect& fractions)
{
    return {static_cast<uint32_t>(fractions.left), static_cast<uint32_t>(fractions.right),
            static_cast<uint32_t>(fractions.top), static_cast<uint32_t>(fractions.bottom)};
}

// The corners of a draw rectangle, from rectangles whose far edges are exclusive and whose rows count downwards.
constexpr void TavSetT2dDrawRectSrc(TavRegT2dDrawRect& rect, const BltRect& src)
{
    rect.srcX0 = static_cast<uint16_t>(src.left);
    rect.srcY0 = static_cast<uint16_t>(src.top);
    rect.srcX1 = static_cast<uint16_t>(src.right - 1);
    rect.srcY1 = static_cast<uint16_t>(src.bottom - 1);
}
constexpr void TavSetT2dDrawRectDst(TavRegT2dDrawRect& rect, const BltRect& dst)
{
    rect.dstX0 = static_cast<uint16_t>(dst.left);
    rect.dstY0 = static_cast<uint16_t>(dst.top);
    rect.dstX1 = static_cast<uint16_t>(dst.right - 1);
    rect.dstY1 = static_cast<uint16_t>(dst.bottom - 1);
}

// A large blit is cut into bands of at least this many rows, and where possible of a multiple of it.
constexpr int32_t TavT2dBandAlignment = 16;
