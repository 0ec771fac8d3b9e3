// Coverage of triangles against a brute-force model of Vulkan's rules in double precision: positions snapped to the
// sub-pixel grid, samples at pixel centres, and the top-left rule told from where the third vertex lies.
#include "scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

struct Point {
    double x, y;
};

double Snap(double v, int bits) { return std::floor(v * double(1 << bits) + 0.5) / double(1 << bits); }

// Whether sample s is covered by triangle a, b, c (already snapped), in the model's own terms: on the same side of
// each edge as the opposite vertex, or on the edge when that edge is a top edge (horizontal, the triangle below it)
// or a left edge (the triangle to its right).
bool ModelCovers(Point a, Point b, Point c, Point s)
{
    auto side = [](Point p, Point q, Point r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
    if (side(a, b, c) == 0) return false;
    const Point v[3] = {a, b, c};
    for (int i = 0; i < 3; i++) {
        const Point p = v[i], q = v[(i + 1) % 3], r = v[(i + 2) % 3];
        const double sv = side(p, q, s), rv = side(p, q, r);
        if (sv != 0) {
            if ((sv > 0) != (rv > 0)) return false;
            continue;
        }
        bool topLeft;
        if (p.y == q.y)
            topLeft = r.y > p.y;
        else
            topLeft = r.x > p.x + (r.y - p.y) * (q.x - p.x) / (q.y - p.y);
        if (!topLeft) return false;
    }
    return true;
}

std::map<std::pair<int32_t, int32_t>, int> ModelCoverage(const std::vector<Point>& triangles, int bits, RasterRect rect)
{
    std::map<std::pair<int32_t, int32_t>, int> covered;
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        Point v[3];
        for (int i = 0; i < 3; i++)
            v[i] = {Snap(triangles[t + i].x, bits), Snap(triangles[t + i].y, bits)};
        for (int32_t y = rect.y0; y < rect.y1; y++)
            for (int32_t x = rect.x0; x < rect.x1; x++)
                if (ModelCovers(v[0], v[1], v[2], {x + 0.5, y + 0.5})) covered[{x, y}]++;
    }
    return covered;
}

std::vector<SceneVertex> Vertices(const std::vector<Point>& points)
{
    std::vector<SceneVertex> vertices;
    for (const Point& p : points)
        vertices.push_back(At(p.x, p.y));
    return vertices;
}

// Random triangles of both windings, many with corners on pixel centres or half-pixel lines so that edges meet
// samples exactly, at 4 and 8 sub-pixel bits.
TEST(RasterCoverage, AgreesWithTheModelOfTheTopLeftRule)
{
    std::mt19937 random(32);
    for (const int bits : {4, 8}) {
        std::vector<Point> points;
        for (int t = 0; t < 400; t++) {
            for (int i = 0; i < 3; i++) {
                const int kind = int(random() % 3);
                std::uniform_real_distribution<double> any(-8.0, 72.0);
                const double step = kind == 0 ? 0.5 : kind == 1 ? 1.0 / 16 : 1.0 / 256;
                points.push_back({std::round(any(random) / step) * step, std::round(any(random) / step) * step});
            }
            // Some with a horizontal or vertical edge through samples.
            if (t % 5 == 0) points[points.size() - 2].y = points[points.size() - 3].y;
            if (t % 7 == 0) points[points.size() - 1].x = points[points.size() - 3].x;
        }
        RasterGeometryState state = SceneState();
        state.subPixelBits = uint32_t(bits);
        state.guardBandX = state.guardBandY = 4;
        for (size_t t = 0; t < points.size(); t += 3) {
            const std::vector<Point> one(points.begin() + t, points.begin() + t + 3);
            Collect sink;
            Draw(state, Vertices(one), RasterTopology::TriangleList, sink);
            ASSERT_EQ(sink.covered, ModelCoverage(one, bits, state.scissor))
                << "triangle " << t / 3 << " at " << bits << " bits: (" << one[0].x << ", " << one[0].y << ") ("
                << one[1].x << ", " << one[1].y << ") (" << one[2].x << ", " << one[2].y << ")";
        }
    }
}

// A fan about a point, closed, covers every pixel of the target exactly once; so does a jittered mesh of triangle
// pairs: no sample on a shared edge or vertex is lost or drawn twice.
TEST(RasterCoverage, SharedEdgesAreCoveredOnce)
{
    const RasterGeometryState state = [] {
        RasterGeometryState s = SceneState();
        s.guardBandX = s.guardBandY = 8;
        return s;
    }();
    {
        std::vector<Point> fan = {{20.5, 30.5}}; // the centre on a sample
        for (int i = 0; i <= 24; i++) {
            const double angle = 2 * M_PI * (i % 24) / 24;
            fan.push_back({20.5 + 100 * std::cos(angle), 30.5 + 100 * std::sin(angle)});
        }
        Collect sink;
        Draw(state, Vertices(fan), RasterTopology::TriangleFan, sink);
        EXPECT_EQ(sink.covered.size(), 64u * 64u);
        for (const auto& [pixel, count] : sink.covered)
            ASSERT_EQ(count, 1) << pixel.first << ", " << pixel.second;
    }
    {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> jitter(-4, 4);
        Point grid[9][9];
        for (int j = 0; j < 9; j++)
            for (int i = 0; i < 9; i++) {
                const bool border = i == 0 || j == 0 || i == 8 || j == 8;
                grid[j][i] = {-2 + i * 8.5 + (border ? 0 : jitter(random) * 0.5),
                              -2 + j * 8.5 + (border ? 0 : jitter(random) * 0.5)};
            }
        std::vector<Point> mesh;
        for (int j = 0; j < 8; j++)
            for (int i = 0; i < 8; i++) {
                const Point a = grid[j][i], b = grid[j][i + 1], c = grid[j + 1][i], d = grid[j + 1][i + 1];
                mesh.insert(mesh.end(), {a, b, d, a, d, c});
            }
        Collect sink;
        Draw(state, Vertices(mesh), RasterTopology::TriangleList, sink);
        EXPECT_EQ(sink.covered.size(), 64u * 64u);
        for (const auto& [pixel, count] : sink.covered)
            ASSERT_EQ(count, 1) << pixel.first << ", " << pixel.second;
    }
}

TEST(RasterCoverage, ZeroAreaTrianglesDrawNothing)
{
    // Collinear corners, a repeated corner, and a sliver that snapping to 4 bits flattens.
    const std::vector<Point> cases = {{2.5, 2.5}, {10.5, 10.5}, {20.5, 20.5}, {5.5, 5.5},  {5.5, 5.5},
                                      {30, 9},    {1.5, 1.5},   {40.5, 1.51}, {60.5, 1.52}};
    Collect sink;
    const RasterDrawResult result = Draw(SceneState(), Vertices(cases), RasterTopology::TriangleList, sink);
    EXPECT_TRUE(sink.covered.empty());
    EXPECT_EQ(result.primitives, 0u);
}

// Vulkan's area a = -1/2 sum (x_i y_i+1 - x_i+1 y_i) in framebuffer coordinates (y down). For (4, 4), (20, 4),
// (4, 20), which runs clockwise as the screen shows it, the sum is (16 - 80) + (400 - 16) + (16 - 80) = 256, so
// a = -128: back-facing with a counter-clockwise front face, front-facing with a clockwise one.
TEST(RasterCoverage, FacingAndCullingFollowTheSignedArea)
{
    const std::vector<Point> screenClockwise = {{4, 4}, {20, 4}, {4, 20}};
    const std::vector<Point> screenAnticlockwise = {{4, 4}, {4, 20}, {20, 4}};
    struct Case {
        bool frontClockwise, cullFront, cullBack;
        int cwFront, acwFront; // 1 front, 0 back, -1 culled
    };
    const Case cases[] = {
        {false, false, false, 0, 1}, {true, false, false, 1, 0}, {false, true, false, 0, -1},
        {false, false, true, -1, 1}, {true, false, true, 1, -1}, {false, true, true, -1, -1},
    };
    for (const Case& c : cases) {
        RasterGeometryState state = SceneState();
        state.frontClockwise = c.frontClockwise;
        state.cullFront = c.cullFront;
        state.cullBack = c.cullBack;
        for (const auto& [points, expected] :
             {std::pair{screenClockwise, c.cwFront}, {screenAnticlockwise, c.acwFront}}) {
            Collect sink;
            Draw(state, Vertices(points), RasterTopology::TriangleList, sink);
            if (expected < 0) {
                EXPECT_TRUE(sink.covered.empty());
                continue;
            }
            ASSERT_FALSE(sink.covered.empty());
            EXPECT_EQ(sink.fragments.begin()->second.front, expected == 1)
                << c.frontClockwise << c.cullFront << c.cullBack;
        }
    }
}

TEST(RasterCoverage, ScissorAndWindowBoundTheFragments)
{
    RasterGeometryState state = SceneState();
    state.scissor = {5, 6, 40, 50};
    state.window = {16, 0, 48, 32}; // a bin
    Collect sink;
    Draw(state, Vertices({{-10, -10}, {100, -10}, {-10, 100}, {100, -10}, {100, 100}, {-10, 100}}),
         RasterTopology::TriangleList, sink);
    EXPECT_EQ(sink.covered.size(), size_t((40 - 16) * (32 - 6)));
    for (const auto& [pixel, count] : sink.covered) {
        EXPECT_TRUE(pixel.first >= 16 && pixel.first < 40 && pixel.second >= 6 && pixel.second < 32);
        EXPECT_EQ(count, 1);
    }
}

// Quads lie on even coordinates; lanes outside the triangle carry values of the same planes.
TEST(RasterCoverage, QuadsCarryHelperLanesOnTheSamePlane)
{
    Collect sink;
    // The varying is x in window coordinates, w = 1, so every lane's value is its own x + 0.5.
    Draw(SceneState(), {At(3.0, 3.0, 0.5, 1, {3}), At(13.0, 3.0, 0.5, 1, {13}), At(3.0, 13.0, 0.5, 1, {3})},
         RasterTopology::TriangleList, sink);
    ASSERT_FALSE(sink.helpers.empty());
    for (const auto& [pixel, f] : sink.helpers) {
        EXPECT_FALSE(sink.covered.count(pixel));
        EXPECT_NEAR(std::bit_cast<float>(f.varyings[0]), pixel.first + 0.5f, 1e-4)
            << pixel.first << ", " << pixel.second;
        EXPECT_FLOAT_EQ(f.fragCoord[0], pixel.first + 0.5f);
    }
    for (const auto& [pixel, f] : sink.fragments)
        EXPECT_NEAR(std::bit_cast<float>(f.varyings[0]), pixel.first + 0.5f, 1e-4);
}

} // namespace
