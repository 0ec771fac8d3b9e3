/*
 * Checks how a grid of bins is divided into bin groups, and which register values the prebuilt
 * commands for a subpass's render targets contain. The first suite calls the covering function
 * through a helper that returns an empty vector on failure. The second opens the driver with
 * chosen settings, builds a target, copies out the block for one subpass, view and kind of copy,
 * and reads words at fixed positions. Those positions hold only while the block begins with the
 * LRZ registers. Open has to come before MakeTarget, because the settings shape the block.
 */
#include "backend/cmdstream/passes/bin_group_cover.h"
#include "backend/cmdstream/passes/frame_buffer.h"
#include "backend/state/resources/view.h"
#include "support/bin_cover.h"
#include "support/render_pass_fixture.h"

namespace {

using testing::Each;
using testing::ElementsAre;

// Also checks on each call that the result code agrees with the list: an error exactly when there
// are no groups.
std::vector<ZelBinGroupLayout> Cover(uint32_t binsX, uint32_t binsY, bool large = false, uint32_t maxGroups = 16)
{
    ZelBinGroupList groups;
    const ZelResult result = TavCoverWithBinGroups(binsX, binsY, maxGroups, large, groups);
    EXPECT_EQ(result, groups.count != 0 ? ZelSuccess : ZelErrorGeneral);
    return ToVector(groups);
}

// Lists the groups row by row, and the comparison depends on that order. For w = 5 and h = 3,
// entry 5 is the group at (5, 3).
std::vector<ZelBinGroupLayout> FourByFour(uint32_t w, uint32_t h)
{
    std::vector<ZelBinGroupLayout> groups;
    for (uint32_t i = 0; i < 16; i++)
        groups.push_back({i % 4 * w, i / 4 * h, w, h});
    return groups;
}

TEST(BinGroupCover, PrefersSmallSquareGroups)
{
    EXPECT_EQ(Cover(16, 16), FourByFour(4, 4));
    EXPECT_EQ(Cover(20, 12), FourByFour(5, 3));
    EXPECT_EQ(Cover(32, 16, true), FourByFour(8, 4));
    EXPECT_EQ(Cover(5, 3).size(), 8u);
    // With only 3 groups allowed, the same 15 bins must go into fewer and larger groups instead of
    // failing.
    EXPECT_EQ(Cover(5, 3, false, 3).size(), 3u);

    // 13 rows have no even split that leaves groups of at most 32 bins.
    EXPECT_FALSE(Cover(37, 13).empty());
    // A row of 512 bins takes all 16 groups at 32 bins each.
    EXPECT_FALSE(Cover(512, 1, true).empty());
    // These can't be covered: an empty grid; rows of 241 and 600, where 16 groups of 15 span only
    // 240; 23 x 23, whose 529 bins exceed 16 x 32 = 512; and a grid whose product wraps to 0 in 32
    // bits.
    for (const auto& [x, y] : {std::pair(0u, 1u), {241, 1}, {600, 1}, {23, 23}, {65536, 65536}})
        EXPECT_TRUE(Cover(x, y).empty()) << x << " x " << y;
}

TEST(BinGroupCover, EveryCoverIsExactAndWithinTheLimits)
{
    for (const bool large : {false, true}) {
        for (uint32_t x = 1; x <= 64; x++) {
            for (uint32_t y = 1; y <= 64 && x * y <= 512; y++) {
                const std::vector<ZelBinGroupLayout> groups = Cover(x, y, large);
                // Close to the limit of 512 bins a shape may have no cover. Up to 448, an average
                // of 28 bins per group, an empty result goes on to the assertion.
                if (groups.empty() && x * y > 448) continue;
                ASSERT_TRUE(CoversExactly(groups, x, y, large ? 32 : 15)) << x << " x " << y;
            }
        }
    }
}

class RenderTargetCommandsTest : public RenderPassDriverTest {
protected:
    // Where the packets of a block start when it has the LRZ registers.
    static constexpr size_t Lrz = 0, Depth = 6, RasterDepth = 12, Stencil = 14, DepthFlags = 20, Colors = 24;

    // Returns a copy of the words, so a caller can pass a temporary target and still read the
    // block afterwards.
    static std::vector<uint32_t> Block(const RenderTarget& target, TavFboCopy copy, uint32_t view = 0,
                                       uint32_t subpass = 0)
    {
        const TavFboStateBuffer block = AsTav(target.FrameBuffer()).RenderTargetCommands(subpass, copy, view);
        return {block.words, block.words + block.size};
    }

    static uint64_t AddressAt(const std::vector<uint32_t>& words, size_t index)
    {
        return Make64(words[index], words[index + 1]);
    }
};

TEST_F(RenderTargetCommandsTest, MissingAttachmentsGetZeros)
{
    const PassOptions pass = {{}, {{{VK_ATTACHMENT_UNUSED, VK_ATTACHMENT_UNUSED}}}};
    Open();
    std::vector<uint32_t> words = Block(MakeTarget(pass), TavFboCopyRender);
    ASSERT_EQ(words.size(), 46u);
    const std::pair<size_t, uint32_t> headers[] = {
        {Lrz, 0x40e10185},        {Depth, 0x48e1b285},       {RasterDepth, 0x48e09801},
        {Stencil, 0x40e1c185},    {DepthFlags, 0x40e24083},  {Colors, 0x40e15285},
        {Colors + 6, 0x40e24304}, {Colors + 11, 0x48e15985}, {Colors + 17, 0x48e24704}};
    // Swaps each header for 0 while comparing it, so that the check after the loop can demand
    // zeros in all 46 words.
    for (const auto& [index, header] : headers)
        EXPECT_EQ(std::exchange(words[index], 0), header) << index;
    EXPECT_THAT(words, Each(0));

    Open({.settings = {{"LrzMode", "1"}}});
    words = Block(MakeTarget(pass), TavFboCopyRender);
    // Without the six LRZ words, 46 shrinks to 40 and the block starts with the header that stood
    // at Depth before.
    EXPECT_EQ(words.size(), 40u);
    EXPECT_EQ(words[0], 0x48e1b285);
}

TEST_F(RenderTargetCommandsTest, EachViewPointsAtItsLayerInMemoryAndInGmem)
{
    // The step tells whether each view has its own layer in GMEM (1) or all views share one (0).
    for (const auto& [mode, gmemLayerStep] : {std::pair("1", 1u), {"2", 0u}}) {
        Open({.settings = {{"MultiviewMode", mode}}});
        const RenderTarget target = MakeTarget({{{VK_FORMAT_B8G8R8A8_SRGB}, {VK_FORMAT_D32_SFLOAT}},
                                                {{.colors = {0}, .viewMask = 0b1}, {{0}, 1, {}, {}, 0b111}}},
                                               {128, 128});
        const ZelResource& color = *FromHandle(target.images[0]);
        const ZelResource& depth = *FromHandle(target.images[1]);
        const ZelRenderingLayout& layout = target.FrameBuffer().Layout(1);
        const uint32_t planeSize = layout.surfaces[0].gmemPlaneSize; // the depth's too
        // The pitch counts units of 64 bytes, and both formats take 4 bytes per pixel: a bin 128
        // pixels wide would give 8.
        const uint32_t pitch = layout.binning.binWidth * 4 / 64;
        // Depth comes after all colour layers. For view 2, colour is at 2 planes and depth at 3 +
        // 2 = 5; with a shared layer they are at 0 and 1.
        const uint32_t depthOffset = planeSize * (gmemLayerStep ? 3 : 1);

        for (uint32_t view = 0; view < 3; view++) {
            // What a view of that layer alone would have.
            const auto& colorRegs =
                AsTav(*FromHandle(MakeView(target.images[0], {.baseLayer = view}))).ColorDesc()->regs;
            const auto& depthRegs =
                AsTav(*FromHandle(MakeView(target.images[1], {.baseLayer = view}))).DepthStencilDesc()->regs;

            const std::vector<uint32_t> render = Block(target, TavFboCopyRender, view, 1);
            EXPECT_EQ(AddressAt(render, Colors + 4), color.PlaneGpuAddress(0, 0, view));
            EXPECT_EQ(AddressAt(render, Colors + 7), TavSurfaceAddress(colorRegs.flag.address).value);
            EXPECT_EQ(AddressAt(render, Depth + 2), depth.PlaneGpuAddress(0, 0, view));
            EXPECT_EQ(AddressAt(render, DepthFlags + 1), TavSurfaceAddress(depthRegs.flag.address).value);
            EXPECT_EQ(AddressAt(render, Lrz + 1), Pm4Address49(depthRegs.lrz.address, TavPageSize).value);

            const std::vector<uint32_t> binning = Block(target, TavFboCopyBinning, view, 1);
            const uint32_t step = planeSize * view * gmemLayerStep;
            // The binning block may differ from the view's own value only in bits 8 and 9.
            EXPECT_EQ(binning[Colors + 1], (WithField<8, 9>(colorRegs.buffer.info.Pack(), 2)));
            EXPECT_EQ(binning[Colors + 2], pitch);
            EXPECT_EQ(AddressAt(binning, Colors + 4), step);
            EXPECT_THAT(std::vector(&binning[Depth + 1], &binning[Depth + 5]),
                        ElementsAre(4, depthOffset + step, 0, pitch));
            EXPECT_EQ(binning[RasterDepth + 1], 4u);
            // While binning, every view uses the LRZ address that view 0 has when rendering.
            EXPECT_EQ(AddressAt(binning, Lrz + 1), AddressAt(Block(target, TavFboCopyRender, 0, 1), Lrz + 1));
        }
    }
}

TEST_F(RenderTargetCommandsTest, ASeparateStencilFollowsTheView)
{
    Open();
    const std::vector<SubpassOptions> subpasses = {{.depthStencil = 0, .viewMask = 0b11}};

    const RenderTarget combined = MakeTarget({{{VK_FORMAT_D32_SFLOAT_S8_UINT}}, subpasses});
    // In the combined format stencil is plane 1 of the image, whereas an image with stencil alone
    // has it in plane 0.
    EXPECT_EQ(AddressAt(Block(combined, TavFboCopyRender, 1), Stencil + 2),
              FromHandle(combined.images[0])->PlaneGpuAddress(0, 1, 1));

    const RenderTarget alone = MakeTarget({{{VK_FORMAT_S8_UINT}}, subpasses});
    EXPECT_EQ(AddressAt(Block(alone, TavFboCopyRender, 1), Stencil + 2),
              FromHandle(alone.images[0])->PlaneGpuAddress(0, 0, 1));
    const std::vector<uint32_t> binning = Block(alone, TavFboCopyBinning, 1);
    // The end of the range is exclusive, so this compares four words. The second and third are the
    // GMEM offset of view 1, low half first.
    EXPECT_THAT(std::vector(&binning[Stencil + 1], &binning[Stencil + 5]), ElementsAre(1, 16 * KiB, 0, 1));
}

} // namespace
