// The stand-in GPU's rasteriser: the coverage and interpolation of a 256 x 256 target's two triangles, with four
// perspective-correct varyings.
#include <benchmark/benchmark.h>
#include <raster.h>

#include <bit>

namespace {

class Sum : public RasterFragmentSink {
public:
    // Adds up how many varying words arrive, not their values, so the sink itself costs next to
    // nothing.
    void Fragments(const RasterQuads& quads) override { words += quads.varyings.size(); }
    uint64_t words = 0;
};

void RasteriseScreen(benchmark::State& state)
{
    RasterGeometryState geometry;
    geometry.viewport = {128, 128, 128, 128, 1, 0};
    geometry.scissor = geometry.window = {0, 0, 256, 256};
    // Four clip-space vertices of x, y, z and w. Divided by w they are the corners of the whole
    // target: (2, -2) with a w of 2 lands on (1, -1). The differing w values make perspective
    // correction matter.
    const std::vector<float> positions = {-1, -1, 0.2f, 1, 2, -2, 0.4f, 2, -1, 1, 0.2f, 1, 2, 2, 0.8f, 2};
    std::vector<uint32_t> varyings;
    // Each vertex gets four consecutive floats, stored as their bits: vertex 1 has 4, 5, 6 and 7.
    for (int v = 0; v < 4; v++)
        for (int c = 0; c < 4; c++)
            varyings.push_back(std::bit_cast<uint32_t>(float(v * 4 + c)));
    const std::vector<RasterInterpolation> interpolation(4, RasterInterpolation::Smooth);
    const RasterVertices vertices{positions, {}, {}, {}, varyings, interpolation};
    const std::vector<uint32_t> indices = {0, 1, 2, 3};
    const std::vector<RasterPrimitive> primitives = RasterAssemble(RasterTopology::TriangleStrip, indices, {});
    uint64_t fragments = 0;
    for (auto _ : state) {
        Sum sink;
        // The input never changes, so the last draw's count stands for each of them.
        fragments = RasterDraw(geometry, vertices, primitives, sink).fragments;
        benchmark::DoNotOptimize(sink.words);
    }
    using benchmark::Counter;
    state.counters["each"] = Counter(1, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["fragments"] = Counter(double(fragments));
}
BENCHMARK(RasteriseScreen);

} // namespace
