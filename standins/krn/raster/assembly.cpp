// Primitive assembly: the vertices of each primitive of a topology, and its provoking vertex, as Vulkan orders them.
#include "raster.h"

namespace {

// The primitives of one run of indices between restarts.
void AssembleRun(RasterTopology topology, std::span<const uint32_t> v, bool last, uint32_t& id,
                 std::vector<RasterPrimitive>& out)
{
    using T = RasterTopology;
    // The bounds below have the form i + k < n rather than i < n - k, because n is unsigned and a
    // run shorter than k would wrap. Vertices left over at the end are dropped: 8 indices in a
    // triangle list give 2 triangles.
    const size_t n = v.size();
    // The caller names both candidates for the provoking vertex as index values, since they need
    // not stand first or last in the primitive.
    auto add = [&](std::initializer_list<uint32_t> vertices, uint32_t first, uint32_t final) {
        RasterPrimitive p;
        for (const uint32_t vertex : vertices)
            p.vertices[p.count++] = vertex;
        p.provoking = last ? final : first;
        // The id is the caller's variable, so numbering goes on from run to run across restarts.
        p.id = id++;
        out.push_back(p);
    };
    switch (topology) {
    case T::PointList:
        for (size_t i = 0; i < n; i++)
            add({v[i]}, v[i], v[i]);
        break;
    case T::LineList:
        for (size_t i = 0; i + 1 < n; i += 2)
            add({v[i], v[i + 1]}, v[i], v[i + 1]);
        break;
    case T::LineStrip:
        for (size_t i = 0; i + 1 < n; i++)
            add({v[i], v[i + 1]}, v[i], v[i + 1]);
        break;
    case T::TriangleList:
        for (size_t i = 0; i + 2 < n; i += 3)
            add({v[i], v[i + 1], v[i + 2]}, v[i], v[i + 2]);
        break;
    case T::TriangleStrip:
        // Triangle i is (i, i + 1 + i % 2, i + 2 - i % 2): every other one reversed, so that all keep one winding.
        for (size_t i = 0; i + 2 < n; i++) {
            // For triangle 1 of the strip 0 1 2 3 this gives (1, 3, 2). Its last vertex by
            // Vulkan's order is still 3, now in the middle.
            const size_t odd = i % 2;
            add({v[i], v[i + 1 + odd], v[i + 2 - odd]}, v[i], v[i + 2]);
        }
        break;
    case T::TriangleFan:
        // Five vertices give (1, 2, 0), (2, 3, 0) and (3, 4, 0); the hub, vertex 0, is never the
        // provoking one.
        for (size_t i = 0; i + 2 < n; i++)
            add({v[i + 1], v[i + 2], v[0]}, v[i + 1], v[i + 2]);
        break;
    case T::LineListWithAdjacency:
        // The outer two of each four are neighbours for a geometry stage and are left out.
        for (size_t i = 0; i + 3 < n; i += 4)
            add({v[i + 1], v[i + 2]}, v[i + 1], v[i + 2]);
        break;
    case T::LineStripWithAdjacency:
        for (size_t i = 0; i + 3 < n; i++)
            add({v[i + 1], v[i + 2]}, v[i + 1], v[i + 2]);
        break;
    case T::TriangleListWithAdjacency:
        // The corners are at the even places, the neighbours at the odd ones.
        for (size_t i = 0; i + 5 < n; i += 6)
            add({v[i], v[i + 2], v[i + 4]}, v[i], v[i + 4]);
        break;
    case T::TriangleStripWithAdjacency:
        // Corners are two apart and a triangle needs six indices from its start, so 8 indices give
        // 2 triangles: (0, 2, 4) and (4, 2, 6), the second reversed to keep the winding.
        for (size_t i = 0; 2 * i + 6 <= n; i++) {
            if (i % 2 == 0)
                add({v[2 * i], v[2 * i + 2], v[2 * i + 4]}, v[2 * i], v[2 * i + 4]);
            else
                add({v[2 * i + 2], v[2 * i], v[2 * i + 4]}, v[2 * i], v[2 * i + 4]);
        }
        break;
    }
}

} // namespace

std::vector<RasterPrimitive> RasterAssemble(RasterTopology topology, std::span<const uint32_t> indices,
                                            std::optional<uint32_t> restart, bool provokingLast)
{
    std::vector<RasterPrimitive> primitives;
    uint32_t id = 0;
    size_t start = 0;
    // The loop takes one step past the end to close the last run. With R as the restart index, 0 1
    // 2 R 3 4 5 gives the runs 0 1 2 and 3 4 5. Two restarts in a row give an empty run, which
    // adds nothing.
    for (size_t i = 0; i <= indices.size(); i++) {
        if (i < indices.size() && !(restart && indices[i] == *restart)) continue;
        AssembleRun(topology, indices.subspan(start, i - start), provokingLast, id, primitives);
        start = i + 1;
    }
    return primitives;
}
