// The arguments of the backend's writers of 3D and resolve state, and of its draws.
#pragma once

#include "blt/backend/fields.h"

#include <optional>

class TavBltShaderPgm;

// The rectangles of a draw. Their corners reach the vertex shader as constants.
struct TavBltVtxData {
    static constexpr uint32_t MaxTexCoordSets = 3;

    uint32_t texCoordSets = 0;
    bool extraTurn = false; // the texture coordinates go one rotation step further; at rotation 0 that flips the rows
    bool normalizeTexCoords = false;
    uint32_t constOffset = 0; // the start of the program's vertex constant window
    std::array<std::span<const BltRect>, MaxTexCoordSets> texRects = {}; // each in pairs with dstRects
    std::span<const BltRect> dstRects = {};
    const BltSurface* texSurface = nullptr; // for all sets
    const BltSurface* dstSurface = nullptr;
    float depthValue = 1.0f;
    uint32_t vec4sPerVertex = 1; // 2 with more than one set
    ZPXROTATION rotation = ZPXROTATION::None;
    const BltScratchBufDesc* scratch = nullptr; // optional; its size limits a batch
};

struct TavBltExecuteFlags {
    bool noRenderMode = false; // inside a bin: render mode, bin size and bin scissor stay as they are
    bool noBinScissor = false;
    bool noFrameBufferDimension = false;
};

struct TavBltExecuteArgs {
    TavBltExecuteFlags flags = {};
    TavBltVtxData vtx = {};
    const BltRect* clipRect = nullptr; // null: the whole destination
};

struct TavBltExecuteResolveFlags {
    bool noBinSizeReset = false;
    bool eventOnly = false; // the window and the frame-buffer dimension stay as they are
};

struct TavBltExecuteResolveArgs {
    TavBltExecuteResolveFlags flags = {};
    std::optional<std::span<const BltRect>> rects = {}; // no list: one rectangle, the whole surface
    const BltRect* clipRect = nullptr;                  // optional
    const BltSurface* surface = nullptr;
    _ZPXPIXELFORMAT format = {}; // decides whether the rectangles are turned into blocks
};

struct TavBltCopyDirection {
    bool overlap = false;
    // Where the source of the first overlapping pair lies: at or beyond the destination's left and top edge.
    bool srcToTheRight = true;
    bool srcBelow = true;
};

struct TavBltRasterState {
    bool earlyDepth = false;
    TavBltCopyDirection direction = {};
    // The compression enables of RbRenderCntl, for colour target 0 and for the depth buffer.
    bool colorCompressionA = false;
    bool colorCompressionB = false;
    bool depthCompressionA = false;
    bool depthCompressionB = false;
    bool tiledTarget = false; // lets pixels be drawn in any order, unless the surfaces overlap
    uint32_t numSamples = 1;
    TavBltShaderPgm* program = nullptr;

    // The state for drawing into a colour surface in memory.
    static TavBltRasterState ForTarget(const BltSurface& dst, TavBltShaderPgm& program)
    {
        return {.colorCompressionA = dst.flags.compressed && dst.flags.compressionBit2,
                .colorCompressionB = dst.flags.compressed && dst.flags.compressionBit3,
                .tiledTarget = !dst.IsLinear(),
                .numSamples = dst.samples,
                .program = &program};
    }
};

enum class TavBltWrap : uint32_t { Repeat, ClampToEdge };

struct TavBltTexSamplerState {
    bool linearFilter = false;
    TavBltWrap wrap = TavBltWrap::ClampToEdge;
    bool normalizedCoords = false;
    bool word1Bit7 = false; // set by the resolves of formats that can be averaged
};

struct TavBltTextureOptions {
    uint64_t addressOffset = 0;
    const BltSurface* other = nullptr; // the destination, if the swizzle is to suit its format
    bool noSwizzleAdjust = false;
    BltPatchData* patch = nullptr;
};

struct TavBltDepthBufState {
    const BltSurface* depth = nullptr;
    const BltSurface* stencil = nullptr; // a stencil plane of its own
};

struct TavBltDepthState {
    bool depthTest = false;
    bool depthWrite = false;
    bool stencil = false;
    TavCompare depthFunc = TavCompare::Never;
    TavCompare stencilFunc = TavCompare::Never;
    TavStencilOp stencilOp = TavStencilOp::Keep; // whatever the outcome of the tests
    uint8_t stencilRef = 0;
    uint8_t stencilWriteMask = 0;
};

struct TavBltColorBufState {
    bool infoBit11 = false;
    bool infoBit12 = false; // yields to infoBit11
    bool noSwap = false;
    const TavBltShaderPgm* program = nullptr; // null for the resolve engine
    const BltSurface* surface = nullptr;      // null: an empty target
};

struct TavBltBlendState {
    const BltBlendState* blend = nullptr; // null: no blending
    BltRopCode rop = BltRopCode::Source;
    bool blendRgbOnly = false; // overrides writeMask
    bool readsDst = false;     // even without blending or a raster operation that does
    uint32_t writeMask = BltAllChannels;
    uint32_t numRenderTargets = 1;
};
