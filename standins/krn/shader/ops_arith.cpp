// Arithmetic, bit, relational and conversion instructions. Each runs over every lane, whatever its mask: the
// handlers are total, with a reading of their own where SPIR-V leaves a result undefined (see ASSUMPTIONS.md).
#include "exec.h"
#include "numbers.h"

#include <cmath>
#include <limits>

using spirv::Op;

namespace shader {
namespace {

// Runs a one-operand functor over every word of the result. The slots of a value are adjacent and
// each holds one word per lane, so a single flat loop covers components and lanes alike: 3 slots
// on 8 lanes are 24 words. The loop is right only when the operand has inst.n slots too, which
// ArithmeticHandler checks at decode. The functor is a template argument, so each instruction gets
// its own loop with no call through a pointer per word.
template <typename Fn>
void Unary(Wave& wave, const Inst& inst)
{
    uint32_t* r = wave.Slot(inst.result);
    const uint32_t* a = wave.Slot(inst.a);
    const size_t n = size_t(inst.n) * wave.lanes;
    for (size_t i = 0; i < n; i++)
        r[i] = Fn{}(a[i]);
}

// The two-operand form of Unary: word i of the result comes from word i of each operand, so both
// must have inst.n slots. A scalar is not spread over a vector here; TimesScalar does that for
// products.
template <typename Fn>
void Binary(Wave& wave, const Inst& inst)
{
    uint32_t* r = wave.Slot(inst.result);
    const uint32_t* a = wave.Slot(inst.a);
    const uint32_t* b = wave.Slot(inst.b);
    const size_t n = size_t(inst.n) * wave.lanes;
    for (size_t i = 0; i < n; i++)
        r[i] = Fn{}(a[i], b[i]);
}

// Each use defines a stateless functor from raw words to a raw word. Its name must match the
// spirv::Op enumerator, because CASE_UNARY and CASE_BINARY use one token both for the case label
// and for the functor. A comparison's bool converts to 1 or 0, which is how these handlers write a
// boolean.
#define SHADER_UNARY(name, expression)                                                                                 \
    struct name {                                                                                                      \
        uint32_t operator()(uint32_t a) const { return expression; }                                                   \
    };
#define SHADER_BINARY(name, expression)                                                                                \
    struct name {                                                                                                      \
        uint32_t operator()(uint32_t a, uint32_t b) const { return expression; }                                       \
    };

// Integer work stays in unsigned words so that overflow wraps: negating 0x80000000 gives it back.
// Shift counts are masked to five bits, since C++ leaves a shift by 32 or more undefined; a count
// of 33 shifts by 1. UDiv by zero returns the dividend and UMod by zero returns 0, as if the
// divisor were 1. An FOrd comparison is false when an operand is NaN; most FUnord forms negate the
// opposite ordered test, which makes them true there. FOrdNotEqual is spelled as less or greater
// because plain != is true for NaN.
SHADER_UNARY(SNegate, 0u - a)
SHADER_UNARY(FNegate, a ^ 0x80000000u)
SHADER_UNARY(Not, ~a)
SHADER_UNARY(LogicalNot, a == 0)
SHADER_UNARY(BitCount, uint32_t(std::popcount(a)))
SHADER_UNARY(BitReverse, ReverseBits(a))
SHADER_UNARY(IsNan, std::isnan(F(a)))
SHADER_UNARY(IsInf, std::isinf(F(a)))
SHADER_UNARY(ConvertFToU, FloatToUnsigned(F(a)))
SHADER_UNARY(ConvertFToS, uint32_t(FloatToSigned(F(a))))
SHADER_UNARY(ConvertSToF, U(float(S(a))))
SHADER_UNARY(ConvertUToF, U(float(a)))
SHADER_UNARY(Same, a)
SHADER_UNARY(QuantizeToF16, QuantizeToHalf(a))

SHADER_BINARY(IAdd, a + b)
SHADER_BINARY(ISub, a - b)
SHADER_BINARY(IMul, a* b)
SHADER_BINARY(UDiv, b == 0 ? a : a / b)
SHADER_BINARY(UMod, b == 0 ? 0 : a % b)
SHADER_BINARY(SDiv, uint32_t(SignedDivide(S(a), S(b))))
SHADER_BINARY(SRem, uint32_t(SignedRemainder(S(a), S(b))))
SHADER_BINARY(SMod, uint32_t(SignedModulo(S(a), S(b))))
SHADER_BINARY(FAdd, U(F(a) + F(b)))
SHADER_BINARY(FSub, U(F(a) - F(b)))
SHADER_BINARY(FMul, U(F(a) * F(b)))
SHADER_BINARY(FDiv, U(F(a) / F(b)))
SHADER_BINARY(FRem, U(std::fmod(F(a), F(b))))
SHADER_BINARY(FMod, U(FloatModulo(F(a), F(b))))
SHADER_BINARY(ShiftRightLogical, a >> (b & 31))
SHADER_BINARY(ShiftRightArithmetic, uint32_t(S(a) >> (b & 31)))
SHADER_BINARY(ShiftLeftLogical, a << (b & 31))
SHADER_BINARY(BitwiseOr, a | b)
SHADER_BINARY(BitwiseXor, a ^ b)
SHADER_BINARY(BitwiseAnd, a& b)
SHADER_BINARY(LogicalEqual, (a != 0) == (b != 0))
SHADER_BINARY(LogicalNotEqual, (a != 0) != (b != 0))
SHADER_BINARY(LogicalOr, (a | b) != 0)
SHADER_BINARY(LogicalAnd, a != 0 && b != 0)
SHADER_BINARY(IEqual, a == b)
SHADER_BINARY(INotEqual, a != b)
SHADER_BINARY(UGreaterThan, a > b)
SHADER_BINARY(SGreaterThan, S(a) > S(b))
SHADER_BINARY(UGreaterThanEqual, a >= b)
SHADER_BINARY(SGreaterThanEqual, S(a) >= S(b))
SHADER_BINARY(ULessThan, a < b)
SHADER_BINARY(SLessThan, S(a) < S(b))
SHADER_BINARY(ULessThanEqual, a <= b)
SHADER_BINARY(SLessThanEqual, S(a) <= S(b))
SHADER_BINARY(FOrdEqual, F(a) == F(b))
SHADER_BINARY(FUnordEqual, !(F(a) < F(b) || F(a) > F(b)))
SHADER_BINARY(FOrdNotEqual, F(a) < F(b) || F(a) > F(b))
SHADER_BINARY(FUnordNotEqual, F(a) != F(b))
SHADER_BINARY(FOrdLessThan, F(a) < F(b))
SHADER_BINARY(FUnordLessThan, !(F(a) >= F(b)))
SHADER_BINARY(FOrdGreaterThan, F(a) > F(b))
SHADER_BINARY(FUnordGreaterThan, !(F(a) <= F(b)))
SHADER_BINARY(FOrdLessThanEqual, F(a) <= F(b))
SHADER_BINARY(FUnordLessThanEqual, !(F(a) > F(b)))
SHADER_BINARY(FOrdGreaterThanEqual, F(a) >= F(b))
SHADER_BINARY(FUnordGreaterThanEqual, !(F(a) < F(b)))

// inst.c: 1 when one condition selects whole composites.
void Select(Wave& wave, const Inst& inst)
{
    const uint32_t lanes = wave.lanes;
    for (uint32_t c = 0; c < inst.n; c++) {
        uint32_t* r = wave.Slot(inst.result + c);
        // The condition's slot is in inst.aux because inst.a and inst.b hold the two values. With
        // inst.c set, the same condition slot is read for every component; otherwise component c
        // has its own.
        const uint32_t* condition = wave.Slot(inst.aux + (inst.c ? 0 : c));
        const uint32_t* a = wave.Slot(inst.a + c);
        const uint32_t* b = wave.Slot(inst.b + c);
        for (uint32_t l = 0; l < lanes; l++)
            r[l] = condition[l] != 0 ? a[l] : b[l];
    }
}

// Two results in one struct: inst.n / 2 components each.
void Extended(Wave& wave, const Inst& inst)
{
    // The low words, or the sum or difference, fill the first half of the result, and the high
    // words, carry or borrow fill the second. For a two-component operand inst.n is 4, with the
    // low words in slots 0 and 1 and the high words in 2 and 3.
    const uint32_t half = inst.n / 2;
    for (uint32_t c = 0; c < half; c++) {
        uint32_t* low = wave.Slot(inst.result + c);
        uint32_t* high = wave.Slot(inst.result + half + c);
        const uint32_t* a = wave.Slot(inst.a + c);
        const uint32_t* b = wave.Slot(inst.b + c);
        for (uint32_t l = 0; l < wave.lanes; l++) {
            switch (inst.op) {
            case Op::IAddCarry:
                low[l] = a[l] + b[l];
                // An unsigned sum that wrapped is smaller than either operand: 0xffffffff + 2
                // gives 1, which is below 0xffffffff, so the carry is 1.
                high[l] = low[l] < a[l];
                break;
            case Op::ISubBorrow:
                low[l] = a[l] - b[l];
                // The borrow is 1 exactly when the subtraction wrapped, as in 1 - 2.
                high[l] = a[l] < b[l];
                break;
            case Op::UMulExtended: {
                const uint64_t product = uint64_t(a[l]) * b[l];
                low[l] = uint32_t(product), high[l] = uint32_t(product >> 32);
                break;
            }
            // SMulExtended, the only other opcode that is given this handler. Both factors are
            // widened with their sign before the product, so 64 bits hold it in full: -1 x 2 gives
            // a low word of 0xfffffffe and a high word of 0xffffffff.
            default: {
                const int64_t product = int64_t(S(a[l])) * S(b[l]);
                low[l] = uint32_t(product), high[l] = uint32_t(uint64_t(product) >> 32);
                break;
            }
            }
        }
    }
}

// Vector and matrix products. inst.c: components of the first operand's columns (or of the vector), inst.d: those
// of the second's.
void AnyAll(Wave& wave, const Inst& inst)
{
    // The result is a single slot, so the loop length is the operand's component count in inst.c,
    // not inst.n.
    uint32_t* r = wave.Slot(inst.result);
    const bool all = inst.op == Op::All;
    for (uint32_t l = 0; l < wave.lanes; l++) {
        // Starts from the value that leaves the fold unchanged: true for All, false for Any.
        bool value = all;
        for (uint32_t c = 0; c < inst.c; c++)
            value = all ? value && wave.Slot(inst.a + c)[l] != 0 : value || wave.Slot(inst.a + c)[l] != 0;
        r[l] = value;
    }
}

// Sums inst.c products in component order into one result slot. The length comes from the
// operands, since inst.n is 1 for a scalar result.
void Dot(Wave& wave, const Inst& inst)
{
    uint32_t* r = wave.Slot(inst.result);
    for (uint32_t l = 0; l < wave.lanes; l++) {
        float sum = 0;
        for (uint32_t c = 0; c < inst.c; c++)
            sum += F(wave.Slot(inst.a + c)[l]) * F(wave.Slot(inst.b + c)[l]);
        r[l] = U(sum);
    }
}

// Multiplies each component of a vector or matrix by one scalar. The scalar's slot is fetched
// once, outside the component loop, but each lane still uses its own value of it. A matrix needs
// no special case, as its columns are simply more slots.
void TimesScalar(Wave& wave, const Inst& inst)
{
    const uint32_t* b = wave.Slot(inst.b);
    for (uint32_t c = 0; c < inst.n; c++) {
        uint32_t* r = wave.Slot(inst.result + c);
        const uint32_t* a = wave.Slot(inst.a + c);
        for (uint32_t l = 0; l < wave.lanes; l++)
            r[l] = U(F(a[l]) * F(b[l]));
    }
}

// Result column j, row i of A (k columns of inst.c rows) times B (columns of k rows): the sum over l of
// A[l][i] x B[j][l]. A vector is a matrix of one column (MatrixTimesVector) or, on the left, of one row.
void Product(Wave& wave, const Inst& inst)
{
    // Only the row count and the length of each sum are stored at decode; the column count follows
    // from the result's size. ArithmeticHandler has checked that inst.n divides evenly by the
    // rows. For a vector on the left there is one row, so every result component is a column.
    const uint32_t rows = inst.c, inner = inst.d, columns = inst.n / rows;
    const bool vectorLeft = inst.op == Op::VectorTimesMatrix;
    for (uint32_t j = 0; j < columns; j++) {
        for (uint32_t i = 0; i < rows; i++) {
            uint32_t* r = wave.Slot(inst.result + j * rows + i);
            for (uint32_t l = 0; l < wave.lanes; l++) {
                float sum = 0;
                // In the code k runs along the sum and l is the lane. With a matrix of 3 columns
                // of 2 rows times a vector, rows is 2 and inner is 3: row 1 reads slots 1, 3 and 5
                // of the matrix against slots 0, 1 and 2 of the vector.
                for (uint32_t k = 0; k < inner; k++) {
                    const float x = F(wave.Slot(inst.a + (vectorLeft ? k : k * rows + i))[l]);
                    const float y = F(wave.Slot(inst.b + j * inner + k)[l]);
                    sum += x * y;
                }
                r[l] = U(sum);
            }
        }
    }
}

// Builds a matrix whose row count is the size of the first operand and whose columns follow the
// second. Component (row i, column j) goes to slot j * rows + i, the same column-by-column order
// that Product reads.
void OuterProduct(Wave& wave, const Inst& inst)
{
    const uint32_t rows = inst.c, columns = inst.n / rows;
    for (uint32_t j = 0; j < columns; j++)
        for (uint32_t i = 0; i < rows; i++) {
            uint32_t* r = wave.Slot(inst.result + j * rows + i);
            for (uint32_t l = 0; l < wave.lanes; l++)
                r[l] = U(F(wave.Slot(inst.a + i)[l]) * F(wave.Slot(inst.b + j)[l]));
        }
}

// Serves the insert and both extracts, component by component. BitsInsert and BitsExtract cut a
// field that runs past the word: an extract at offset 28 with count 8 yields the top 4 bits, and
// the signed form extends from the highest of those 4.
void BitField(Wave& wave, const Inst& inst)
{
    for (uint32_t c = 0; c < inst.n; c++) {
        uint32_t* r = wave.Slot(inst.result + c);
        const uint32_t* base = wave.Slot(inst.a + c);
        // The extracts have no insert operand and leave inst.b unset, so its slot must not be read
        // for them.
        const uint32_t* insert = inst.op == Op::BitFieldInsert ? wave.Slot(inst.b + c) : nullptr;
        // Offset and count are scalars shared by all components, hence no + c, but they may differ
        // from lane to lane.
        const uint32_t* offset = wave.Slot(inst.c);
        const uint32_t* count = wave.Slot(inst.d);
        for (uint32_t l = 0; l < wave.lanes; l++) {
            if (inst.op == Op::BitFieldInsert)
                r[l] = BitsInsert(base[l], insert[l], offset[l], count[l]);
            else
                r[l] = BitsExtract(base[l], offset[l], count[l], inst.op == Op::BitFieldSExtract);
        }
    }
}

} // namespace

Handler ArithmeticHandler(ShaderProgram& p, Inst& inst, const std::vector<uint32_t>& words)
{
    // Turns an operand word into its first slot, throwing when the instruction is too short to
    // have that word.
    auto operand = [&](size_t i) {
        if (i >= words.size()) throw Fault{std::string("malformed module: ") + spirv::OpName(uint32_t(inst.op))};
        return SlotOfId(p, words[i]);
    };
    // Indexes words without a bounds check, so each use must come after operand(i) for the same i.
    auto slotsOf = [&](size_t i) { return p.types[p.typeOf[words[i]]].slots; };
    // Unary's flat loop reads inst.n slots, so an operand of another size would run into the slots
    // of other values or leave some of its own unread.
    auto unary = [&](Handler h) {
        inst.a = operand(2);
        if (slotsOf(2) != inst.n) throw Fault{"malformed module: an operand of another size"};
        return h;
    };
    auto binary = [&](Handler h) {
        inst.a = operand(2);
        inst.b = operand(3);
        if (slotsOf(2) != inst.n || slotsOf(3) != inst.n) throw Fault{"malformed module: an operand of another size"};
        return h;
    };
    // clang-format off
#define CASE_UNARY(name) case Op::name: return unary(Unary<name>);
#define CASE_BINARY(name) case Op::name: return binary(Binary<name>);
    // clang-format on
    switch (inst.op) {
        CASE_UNARY(SNegate)
        CASE_UNARY(FNegate)
        CASE_UNARY(Not)
        CASE_UNARY(LogicalNot)
        CASE_UNARY(BitCount)
        CASE_UNARY(BitReverse)
        CASE_UNARY(IsNan)
        CASE_UNARY(IsInf)
        CASE_UNARY(ConvertFToU)
        CASE_UNARY(ConvertFToS)
        CASE_UNARY(ConvertSToF)
        CASE_UNARY(ConvertUToF)
        CASE_UNARY(QuantizeToF16)
    case Op::Bitcast:
    // These share the plain word copy with Bitcast: the bits pass through unchanged, so a float
    // read as an integer keeps its pattern. The slot counts must still agree.
    case Op::CopyObject:
    case Op::CopyLogical:
    case Op::UConvert:
    case Op::SConvert:
    case Op::FConvert:
        return unary(Unary<Same>);
        CASE_BINARY(IAdd)
        CASE_BINARY(ISub)
        CASE_BINARY(IMul)
        CASE_BINARY(UDiv)
        CASE_BINARY(UMod)
        CASE_BINARY(SDiv)
        CASE_BINARY(SRem)
        CASE_BINARY(SMod)
        CASE_BINARY(FAdd)
        CASE_BINARY(FSub)
        CASE_BINARY(FMul)
        CASE_BINARY(FDiv)
        CASE_BINARY(FRem)
        CASE_BINARY(FMod)
        CASE_BINARY(ShiftRightLogical)
        CASE_BINARY(ShiftRightArithmetic)
        CASE_BINARY(ShiftLeftLogical)
        CASE_BINARY(BitwiseOr)
        CASE_BINARY(BitwiseXor)
        CASE_BINARY(BitwiseAnd)
        CASE_BINARY(LogicalEqual)
        CASE_BINARY(LogicalNotEqual)
        CASE_BINARY(LogicalOr)
        CASE_BINARY(LogicalAnd)
        CASE_BINARY(IEqual)
        CASE_BINARY(INotEqual)
        CASE_BINARY(UGreaterThan)
        CASE_BINARY(SGreaterThan)
        CASE_BINARY(UGreaterThanEqual)
        CASE_BINARY(SGreaterThanEqual)
        CASE_BINARY(ULessThan)
        CASE_BINARY(SLessThan)
        CASE_BINARY(ULessThanEqual)
        CASE_BINARY(SLessThanEqual)
        CASE_BINARY(FOrdEqual)
        CASE_BINARY(FUnordEqual)
        CASE_BINARY(FOrdNotEqual)
        CASE_BINARY(FUnordNotEqual)
        CASE_BINARY(FOrdLessThan)
        CASE_BINARY(FUnordLessThan)
        CASE_BINARY(FOrdGreaterThan)
        CASE_BINARY(FUnordGreaterThan)
        CASE_BINARY(FOrdLessThanEqual)
        CASE_BINARY(FUnordLessThanEqual)
        CASE_BINARY(FOrdGreaterThanEqual)
        CASE_BINARY(FUnordGreaterThanEqual)
    case Op::Select:
        inst.aux = operand(2);
        inst.a = operand(3);
        inst.b = operand(4);
        // A condition of one slot selects the whole value; one of any other size must match the
        // result component by component, which the check below enforces.
        inst.c = slotsOf(2) == 1;
        if (slotsOf(3) != inst.n || slotsOf(4) != inst.n || (!inst.c && slotsOf(2) != inst.n))
            throw Fault{"malformed module: OpSelect of different sizes"};
        return Select;
    case Op::IAddCarry:
    case Op::ISubBorrow:
    case Op::UMulExtended:
    case Op::SMulExtended:
        inst.a = operand(2);
        inst.b = operand(3);
        // The result struct holds two members of the operand's size, so it must have exactly twice
        // the slots of each operand.
        if (slotsOf(2) * 2 != inst.n || slotsOf(3) * 2 != inst.n) throw Fault{"malformed module: extended arithmetic"};
        return Extended;
    case Op::Any:
    case Op::All:
        inst.a = operand(2);
        inst.c = slotsOf(2);
        return AnyAll;
    case Op::Dot:
        inst.a = operand(2);
        inst.b = operand(3);
        // Taken from the first operand and required of the second, so Dot can walk both with one
        // count.
        inst.c = slotsOf(2);
        if (slotsOf(3) != inst.c) throw Fault{"malformed module: OpDot of different sizes"};
        return Dot;
    case Op::VectorTimesScalar:
    case Op::MatrixTimesScalar:
        inst.a = operand(2);
        inst.b = operand(3);
        // The scalar must be a single slot, because TimesScalar reads only its first.
        if (slotsOf(2) != inst.n || slotsOf(3) != 1) throw Fault{"malformed module: a product by a scalar"};
        return TimesScalar;
    case Op::MatrixTimesVector:
    case Op::MatrixTimesMatrix:
    case Op::VectorTimesMatrix: {
        inst.a = operand(2);
        inst.b = operand(3);
        const Type& left = p.types[p.typeOf[words[2]]];
        const Type& right = p.types[p.typeOf[words[3]]];
        // rows of the result, and the length of each sum.
        if (inst.op == Op::VectorTimesMatrix) {
            // Checked before right.element is used as a column type. The vector must be as long as
            // a column of the matrix, and the result gets one component per matrix column.
            if (right.kind != Kind::Matrix) throw Fault{"malformed module: OpVectorTimesMatrix"};
            inst.c = 1;
            inst.d = p.types[right.element].length;
            if (left.slots != inst.d || right.length != inst.n) throw Fault{"malformed module: OpVectorTimesMatrix"};
        } else {
            if (left.kind != Kind::Matrix) throw Fault{"malformed module: a matrix product"};
            // The left matrix's column length gives the result's rows, and its column count gives
            // the length of each sum.
            inst.c = p.types[left.element].length;
            inst.d = left.length;
            // The right operand must have inst.d rows for each result column. With 3 columns of 2
            // rows times 4 columns of 3 rows, inst.n is 8, so the right side needs 3 * (8 / 2) =
            // 12 slots. A right-hand vector passes as a single column.
            if (right.slots != inst.d * (inst.n / inst.c) || inst.n % inst.c != 0)
                throw Fault{"malformed module: a matrix product"};
        }
        return Product;
    }
    case Op::OuterProduct:
        inst.a = operand(2);
        inst.b = operand(3);
        inst.c = slotsOf(2);
        // Every component of the first operand meets every component of the second, so the sizes
        // multiply: 3 and 2 components need a result of 6 slots.
        if (inst.c * slotsOf(3) != inst.n) throw Fault{"malformed module: OpOuterProduct"};
        return OuterProduct;
    case Op::BitFieldInsert:
        inst.a = operand(2);
        inst.b = operand(3);
        // For bit fields inst.c and inst.d are slots, not component counts as in the products.
        inst.c = operand(4);
        inst.d = operand(5);
        if (slotsOf(2) != inst.n || slotsOf(3) != inst.n) throw Fault{"malformed module: OpBitFieldInsert"};
        return BitField;
    case Op::BitFieldSExtract:
    case Op::BitFieldUExtract:
        inst.a = operand(2);
        // Offset and count go to the same fields as for the insert, though they come one word
        // earlier, so that BitField reads them in one way.
        inst.c = operand(3);
        inst.d = operand(4);
        if (slotsOf(2) != inst.n) throw Fault{"malformed module: a bit field extract"};
        return BitField;
    // Null tells the caller that the opcode is not in this family.
    default: return nullptr;
    }
}

} // namespace shader
