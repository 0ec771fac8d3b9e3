#include "common/channel_codecs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr float Nan = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float Denormal = 1e-40f;

TEST(ChannelCodecs, ClampsGiveZeroForNanAndSaturate)
{
    const struct {
        float value;
        float unit;
        uint32_t byte; // SaturateToUnsigned to 8 bits
    } cases[] = {
        {0.5f, 0.5f, 0},      {-0.0f, 0.0f, 0},    {-1.0f, 0.0f, 0},    {Nan, 0.0f, 0},        {-Nan, 0.0f, 0},
        {Inf, 1.0f, 255},     {-Inf, 0.0f, 0},     {1.0f, 1.0f, 1},     {1.0000001f, 1.0f, 1}, {Denormal, Denormal, 0},
        {-Denormal, 0.0f, 0}, {254.9f, 1.0f, 254}, {255.0f, 1.0f, 255}, {1e30f, 1.0f, 255},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FloatBits(ClampToUnit(c.value)), FloatBits(c.unit)) << c.value;
        EXPECT_EQ(SaturateToUnsigned(c.value, 8), c.byte) << c.value;
    }
    EXPECT_EQ(SaturateToUnsigned(4294967296.0, 32), UINT32_MAX);
    EXPECT_EQ(SaturateToUnsigned(4294967294.9, 32), 4294967294u);
}

// The unfused sum that the narrower widths take must round as the fused multiply-add does at every width.
TEST(ChannelCodecs, UnormCodesAreTheFusedRoundingAtEveryWidth)
{
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 1.0f,
                                 0.5f,
                                 -0.5f,
                                 Nan,
                                 Inf,
                                 -Inf,
                                 Denormal,
                                 -Denormal,
                                 0.5f / 255,
                                 127.5f / 255,
                                 1.0f / 3,
                                 2.0f / 3,
                                 0.999999f,
                                 1.000001f,
                                 0x1.fffffep-1f,
                                 0x1.000002p-24f,
                                 65535.5f / 65535};
    std::mt19937 noise(3);
    for (int i = 0; i < 20000; i++) {
        values.push_back(FloatFromBits(static_cast<uint32_t>(noise())));
        values.push_back(std::ldexp(static_cast<float>(noise() % 1000001) / 1e6f, -static_cast<int>(noise() % 24)));
    }
    for (uint32_t bits = 1; bits <= 32; bits++) {
        const double largest = LowBits(bits);
        for (const float value : values) {
            const double fused = std::fma(double{value}, largest, 0.5);
            const uint32_t expected = fused > 0.0 ? static_cast<uint32_t>(std::min(fused, largest)) : 0;
            ASSERT_EQ(FloatToUnorm(value, bits), expected) << value << " in " << bits << " bits";
        }
    }
    EXPECT_EQ(FloatToUnorm(0.5f, 8), 128u);
    EXPECT_EQ(FloatToUnorm(127.49f / 255, 8), 127u);
    EXPECT_EQ(FloatToUnorm(1.0f, 32), UINT32_MAX);
}

} // namespace
