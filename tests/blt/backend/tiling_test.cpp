#include "blt/core/pixels/pixel_codec.h"
#include "support/blt_client.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t Width = 150;
constexpr uint32_t Height = 60;

struct FormatPair {
    _ZPXPIXELFORMAT src;
    _ZPXPIXELFORMAT dst;
    uint32_t samples = 1;
};

// Whole blocks; blocks with a frame of every kind; a start that no block kernel takes; edge rows only; nothing.
constexpr BltRect TiledRects[] = {{0, 0, 64, 36}, {31, 3, 134, 45}, {8, 2, 48, 12}, {5, 1, 90, 3}, {7, 7, 7, 9}};

BltImage MakeImage(_ZPXPIXELFORMAT format, uint32_t samples, BltTiling tiling)
{
    return BltImage({.format = format, .width = Width, .height = Height, .samples = samples, .tiling = tiling});
}

BltExecSwCopy MakeCopy(BltImage& src, BltRect& from, BltImage& dst, BltRect& to)
{
    return {{.src = &src.surface, .dst = &dst.surface, .srcRects = {&from, 1}, .dstRects = {&to, 1}}};
}

// Pixel by pixel, through the decoder and the encoder.
void ReferenceCopy(const BltDevice& device, const BltExecSwCopy& copy, const BltSurface& dst)
{
    const BltSurface& src = *copy.src;
    const BltRect from = src.InMemoryRows(copy.srcRects[0]);
    const BltRect to = copy.dstRects[0];
    const bool raw = src.format == dst.format;
    for (int32_t y = 0; y < to.Height(); y++) {
        for (int32_t x = 0; x < to.Width(); x++) {
            const BltPosition read =
                device.GenTiledRowCol(src, copy.flags.flip ? from.bottom - 1 - y : from.top + y, from.left + x);
            const BltPosition written = device.GenTiledRowCol(dst, to.top + y, to.left + x);
            for (uint32_t sample = 0; sample < dst.samples; sample++) {
                BltColor color;
                BltConvertFrom(src, raw, read, sample, color);
                BltConvertTo(color, src, dst, raw, written, sample, true);
            }
        }
    }
}

BltRect Shifted(const BltRect& rect, int32_t x, int32_t y)
{
    return {rect.left + x, rect.top + y, rect.right + x, rect.bottom + y};
}

TEST(BltTilingTest, TilingEqualsAPerPixelCopy)
{
    constexpr FormatPair Pairs[] = {{ZPX_FORMAT_R8_UNORM, ZPX_FORMAT_R8_UNORM},
                                    {ZPX_FORMAT_R16_UNORM, ZPX_FORMAT_R16_UNORM},
                                    {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM},
                                    {ZPX_FORMAT_R16G16B16A16_UNORM, ZPX_FORMAT_R16G16B16A16_UNORM},
                                    {ZPX_FORMAT_R32G32B32A32_FLOAT, ZPX_FORMAT_R32G32B32A32_FLOAT},
                                    {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM, 4},
                                    {ZPX_FORMAT_R16G16B16A16_UNORM, ZPX_FORMAT_R16G16B16A16_UNORM, 4},
                                    {ZPX_FORMAT_PLANE_CBCR8, ZPX_FORMAT_PLANE_CBCR8},
                                    {ZPX_FORMAT_R8G8B8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM},
                                    {ZPX_FORMAT_B5G6R5_UNORM, ZPX_FORMAT_B5G6R5_UNORM_PACK16},
                                    {ZPX_FORMAT_R4G4B4A4_UNORM_PACK16, ZPX_FORMAT_RGBA_4444},
                                    {ZPX_FORMAT_R5G5B5A1_UNORM_PACK16, ZPX_FORMAT_RGBA_5551},
                                    {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_B8G8R8A8_UNORM}};
    for (const ZelGpuModel model : {ZelGpuModel::Ravo, ZelGpuModel::Quen}) {
        BltClient client({model, 200});
        for (const FormatPair& pair : Pairs) {
            if (model == ZelGpuModel::Quen && ZpxBytesPerElement(pair.dst) * pair.samples != 4) continue;
            BltImage src = MakeImage(pair.src, pair.samples, BltTiling::Linear);
            BltImage dst = MakeImage(pair.dst, pair.samples, BltTiling::Macrotiled);
            BltImage expected = dst;
            for (BltRect to : TiledRects) {
                BltRect from = Shifted(to, to.top + 1, 2);
                const BltExecSwCopy copy = MakeCopy(src, from, dst, to);
                ReferenceCopy(client.Device(), copy, expected.surface);
                ASSERT_EQ(client.Device().ExecFastSwCopyLinearInputMacroTiledOutput(copy), BltSuccess);
                ASSERT_TRUE(dst == expected) << pair.src << " to " << pair.dst << " at " << to.left;
            }
        }
    }
}

TEST(BltTilingTest, UntilingEqualsAPerPixelCopy)
{
    constexpr FormatPair Pairs[] = {{ZPX_FORMAT_R8_UNORM, ZPX_FORMAT_R8_UNORM},
                                    {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM},
                                    {ZPX_FORMAT_R16_UNORM, ZPX_FORMAT_R16_UNORM, 2},
                                    {ZPX_FORMAT_R16G16B16A16_UNORM, ZPX_FORMAT_R16G16B16A16_UNORM},
                                    {ZPX_FORMAT_B5G6R5_UNORM_PACK16, ZPX_FORMAT_B5G6R5_UNORM},
                                    {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8G8B8_UNORM},
                                    {ZPX_FORMAT_R8G8B8X8_UINT, ZPX_FORMAT_R8G8B8A8_UINT}};
    BltClient client;
    for (const FormatPair& pair : Pairs) {
        for (const bool bottomUp : {false, true}) {
            BltImage src = MakeImage(pair.src, pair.samples, BltTiling::Macrotiled);
            BltImage dst = MakeImage(pair.dst, pair.samples, BltTiling::Linear);
            BltImage expected = dst;
            src.surface.origin = bottomUp ? BltSurfaceOrigin::BottomLeft : BltSurfaceOrigin::TopLeft;
            for (const BltRect& rect : TiledRects) {
                BltRect from = src.surface.InMemoryRows(rect);
                BltRect to = Shifted(rect, 3, 5);
                BltExecSwCopy copy = MakeCopy(src, from, dst, to);
                copy.flags.flip = bottomUp;
                ReferenceCopy(client.Device(), copy, expected.surface);
                ASSERT_EQ(client.Device().ExecFastSwCopyMacroTiledInputLinearOutput(copy), BltSuccess);
                ASSERT_TRUE(dst == expected)
                    << pair.src << " to " << pair.dst << " at " << rect.left << ", " << bottomUp;
            }
        }
    }
}

TEST(BltTilingTest, WhatTheKernelsCannotDoIsLeftUnwritten)
{
    constexpr struct {
        FormatPair pair;
        bool flip;
    } Cases[] = {{{ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM}, true},
                 {{ZPX_FORMAT_R8G8B8_UINT, ZPX_FORMAT_R8G8B8A8_UINT}, false},
                 {{ZPX_FORMAT_B5G6R5_UNORM, ZPX_FORMAT_B5G6R5_UNORM_PACK16, 2}, false},
                 {{ZPX_FORMAT_R8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM}, false},
                 {{ZPX_FORMAT_NV12, ZPX_FORMAT_NV12}, false}};

    BltClient client;
    BltRect rect = TiledRects[0];
    for (const auto& [pair, flip] : Cases) {
        for (const bool tiles : {false, true}) {
            BltImage src = MakeImage(pair.src, pair.samples, tiles ? BltTiling::Linear : BltTiling::Macrotiled);
            BltImage dst = MakeImage(pair.dst, pair.samples, tiles ? BltTiling::Macrotiled : BltTiling::Linear);
            const BltImage before = dst;
            BltExecSwCopy copy = MakeCopy(src, rect, dst, rect);
            copy.flags.flip = flip;
            EXPECT_EQ(tiles ? client.Device().ExecFastSwCopyLinearInputMacroTiledOutput(copy)
                            : client.Device().ExecFastSwCopyMacroTiledInputLinearOutput(copy),
                      BltNotHandled);
            EXPECT_TRUE(dst == before) << pair.src;
        }
    }
}

TEST(BltTilingTest, PositionsFollowPlanesAndBlocks)
{
    constexpr struct {
        _ZPXPIXELFORMAT format;
        BltTiling tiling;
        uint32_t pitch, row, column;
        BltPosition expected;
    } Cases[] = {
        {ZPX_FORMAT_R8G8B8A8_UNORM, BltTiling::Linear, 1024, 7, 9, {7, 9, 0, 0}},
        {ZPX_FORMAT_NV12, BltTiling::Linear, 256, 7, 9, {7, 9, 3, 4}},
        {ZPX_FORMAT_NV11, BltTiling::Linear, 256, 7, 9, {7, 9, 7, 2}},
        {ZPX_FORMAT_R8G8B8A8_UNORM, BltTiling::Macrotiled, 1024, 0, 32, {6, 128}}, // byte 6656
        {ZPX_FORMAT_D32_SFLOAT_S8_UINT, BltTiling::Macrotiled, 1024, 0, 32, {6, 128}},
        {ZPX_FORMAT_BC1_UNORM, BltTiling::Macrotiled, 512, 6, 3, {2, 11}},   // block (0, 1) is the third
        {ZPX_FORMAT_NV12, BltTiling::Macrotiled, 256, 32, 0, {32, 0, 3, 0}}, // tall chroma tiles: byte 768
        {ZPX_FORMAT_YCrCb_420_SP_ALT, BltTiling::Macrotiled, 256, 32, 0, {32, 0, 3, 0}},
        {ZPX_FORMAT_YCBCR10_420_PACKED3, BltTiling::Macrotiled, 256, 0, 8, {0, 14, 0, 7}}, // luma word 2 is the fifth,
                                                                                           // chroma block 1 the third
    };
    BltClient client;
    for (const auto& c : Cases) {
        const BltSurface surface = {
            .planes = {{{.pitch = c.pitch}, {.pitch = c.pitch}}}, .format = c.format, .tiling = c.tiling};
        EXPECT_EQ(client.Device().GenTiledRowCol(surface, c.row, c.column), c.expected) << c.format;
    }
}

} // namespace
