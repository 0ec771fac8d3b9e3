// The formats under which the engines see the surfaces of a copy whose bits must arrive unchanged.
#pragma once

#include "blt/core/requests.h"

// Gives the surface a plain format of the same size; a compressed one keeps a format that compresses alike.
void TavValidateCopyPixFormat(BltSurface& surface);

// Counts width and height in blocks.
void TavValidateCopySurfDimensions(BltSurface& surface);

// Whether a resolve-engine copy substitutes its formats.
bool TavOverrideFmtForCopyResolve(const BltSurface& src, const BltSurface& dst, bool raw);

// Gives the surface an integer format of the same size.
void TavOverrideFormatUnalignedCopy(BltSurface& surface);

// For a destination that is written as a storage image, which knows no component swap. `dst` may be null.
void TavOverrideFormatUnalignedDstCopy(BltSurface& src, BltSurface* dst);

// Two SNORM codes mean -1, so a pass through floats would lose one. Any other format comes back as it is.
_ZPXPIXELFORMAT TavFormatWithoutSnorm(_ZPXPIXELFORMAT format);

// The colour format under which depth or stencil is drawn. Any other format comes back as it is.
_ZPXPIXELFORMAT OverrideMsaaResolveFormat(_ZPXPIXELFORMAT format, uint32_t samples);

// Whether each of the surfaces that is flagged as a possibly unaligned buffer is aligned after all.
bool TavCheckAlignmentOfUnalignedBuffer(const BltSurface& src, const BltSurface& dst, bool srcFlagged, bool dstFlagged);

// The surfaces of a copy as an engine binds them; the caller's records are never changed.
struct TavCopySurfaces {
    BltSurface src;
    BltSurface dst;

    TavCopySurfaces(const BltSurface& from, const BltSurface& to) : src(from), dst(to) {}
    explicit TavCopySurfaces(const BltCopyRequest& copy) : TavCopySurfaces(*copy.src, *copy.dst) {}

    bool AnyCompressed() const { return src.flags.compressed || dst.flags.compressed; }
    void SetFormats(_ZPXPIXELFORMAT format) { src.format = dst.format = format; }
    void UseRawFormats();
    void DrawDepthAsColor();
    // For the formats that keep their stencil apart.
    void UseStencilPlanes(_ZPXPIXELFORMAT format = ZPX_FORMAT_R8_UNORM);
};

// Whether both planes of such a format are copied, the stencil in a pass of its own.
bool TavCopyHasStencilPass(const BltCopyRequest& copy);
