#include "blt/core/adapters.h"
#include "blt/core/format_pairs.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(BltRect, ScalingFollowsTheRotationAndIgnoresTheOrigin)
{
    const BltRect tall[] = {{0, 0, 4, 4}, {5, 20, 15, 0}};
    const BltRect wide[] = {{1, 1, 5, 5}, {0, 0, 20, 10}};
    EXPECT_TRUE(BltRectsAreScaled(tall, wide, ZPXROTATION::None));
    EXPECT_TRUE(BltRectsAreScaled(tall, wide, ZPXROTATION::Rotate180));
    EXPECT_FALSE(BltRectsAreScaled(tall, wide, ZPXROTATION::Rotate90));
    EXPECT_FALSE(BltRectsAreScaled({}, {}, ZPXROTATION::None));
}

TEST(BltRect, IntersectionNeedsMoreThanAnEdge)
{
    BltRect common = {9, 9, 9, 9};
    EXPECT_FALSE(BltGetRectIntersection({0, 0, 4, 4}, {4, 0, 8, 4}, &common));
    EXPECT_EQ(common, (BltRect{9, 9, 9, 9}));
    EXPECT_TRUE(BltGetRectIntersection({-2, 0, 4, 4}, {3, -1, 8, 2}, &common));
    EXPECT_EQ(common, (BltRect{3, 0, 4, 2}));
}

TEST(BltRect, UnRotates)
{
    const BltRect expected[] = {{1, 2, 3, 4}, {2, -3, 4, -1}, {-3, -4, -1, -2}, {-4, 1, -2, 3}};
    for (uint32_t turns = 0; turns < 4; turns++) {
        BltRect rect = {1, 2, 3, 4};
        BltUnRotateRect(ZPXROTATION{turns}, rect);
        EXPECT_EQ(rect, expected[turns]);
    }
}

TEST(BltRect, ShrinksToTheChromaPlanes)
{
    const struct {
        _ZPXPIXELFORMAT format;
        uint32_t plane;
        BltRect expected;
    } cases[] = {
        {ZPX_FORMAT_NV11, 1, {2, 4, 4, 12}},        {ZPX_FORMAT_YCBCR_PLANAR_504, 1, {4, 4, 8, 12}},
        {ZPX_FORMAT_NV12, 0, {8, 4, 16, 12}},       {ZPX_FORMAT_NV12, 1, {4, 2, 8, 6}},
        {ZPX_FORMAT_NV12, 2, {8, 4, 16, 12}},       {ZPX_FORMAT_YV12, 2, {4, 2, 8, 6}},
        {ZPX_FORMAT_420_OPAQUE, 1, {8, 4, 16, 12}},
    };
    for (const auto& [format, plane, expected] : cases) {
        BltRect rect = {8, 4, 16, 12};
        BltGetPlanarRect(rect, format, plane);
        EXPECT_EQ(rect, expected) << format << " plane " << plane;
    }
}

TEST(BltRect, OnlyAWholeSurfaceGrowsIntoThePadding)
{
    const auto expanded = [](BltRect rect, BltSurfaceOrigin origin) {
        ExpandFullSurfaceRectToIncludePadding(
            rect, {.width = 10, .height = 6, .paddedHeight = 16, .paddedWidth = 64, .origin = origin});
        return rect;
    };
    EXPECT_EQ(expanded({0, 0, 10, 6}, BltSurfaceOrigin::TopLeft), (BltRect{0, 0, 64, 16}));
    EXPECT_EQ(expanded({0, 6, 10, 0}, BltSurfaceOrigin::BottomLeft), (BltRect{0, 16, 64, 0}));
    EXPECT_EQ(expanded({0, 0, 10, 5}, BltSurfaceOrigin::TopLeft), (BltRect{0, 0, 10, 5}));
    EXPECT_EQ(expanded({0, 0, 10, 6}, BltSurfaceOrigin::BottomLeft), (BltRect{0, 0, 10, 6}));
}

TEST(BltFormatPairs, RelationsHaveADirection)
{
    using enum BltFormatRelation;
    EXPECT_EQ(BltRelationOfFormats(ZPX_FORMAT_R8G8B8X8_SRGB, ZPX_FORMAT_R8G8B8A8_UNORM_SRGB), PromoteXToAlpha);
    EXPECT_EQ(BltRelationOfFormats(ZPX_FORMAT_R8G8B8A8_UNORM_SRGB, ZPX_FORMAT_R8G8B8X8_SRGB), None);
    EXPECT_EQ(BltRelationOfFormats(ZPX_FORMAT_R8G8B8A8_SINT, ZPX_FORMAT_R8G8B8_SINT), Demote32To24);
    EXPECT_EQ(BltRelationOfFormats(ZPX_FORMAT_R8G8B8_SINT, ZPX_FORMAT_R8G8B8A8_UINT), None);
    EXPECT_EQ(BltRelationOfFormats(ZPX_FORMAT_RGBA_5551, ZPX_FORMAT_R5G5B5A1_UNORM_PACK16), None);
    EXPECT_TRUE(BltFormatSupportedInSlowPath(ZPX_FORMAT_PLANE_CBCR8_ALT));
    EXPECT_FALSE(BltFormatSupportedInSlowPath(ZPX_FORMAT_PLANE_Y16));
    EXPECT_FALSE(BltFormatSupportedInSlowPath(ZPX_FORMAT_UNKNOWN));
}

TEST(BltAdapters, InversionTurnsOnlyHalfTurns)
{
    const uint32_t expected[] = {2, 1, 0, 3};
    for (uint32_t turns = 0; turns < 4; turns++) {
        ZPXROTATION rotation{turns};
        int32_t y0 = 1;
        int32_t y1 = 7;
        AdjustForInvert(&rotation, &y0, &y1, false);
        AdjustForInvert(&rotation, &y0, &y1, true);
        EXPECT_EQ(std::tuple(rotation, y0, y1), std::tuple(ZPXROTATION{expected[turns]}, 7, 1));
    }
}

TEST(BltAdapters, TheFirstBlendModeSetHolds)
{
    using enum BltBlendFactor;
    const auto convert = [](const BltDxKmdBlendType& type) {
        BltBlendState blend;
        DxKmdBlendTypeToBltBlendType(type, blend);
        return std::tuple(blend.srcColorFactor, blend.dstColorFactor, blend.srcAlphaFactor, blend.dstAlphaFactor,
                          blend.ConstantAlpha());
    };
    EXPECT_EQ(convert({.constantAlpha = true, .alpha = 255}),
              std::tuple(ConstantAlpha, OneMinusConstantAlpha, ConstantAlpha, OneMinusConstantAlpha, 1.0f));
    EXPECT_EQ(convert({true, true, true, 255, true}), std::tuple(SrcAlpha, OneMinusSrcAlpha, Zero, One, 0.0f));
    EXPECT_EQ(convert({false, true, true, 255}), std::tuple(One, OneMinusSrcAlpha, One, OneMinusSrcAlpha, 0.0f));
}

TEST(BltAdapters, ADecompressionBecomesACopyOfTheWholeSurface)
{
    BltSurface src = {.width = 40, .height = 30, .format = ZPX_FORMAT_NV12};
    BltSurface dst = {.width = 20, .height = 10, .format = ZPX_FORMAT_R8_UNORM};
    BltCmdBufDesc cursor;
    const BltExecDecompress decompress = {&src, &dst, BltLibEngineResolve, &cursor};

    BltRect srcRect;
    BltRect dstRect;
    BltExecHwCopy copy;
    copy.srcRects = {&srcRect, 1};
    copy.dstRects = {&dstRect, 1};
    copy.rotation = ZPXROTATION::Rotate90;
    copy.flags.planarDst = true;
    ConvertDecompressArgsToHwCopyArgs(decompress, copy);
    EXPECT_EQ(std::tuple(srcRect, dstRect), std::tuple(BltRect{0, 0, 40, 30}, BltRect{0, 0, 20, 10}));
    EXPECT_EQ(copy.rotation, ZPXROTATION::None);
    EXPECT_TRUE(copy.flags.planarSrc);
    EXPECT_FALSE(copy.flags.planarDst);

    BltSetupCopy setup;
    ConvertDecompressArgsToSetupCopyArgs(decompress, setup);
    const auto expected = std::tuple(&src, &dst, BltLibEngineResolve, &cursor);
    EXPECT_EQ(std::tuple(copy.src, copy.dst, copy.engine, copy.cursor), expected);
    EXPECT_EQ(std::tuple(setup.src, setup.dst, setup.engine, setup.cursor), expected);
}

TEST(BltAdapters, OnlyBottomLeftRowsAreTurned)
{
    int32_t y0 = 1;
    int32_t y1 = 7;
    AdjustForOrigin(BltSurfaceOrigin::TopLeft, 20, y0, y1);
    AdjustForOrigin(BltSurfaceOrigin::BottomLeft, 10, y0, y1);
    EXPECT_EQ(std::pair(y0, y1), std::pair(9, 3));
}

TEST(BltFormatPairs, TheFourthByteIsDroppedOnlyBetweenFormatsOfOneKind)
{
    std::set<std::pair<uint32_t, uint32_t>> pairs;
    for (uint32_t src = 0; src < 665; ++src) {
        for (uint32_t dst = 0; dst < 665; ++dst) {
            if (BltPixelFormatsDemoteRGBXtoRGB888(_ZPXPIXELFORMAT{src}, _ZPXPIXELFORMAT{dst})) pairs.emplace(src, dst);
        }
    }
    const decltype(pairs) expected = {{507, 508}, {28, 508},  {509, 510}, {31, 510},  {512, 513},
                                      {30, 513},  {515, 516}, {32, 516},  {520, 521}, {29, 521}};
    EXPECT_EQ(pairs, expected);
}

} // namespace
