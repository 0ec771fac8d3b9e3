// The request records of the blit operations. They belong to the caller: the library keeps no pointer to one, and puts
// back whatever it changes during a call, apart from the fields marked as results.
#pragma once

#include "blt/core/surface.h"

class BltBase;

struct BltStaticSetup {
    struct Flags {
        bool skipCacheSize = false; // leave the colour cache's size register alone
        bool skipRegisters = false; // leave the group of global registers alone
    } flags;
    BltCmdBufDesc* cursor = nullptr;
};

struct BltSetupColorFill {
    BltLibEngine engine = BltLibEngine3D;
    BltCmdBufDesc* cursor = nullptr;
};

struct BltSetupDepthFill {
    BltLibEngine engine = BltLibEngine3D;
    BltCmdBufDesc* cursor = nullptr;
};

struct BltColorFillFlags {
    bool wholeBin = false;
    bool multiPlane = false; // the target format has several planes
    bool useRop = false;
    bool colorInfoBit11 = false; // also rules out the resolve and 2D engines
    bool colorInfoBit12 = false;
    bool skipWholeSurfaceCheck = false; // a whole-bin fill need not cover the surface
    bool selectTemplate = false;
    bool copyTemplate = false; // the caller gets a template of its own

    bool operator==(const BltColorFillFlags&) const = default;
};

struct BltExecColorFill {
    BltColorFillFlags flags;
    BltColor color;
    uint32_t channelMask = BltAllChannels;
    BltRopCode rop = BltRopCode::Source;
    BltSurface dst;
    BltSurface gmemDst; // the target instead of dst when it is marked as tile memory
    std::span<const BltRect> rects;
    BltLibEngine engine = BltLibEngine3D;
    BltCmdBufDesc* cursor = nullptr;
    BltScratchBufDesc* scratch = nullptr; // optional
    bool combinedFill = false;            // set for the backend: executed together with a depth fill
    BltBase* pregenerated = nullptr;      // result: the backend's template

    const BltSurface& Target() const { return gmemDst.flags.gmem ? gmemDst : dst; }
    bool HasRop() const { return flags.useRop && rop != BltRopCode::Source; }
};

struct BltDepthFillFlags {
    bool wholeBin = false;
    bool writeDepth = false;
    bool writeStencil = false;
    bool separateStencil = false; // the stencil lives in a surface of its own
    bool skipWholeSurfaceCheck = false;
    bool selectTemplate = false;
    bool copyTemplate = false;

    bool operator==(const BltDepthFillFlags&) const = default;
};

struct BltExecDepthFill {
    BltDepthFillFlags flags;
    float depth = 0.0f;
    uint8_t stencil = 0;
    uint8_t stencilMask = BltAllStencilBits;
    BltSurface depthSurface; // or combined depth and stencil
    BltSurface stencilSurface;
    BltSurface gmemDepthSurface; // this pair is the target when the one in use is marked as tile memory
    BltSurface gmemStencilSurface;
    std::span<const BltRect> rects;
    BltLibEngine engine = BltLibEngine3D;
    BltCmdBufDesc* cursor = nullptr;
    BltScratchBufDesc* scratch = nullptr; // optional
    bool combinedFill = false;            // set for the backend: executed together with a colour fill
    BltBase* pregenerated = nullptr;      // result: the backend's template
};

struct BltCopyFlags {
    bool flip = false; // the source is read bottom row first
    bool blend = false;
    bool raw = false; // bits move unchanged, whatever the two formats
    bool linearFilter = false;
    bool planarSrc = false; // multi-planar YCbCr
    bool planarDst = false;
    bool useRop = false;
    bool colorKey = false; // source pixels equal to the key are not written
    bool gdiAlphaBlend = false;
    bool gdiConstantAlpha = false; // the blend state's constant alpha applies
    bool gdiPerPixelAlpha = false; // the source carries premultiplied alpha
    bool specialCopy = false;      // an unpremultiplying copy with the special colour
    bool specialBlend = false;     // an unpremultiplying blend with the special parameter

    bool operator==(const BltCopyFlags&) const = default;
};

struct BltCopyFlags2 {
    bool eventOnly = false; // the resolve engine writes no rectangle registers
    bool ycbcrToRgb = false;
    bool rgbToYCbCr = false;
    bool secondTexture = false; // the source's next slice is sampled too
    bool unalignedSrc = false;  // a buffer whose address or pitch may not be a multiple of 64 bytes
    bool unalignedDst = false;

    bool operator==(const BltCopyFlags2&) const = default;
};

enum class BltColorKeyMode : uint32_t { CompareAlpha, IgnoreAlpha };

struct BltSpecialCopyConstants {
    BltColor colorKey;
    BltColorKeyMode keyMode = BltColorKeyMode::CompareAlpha;
    BltColor specialColor;
    uint32_t specialParameter = 0;
    uint32_t reserved = 0;
};

// What hardware and CPU copies have in common.
struct BltCopyRequest {
    BltCopyFlags flags;
    BltBlendState blend;
    BltRopCode rop = BltRopCode::Source;
    BltSurface* src = nullptr;
    BltSurface* dst = nullptr;
    ZPXROTATION rotation = ZPXROTATION::None;
    std::span<BltRect> srcRects; // in pairs with dstRects
    std::span<BltRect> dstRects;
    const BltRect* clipRect = nullptr; // optional, on the destination
    BltCopyComponent component = BltCopyComponent::All;
    BltSpecialCopyConstants special;

    uint32_t RectCount() const { return static_cast<uint32_t>(dstRects.size()); }
    bool HasRop() const { return flags.useRop && rop != BltRopCode::Source; }
    bool IsScaled() const { return BltRectsAreScaled(srcRects, dstRects, rotation); }
};

struct BltExecHwCopy : BltCopyRequest {
    BltCopyFlags2 flags2;
    BltLibEngine engine = BltLibEngine3D;
    BltCmdBufDesc* cursor = nullptr;
    BltScratchBufDesc* scratch = nullptr; // optional
};

struct BltExecSwCopy : BltCopyRequest {
    struct SwFlags {
        bool allowBands = false; // worker threads may share the copy
    } swFlags;
    uint32_t swMaxThreads = 0; // 0: every online worker
    uint32_t swBandCount = 0;
    uint32_t swMinBytes = 0; // a smaller source is not split
};

// What selects the 3D engine's copy program. Each flag mirrors the flag of that name in the copies that follow.
struct BltSetupCopyFlags {
    bool ycbcrToRgb = false;
    bool rgbToYCbCr = false;
    bool unalignedSrc = false;
    bool unalignedDst = false;
    bool secondTexture = false;
    bool blend = false;
    bool specialCopy = false;
    bool colorKey = false;
    bool gdiAlphaBlend = false;
    bool gdiConstantAlpha = false;
    bool gdiPerPixelAlpha = false;
    bool raw = false;
    bool specialBlend = false;

    bool operator==(const BltSetupCopyFlags&) const = default;
};

struct BltSetupCopy {
    BltSetupCopyFlags flags;
    BltSurface* src = nullptr;
    BltSurface* dst = nullptr;
    BltLibEngine engine = BltLibEngine3D;
    BltCmdBufDesc* cursor = nullptr;
};

struct BltSetupLoad {
    uint32_t srcSamples = 1;
    BltLibEngine engine = BltLibEngine3D;
    BltCmdBufDesc* cursor = nullptr;
};

// From memory into tile memory.
struct BltExecLoad {
    struct Flags {
        bool selectTemplate = false;
        bool copyTemplate = false;
    } flags;
    BltSurface memSurface;
    BltSurface gmemSurface;
    BltBufferId bufferId = BltBufferId::Color0;
    BltLibEngine engine = BltLibEngine3D;
    const BltRect* rect = nullptr; // null: the whole surface
    BltCmdBufDesc* cursor = nullptr;
    BltBase* pregenerated = nullptr; // result: the backend's template
};

struct BltSetupStore {
    BltLibEngine engine = BltLibEngine3D;
    uint32_t srcSamples = 1; // in tile memory
    uint32_t dstSamples = 1;
    _ZPXPIXELFORMAT format = {};
    BltCmdBufDesc* cursor = nullptr;
};

// From tile memory into memory, resolving and clearing on the way where asked.
struct BltExecStore {
    struct Flags {
        bool clearOnStore = false;
        bool selectTemplate = false;
        bool copyTemplate = false;
    } flags;
    BltSurface memSurface;
    BltSurface gmemSurface;
    BltBufferId bufferId = BltBufferId::Color0;
    const BltRect* rect = nullptr; // null: the whole surface
    BltLibEngine engine = BltLibEngine3D;
    BltCmdBufDesc* cursor = nullptr;
    BltExecColorFill* colorClear = nullptr; // optional
    BltExecDepthFill* depthClear = nullptr; // optional
    BltPatchData* patch = nullptr;          // optional
    BltBase* pregenerated = nullptr;        // result: the backend's template
};

struct BltSetupResolve {
    _ZPXPIXELFORMAT format = {}; // of the source
    BltLibEngine engine = BltLibEngine3D;
    BltCmdBufDesc* cursor = nullptr;
};

struct BltExecResolve {
    BltSurface src;
    BltSurface dst;
    std::span<const BltRect> srcRects; // in pairs with dstRects; none: the whole surface
    std::span<const BltRect> dstRects;
    BltLibEngine engine = BltLibEngine3D;
    BltCmdBufDesc* cursor = nullptr;
};

// Serves the setup too. The 3D engine decompresses by a copy in place.
struct BltExecDecompress {
    BltSurface* src = nullptr;
    BltSurface* dst = nullptr; // the same image without its further compression state
    BltLibEngine engine = BltLibEngine3D;
    BltCmdBufDesc* cursor = nullptr;
};

struct BltSetupMsaaUpsample {
    BltSurface* dst = nullptr;
    BltCmdBufDesc* cursor = nullptr;
};

struct BltExecMsaaUpsample {
    BltSurface* src = nullptr;
    BltSurface* dst = nullptr;
    BltCmdBufDesc* cursor = nullptr;
};

struct BltExecLensCorrection {
    struct Flags {
        bool linearFilter = false;
    } flags;
    BltSurface* src = nullptr;
    BltSurface* dst = nullptr;
    const BltRect* clipRect = nullptr; // optional
    const BltRect* srcRect = nullptr;
    const BltRect* dstRect = nullptr;
    std::array<float, 12> lensParams = {};
    BltCmdBufDesc* cursor = nullptr;
};

struct BltClearTypeFlags {
    bool useGammaTable = false;
    uint32_t gammaIndex : 4 = 0;
    bool mirror = false; // of the mapping from destination to mask
};

// Blends a foreground colour into the destination through a sub-pixel coverage mask.
struct BltExecClearType {
    BltClearTypeFlags flags;
    BltSurface* mask = nullptr;
    BltSurface* dst = nullptr;
    BltSurface* gammaTable = nullptr;
    ZPXROTATION rotation = ZPXROTATION::None;
    std::span<const BltRect> maskRects; // in pairs with dstRects
    std::span<const BltRect> dstRects;
    BltCmdBufDesc* cursor = nullptr;
    const BltRect* clipRect = nullptr; // optional; hardware only
    BltColor blendColor;
    BltColor fullColor;                   // written where the coverage is full
    BltScratchBufDesc* scratch = nullptr; // optional
};

struct BltSetupClearType {
    BltClearTypeFlags flags;
    BltSurface* dst = nullptr;
    BltCmdBufDesc* cursor = nullptr;
};

struct BltExecCompare {
    const BltSurface* first = nullptr;
    const BltSurface* second = nullptr;
    float tolerance = 0.0f;
    bool equal = false; // result
};
