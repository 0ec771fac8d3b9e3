// TavBltDevice: the lens-correction blit, a mesh whose vertex shader bends the texture coordinates.
#include "blt/backend/device.h"

namespace {

// From the start of the program's vertex constant window, behind the mesh.
constexpr uint32_t LensParamsOffset = 64;
constexpr uint32_t SourceSizeOffset = 72;

} // namespace

// Has to add up to the words that HwExecLensCorrection writes, since checked builds compare the
// two in Advance(). The matrix load is counted even for a copy that needs no conversion, because
// the identity is written in its place.
uint32_t TavBltDevice::HwSizeOfExecLensCorrection(BltExecLensCorrection& lens)
{
    return SizeOfShaderLoad(TavBltShaderProgramLensCorrection) + 2 * SizeOfLoadConstants(3) +
           2 * SizeOfLoadConstants(1) + SizeOfSetVpcReplacementMode() + SizeOfRasterSetup() +
           SizeOfSetTextureSampler() + SizeOfSetTextureResource() +
           SizeOfSetupBlendState(ZpxPlaneCount(lens.dst->format)) + SizeOfSetColorBuffer(*lens.dst, BltLibEngine3D) +
           SizeOfSetupDepthState() + SizeOfExecute3DBltTriangle(1, 1);
}

BltResult TavBltDevice::HwExecLensCorrection(BltExecLensCorrection& lens)
{
    TavBltShaderPgm* program = ProgramToLoad(TavBltShaderProgramLensCorrection);
    // A program that cannot be built ends the blit here, before the writer is made, so the cursor
    // stays where it was.
    if (!program) return BltErrorNoShaderProgram;

    const BltSurface& src = *lens.src;
    const BltSurface& dst = *lens.dst;
    const uint32_t window = program->VertexConstantOffset();
    // Constants are loaded in whole groups of four, so the two values left out here are filled
    // with zeros.
    const float sourceSize[4] = {static_cast<float>(src.width), static_cast<float>(src.height)};
    const float isYCbCr[4] = {ZpxIsYCbCr(src.format) ? 1.0f : 0.0f, ZpxIsYCbCr(dst.format) ? 1.0f : 0.0f};
    const TavCscMatrix* matrix = TavT2dGetCscMatrix(src, dst);

    TavCursorWriter out(*lens.cursor, [&] { return HwSizeOfExecLensCorrection(lens); });
    LoadProgram(out, *program);
    LoadVertexConstants(out, window + LensParamsOffset, lens.lensParams);
    LoadVertexConstants(out, window + SourceSizeOffset, sourceSize);
    LoadPixelConstants(out, *program, isYCbCr);
    // Group 0 holds the two YCbCr flags, so the matrix rows take groups 1 to 3. A null matrix
    // means that no conversion is needed.
    LoadPixelConstants(out, *program, matrix ? *matrix : TavIdentityCscMatrix, 1);

    SetVpcReplacementMode(out);
    RasterSetup(out, TavBltRasterState::ForTarget(dst, *program));
    SetTextureSampler(out, 0, {.linearFilter = lens.flags.linearFilter});
    SetTextureResource(out, 0, src, {.other = &dst});
    SetupBlendState(out, {.numRenderTargets = ZpxPlaneCount(dst.format)});
    SetColorBuffer(out, 0, {.program = program, .surface = &dst});
    SetupDepthState(out, {});
    // The vertices go to the start of the window, in front of the lens parameters at 64.
    Execute3DBltTriangle(out, {.vtx = {.texCoordSets = 1,
                                       .constOffset = window,
                                       .texRects = {std::span(lens.srcRect, 1)},
                                       .dstRects = std::span(lens.dstRect, 1),
                                       .texSurface = &src,
                                       .dstSurface = &dst},
                               .clipRect = lens.clipRect});

    out.Advance();
    return BltSuccess;
}
