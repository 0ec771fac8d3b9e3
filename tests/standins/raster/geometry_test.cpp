// Clipping in homogeneous space (near and far planes, the guard band, clip and cull distances), depth clamp, and
// the points that the view volume keeps or drops.
#include "scene.h"

#include <gtest/gtest.h>

#include <set>

namespace {

std::set<int32_t> Columns(const Collect& sink)
{
    std::set<int32_t> columns;
    for (const auto& [pixel, count] : sink.covered)
        columns.insert(pixel.first);
    return columns;
}

std::set<int32_t> Range(int32_t first, int32_t end)
{
    std::set<int32_t> r;
    for (int32_t i = first; i < end; i++)
        r.insert(i);
    return r;
}

// The whole target as two triangles, z in clip space running from zLeft at x = 0 to zRight at x = 64 (w = 1).
std::vector<SceneVertex> Screen(double zLeft, double zRight)
{
    return {At(0, 0, zLeft),   At(64, 0, zRight),  At(0, 64, zLeft),
            At(64, 0, zRight), At(64, 64, zRight), At(0, 64, zLeft)};
}

TEST(RasterClipping, NearAndFarPlanesCutAtDepthZeroAndW)
{
    // z = x / 32 - 1: negative left of x = 32, so the near plane keeps columns 32 to 63.
    Collect nearSink;
    Draw(SceneState(), Screen(-1, 1), RasterTopology::TriangleList, nearSink);
    EXPECT_EQ(Columns(nearSink), Range(32, 64));
    EXPECT_FLOAT_EQ(nearSink.fragments.at({40, 7}).fragCoord[2], 40.5f / 32 - 1);
    for (const auto& [pixel, count] : nearSink.covered)
        ASSERT_EQ(count, 1);
    // z = x / 32: beyond w right of x = 32.
    Collect farSink;
    Draw(SceneState(), Screen(0, 2), RasterTopology::TriangleList, farSink);
    EXPECT_EQ(Columns(farSink), Range(0, 32));
}

TEST(RasterClipping, DepthClampKeepsWhatTheNearAndFarPlanesWouldCut)
{
    RasterGeometryState state = SceneState();
    state.depthClamp = true;
    state.depthMin = 0.25f;
    state.depthMax = 0.75f;
    Collect sink;
    Draw(state, Screen(-1, 1), RasterTopology::TriangleList, sink);
    EXPECT_EQ(Columns(sink), Range(0, 64));
    EXPECT_FLOAT_EQ(sink.fragments.at({0, 3}).fragCoord[2], 0.25f);  // -0.984375, clamped
    EXPECT_FLOAT_EQ(sink.fragments.at({32, 3}).fragCoord[2], 0.25f); // 0.015625, clamped
    EXPECT_FLOAT_EQ(sink.fragments.at({48, 3}).fragCoord[2], 48.5f / 32 - 1);
    EXPECT_FLOAT_EQ(sink.fragments.at({63, 3}).fragCoord[2], 0.75f);
}

// A triangle far larger than the guard band is cut to it; the pieces still cover each pixel once, and the values
// at each pixel are those of the whole triangle: here, perspective-correct from the vertices' own w.
TEST(RasterClipping, TheGuardBandCutsLargeTrianglesWithoutChangingTheirValues)
{
    const double x[3] = {-3000, 5000, -3000}, y[3] = {-3000, -3000, 5000}, w[3] = {1, 2, 4};
    const float f[3] = {0, 1, 2};
    for (const float band : {1.0f, 2.0f, 1000.0f}) {
        RasterGeometryState state = SceneState();
        state.guardBandX = state.guardBandY = band;
        Collect sink;
        std::vector<SceneVertex> v;
        for (int i = 0; i < 3; i++)
            v.push_back(At(x[i], y[i], 0.5, w[i], {f[i]}));
        Draw(state, v, RasterTopology::TriangleList, sink);
        ASSERT_EQ(sink.covered.size(), 64u * 64u) << band;
        for (const auto& [pixel, count] : sink.covered)
            ASSERT_EQ(count, 1);
        // The model: screen-space weights of the unclipped triangle, then Vulkan's perspective division.
        for (const auto& [px, py] : {std::pair{0, 0}, {63, 0}, {17, 40}, {63, 63}}) {
            const double sx = px + 0.5, sy = py + 0.5;
            const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
            const double l1 = ((sx - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (sy - y[0])) / area;
            const double l2 = ((x[1] - x[0]) * (sy - y[0]) - (sx - x[0]) * (y[1] - y[0])) / area;
            const double l0 = 1 - l1 - l2;
            const double expected =
                (l0 * f[0] / w[0] + l1 * f[1] / w[1] + l2 * f[2] / w[2]) / (l0 / w[0] + l1 / w[1] + l2 / w[2]);
            EXPECT_NEAR(sink.Varying(px, py, 0), expected, 1e-5) << band << " at " << px << ", " << py;
        }
    }
}

// A vertex behind the eye (w < 0): what is drawn is the part of the triangle in front, here all of the screen right
// of the line where w reaches 0 when the triangle is seen as a plane in clip space.
TEST(RasterClipping, AVertexBehindTheEyeIsClippedAway)
{
    // Clip-space vertices: x = -1..1 across, w falls from 1 at the left to -1 at the right edge's vertex.
    RasterGeometryState state = SceneState();
    state.guardBandX = state.guardBandY = 100;
    const std::vector<SceneVertex> v = {{{-1, -1, 0.5f, 1}}, {{-1, 1, 0.5f, 1}}, {{3, 0, -0.5f, -1}}};
    Collect sink;
    Draw(state, v, RasterTopology::TriangleList, sink);
    // Along the edge from (-1, -1, w 1) to (3, 0, w -1), w = 1 - 2t and x = -1 + 4t: the visible part has t < 1/2,
    // x / w = (-1 + 4t) / (1 - 2t), which passes 1 (the right edge) at t = 1/3. So every column from the left edge
    // up to the right edge is reached by some row, and nothing wraps round to the left.
    ASSERT_FALSE(sink.covered.empty());
    EXPECT_EQ(*Columns(sink).begin(), 0);
    EXPECT_EQ(*Columns(sink).rbegin(), 63);
    // Row 32 (y = 0 in the middle) spans the whole width: the point (x, 0) lies on the plane for every x / w >= -1.
    for (int32_t x = 0; x < 64; x++)
        EXPECT_TRUE(sink.covered.count({x, 32})) << x;
}

TEST(RasterClipping, ClipDistancesCutWhereTheyAreNegative)
{
    RasterGeometryState state = SceneState();
    state.clipDistances = 2;
    std::vector<SceneVertex> v = Screen(0.5, 0.5);
    for (SceneVertex& vertex : v) {
        const float x = vertex.position[0], y = vertex.position[1];
        vertex.clip = {x - 0.25f, y + 0.5f}; // kept where x >= 0.25 (window x >= 40) and y >= -0.5 (window y >= 16)
    }
    Collect sink;
    Draw(state, v, RasterTopology::TriangleList, sink);
    EXPECT_EQ(sink.covered.size(), size_t(24 * 48));
    EXPECT_EQ(Columns(sink), Range(40, 64));
    EXPECT_TRUE(sink.covered.count({40, 16}));
    EXPECT_FALSE(sink.covered.count({40, 15}));
    for (const auto& [pixel, count] : sink.covered)
        ASSERT_EQ(count, 1);
}

TEST(RasterClipping, CullDistancesDropAPrimitiveOnlyWhenAllItsVerticesAreOutsideOne)
{
    struct Case {
        std::vector<std::array<float, 2>> values; // two cull distances for each vertex
        bool drawn;
    };
    const Case cases[] = {
        {{{-1, 1}, {-2, 1}, {-0.5f, 1}}, false},
        {{{-1, 1}, {2, 1}, {-1, 1}}, true},
        {{{1, -1}, {-1, 1}, {1, 1}}, true},     // each is negative somewhere, neither everywhere
        {{{1, -1}, {1, -1}, {1, -0.0f}}, true}, // -0 is not negative
    };
    for (const Case& c : cases) {
        RasterGeometryState state = SceneState();
        state.cullDistances = 2;
        std::vector<SceneVertex> v = {At(4, 4), At(30, 4), At(4, 30)};
        for (int i = 0; i < 3; i++)
            v[i].cull = {c.values[i][0], c.values[i][1]};
        Collect sink;
        Draw(state, v, RasterTopology::TriangleList, sink);
        EXPECT_EQ(!sink.covered.empty(), c.drawn);
        if (c.drawn) {
            EXPECT_EQ(sink.covered.size(), 325u); // as if no distance were there
        }
    }
    // Without cull distances the same triangle covers row y (4 to 28) from column 4 to 32 - y: a sample on the
    // diagonal x + y = 34 lies on the triangle's right edge and is not covered. 25 + 24 + ... + 1 = 325.
    Collect plain;
    Draw(SceneState(), {At(4, 4), At(30, 4), At(4, 30)}, RasterTopology::TriangleList, plain);
    EXPECT_EQ(plain.covered.size(), 325u);
}

TEST(RasterClipping, PointsAreKeptOrDroppedByTheirVertexAgainstTheViewVolume)
{
    RasterGeometryState state = SceneState();
    state.guardBandX = state.guardBandY = 4;
    auto point = [](double x, double y, float size) {
        SceneVertex v = At(x, y);
        v.pointSize = size;
        return v;
    };
    Collect sink;
    // Beyond the right edge by a little, wide enough to reach into the target: dropped. Just inside: drawn, its
    // square [58.5, 68.5) x [35, 45) cut by the target's edge to columns 58 (its sample on the left edge) to 63.
    Draw(state, {point(64.5, 10, 10), point(63.5, 40, 10)}, RasterTopology::PointList, sink);
    EXPECT_EQ(Columns(sink), Range(58, 64));
    EXPECT_EQ(sink.covered.size(), size_t(6 * 10));
}

} // namespace
