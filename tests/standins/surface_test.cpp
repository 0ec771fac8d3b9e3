// The stand-in GPU's one rule for each conversion, against values worked by hand from Vulkan's rules.
#include "krn/gpu_surface.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using enum GpuNumber;

TEST(SurfaceConversionTest, EncodesChannelsByVulkansRules)
{
    const struct {
        GpuNumber number;
        double value;
        uint32_t width;
        uint64_t bits;
    } cases[] = {
        {Unorm, 0.98, 5, 30},                  // 30.38; the top bits of the byte 250 would be 31
        {Unorm, 0.5, 5, 16},                   // 15.5, a half, rounds up
        {Unorm, 0.25, 4, 4},                   // 3.75
        {Unorm, 1.2, 6, 63},                   // clamped
        {Unorm, -0.1, 8, 0},                   //
        {Unorm, NAN, 8, 0},                    //
        {Unorm, 0.49, 1, 0},                   //
        {Unorm, 0.5, 1, 1},                    //
        {Snorm, -1.0, 8, 0x81},                // -127
        {Snorm, -2.0, 8, 0x81},                // clamped to -1 first: never -128
        {Snorm, 0.5, 8, 64},                   // 63.5, away from zero
        {Snorm, -0.5, 16, 0xc000},             // -16383.5, away from zero
        {Float, 1.0, 16, 0x3c00},              //
        {Float, 1 + 0x1p-11, 16, 0x3c00},      // half a unit: to the even mantissa
        {Float, 1 + 0x3p-11, 16, 0x3c02},      // one and a half: to the even one above
        {Float, 1 + 0x3p-12, 16, 0x3c01},      // three quarters: up; cut short it would be 0x3c00
        {Float, 65519, 16, 0x7bff},            //
        {Float, 65520, 16, 0x7c00},            // rounds past the largest half
        {Float, -INFINITY, 16, 0xfc00},        //
        {Float, -0.0, 16, 0x8000},             //
        {Float, 0x3p-25, 16, 2},               // 1.5 denormal units: to the even one
        {Float, 0x1p-14 - 0x1p-26, 16, 0x400}, // up to the smallest normal half
        {Float, 1 + 0x3p-8, 11, 0x3c1},        // three quarters of the 11-bit unit up
        {Float, -1, 11, 0},                    //
        {Float, 70000, 11, 0x7bf},             // the largest finite value
        {Float, INFINITY, 10, 0x3e0},          //
        {Float, 1.0, 10, 0x1e0},               //
        {Uint, 300, 8, 255},                   //
        {Sint, -300, 8, 0x80},                 //
    };
    for (const auto& c : cases)
        EXPECT_EQ(GpuEncodeChannel(c.number, c.value, c.width), c.bits)
            << static_cast<int>(c.number) << ": " << c.value << " in " << c.width << " bits";
    EXPECT_TRUE(std::isnan(GpuDecodeChannel(Float, GpuEncodeChannel(Float, NAN, 11), 11)));
    EXPECT_EQ(GpuDecodeChannel(Snorm, 0x80, 8), -1.0);
    EXPECT_EQ(GpuDecodeChannel(Float, 0x3c01, 16), 1 + 0x1p-10);
}

// The channels that a unit may reach byte by byte: one number and one width of whole bytes, R, G, B, A from the lowest
// byte, an unused field in alpha's place, or alpha alone. Code 12 has alpha at bit 0 and the packed codes fields of
// other widths, so a unit that took them byte by byte would misplace their channels.
TEST(SurfaceFormatTest, ReachesByteAlignedChannelsOnlyInTheirOwnOrder)
{
    const struct {
        uint32_t code;
        uint32_t bits;
    } cases[] = {{2, 8}, {3, 8},  {49, 8}, {33, 8}, {98, 16}, {116, 32}, {130, 32},
                 {8, 0}, {12, 0}, {14, 0}, {53, 0}, {54, 0},  {66, 0},   {160, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(GpuByteChannelBits(*GpuFindFormat(c.code)), c.bits) << "code " << c.code;
}

} // namespace
