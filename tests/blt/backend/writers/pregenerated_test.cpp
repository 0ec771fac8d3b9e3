#include "support/blt_gpu.h"

#include <gmock/gmock.h>

using testing::ElementsAre;

namespace {

class TavPregeneratedTest : public testing::Test {
protected:
    const TavBltTemplates& Templates() { return blt.Tav().Templates(); }

    BltRun Run(BltPregeneratedBase& pregenerated, BltPregeneratedArgs args)
    {
        return blt.Exec(pregenerated.BltSizeOfCmdBuf(), [&](BltCmdBufDesc& cursor) {
            args.writePointer = cursor.writePointer;
            cursor.AdvanceTo(pregenerated.BltWriteToCmdBuf(args));
            return BltSuccess;
        });
    }

    BltRun Clear(TavPregeneratedClear& clear, const BltSurface& surface, BltPregeneratedArgs args = {})
    {
        clear.SetBufferInfo(surface);
        clear.SetDimensions(surface);
        EXPECT_EQ(clear.SetRect({16, 4, 48, 8}), BltSuccess);
        args.second = &surface;
        args.color = &color;
        return Run(clear, args);
    }

    // Every register that the live writer sets has the same value after the template.
    void ExpectAgreement(const BltRun& run, uint32_t size, const TestGpu::StreamWriter& live)
    {
        for (const GpuPacket& packet : blt.Write(size, live).packets)
            EXPECT_EQ(run.Regs(TavReg{packet.code}, static_cast<uint32_t>(packet.payload.size())), packet.payload)
                << std::hex << packet.code;
    }

    BltGpu blt;
    const BltColor color = BltColor::FromFloats(1, 0, 0.2f, 0.4f);
    const BltGpu::Shape tiled = {
        .format = ZPX_FORMAT_B8G8R8A8_UNORM, .tiling = BltTiling::Macrotiled, .compressed = true};
};

} // namespace

TEST_F(TavPregeneratedTest, ColorClears)
{
    const BltSurface surface = blt.Surface(tiled);
    const BltRun memory = Clear(*Templates().sysmemClear, surface);
    ExpectAgreement(memory, 11, [&](Pm4Writer& out) { blt.Tav().SetColorBuffer(out, 0, {.surface = &surface}); });
    EXPECT_THAT(memory.Regs(TavReg::ResolveBufferId, 3), ElementsAre(0, 0x00040010, 0x0007002f));
    EXPECT_THAT(memory.Regs(TavReg::ResolveClearValue, 5), ElementsAre(0x663300ff, 0, 0, 0, 0xf2));
    EXPECT_THAT(memory.Regs(TavReg::BinSize, 2), ElementsAre(0x20000, 0x01010000));
    EXPECT_EQ(memory.Reg(TavReg::FrameBufferDimension), 64u | 32 << 16);

    EXPECT_EQ(Templates().sysmemClear->SetRect({8, 4, 48, 8}), BltErrorBadArgument);
    EXPECT_EQ(Run(*Templates().sysmemClear, {.second = &surface, .color = &color}).words, memory.words);
    EXPECT_EQ(Clear(*Templates().sysmemClear, blt.Surface({})).Reg(TavReg::RbRenderCntl), 0u);

    const BltRun gmem =
        Clear(*Templates().gmemClear, BltGpu::GmemSurface({.format = tiled.format, .samples = 4}, 0x4000));
    EXPECT_THAT(gmem.Regs(TavReg::ColorBuffer, 5), ElementsAre(0x230, 16, 512, 0x4000, 0));
    EXPECT_EQ(gmem.Reg(TavReg::RbDstSamples), 2u);
}

TEST_F(TavPregeneratedTest, The2DClearFillsItsRectangle)
{
    const BltSurface surface = blt.Surface({});
    Clear(*Templates().sysmemClear2D, surface);
    const auto* pixels = reinterpret_cast<const uint32_t*>(surface.planes[0].hostAddress);
    for (uint32_t y = 0; y < 32; y++) {
        for (uint32_t x = 0; x < 64; x++)
            ASSERT_EQ(pixels[y * 64 + x], x >= 16 && x < 48 && y >= 4 && y < 8 ? 0x663300ffu : 0) << x << ", " << y;
    }
}

TEST_F(TavPregeneratedTest, DepthAndStencilClears)
{
    const struct {
        _ZPXPIXELFORMAT format;
        float depth;
        uint32_t value;
    } cases[] = {{ZPX_FORMAT_D24_UNORM_S8_UINT, 1, 0x80ffffff},
                 {ZPX_FORMAT_D24_UNORM_S8_UINT, NAN, 0x80000000},
                 {ZPX_FORMAT_D16_UNORM, 1, 0xffff},
                 {ZPX_FORMAT_D16_UNORM, 0.5f, 0x8000},
                 {ZPX_FORMAT_D32_FLOAT, 0.5f, 0x3f000000}};
    for (const auto& [format, depth, value] : cases) {
        const BltSurface surface = blt.Surface({.format = format, .compressed = true});
        BltRun run = Clear(*Templates().depthClear, surface,
                           {.stencil = 0x80, .writeDepth = true, .writeStencil = true, .depth = depth});
        EXPECT_EQ(run.Reg(TavReg::ResolveClearValue), value);
        EXPECT_EQ(run.Reg(TavReg::ResolveControl), 0x32u);
        EXPECT_EQ(run.Reg(TavReg::ResolveBufferId), 8u);
        EXPECT_EQ(RegisterAddress(blt.gpu.Registers(), TavReg::DepthBuffer + 1), surface.planes[0].gpuAddress);
        EXPECT_EQ(RegisterAddress(blt.gpu.Registers(), TavReg::DepthFlagBuffer), surface.planes[0].flagAddress);
    }

    const BltSurface stencil = blt.Surface({.format = ZPX_FORMAT_S8_UINT});
    const BltRun run = Clear(*Templates().stencilClear, stencil, {.stencil = 0x80});
    const uint64_t address = stencil.planes[0].gpuAddress;
    EXPECT_THAT(run.Regs(TavReg::StencilBuffer, 5), ElementsAre(1, Low32(address), High32(address), 1, 32));
    EXPECT_EQ(run.Reg(TavReg::ResolveClearValue), 0x80u);
    EXPECT_EQ(run.Reg(TavReg::ResolveControl), 0x12u);
    EXPECT_EQ(run.Reg(TavReg::ResolveBufferId), 9u);
}

TEST_F(TavPregeneratedTest, LoadsAndStores)
{
    blt.create.createFlags.writeBinSizeWord = true;
    const BltSurface memory = blt.Surface(tiled);
    const BltSurface gmem =
        BltGpu::GmemSurface({.format = tiled.format, .width = 96, .height = 48, .samples = 2}, 0x4000);
    const auto bindStore = [&](Pm4Writer& out) {
        blt.Tav().SetColorBuffer(out, 0, {.surface = &gmem});
        blt.Tav().SetResolveBuffer(out, memory, 0);
    };
    const auto store = [&](TavPregeneratedStore& pregenerated) {
        pregenerated.SetBufferInfo(gmem, memory);
        pregenerated.SetDimensions(gmem, memory);
        const BltRun run = Run(pregenerated, {.first = &gmem, .second = &memory, .color = &color});
        ExpectAgreement(run, 17, bindStore);
        EXPECT_EQ(run.Reg(TavReg::BinSize), 0x303u);
        return run;
    };
    EXPECT_EQ(store(*Templates().colorStore).Reg(TavReg::ResolveControl), 0xf4u);
    EXPECT_THAT(store(*Templates().clearOnStore).Regs(TavReg::ResolveClearValue, 5),
                ElementsAre(0x663300ff, 0, 0, 0, 0xf5));

    auto& load = *Templates().colorLoad;
    load.SetBufferInfo(memory, gmem);
    load.SetDimensions(memory, gmem);
    BltRun run = Run(load, {.first = &memory, .second = &gmem});
    ExpectAgreement(run, 11, [&](Pm4Writer& out) { blt.Tav().SetColorBuffer(out, 0, {.surface = &memory}); });
    EXPECT_THAT(run.Regs(TavReg::ResolveBuffer, 5), ElementsAre(2, 0x4000, 0, 16, 16 * 48));
    EXPECT_THAT(run.Regs(TavReg::BinSize, 2), ElementsAre(0x303, 0x01010000));

    // A duplicate has the packets, but the bin size of a new template.
    auto* copy = load.Duplicate();
    run.words[1] = 0x20000;
    EXPECT_EQ(Run(*copy, {.first = &memory, .second = &gmem}).words, run.words);
    copy->BltDestroy();
}

TEST_F(TavPregeneratedTest, OnlySimpleRequestsAreSupported)
{
    const BltRect rects[] = {{0, 0, 1920, 1080}, {0, 0, 1920, 1081}};
    BltExecColorFill fill;
    fill.dst.format = ZPX_FORMAT_R8G8B8A8_UNORM;
    fill.rects = std::span(rects).first(1);
    EXPECT_TRUE(Templates().sysmemClear->Supported(fill));
    EXPECT_TRUE(Templates().sysmemClear2D->Supported(fill));
    EXPECT_FALSE(Templates().gmemClear->Supported(fill));
    fill.rects = rects;
    EXPECT_FALSE(Templates().sysmemClear->Supported(fill));
    fill.rects = std::span(rects).last(1);
    fill.channelMask = 7;
    EXPECT_FALSE(Templates().sysmemClear->Supported(fill));
    EXPECT_FALSE(Templates().sysmemClear2D->Supported(fill));

    BltExecDepthFill depth;
    depth.depthSurface.format = ZPX_FORMAT_D32_SFLOAT_S8_UINT;
    depth.flags.writeStencil = true;
    for (const bool writeDepth : {false, true}) {
        depth.flags.writeDepth = writeDepth;
        EXPECT_EQ(Templates().depthClear->Supported(depth), writeDepth);
        EXPECT_EQ(Templates().stencilClear->Supported(depth), !writeDepth);
    }

    BltExecStore store;
    store.memSurface.format = ZPX_FORMAT_R32_UINT;
    EXPECT_TRUE(Templates().colorStore->Supported(store));
    store.flags.clearOnStore = true;
    EXPECT_FALSE(Templates().colorStore->Supported(store));
    EXPECT_FALSE(Templates().clearOnStore->Supported(store));
}
