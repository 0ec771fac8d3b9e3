// Hardware copies, driven as a client drives them, and run on the stand-in GPU.
#include "blt/backend/copy/copy.h"
#include "blt/backend/copy/copy_formats.h"

#include "support/blt_client.h"
#include "support/gpu.h"

#include <gmock/gmock.h>

#include <map>
#include <numeric>
#include <set>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Engines = std::vector<BltLibEngine>;

constexpr BltLibEngine Resolve = BltLibEngineResolve;
constexpr BltLibEngine T2d = BltLibEngineT2D;
constexpr BltLibEngine Draw = BltLibEngine3D;

// A request that owns its records: a raw copy of one aligned rectangle between linear surfaces, until changed.
struct Copy : BltExecHwCopy {
    Copy(const BltSurface& from, const BltSurface& to) : source(from), target(to)
    {
        flags.raw = true;
        src = &source;
        dst = &target;
        SetRects({{16, 4, 80, 12}});
    }
    Copy(const Copy&) = delete;

    void SetRects(const std::vector<BltRect>& from, const std::vector<BltRect>& to)
    {
        srcRects = sourceRects = from;
        dstRects = targetRects = to;
    }
    void SetRects(const std::vector<BltRect>& both) { SetRects(both, both); }
    void SetFormats(_ZPXPIXELFORMAT from, _ZPXPIXELFORMAT to, bool raw)
    {
        source.format = from;
        target.format = to;
        flags.raw = raw;
    }

    BltSurface source;
    BltSurface target;
    std::vector<BltRect> sourceRects;
    std::vector<BltRect> targetRects;
};

using Change = void (*)(Copy&);

void Compress(BltSurface& surface)
{
    surface.tiling = BltTiling::Macrotiled;
    surface.flags.compressed = true;
}

class BltCopyTest : public testing::Test {
protected:
    static constexpr uint32_t Extent = 128;
    static constexpr uint32_t TallRows = 2048 + 32; // a macrotiled layout rounds its rows up

    BltCopyTest() { client.create.scratchMem.gpuAddress = gpu.Allocate(16).address; }

    void UseChip(ZelChip chip)
    {
        client.DestroyDevice();
        client.create.chipId = chip.ModelWord();
        client.create.chipRevision = chip.RevisionWord();
    }

    // With room for three planes of any format.
    BltSurface NewImage(uint32_t rows = Extent)
    {
        constexpr uint32_t Pitch = Extent * 16;
        BltSurface surface = {.width = Extent,
                              .height = Extent,
                              .paddedHeight = Extent,
                              .paddedWidth = Extent,
                              .format = ZPX_FORMAT_R8G8B8A8_UNORM};
        for (BltPlane& plane : surface.planes) {
            const uint64_t address = gpu.Allocate(Pitch * rows / 4).address;
            plane = {.gpuAddress = address,
                     .pitch = Pitch,
                     .slicePitch = Pitch * Extent,
                     .flagAddress = address,
                     .flagPitch = 64};
        }
        return surface;
    }

    Engines EnginesFor(const Copy& copy, size_t capacity = BltLibEngineCount)
    {
        Engines engines(capacity);
        engines.resize(client.Device().GetEngineSupportCopy(engines, copy, refusal));
        return engines;
    }

    // Appends to `stream`, and checks that the reservation is filled exactly and the request left alone.
    void Record(uint32_t size, BltCmdBufDesc*& cursorField, const std::function<BltResult()>& write)
    {
        std::vector<uint32_t> words(size);
        BltCmdBufDesc cursor = {words.data(), 0, size};
        cursorField = &cursor;
        EXPECT_EQ(write(), BltSuccess);
        EXPECT_EQ(cursor.dwordsLeft, 0u);
        stream.insert(stream.end(), words.begin(), words.end());
    }

    // Gives the size of the copy without its setup.
    uint32_t Record(Copy& copy, BltLibEngine engine)
    {
        BltDevice& device = client.Device();
        BltSetupCopy setup = {TavSetupFlagsOf(copy), copy.src, copy.dst, copy.engine = engine};
        Record(device.SizeOfSetupCopy(setup), setup.cursor, [&] { return device.SetupCopy(setup); });

        const auto before = std::tuple(copy.source, copy.target, copy.sourceRects, copy.targetRects);
        const uint32_t size = device.SizeOfExecCopy(copy);
        Record(size, copy.cursor, [&] { return device.ExecHwCopy(copy); });
        EXPECT_TRUE(before == std::tie(copy.source, copy.target, copy.sourceRects, copy.targetRects));
        return size;
    }

    void Submit() { gpu.Run(std::exchange(stream, {})); }

    uint32_t Run(Copy& copy, BltLibEngine engine)
    {
        recorder.emplace();
        const uint32_t size = Record(copy, engine);
        Submit();
        return size;
    }

    std::vector<uint32_t> Written(TavReg reg) const { return recorder->ValuesWritten(reg); }

    // The data of each load into a state block, as floats.
    std::vector<std::vector<float>> Constants(Pm4StateBlock block) const
    {
        std::vector<std::vector<float>> loads;
        for (const GpuPacket& packet : recorder->Packets(Pm4OpLoadState)) {
            if (GetField<18, 21>(packet.payload[0]) != ToUnderlying(block) ||
                packet.payload[1] != ToUnderlying(Pm4StateType::Constants))
                continue;
            std::ranges::transform(std::span(packet.payload).subspan(3), std::back_inserter(loads.emplace_back()),
                                   FloatFromBits);
        }
        return loads;
    }

    TestGpu gpu;
    BltClient client;
    const BltSurface imageA = NewImage();
    const BltSurface imageB = NewImage();
    BltUnsupportedOp refusal = {};
    std::vector<uint32_t> stream;
    std::optional<GpuRecorder> recorder;
};

TEST_F(BltCopyTest, EnginesAreListedByWhatTheyCanDo)
{
    static constexpr BltRect Elsewhere = {96, 96, 112, 100};
    const std::pair<Change, Engines> cases[] = {
        {[](Copy&) {}, {Resolve, T2d, Draw}},
        {[](Copy& c) {
             c.SetRects({{8, 4, 72, 12}});
         },
         {T2d, Draw}},
        {[](Copy& c) {
             c.SetRects({{16, 2, 80, 10}});
         },
         {T2d, Draw}},
        {[](Copy& c) {
             c.SetRects({{0, 0, 16, 4}}, {{16, 0, 32, 4}});
         },
         {T2d, Draw}},
        {[](Copy& c) { c.clipRect = &Elsewhere; }, {T2d, Draw}},
        {[](Copy& c) {
             c.SetRects({{16, 124, 80, 116}}, c.targetRects), c.source.origin = BltSurfaceOrigin::BottomLeft;
         },
         {Resolve, T2d, Draw}},
        {[](Copy& c) {
             c.SetRects({{64, 16, 128, 32}}), c.SetFormats(ZPX_FORMAT_BC1_UNORM, ZPX_FORMAT_BC1_UNORM, true);
         },
         {Resolve, Draw}},
        {[](Copy& c) { c.SetFormats(ZPX_FORMAT_BC1_UNORM, ZPX_FORMAT_BC1_UNORM, true); }, {Draw}},
        {[](Copy& c) { c.SetFormats(ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_B8G8R8A8_UNORM, false); }, {T2d, Draw}},
        {[](Copy& c) { c.SetFormats(ZPX_FORMAT_R8G8B8A8_SNORM, ZPX_FORMAT_R8G8B8A8_UNORM, false); }, {Draw}},
        {[](Copy& c) { c.SetFormats(ZPX_FORMAT_R8G8B8A8_UNORM_SRGB, ZPX_FORMAT_R8G8B8A8_SNORM, false); }, {Draw}},
        {[](Copy& c) { c.SetFormats(ZPX_FORMAT_R8G8B8A8_UINT, ZPX_FORMAT_R16G16B16A16_UINT, false); }, {Draw}},
        {[](Copy& c) { c.SetFormats(ZPX_FORMAT_R8G8B8X8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM, false); }, {Draw}},
        {[](Copy& c) { c.SetFormats(ZPX_FORMAT_YUY2, ZPX_FORMAT_R16_UNORM, true); }, {Resolve, Draw}},
        {[](Copy& c) { c.SetFormats(ZPX_FORMAT_R8_SRGB, ZPX_FORMAT_R8_SRGB, true); }, {Draw}},
        {[](Copy& c) {
             c.SetFormats(ZPX_FORMAT_D24_UNORM_S8_UINT, ZPX_FORMAT_D24_UNORM_S8_UINT, true),
                 c.component = BltCopyComponent::Depth;
         },
         {Draw}},
        {[](Copy& c) {
             c.SetFormats(ZPX_FORMAT_D32_SFLOAT_S8_UINT, ZPX_FORMAT_D32_SFLOAT_S8_UINT, true),
                 c.component = BltCopyComponent::Stencil;
         },
         {Resolve, T2d, Draw}},
        {[](Copy& c) { c.SetFormats(ZPX_FORMAT_NV12, ZPX_FORMAT_NV12, true), Compress(c.source); }, {T2d, Draw}},
        {[](Copy& c) { c.SetFormats(ZPX_FORMAT_YUVA, ZPX_FORMAT_YUVA, true), Compress(c.source); },
         {Resolve, T2d, Draw}},
        {[](Copy& c) { c.source.samples = c.target.samples = 4; }, {Resolve, Draw}},
        {[](Copy& c) { c.flags.flip = true; }, {Draw}},
        {[](Copy& c) { c.flags.blend = true; }, {T2d, Draw}},
        {[](Copy& c) { c.flags.blend = true, c.blend.dstAlphaFactor = BltBlendFactor::One; }, {Draw}},
        {[](Copy& c) { c.target.flags.specialCopy = true; }, {Draw}},
        {[](Copy& c) { c.flags2.unalignedSrc = true; }, {Resolve, T2d, Draw}},
        {[](Copy& c) { c.flags2.unalignedSrc = true, c.source.planes[0].pitch = 100; }, {Draw}},
        {[](Copy& c) { c.flags2.unalignedSrc = c.flags2.unalignedDst = true; }, {}},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        Copy copy(imageA, imageB);
        cases[i].first(copy);
        EXPECT_EQ(EnginesFor(copy), cases[i].second) << "case " << i;
        EXPECT_EQ(refusal, BltUnsupportedOp::None);
    }

    Copy copy(imageA, imageB);
    EXPECT_THAT(EnginesFor(copy, 2), ElementsAre(Resolve, T2d));
    UseChip({ZelGpuModel::Quen, 100});
    EXPECT_THAT(EnginesFor(copy), ElementsAre(Resolve, Draw));
    UseChip({ZelGpuModel::Mosk, 100});
    copy.SetFormats(ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R32_FLOAT, true);
    EXPECT_THAT(EnginesFor(copy), ElementsAre(Resolve, Draw));

    Compress(copy.target);
    EXPECT_THAT(EnginesFor(copy), IsEmpty());
    EXPECT_EQ(refusal, BltUnsupportedOp::RawCopyToCompressed);
    copy.source.format = ZPX_FORMAT_D24_UNORM_S8_UINT;
    copy.flags2.unalignedDst = true;
    std::swap(copy.source.flags, copy.target.flags);
    EXPECT_THAT(EnginesFor(copy), ElementsAre(Resolve));
    EXPECT_EQ(refusal, BltUnsupportedOp::CompressedToUnalignedBuffer);
}

class BltCopySweepTest : public BltCopyTest, public testing::WithParamInterface<ZelGpuModel> {};

TEST_P(BltCopySweepTest, EveryListedEngineFillsItsReservationWithASoundStream)
{
    // Streams of every kind of request: some ask for what the stand-in GPU cannot yet carry out.
    const GpuSkipAllowance allowance({"YCbCr", "blending of the source", "format code 0", "elements of different sizes",
                                      "is not run", "multisampled storage image", "from a multisampled texture",
                                      "unknown texture format", "unknown format", "blending or a raster operation"});
    static constexpr BltRect Clip = {32, 0, 64, 8};
    constexpr std::pair<_ZPXPIXELFORMAT, _ZPXPIXELFORMAT> Formats[] = {
        {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM},
        {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_B8G8R8A8_UNORM},
        {ZPX_FORMAT_R8G8B8A8_SNORM, ZPX_FORMAT_R8G8B8A8_SNORM},
        {ZPX_FORMAT_R32G32B32A32_FLOAT, ZPX_FORMAT_R16G16B16A16_FLOAT},
        {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8_SRGB},
        {ZPX_FORMAT_BC1_UNORM, ZPX_FORMAT_R32G32_UINT},
        {ZPX_FORMAT_YUY2, ZPX_FORMAT_R8G8B8A8_UNORM},
        {ZPX_FORMAT_YUY2, ZPX_FORMAT_B8G8R8G8_422_UNORM},
        {ZPX_FORMAT_NV12, ZPX_FORMAT_R8G8B8A8_UNORM},
        {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_NV12},
        {ZPX_FORMAT_YV12, ZPX_FORMAT_YV12},
        {ZPX_FORMAT_P010, ZPX_FORMAT_P010},
        {ZPX_FORMAT_D24_UNORM_S8_UINT, ZPX_FORMAT_D24_UNORM_S8_UINT},
        {ZPX_FORMAT_S8_UINT, ZPX_FORMAT_D24_UNORM_S8_UINT},
        {ZPX_FORMAT_S8_UINT, ZPX_FORMAT_S8_UINT},
        {ZPX_FORMAT_D32_SFLOAT_S8_UINT, ZPX_FORMAT_D32_SFLOAT_S8_UINT},
    };
    constexpr Change Layouts[] = {
        [](Copy&) {},
        [](Copy& c) { Compress(c.source); },
        [](Copy& c) { Compress(c.target); },
        [](Copy& c) { Compress(c.source), Compress(c.target), c.source.samples = c.target.samples = 4; },
    };
    constexpr Change Options[] = {
        [](Copy&) {},
        [](Copy& c) { c.flags.raw = false; },
        [](Copy& c) { c.component = BltCopyComponent::Stencil; },
        [](Copy& c) {
            c.flags2.eventOnly = true, c.SetRects({{0, 0, 64, 16}, {64, 16, 128, 32}});
        },
        [](Copy& c) {
            c.clipRect = &Clip, c.SetRects({{0, 0, 64, 16}, {64, 16, 128, 32}});
        },
        [](Copy& c) { c.clipRect = &Clip, c.flags.blend = true; },
        [](Copy& c) { c.flags.raw = false, c.flags.specialBlend = true; },
        [](Copy& c) { c.flags.raw = false, c.flags.specialCopy = true; },
        [](Copy& c) { c.flags2.secondTexture = true, c.rotation = ZPXROTATION::Rotate180; },
        [](Copy& c) {
            c.flags2.unalignedSrc = true, c.source.planes[0].gpuAddress += 4, c.component = BltCopyComponent::Depth;
        },
        [](Copy& c) { c.flags2.unalignedDst = true, c.target.planes[0].gpuAddress += 4; },
    };

    UseChip({GetParam(), 100});
    client.create.binSizeFlag = GetParam() == ZelGpuModel::Lurd;
    std::array<uint32_t, BltLibEngineCount> copies = {};
    for (const auto& [from, to] : Formats) {
        for (size_t i = 0; i < std::size(Layouts) * std::size(Options); i++) {
            Copy copy(imageA, imageB);
            copy.SetFormats(from, to, true);
            Layouts[i % std::size(Layouts)](copy);
            Options[i / std::size(Layouts)](copy);
            for (const BltLibEngine engine : EnginesFor(copy)) {
                SCOPED_TRACE(testing::Message() << from << " to " << to << ", case " << i << ", engine " << engine);
                Record(copy, engine);
                copies[engine]++;
            }
        }
        Submit();
    }
    EXPECT_THAT(copies, testing::Each(testing::Gt(20u)));
}

INSTANTIATE_TEST_SUITE_P(Models, BltCopySweepTest, testing::Values(ZelGpuModel::Ravo, ZelGpuModel::Lurd));

TEST_F(BltCopyTest, BufferCopiesEqualMemcpy)
{
    constexpr uint32_t Size = 5 * MiB;
    constexpr struct {
        uint32_t from, to, length;
    } Cases[] = {{1, 3, 1},     {0, 0, 16384},        {0, 0, 16385},      {7, 7, 40001},       {3, 5, 15360},
                 {3, 5, 15361}, {16, 48, 16 * 15361}, {16391, 16391, 70}, {65, 65, Size - 99}, {2, 71, MiB + 1}};

    const GpuBuffer source = gpu.Allocate(Size / 4);
    const GpuBuffer target = gpu.Allocate(Size / 4);
    std::iota(source.words.begin(), source.words.end(), 0x9e3779b9);
    const auto surfaceOf = [](const GpuBuffer& buffer) {
        return BltSurface{.planes = {{{.gpuAddress = buffer.address, .pitch = Size}}},
                          .width = Size,
                          .height = 1,
                          .paddedHeight = 1,
                          .paddedWidth = Size,
                          .format = ZPX_FORMAT_R8_UNORM};
    };

    std::vector<uint8_t> expected(Size);
    for (const ZelGpuModel model : {ZelGpuModel::Ravo, ZelGpuModel::Lurd}) {
        UseChip({model, 100});
        for (const auto& c : Cases) {
            const auto range = [&](uint32_t start) {
                return BltRect{static_cast<int32_t>(start), 0, static_cast<int32_t>(start + c.length), 1};
            };
            Copy copy(surfaceOf(source), surfaceOf(target));
            copy.SetRects({range(c.from)}, {range(c.to)});
            ASSERT_TRUE(client.Device().CheckHwCopySupport(copy));
            ASSERT_THAT(EnginesFor(copy), ElementsAre(T2d, Draw));

            std::memset(target.words.data(), 0xee, Size);
            std::memset(expected.data(), 0xee, Size);
            std::memcpy(&expected[c.to], &source.Bytes()[c.from], c.length);
            Run(copy, T2d);
            EXPECT_EQ(std::memcmp(target.words.data(), expected.data(), Size), 0)
                << c.from << ", " << c.to << ", " << c.length;
        }
    }
}

TEST_F(BltCopyTest, ResolveWalksThePlanes)
{
    const auto planes = [&](std::initializer_list<uint32_t> indices) {
        std::vector<uint32_t> addresses;
        for (const uint32_t index : indices)
            addresses.push_back(Low32(imageB.planes[index].gpuAddress));
        return addresses;
    };
    const struct {
        Change change;
        uint32_t size;
        std::vector<uint32_t> bufferIds, targets;
    } cases[] = {
        {[](Copy&) {}, 30, {0}, planes({0})},
        {[](Copy& c) { c.SetFormats(ZPX_FORMAT_YV12, ZPX_FORMAT_YV12, true); },
         18 + 24 + 2 * 18,
         {0, 1, 2},
         planes({0, 2, 1})},
        {[](Copy& c) { c.SetFormats(ZPX_FORMAT_D32_FLOAT_S8X24_UINT, ZPX_FORMAT_D32_FLOAT_S8X24_UINT, true); },
         30 + 22,
         {0},
         planes({0, 1})},
        {[](Copy& c) {
             c.SetFormats(ZPX_FORMAT_D32_FLOAT_S8X24_UINT, ZPX_FORMAT_D32_FLOAT_S8X24_UINT, true),
                 c.component = BltCopyComponent::Stencil;
         },
         30,
         {0},
         planes({1})},
        {[](Copy& c) {
             c.SetFormats(ZPX_FORMAT_D32_FLOAT_S8X24_UINT, ZPX_FORMAT_D32_FLOAT_S8X24_UINT, true), Compress(c.source);
         },
         14 + 24 + 16 + 16,
         {8, 9},
         planes({0, 1})},
        {[](Copy& c) { c.SetFormats(ZPX_FORMAT_S8_UINT, ZPX_FORMAT_S8_UINT, true), Compress(c.source); },
         14 + 24,
         {9},
         planes({0})},
    };
    for (const auto& c : cases) {
        Copy copy(imageA, imageB);
        c.change(copy);
        EXPECT_EQ(Run(copy, Resolve), c.size);
        EXPECT_EQ(Written(TavReg::ResolveBufferId), c.bufferIds);
        EXPECT_EQ(Written(TavReg::ResolveBuffer + 1), c.targets);
        EXPECT_EQ(recorder->Events().size(), c.targets.size());
    }
}

TEST_F(BltCopyTest, The2DControlWordFollowsTheRequest)
{
    // Streams of every kind of request: some ask for what the stand-in GPU cannot yet carry out.
    const GpuSkipAllowance allowance({"YCbCr", "blending of the source", "format code 0", "elements of different sizes",
                                      "is not run", "multisampled storage image", "from a multisampled texture",
                                      "unknown texture format", "unknown format", "blending or a raster operation"});
    constexpr uint32_t Plain = 12u << 23;
    const struct {
        Change change;
        uint32_t mode, control;
        bool matrix = false;
    } cases[] = {
        {[](Copy&) {}, 1, Plain | Bit(31)},
        {[](Copy& c) { c.SetFormats(ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_B8G8R8A8_UNORM, false); }, 1,
         Plain | Bit(31)},
        {[](Copy& c) { c.SetFormats(ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R16G16B16A16_FLOAT, false); }, 3,
         Plain | 3 << 28},
        {[](Copy& c) {
             c.SetFormats(ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM_SRGB, false),
                 c.rotation = ZPXROTATION::Rotate180;
         },
         2, Plain | 1 << 28 | 2},
        {[](Copy& c) { c.SetFormats(ZPX_FORMAT_L8_UNORM, ZPX_FORMAT_R8_UNORM, true); }, 3, Plain | Bit(31)},
        {[](Copy& c) {
             c.SetFormats(ZPX_FORMAT_NV12, ZPX_FORMAT_R8G8B8A8_UNORM, false), c.source.flags.fullRange = true;
         },
         3, Plain | Bit(27) | Bit(31), true},
        {[](Copy& c) {
             c.SetRects({{0, 0, 8, 8}}, {{0, 0, 16, 8}});
         },
         3, Plain | Bit(31)},
        {[](Copy& c) { c.flags.useRop = true, c.rop = BltRopCode::Xor; }, 3, 6 << 23 | 2 << 6 | Bit(31)},
        {[](Copy& c) {
             c.target = c.source, c.SetRects({{0, 4, 8, 12}}, {{4, 0, 12, 8}});
         },
         1, Plain | Bit(3) | Bit(4) | Bit(31)},
        {[](Copy& c) {
             c.flags.blend = true;
             c.blend = {BltBlendFactor::SrcAlpha, BltBlendOp::Subtract, BltBlendFactor::ConstantAlpha};
             c.blend.constant[BltAlpha] = 0.5f;
             c.target.tiling = BltTiling::Macrotiled;
         },
         2, Plain | 1 << 6 | 6 << 10 | 1 << 15 | 14 << 18 | Bit(31)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        Copy copy(imageA, imageB);
        c.change(copy);
        Run(copy, T2d);
        EXPECT_THAT(Written(TavReg::T2dControl), ElementsAre(c.control));
        EXPECT_EQ(recorder->Packets(Pm4OpSetRenderMode).front().payload[0], c.mode + 4);
        EXPECT_EQ(recorder->Packets(Pm4OpBlit2D).front().payload[0], c.mode);
        EXPECT_EQ(Written(TavReg::T2dCscMatrix).size(), c.matrix);
    }
    EXPECT_THAT(Written(TavReg::T2dBlendConstant), ElementsAre(0x38004080u));
}

TEST_F(BltCopyTest, BandsCoverTheirRectangleOnce)
{
    const struct {
        int32_t top, height;
        bool compressed, bottomUp;
        uint32_t bands, firstBandRows;
    } cases[] = {{0, 512, false, false, 1, 512},
                 {0, 1024, false, false, 16, 64},
                 {20, 1300, false, false, 16, 60},
                 {32, 200, true, false, 12, 16},
                 {4, 200, true, true, 12, 12}};

    const BltSurface tallA = NewImage(TallRows), tallB = NewImage(TallRows);
    for (const auto& c : cases) {
        Copy copy(tallA, tallB);
        copy.source.height = copy.target.height = 2048;
        copy.target.tiling = BltTiling::Macrotiled;
        if (c.compressed) Compress(copy.source), Compress(copy.target);
        if (c.bottomUp) copy.target.origin = BltSurfaceOrigin::BottomLeft;
        copy.SetRects({{0, c.top + 8, 16, c.top + 8 + c.height}},
                      {copy.target.InMemoryRows({0, c.top, 16, c.top + c.height})});
        Run(copy, T2d);

        const std::vector<uint32_t> blit = recorder->Packets(Pm4OpBlit2D).at(0).payload;
        ASSERT_EQ(blit.size(), 1 + 4 * c.bands);
        EXPECT_EQ((blit[4] >> 16) + 1 - c.top, c.firstBandRows);
        uint32_t next = c.top;
        for (size_t i = 1; i < blit.size(); i += 4) {
            EXPECT_EQ(blit[i] >> 16, next + 8);
            EXPECT_EQ(blit[i + 2] >> 16, next);
            EXPECT_EQ(blit[i + 1] >> 16, (blit[i + 3] >> 16) + 8);
            next = (blit[i + 3] >> 16) + 1;
        }
        EXPECT_EQ(next, static_cast<uint32_t>(c.top + c.height));
    }
}

TEST_F(BltCopyTest, ATallDepthStencilCopyKeepsItsStencilPass)
{
    const BltSurface tall = NewImage(TallRows);
    Copy copy(tall, NewImage(TallRows));
    copy.SetFormats(ZPX_FORMAT_D32_SFLOAT_S8_UINT, ZPX_FORMAT_D32_SFLOAT_S8_UINT, true);
    copy.target.tiling = BltTiling::Macrotiled;
    copy.SetRects({{0, 0, 64, 2048}});
    Run(copy, T2d);

    const std::vector<GpuPacket> blits = recorder->Packets(Pm4OpBlit2D);
    ASSERT_EQ(blits.size(), 2u);
    for (const GpuPacket& blit : blits)
        EXPECT_THAT(blit.payload, ElementsAre(1, 0, 2047 << 16 | 63, 0, 2047 << 16 | 63));
    EXPECT_THAT(Written(TavReg::T2dSrcAddress),
                ElementsAre(Low32(tall.planes[0].gpuAddress), Low32(tall.planes[1].gpuAddress)));
    EXPECT_THAT(Written(TavReg::T2dDstInfo), ElementsAre(0x300 | TavFormatR32Uint, 0x300 | TavFormatR8Unorm));
}

TEST_F(BltCopyTest, EachKindOfDrawHasItsProgram)
{
    constexpr struct {
        _ZPXPIXELFORMAT src, dst;
        BltSetupCopyFlags flags;
        uint32_t program;
        uint32_t samples = 1;
        uint32_t pitch = 100;
    } Cases[] = {
        {ZPX_FORMAT_R8G8B8A8_UINT, ZPX_FORMAT_R8G8B8A8_UINT, {.raw = true}, 1},
        {ZPX_FORMAT_R8G8B8A8_UINT, ZPX_FORMAT_R8G8B8A8_UINT, {}, 4},
        {ZPX_FORMAT_R8G8B8A8_SINT, ZPX_FORMAT_R8G8B8A8_SINT, {}, 3},
        {ZPX_FORMAT_R8G8B8A8_UINT, ZPX_FORMAT_R8G8B8A8_SINT, {}, 1},
        {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8_SRGB, {}, 2},
        {ZPX_FORMAT_R8_UNORM, ZPX_FORMAT_R8_SRGB, {.raw = true}, 1},
        {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8_SRGB, {}, 20, 4},
        {ZPX_FORMAT_R8G8B8A8_UINT, ZPX_FORMAT_R8G8B8A8_UINT, {}, 16, 2},
        {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM, {.unalignedSrc = true}, 21},
        {ZPX_FORMAT_S8_UINT, ZPX_FORMAT_D24_UNORM_S8_UINT, {.unalignedSrc = true}, 22},
        {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM, {.unalignedSrc = true}, 1, 1, 128},
        {ZPX_FORMAT_D24_UNORM_S8_UINT, ZPX_FORMAT_S8_UINT, {.unalignedDst = true}, 26},
        {ZPX_FORMAT_B8G8R8A8_UNORM, ZPX_FORMAT_B8G8R8A8_UNORM, {.unalignedDst = true}, 23},
        {ZPX_FORMAT_BC1_UNORM, ZPX_FORMAT_BC1_UNORM, {.unalignedDst = true}, 24},
        {ZPX_FORMAT_B8G8R8X8_UNORM, ZPX_FORMAT_B8G8R8X8_UNORM, {.unalignedDst = true}, 24},
        {ZPX_FORMAT_A2R10G10B10_SINT_PACK32, ZPX_FORMAT_A2R10G10B10_SINT_PACK32, {.unalignedDst = true}, 25},
        {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM, {.secondTexture = true, .specialCopy = true}, 18},
        {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM, {.blend = true, .specialCopy = true}, 19},
        {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM, {.rgbToYCbCr = true, .secondTexture = true}, 5},
        {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_NV12, {.ycbcrToRgb = true, .rgbToYCbCr = true}, 11},
        {ZPX_FORMAT_NV12, ZPX_FORMAT_R8G8B8A8_UNORM, {.ycbcrToRgb = true, .colorKey = true}, 13},
        {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM, {.colorKey = true}, 9},
        {ZPX_FORMAT_R8G8B8A8_UNORM,
         ZPX_FORMAT_R8G8B8A8_UNORM,
         {.gdiAlphaBlend = true, .gdiConstantAlpha = true, .gdiPerPixelAlpha = true},
         10},
    };
    for (const auto& c : Cases) {
        const BltSurface src = {.planes = {{{.pitch = c.pitch}}}, .samples = c.samples, .format = c.src};
        const BltSurface dst = {.planes = src.planes, .format = c.dst};
        EXPECT_EQ(Get3DCopyProgram(src, dst, c.flags), c.program) << "case " << &c - Cases;
    }
}

TEST_F(BltCopyTest, DrawsCountInTheElementsThatTheyMove)
{
    const struct {
        _ZPXPIXELFORMAT src, dst;
        BltRect from, to;
        TavFormatCode target;
        std::vector<float> vertices; // x, y, u, v of two corners
    } cases[] = {
        {ZPX_FORMAT_R32_FLOAT,
         ZPX_FORMAT_R32_FLOAT,
         {1, 2, 4, 6},
         {2, 3, 5, 7},
         TavFormatRgba8Unorm,
         {2, 3, 1, 2, 5, 7, 4, 6}},
        {ZPX_FORMAT_BC1_UNORM,
         ZPX_FORMAT_BC1_UNORM,
         {0, 0, 10, 10},
         {4, 8, 14, 18},
         TavFormatRgba16Unorm,
         {1, 2, 0, 0, 4, 5, 3, 3}},
        {ZPX_FORMAT_YUY2,
         ZPX_FORMAT_R8G8B8A8_UNORM,
         {3, 0, 9, 4},
         {0, 0, 4, 4},
         TavFormatRgba8Unorm,
         {0, 0, 1, 0, 4, 4, 5, 4}},
    };
    for (const auto& c : cases) {
        Copy copy(imageA, imageB);
        copy.SetFormats(c.src, c.dst, true);
        copy.SetRects({c.from}, {c.to});
        EXPECT_EQ(Run(copy, Draw), 110u);
        EXPECT_THAT(Written(TavReg::ColorBuffer), ElementsAre(c.target));
        EXPECT_EQ(Constants(Pm4StateBlock::VertexShader).back(), c.vertices);
    }
}

TEST_F(BltCopyTest, DrawsWriteOnlyTheChosenAspect)
{
    Copy copy(imageA, imageB);
    copy.SetFormats(ZPX_FORMAT_D32_FLOAT_S8X24_UINT, ZPX_FORMAT_D32_FLOAT_S8X24_UINT, true);
    Run(copy, Draw);
    EXPECT_THAT(Written(TavReg::ColorBuffer), ElementsAre(TavFormatR32Float, TavFormatR8Unorm));
    EXPECT_THAT(Written(TavReg::ColorBuffer + 3),
                ElementsAre(Low32(imageB.planes[0].gpuAddress), Low32(imageB.planes[1].gpuAddress)));
    EXPECT_EQ(recorder->Draws().size(), 2u);

    copy.SetFormats(ZPX_FORMAT_S8_UINT, ZPX_FORMAT_D24_UNORM_S8_UINT, true);
    copy.component = BltCopyComponent::Stencil;
    copy.flags2.unalignedSrc = true;
    copy.source.planes[0].pitch = 100;
    Run(copy, Draw);
    const GpuDraw draw = recorder->Draws().at(0);
    EXPECT_EQ(RegisterValue(draw, TavReg::TargetControl), 8u << 7);
    EXPECT_EQ(RegisterValue(draw, TavReg::RbFsOutputMasks), 8u);
    EXPECT_EQ(RegisterValue(draw, TavReg::ColorBuffer), TavFormatRgba8Uint);
    EXPECT_THAT(Constants(Pm4StateBlock::PixelShader).back(),
                ElementsAre(FloatFromBits(Extent), FloatFromBits(1), 0, FloatFromBits(1)));
}

// Into R8 sRGB, a converting copy loads the sRGB constants; the unaligned-buffer programs take their buffer's row
// length, element size, aspect and samples from the same slot, and keep it.
TEST_F(BltCopyTest, AnUnalignedBufferKeepsItsConstantIntoSrgb)
{
    Copy copy(imageA, imageB);
    copy.SetFormats(ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8_SRGB, false);
    copy.flags2.unalignedSrc = true;
    copy.source.planes[0].pitch = 100;
    Run(copy, Draw);
    EXPECT_THAT(Constants(Pm4StateBlock::PixelShader),
                ElementsAre(ElementsAre(FloatFromBits(Extent), FloatFromBits(4), 0, FloatFromBits(1))));

    copy.flags2 = {.unalignedDst = true};
    copy.source.planes[0].pitch = copy.target.planes[0].pitch;
    copy.target.planes[0].gpuAddress += 4;
    const GpuSkipAllowance allowance({"elements of different sizes"}); // the buffer takes the source's format
    Run(copy, Draw);
    EXPECT_THAT(Constants(Pm4StateBlock::PixelShader),
                ElementsAre(ElementsAre(FloatFromBits(Extent), FloatFromBits(1), 0, FloatFromBits(1))));
}

// Into R8 sRGB only the two programs that encode it read the sRGB constants. A program that the request's flags choose
// ahead of them keeps its own inputs in that slot, 8: what it loads is what it loads into R8 UNORM.
TEST_F(BltCopyTest, OnlyTheSrgbProgramsTakeTheSrgbConstants)
{
    using Floats = std::vector<float>;
    const Floats srgb = {1.0f, 0.0031308f, 0, 12.92f, 1.055f, 0.4166f, 0.055f, 0};
    const struct {
        uint32_t program;
        Change change;
        Floats constants = {}; // worked out, where it is simple
    } cases[] = {
        {2, [](Copy&) {}, srgb},
        {20, [](Copy& c) { c.source.samples = 4; }, srgb},
        {5, [](Copy& c) { c.flags2.secondTexture = true; }, {0.5f, 0, 0, 0}},
        {9,
         [](Copy& c) {
             c.flags.colorKey = true;
             c.special.colorKey = BltColor::FromFloats(0.25f, 0.5f, 0.75f, 1);
         }},
        {10,
         [](Copy& c) {
             c.flags.gdiAlphaBlend = c.flags.gdiConstantAlpha = c.flags.gdiPerPixelAlpha = true;
             c.blend.constant = {0, 0, 0, 0.375f};
         },
         {0.375f, 0.375f, 0.375f, 0.375f}},
        {11, [](Copy& c) { c.flags2.rgbToYCbCr = true; }},
        {13, [](Copy& c) { c.flags2.ycbcrToRgb = true; }},
        {18, [](Copy& c) { c.flags.specialCopy = true; }},
        {19, [](Copy& c) { c.flags.specialCopy = c.flags.blend = true; }},
    };
    // By the slot that each load into the pixel shader's constants begins at: its words, which may not be numbers.
    using Loads = std::vector<std::pair<uint32_t, std::vector<uint32_t>>>;
    const auto loadsOf = [&] {
        Loads loads;
        for (const GpuPacket& packet : recorder->Packets(Pm4OpLoadState)) {
            if (GetField<18, 21>(packet.payload[0]) == ToUnderlying(Pm4StateBlock::PixelShader) &&
                packet.payload[1] == ToUnderlying(Pm4StateType::Constants))
                loads.emplace_back(GetField<0, 15>(packet.payload[0]),
                                   std::vector(packet.payload.begin() + 3, packet.payload.end()));
        }
        return loads;
    };
    const GpuSkipAllowance allowance({" is not run"}); // the stand-in GPU knows none of these programs' effects
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "program " << c.program);
        const auto run = [&](_ZPXPIXELFORMAT dst) {
            Copy copy(imageA, imageB);
            copy.SetFormats(ZPX_FORMAT_R8G8B8A8_UNORM, dst, false);
            c.change(copy);
            EXPECT_EQ(Get3DCopyProgram(copy.source, copy.target, TavSetupFlagsOf(copy)), c.program);
            Run(copy, Draw);
            return loadsOf();
        };
        const Loads intoSrgb = run(ZPX_FORMAT_R8_SRGB);
        const auto slot8 = std::ranges::count_if(intoSrgb, [](const auto& load) { return load.first == 8; });
        EXPECT_EQ(slot8, 1);
        if (!c.constants.empty()) {
            const auto load = std::ranges::find(intoSrgb, 8u, &Loads::value_type::first);
            ASSERT_NE(load, intoSrgb.end());
            Floats floats;
            std::ranges::transform(load->second, std::back_inserter(floats), FloatFromBits);
            EXPECT_EQ(floats, c.constants);
        }
        if (c.constants != srgb) {
            EXPECT_EQ(intoSrgb, run(ZPX_FORMAT_R8_UNORM));
        }
    }
}

TEST_F(BltCopyTest, AnUnpremultiplyingBlendGetsItsConstants)
{
    Copy copy(imageA, imageB);
    copy.flags = {.blend = true, .specialCopy = true, .specialBlend = true};
    copy.source.flags.specialCopy = true;
    copy.blend = {BltBlendFactor::SrcAlpha, {}, BltBlendFactor::OneMinusDstAlpha,
                  BltBlendFactor::One,      {}, BltBlendFactor::ConstantAlpha,
                  {0, 0, 0, 0.25f}};
    copy.special = {.specialColor = BltColor::FromFloats(5, 6, 7, 8), .specialParameter = 9};
    // What the program makes of its matrices and special-copy words is not known, so the stand-in GPU leaves it out.
    const GpuSkipAllowance allowance({"program 19 (alternative special copy) is not run"});
    Run(copy, Draw);

    const std::vector<float> expected = {1, 0, 0, 0, 0, 1, 3, 2, 1, 0, 0, 0, 0, 1,     0, 0, 0, 0, 1, 0,
                                         1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0.25f, 1, 9, 5, 6, 7, 8};
    EXPECT_EQ(Constants(Pm4StateBlock::PixelShader).back(), expected);
    EXPECT_THAT(Written(TavReg::SpBlendControl), testing::Each(0u));
}

// The source's flags come first and its data after them: 512 texels a row in blocks of 16 x 4 give 64 bytes a flag
// row, 128 rows 32 flag rows, and 2048 bytes round up to a page. A tile whose flag byte is 0xFF holds its texels; 0, 4,
// 8 and 12 are fast-cleared tiles that read as 0 or 1 in colour (bit 3) and alpha (bit 2), and stay cleared.
TEST_F(BltCopyTest, ADrawReadsEachTileOfAFlaggedSourceAsItsFlagSays)
{
    constexpr uint32_t Pitch = Extent * 16, FlagPitch = 64, FlagBytes = 4096;
    const GpuBuffer source = gpu.Allocate((FlagBytes + Pitch * Extent) / 4);
    const GpuBuffer target = gpu.Allocate(Pitch * Extent / 4);
    const std::span<uint8_t> flags = source.Bytes().first(FlagBytes), texels = source.Bytes().subspan(FlagBytes);
    std::ranges::fill(flags, 0xFF);
    flags[1 * FlagPitch + 1] = 0x0C; // texels (16, 4) to (32, 8): white
    flags[2 * FlagPitch + 2] = 0x04; // (32, 8) to (48, 12): black
    flags[1 * FlagPitch + 3] = 0x00; // (48, 4) to (64, 8): transparent black
    for (size_t i = 0; i < texels.size(); i++)
        texels[i] = static_cast<uint8_t>(i * 7 + i / Pitch);
    std::ranges::fill(target.Bytes(), 0xEE);
    const std::vector<uint8_t> before(source.Bytes().begin(), source.Bytes().end());

    Copy copy(imageA, imageB);
    copy.source.planes[0] = {.gpuAddress = source.address + FlagBytes,
                             .pitch = Pitch,
                             .slicePitch = Pitch * Extent,
                             .flagAddress = source.address,
                             .flagPitch = FlagPitch};
    copy.source.flags.compressed = true;
    copy.target.planes[0] = {.gpuAddress = target.address, .pitch = Pitch, .slicePitch = Pitch * Extent};
    Run(copy, Draw);

    for (uint32_t y = 0; y < 16; y++) {
        for (uint32_t x = 0; x < 96; x++) {
            const uint8_t flag = flags[y / 4 * FlagPitch + x / 16];
            for (uint32_t c = 0; c < 4; c++) {
                const bool inside = x >= 16 && x < 80 && y >= 4 && y < 12;
                const uint8_t cleared = (flag & (c == 3 ? 4 : 8)) != 0 ? 0xFF : 0;
                const uint8_t expected = !inside ? 0xEE : flag == 0xFF ? texels[y * Pitch + x * 4 + c] : cleared;
                ASSERT_EQ(target.Bytes()[y * Pitch + x * 4 + c], expected) << "(" << x << ", " << y << ") " << c;
            }
        }
    }
    EXPECT_TRUE(std::ranges::equal(source.Bytes(), before));
}

// Twice the width with the linear filter: each target texel's centre falls a quarter or three quarters of the way
// between two source centres, and the first one past the left edge takes the edge texel itself. Red 40, 100 and 200
// give 40, 0.75 x 40 + 0.25 x 100 = 55, 0.25 x 40 + 0.75 x 100 = 85 and 0.75 x 100 + 0.25 x 200 = 125.
TEST_F(BltCopyTest, ALinearFilteredDrawBlendsTheNearestTexels)
{
    constexpr uint32_t Pitch = Extent * 16;
    const GpuBuffer source = gpu.Allocate(Pitch * Extent / 4);
    const GpuBuffer target = gpu.Allocate(Pitch * Extent / 4);
    for (const auto& [x, red] : {std::pair(0u, 40), std::pair(1u, 100), std::pair(2u, 200)})
        source.Bytes()[x * 4] = static_cast<uint8_t>(red);
    std::ranges::fill(target.Bytes(), 0xEE);
    Copy copy(imageA, imageB);
    copy.source.planes[0] = {.gpuAddress = source.address, .pitch = Pitch, .slicePitch = Pitch * Extent};
    copy.target.planes[0] = {.gpuAddress = target.address, .pitch = Pitch, .slicePitch = Pitch * Extent};
    copy.flags.raw = false;
    copy.flags.linearFilter = true;
    copy.SetRects({{0, 0, 2, 1}}, {{0, 0, 4, 1}});
    Run(copy, Draw);
    for (const auto& [x, red] : {std::pair(0u, 40), std::pair(1u, 55), std::pair(2u, 85), std::pair(3u, 125)})
        EXPECT_EQ(target.Bytes()[x * 4], red) << x;
    EXPECT_EQ(target.Bytes()[4 * 4], 0xEE) << "beyond the rectangle";
}

TEST_F(BltCopyTest, ADrawWithoutMemoryWritesNothing)
{
    Copy copy(imageA, imageB);
    copy.SetFormats(ZPX_FORMAT_BC1_UNORM, ZPX_FORMAT_BC1_UNORM, true);
    BltDevice& device = client.Device();
    std::vector<uint32_t> words(device.SizeOfExecCopy(copy));
    BltCmdBufDesc cursor = {words.data(), 0, words.size()};
    copy.cursor = &cursor;

    client.allocator.FailCall(0);
    EXPECT_EQ(device.ExecHwCopy(copy), BltErrorNoShaderProgram);
    ASSERT_NE(device.SizeOfSetupCopy({TavSetupFlagsOf(copy), copy.src, copy.dst}), 0u);
    for (const size_t allocation : {0, 1}) {
        client.allocator.FailCall(allocation);
        EXPECT_EQ(device.ExecHwCopy(copy), BltErrorOutOfMemory);
    }
    EXPECT_EQ(cursor.dwordsLeft, words.size());
    EXPECT_THAT(words, testing::Each(0u));
}

TEST(TavUnalignedDstFormats, EachFormatIsStoredAsItsListSaysAndOthersLoseTheirSwap)
{
    std::map<uint32_t, _ZPXPIXELFORMAT> listed;
    const auto list = [&](const std::string& formats, _ZPXPIXELFORMAT storage) {
        for (const uint32_t format : Formats(formats))
            listed[format] = storage;
    };
    list("20 40 551", ZPX_FORMAT_R32_FLOAT);
    list("45 548 553 620", ZPX_FORMAT_R32_UINT);
    list("55 85 86 107 115 518 519 540 610-614 617 618 652 653 658 659 662", ZPX_FORMAT_R16_UNORM);
    list("63", ZPX_FORMAT_R8_UNORM);
    list("67 87", ZPX_FORMAT_R8G8B8A8_UNORM);
    list("91", ZPX_FORMAT_R8G8B8A8_UNORM_SRGB);
    list("552", ZPX_FORMAT_R8_UINT);
    list("648", ZPX_FORMAT_R10G10B10A2_UNORM);
    list("649", ZPX_FORMAT_A2B10G10R10_SNORM_PACK32);
    list("650", ZPX_FORMAT_R10G10B10A2_UINT);
    list("651", ZPX_FORMAT_A2B10G10R10_SINT_PACK32);
    const std::set<uint32_t> swapped =
        Formats("85-88 90-93 100 115 518 519 532 535 538 539 540 546 547 621-624 648 650 652");

    const auto stored = [](_ZPXPIXELFORMAT format) {
        BltSurface surface;
        surface.format = format;
        TavOverrideFormatUnalignedDstCopy(surface, nullptr);
        return surface.format;
    };
    const auto integerOfSameSize = [](_ZPXPIXELFORMAT format) {
        BltSurface surface;
        surface.format = format;
        TavOverrideFormatUnalignedCopy(surface);
        return surface.format;
    };
    for (uint32_t number = 0; number <= ZpxLastFormat; number++) {
        const auto format = _ZPXPIXELFORMAT{number};
        _ZPXPIXELFORMAT expected = format;
        if (listed.contains(number)) {
            expected = listed[number];
            if (swapped.contains(expected)) expected = integerOfSameSize(expected);
        } else if (ZpxIsCompressed(format) || swapped.contains(number)) {
            expected = integerOfSameSize(format);
        }
        EXPECT_EQ(stored(format), expected) << number;
    }

    // The integer format of the same size, worked out by hand.
    EXPECT_EQ(stored(ZPX_FORMAT_B8G8R8X8_UNORM), ZPX_FORMAT_R32_UINT);
    EXPECT_EQ(stored(ZPX_FORMAT_B8G8R8A8_TYPELESS), ZPX_FORMAT_R8G8B8A8_UINT);
    EXPECT_EQ(stored(ZPX_FORMAT_A8R8G8B8_UNORM), ZPX_FORMAT_R8G8B8A8_UINT);
    EXPECT_EQ(stored(ZPX_FORMAT_BC1_UNORM), ZPX_FORMAT_R16G16B16A16_UINT);
    EXPECT_EQ(stored(ZPX_FORMAT_R8G8B8A8_UNORM), ZPX_FORMAT_R8G8B8A8_UNORM);

    // A destination takes the source's storage format, but stencil beside packed depth stays 8 bits wide.
    const auto destination = [](_ZPXPIXELFORMAT from, _ZPXPIXELFORMAT to) {
        BltSurface src, dst;
        src.format = from;
        dst.format = to;
        TavOverrideFormatUnalignedDstCopy(src, &dst);
        return std::pair(src.format, dst.format);
    };
    EXPECT_EQ(destination(ZPX_FORMAT_D24_UNORM_S8_UINT, ZPX_FORMAT_S8_UINT),
              std::pair(ZPX_FORMAT_R32_UINT, ZPX_FORMAT_R8_UINT));
    EXPECT_EQ(destination(ZPX_FORMAT_YUVA, ZPX_FORMAT_S8_UINT), std::pair(ZPX_FORMAT_R32_UINT, ZPX_FORMAT_R32_UINT));
    EXPECT_EQ(destination(ZPX_FORMAT_D32_FLOAT, ZPX_FORMAT_S8_UINT),
              std::pair(ZPX_FORMAT_R32_FLOAT, ZPX_FORMAT_R32_FLOAT));
    EXPECT_EQ(destination(ZPX_FORMAT_B8G8R8A8_UNORM, ZPX_FORMAT_R8_UNORM),
              std::pair(ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM));
}

} // namespace
