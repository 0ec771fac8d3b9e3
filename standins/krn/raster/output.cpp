// The per-fragment operations after the fragment program: the stencil and depth tests with their writes, then
// blending or a logic operation, and the write mask.
#include "raster.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// With floats, a NaN on either side passes only NotEqual and Always.
template <typename T>
bool Compare(RasterCompare op, T a, T b)
{
    switch (op) {
    case RasterCompare::Never: return false;
    case RasterCompare::Less: return a < b;
    case RasterCompare::Equal: return a == b;
    case RasterCompare::LessOrEqual: return a <= b;
    case RasterCompare::Greater: return a > b;
    case RasterCompare::NotEqual: return a != b;
    case RasterCompare::GreaterOrEqual: return a >= b;
    case RasterCompare::Always: return true;
    }
    return false;
}

// Works on the whole stored byte; the write mask is applied afterwards by ApplyStencil. The
// wrapping operations rely on the cast: 255 + 1 becomes 0 and 0 - 1 becomes 255.
uint8_t StencilOp(RasterStencilOp op, uint8_t value, uint8_t reference)
{
    switch (op) {
    case RasterStencilOp::Keep: return value;
    case RasterStencilOp::Zero: return 0;
    case RasterStencilOp::Replace: return reference;
    case RasterStencilOp::IncrementAndClamp: return value == 0xff ? value : uint8_t(value + 1);
    case RasterStencilOp::DecrementAndClamp: return value == 0 ? value : uint8_t(value - 1);
    case RasterStencilOp::Invert: return uint8_t(~value);
    case RasterStencilOp::IncrementAndWrap: return uint8_t(value + 1);
    case RasterStencilOp::DecrementAndWrap: return uint8_t(value - 1);
    }
    return value;
}

// A depth in [0, 1] as a unorm code of n bits, to the nearest code, halves up; NaN gives 0.
uint32_t UnormCode(double value, uint32_t bits)
{
    // The shift is done in 64 bits so that 32-bit codes work too. For 8 bits, 0.5 gives 127.5,
    // which rounds to 128.
    const double max = double((uint64_t(1) << bits) - 1);
    // A NaN would pass through the clamp, and turning it into an integer is undefined.
    if (!(value == value)) return 0;
    return uint32_t(std::floor(std::clamp(value, 0.0, 1.0) * max + 0.5));
}

void ApplyStencil(RasterDepthStencilTarget& target, const RasterStencilFace& face, RasterStencilOp op, int32_t x,
                  int32_t y, uint8_t stored)
{
    if (op == RasterStencilOp::Keep || face.writeMask == 0) return;
    const uint8_t value = StencilOp(op, stored, face.reference);
    // Bits outside the mask keep their stored value: stored 0xAB, new value 0x34 and mask 0x0F
    // give 0xA4.
    target.WriteStencil(x, y, uint8_t((stored & ~face.writeMask) | (value & face.writeMask)));
}

// The table is the truth table of the operation, with bit 3 for s and d both set, then s alone, d
// alone and neither. Table 6 is therefore an exclusive or: 1100 and 1010 give 0110. With bit 0
// set, the result also has ones above the width of a narrow channel.
uint32_t Logic(uint8_t table, uint32_t s, uint32_t d)
{
    uint32_t r = 0;
    if (table & 8) r |= s & d;
    if (table & 4) r |= s & ~d;
    if (table & 2) r |= ~s & d;
    if (table & 1) r |= ~s & ~d;
    return r;
}

float Factor(RasterBlendFactor f, uint32_t c, const float* s, const float* s1, const float* d, const float* k)
{
    using F = RasterBlendFactor;
    switch (f) {
    case F::Zero: return 0;
    case F::One: return 1;
    case F::SrcColor: return s[c];
    case F::OneMinusSrcColor: return 1 - s[c];
    case F::DstColor: return d[c];
    case F::OneMinusDstColor: return 1 - d[c];
    case F::SrcAlpha: return s[3];
    case F::OneMinusSrcAlpha: return 1 - s[3];
    case F::DstAlpha: return d[3];
    case F::OneMinusDstAlpha: return 1 - d[3];
    case F::ConstantColor: return k[c];
    case F::OneMinusConstantColor: return 1 - k[c];
    case F::ConstantAlpha: return k[3];
    case F::OneMinusConstantAlpha: return 1 - k[3];
    // The colour factor is the smaller of source alpha and the room left in the destination:
    // alphas of 0.75 and 0.5 give 0.5.
    case F::SrcAlphaSaturate: return c == 3 ? 1.0f : std::min(s[3], 1 - d[3]);
    case F::Src1Color: return s1[c];
    case F::OneMinusSrc1Color: return 1 - s1[c];
    case F::Src1Alpha: return s1[3];
    case F::OneMinusSrc1Alpha: return 1 - s1[3];
    }
    return 0;
}

float Blend(RasterBlendOp op, float s, float sf, float d, float df)
{
    switch (op) {
    case RasterBlendOp::Add: return s * sf + d * df;
    case RasterBlendOp::Subtract: return s * sf - d * df;
    case RasterBlendOp::ReverseSubtract: return d * df - s * sf;
    // Min and Max ignore both factors, and fmin and fmax return the other operand if one is NaN.
    case RasterBlendOp::Min: return std::fmin(s, d);
    case RasterBlendOp::Max: return std::fmax(s, d);
    }
    return s;
}

// A normalised value as its code of n bits and back (snorm codes in two's complement).
uint32_t NormCode(float value, uint32_t bits, bool snorm)
{
    if (!(value == value)) return 0;
    if (!snorm) return UnormCode(value, bits);
    const double max = double((uint64_t(1) << (bits - 1)) - 1);
    const double scaled = std::clamp(double(value), -1.0, 1.0) * max;
    // Halves round away from zero on both sides: -0.5 in 8 bits scales to -63.5 and becomes -64,
    // stored as 0xC0.
    const int64_t code = int64_t(scaled < 0 ? -std::floor(-scaled + 0.5) : std::floor(scaled + 0.5));
    return uint32_t(code) & uint32_t((uint64_t(1) << bits) - 1);
}

float NormValue(uint32_t code, uint32_t bits, bool snorm)
{
    if (!snorm) return float(double(code) / double((uint64_t(1) << bits) - 1));
    const int64_t sign = int64_t(1) << (bits - 1);
    // The exclusive or and the subtraction extend the sign: 0xC0 in 8 bits gives 64 - 128 = -64.
    const int64_t value = (int64_t(code) ^ sign) - sign;
    // The lowest code lies beyond -1, as with -128 / 127, and is raised to it.
    return float(std::max(double(value) / double(sign - 1), -1.0));
}

} // namespace

bool RasterDepthStencilTest(const RasterDepthStencilState& state, RasterDepthStencilTarget* target, int32_t x,
                            int32_t y, float depth, bool frontFacing, uint64_t* samplesPassed)
{
    auto pass = [&] {
        if (samplesPassed) ++*samplesPassed;
        return true;
    };
    // With no depth or stencil target there is nothing to fail, and the sample still counts as
    // passed.
    if (target == nullptr) return pass();
    const bool stencil = state.stencilTest && target->HasStencil();
    // Zero bits stand for a test that is off as well as for a target without depth. Either way the
    // depth write is skipped too, as it happens only inside the test.
    const uint32_t depthBits = state.depthTest ? target->DepthBits() : 0;
    const RasterStencilFace& face = frontFacing ? state.front : state.back;
    uint8_t stored = 0;
    if (stencil) {
        stored = target->ReadStencil(x, y);
        // The reference is the left operand: Less passes when the masked reference is below the
        // masked stored value.
        if (!Compare(face.compare, uint32_t(face.reference & face.compareMask), uint32_t(stored & face.compareMask))) {
            // A stencil failure ends the fragment before depth is read, so depth stays as it was
            // and no sample is counted.
            ApplyStencil(*target, face, face.fail, x, y, stored);
            return false;
        }
    }
    if (depthBits != 0) {
        const uint32_t old = target->ReadDepth(x, y);
        uint32_t value;
        bool passed;
        if (depthBits >= 32) {
            // A 32-bit depth is stored as the bits of a float and compared as a float, with no
            // clamp to [0, 1].
            value = std::bit_cast<uint32_t>(depth);
            passed = Compare(state.depthCompare, depth, std::bit_cast<float>(old));
        } else {
            // The new depth is rounded to a code before the comparison, so that Equal holds for a
            // depth that was written with the same value earlier.
            value = UnormCode(depth, depthBits);
            passed = Compare(state.depthCompare, value, old);
        }
        if (!passed) {
            if (stencil) ApplyStencil(*target, face, face.depthFail, x, y, stored);
            return false;
        }
        if (state.depthWrite) target->WriteDepth(x, y, value);
    }
    if (stencil) ApplyStencil(*target, face, face.pass, x, y, stored);
    // The count goes up only here, after both tests, so it holds the samples that passed.
    return pass();
}

void RasterColourWrite(const RasterBlendState& state, uint32_t target, RasterColourTarget& destination, int32_t x,
                       int32_t y, const uint32_t output[4], const uint32_t* output1)
{
    if (target >= state.targets.size()) return;
    const RasterBlendTarget& b = state.targets[target];
    const RasterColourFormat format = destination.Format();
    // Channels that the format lacks are taken out of the mask, and if none is left the target is
    // neither read nor written.
    uint32_t mask = b.writeMask & 0xf;
    for (uint32_t c = 0; c < 4; c++)
        if (format.bits[c] == 0) mask &= ~(1u << c);
    if (mask == 0) return;
    // Output words are raw bits, integers or floats by the kind of format. They are what gets
    // written if neither branch below changes them.
    uint32_t result[4] = {output[0], output[1], output[2], output[3]};
    using K = RasterChannels;
    const bool integer = format.kind == K::Uint || format.kind == K::Sint;
    const bool norm = format.kind == K::Unorm || format.kind == K::Snorm;
    if (b.logic) {
        // Only integer and normalised formats take a logic operation; the others pass the output through.
        if (integer || norm) {
            uint32_t d[4];
            destination.Read(x, y, d);
            const bool snorm = format.kind == K::Snorm;
            for (uint32_t c = 0; c < 4; c++) {
                if (format.bits[c] == 0) continue;
                if (integer) {
                    result[c] = Logic(b.logicTable, output[c], d[c]);
                    continue;
                }
                const uint32_t bits = format.bits[c], all = uint32_t((uint64_t(1) << bits) - 1);
                // The operation works on the stored codes, not on the floats. In 8-bit unorm, 1.0
                // and 0.2 are 255 and 51; their exclusive or is 204, which goes back as 0.8.
                const uint32_t s = NormCode(std::bit_cast<float>(output[c]), bits, snorm);
                const uint32_t dc = NormCode(std::bit_cast<float>(d[c]), bits, snorm);
                // The mask removes the ones that Logic sets above the channel's width, which would
                // otherwise spoil the conversion back.
                result[c] = std::bit_cast<uint32_t>(NormValue(Logic(b.logicTable, s, dc) & all, bits, snorm));
            }
        }
    } else if (b.blend && !integer) {
        // Integer formats do not get here: their output is written unblended. A logic operation
        // also rules blending out, even on a float format where it does nothing itself.
        uint32_t dw[4];
        destination.Read(x, y, dw);
        float s[4], s1[4], d[4], k[4];
        // Normalised formats clamp source and constant to their range before blending; float
        // formats blend them as they are.
        const bool fixed = format.kind != K::Float;
        const float lo = format.kind == K::Snorm ? -1.0f : 0.0f;
        for (uint32_t c = 0; c < 4; c++) {
            s[c] = std::bit_cast<float>(output[c]);
            // A program without a second output blends as if that output were zero in every
            // channel.
            s1[c] = output1 ? std::bit_cast<float>(output1[c]) : 0.0f;
            d[c] = std::bit_cast<float>(dw[c]);
            k[c] = state.constant[c];
            if (fixed) {
                s[c] = std::clamp(s[c], lo, 1.0f);
                s1[c] = std::clamp(s1[c], lo, 1.0f);
                k[c] = std::clamp(k[c], lo, 1.0f);
            }
        }
        if (format.bits[3] == 0) d[3] = 1; // a target without alpha blends as if its alpha were one
        for (uint32_t c = 0; c < 4; c++) {
            const bool alpha = c == 3;
            // Alpha has its own factors and operation. Results go to a separate array because each
            // channel's factors may read the unblended alphas. With a source of 0.8, source alpha
            // 0.25 and a destination of 0.4, SrcAlpha and OneMinusSrcAlpha under Add give 0.2 +
            // 0.3 = 0.5.
            const float sf = Factor(alpha ? b.srcAlpha : b.srcColor, c, s, s1, d, k);
            const float df = Factor(alpha ? b.dstAlpha : b.dstColor, c, s, s1, d, k);
            result[c] = std::bit_cast<uint32_t>(Blend(alpha ? b.alphaOp : b.colorOp, s[c], sf, d[c], df));
        }
    }
    destination.Write(x, y, result, mask);
}
