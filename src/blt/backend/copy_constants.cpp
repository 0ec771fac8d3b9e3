/*
 * Collects the run-time constants of a 3D copy into one flat run of words, chosen by the shader
 * program. The constructor picks the case and appends values in the order in which the program
 * reads them, so position alone gives a word its meaning. Floats and integers share the array,
 * each stored as its own bit pattern. A program without a case leaves the run empty.
 */
#include "blt/backend/copy_constants.h"

#include "blt/backend/csc_matrix.h"
#include "blt/core/conversions.h"

namespace {

float Flag(bool set) { return set ? 1.0f : 0.0f; }

// Both alpha factors share 2 and both inverted ones share 3, so OneMinusDstAlpha gives 3. Zero and
// every factor not listed give 0.
float BltBlendFactorToUnPreBlendConstant(BltBlendFactor factor)
{
    switch (factor) {
    case BltBlendFactor::One: return 1.0f;
    case BltBlendFactor::SrcAlpha:
    case BltBlendFactor::DstAlpha: return 2.0f;
    case BltBlendFactor::OneMinusSrcAlpha:
    case BltBlendFactor::OneMinusDstAlpha: return 3.0f;
    default: return 0.0f;
    }
}

// The identity keeps a matrix's twelve words in place when there is nothing to convert, so the
// constants behind it do not move.
const TavCscMatrix& OrIdentity(const TavCscMatrix* matrix) { return matrix ? *matrix : TavIdentityCscMatrix; }

} // namespace

TavCopyConstants::TavCopyConstants(const BltExecHwCopy& copy, TavBltShaderProgram program)
{
    const BltSurface& src = *copy.src;
    const BltSurface& dst = *copy.dst;
    const float alpha = copy.blend.ConstantAlpha();

    switch (program) {
    case TavBltShaderProgramUnalignedSrc:
    case TavBltShaderProgramUnalignedSrcDepth: AddBuffer(src, BltCopyComponent::All); break;
    case TavBltShaderProgramUnalignedDst:
    case TavBltShaderProgramUnalignedDstUint:
    case TavBltShaderProgramUnalignedDstSint:
    case TavBltShaderProgramUnalignedDstDepth: AddBuffer(dst, copy.component); break;
    case TavBltShaderProgramSpecialCopy: AddUnpremultiply(copy, false); break;
    case TavBltShaderProgramSpecialCopyAlt: AddUnpremultiply(copy, true); break;
    case TavBltShaderProgramCopySecondTexture: Add(0.5f, 0.0f, 0.0f, 0.0f); break;
    case TavBltShaderProgramCopyRgbToYcbcr:
        Add(BltGetRgbToYCbCrCscMatrix(dst.flags.fullRange, dst.ycbcrEncoding));
        break;
    // Both programs take the range from the source's flag, not from the program's name.
    case TavBltShaderProgramCopyYcbcrToRgbFull:
    case TavBltShaderProgramCopyYcbcrToRgbVideo:
        Add(BltGetYCbCrToRgbCscMatrix(src.flags.fullRange, src.ycbcrEncoding));
        break;
    case TavBltShaderProgramCopyVariant9:
        Add(copy.special.colorKey.channels);
        Add(Flag(copy.special.keyMode == BltColorKeyMode::CompareAlpha), 255.0f, 0.0f, 0.0f);
        break;
    case TavBltShaderProgramCopyVariant10: Add(alpha, alpha, alpha, alpha); break;
    default: break;
    }
}

void TavCopyConstants::AddBuffer(const BltSurface& buffer, BltCopyComponent component)
{
    // Rows are laid out by the padded width, so that is what goes in, not the visible one. These
    // values stay integers in the words.
    Add(buffer.paddedWidth, ZpxBytesPerElement(buffer.format), component, buffer.samples);
}

// With `blends`, the flags, factors, two matrices and alpha group take 4 + 4 + 12 + 12 + 4 = 36
// words, which leaves four of the forty in m_words for the colour. Add() does not check for room,
// so another group needs a larger array.
void TavCopyConstants::AddUnpremultiply(const BltExecHwCopy& copy, bool blends)
{
    const BltSurface& src = *copy.src;
    const BltSurface& dst = *copy.dst;
    const BltBlendState& blend = copy.blend;
    // From YCbCr to YCbCr both are false, and both matrices become the identity.
    const bool fromVideo = ZpxIsYCbCr(src.format) && !ZpxIsYCbCr(dst.format);
    const bool toVideo = ZpxIsYCbCr(dst.format) && !ZpxIsYCbCr(src.format);

    Add(Flag(src.flags.specialCopy), Flag(dst.flags.specialCopy), Flag(ZpxIsYCbCr(src.format)),
        Flag(ZpxIsYCbCr(dst.format)));
    if (blends) {
        for (const BltBlendFactor factor :
             {blend.dstAlphaFactor, blend.srcAlphaFactor, blend.dstColorFactor, blend.srcColorFactor})
            Add(copy.flags.blend ? BltBlendFactorToUnPreBlendConstant(factor) : 0.0f);
    }

    // A blend reads the destination too, and so must decode it.
    const BltSurface& decoded = fromVideo ? src : dst;
    const bool decodes = fromVideo || (toVideo && blends);
    Add(OrIdentity(decodes ? TavYCbCrToRgbMatrix(decoded.ycbcrEncoding, decoded.flags.fullRange) : nullptr));
    Add(OrIdentity(toVideo ? TavRgbToYCbCrMatrix(dst.ycbcrEncoding, dst.flags.fullRange) : nullptr));

    // Constant alpha in the blend factors counts only for the blending program; the GDI flag
    // counts for both.
    const bool constantAlpha = copy.flags.gdiConstantAlpha || (blends && BltBlendStateUsesConstantAlpha(blend));
    Add(Flag(constantAlpha), constantAlpha ? blend.ConstantAlpha() : 0.0f, Flag(copy.flags.specialCopy),
        copy.flags.specialBlend ? static_cast<float>(copy.special.specialParameter) : 0.0f);
    Add((copy.flags.specialCopy ? copy.special.specialColor : BltColor{}).channels);
}
