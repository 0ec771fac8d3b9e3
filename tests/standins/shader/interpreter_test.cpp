// The interpreter's own tests: GLSL programs as glslang gives them and as the compiler would canonicalise them, run
// directly, against plain C++ models of what each invocation must compute.
#include "standins/shader/harness.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <limits>

namespace {

using testing::HasSubstr;

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The parameter is the form of the program, so each TEST_P body runs once per form against the
// same expected values.
class Interpreter : public testing::TestWithParam<const char*> {
protected:
    std::vector<uint32_t> Code(const std::string& name) const { return InterpreterShader(name, GetParam()); }

    // Runs and expects a clean end.
    ShaderRunResult Run(const std::string& name, ShaderDispatch dispatch, TestEnvironment& environment) const
    {
        const ShaderRunResult result = RunShader(Code(name), dispatch, environment);
        // Not fatal to the test: the caller goes on to compare whatever the run left in its
        // buffers.
        EXPECT_EQ(result.status.outcome, ShaderOutcome::Done) << result.status.message;
        return result;
    }
};

// Comparing bits tells -0.0 from 0.0, which a float comparison would call equal.
uint32_t Bits(float x) { return std::bit_cast<uint32_t>(x); }

// The readings of ASSUMPTIONS.md for what SPIR-V leaves undefined.
int32_t Divided(int32_t a, int32_t b) { return b == 0 ? a : (a == INT_MIN && b == -1) ? INT_MIN : a / b; }
int32_t Modulo(int32_t a, int32_t b)
{
    // Division by -1 leaves no remainder, and b must not be zero below.
    if (b == 0 || b == -1) return 0;
    // For -7 and 3 the steps are -1, 2, 2; for 7 and -3 they are 1, -2, -2. The sum of remainder
    // and divisor can pass INT_MAX, so it is taken in 64 bits.
    const int64_t r = ((int64_t(a) % b) + b) % b; // the sign of the divisor
    return int32_t(r);
}
int32_t Msb(int32_t a)
{
    // A negative number is inverted, so the search finds its highest zero bit: -8 becomes 7, which
    // gives 2. Both 0 and -1 become 0 and give -1.
    const uint32_t v = a < 0 ? ~uint32_t(a) : uint32_t(a);
    return v == 0 ? -1 : 31 - std::countl_zero(v);
}
int32_t Extract(uint32_t v, int offset, int bits, bool isSigned)
{
    // Holds for widths of 1 to 31: a shift by 32 would be undefined.
    const uint32_t field = (v >> offset) & ((1u << bits) - 1);
    // When the field's top bit is set, the bits above it are filled with ones: an 8-bit field of
    // 0xF5 becomes -11.
    return isSigned && (field >> (bits - 1)) ? int32_t(field | ~((1u << bits) - 1)) : int32_t(field);
}

TEST_P(Interpreter, IntegersFollowTwosComplementAndTheReadingsOfUndefinedCases)
{
    // Sixteen pairs, one for each invocation of the single group of 16. They cover the sign
    // combinations of division, zero divisors, INT_MIN over -1, and shift counts of 32 and 33. A
    // pair added here needs a larger localSize.
    const std::vector<std::pair<int32_t, int32_t>> operands = {
        {7, 3},       {-7, 3},  {7, -3},       {-7, -3}, {INT_MIN, -1},
        {INT_MIN, 1}, {5, 0},   {-5, 0},       {1, 31},  {1, 32},
        {-1, 31},     {-8, 32}, {INT_MAX, 33}, {0, 0},   {0x12345678, 0x0F0F0F0F},
        {-1, -1}};
    TestEnvironment environment;
    environment.Set(0, 0, operands);
    // Each pair owns 24 consecutive words: result k of pair i is at i * 24 + k.
    environment.Set(0, 1, std::vector<int32_t>(operands.size() * 24));
    Run("integers", {.localSize = {16, 1, 1}}, environment);
    const std::vector<int32_t> results = environment.Get<int32_t>(0, 1);
    for (size_t i = 0; i < operands.size(); i++) {
        const auto [a, b] = operands[i];
        // Sums and products are modelled in unsigned arithmetic, which wraps where signed overflow
        // would be undefined. Shift counts keep their low five bits, so 32 shifts by 0 and 33 by
        // 1.
        const uint32_t ua = uint32_t(a), ub = uint32_t(b), shift = ub & 31;
        const uint64_t product = uint64_t(ua) * ub;
        // The order must match the order in which the program stores its results. Some entries
        // pack two answers into one word: the bit searches give -1 to 31 each, so scaling the
        // second by 64 keeps them apart. For -8 and 32 the entry is 2 + 64 * 5 = 322.
        const int32_t expected[24] = {
            int32_t(ua + ub),
            int32_t(ua - ub),
            int32_t(ua * ub),
            Divided(a, b),
            Modulo(a, b),
            int32_t(ub == 0 ? ua : ua / ub),
            int32_t(ub == 0 ? 0 : ua % ub),
            int32_t(ua << shift),
            a >> shift,
            int32_t(ua >> shift),
            int32_t((ua & ub) | ((ua ^ ub) << 1)),
            ~a,
            int32_t(0u - ua),
            a < 0 ? int32_t(0u - ua) : a,
            (a > 0) - (a < 0),
            int32_t(uint32_t(std::min(a, b)) + 3u * uint32_t(std::max(a, b))),
            int32_t(std::min(ua, ub)),
            std::min(std::max(a, -100), b),
            Msb(a) + 64 * (b == 0 ? -1 : std::countr_zero(ub)),
            std::popcount(ua) + 64 * (ub == 0 ? -1 : 31 - std::countl_zero(ub)),
            int32_t(uint32_t(Extract(ua, 4, 8, true)) + ((ua & ~0xf00u) | ((ub & 0xf) << 8))),
            int32_t(uint32_t(Extract(ua, 28, 4, false)) +
                    [&] {
                        // Reverses the bits of b, moving bit k to 31 - k: 3 becomes 0xC0000000.
                        uint32_t r = 0;
                        for (int k = 0; k < 32; k++)
                            r |= ((ub >> k) & 1) << (31 - k);
                        return r;
                    }()),
            (a < b ? 1 : 0) | (ua < ub ? 2 : 0) | (a == b ? 4 : 0) | (a >= b ? 8 : 0),
            int32_t(uint32_t(product >> 32) ^ uint32_t(product)),
        };
        for (int k = 0; k < 24; k++)
            EXPECT_EQ(results[i * 24 + k], expected[k]) << "result " << k << " of " << a << ", " << b;
    }
}

// Two floats agree when their bits do, or both are NaN.
bool SameFloat(uint32_t x, uint32_t y)
{
    // NaNs match whatever their sign or payload, but zeros of different sign do not.
    return x == y || (std::isnan(std::bit_cast<float>(x)) && std::isnan(std::bit_cast<float>(y)));
}

// The compiler's own half, which rounds to nearest even: the 64-bit ARM compiler knows it by its older name.
#if defined(__aarch64__)
using HostHalf = __fp16;
#else
using HostHalf = _Float16;
#endif

// Going through uint16_t leaves the upper half of the word clear, so two halves can be packed with
// a shift and an OR.
uint32_t Half(float x) { return std::bit_cast<uint16_t>(static_cast<HostHalf>(x)); }

TEST_P(Interpreter, FloatsKeepSignedZerosInfinitiesAndNaNs)
{
    // Besides zeros, infinities and NaNs, the pairs hold 1e-40f, which is denormal, 3e9f, which
    // fits uint32_t but not int32_t, and 2.5f and 3.5f, where rounding meets a tie.
    const std::vector<std::pair<float, float>> operands = {{1.5f, 2.0f},  {-2.5f, 0.5f},  {0.0f, -0.0f}, {-0.0f, 0.0f},
                                                           {1.0f, 0.0f},  {-1.0f, 0.0f},  {0.0f, 0.0f},  {Inf, 1.0f},
                                                           {-Inf, Inf},   {NaN, 1.0f},    {1.0f, NaN},   {3e9f, -3e9f},
                                                           {-3e9f, 5e9f}, {1e-40f, 2.0f}, {0.5f, -0.5f}, {2.5f, 3.5f}};
    TestEnvironment environment;
    environment.Set(0, 0, operands);
    // Results are kept as raw words, since some are floats, some integers and some packed fields.
    environment.Set(0, 1, std::vector<uint32_t>(operands.size() * 24));
    Run("floats", {.localSize = {16, 1, 1}}, environment);
    const std::vector<uint32_t> results = environment.Get<uint32_t>(0, 1);
    for (size_t i = 0; i < operands.size(); i++) {
        const auto [a, b] = operands[i];
        // NaN is taken out first, as converting it to an integer is undefined. A tie rounds away
        // from zero: 0.5 gives 127.5, then 128.
        auto unorm = [](float x) { return std::isnan(x) ? 0u : uint32_t(std::round(std::clamp(x, 0.0f, 1.0f) * 255)); };
        // Saturates before the cast, which is undefined out of range: 3e9f gives INT_MAX and -3e9f
        // gives INT_MIN. The bound is 2147483648.0f because INT_MAX itself has no exact float.
        auto toInt = [](float x) -> int32_t {
            if (std::isnan(x)) return 0;
            return x >= 2147483648.0f ? INT_MAX : x <= -2147483648.0f ? INT_MIN : int32_t(x);
        };
        // Measured from the floor, so -2.5 gives 0.5. For a tiny negative number the subtraction
        // rounds to 1.0, so the expected value is capped at the largest float below one.
        const float fraction = a - std::floor(a);
        // Negation and absolute value are modelled on the sign bit, so they hold for zeros and
        // NaNs as well. The comparisons share one word, a bit each: NaN against 1 gives 1 for the
        // NaN and 16 for "not equal", 17 in all.
        const uint32_t expected[24] = {
            Bits(a + b),
            Bits(a - b),
            Bits(a * b),
            Bits(a / b),
            0, // mod: within tolerance, below
            Bits(std::fmin(a, b)),
            Bits(std::fmax(a, b)),
            Bits(std::fmin(std::fmax(a, -1.0f), 1.0f)),
            Bits(std::floor(a)),
            Bits(std::isnan(fraction) ? fraction : std::min(fraction, 0x1.fffffep-1f)),
            Bits(std::sqrt(a)),
            Bits(a) ^ 0x80000000u,
            Bits(a) & 0x7fffffffu,
            uint32_t(toInt(a)),
            std::isnan(a) || a <= 0 ? 0u
            : a >= 4294967296.0f    ? UINT_MAX
                                    : uint32_t(a),
            Bits(float(int32_t(Bits(a)))),
            Bits(float(Bits(b))),
            (std::isnan(a) ? 1u : 0u) | (std::isinf(a) ? 2u : 0u) | (a < b ? 4u : 0u) | (a == b ? 8u : 0u) |
                (a != b ? 16u : 0u) | (a >= b ? 32u : 0u),
            Bits(std::round(a)) ^ Bits(std::nearbyint(b)),
            Bits(std::trunc(a)) ^ Bits(std::ceil(b)),
            Bits(a > 0           ? 1.0f
                 : a < 0         ? -1.0f
                 : std::isnan(a) ? 0.0f
                                 : a),
            Half(a) | Half(b) << 16,
            Bits(std::fma(a, b, 1.0f)),
            unorm(a) | unorm(b) << 8 | 128u << 16 | unorm(-a) << 24,
        };
        for (int k = 0; k < 24; k++) {
            // The modulo is held to a tolerance after this loop, not to exact bits.
            if (k == 4) continue;
            EXPECT_TRUE(SameFloat(results[i * 24 + k], expected[k]))
                << "result " << k << " of " << a << ", " << b << ": " << std::hex << results[i * 24 + k] << " for "
                << expected[k];
        }
        const float mod = std::bit_cast<float>(results[i * 24 + 4]);
        // Computed in double, so the model's own rounding stays far below the tolerance. For -3e9
        // and 5e9 the floor is -1, which gives 2e9 with 2000 to spare either way.
        const double model = double(a) - double(b) * std::floor(double(a) / double(b));
        // A zero divisor makes the model NaN too, through zero times infinity or 0 / 0. The
        // absolute 1e-30 in the other branch lets a denormal result come back as zero.
        if (std::isnan(model) || std::isinf(a))
            EXPECT_TRUE(std::isnan(mod)) << a << " mod " << b;
        else
            EXPECT_NEAR(mod, model, 1e-6 * std::fabs(model) + 1e-30) << a << " mod " << b;
    }
}

// Counts the odd steps, not the halvings: 3 goes 10, 5, 16, 8, 4, 2, 1 with two odd steps and
// gives 2001. The break and the continue give lanes different ways through the loop.
uint32_t Collatz(uint32_t n)
{
    uint32_t steps = 0;
    while (n != 1) {
        // Long sequences stop here with n wherever it has got to; 27 is one of them.
        if (steps == 20) break;
        if (n % 2 == 0) {
            n /= 2;
            continue;
        }
        n = 3 * n + 1;
        steps++;
    }
    return steps * 1000 + n;
}

TEST_P(Interpreter, DivergentLanesTakeTheirOwnPaths)
{
    constexpr uint32_t Invocations = 64;
    // The same 64 invocations run at three wave widths and must give the same results. The widest
    // has more lanes than a group has invocations, 64 against 32.
    for (const uint32_t lanes : {4u, 16u, 64u}) {
        TestEnvironment environment;
        environment.Set(0, 0, std::vector<uint32_t>(Invocations * 7));
        Run("control", {.localSize = {32, 1, 1}, .count = {2, 1, 1}, .waveLanes = lanes}, environment);
        const std::vector<uint32_t> results = environment.Get<uint32_t>(0, 0);
        for (uint32_t i = 0; i < Invocations; i++) {
            // Indexed by i % 6. Remainders 3 and 4 share a value, as do 2 and 5.
            const uint32_t classes[6] = {11, 10, 1000, 100, 100, 1000};
            // The smallest divisor of i + 2 from 2 up, or the number itself when it is prime: i =
            // 7 gives 3, i = 5 gives 7.
            uint32_t divisor = i + 2;
            for (uint32_t d = 2; d < i + 2; d++)
                if ((i + 2) % d == 0) {
                    divisor = d;
                    break;
                }
            // Both values change together, since a + b is computed before b is replaced. For i = 2
            // the pair goes (2, 1), (1, 3), (3, 4), and the result is 3 * 65536 + 4.
            uint32_t a = i, b = 1;
            for (uint32_t k = 0; k < (i & 7); k++)
                a = std::exchange(b, a + b);
            // The inner loop's length depends on both x and the lane, so lanes leave it at
            // different times. When i & 3 is 0 the sum is 17 + 51 + 102 = 170.
            uint32_t sum = 0;
            for (uint32_t x = 0; x < 4; x++)
                for (uint32_t y = 0; y < 8 && y <= x + (i & 3); y++)
                    sum += x * 8 + y;
            const uint32_t v = i % 3 == 0 ? i * 7 : i % 3 == 1 ? i + 1000 : i;
            // The first multiple of i + 1 above 50: i = 6 gives 8 * 7 = 56, i = 9 gives 60.
            const uint32_t after = (50 / (i + 1) + 1) * (i + 1);
            const uint32_t expected[7] = {Collatz(i + 1), classes[i % 6], divisor, a * 65536 + b, sum, v, after};
            for (int k = 0; k < 7; k++)
                EXPECT_EQ(results[i * 7 + k], expected[k]) << "result " << k << " of " << i << ", waves of " << lanes;
        }
    }
}

TEST_P(Interpreter, WavesMeetAtBarriersOverWorkgroupMemory)
{
    for (const uint32_t lanes : {4u, 16u, 64u}) {
        std::vector<uint32_t> inputs(3 * 64);
        // Values run from 1 to 1000 and are never zero, so an invocation left out of a group's sum
        // changes it.
        for (uint32_t i = 0; i < inputs.size(); i++)
            inputs[i] = i * i % 1000 + 1;
        TestEnvironment environment;
        environment.Set(0, 0, inputs);
        environment.Set(0, 1, std::vector<uint32_t>(inputs.size() * 2));
        Run("shared", {.localSize = {64, 1, 1}, .count = {3, 1, 1}, .waveLanes = lanes}, environment);
        const std::vector<uint32_t> results = environment.Get<uint32_t>(0, 1);
        for (uint32_t g = 0; g < 3; g++) {
            uint32_t sum = 0;
            for (uint32_t i = 0; i < 64; i++)
                sum += inputs[g * 64 + i];
            for (uint32_t i = 0; i < 64; i++) {
                // Each invocation gets the input of its mirror in the group: number 0 gets that of
                // 63. With 4 or 16 lanes the two are in different waves, so the value must cross
                // between waves.
                EXPECT_EQ(results[(g * 64 + i) * 2], inputs[g * 64 + 63 - i]) << g << ", " << i;
                EXPECT_EQ(results[(g * 64 + i) * 2 + 1], sum) << g << ", " << i << ", waves of " << lanes;
            }
        }
    }
}

TEST_P(Interpreter, AtomicsGiveEachInvocationItsOwnTurn)
{
    constexpr uint32_t Groups = 3, Size = 32, Invocations = Groups * Size;
    TestEnvironment environment;
    // Every counter starts at zero; the turns checked below are counted from there.
    environment.Set(0, 0, std::vector<uint32_t>{0, 0, 0, 0, 0});
    environment.Set(0, 1, std::vector<uint32_t>(Invocations * 2));
    Run("atomics", {.localSize = {Size, 1, 1}, .count = {Groups, 1, 1}}, environment);
    const std::vector<uint32_t> counters = environment.Get<uint32_t>(0, 0);
    const std::vector<uint32_t> turns = environment.Get<uint32_t>(0, 1);
    EXPECT_EQ(counters[0], Invocations);
    EXPECT_EQ(int32_t(counters[1]), -40);
    // Three times the last invocation's index, 3 * 95 = 285.
    EXPECT_EQ(int32_t(counters[2]), int32_t(3 * (Invocations - 1)));
    // A range, not one value: anything from 1 to 96 passes.
    EXPECT_GE(counters[3], 1u);
    EXPECT_LE(counters[3], Invocations);
    EXPECT_EQ(counters[4], 0xffffffffu);
    std::vector<uint32_t> global, local[Groups];
    for (uint32_t i = 0; i < Invocations; i++) {
        global.push_back(turns[i * 2]);
        // Split by group, as the second turn is counted afresh in each workgroup.
        local[i / Size].push_back(turns[i * 2 + 1]);
    }
    // Invocations may take their turns in any order. Once sorted, the turns must be exactly 0 to
    // 95, so a turn given twice or left out fails.
    std::ranges::sort(global);
    for (uint32_t i = 0; i < Invocations; i++)
        EXPECT_EQ(global[i], i);
    for (auto& group : local) {
        std::ranges::sort(group);
        // Within each group the turns go up in twos: 0, 2, and so on to 62.
        for (uint32_t i = 0; i < Size; i++)
            EXPECT_EQ(group[i], 2 * i);
    }
}

// Copied to the buffer byte for byte, so the members must sit where std140 puts them: scale fills
// the last four bytes after the three-float offset, rows start at byte 16 and weights at 64, 112
// bytes in all.
struct Uniforms {
    float offset[3];
    float scale;
    float rows[3][4]; // a row-major mat3 in std140: each row padded to 16 bytes
    // An array element takes 16 bytes in std140, so each weight is the first float of its row.
    float weights[3][4];
};

TEST_P(Interpreter, ExplicitLayoutsAndRobustReads)
{
    // The matrix turns (x, y, z) into (y, -x, z). Point 2 is (2, 4, -2), which becomes (4, -2,
    // -2), and with scale and offset (9, -2, -1).
    const Uniforms uniforms = {{1, 2, 3}, 2, {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}}, {{10}, {20}, {30}}};
    std::vector<float> points;
    for (int i = 0; i < 8; i++)
        points.insert(points.end(), {float(i), float(2 * i), float(-i), float(i) / 4});
    // Both passes run the same program over the same data; the flag on the points' binding alone
    // decides whether a read past the end gives zero or a fault.
    for (const bool robust : {true, false}) {
        TestEnvironment environment;
        environment.Set(0, 0, std::vector<Uniforms>{uniforms});
        environment.Set(1, 2, points, robust);
        environment.Set(1, 3, std::vector<float>(32));
        // The second constant is negative and travels as its bit pattern.
        const uint32_t push[2] = {4, uint32_t(-5)};
        environment.push.assign(reinterpret_cast<const uint8_t*>(push), reinterpret_cast<const uint8_t*>(push + 2));
        const ShaderRunResult result = RunShader(Code("buffers"), {.localSize = {8, 1, 1}}, environment);
        // The fault must name the binding that was overrun. A faulted run has no results to
        // compare.
        if (!robust) {
            EXPECT_EQ(result.status.outcome, ShaderOutcome::Fault);
            EXPECT_THAT(result.status.message, HasSubstr("outside set 1 binding 2"));
            continue;
        }
        ASSERT_EQ(result.status.outcome, ShaderOutcome::Done) << result.status.message;
        const std::vector<float> results = environment.Get<float>(1, 3);
        for (int i = 0; i < 8; i++) {
            const float* p = &points[4 * i];
            for (int r = 0; r < 3; r++) {
                float rotated = 0;
                for (int c = 0; c < 3; c++)
                    rotated += uniforms.rows[r][c] * p[c];
                EXPECT_FLOAT_EQ(results[4 * i + r], rotated * uniforms.scale + uniforms.offset[r]) << i << ", " << r;
            }
            // Four points further on: invocation 3 reads point 7 and gets 1.75, while 4 to 7 read
            // past the eight points and get zero.
            const float far = i + 4 < 8 ? points[4 * (i + 4) + 3] : 0.0f;
            // For invocation 0 this is 10 + 1 + 800 - 5 = 806.
            EXPECT_FLOAT_EQ(results[4 * i + 3], uniforms.weights[i % 3][0] + far + 800.0f - 5.0f) << i;
        }
    }
}

TEST_P(Interpreter, WhatCannotRunIsSkippedOrFaultedByName)
{
    TestEnvironment environment;
    environment.Set(0, 0, std::vector<double>(2));
    ShaderRunResult result = RunShader(Code("doubles"), {}, environment);
    // A program that needs an unsupported capability is a Skip, which tells it apart from one that
    // goes wrong and is a Fault.
    EXPECT_EQ(result.status.outcome, ShaderOutcome::Skip);
    EXPECT_THAT(result.status.message, HasSubstr("capability Float64"));

    environment.Set(0, 0, std::vector<uint32_t>(2));
    // The limit is what ends this program; the message repeats the number set here.
    result = RunShader(Code("forever"), {.localSize = {4, 1, 1}, .waveInstructionLimit = 10000}, environment);
    EXPECT_EQ(result.status.outcome, ShaderOutcome::Fault);
    EXPECT_THAT(result.status.message, HasSubstr("more than 10000 instructions"));

    TestEnvironment empty;
    result = RunShader(Code("forever"), {.localSize = {4, 1, 1}}, empty);
    EXPECT_EQ(result.status.outcome, ShaderOutcome::Fault);
    EXPECT_THAT(result.status.message, HasSubstr("set 0 binding 0, where nothing is bound"));

    // Nothing is bound in this environment either, so the expected message also shows that
    // workgroup memory is checked before a buffer is asked for.
    result = RunShader(Code("shared"), {.localSize = {64, 1, 1}, .sharedBytes = 100}, empty);
    EXPECT_EQ(result.status.outcome, ShaderOutcome::Fault);
    EXPECT_THAT(result.status.message, HasSubstr("needs 512 bytes of workgroup memory"));
}

TEST_P(Interpreter, ImagesReadWriteQueryAndTakeAtomicsRobustly)
{
    // The environment keeps bare pointers to these images, so they must outlive each run that uses
    // them.
    FakeImage source({4, 4, 1}), target({4, 4, 1}), counters({3, 2, 1}), texels({20, 1, 1});
    for (uint32_t y = 0; y < 4; y++)
        for (uint32_t x = 0; x < 4; x++)
            source.At(x, y) = {Bits(float(x) + 0.5f), Bits(-float(y)), Bits(float(x * y)), Bits(1.0f)};
    counters.At(0, 0)[0] = 100;
    counters.At(1, 0)[0] = 7;
    counters.At(2, 1)[0] = 20;
    for (uint32_t i = 0; i < 20; i++)
        texels.At(i) = {i, uint32_t(-int32_t(i)), 2 * i, 5};
    // Copied before the run, because the program overwrites this image in place.
    const std::vector<std::array<uint32_t, 4>> texelsBefore = texels.texels;
    TestEnvironment environment;
    environment.images = {{{0, 0}, &source}, {{0, 1}, &target}, {{0, 2}, &counters}, {{1, 0}, &texels}};
    // Four sizes, sixteen old counter values and sixteen texel reads. The fill of -99 makes a word
    // that was never written stand out.
    environment.Set(1, 1, std::vector<int32_t>(4 + 16 + 16, -99));
    Run("images", {.localSize = {4, 4, 1}}, environment);

    const std::vector<int32_t> results = environment.Get<int32_t>(1, 1);
    EXPECT_EQ(std::vector<int32_t>(results.begin(), results.begin() + 4), (std::vector<int32_t>{4, 4, 20, 0}));
    // Running totals for two counters, chosen by whether x is odd. Invocation 0 finds 100 and adds
    // 1, invocation 2 finds 101 and adds 3, and invocation 4 finds 104.
    uint32_t sums[2] = {100, 7}; // the lanes of one wave take their turns in lane order
    for (uint32_t y = 0; y < 4; y++) {
        for (uint32_t x = 0; x < 4; x++) {
            const uint32_t i = y * 4 + x;
            for (uint32_t c = 0; c < 4; c++) {
                // Each target texel comes from the source's right-hand neighbour, and the last
                // column reads zero. Target (0, 0) takes 1.5 from source (1, 0), so its first
                // channel is 3.
                const float read = x + 1 < 4 ? std::bit_cast<float>(source.At(x + 1, y)[c]) : 0.0f;
                const float offset = c == 0 ? float(x) : c == 1 ? float(y) : 0.0f;
                EXPECT_EQ(std::bit_cast<float>(target.At(x, y)[c]), read * 2 + offset) << x << ", " << y << ", " << c;
            }
            EXPECT_EQ(uint32_t(results[4 + i]), sums[x % 2]) << i;
            sums[x % 2] += 1 + i;
            // Invocation i reads texel 16 + i as it was before the run. Of these, 16 to 19 exist;
            // the other reads give zero.
            EXPECT_EQ(results[20 + i], i < 4 ? int32_t(texelsBefore[16 + i][0]) : 0) << i;
        }
    }
    EXPECT_EQ(counters.At(0, 0)[0], sums[0]);
    EXPECT_EQ(counters.At(1, 0)[0], sums[1]);
    EXPECT_EQ(counters.At(2, 1)[0], 45u);
    for (uint32_t i = 0; i < 20; i++) {
        for (uint32_t c = 0; c < 4; c++) {
            // The first sixteen texels are tripled, with unsigned wrap for the negative channel.
            // The last four hold 0, -1, -2 and -3 in every channel.
            const uint32_t expected = i < 16 ? texelsBefore[i][c] * 3 : uint32_t(-int32_t(i - 16));
            EXPECT_EQ(texels.At(i)[c], expected) << i << ", " << c;
        }
    }
    // Outside: the last column's reads, every write 100 rows down, every exchange at x = -1, and the texel buffer's
    // reads and writes past its 20 texels.
    EXPECT_EQ(source.outside.size(), 4u);
    EXPECT_EQ(target.outside.size(), 16u);
    EXPECT_EQ(counters.outside.size(), 16u);
    // Invocations 4 to 15 address texels 20 to 31, once to read and once to write: 2 * 12 = 24.
    EXPECT_EQ(texels.outside.size(), 24u);

    // Comes after the checks above because it uses the same images and may change them. An image
    // that is not bound is a fault, unlike a coordinate outside a bound one.
    TestEnvironment unbound;
    unbound.images = {{{0, 0}, &source}, {{0, 1}, &target}, {{0, 2}, &counters}};
    unbound.Set(1, 1, std::vector<int32_t>(36));
    const ShaderRunResult result = RunShader(Code("images"), {.localSize = {4, 4, 1}}, unbound);
    EXPECT_EQ(result.status.outcome, ShaderOutcome::Fault);
    EXPECT_THAT(result.status.message, HasSubstr("set 1 binding 0, where nothing is bound"));
}

// These strings become part of the file name that InterpreterShader opens, so each must match a
// form that the build makes.
INSTANTIATE_TEST_SUITE_P(Forms, Interpreter, testing::Values("raw", "canonical", "optimised"));

// Damages a module that is otherwise good, one way per case, so each message can be tied to its
// cause.
TEST(InterpreterModule, DamagedModulesAreFaults)
{
    std::vector<uint32_t> code = InterpreterShader("control", "raw");
    const struct {
        const char* what;
        std::vector<uint32_t> words;
        const char* message;
    } cases[] = {
        {"empty", {}, "shorter than its header"},
        {"magic",
         [&] {
             auto c = code;
             // The first word of a SPIR-V module is its magic number; one flipped bit is enough to
             // spoil it.
             c[0] ^= 1;
             return c;
         }(),
         "magic"},
        {"truncated", {code.begin(), code.begin() + code.size() / 2}, "malformed module"},
        {"bound",
         [&] {
             auto c = code;
             // Word 3 of the header is the bound that all ids must stay below, so most of the
             // module's ids are now out of range.
             c[3] = 3;
             return c;
         }(),
         "malformed module"},
    };
    for (const auto& c : cases) {
        ShaderStatus status;
        EXPECT_EQ(ShaderDecode(c.words, "main", status), nullptr) << c.what;
        EXPECT_EQ(status.outcome, ShaderOutcome::Fault) << c.what;
        EXPECT_THAT(status.message, HasSubstr(c.message)) << c.what;
    }
    // The module is intact here; the entry point's name is what does not match.
    ShaderStatus status;
    EXPECT_EQ(ShaderDecode(code, "other", status), nullptr);
    EXPECT_THAT(status.message, HasSubstr("no GLCompute entry point \"other\""));
}

TEST(InterpreterModule, ResourcesAreAskedForBySetBindingAndSlot)
{
    TestEnvironment environment;
    environment.Set(0, 0, std::vector<uint32_t>{1, 0});
    // Maps set 0, binding 0 to slot 7, which must arrive in the key passed to Buffer.
    const ShaderSlot slots[] = {{.set = 0, .binding = 0, .slot = 7}};
    RunShader(InterpreterShader("forever", "canonical"), {.localSize = {4, 1, 1}, .slots = slots}, environment);
    // Four invocations lead to one request, not one each. Fatal on failure, since the next line
    // reads the first entry.
    ASSERT_EQ(environment.asked.size(), 1u);
    EXPECT_EQ(environment.asked[0].slot, 7u);
}

} // namespace
