// Primitive assembly: Vulkan's vertex order and provoking vertex for each topology, and primitive restart.
#include <raster.h>

#include <gtest/gtest.h>

namespace {

using T = RasterTopology;

// Each primitive as its vertices followed by its provoking vertex.
std::vector<std::vector<uint32_t>> Assemble(T topology, std::vector<uint32_t> indices,
                                            std::optional<uint32_t> restart = std::nullopt, bool last = false)
{
    std::vector<std::vector<uint32_t>> out;
    for (const RasterPrimitive& p : RasterAssemble(topology, indices, restart, last)) {
        std::vector<uint32_t> v(p.vertices.begin(), p.vertices.begin() + p.count);
        v.push_back(p.provoking);
        out.push_back(v);
    }
    return out;
}

TEST(RasterAssembly, TopologiesOrderVerticesAsVulkanDoes)
{
    // Vertex values 10, 11, ... so that a vertex's place and its value differ.
    const std::vector<uint32_t> v = {10, 11, 12, 13, 14, 15, 16, 17};
    struct Case {
        T topology;
        size_t count;
        std::vector<std::vector<uint32_t>> first, last;
    };
    const Case cases[] = {
        {T::PointList, 2, {{10, 10}, {11, 11}}, {{10, 10}, {11, 11}}},
        {T::LineList, 5, {{10, 11, 10}, {12, 13, 12}}, {{10, 11, 11}, {12, 13, 13}}},
        {T::LineStrip, 3, {{10, 11, 10}, {11, 12, 11}}, {{10, 11, 11}, {11, 12, 12}}},
        {T::TriangleList, 7, {{10, 11, 12, 10}, {13, 14, 15, 13}}, {{10, 11, 12, 12}, {13, 14, 15, 15}}},
        // Strip triangle i: (i, i + 1 + i % 2, i + 2 - i % 2).
        {T::TriangleStrip,
         5,
         {{10, 11, 12, 10}, {11, 13, 12, 11}, {12, 13, 14, 12}},
         {{10, 11, 12, 12}, {11, 13, 12, 13}, {12, 13, 14, 14}}},
        // Fan triangle i: (i + 1, i + 2, 0).
        {T::TriangleFan, 4, {{11, 12, 10, 11}, {12, 13, 10, 12}}, {{11, 12, 10, 12}, {12, 13, 10, 13}}},
        {T::LineListWithAdjacency, 8, {{11, 12, 11}, {15, 16, 15}}, {{11, 12, 12}, {15, 16, 16}}},
        {T::LineStripWithAdjacency, 5, {{11, 12, 11}, {12, 13, 12}}, {{11, 12, 12}, {12, 13, 13}}},
        {T::TriangleListWithAdjacency, 7, {{10, 12, 14, 10}}, {{10, 12, 14, 14}}},
        // Strip with adjacency: even i (2i, 2i + 2, 2i + 4), odd i (2i + 2, 2i, 2i + 4).
        {T::TriangleStripWithAdjacency, 8, {{10, 12, 14, 10}, {14, 12, 16, 12}}, {{10, 12, 14, 14}, {14, 12, 16, 16}}},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> indices(v.begin(), v.begin() + c.count);
        EXPECT_EQ(Assemble(c.topology, indices), c.first) << int(c.topology);
        EXPECT_EQ(Assemble(c.topology, indices, std::nullopt, true), c.last) << int(c.topology);
    }
}

TEST(RasterAssembly, RestartCutsStripsAndFans)
{
    constexpr uint32_t R = 0xffff;
    // A strip restarts its parity; a fan takes a new centre; a list drops the partial primitive before the cut.
    EXPECT_EQ(Assemble(T::TriangleStrip, {0, 1, 2, 3, R, 4, 5, 6, 7}, R),
              (std::vector<std::vector<uint32_t>>{{0, 1, 2, 0}, {1, 3, 2, 1}, {4, 5, 6, 4}, {5, 7, 6, 5}}));
    EXPECT_EQ(Assemble(T::TriangleFan, {0, 1, 2, R, 3, 4, 5, 6}, R),
              (std::vector<std::vector<uint32_t>>{{1, 2, 0, 1}, {4, 5, 3, 4}, {5, 6, 3, 5}}));
    EXPECT_EQ(Assemble(T::LineStrip, {0, 1, R, R, 2, R, 3, 4}, R),
              (std::vector<std::vector<uint32_t>>{{0, 1, 0}, {3, 4, 3}}));
    EXPECT_EQ(Assemble(T::TriangleList, {0, 1, R, 2, 3, 4}, R), (std::vector<std::vector<uint32_t>>{{2, 3, 4, 2}}));
    // Without restart the value is an ordinary vertex; another restart value leaves 0xffff alone.
    EXPECT_EQ(Assemble(T::LineStrip, {0, R, 1}).size(), 2u);
    EXPECT_EQ(Assemble(T::LineStrip, {0, R, 1}, 0xffffffffu).size(), 2u);
    // Primitive numbers count on across a cut.
    const std::vector<RasterPrimitive> p =
        RasterAssemble(T::TriangleStrip, std::vector<uint32_t>{0, 1, 2, R, 3, 4, 5}, R);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].id, 1u);
}

} // namespace
