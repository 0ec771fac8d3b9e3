// What moving a bin between GMEM and memory has in common with resolving samples: the engines' tests, and the pieces
// that several of their writers use.
#pragma once

#include "blt/backend/copy/copy_formats.h"
#include "blt/backend/device.h"

// ---- Which engine can do it (load.cpp, store.cpp) ----

bool TavCanUseResolveLoadBin(uint32_t samplesA, uint32_t samplesB, const BltRect& rect);
bool TavCanUseResolveStore(uint32_t gmemSamples, uint32_t memorySamples, _ZPXPIXELFORMAT format, const BltRect& rect);
bool TavCanClearWithStore(const TavBltDevice& device, const BltExecStore& store, const BltRect& rect);
constexpr bool TavCanUseT2DStore() { return false; }
constexpr bool TavCanUse3DStore(uint32_t memorySamples) { return memorySamples == 1; }

// What those tests take for a request without a rectangle.
constexpr BltRect TavPaddedRect(const BltSurface& surface)
{
    return BltRect::OfSize(surface.paddedWidth, surface.paddedHeight);
}

// ---- Resolving samples ----

// The samples of the other formats cannot be averaged; programs of their own resolve them.
inline bool TavCanAverage(_ZPXPIXELFORMAT format) { return !ZpxIsInteger(format) && !ZpxIsDepthOrStencil(format); }

bool TavResolveEngineAverages(_ZPXPIXELFORMAT format);
TavBltShaderProgram GetResolveShader(_ZPXPIXELFORMAT format);

// The control word of a 2D blit that reads through the texture unit and replaces its destination.
TavT2dControl TavT2dResolveControl(const TavBltDevice& device, const BltSurface& src, const BltSurface& dst);

// ---- Pieces of the writers ----

// The source of a resolve-engine blit, bound as one of the attachments.
struct TavResolveSource {
    const BltSurface& surface;
    BltBufferId buffer = BltBufferId::Color0;

    // As colour, unless the format has depth or stencil.
    static TavResolveSource Of(const BltSurface& surface, bool separateStencil);

    uint32_t SizeOfBind() const;
    void Bind(TavBltDevice& device, Pm4Writer& out, bool noSwap = false) const;
    TavRbRenderCntl RenderCntl() const;
};

// A resolve-engine blit from memory to memory: a resolve or a decompression.
struct TavResolveBlit {
    TavResolveSource source;
    const BltSurface& dst;

    uint32_t Size(const TavBltDevice& device, size_t rects) const;
    void Write(TavBltDevice& device, Pm4Writer& out, std::span<const BltRect> rects, bool downsample) const;
};

// Only for a client that asks for it.
uint32_t TavSizeOfBinSizeWord(const TavBltDevice& device);
void TavWriteBinSizeWord(TavBltDevice& device, Pm4Writer& out, const BltSurface& bin, bool direct);

// Gives both surfaces a format whose bits a draw leaves unchanged, if they are alike and their format allows it.
void TavUseRawBinFormats(BltSurface& memory, BltSurface& gmem);
