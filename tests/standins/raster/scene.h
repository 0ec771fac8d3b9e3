// Scenes for the rasteriser's tests: vertices given in window coordinates (or clip space), and a sink that keeps every
// covered fragment.
#pragma once

#include <raster.h>

#include <bit>
#include <map>
#include <utility>
#include <vector>

// Lets a test place vertices by pixel and look up what was drawn by pixel. SceneState sets the
// mapping and At inverts it, so both need the same size. Draw flattens the vertices into arrays,
// assembles primitives and rasterises them into a Collect. Collect never clears its maps, so
// counts add up over draws that share one.
struct SceneVertex {
    std::array<float, 4> position; // clip space
    std::vector<float> varyings;
    float pointSize = 1;
    std::vector<float> clip, cull;
};

// A 64 x 64 target with the viewport mapping x and y of -1..1 onto it, depth 0..1.
inline RasterGeometryState SceneState(int32_t size = 64)
{
    RasterGeometryState s;
    const float half = float(size) / 2;
    // For size 64, half is 32: x = -1 lands on 0 and x = 1 on 64. y maps the same way, with no
    // flip.
    s.viewport = {half, half, half, half, 1, 0};
    s.scissor = {0, 0, size, size};
    s.window = {0, 0, size, size};
    return s;
}

// A vertex at window (x, y) for SceneState(size), with clip w (the clip position scaled by it).
inline SceneVertex At(double x, double y, double z = 0.5, double w = 1, std::vector<float> varyings = {},
                      int32_t size = 64)
{
    const double half = double(size) / 2;
    // Multiplying by w cancels the perspective divide. With size 64, x = 48 and w = 2 give clip x
    // 1, which divides to 0.5 and maps back to 48.
    return {{float((x - half) / half * w), float((y - half) / half * w), float(z * w), float(w)}, std::move(varyings)};
}

struct Fragment {
    std::array<float, 4> fragCoord;
    std::array<float, 2> pointCoord;
    std::vector<uint32_t> varyings;
    bool front = true;
    uint32_t primitive = 0;
};

class Collect : public RasterFragmentSink {
public:
    void Fragments(const RasterQuads& q) override
    {
        // Words per fragment, at four lanes a quad: 24 words over 2 quads give 3. The test for
        // empty avoids dividing by zero.
        const size_t n = q.quads.empty() ? 0 : q.varyings.size() / (4 * q.quads.size());
        for (size_t i = 0; i < q.quads.size(); i++) {
            const RasterQuad& quad = q.quads[i];
            for (uint32_t l = 0; l < 4; l++) {
                // Bit 0 of the lane steps x and bit 1 steps y, so lane 3 is (x + 1, y + 1).
                const std::pair<int32_t, int32_t> pixel{quad.x + int32_t(l & 1), quad.y + int32_t(l >> 1)};
                Fragment f{quad.fragCoord[l],
                           quad.pointCoord[l],
                           {q.varyings.begin() + (i * 4 + l) * n, q.varyings.begin() + (i * 4 + l + 1) * n},
                           q.frontFacing,
                           q.primitive->id};
                if (quad.coverage & (1u << l)) {
                    // An overlap raises the count, while fragments keeps only the latest one.
                    covered[pixel]++;
                    fragments[pixel] = f;
                } else {
                    // Uncovered lanes stay apart, so they never count as coverage.
                    helpers[pixel] = f;
                }
            }
        }
    }

    float Varying(int32_t x, int32_t y, size_t c) const
    {
        // Throws for a pixel that was never covered; c is not checked.
        return std::bit_cast<float>(fragments.at({x, y}).varyings[c]);
    }

    std::map<std::pair<int32_t, int32_t>, int> covered;
    std::map<std::pair<int32_t, int32_t>, Fragment> fragments, helpers;
};

// Draws the primitives of a topology over the vertices (indices 0..n-1 unless given).
inline RasterDrawResult Draw(const RasterGeometryState& state, const std::vector<SceneVertex>& vertices,
                             RasterTopology topology, Collect& sink,
                             std::vector<RasterInterpolation> interpolation = {}, std::vector<uint32_t> indices = {})
{
    std::vector<float> positions, sizes, clip, cull;
    std::vector<uint32_t> varyings;
    if (interpolation.empty() && !vertices.empty())
        interpolation.assign(vertices[0].varyings.size(), RasterInterpolation::Smooth);
    // Values are joined without lengths, so vertices must agree in how many varyings, clip and
    // cull values they carry.
    for (const SceneVertex& v : vertices) {
        positions.insert(positions.end(), v.position.begin(), v.position.end());
        sizes.push_back(v.pointSize);
        clip.insert(clip.end(), v.clip.begin(), v.clip.end());
        cull.insert(cull.end(), v.cull.begin(), v.cull.end());
        for (const float f : v.varyings)
            varyings.push_back(std::bit_cast<uint32_t>(f));
    }
    if (indices.empty())
        for (uint32_t i = 0; i < vertices.size(); i++)
            indices.push_back(i);
    const std::vector<RasterPrimitive> primitives =
        RasterAssemble(topology, indices, std::nullopt, state.provokingLast);
    const RasterVertices in{positions, sizes, clip, cull, varyings, interpolation};
    return RasterDraw(state, in, primitives, sink);
}
