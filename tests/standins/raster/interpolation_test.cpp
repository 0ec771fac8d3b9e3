// Interpolation of each kind, depth and 1 / w, depth bias, and the coverage and values of points and lines.
#include "scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using I = RasterInterpolation;

// A at window (0, 0) with w 1, B at (64, 0) with w 3, C at (0, 64) with w 1; the sample of pixel (31, 0) is
// (31.5, 0.5), whose screen-space weights are A 1 - 32 / 64 = 0.5, B 31.5 / 64, C 0.5 / 64.
TEST(RasterInterpolation, EachKindAtAPixelWorkedByHand)
{
    const double lA = 0.5, lB = 31.5 / 64, lC = 0.5 / 64;
    const float nan = std::bit_cast<float>(0x7fc01234u);
    // Varyings: f smooth, f no-perspective, a flat word.
    const std::vector<SceneVertex> v = {At(0, 0, 0.2, 1, {0, 0, 5}), At(64, 0, 0.8, 3, {1, 1, nan}),
                                        At(0, 64, 0.5, 1, {0, 0, 7})};
    for (const bool last : {false, true}) {
        RasterGeometryState state = SceneState();
        state.provokingLast = last;
        state.guardBandX = state.guardBandY = 2;
        Collect sink;
        Draw(state, v, RasterTopology::TriangleList, sink, {I::Smooth, I::NoPerspective, I::Flat});
        const Fragment& f = sink.fragments.at({31, 0});
        const double invW = lA / 1 + lB / 3 + lC / 1;
        EXPECT_NEAR(std::bit_cast<float>(f.varyings[0]), (lB / 3) / invW, 1e-6); // 0.2441860...
        EXPECT_NEAR(std::bit_cast<float>(f.varyings[1]), lB, 1e-6);
        EXPECT_EQ(f.varyings[2], std::bit_cast<uint32_t>(last ? 7.0f : 5.0f)); // A first, C last
        EXPECT_NEAR(f.fragCoord[2], lA * 0.2 + lB * 0.8 + lC * 0.5, 1e-6);     // depth: linear on the screen
        EXPECT_NEAR(f.fragCoord[3], invW, 1e-6);
        EXPECT_FLOAT_EQ(f.fragCoord[0], 31.5f);
        EXPECT_FLOAT_EQ(f.fragCoord[1], 0.5f);
    }
    // A flat word keeps its bits, NaN payload and all, from the provoking vertex (B first in this order).
    Collect sink;
    Draw(SceneState(), {v[1], v[2], v[0]}, RasterTopology::TriangleList, sink, {I::Smooth, I::NoPerspective, I::Flat});
    EXPECT_EQ(sink.fragments.at({31, 0}).varyings[2], 0x7fc01234u);
}

TEST(RasterInterpolation, FlatVaryingsOfStripsAndFansComeFromTheirProvokingVertex)
{
    // A strip of two triangles over the square (8, 8) - (24, 24); the flat value is the vertex's number.
    const std::vector<SceneVertex> v = {At(8, 8, 0.5, 1, {0}), At(24, 8, 0.5, 1, {1}), At(8, 24, 0.5, 1, {2}),
                                        At(24, 24, 0.5, 1, {3})};
    for (const bool last : {false, true}) {
        RasterGeometryState state = SceneState();
        state.provokingLast = last;
        Collect strip;
        Draw(state, v, RasterTopology::TriangleStrip, strip, {I::Flat});
        // Triangle 0 is (0, 1, 2) above the diagonal, triangle 1 is (1, 3, 2) below it.
        EXPECT_EQ(strip.Varying(9, 9, 0), last ? 2.0f : 0.0f);
        EXPECT_EQ(strip.Varying(22, 22, 0), last ? 3.0f : 1.0f);
        Collect fan;
        Draw(state, {v[0], v[1], v[3], v[2]}, RasterTopology::TriangleFan, fan, {I::Flat});
        // Fan triangles (1, 2, 0) and (2, 3, 0) of the order 0, 1, 3, 2: provoking 1 and 3 (first), 3 and 2 (last).
        EXPECT_EQ(fan.Varying(22, 9, 0), last ? 3.0f : 1.0f);
        EXPECT_EQ(fan.Varying(9, 22, 0), last ? 2.0f : 3.0f);
    }
}

// Bias = constant x r + slope x max(|dz/dx|, |dz/dy|), then the clamp. Here z = x / 64 on the screen.
TEST(RasterInterpolation, DepthBiasAsVulkanDefinesIt)
{
    const std::vector<SceneVertex> v = {At(0, 0, 0), At(64, 0, 1), At(0, 64, 0)};
    struct Case {
        uint32_t unormBits;
        float constant, slope, clamp;
        double bias;
    };
    const double r24 = std::ldexp(1.0, -24), r16 = std::ldexp(1.0, -16);
    const Case cases[] = {
        {24, 3, 0, 0, 3 * r24},
        {16, 3, 0, 0, 3 * r16},
        {24, 0, 2, 0, 2.0 / 64},
        {24, 3, 2, 0, 3 * r24 + 2.0 / 64},
        {24, 3, 2, 0.01f, 0.01f},               // a positive clamp caps it
        {24, 3, 2, -0.01f, 3 * r24 + 2.0 / 64}, // a negative clamp only limits a negative bias
        {24, -3, 0, -1e-7f, -1e-7f},
    };
    for (const Case& c : cases) {
        RasterGeometryState state = SceneState();
        state.depthUnormBits = c.unormBits;
        state.depthBias = {true, c.constant, c.slope, c.clamp};
        Collect sink;
        Draw(state, v, RasterTopology::TriangleList, sink);
        EXPECT_NEAR(sink.fragments.at({20, 10}).fragCoord[2], 20.5 / 64 + c.bias, 1e-7) << c.constant << " " << c.slope;
    }
    // A float target: r = 2^(e - 23) for the largest exponent e of the primitive's depths; here z lies in
    // [0.25, 0.3125], e = -2, so r = 2^-25, which is one unit in the last place of every depth in the triangle.
    RasterGeometryState state = SceneState();
    state.depthBias = {true, 1, 0, 0};
    Collect sink;
    Draw(state, {At(0, 0, 0.25), At(64, 0, 0.3125), At(0, 64, 0.25)}, RasterTopology::TriangleList, sink);
    const float z = float(0.25 + 20.5 / 64 * 0.0625);
    EXPECT_EQ(sink.fragments.at({20, 10}).fragCoord[2], std::nextafter(z, 1.0f));
    // Off, or for a line, no bias.
    state.depthBias = {false, 100, 100, 0};
    Collect off;
    Draw(state, {At(0, 0, 0.25), At(64, 0, 0.3125), At(0, 64, 0.25)}, RasterTopology::TriangleList, off);
    EXPECT_EQ(off.fragments.at({20, 10}).fragCoord[2], z);
}

std::set<std::pair<int32_t, int32_t>> Pixels(const Collect& sink)
{
    std::set<std::pair<int32_t, int32_t>> pixels;
    for (const auto& [pixel, count] : sink.covered)
        pixels.insert(pixel);
    return pixels;
}

std::set<std::pair<int32_t, int32_t>> Square(int32_t x0, int32_t y0, int32_t side)
{
    std::set<std::pair<int32_t, int32_t>> pixels;
    for (int32_t y = y0; y < y0 + side; y++)
        for (int32_t x = x0; x < x0 + side; x++)
            pixels.insert({x, y});
    return pixels;
}

TEST(RasterPoints, SquaresOfTheirSizeWithPointCoord)
{
    struct Case {
        double x, y;
        float size;
        int32_t x0, y0, side;
    };
    // The square [x - s/2, x + s/2) x [y - s/2, y + s/2): samples on its left and top edges are in it.
    const Case cases[] = {
        {10, 10, 2, 9, 9, 2}, {10.5, 10.5, 3, 9, 9, 3},   {10.5, 10.5, 1, 10, 10, 1},
        {10, 10, 1, 9, 9, 1}, {10.25, 10.75, 4, 8, 9, 4}, {20, 20, 100, 18, 18, 4}, // clamped to the largest size, 4
    };
    for (const Case& c : cases) {
        RasterGeometryState state = SceneState();
        state.pointSizeMax = 4;
        SceneVertex v = At(c.x, c.y, 0.5, 2, {7});
        v.pointSize = c.size;
        Collect sink;
        Draw(state, {v}, RasterTopology::PointList, sink);
        EXPECT_EQ(Pixels(sink), Square(c.x0, c.y0, c.side)) << c.x << ", " << c.y << " size " << c.size;
        EXPECT_EQ(sink.Varying(c.x0, c.y0, 0), 7.0f);
        EXPECT_TRUE(sink.fragments.at({c.x0, c.y0}).front);
    }
    // PointCoord: 1/2 + (pixel centre - point centre) / size, s along x and t along y.
    SceneVertex v = At(10, 12, 0.5, 1);
    v.pointSize = 2;
    Collect sink;
    Draw(SceneState(), {v}, RasterTopology::PointList, sink);
    EXPECT_EQ(sink.fragments.at({9, 11}).pointCoord, (std::array<float, 2>{0.25f, 0.25f}));
    EXPECT_EQ(sink.fragments.at({10, 11}).pointCoord, (std::array<float, 2>{0.75f, 0.25f}));
    EXPECT_EQ(sink.fragments.at({9, 12}).pointCoord, (std::array<float, 2>{0.25f, 0.75f}));
}

TEST(RasterLines, RectanglesOfWidthOneAboutTheSegment)
{
    // Horizontal from x 2.5 to 8.5 on the row centre 5.5: samples 2.5 (on the left end) to 7.5 (8.5 is on the right
    // end, out). Either direction gives the same rectangle.
    for (const bool reversed : {false, true}) {
        std::vector<SceneVertex> v = {At(2.5, 5.5), At(8.5, 5.5)};
        if (reversed) std::swap(v[0], v[1]);
        Collect sink;
        Draw(SceneState(), v, RasterTopology::LineList, sink);
        std::set<std::pair<int32_t, int32_t>> row;
        for (int32_t x = 2; x < 8; x++)
            row.insert({x, 5});
        EXPECT_EQ(Pixels(sink), row) << reversed;
    }
    // A diagonal against the model: the sample within 1/2 of the segment, between its ends. Samples within 0.07 of
    // the rectangle's edges are left out (the corners are snapped to the sub-pixel grid).
    const double ax = 3.3, ay = 2.1, bx = 52.7, by = 37.2;
    Collect sink;
    Draw(SceneState(), {At(ax, ay), At(bx, by)}, RasterTopology::LineStrip, sink);
    const double dx = bx - ax, dy = by - ay, length = std::hypot(dx, dy);
    int checked = 0;
    for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x < 64; x++) {
            const double px = x + 0.5 - ax, py = y + 0.5 - ay;
            const double across = std::fabs(px * dy - py * dx) / length, along = (px * dx + py * dy) / length;
            const double margin = std::min({std::fabs(across - 0.5), std::fabs(along), std::fabs(along - length)});
            if (margin < 0.07) continue;
            const bool inside = across < 0.5 && along > 0 && along < length;
            EXPECT_EQ(sink.covered.count({x, y}) == 1, inside) << x << ", " << y;
            checked++;
        }
    EXPECT_GT(checked, 4000);
}

TEST(RasterLines, ValuesAlongTheSegmentAndClipping)
{
    // From (2.5, 5.5) with w 1 to (8.5, 5.5) with w 3: at pixel 5, t = 3 / 6, perspective-correct
    // (0.5 / 3) / (0.5 + 0.5 / 3) = 0.25, no-perspective 0.5; depth linear on the screen, 0.5 x 0.2 + 0.5 x 0.6.
    Collect sink;
    Draw(SceneState(), {At(2.5, 5.5, 0.2, 1, {0, 0}), At(8.5, 5.5, 0.6, 3, {1, 1})}, RasterTopology::LineList, sink,
         {I::Smooth, I::NoPerspective});
    EXPECT_NEAR(sink.Varying(5, 5, 0), 0.25, 1e-6);
    EXPECT_NEAR(sink.Varying(5, 5, 1), 0.5, 1e-6);
    EXPECT_NEAR(sink.fragments.at({5, 5}).fragCoord[2], 0.4, 1e-6);
    // A line far beyond both sides is cut to the target; the value x / 64 stays where it was.
    Collect wide;
    Draw(SceneState(), {At(-100, 20.5, 0.5, 1, {-100.0f / 64}), At(164, 20.5, 0.5, 1, {164.0f / 64})},
         RasterTopology::LineList, wide);
    EXPECT_EQ(wide.covered.size(), 64u);
    EXPECT_NEAR(wide.Varying(10, 20, 0), 10.5 / 64, 1e-6);
}

TEST(RasterPolygonModes, EdgesAsLinesAndVerticesAsPoints)
{
    const std::vector<SceneVertex> v = {At(4.5, 4.5), At(20.5, 4.5), At(4.5, 20.5)};
    RasterGeometryState state = SceneState();
    state.polygonMode = RasterPolygonMode::Line;
    Collect lines;
    Draw(state, v, RasterTopology::TriangleList, lines);
    for (int32_t x = 4; x < 20; x++)
        EXPECT_TRUE(lines.covered.count({x, 4})) << x; // the top edge, its right end out
    EXPECT_FALSE(lines.covered.count({10, 10}));       // the inside is not drawn
    state.polygonMode = RasterPolygonMode::Point;
    Collect points;
    Draw(state, v, RasterTopology::TriangleList, points);
    EXPECT_EQ(Pixels(points), (std::set<std::pair<int32_t, int32_t>>{{4, 4}, {20, 4}, {4, 20}}));
    // Culling still applies, by the triangle's area: (4.5, 4.5), (20.5, 4.5), (4.5, 20.5) is back-facing.
    state.cullBack = true;
    Collect culled;
    Draw(state, v, RasterTopology::TriangleList, culled);
    EXPECT_TRUE(culled.covered.empty());
}

} // namespace
