// The blit library's CPU paths on a 1920 x 1080 image. Each reports `ratio`: its speed over that of memcpy or memset
// on as many bytes as it writes. The two take turns and count CPU time, so a busy machine slows both alike.
#include "support/blt_client.h"

#include <ctime>

#include <benchmark/benchmark.h>

namespace {

constexpr uint32_t Width = 1920;
constexpr uint32_t Height = 1080;
constexpr size_t ImageBytes = size_t{Width} * Height * 4; // of the 4-byte pixels that the fills write

// Only the calling thread's CPU time counts, so work handed to another thread would not show.
// ClobberMemory comes before the second clock reading to keep the compiler from dropping or
// delaying the work's stores.
template <typename Work>
double CpuSeconds(Work work)
{
    timespec start = {};
    timespec end = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    work();
    benchmark::ClobberMemory();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    // The nanoseconds may differ by a negative amount, which the seconds make up for: from 1.9 s
    // to 2.1 s is 1 - 0.8 = 0.2 s.
    return static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

// Both callables take no arguments and do one whole image per call. The blit must return a status
// that compares with BltSuccess.
template <typename Blit, typename Baseline>
void Compare(benchmark::State& state, Blit blit, Baseline baseline)
{
    // This untimed call ends the benchmark before its loop if the blit does not work.
    if (blit() != BltSuccess) return state.SkipWithError("the blit failed");

    double blitSeconds = 0;
    double baselineSeconds = 0;
    for (auto _ : state) {
        baselineSeconds += CpuSeconds(baseline);
        const double seconds = CpuSeconds(blit);
        blitSeconds += seconds;
        // Only the blit's time becomes the iteration's time. The baseline's shows up in the ratio
        // alone.
        state.SetIterationTime(seconds);
    }
    // Totals are divided rather than single rounds: 2 ms of baseline against 4 ms of blit gives
    // 0.5, half the speed of the plain copy or fill.
    state.counters["ratio"] = baselineSeconds / blitSeconds;
}

// What sets one copy apart from another. Any width or height given in the shapes is overwritten by
// Copy.
struct CopyCase {
    BltImage::Shape src;
    BltImage::Shape dst;
    ZPXROTATION rotation = ZPXROTATION::None;
};

void Copy(benchmark::State& state, CopyCase shapes)
{
    // A rotation that swaps the axes needs a destination 1080 wide and 1920 high, while the source
    // stays 1920 x 1080.
    const bool keepsAxes = BltRotationKeepsAxes(shapes.rotation);
    shapes.src.width = Width;
    shapes.src.height = Height;
    shapes.dst.width = keepsAxes ? Width : Height;
    shapes.dst.height = keepsAxes ? Height : Width;
    BltImage src(shapes.src);
    BltImage dst(shapes.dst);
    BltRect from = src.surface.InMemoryRows(BltRect::OfSize(Width, Height));
    BltRect to = BltRect::OfSize(shapes.dst.width, shapes.dst.height);
    // The arguments point at the surfaces and at both rectangles, so these locals must outlive
    // every call that Compare makes.
    const BltExecSwCopy copy = {{.src = &src.surface,
                                 .dst = &dst.surface,
                                 .rotation = shapes.rotation,
                                 .srcRects = {&from, 1},
                                 .dstRects = {&to, 1}}};

    BltClient client;
    // The baseline copies between two images of the destination's format, without the case's
    // padding, tiling or rotation. Its size follows what the blit writes, not what it reads: 3
    // bytes a pixel make 6,220,800 bytes, and 4 make 8,294,400.
    BltImage plainSrc({.format = shapes.dst.format, .width = Width, .height = Height});
    BltImage plainDst({.format = shapes.dst.format, .width = Width, .height = Height});
    const size_t bytes = size_t{Width} * Height * ZpxBytesPerElement(shapes.dst.format);
    Compare(
        state, [&] { return client.Device().ExecSwCopy(copy); },
        [&] { std::memcpy(plainDst.surface.planes[0].hostAddress, plainSrc.surface.planes[0].hostAddress, bytes); });
}

// The row padding applies to the blit's image only. The memset fills an unpadded one, so its ratio
// also shows what stepping over the padding costs.
void Fill(benchmark::State& state, BltColor color, uint32_t rowPadding)
{
    BltImage dst({.width = Width, .height = Height, .rowPadding = rowPadding});
    const BltRect rect = BltRect::OfSize(Width, Height);
    const BltExecColorFill fill = {.color = color, .dst = dst.surface, .rects = {&rect, 1}};

    BltClient client;
    BltImage plain({.width = Width, .height = Height});
    Compare(
        state, [&] { return client.Device().ExecSwColorFill(fill); },
        [&] { std::memset(plain.surface.planes[0].hostAddress, 0x5a, ImageBytes); });
}

constexpr BltImage::Shape Padded = {.rowPadding = 64};
constexpr BltImage::Shape Tiled = {.tiling = BltTiling::Macrotiled};
constexpr BltImage::Shape BottomUp = {.origin = BltSurfaceOrigin::BottomLeft};
constexpr BltColor Orange = BltColor::FromFloats(1.0f, 0.5f, 0.0f, 1.0f);

// UseManualTime is what makes the library take the times that Compare sets. The variadic part puts
// initialisers such as CopyCase{Padded, Padded} together again, since the preprocessor splits them
// at the comma.
#define BLT_BENCHMARK(function, name, ...)                                                                             \
    BENCHMARK_CAPTURE(function, name, __VA_ARGS__)->UseManualTime()->Unit(benchmark::kMillisecond)

BLT_BENCHMARK(Copy, SameFormat, CopyCase{});
BLT_BENCHMARK(Copy, SameFormatPaddedRows, CopyCase{Padded, Padded});
BLT_BENCHMARK(Copy, Tile, CopyCase{.dst = Tiled});
BLT_BENCHMARK(Copy, Untile, CopyCase{.src = Tiled});
// Without designators the first braces are the source and the second the destination. A side that
// is left out keeps the default shape.
BLT_BENCHMARK(Copy, TileSwappingRedAndBlue, CopyCase{{.format = ZPX_FORMAT_B8G8R8A8_UNORM}, Tiled});
BLT_BENCHMARK(Copy, RgbxToRgba, CopyCase{{.format = ZPX_FORMAT_R8G8B8X8_UNORM}});
BLT_BENCHMARK(Copy, RgbToRgba, CopyCase{{.format = ZPX_FORMAT_R8G8B8_UNORM}});
BLT_BENCHMARK(Copy, BgraToRgba, CopyCase{{.format = ZPX_FORMAT_B8G8R8A8_UNORM}});
BLT_BENCHMARK(Copy, SrgbBgraToRgba, CopyCase{{.format = ZPX_FORMAT_B8G8R8A8_UNORM_SRGB}});
BLT_BENCHMARK(Copy, RgbaToBgr, CopyCase{.dst = {.format = ZPX_FORMAT_B8G8R8_UNORM}});
BLT_BENCHMARK(Copy, HalfFloatsToRgba, CopyCase{{.format = ZPX_FORMAT_R16G16B16A16_FLOAT}});
BLT_BENCHMARK(Copy, RgbaToHalfFloats, CopyCase{.dst = {.format = ZPX_FORMAT_R16G16B16A16_FLOAT}});
BLT_BENCHMARK(Copy, FloatsToRgba, CopyCase{{.format = ZPX_FORMAT_R32G32B32A32_FLOAT}});
BLT_BENCHMARK(Copy, Rgb10A2ToRgba, CopyCase{{.format = ZPX_FORMAT_R10G10B10A2_UNORM}});
BLT_BENCHMARK(Copy, RgbaToRgb10A2, CopyCase{.dst = {.format = ZPX_FORMAT_R10G10B10A2_UNORM}});
// The empty braces keep the destination at its defaults, so that the rotation lands in the third
// field.
BLT_BENCHMARK(Copy, Rotate90, CopyCase{BottomUp, {}, ZPXROTATION::Rotate90});
BLT_BENCHMARK(Copy, Rotate180, CopyCase{BottomUp, {}, ZPXROTATION::Rotate180});
BLT_BENCHMARK(Fill, Black, BltColor{}, 0);
BLT_BENCHMARK(Fill, Color, Orange, 0);
BLT_BENCHMARK(Fill, ColorPaddedRows, Orange, 64);

} // namespace
