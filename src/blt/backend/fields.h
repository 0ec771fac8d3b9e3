// Register fields and small packets that only the blit library writes, most of them for the resolve and 2D engines.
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

// Two 16-bit values: a corner for the 2D engine, or the first register of FrameBufferDimension.
constexpr uint32_t TavPair16(int64_t x, int64_t y) { return Field<0, 15>(x) | Field<16, 31>(y); }

// RbDstSamples, as blits write it.
constexpr uint32_t TavDstSampleCode(uint32_t samples) { return Field<0, 1>(TavSampleCode(samples)); }

// VaryingReplacement. A quarter turn exchanges u and v, which the two vertices of a rectangle cannot express.
constexpr uint32_t TavVaryingsStraight = 0x99999999;
constexpr uint32_t TavVaryingsExchanged = 0x66666666;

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

// ResolveBufferId. The planes of a planar format follow their attachment.
constexpr uint32_t TavResolveBufferId(BltBufferId buffer, uint32_t plane = 0)
{
    return Field<0, 3>(ToUnderlying(buffer) + plane);
}

// First register of ResolveBuffer.
struct TavResolveBufferMode {
    TavTileCode tile = TavTileCode::Linear;
    bool inMemory = false;
    bool compressed = false;

    constexpr uint32_t Pack() const { return Field<0, 1>(tile) | Field<2>(inMemory) | Field<3>(compressed); }
};

struct TavResolveControl {
    bool clearOnStore = false;
    bool fill = false;
    bool downsample = false;
    uint32_t clearMask = 0; // channels; for a depth buffer see TavDepthClearMask

    constexpr uint32_t Pack() const
    {
        return Field<0>(clearOnStore) | Field<1>(fill) | Field<2>(downsample) | Field<4, 7>(clearMask);
    }
};

// A stencil buffer of its own has the stencil in its first channel.
constexpr uint32_t TavDepthClearMask(bool depth, bool stencil, bool separateStencil)
{
    return Field<0>(depth) | (separateStencil ? Field<0>(stencil) : Field<1>(stencil));
}

// ---- Buffers of the resolve engine and the 3D engine, one packet each ----

inline void TavWriteColorFlagBuffer(Pm4Writer& out, uint32_t target, const BltPlane& plane)
{
    out.Reg(TavReg::ColorFlagBuffer + target * TavColorFlagBufferStride, TavSurfaceAddress(plane.flagAddress),
            TavPitch<12>(plane.flagPitch), TavPitch<21>(plane.flagSlicePitch));
}

inline void TavWriteDepthBuffer(Pm4Writer& out, TavDepthFormat format, const BltPlane& plane)
{
    out.Reg(TavReg::DepthBuffer, format, TavSurfaceAddress(plane.gpuAddress), TavPitch<14>(plane.pitch),
            TavPitch<28>(plane.slicePitch));
}

inline void TavWriteDepthFlagBuffer(Pm4Writer& out, const BltPlane& plane)
{
    out.Reg(TavReg::DepthFlagBuffer, TavSurfaceAddress(plane.flagAddress),
            TavDepthFlagPitches(plane.flagPitch, plane.flagSlicePitch));
}

inline void TavWriteStencilBuffer(Pm4Writer& out, bool enable, const BltPlane& plane)
{
    out.Reg(TavReg::StencilBuffer, enable, TavSurfaceAddress(plane.gpuAddress), TavPitch<12>(plane.pitch),
            TavPitch<24>(plane.slicePitch));
}

inline void TavWriteResolveBuffer(Pm4Writer& out, const TavResolveBufferMode& mode, const BltPlane& plane)
{
    out.Reg(TavReg::ResolveBuffer, mode, TavSurfaceAddress(plane.gpuAddress), TavPitch<15>(plane.pitch),
            TavPitch<29>(plane.slicePitch));
}

inline void TavWriteResolveFlagBuffer(Pm4Writer& out, const BltPlane& plane)
{
    out.Reg(TavReg::ResolveFlagBuffer, TavSurfaceAddress(plane.flagAddress), TavPitch<12>(plane.flagPitch),
            TavPitch<20>(plane.flagSlicePitch));
}

// ---- 2D engine ----

// First payload word of Pm4OpBlit2D. Mode 1 moves bits, mode 2 converts them, mode 3 reads through the texture unit.
enum class TavRegT2dMode : uint32_t { Fill, Mode1, Mode2, Mode3 };

constexpr Pm4RenderMode TavT2dRenderMode(TavRegT2dMode mode)
{
    switch (mode) {
    case TavRegT2dMode::Mode2: return Pm4RenderMode::Blit2DMode2;
    case TavRegT2dMode::Mode3: return Pm4RenderMode::Blit2DMode3;
    default: return Pm4RenderMode::Blit2DMode1;
    }
}

// The intermediate format, in which the engine carries pixels from source to destination.
enum class TavT2dImf : uint32_t { Unorm8, Srgb8, Snorm8, Float16, Float32, Int8, Int16, Int32 };

// The classes of formats by which the intermediate format is chosen.
enum class TavT2dMacroType : uint32_t { Snorm8, Unorm8, Srgb, Float16, Other, YCbCr = 6 };

// T2dControl and T2dRasterControl.
struct TavT2dControl {
    enum class Operation : uint32_t { Copy, Blend, Rop };

    ZPXROTATION rotation = ZPXROTATION::None;
    bool ordered = false; // source and destination overlap, or the copy is cut into macrotiled bands
    bool rightToLeft = false;
    bool bottomToTop = false;
    Operation operation = Operation::Copy;
    BltBlendFactor srcFactor = BltBlendFactor::Zero;
    BltBlendOp blendOp = BltBlendOp::Add;
    BltBlendFactor dstFactor = BltBlendFactor::Zero;
    BltRopCode rop = BltRopCode::Source;
    bool fullRange = false;
    TavT2dImf imf = TavT2dImf::Unorm8;
    bool bit31 = false;

    constexpr uint32_t Pack() const
    {
        const ZPXROTATION turns = rotation <= ZPXROTATION::Rotate270 ? rotation : ZPXROTATION::None;
        return Field<0, 2>(turns) | Field<3>(ordered) | Field<4>(rightToLeft) | Field<5>(bottomToTop) |
               Field<6, 7>(operation) | Field<10, 14>(srcFactor) | Field<15, 17>(blendOp) | Field<18, 22>(dstFactor) |
               Field<23, 26>(rop) | Field<27>(fullRange) | Field<28, 30>(imf) | Field<31>(bit31);
    }
};

// T2dSrcInfo and T2dDstInfo; the low bits of T2dSrcTexture too.
struct TavT2dSurfaceInfo {
    TavFormatCode format = TavFormatNone;
    TavTileCode tile = TavTileCode::Linear;
    TavComponentSwap swap = TavSwapRgba;
    bool flagBuffer = false;
    bool srgb = false;
    uint32_t planeSelect = 0;

    static TavT2dSurfaceInfo Of(const BltSurface& surface, bool formatVariant)
    {
        return {TavZpxFormatToRbColorFormat(surface.format, formatVariant), TavMemoryTileCode(surface),
                TavColorSwap(surface.format), surface.flags.compressed, ZpxIsSrgb(surface.format)};
    }
    constexpr uint32_t Pack() const
    {
        return Field<0, 7>(format) | Field<8, 9>(tile) | Field<10, 11>(swap) | Field<12>(flagBuffer) | Field<13>(srgb) |
               Field<14, 16>(planeSelect);
    }
};

// T2dSrcSize and T2dDstSize.
constexpr uint32_t TavT2dSurfaceSize(uint32_t pitch, uint32_t height)
{
    return TavPitch<17>(pitch) | Field<17, 31>(height);
}

// `reg` is T2dSrcFlagBuffer or T2dDstFlagBuffer.
inline void TavWriteT2dFlagBuffer(Pm4Writer& out, TavReg reg, const BltPlane& plane)
{
    out.Reg(reg, TavSurfaceAddress(plane.flagAddress), TavPitch<12>(plane.flagPitch));
}

struct TavT2dPartitionControl {
    bool bit0 = true;
    bool bit3 = false;

    constexpr uint32_t Pack() const { return Field<0>(bit0) | Field<3>(bit3); }
};

// T2dSrcFractions, from the fractions that SetupT2dDrawRect gives for a clipped rectangle.
constexpr uint32_t TavT2dSrcFractions(const BltRect& fractions)
{
    return Field<0, 7>(fractions.left) | Field<8, 15>(fractions.right) | Field<16, 23>(fractions.top) |
           Field<24, 31>(fractions.bottom);
}

// One rectangle of a Pm4OpBlit2D. Corners are inclusive.
struct TavRegT2dDrawRect {
    static constexpr uint32_t WordCount = 4;
    static constexpr uint16_t HasFraction = 0x4000; // added to a source coordinate

    uint16_t srcX0 = 0;
    uint16_t srcY0 = 0;
    uint16_t srcX1 = 0;
    uint16_t srcY1 = 0;
    uint16_t dstX0 = 0;
    uint16_t dstY0 = 0;
    uint16_t dstX1 = 0;
    uint16_t dstY1 = 0;

    // From rectangles whose far edges are exclusive and whose rows count downwards.
    constexpr void SetSrc(const BltRect& rect) { SetCorners(rect, srcX0, srcY0, srcX1, srcY1); }
    constexpr void SetDst(const BltRect& rect) { SetCorners(rect, dstX0, dstY0, dstX1, dstY1); }

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        return {TavPair16(srcX0, srcY0), TavPair16(srcX1, srcY1), TavPair16(dstX0, dstY0), TavPair16(dstX1, dstY1)};
    }

    bool operator==(const TavRegT2dDrawRect&) const = default;

private:
    static constexpr void SetCorners(const BltRect& rect, uint16_t& x0, uint16_t& y0, uint16_t& x1, uint16_t& y1)
    {
        x0 = static_cast<uint16_t>(rect.left);
        y0 = static_cast<uint16_t>(rect.top);
        x1 = static_cast<uint16_t>(rect.right - 1);
        y1 = static_cast<uint16_t>(rect.bottom - 1);
    }
};

// A large blit is cut into bands of at least this many rows, and where possible of a multiple of it.
constexpr int32_t TavT2dBandAlignment = 16;

constexpr uint32_t TavT2dRenderModeSize = Pm4Type7Size(1);
constexpr uint32_t TavT2dBlitSize(uint32_t rects) { return Pm4Type7Size(1 + rects * TavRegT2dDrawRect::WordCount); }

// Starts a Pm4OpBlit2D; the caller goes on to copy the Words() of `rects` draw rectangles.
inline void TavBeginT2dBlit(Pm4Writer& out, TavRegT2dMode mode, uint32_t rects)
{
    out.BeginOp(Pm4OpBlit2D, 1 + rects * TavRegT2dDrawRect::WordCount);
    out.Words(mode);
}
