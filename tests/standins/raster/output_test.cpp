// The per-fragment operations: stencil and depth tests with their writes, occlusion counts, blending, logic
// operations and write masks, each against values worked by hand.
#include <raster.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

using C = RasterCompare;
using S = RasterStencilOp;
using F = RasterBlendFactor;
using O = RasterBlendOp;

class DepthStencil : public RasterDepthStencilTarget {
public:
    explicit DepthStencil(uint32_t bits, bool stencil = true) : m_bits(bits), m_stencil(stencil) {}
    uint32_t DepthBits() const override { return m_bits; }
    bool HasStencil() const override { return m_stencil; }
    uint32_t ReadDepth(int32_t, int32_t) override { return depth; }
    void WriteDepth(int32_t, int32_t, uint32_t d) override { depth = d, depthWrites++; }
    uint8_t ReadStencil(int32_t, int32_t) override { return stencil; }
    void WriteStencil(int32_t, int32_t, uint8_t s) override { stencil = s; }

    uint32_t depth = 0;
    uint8_t stencil = 0;
    int depthWrites = 0;

private:
    uint32_t m_bits;
    bool m_stencil;
};

TEST(RasterDepthStencil, CompareOpsOfDepth)
{
    // Fragment depth against a stored 0.5 (float target), for depths 0.25, 0.5 and 0.75.
    struct Case {
        C op;
        bool pass[3];
    };
    const Case cases[] = {
        {C::Never, {false, false, false}},        {C::Less, {true, false, false}},
        {C::Equal, {false, true, false}},         {C::LessOrEqual, {true, true, false}},
        {C::Greater, {false, false, true}},       {C::NotEqual, {true, false, true}},
        {C::GreaterOrEqual, {false, true, true}}, {C::Always, {true, true, true}},
    };
    const float depths[3] = {0.25f, 0.5f, 0.75f};
    for (const Case& c : cases) {
        for (int i = 0; i < 3; i++) {
            DepthStencil target(32, false);
            target.depth = std::bit_cast<uint32_t>(0.5f);
            const RasterDepthStencilState state{.depthTest = true, .depthWrite = true, .depthCompare = c.op};
            uint64_t passed = 0;
            EXPECT_EQ(RasterDepthStencilTest(state, &target, 0, 0, depths[i], true, &passed), c.pass[i])
                << int(c.op) << " " << depths[i];
            EXPECT_EQ(passed, c.pass[i] ? 1u : 0u);
            EXPECT_EQ(target.depth, std::bit_cast<uint32_t>(c.pass[i] ? depths[i] : 0.5f));
        }
    }
}

TEST(RasterDepthStencil, DepthIsComparedAndWrittenAsTheTargetHoldsIt)
{
    // 0.5 in 16 bits: 0.5 x 65535 = 32767.5, to 32768; so it equals a stored 32768. In 24 bits: 8388608.
    DepthStencil d16(16, false);
    d16.depth = 32768;
    const RasterDepthStencilState equal{.depthTest = true, .depthWrite = true, .depthCompare = C::Equal};
    EXPECT_TRUE(RasterDepthStencilTest(equal, &d16, 0, 0, 0.5f, true));
    DepthStencil d24(24, false);
    const RasterDepthStencilState always{.depthTest = true, .depthWrite = true, .depthCompare = C::Always};
    EXPECT_TRUE(RasterDepthStencilTest(always, &d24, 0, 0, 0.5f, true));
    EXPECT_EQ(d24.depth, 8388608u);
    EXPECT_TRUE(RasterDepthStencilTest(always, &d24, 0, 0, 1.0f, true));
    EXPECT_EQ(d24.depth, 0xffffffu);
    // No write without the write flag, nor with the test off (which passes, and writes nothing).
    DepthStencil quiet(24, false);
    quiet.depth = 5;
    EXPECT_TRUE(RasterDepthStencilTest({.depthTest = true, .depthCompare = C::Always}, &quiet, 0, 0, 0.5f, true));
    EXPECT_TRUE(RasterDepthStencilTest({.depthWrite = true, .depthCompare = C::Never}, &quiet, 0, 0, 0.5f, true));
    EXPECT_EQ(quiet.depthWrites, 0);
    // Without a target every sample passes and counts.
    uint64_t passed = 0;
    EXPECT_TRUE(RasterDepthStencilTest(equal, nullptr, 0, 0, 0.3f, true, &passed));
    EXPECT_EQ(passed, 1u);
}

TEST(RasterDepthStencil, StencilOpsWithMasks)
{
    // Every op on stored values 0x00, 0x7f and 0xff with reference 0x42, written under the write mask 0xff.
    struct Case {
        S op;
        uint8_t result[3];
    };
    const Case cases[] = {
        {S::Keep, {0x00, 0x7f, 0xff}},
        {S::Zero, {0, 0, 0}},
        {S::Replace, {0x42, 0x42, 0x42}},
        {S::IncrementAndClamp, {0x01, 0x80, 0xff}},
        {S::DecrementAndClamp, {0x00, 0x7e, 0xfe}},
        {S::Invert, {0xff, 0x80, 0x00}},
        {S::IncrementAndWrap, {0x01, 0x80, 0x00}},
        {S::DecrementAndWrap, {0xff, 0x7e, 0xfe}},
    };
    const uint8_t stored[3] = {0x00, 0x7f, 0xff};
    for (const Case& c : cases)
        for (int i = 0; i < 3; i++) {
            DepthStencil target(0);
            target.stencil = stored[i];
            RasterDepthStencilState state{.stencilTest = true};
            state.front = {C::Always, S::Keep, c.op, S::Keep, 0xff, 0xff, 0x42};
            EXPECT_TRUE(RasterDepthStencilTest(state, &target, 0, 0, 0.5f, true));
            EXPECT_EQ(target.stencil, c.result[i]) << int(c.op) << " on " << int(stored[i]);
        }
    // The write mask keeps the other bits: replace 0x42 into 0xf5 under 0x0f gives 0xf2.
    DepthStencil target(0);
    target.stencil = 0xf5;
    RasterDepthStencilState state{.stencilTest = true};
    state.front = {C::Always, S::Keep, S::Replace, S::Keep, 0xff, 0x0f, 0x42};
    RasterDepthStencilTest(state, &target, 0, 0, 0.5f, true);
    EXPECT_EQ(target.stencil, 0xf2);
}

TEST(RasterDepthStencil, TheOutcomeChoosesTheOpAndTheFacingChoosesTheFace)
{
    // Reference 0x13 and stored 0xf5 under the compare mask 0x0f: 3 against 5, reference on the left.
    // The ops: fail zero, pass replace (0x13), depth fail invert (0xf5 becomes 0x0a).
    struct Case {
        C stencilCompare, depthCompare;
        uint8_t stencil;
        bool pass;
    };
    const Case cases[] = {
        {C::Less, C::Always, 0x13, true},
        {C::Greater, C::Always, 0x00, false},
        {C::Less, C::Never, 0x0a, false},
        {C::Greater, C::Never, 0x00, false}, // a stencil fail runs no depth test
    };
    for (const Case& c : cases) {
        DepthStencil target(32);
        target.stencil = 0xf5;
        RasterDepthStencilState state{.depthTest = true, .depthCompare = c.depthCompare, .stencilTest = true};
        state.front = {c.stencilCompare, S::Zero, S::Replace, S::Invert, 0x0f, 0xff, 0x13};
        EXPECT_EQ(RasterDepthStencilTest(state, &target, 0, 0, 0.5f, true), c.pass);
        EXPECT_EQ(target.stencil, c.stencil) << int(c.stencilCompare) << int(c.depthCompare);
    }
    // Back faces take the back state alone.
    DepthStencil target(0);
    RasterDepthStencilState state{.stencilTest = true};
    state.front = {C::Never, S::Zero, S::Zero, S::Zero, 0xff, 0xff, 1};
    state.back = {C::Always, S::Keep, S::Replace, S::Keep, 0xff, 0xff, 0x99};
    EXPECT_TRUE(RasterDepthStencilTest(state, &target, 0, 0, 0.5f, false));
    EXPECT_EQ(target.stencil, 0x99);
    EXPECT_FALSE(RasterDepthStencilTest(state, &target, 0, 0, 0.5f, true));
    EXPECT_EQ(target.stencil, 0);
}

class Colour : public RasterColourTarget {
public:
    explicit Colour(RasterColourFormat format, std::array<float, 4> value) : m_format(format)
    {
        for (int c = 0; c < 4; c++)
            texel[c] = std::bit_cast<uint32_t>(value[c]);
    }
    RasterColourFormat Format() const override { return m_format; }
    void Read(int32_t, int32_t, uint32_t t[4]) override { std::copy(texel.begin(), texel.end(), t); }
    void Write(int32_t, int32_t, const uint32_t t[4], uint32_t mask) override
    {
        for (int c = 0; c < 4; c++)
            if (mask & (1u << c)) texel[c] = t[c];
    }
    std::array<float, 4> Value() const
    {
        return {std::bit_cast<float>(texel[0]), std::bit_cast<float>(texel[1]), std::bit_cast<float>(texel[2]),
                std::bit_cast<float>(texel[3])};
    }
    std::array<uint32_t, 4> texel;

private:
    RasterColourFormat m_format;
};

std::array<uint32_t, 4> Words(std::array<float, 4> v)
{
    return {std::bit_cast<uint32_t>(v[0]), std::bit_cast<uint32_t>(v[1]), std::bit_cast<uint32_t>(v[2]),
            std::bit_cast<uint32_t>(v[3])};
}

TEST(RasterBlending, FactorsAndOpsWorkedByHand)
{
    // Source (0.5, 0.25, 1, 0.5), second source (0.25, 0.5, 0.75, 1), destination (0.25, 0.5, 0.5, 0.75),
    // constant (0.125, 0.375, 0.625, 0.875), all exact in binary.
    const std::array<float, 4> s = {0.5f, 0.25f, 1, 0.5f}, s1 = {0.25f, 0.5f, 0.75f, 1}, d = {0.25f, 0.5f, 0.5f, 0.75f};
    struct Case {
        F srcColor, dstColor;
        O colorOp;
        F srcAlpha, dstAlpha;
        O alphaOp;
        std::array<float, 4> result;
    };
    const Case cases[] = {
        // s x As + d x (1 - As); alpha s x 1 + d x 0
        {F::SrcAlpha, F::OneMinusSrcAlpha, O::Add, F::One, F::Zero, O::Add, {0.375f, 0.375f, 0.75f, 0.5f}},
        {F::One, F::One, O::Subtract, F::One, F::One, O::ReverseSubtract, {0.25f, -0.25f, 0.5f, 0.25f}},
        {F::One, F::One, O::ReverseSubtract, F::Zero, F::Zero, O::Add, {-0.25f, 0.25f, -0.5f, 0}},
        // min and max take no factors
        {F::Zero, F::Zero, O::Min, F::Zero, F::Zero, O::Max, {0.25f, 0.25f, 0.5f, 0.75f}},
        // s x k + d x (1 - k); alpha s x Ak + d x (1 - Ak)
        {F::ConstantColor,
         F::OneMinusConstantColor,
         O::Add,
         F::ConstantAlpha,
         F::OneMinusConstantAlpha,
         O::Add,
         {0.5f * 0.125f + 0.25f * 0.875f, 0.25f * 0.375f + 0.5f * 0.625f, 0.625f + 0.5f * 0.375f,
          0.5f * 0.875f + 0.75f * 0.125f}},
        // saturate: min(As, 1 - Ad) = 0.25 for colour, 1 for alpha; d x d for colour, d x Ad for alpha
        {F::SrcAlphaSaturate,
         F::DstColor,
         O::Add,
         F::SrcAlphaSaturate,
         F::DstAlpha,
         O::Add,
         {0.125f + 0.0625f, 0.0625f + 0.25f, 0.25f + 0.25f, 0.5f + 0.5625f}},
        // s x (1 - d) + d x (1 - s)
        {F::OneMinusDstColor,
         F::OneMinusSrcColor,
         O::Add,
         F::OneMinusDstAlpha,
         F::SrcAlpha,
         O::Add,
         {0.375f + 0.125f, 0.125f + 0.375f, 0.5f + 0, 0.125f + 0.375f}},
        // the second source: s x s1 + d x (1 - s1); alpha s x A1 + d x (1 - A1)
        {F::Src1Color,
         F::OneMinusSrc1Color,
         O::Add,
         F::Src1Alpha,
         F::OneMinusSrc1Alpha,
         O::Add,
         {0.125f + 0.1875f, 0.125f + 0.25f, 0.75f + 0.125f, 0.5f}},
    };
    for (const Case& c : cases) {
        RasterBlendState state;
        state.constant = {0.125f, 0.375f, 0.625f, 0.875f};
        state.targets[2] = {true, c.srcColor, c.dstColor, c.colorOp, c.srcAlpha, c.dstAlpha, c.alphaOp};
        Colour target({RasterChannels::Float, {32, 32, 32, 32}}, d);
        RasterColourWrite(state, 2, target, 0, 0, Words(s).data(), Words(s1).data());
        EXPECT_EQ(target.Value(), c.result) << int(c.srcColor) << " " << int(c.dstColor) << " " << int(c.colorOp);
    }
}

TEST(RasterBlending, FixedPointTargetsClampTheirInputsAndLackingAlphaIsOne)
{
    RasterBlendState state;
    state.constant = {2, -1, 0.5f, 1};
    state.targets[0] = {true, F::ConstantColor, F::DstAlpha, O::Add, F::One, F::Zero, O::Add};
    const std::array<float, 4> s = {1.5f, 0.5f, -0.5f, 1};
    // A float target takes the values as they are: (1.5 x 2 + 0.25 x 0.5, 0.5 x -1 + 0.25 x 0.5, ...).
    Colour f({RasterChannels::Float, {32, 32, 32, 32}}, {0.25f, 0.25f, 0.25f, 0.5f});
    RasterColourWrite(state, 0, f, 0, 0, Words(s).data());
    EXPECT_EQ(f.Value(), (std::array<float, 4>{3.125f, -0.375f, -0.125f, 1}));
    // A unorm one clamps source and constant to [0, 1] first: (1 x 1 + 0.125, 0.5 x 0 + 0.125, 0 + 0.125, 1).
    Colour u({RasterChannels::Unorm, {8, 8, 8, 8}}, {0.25f, 0.25f, 0.25f, 0.5f});
    RasterColourWrite(state, 0, u, 0, 0, Words(s).data());
    EXPECT_EQ(u.Value(), (std::array<float, 4>{1.125f, 0.125f, 0.125f, 1}));
    // A target without alpha blends as if its alpha were one: (1 + 0.25, 0 + 0.25, 0 + 0.25).
    Colour rgb({RasterChannels::Unorm, {8, 8, 8, 0}}, {0.25f, 0.25f, 0.25f, 0.5f});
    RasterColourWrite(state, 0, rgb, 0, 0, Words(s).data());
    EXPECT_EQ(rgb.Value(), (std::array<float, 4>{1.25f, 0.25f, 0.25f, 0.5f}));
    // Integer targets do not blend.
    Colour i({RasterChannels::Uint, {8, 8, 8, 8}}, {0, 0, 0, 0});
    const uint32_t word[4] = {7, 8, 9, 10};
    RasterColourWrite(state, 0, i, 0, 0, word);
    EXPECT_EQ(i.texel, (std::array<uint32_t, 4>{7, 8, 9, 10}));
}

TEST(RasterBlending, LogicOpsAndWriteMasks)
{
    // Source 0b1100 on destination 0b1010 gives the truth table itself in the low four bits, for all sixteen.
    for (uint8_t table = 0; table < 16; table++) {
        RasterBlendState state;
        state.targets[0] = {.logic = true, .logicTable = table};
        Colour target({RasterChannels::Uint, {32, 32, 32, 32}}, {});
        target.texel = {0b1010, 0b1010, 0b1010, 0b1010};
        const uint32_t s[4] = {0b1100, 0b1100, 0b1100, 0b1100};
        RasterColourWrite(state, 0, target, 0, 0, s);
        EXPECT_EQ(target.texel[0] & 0xf, table);
    }
    // Unorm: 1.0 is code 0xff, 15/255 code 0x0f; xor (table 6) gives 0xf0 = 240/255. Snorm: -1 is code 0x81, and
    // inverting the destination 0 (table 5) gives 0xff, which is -1/127.
    RasterBlendState state;
    state.targets[0] = {.logic = true, .logicTable = 6};
    Colour u({RasterChannels::Unorm, {8, 8, 8, 8}}, {15.0f / 255, 0, 0, 0});
    const std::array<float, 4> one = {1, 1, 1, 1};
    RasterColourWrite(state, 0, u, 0, 0, Words(one).data());
    EXPECT_EQ(u.Value()[0], float(240.0 / 255));
    EXPECT_EQ(u.Value()[1], 1.0f);
    state.targets[0].logicTable = 5;
    Colour sn({RasterChannels::Snorm, {8, 8, 8, 8}}, {0, 0, 0, 0});
    RasterColourWrite(state, 0, sn, 0, 0, Words({-1, -1, -1, -1}).data());
    EXPECT_EQ(sn.Value()[0], float(-1.0 / 127));
    // A float target passes the output through, unblended even with blending on.
    state.targets[0].blend = true;
    state.targets[0].dstColor = F::One;
    Colour f({RasterChannels::Float, {32, 32, 32, 32}}, {0.5f, 0.5f, 0.5f, 0.5f});
    RasterColourWrite(state, 0, f, 0, 0, Words({0.25f, 0.25f, 0.25f, 0.25f}).data());
    EXPECT_EQ(f.Value(), (std::array<float, 4>{0.25f, 0.25f, 0.25f, 0.25f}));
    // The write mask: green and alpha only.
    RasterBlendState masked;
    masked.targets[1].writeMask = 0b1010;
    Colour m({RasterChannels::Float, {32, 32, 32, 32}}, {9, 9, 9, 9});
    RasterColourWrite(masked, 1, m, 0, 0, Words({1, 2, 3, 4}).data());
    EXPECT_EQ(m.Value(), (std::array<float, 4>{9, 2, 9, 4}));
}

} // namespace
