// The GLSL.std.450 instructions. Transcendental functions are computed in double precision and rounded once, which
// is well within the precision that Vulkan asks of them; min, max and clamp of floats give the other operand for a
// NaN, which both the F and the N forms allow.
#include "exec.h"
#include "numbers.h"

#include <algorithm>
#include <cmath>

using spirv::Glsl;

namespace shader {
namespace {

using D = double;

// Fn is a template argument, so each instantiation is a plain function with the handler's
// signature and the call can be inlined. The loop ignores wave.mask: lanes that are switched off
// are computed too, which costs no check per lane and touches nothing but the result's slots.
template <uint32_t (*Fn)(uint32_t)>
void Each1(Wave& wave, const Inst& inst)
{
    uint32_t* r = wave.Slot(inst.result);
    const uint32_t* a = wave.Slot(inst.a);
    // A slot holds one word per lane and the slots of a value follow each other, so a vector is
    // one flat run: 3 components in 8 lanes are 24 words. Component and lane need no separate
    // loops.
    const size_t n = size_t(inst.n) * wave.lanes;
    for (size_t i = 0; i < n; i++)
        r[i] = Fn(a[i]);
}

// Both operands are walked with the same index, so each must have inst.n slots as the result has.
// GlslHandler checks that with same(2) before it returns this handler.
template <uint32_t (*Fn)(uint32_t, uint32_t)>
void Each2(Wave& wave, const Inst& inst)
{
    uint32_t* r = wave.Slot(inst.result);
    const uint32_t* a = wave.Slot(inst.a);
    const uint32_t* b = wave.Slot(inst.b);
    const size_t n = size_t(inst.n) * wave.lanes;
    for (size_t i = 0; i < n; i++)
        r[i] = Fn(a[i], b[i]);
}

// The three-operand form of Each1, with the same flat walk; same(3) has checked the slot counts of
// a, b and c.
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t)>
void Each3(Wave& wave, const Inst& inst)
{
    uint32_t* r = wave.Slot(inst.result);
    const uint32_t* a = wave.Slot(inst.a);
    const uint32_t* b = wave.Slot(inst.b);
    const uint32_t* c = wave.Slot(inst.c);
    const size_t n = size_t(inst.n) * wave.lanes;
    // A scalar third operand (FMix and the like with a vector x) is not valid SPIR-V; each slot has its own.
    for (size_t i = 0; i < n; i++)
        r[i] = Fn(a[i], b[i], c[i]);
}

// std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
uint32_t Round(uint32_t a) { return U(std::round(F(a))); }
// nearbyint follows the current rounding mode, so this gives even results for halves (2.5 to 2,
// 3.5 to 4) as long as the thread keeps the default round-to-nearest mode.
uint32_t RoundEven(uint32_t a) { return U(std::nearbyint(F(a))); }
uint32_t Trunc(uint32_t a) { return U(std::trunc(F(a))); }
// Clearing the sign bit works on the bits alone, so it also covers -0, infinities and NaN.
uint32_t FAbs(uint32_t a) { return a & 0x7fffffffu; }
// The negation is unsigned, so the most negative integer, 0x80000000, wraps to itself instead of
// overflowing a signed type.
uint32_t SAbs(uint32_t a) { return S(a) < 0 ? 0u - a : a; }
// A NaN gives 0. What is left for the last branch is a zero, returned as it came, so -0 keeps its
// sign.
uint32_t FSign(uint32_t a) { return F(a) > 0 ? U(1.0f) : F(a) < 0 ? U(-1.0f) : std::isnan(F(a)) ? U(0.0f) : a; }
uint32_t SSign(uint32_t a) { return S(a) > 0 ? 1u : S(a) < 0 ? ~0u : 0u; }
uint32_t Floor(uint32_t a) { return U(std::floor(F(a))); }
uint32_t Ceil(uint32_t a) { return U(std::ceil(F(a))); }
// The result has to stay below 1. For x = -1e-10 the floor is -1 and the float difference rounds
// up to exactly 1, so it is cut to the largest float under 1. An infinity gives infinity minus
// infinity, a NaN, which is passed on.
uint32_t Fract(uint32_t a)
{
    const float f = F(a) - std::floor(F(a));
    return U(std::isnan(f) ? f : std::min(f, 0x1.fffffep-1f));
}
// The product is formed in double and rounded to float once, so the constant's own rounding to
// float doesn't add a second error.
uint32_t Radians(uint32_t a) { return U(float(D(F(a)) * (M_PI / 180.0))); }
uint32_t Degrees(uint32_t a) { return U(float(D(F(a)) * (180.0 / M_PI))); }
// The standard functions are overloaded, so a macro pastes the name and the double argument picks
// the overload. Results outside the domain or range follow the library and the conversion: Sqrt of
// -1 is NaN, Log of 0 is minus infinity, and Exp of 100, about 2.7e43, becomes infinity as a
// float.
#define SHADER_LIBM(name, call)                                                                                        \
    uint32_t name(uint32_t a) { return U(float(call(D(F(a))))); }
SHADER_LIBM(Sin, std::sin)
SHADER_LIBM(Cos, std::cos)
SHADER_LIBM(Tan, std::tan)
SHADER_LIBM(Asin, std::asin)
SHADER_LIBM(Acos, std::acos)
SHADER_LIBM(Atan, std::atan)
SHADER_LIBM(Sinh, std::sinh)
SHADER_LIBM(Cosh, std::cosh)
SHADER_LIBM(Tanh, std::tanh)
SHADER_LIBM(Asinh, std::asinh)
SHADER_LIBM(Acosh, std::acosh)
SHADER_LIBM(Atanh, std::atanh)
SHADER_LIBM(Exp, std::exp)
SHADER_LIBM(Log, std::log)
SHADER_LIBM(Exp2, std::exp2)
SHADER_LIBM(Log2, std::log2)
SHADER_LIBM(Sqrt, std::sqrt)
uint32_t InverseSqrt(uint32_t a) { return U(float(1.0 / std::sqrt(D(F(a))))); }
// The first operand is y and the second x, in the order of std::atan2; the signs of both choose
// the quadrant.
uint32_t Atan2(uint32_t a, uint32_t b) { return U(float(std::atan2(D(F(a)), D(F(b))))); }
// A negative base is left to std::pow: -2 to the power 2 gives 4, and -2 to the power 0.5 gives
// NaN.
uint32_t Pow(uint32_t a, uint32_t b) { return U(float(std::pow(D(F(a)), D(F(b))))); }
uint32_t FMin(uint32_t a, uint32_t b) { return U(std::fmin(F(a), F(b))); }
uint32_t FMax(uint32_t a, uint32_t b) { return U(std::fmax(F(a), F(b))); }
uint32_t UMin(uint32_t a, uint32_t b) { return std::min(a, b); }
uint32_t UMax(uint32_t a, uint32_t b) { return std::max(a, b); }
// The words are compared as signed numbers: 0xffffffff is -1 here and so less than 0, where UMin
// would take it for the largest value.
uint32_t SMin(uint32_t a, uint32_t b) { return uint32_t(std::min(S(a), S(b))); }
uint32_t SMax(uint32_t a, uint32_t b) { return uint32_t(std::max(S(a), S(b))); }
// x equal to the edge gives 1. So does a NaN on either side, since the comparison is then false.
uint32_t Step(uint32_t edge, uint32_t x) { return U(F(x) < F(edge) ? 0.0f : 1.0f); }
// A float's exponents run from about -149 to 127, so a shift of 1000 already takes a nonzero
// finite x to infinity or zero. Limiting the exponent therefore doesn't change the result.
uint32_t Ldexp(uint32_t x, uint32_t e) { return U(std::ldexp(F(x), std::clamp(S(e), -1000, 1000))); }
// The lower bound is applied first and the upper one last, so hi wins when the bounds are crossed:
// x = 5, lo = 3, hi = 1 gives 1. A NaN x becomes lo. UClamp and SClamp keep the same order, and
// avoid std::clamp, which is undefined for crossed bounds.
uint32_t FClamp(uint32_t x, uint32_t lo, uint32_t hi) { return U(std::fmin(std::fmax(F(x), F(lo)), F(hi))); }
uint32_t UClamp(uint32_t x, uint32_t lo, uint32_t hi) { return std::min(std::max(x, lo), hi); }
uint32_t SClamp(uint32_t x, uint32_t lo, uint32_t hi) { return uint32_t(std::min(std::max(S(x), S(lo)), S(hi))); }
// This form gives exactly y for a = 1 and a finite x. With x = 1e8 and y = 1, x + (y - x) * a
// would round y - x to -1e8 and end at 0.
uint32_t FMix(uint32_t x, uint32_t y, uint32_t a) { return U(F(x) * (1.0f - F(a)) + F(y) * F(a)); }
uint32_t SmoothStep(uint32_t e0, uint32_t e1, uint32_t x)
{
    // Equal edges divide by zero: x above them gives infinity and so 1, x below gives 0, and x on
    // them gives 0 / 0, a NaN that std::clamp lets through. For edges 0 and 2 and x = 1, t is 0.5
    // and the result 0.25 * 2 = 0.5.
    const float t = std::clamp((F(x) - F(e0)) / (F(e1) - F(e0)), 0.0f, 1.0f);
    return U(std::isnan(t) ? t : t * t * (3.0f - 2.0f * t));
}
// std::fma rounds once, after the addition; a * b + c written out could round twice and differ in
// the last bit.
uint32_t Fma(uint32_t a, uint32_t b, uint32_t c) { return U(std::fma(F(a), F(b), F(c))); }
// No set bit is reported as ~0u, which is -1 as a signed result. The test comes first because
// countr_zero of 0 would be 32.
uint32_t FindILsb(uint32_t a) { return a == 0 ? ~0u : uint32_t(std::countr_zero(a)); }
// Counts from bit 0: for 0x10 there are 27 leading zeros, so the result is 31 - 27 = 4.
uint32_t FindUMsb(uint32_t a) { return a == 0 ? ~0u : uint32_t(31 - std::countl_zero(a)); }
// For a negative number the highest bit that differs from the sign is wanted, so its complement is
// searched: -8 becomes 7 and gives 2. Both 0 and -1 end up as 0 and give ~0u.
uint32_t FindSMsb(uint32_t a) { return FindUMsb(S(a) < 0 ? ~a : a); }

// Operands of inst.c components: vectors, for one lane.
struct Vectors {
    // Holds references and a lane number, so it is cheap to build per lane. It doesn't know how
    // many components there are; Geometric takes that from inst.d.
    Wave& wave;
    const Inst& inst;
    uint32_t lane;
    // Component c of an operand is a slot of its own, c slots after the first, and the lane is the
    // index within it. There is no bounds check, so c must stay below the operand's slot count.
    float A(uint32_t c) const { return F(wave.Slot(inst.a + c)[lane]); }
    float B(uint32_t c) const { return F(wave.Slot(inst.b + c)[lane]); }
    float C(uint32_t c) const { return F(wave.Slot(inst.c + c)[lane]); }
    // Writes straight into the wave's slot. It can be const because the struct itself holds only a
    // reference to the wave.
    void R(uint32_t c, float v) const { wave.Slot(inst.result + c)[lane] = U(v); }
};

// One handler serves seven instructions and picks the case again for each lane. Like the EachN
// handlers it computes inactive lanes as well.
void Geometric(Wave& wave, const Inst& inst)
{
    // The operand's component count, set by GlslHandler. inst.n wouldn't do: Length of a
    // 3-component vector has one result slot but needs a sum over 3.
    const uint32_t m = inst.d;
    for (uint32_t lane = 0; lane < wave.lanes; lane++) {
        const Vectors v{wave, inst, lane};
        // Takes two functions from component to value, so it can also sum over computed vectors
        // such as a difference. The product of two floats is exact in a double, and a component of
        // 1e30 squares to 1e60 without overflowing, as it would in float.
        auto dot = [&](auto x, auto y) {
            D sum = 0;
            for (uint32_t c = 0; c < m; c++)
                sum += D(x(c)) * D(y(c));
            return sum;
        };
        auto a = [&](uint32_t c) { return v.A(c); };
        auto b = [&](uint32_t c) { return v.B(c); };
        switch (static_cast<Glsl>(inst.ext)) {
        case Glsl::Length: v.R(0, float(std::sqrt(dot(a, a)))); break;
        case Glsl::Distance: {
            // Each difference is rounded to float before it is squared; just the sum and the root
            // are in double.
            auto diff = [&](uint32_t c) { return v.A(c) - v.B(c); };
            v.R(0, float(std::sqrt(dot(diff, diff))));
            break;
        }
        case Glsl::Normalize: {
            // The length is complete before the first component is written. A zero vector divides
            // 0 by 0 and gives NaN in each component; (3, 4) has length 5 and gives (0.6, 0.8).
            const D length = std::sqrt(dot(a, a));
            for (uint32_t c = 0; c < m; c++)
                v.R(c, float(D(v.A(c)) / length));
            break;
        }
        // Reads components 0 to 2 of both operands whatever inst.d says, which is why GlslHandler
        // refuses other sizes. With a = (1, 0, 0) and b = (0, 1, 0) the third line gives 1 * 1 - 0
        // * 0 = 1.
        case Glsl::Cross:
            v.R(0, v.A(1) * v.B(2) - v.B(1) * v.A(2));
            v.R(1, v.A(2) * v.B(0) - v.B(2) * v.A(0));
            v.R(2, v.A(0) * v.B(1) - v.B(0) * v.A(1));
            break;
        case Glsl::FaceForward: {
            auto nref = [&](uint32_t c) { return v.C(c); };
            // A is the vector to orient, B the incident one and C the reference normal. A dot
            // product of exactly 0, or a NaN, is not below 0 and so flips A.
            const bool keep = dot(nref, b) < 0;
            for (uint32_t c = 0; c < m; c++)
                v.R(c, keep ? v.A(c) : -v.A(c));
            break;
        }
        case Glsl::Reflect: {
            // A is the incident vector and B the normal, which has to be of unit length for a true
            // reflection. (1, -1) on (0, 1) has d = -1 and becomes (1, -1 + 2) = (1, 1).
            const float d = float(dot(b, a));
            for (uint32_t c = 0; c < m; c++)
                v.R(c, v.A(c) - 2.0f * d * v.B(c));
            break;
        }
        case Glsl::Refract: {
            // eta is a scalar, a single slot, so it is read directly from inst.c; v.C(c) with c
            // above 0 would read past it.
            const float d = float(dot(b, a)), eta = F(wave.Slot(inst.c)[lane]);
            // A negative k means total internal reflection, and the result is then the zero
            // vector; testing k first also keeps its root from being taken. With eta = 1.5 and d =
            // -0.5, k is 1 - 2.25 * 0.75 = -0.6875, so the result is zero.
            const float k = 1.0f - eta * eta * (1.0f - d * d);
            for (uint32_t c = 0; c < m; c++)
                v.R(c, k < 0 ? 0.0f : eta * v.A(c) - (eta * d + std::sqrt(k)) * v.B(c));
            break;
        }
        default: break;
        }
    }
}

// In double, by elimination with partial pivoting; a singular matrix gives what dividing by its zero pivot gives.
void Matrix(Wave& wave, const Inst& inst)
{
    const uint32_t size = inst.d;
    for (uint32_t lane = 0; lane < wave.lanes; lane++) {
        // Each row holds the matrix on the left and the identity on the right, with room for 4 by
        // 4. Reducing the left half to the identity turns the right half into the inverse. The
        // operand's slots go column by column, while m is indexed by row first.
        D m[4][8] = {};
        for (uint32_t col = 0; col < size; col++)
            for (uint32_t row = 0; row < size; row++)
                m[row][col] = F(wave.Slot(inst.a + col * size + row)[lane]);
        for (uint32_t i = 0; i < size; i++)
            m[i][size + i] = 1;
        // Becomes the product of the pivots, with its sign turned at each exchange of rows.
        D determinant = 1;
        for (uint32_t col = 0; col < size; col++) {
            // The largest entry at or below the diagonal becomes the pivot, which avoids a zero
            // pivot where another row can serve and limits rounding errors. For the rows (0, 1)
            // and (1, 0) the exchange leaves two pivots of 1 and a determinant of -1.
            uint32_t pivot = col;
            for (uint32_t row = col + 1; row < size; row++)
                if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) pivot = row;
            if (pivot != col) {
                std::swap(m[pivot], m[col]);
                determinant = -determinant;
            }
            // Copied before the division, because the loop over k overwrites m[col][col] itself
            // when it reaches k = col.
            const D p = m[col][col];
            determinant *= p;
            for (uint32_t k = 0; k < 2 * size; k++)
                m[col][k] /= p;
            // Rows above the pivot are cleared as well as those below, so no back substitution
            // follows. factor is a copy for the same reason as p: the inner loop changes
            // m[row][col].
            for (uint32_t row = 0; row < size; row++) {
                if (row == col) continue;
                const D factor = m[row][col];
                for (uint32_t k = 0; k < 2 * size; k++)
                    m[row][k] -= factor * m[col][k];
            }
        }
        // The determinant has a single result slot, so the lane must end here and not go on to
        // write size * size slots.
        if (inst.ext == uint32_t(Glsl::Determinant)) {
            wave.Slot(inst.result)[lane] = U(float(determinant));
            continue;
        }
        for (uint32_t col = 0; col < size; col++)
            for (uint32_t row = 0; row < size; row++)
                wave.Slot(inst.result + col * size + row)[lane] = U(float(m[row][size + col]));
    }
}

// A NaN has to go before the callers convert to an integer, where it would be undefined;
// std::clamp alone would return it unchanged. lo is -1 for the signed formats and 0 for the
// unsigned ones.
float Unit(float x, float lo) { return std::isnan(x) ? 0.0f : std::clamp(x, lo, 1.0f); }

// Component 0 goes into the lowest bits of the word and the next ones above it. GlslHandler has
// checked that the operand has as many components as the format.
void Pack(Wave& wave, const Inst& inst)
{
    for (uint32_t lane = 0; lane < wave.lanes; lane++) {
        auto in = [&](uint32_t c) { return F(wave.Slot(inst.a + c)[lane]); };
        uint32_t r = 0;
        switch (static_cast<Glsl>(inst.ext)) {
        case Glsl::PackSnorm4x8:
            // The step through int32_t keeps negative values defined, and the mask cuts off their
            // sign bits, which would otherwise fill the higher fields: -1 gives -127, 0xffffff81,
            // and 0x81 after the mask.
            for (uint32_t c = 0; c < 4; c++)
                r |= (uint32_t(int32_t(std::round(Unit(in(c), -1) * 127))) & 0xff) << 8 * c;
            break;
        case Glsl::PackUnorm4x8:
            // No mask is needed, as the values already lie in 0 to 255. 0.5 gives 127.5 and rounds
            // to 128.
            for (uint32_t c = 0; c < 4; c++)
                r |= uint32_t(std::round(Unit(in(c), 0) * 255)) << 8 * c;
            break;
        case Glsl::PackSnorm2x16:
            for (uint32_t c = 0; c < 2; c++)
                r |= (uint32_t(int32_t(std::round(Unit(in(c), -1) * 32767))) & 0xffff) << 16 * c;
            break;
        case Glsl::PackUnorm2x16:
            for (uint32_t c = 0; c < 2; c++)
                r |= uint32_t(std::round(Unit(in(c), 0) * 65535)) << 16 * c;
            break;
        default:
            // PackHalf2x16, the one remaining instruction that GlslHandler sends here. The values
            // aren't limited first; the range is left to FloatToHalf.
            for (uint32_t c = 0; c < 2; c++)
                r |= uint32_t(FloatToHalf(in(c))) << 16 * c;
            break;
        }
        wave.Slot(inst.result)[lane] = r;
    }
}

void Unpack(Wave& wave, const Inst& inst)
{
    for (uint32_t lane = 0; lane < wave.lanes; lane++) {
        // The packed word is copied before out writes the first component.
        const uint32_t p = wave.Slot(inst.a)[lane];
        auto out = [&](uint32_t c, float v) { wave.Slot(inst.result + c)[lane] = U(v); };
        switch (static_cast<Glsl>(inst.ext)) {
        case Glsl::UnpackSnorm4x8:
            // The cast to int8_t drops the higher fields and extends the sign. The byte 0x80 is
            // -128 and would give about -1.008, so the result is held at -1, the same as for -127.
            for (uint32_t c = 0; c < 4; c++)
                out(c, std::max(float(int8_t(p >> 8 * c)) / 127.0f, -1.0f));
            break;
        case Glsl::UnpackUnorm4x8:
            for (uint32_t c = 0; c < 4; c++)
                out(c, float((p >> 8 * c) & 0xff) / 255.0f);
            break;
        case Glsl::UnpackSnorm2x16:
            // As with the bytes, both -32768 and -32767 give -1.
            for (uint32_t c = 0; c < 2; c++)
                out(c, std::max(float(int16_t(p >> 16 * c)) / 32767.0f, -1.0f));
            break;
        case Glsl::UnpackUnorm2x16:
            for (uint32_t c = 0; c < 2; c++)
                out(c, float((p >> 16 * c) & 0xffff) / 65535.0f);
            break;
        default:
            for (uint32_t c = 0; c < 2; c++)
                out(c, HalfToFloat(uint16_t(p >> 16 * c)));
            break;
        }
    }
}

// Modf and Frexp give one part as the result and the other in a second result (the struct forms: inst.n / 2 slots
// on) or through a pointer (inst.b, with its leaves in lists).
void Split(Wave& wave, const Inst& inst)
{
    const bool isStruct = inst.ext == uint32_t(Glsl::ModfStruct) || inst.ext == uint32_t(Glsl::FrexpStruct);
    const bool isModf = inst.ext == uint32_t(Glsl::Modf) || inst.ext == uint32_t(Glsl::ModfStruct);
    const uint32_t m = inst.d;
    // The byte offsets of the target's scalars, used by the pointer forms alone; for the struct
    // forms GlslHandler doesn't set inst.list, so leaves must not be read there.
    const uint32_t* leaves = wave.run->program.lists.data() + inst.list;
    for (uint32_t c = 0; c < m; c++) {
        for (uint32_t lane = 0; lane < wave.lanes; lane++) {
            const float x = F(wave.Slot(inst.a + c)[lane]);
            uint32_t first, second;
            // Both parts carry the sign of x: -2.5 splits into -0.5 and -2.
            if (isModf) {
                float whole;
                const float fraction = std::modf(x, &whole);
                first = U(fraction), second = U(whole);
            } else {
                int exponent = 0;
                // frexp leaves the exponent unspecified for infinities and NaN, so these are
                // returned as the mantissa with exponent 0. For 8 the parts are 0.5 and 4.
                const float mantissa = std::isfinite(x) ? std::frexp(x, &exponent) : x;
                first = U(mantissa), second = uint32_t(exponent);
            }
            wave.Slot(inst.result + c)[lane] = first;
            // The struct form fills m more result slots, for inactive lanes too. A write through a
            // pointer reaches memory, so there the mask must be tested. The offset is added in 64
            // bits, so a saturated one can't wrap round to the start.
            if (isStruct)
                wave.Slot(inst.result + m + c)[lane] = second;
            else if ((wave.mask >> lane) & 1)
                WriteWord(wave, lane, wave.Slot(inst.b)[lane], uint64_t(wave.Slot(inst.b + 1)[lane]) + leaves[c],
                          second);
        }
    }
}

} // namespace

Handler GlslHandler(ShaderProgram& p, Inst& inst, const std::vector<uint32_t>& words)
{
    // Words 0 to 3 are the result type, the result id, the instruction set and the instruction's
    // number, so operands start at word 4.
    auto operand = [&](size_t i) {
        if (4 + i >= words.size())
            throw Fault{std::string("malformed module: GLSL.std.450 ") + spirv::GlslName(inst.ext)};
        return SlotOfId(p, words[4 + i]);
    };
    // Indexes words without a check of its own, so operand(i) has to be called first for the same
    // i.
    auto slotsOf = [&](size_t i) { return p.types[p.typeOf[words[4 + i]]].slots; };
    // Fills a, b and c in turn. The EachN handlers read inst.n slots from each operand, so a
    // shorter one would make them run into slots of other values.
    auto same = [&](size_t operands) {
        for (size_t i = 0; i < operands; i++) {
            (i == 0 ? inst.a : i == 1 ? inst.b : inst.c) = operand(i);
            if (slotsOf(i) != inst.n)
                throw Fault{std::string("malformed module: an operand of GLSL.std.450 ") + spirv::GlslName(inst.ext)};
        }
    };
// The function above and the enumerator share one name. A new componentwise instruction needs a
// function of that name and a line in the switch.
#define ONE(name)                                                                                                      \
    case Glsl::name:                                                                                                   \
        same(1);                                                                                                       \
        return Each1<name>;
#define TWO(name)                                                                                                      \
    case Glsl::name:                                                                                                   \
        same(2);                                                                                                       \
        return Each2<name>;
#define THREE(name)                                                                                                    \
    case Glsl::name: same(3); return Each3<name>;
    switch (static_cast<Glsl>(inst.ext)) {
        ONE(Round)
        ONE(RoundEven)
        ONE(Trunc)
        ONE(FAbs)
        ONE(SAbs)
        ONE(FSign)
        ONE(SSign)
        ONE(Floor)
        ONE(Ceil)
        ONE(Fract)
        ONE(Radians)
        ONE(Degrees)
        ONE(Sin)
        ONE(Cos)
        ONE(Tan)
        ONE(Asin)
        ONE(Acos)
        ONE(Atan)
        ONE(Sinh)
        ONE(Cosh)
        ONE(Tanh)
        ONE(Asinh)
        ONE(Acosh)
        ONE(Atanh)
        ONE(Exp)
        ONE(Log)
        ONE(Exp2)
        ONE(Log2)
        ONE(Sqrt)
        ONE(InverseSqrt)
        ONE(FindILsb)
        ONE(FindUMsb)
        ONE(FindSMsb)
        TWO(Atan2)
        TWO(Pow)
        TWO(FMin)
        TWO(FMax)
        TWO(UMin)
        TWO(UMax)
        TWO(SMin)
        TWO(SMax)
        TWO(Step)
        TWO(Ldexp)
        THREE(FClamp)
        THREE(UClamp)
        THREE(SClamp)
        THREE(FMix)
        THREE(SmoothStep)
        THREE(Fma)
    case Glsl::NMin: same(2); return Each2<FMin>;
    case Glsl::NMax: same(2); return Each2<FMax>;
    case Glsl::NClamp: same(3); return Each3<FClamp>;
    case Glsl::Length:
    case Glsl::Distance:
    case Glsl::Normalize:
    case Glsl::Cross:
    case Glsl::FaceForward:
    case Glsl::Reflect:
    case Glsl::Refract: {
        inst.a = operand(0);
        inst.d = slotsOf(0);
        const Glsl op = static_cast<Glsl>(inst.ext);
        // Length and Normalize have one operand. The size check for Cross follows, since its code
        // uses fixed component numbers.
        if (op != Glsl::Length && op != Glsl::Normalize) inst.b = operand(1);
        if (op == Glsl::FaceForward || op == Glsl::Refract) inst.c = operand(2);
        if (op == Glsl::Cross && inst.d != 3) throw Fault{"malformed module: Cross of other than 3 components"};
        return Geometric;
    }
    case Glsl::Determinant:
    case Glsl::MatrixInverse: {
        inst.a = operand(0);
        const Type& t = p.types[p.typeOf[words[4]]];
        inst.d = t.length;
        // The kind is tested first, so the element type is looked up just for a matrix. length is
        // the number of columns, and the element's length the number of rows.
        if (t.kind != Kind::Matrix || p.types[t.element].length != t.length)
            throw Fault{"malformed module: the determinant or inverse of a non-square matrix"};
        return Matrix;
    }
    case Glsl::PackSnorm4x8:
    case Glsl::PackUnorm4x8:
    case Glsl::PackSnorm2x16:
    case Glsl::PackUnorm2x16:
    case Glsl::PackHalf2x16:
        inst.a = operand(0);
        // Relies on the numbering of the instruction set, where the two 4x8 packs come directly
        // before the 2x16 ones. The unpacks are numbered in another order, hence the explicit
        // comparison there.
        if (slotsOf(0) != (inst.ext <= uint32_t(Glsl::PackUnorm4x8) ? 4u : 2u)) throw Fault{"malformed module: a pack"};
        return Pack;
    case Glsl::UnpackSnorm4x8:
    case Glsl::UnpackUnorm4x8:
    case Glsl::UnpackSnorm2x16:
    case Glsl::UnpackUnorm2x16:
    case Glsl::UnpackHalf2x16: {
        inst.a = operand(0);
        const bool four = inst.ext == uint32_t(Glsl::UnpackSnorm4x8) || inst.ext == uint32_t(Glsl::UnpackUnorm4x8);
        if (inst.n != (four ? 4u : 2u)) throw Fault{"malformed module: an unpack"};
        return Unpack;
    }
    case Glsl::Modf:
    case Glsl::Frexp: {
        inst.a = operand(0);
        inst.b = operand(1);
        inst.d = inst.n;
        const Type& pointer = p.types[p.typeOf[words[5]]];
        if (pointer.kind != Kind::Pointer) throw Fault{"malformed module: Modf or Frexp without a pointer"};
        std::vector<uint32_t> leaves;
        // Leaves lists the byte offset of each scalar behind the pointer in the pointer's own
        // layout, so Split can write a vector whose components aren't adjacent.
        p.Leaves(pointer.element, p.layouts[words[5]], 0, leaves);
        if (leaves.size() != inst.n) throw Fault{"malformed module: Modf or Frexp through another type"};
        // An index and not an address is kept, because lists goes on growing and may move its
        // storage.
        inst.list = static_cast<uint32_t>(p.lists.size());
        p.lists.insert(p.lists.end(), leaves.begin(), leaves.end());
        return Split;
    }
    case Glsl::ModfStruct:
    case Glsl::FrexpStruct:
        inst.a = operand(0);
        inst.d = slotsOf(0);
        // The result struct holds both parts, so a 3-component operand needs 6 result slots, the
        // second part starting at slot 3.
        if (inst.n != 2 * inst.d) throw Fault{"malformed module: a struct form of Modf or Frexp"};
        return Split;
    default: return nullptr;
    }
}

} // namespace shader
