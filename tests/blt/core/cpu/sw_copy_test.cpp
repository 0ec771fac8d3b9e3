/*
 * Compares software copies with results worked out separately in the tests, over rotation,
 * flipping, overlap, format conversion, block compression, planes, scaling and per-pixel
 * operations. A test builds its images, passes them to Request, sets further options on the
 * request, and calls Run, which executes the copy and checks that the request was left unmodified.
 * Rectangles are written in memory rows throughout, and Request translates them to the origin of
 * each surface. Where allocations can fail, the tests also check what is left in the destination.
 */
#include "blt/core/cpu/sw_fast_copy.h"
#include "blt/core/pixels/pixel_codec.h"
#include "support/blt_client.h"

#include <gtest/gtest.h>

namespace {

constexpr auto BottomLeft = BltSurfaceOrigin::BottomLeft;

class BltSwCopy : public testing::Test {
protected:
    // The rectangles are given in memory rows.
    BltExecSwCopy& Request(BltImage& src, BltRect from, BltImage& dst, BltRect to)
    {
        // The request refers to m_from and m_to instead of holding rectangles of its own, so a
        // test can edit these members later and run the same request again.
        m_from = src.surface.InMemoryRows(from);
        m_to = dst.surface.InMemoryRows(to);
        // Replaces the whole request, so options have to be set after this call; anything set
        // earlier is lost. The images are held by pointer and must live until Run has returned.
        m_copy = {{.src = &src.surface, .dst = &dst.surface, .srcRects = {&m_from, 1}, .dstRects = {&m_to, 1}}};
        return m_copy;
    }

    // Also checks that the request comes back as it went.
    BltResult Run()
    {
        // Takes copies of the surface descriptions and rectangles. The descriptions hold the
        // addresses of the planes, so this comparison does not look at the pixels themselves.
        const auto state = [&] { return std::tuple(*m_copy.src, *m_copy.dst, m_from, m_to); };
        const auto before = state();
        const BltResult result = m_device.ExecSwCopy(m_copy);
        EXPECT_TRUE(state() == before);
        return result;
    }

    uint8_t* Pixel(const BltImage& image, int32_t row, int32_t column) const
    {
        // Translates a row and column of the image to their place in memory, so that linear and
        // tiled images can be handled alike. Works for elements of four bytes only.
        const BltPosition at = m_device.GenTiledRowCol(image.surface, row, column);
        return image.surface.planes[0].At(at.row, at.column, sizeof(uint32_t));
    }

    // Turns the source clockwise one quarter at a time, and then flips the result.
    BltImage Reference(const BltImage& src, BltRect from, const BltImage& dst, BltRect to, uint32_t turns,
                       bool flip) const
    {
        BltImage expected = dst;
        for (int32_t y = 0; y < from.Height(); y++) {
            for (int32_t x = 0; x < from.Width(); x++) {
                int32_t row = y, column = x, height = from.Height(), width = from.Width();
                for (uint32_t i = 0; i < turns; i++) {
                    // One clockwise quarter turn: the new row is the old column, and the new
                    // column is height - 1 - old row. For a source of 42 by 35, the pixel at row
                    // 1, column 2 goes to row 2, column 33. The exchange hands out the old row
                    // while storing the new one, so no temporary is needed.
                    column = height - 1 - std::exchange(row, column);
                    // The sides change places with each turn, and both the next turn and the flip
                    // below use the new height. In the example above it is now 42, so the flip
                    // moves row 2 to row 39.
                    std::swap(width, height);
                }
                if (flip) row = height - 1 - row;
                std::memcpy(Pixel(expected, to.top + row, to.left + column), Pixel(src, from.top + y, from.left + x),
                            4);
            }
        }
        return expected;
    }

    // Makes a single row of pixels given as raw 32-bit values, so the format must have four bytes
    // per element.
    static BltImage Row(_ZPXPIXELFORMAT format, std::initializer_list<uint32_t> pixels)
    {
        BltImage image({.format = format, .width = static_cast<uint32_t>(pixels.size())});
        std::memcpy(image.surface.planes[0].hostAddress, std::data(pixels), pixels.size() * sizeof(uint32_t));
        return image;
    }

    BltClient m_client;
    BltDevice& m_device = m_client.Device();
    BltRect m_from;
    BltRect m_to;
    BltExecSwCopy m_copy;
};

TEST_F(BltSwCopy, EveryRouteOfARotatedOrFlippedCopyMatchesTheReference)
{
    const BltImage::Shape sources[] = {
        {.width = 48, .height = 44},
        {.width = 48, .height = 44, .origin = BottomLeft, .rowPadding = 3},
        {.width = 48, .height = 44, .tiling = BltTiling::Macrotiled},
        {.width = 48, .height = 44, .tiling = BltTiling::Macrotiled, .origin = BottomLeft},
    };
    for (const BltImage::Shape& shape : sources) {
        BltImage src(shape);
        for (const BltTiling tiling : {BltTiling::Linear, BltTiling::Macrotiled}) {
            for (const BltRect from : {BltRect{3, 2, 45, 37}, BltRect{1, 5, 8, 14}}) {
                for (uint32_t mode = 0; mode < 8; mode++) {
                    // The eight modes pair each number of quarter turns with and without the flip:
                    // mode 5 is two turns followed by a flip. The cast to ZPXROTATION below relies
                    // on its values counting clockwise quarter turns from 0.
                    const uint32_t turns = mode / 2;
                    const bool flip = mode % 2;
                    // An odd number of turns swaps the sides of the destination, which keeps the
                    // copy free of scaling. The 42 by 35 rectangle ends at column 47, row 36
                    // unturned and at column 40, row 43 after one turn, both inside 50 by 47.
                    const BltRect to = {5, 1, 5 + (turns % 2 ? from.Height() : from.Width()),
                                        1 + (turns % 2 ? from.Width() : from.Height())};
                    BltImage dst({.width = 50, .height = 47, .tiling = tiling});
                    const BltImage expected = Reference(src, from, dst, to, turns, flip);
                    Request(src, from, dst, to).rotation = ZPXROTATION{turns};
                    m_copy.flags.flip = flip;
                    EXPECT_EQ(Run(), BltSuccess);
                    // The whole image is compared, so a write outside the rectangle fails the test
                    // as well.
                    EXPECT_TRUE(dst == expected)
                        << "source " << &shape - sources << " tiling " << ToUnderlying(tiling) << " mode " << mode;
                }
            }
        }
    }
}

TEST_F(BltSwCopy, TheRotationKernelTakesWholeTilesAndMakesXOpaque)
{
    for (const BltTiling tiling : {BltTiling::Linear, BltTiling::Macrotiled}) {
        BltImage src(
            {.format = ZPX_FORMAT_R8G8B8X8_UNORM, .width = 20, .height = 12, .tiling = tiling, .origin = BottomLeft});
        BltImage dst({.format = ZPX_FORMAT_R8G8B8X8_UNORM, .width = 12, .height = 20});
        BltImage expected = Reference(src, {0, 0, 20, 12}, dst, {0, 0, 12, 20}, 1, true);
        // Sets the fourth byte of all 240 pixels by treating the image as one run of bytes from
        // row 0. Rows are 48 bytes long, so i = 13 gives byte 55, the X of the second pixel in the
        // second row. This holds only while the rows have no padding.
        for (uint32_t i = 0; i < 12 * 20; i++)
            expected.Set<uint8_t>(0, 4 * i + 3, 0xff);
        Request(src, {0, 0, 20, 12}, dst, {0, 0, 12, 20}).rotation = ZPXROTATION::Rotate90;
        m_copy.flags.flip = true;
        EXPECT_EQ(ExecFastRotatedSwCopy(m_device, m_copy), BltSuccess);
        EXPECT_TRUE(dst == expected);

        // Shrinks the request in place to 7 by 12, which becomes 12 by 7 after the turn. The
        // kernel called directly has no fallback, so it has to report that it did not take the
        // copy.
        m_from.right = m_to.bottom = 7;
        EXPECT_EQ(ExecFastRotatedSwCopy(m_device, m_copy), BltNotHandled);
    }
}

TEST_F(BltSwCopy, OverlappingCopiesReadTheUntouchedSource)
{
    // Larger than the image, so it cuts nothing off; its presence alone selects the general copy.
    const BltRect everything = {0, 0, 64, 64};
    for (const BltSurfaceOrigin origin : {BltSurfaceOrigin::TopLeft, BottomLeft}) {
        for (const BltRect* clip :
             {static_cast<const BltRect*>(nullptr), &everything}) { // the fast and the general copy
            ForEachFailingAllocation(m_client.allocator, [&] {
                // Built anew in each pass, because a successful pass overwrites it.
                BltImage image({.width = 16, .height = 16, .origin = origin, .rowPadding = 5});
                const BltImage before = image;
                // Reads from the saved image, as the rectangles share memory: row 3 receives row 0
                // and is also the source for row 9 - 3 = 6 places on. Copying row by row from the
                // top would spoil it before it is read.
                const BltImage expected = Reference(before, {0, 0, 12, 12}, image, {2, 3, 14, 15}, 0, false);
                Request(image, {0, 0, 12, 12}, image, {2, 3, 14, 15}).clipRect = clip;
                const BltResult result = Run();
                // Only the general copy depends on the allocation. When that fails it must report
                // the error and leave the image as it was, whereas the copy without a clip must
                // succeed in every pass.
                EXPECT_EQ(result, clip && m_client.allocator.HasFailed() ? BltErrorInvalidState : BltSuccess);
                EXPECT_TRUE(image == (result == BltSuccess ? expected : before));
            });
        }
    }
}

TEST_F(BltSwCopy, AMissingAlphaBecomesOne)
{
    // The alpha column holds the value one in each encoding: 255 for UNORM, 127 for SNORM, and the
    // plain integer 1 for UINT and SINT.
    const struct {
        _ZPXPIXELFORMAT src;
        _ZPXPIXELFORMAT dst;
        uint8_t alpha;
    } cases[] = {
        {ZPX_FORMAT_R8G8B8X8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM, 255},
        {ZPX_FORMAT_R8G8B8X8_SNORM, ZPX_FORMAT_R8G8B8A8_SNORM, 127},
        {ZPX_FORMAT_R8G8B8X8_UINT, ZPX_FORMAT_R8G8B8A8_UINT, 1},
        {ZPX_FORMAT_R8G8B8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM, 255},
        {ZPX_FORMAT_R8G8B8_SINT, ZPX_FORMAT_R8G8B8A8_SINT, 1},
    };
    for (const auto& c : cases) {
        for (const bool flip : {false, true}) {
            BltImage src({.format = c.src, .width = 9, .height = 4});
            BltImage dst({.format = c.dst, .width = 12, .height = 6});
            BltImage expected = dst;
            for (int32_t y = 0; y < 3; y++) {
                for (int32_t x = 0; x < 7; x++) {
                    // Only three bytes come from the source, since its elements may be three or
                    // four bytes long; the fourth is the expected alpha. With the flip, rows 3, 2
                    // and 1 are read in that order instead of 1, 2 and 3.
                    uint8_t* pixel = Pixel(expected, 2 + y, 1 + x);
                    std::memcpy(pixel, src.surface.planes[0].At(flip ? 3 - y : 1 + y, 2 + x, ZpxBytesPerElement(c.src)),
                                3);
                    pixel[3] = c.alpha;
                }
            }
            Request(src, {2, 1, 9, 4}, dst, {1, 2, 8, 5}).flags.flip = flip;
            EXPECT_EQ(Run(), BltSuccess);
            EXPECT_TRUE(dst == expected) << c.src << " flip " << flip;
        }
    }
}

TEST_F(BltSwCopy, ConvertingCopiesMapEveryPixelAsThePixelPathDoes)
{
    const struct {
        _ZPXPIXELFORMAT src;
        _ZPXPIXELFORMAT dst;
    } formats[] = {
        {ZPX_FORMAT_B8G8R8A8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM},         // moves
        {ZPX_FORMAT_B8G8R8A8_UNORM_SRGB, ZPX_FORMAT_R8G8B8X8_UNORM},    // tables, keeping X
        {ZPX_FORMAT_R32G32B32A32_FLOAT, ZPX_FORMAT_R16G16B16A16_FLOAT}, // fields
    };
    const struct {
        bool flip;
        BltSurfaceOrigin srcOrigin;
        uint32_t samples;
        bool clip;
    } shapes[] = {
        {false, BltSurfaceOrigin::TopLeft, 1, false},
        {true, BltSurfaceOrigin::TopLeft, 1, false},
        {false, BottomLeft, 1, false},
        {true, BottomLeft, 2, false},
        {false, BltSurfaceOrigin::TopLeft, 2, true},
    };
    const BltRect from = {3, 2, 40, 13}; // memory rows
    const BltRect to = {1, 4, 38, 15};
    const BltRect clip = {5, 0, 30, 12};
    for (const auto& f : formats) {
        for (const auto& shape : shapes) {
            BltImage src({.format = f.src,
                          .width = 44,
                          .height = 16,
                          .samples = shape.samples,
                          .origin = shape.srcOrigin,
                          .rowPadding = 3});
            BltImage dst({.format = f.dst, .width = 41, .height = 17, .samples = shape.samples, .rowPadding = 5});
            BltImage expected = dst;
            // The clip rectangle cut with the destination, written out by hand: columns 1 to 38
            // and 5 to 30 give 5 to 30, rows 4 to 15 and 0 to 12 give 4 to 12.
            const BltRect visible = shape.clip ? BltRect{5, 4, 30, 12} : to;
            for (int32_t row = visible.top; row < visible.bottom; row++) {
                const int32_t offset = row - to.top;
                // The offset counts from the top of the full destination, not of the visible part,
                // so clipping does not shift the source. Destination row 4 reads row 2, or row 12
                // when flipped.
                const int32_t srcRow = shape.flip ? from.bottom - 1 - offset : from.top + offset;
                for (int32_t column = visible.left; column < visible.right; column++) {
                    const auto at = [](int32_t r, int32_t c) {
                        return BltPosition{.row = static_cast<uint32_t>(r), .column = static_cast<uint32_t>(c)};
                    };
                    // Samples are converted one by one and never averaged, as both images have the
                    // same number of them.
                    for (uint32_t sample = 0; sample < shape.samples; sample++) {
                        BltColor color;
                        // Stops the test if the source cannot be read, since color would then hold
                        // nothing to compare with.
                        ASSERT_TRUE(BltConvertFrom(src.surface, false, at(srcRow, from.left + column - to.left), sample,
                                                   color));
                        BltConvertTo(color, src.surface, expected.surface, false, at(row, column), sample, true);
                    }
                }
            }
            Request(src, from, dst, to).flags.flip = shape.flip;
            if (shape.clip) m_copy.clipRect = &clip;
            EXPECT_EQ(Run(), BltSuccess);
            EXPECT_TRUE(dst == expected) << f.src << " to " << f.dst << ", shape " << &shape - shapes;
        }
    }
}

TEST_F(BltSwCopy, CompressedFormatsMoveAsWholeBlocks)
{
    ForEachFailingAllocation(m_client.allocator, [&] {
        BltImage src({.format = ZPX_FORMAT_BC1_UNORM, .width = 16, .height = 16});
        BltImage dst({.format = ZPX_FORMAT_BC1_UNORM_SRGB, .width = 16, .height = 16});
        BltImage expected = dst;
        // The edges lie inside 4 by 4 blocks and are widened to whole ones: 1 to 9 becomes 0 to
        // 12, and rows 5 to 13 become 4 to 16. Three by three blocks therefore move, down by one
        // block row.
        Request(src, {1, 1, 9, 9}, dst, {1, 5, 9, 13});
        const BltResult result = Run();
        EXPECT_EQ(result, m_client.allocator.HasFailed() ? BltErrorOutOfMemory : BltSuccess);
        // Block i = 5 is row 1, column 2 in the source and goes to row 2, column 2. After a failed
        // allocation the loop is skipped, so the destination must be unchanged.
        for (uint32_t i = 0; i < 9 && result == BltSuccess; i++)
            expected.Set(1 + i / 3, i % 3, src.Get<uint64_t>(i / 3, i % 3));
        EXPECT_TRUE(dst == expected);
    });

    using Block = std::array<uint8_t, 16>;
    // Twelve by ten texels are two by two blocks of 16 bytes, the size of one element of the
    // destination. The rectangles thus differ in texels but match in elements, and only the raw
    // flag permits moving the bits as they are.
    BltImage src({.format = ZPX_FORMAT_ASTC_6x5_UNORM_BLOCK, .width = 12, .height = 10});
    BltImage dst({.format = ZPX_FORMAT_R32G32B32A32_UINT, .width = 2, .height = 2});
    Request(src, {0, 0, 12, 10}, dst, {0, 0, 2, 2});
    EXPECT_EQ(Run(), BltErrorNotPossible);
    m_copy.flags.raw = true;
    EXPECT_EQ(Run(), BltSuccess);
    EXPECT_EQ(dst.Get<Block>(1, 1), src.Get<Block>(1, 1));
}

TEST_F(BltSwCopy, PlanesAreCopiedOnlyWhenAllAreMapped)
{
    BltImage src({.format = ZPX_FORMAT_NV12, .width = 12, .height = 8});
    BltImage dst({.format = ZPX_FORMAT_NV12, .width = 12, .height = 8});
    BltImage expected = dst;
    Request(src, {2, 2, 10, 6}, dst, {2, 2, 10, 6});
    // Hides the chroma plane while luma stays mapped. The copy must refuse before it writes
    // anything, or luma would already have changed.
    uint8_t* const chroma = std::exchange(dst.surface.planes[1].hostAddress, nullptr);
    EXPECT_EQ(Run(), BltErrorBadArgument);
    EXPECT_TRUE(dst == expected);

    dst.surface.planes[1].hostAddress = chroma;
    EXPECT_EQ(Run(), BltSuccess);
    // One column range serves both planes. In luma, 16-bit units 1 to 4 are the pixels 2 to 9; in
    // chroma, the same units are the CbCr pairs that belong to those pixels. Chroma has half the
    // rows, so rows 2 to 5 become 1 and 2.
    for (uint32_t column = 1; column < 5; column++) {
        for (uint32_t row = 2; row < 6; row++)
            expected.Set(row, column, src.Get<uint16_t>(row, column));
        for (uint32_t row = 1; row < 3; row++)
            expected.Set(row, column, src.Get<uint16_t>(row, column, 1), 1);
    }
    EXPECT_TRUE(dst == expected);
}

TEST_F(BltSwCopy, OneAspectLeavesTheOther)
{
    for (const BltCopyComponent component :
         {BltCopyComponent::All, BltCopyComponent::Depth, BltCopyComponent::Stencil}) {
        const bool depth = component != BltCopyComponent::Stencil;
        const bool stencil = component != BltCopyComponent::Depth;

        // Stencil sits in the top byte and depth in the lower 24 bits. Copying the first pixel
        // over the second gives 0x11004000 for both aspects, 0x22004000 for depth alone and
        // 0x11000123 for stencil alone.
        BltImage packed = Row(ZPX_FORMAT_D24_UNORM_S8_UINT, {0x11004000, 0x22000123});
        Request(packed, {0, 0, 1, 1}, packed, {1, 0, 2, 1}).component = component;
        EXPECT_EQ(Run(), BltSuccess);
        EXPECT_EQ(packed.Get<uint32_t>(0, 1), (stencil ? 0x11000000u : 0x22000000u) | (depth ? 0x4000 : 0x123));

        // Here the aspects lie in separate planes, four bytes of depth in plane 0 and one byte of
        // stencil in plane 1.
        BltImage src({.format = ZPX_FORMAT_D32_SFLOAT_S8_UINT, .width = 4, .height = 2});
        BltImage dst({.format = ZPX_FORMAT_D32_SFLOAT_S8_UINT, .width = 4, .height = 2});
        BltImage expected = dst;
        if (depth) expected.Set(1, 3, src.Get<uint32_t>(0, 1));
        if (stencil) expected.Set(1, 3, src.Get<uint8_t>(0, 1, 1), 1);
        Request(src, {1, 0, 2, 1}, dst, {3, 1, 4, 2}).component = component;
        EXPECT_EQ(Run(), BltSuccess);
        EXPECT_TRUE(dst == expected);
    }
}

TEST_F(BltSwCopy, ScalesByPointOrBilinearSampling)
{
    // Doubling three pixels puts the centre of output i at (i + 0.5) / 2 - 0.5 in the source.
    // Output 1 lies at 0.25 and blends 0 and 8 to 2; outputs 0 and 5 fall beyond the outer centres
    // and take the edge values 0 and 16. Point sampling takes the nearest pixel instead, so output
    // 3 is 8.
    BltImage src = Row(ZPX_FORMAT_R32_FLOAT, {FloatBits(0), FloatBits(8), FloatBits(16)});
    const struct {
        bool filter;
        ZPXROTATION rotation;
        std::array<float, 6> expected;
    } cases[] = {
        {false, ZPXROTATION::None, {0, 0, 8, 8, 16, 16}},      {true, ZPXROTATION::None, {0, 2, 6, 10, 14, 16}},
        {true, ZPXROTATION::Rotate180, {16, 14, 10, 6, 2, 0}}, {true, ZPXROTATION::Rotate90, {0, 2, 6, 10, 14, 16}},
        {false, ZPXROTATION::Rotate270, {16, 16, 8, 8, 0, 0}},
    };
    for (const auto& c : cases) {
        // A quarter turn makes a column of the row. Six floats are read in one piece below, which
        // works for the column because its rows follow each other without padding.
        const BltRect to = BltRotationKeepsAxes(c.rotation) ? BltRect{0, 0, 6, 1} : BltRect{0, 0, 1, 6};
        BltImage dst({.format = ZPX_FORMAT_R32_FLOAT,
                      .width = static_cast<uint32_t>(to.right),
                      .height = static_cast<uint32_t>(to.bottom)});
        Request(src, {0, 0, 3, 1}, dst, to).rotation = c.rotation;
        m_copy.flags.linearFilter = c.filter;
        EXPECT_EQ(Run(), BltSuccess);
        EXPECT_EQ((dst.Get<std::array<float, 6>>(0, 0)), c.expected) << &c - cases;
    }
}

TEST_F(BltSwCopy, TapsOfAFlippedRectangleStayOnTheSurface)
{
    for (const BltRect from : {BltRect{0, 0, 2, 2}, BltRect{0, 2, 2, 4}}) {
        BltImage src({.format = ZPX_FORMAT_R8_UNORM, .width = 2, .height = 4});
        // Puts zeros two bytes, one row, before and after the eight pixels, which are then set to
        // 200. Any filter tap outside the surface would mix in a zero and lower the result. The
        // two rectangles touch the first and the last row in turn.
        std::memset(src.surface.planes[0].hostAddress - 2, 0, 12);
        std::memset(src.surface.planes[0].hostAddress, 200, 8);
        BltImage dst({.format = ZPX_FORMAT_R8_UNORM, .width = 2, .height = 4});
        Request(src, from, dst, {0, 0, 2, 4}).flags = {.flip = true, .linearFilter = true};
        EXPECT_EQ(Run(), BltSuccess);
        EXPECT_EQ(dst.Get<uint64_t>(0, 0), src.Get<uint64_t>(0, 0));
    }
}

TEST_F(BltSwCopy, KeysClipsBlendsAndRasterOperationsApplyPerPixel)
{
    using Pixels = std::array<uint32_t, 3>;
    constexpr uint32_t Blue = 0xffff0000;
    const auto copyWith = [&](auto configure) {
        // Opaque red, red with zero alpha, and dark red with an alpha of 0x33, written with red in
        // the lowest byte.
        BltImage src = Row(ZPX_FORMAT_R8G8B8A8_UNORM, {0xff0000ff, 0x000000ff, 0x33000033});
        BltImage dst = Row(ZPX_FORMAT_R8G8B8A8_UNORM, {Blue, Blue, Blue});
        Request(src, {0, 0, 3, 1}, dst, {0, 0, 3, 1}).special.colorKey = BltColor::FromFloats(1, 0, 0, 1);
        // Has to run after Request, which would discard the options.
        configure();
        EXPECT_EQ(Run(), BltSuccess);
        return dst.Get<Pixels>(0, 0);
    };
    const BltRect clip = {1, 0, 2, 9};
    EXPECT_EQ(copyWith([&] { m_copy.clipRect = &clip; }), (Pixels{Blue, 0x000000ff, Blue}));
    EXPECT_EQ(copyWith([&] { m_copy.flags.colorKey = true; }), (Pixels{Blue, 0x000000ff, 0x33000033}));
    EXPECT_EQ(copyWith([&] {
                  m_copy.flags.colorKey = true;
                  m_copy.special.keyMode = BltColorKeyMode::IgnoreAlpha;
              }),
              (Pixels{Blue, Blue, 0x33000033}));
    // The source is added to the destination times one minus source alpha. For the third pixel
    // alpha is 0.2, so blue falls to 0xcc, red is 0x33, and alpha is 0x33 + 0xcc = 0xff.
    EXPECT_EQ(copyWith([&] { m_copy.flags = {.gdiAlphaBlend = true, .gdiPerPixelAlpha = true}; }),
              (Pixels{0xff0000ff, 0xffff00ff, 0xffcc0033}));
    EXPECT_EQ(copyWith([&] {
                  m_copy.flags.blend = true;
                  // Blue is scaled by source alpha: kept in full, removed, and reduced to 0x33.
                  m_copy.blend = {.srcColorFactor = BltBlendFactor::One, .dstColorFactor = BltBlendFactor::SrcAlpha};
              }),
              (Pixels{0x00ff00ff, 0x000000ff, 0x00330033}));
    EXPECT_EQ(copyWith([&] {
                  m_copy.flags.useRop = true;
                  m_copy.rop = BltRopCode::Xor;
              }),
              (Pixels{0x00ff00ff, 0xffff00ff, 0xccff0033}));
}

} // namespace
