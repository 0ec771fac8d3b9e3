// TavBltDevice: the ClearType blend. The shader blends, so it reads the destination as a texture.
#include "blt/backend/engines.h"

namespace {

enum TextureUnit : uint32_t { MaskUnit, DstUnit, GammaTableUnit };

// One set of texture coordinates for the mask, one for the destination.
constexpr uint32_t TexCoordSets = 2;
constexpr uint32_t Vec4sPerVertex = 2;

TavBltShaderProgram ProgramFor(const BltClearTypeFlags& flags)
{
    return flags.useGammaTable ? TavBltShaderProgramClearTypeA : TavBltShaderProgramClearTypeB;
}

// The blend without a gamma table needs only the first four words.
std::array<uint32_t, 16> Constants(const BltExecClearType& text)
{
    const float tableAddressing[] = {static_cast<float>(text.flags.gammaIndex), 255, 256, 511, 1, -1, 0, 255};

    std::array<uint32_t, 16> words;
    auto next = std::ranges::copy(text.blendColor.channels, words.begin()).out;
    next = std::ranges::copy(text.fullColor.channels, next).out;
    std::ranges::transform(tableAddressing, next, FloatBits);
    return words;
}

uint32_t ConstantVec4s(const BltClearTypeFlags& flags) { return flags.useGammaTable ? 4 : 1; }

} // namespace

uint32_t TavBltDevice::HwSizeOfSetupClearType(const BltSetupClearType& setup)
{
    return SizeOfShaderLoad(ProgramFor(setup.flags)) + SizeOfSetupBlendState(ZpxPlaneCount(setup.dst->format)) +
           SizeOfSetTextureSampler() + SizeOfRasterSetup();
}

BltResult TavBltDevice::HwSetupClearType(const BltSetupClearType& setup)
{
    const auto writeState = [&](Pm4Writer& out, TavBltShaderPgm& program) {
        SetupBlendState(out, {.readsDst = true, .numRenderTargets = ZpxPlaneCount(setup.dst->format)});
        SetTextureSampler(out, MaskUnit, {});
        RasterSetup(out, TavBltRasterState::ForTarget(*setup.dst, program));
    };
    return TavWriteProgramSetup(
        *this, *setup.cursor, [&] { return HwSizeOfSetupClearType(setup); }, ProgramFor(setup.flags), writeState);
}

uint32_t TavBltDevice::HwSizeOfExecClearType(BltExecClearType& text)
{
    const uint32_t textures = text.flags.useGammaTable ? 3 : 2;
    return SizeOfLoadConstants(ConstantVec4s(text.flags)) + SizeOfSetupDepthState() +
           SizeOfSetColorBuffer(*text.dst, BltLibEngine3D) + textures * SizeOfSetTextureResource() +
           SizeOfSetVpcReplacementMode() + SizeOfExecute3DBlt({}, text.dstRects.size(), Vec4sPerVertex, text.scratch);
}

BltResult TavBltDevice::HwExecClearType(BltExecClearType& text)
{
    const TavBltShaderPgm* program = GetShaderProgram(ProgramFor(text.flags));
    if (!program) return BltErrorNoShaderProgram;

    TavCursorWriter out(*text.cursor, [&] { return HwSizeOfExecClearType(text); });
    const auto constants = Constants(text);
    LoadPixelConstants(out, *program, std::span(constants).first(4 * ConstantVec4s(text.flags)));
    SetupDepthState(out, {});
    SetColorBuffer(out, 0, {.program = program, .surface = text.dst});
    SetTextureResource(out, MaskUnit, *text.mask);
    SetTextureResource(out, DstUnit, *text.dst);
    if (text.flags.useGammaTable) SetTextureResource(out, GammaTableUnit, *text.gammaTable);
    SetVpcReplacementMode(out, AllReplacementRegisters, text.rotation);
    Execute3DBlt(out, {.vtx = {.texCoordSets = TexCoordSets,
                               .extraTurn = text.flags.mirror,
                               .constOffset = program->VertexConstantOffset(),
                               .texRects = {text.maskRects, text.dstRects},
                               .dstRects = text.dstRects,
                               .texSurface = text.mask,
                               .dstSurface = text.dst,
                               .vec4sPerVertex = Vec4sPerVertex,
                               .rotation = text.rotation,
                               .scratch = text.scratch},
                       .clipRect = text.clipRect});

    out.Advance();
    return BltSuccess;
}
