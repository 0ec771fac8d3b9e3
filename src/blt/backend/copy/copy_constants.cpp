/*
 * Builds the constants that a copy program reads and loads them into the pixel stage. The program
 * id selects the layout: most layouts come from one switch, and the two unpremultiplying programs
 * share a longer one of fixed length. Size and write functions go through the same choices, so
 * that the space reserved equals the words written. Callers must pass both the same copy and id.
 * The blending variant also binds the destination as a texture.
 */
#include "blt/backend/copy/copy_constants.h"

#include "blt/core/pixels/conversions.h"

namespace {

// One group of surface flags, two color matrices of three groups each, one group of alpha settings
// and one color: 1 + 6 + 1 + 1 = 9. Blending adds a group of four factors. A change to
// UnpremultiplyConstants must be repeated in these counts.
constexpr uint32_t UnpreVec4s = 9;
constexpr uint32_t UnpreBlendVec4s = 10;

// Collects whole groups of four words.
class Constants {
public:
    template <typename... Values>
    void Add(Values... values)
    {
        ((m_words[m_count++] = std::bit_cast<uint32_t>(values)), ...);
    }
    template <typename T, size_t Count>
    void Add(const std::array<T, Count>& values)
    {
        for (const T value : values)
            Add(value);
    }

    // Division drops an incomplete group, so five words would count as one group. Callers must
    // fill up each group, with zeros if need be.
    uint32_t Vec4Count() const { return m_count / 4; }
    std::span<const uint32_t> Words() const { return {m_words.data(), m_count}; }

private:
    // Holds 40 words, the length of the largest set. A longer set needs a larger array.
    std::array<uint32_t, 4 * UnpreBlendVec4s> m_words = {};
    uint32_t m_count = 0;
};

float Flag(bool set) { return set ? 1.0f : 0.0f; }

// Source and destination alpha share a code, so the program learns only the kind of factor: 2 for
// alpha, 3 for its complement. Factors not listed are passed as 0.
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

const TavCscMatrix& OrIdentity(const TavCscMatrix* matrix) { return matrix ? *matrix : TavIdentityCscMatrix; }

Constants ConstantsOf(const BltExecHwCopy& copy, TavBltShaderProgram program)
{
    const BltSurface& src = *copy.src;
    const BltSurface& dst = *copy.dst;
    const float alpha = copy.blend.ConstantAlpha();

    Constants constants;
    // These four words keep their integer bits and are not converted to float.
    const auto addBuffer = [&constants](const BltSurface& buffer, BltCopyComponent component) {
        constants.Add(buffer.paddedWidth, ZpxBytesPerElement(buffer.format), component, buffer.samples);
    };
    switch (program) {
    case TavBltShaderProgramUnalignedSrc:
    // A source buffer is described with all components; restricting the copy to one of them is
    // left to the masks that DrawCopy sets.
    case TavBltShaderProgramUnalignedSrcDepth: addBuffer(src, BltCopyComponent::All); break;
    case TavBltShaderProgramUnalignedDst:
    case TavBltShaderProgramUnalignedDstUint:
    case TavBltShaderProgramUnalignedDstSint:
    case TavBltShaderProgramUnalignedDstDepth: addBuffer(dst, copy.component); break;
    case TavBltShaderProgramCopySecondTexture: constants.Add(0.5f, 0.0f, 0.0f, 0.0f); break;
    case TavBltShaderProgramCopyRgbToYcbcr:
        constants.Add(BltGetRgbToYCbCrCscMatrix(dst.flags.fullRange, dst.ycbcrEncoding));
        break;
    case TavBltShaderProgramCopyYcbcrToRgbFull:
    case TavBltShaderProgramCopyYcbcrToRgbVideo:
        constants.Add(BltGetYCbCrToRgbCscMatrix(src.flags.fullRange, src.ycbcrEncoding));
        break;
    case TavBltShaderProgramCopyVariant9:
        constants.Add(copy.special.colorKey.channels);
        constants.Add(Flag(copy.special.keyMode == BltColorKeyMode::CompareAlpha), 255.0f, 0.0f, 0.0f);
        break;
    case TavBltShaderProgramCopyVariant10: constants.Add(alpha, alpha, alpha, alpha); break;
    // An empty set makes the size zero and suppresses the load.
    default: break;
    }
    return constants;
}

// ---- The unpremultiplying programs ----

Constants UnpremultiplyConstants(const BltExecHwCopy& copy, bool blends)
{
    const BltSurface& src = *copy.src;
    const BltSurface& dst = *copy.dst;
    const BltBlendState& blend = copy.blend;
    // At most one of the two is true. Between two YCbCr surfaces, or two that are not, both are
    // false and both matrices become the identity.
    const bool fromVideo = ZpxIsYCbCr(src.format) && !ZpxIsYCbCr(dst.format);
    const bool toVideo = ZpxIsYCbCr(dst.format) && !ZpxIsYCbCr(src.format);

    Constants constants;
    constants.Add(Flag(src.flags.specialCopy), Flag(dst.flags.specialCopy), Flag(ZpxIsYCbCr(src.format)),
                  Flag(ZpxIsYCbCr(dst.format)));
    if (blends) {
        // With specialBlend alone the group is still added, filled with zeros, because the later
        // groups must keep their positions.
        for (const BltBlendFactor factor :
             {blend.dstAlphaFactor, blend.srcAlphaFactor, blend.dstColorFactor, blend.srcColorFactor})
            constants.Add(copy.flags.blend ? BltBlendFactorToUnPreBlendConstant(factor) : 0.0f);
    }

    // A blend reads the destination too, and so must decode it.
    const BltSurface& decoded = fromVideo ? src : dst;
    const bool decodes = fromVideo || (toVideo && blends);
    // The identity stands in for a conversion that is not needed, so both matrices are present in
    // each set.
    constants.Add(OrIdentity(decodes ? TavYCbCrToRgbMatrix(decoded.ycbcrEncoding, decoded.flags.fullRange) : nullptr));
    constants.Add(OrIdentity(toVideo ? TavRgbToYCbCrMatrix(dst.ycbcrEncoding, dst.flags.fullRange) : nullptr));

    const bool constantAlpha = copy.flags.gdiConstantAlpha || (blends && BltBlendStateUsesConstantAlpha(blend));
    constants.Add(Flag(constantAlpha), constantAlpha ? blend.ConstantAlpha() : 0.0f, Flag(copy.flags.specialCopy),
                  copy.flags.specialBlend ? static_cast<float>(copy.special.specialParameter) : 0.0f);
    constants.Add((copy.flags.specialCopy ? copy.special.specialColor : BltColor{}).channels);
    return constants;
}

constexpr uint32_t SizeOfExecCopy3DUnpre() { return TavBltDevice::SizeOfLoadConstants(UnpreVec4s); }

void ExecCopy3DUnpre(TavBltDevice& device, const BltExecHwCopy& copy, const TavBltShaderPgm& program, Pm4Writer& out)
{
    device.LoadPixelConstants(out, program, UnpremultiplyConstants(copy, false).Words());
}

constexpr uint32_t SizeOfExecCopy3DUnpreBlend()
{
    return TavBltDevice::SizeOfLoadConstants(UnpreBlendVec4s) + TavBltDevice::SizeOfSetTextureResource();
}

// The program does the blend itself, and so reads the destination as its second texture.
void ExecCopy3DUnpreBlend(TavBltDevice& device, const BltExecHwCopy& copy, const TavBltShaderPgm& program,
                          Pm4Writer& out)
{
    device.LoadPixelConstants(out, program, UnpremultiplyConstants(copy, true).Words());
    // Unit 1 matches the second set of coordinates that DrawCopy supplies for this program.
    device.SetTextureResource(out, 1, *copy.dst);
}

} // namespace

uint32_t TavSizeOfCopyInputs(const BltExecHwCopy& copy, TavBltShaderProgram id)
{
    if (id == TavBltShaderProgramSpecialCopy) return SizeOfExecCopy3DUnpre();
    if (id == TavBltShaderProgramSpecialCopyAlt) return SizeOfExecCopy3DUnpreBlend();

    // The set is built just to be counted, which keeps the size in step with what
    // TavWriteCopyInputs loads.
    const uint32_t vec4s = ConstantsOf(copy, id).Vec4Count();
    return vec4s != 0 ? TavBltDevice::SizeOfLoadConstants(vec4s) : 0;
}

void TavWriteCopyInputs(TavBltDevice& device, const BltExecHwCopy& copy, TavBltShaderProgram id,
                        const TavBltShaderPgm& program, Pm4Writer& out)
{
    if (id == TavBltShaderProgramSpecialCopy) return ExecCopy3DUnpre(device, copy, program, out);
    if (id == TavBltShaderProgramSpecialCopyAlt) return ExecCopy3DUnpreBlend(device, copy, program, out);

    const Constants constants = ConstantsOf(copy, id);
    if (constants.Vec4Count() != 0) device.LoadPixelConstants(out, program, constants.Words());
}
