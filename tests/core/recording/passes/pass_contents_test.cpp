// What render passes leave in their attachments, as the stand-in GPU executes them: cleared, loaded, stored and
// resolved contents, on every render mode and with small GMEM, so that a pass has many bins.
#include "krn/control.h"
#include "support/render_pass_fixture.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

using Pixel = std::array<uint8_t, 4>;

// The three colours differ from each other in every channel, so a pixel that was wrongly kept or
// wrongly written shows in whichever byte is looked at.
constexpr Pixel Untouched = {0x5a, 0xa5, 0x3c, 0xc3};
constexpr Pixel ClearColor = {0x20, 0x80, 0xc0, 0xff};
constexpr Pixel InsideColor = {0xff, 0x40, 0x10, 0x80}; // by vkCmdClearAttachments
constexpr uint32_t SmallGmem = 32 * 1024;               // bins of 8 Ki pixels with one attachment

struct Area {
    uint32_t x, y, width, height;

    // The right and bottom edges are exclusive: an area of {3, 1, 5, 2} holds x from 3 to 7 and y
    // from 1 to 2, ten pixels. An area without width or height contains nothing.
    bool Contains(uint32_t px, uint32_t py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    // Vulkan offsets are signed, and a braced initializer does not narrow by itself, hence the
    // casts.
    VkRect2D Rect() const { return {{int32_t(x), int32_t(y)}, {width, height}}; }
};

// Earlier content that differs from pixel to pixel.
Pixel Pattern(uint32_t x, uint32_t y) { return {uint8_t(x), uint8_t(y), uint8_t(x ^ y), uint8_t(0x80 | (x + y))}; }

// Dividing by 255 is undone exactly by the conversion to an 8-bit UNORM: 0x80 becomes 128 / 255 =
// 0.50196, which is stored as 128 again. The tests can therefore compare bytes without a
// tolerance.
VkClearValue ClearValueOf(const Pixel& pixel)
{
    VkClearValue value = {};
    for (size_t c = 0; c < 4; c++)
        value.color.float32[c] = pixel[c] / 255.0f;
    return value;
}

// The mode's number is the index, so the names must stay in the order of the enumerators.
// GoogleTest accepts only letters, digits and underscores in such a name.
std::string ModeName(const testing::TestParamInfo<ZelRenderMode>& info)
{
    constexpr const char* Names[] = {"Direct", "HwVizBinning", "Binning"};
    return Names[ToUnderlying(info.param)];
}

// Base of the tests that compare pixels. A test makes images, fills them through their mapped
// memory, builds a target, runs one pass and reads the images back. SetUp opens the device with
// the smallest GMEM; a test whose pass needs more calls OpenWithGmem again before it makes any
// image.
class PassContentsTest : public RenderPassDriverTest, public testing::WithParamInterface<ZelRenderMode> {
protected:
    void SetUp() override { OpenWithGmem(SmallGmem); }

    void OpenWithGmem(uint32_t bytes, SettingValues more = {})
    {
        // The size is set before Open, so that it is in place while the device is being opened.
        KrnControl::SetGmemSize(bytes);
        // RenderMode takes the number of the test's parameter, so that each instance of a suite
        // asks for one mode. `more` is passed by value and can be extended here; the caller's
        // settings stay in front.
        more.insert(more.end(), {{"RenderMode", std::to_string(ToUnderlying(GetParam()))},
                                 {"DynamicRenderMode", "0"},
                                 {"MktzColorMode", "1"},
                                 {"MktzDepthMode", "1"}});
        Open({.settings = more});
        // Both baselines are taken again at each opening, so the checks below count only what ran
        // since the last one.
        m_skippedBefore = KrnControl::Totals().skipped;
        m_binsBefore = KrnControl::Totals().bins;
    }

    // Linear, so that its bytes are its pixels.
    VkImage MakeColorImage(VkExtent2D extent, uint32_t samples = 1, uint32_t layers = 1)
    {
        // A linear image has one sample in Vulkan, so a multisampled one is made optimal. Fill and
        // ExpectPixels must not be given such an image: they work on the bytes and would need a
        // layout that only linear tiling defines.
        return MakeImage({.width = extent.width,
                          .height = extent.height,
                          .layers = layers,
                          .samples = samples,
                          .tiling = samples == 1 ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL,
                          .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                   VK_IMAGE_USAGE_TRANSFER_DST_BIT});
    }

    // Rows may be padded and each layer has its own offset, so neither can be worked out from the
    // extent. The driver is asked for both, for mip level 0.
    VkSubresourceLayout Layout(VkImage image, uint32_t layer) const
    {
        const VkImageSubresource subresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, layer};
        VkSubresourceLayout layout;
        vkGetImageSubresourceLayout(m_device, image, &subresource, &layout);
        return layout;
    }

    // Writes straight into memory, with no commands, so it has to be called before the pass that
    // is to find the content is run. The factor of 4 fits formats of four bytes a texel only.
    void Fill(VkImage image, VkExtent2D extent, const std::function<Pixel(uint32_t, uint32_t)>& pixel,
              uint32_t layer = 0)
    {
        const VkSubresourceLayout layout = Layout(image, layer);
        const std::span<uint8_t> bytes = Bytes(image);
        for (uint32_t y = 0; y < extent.height; y++)
            for (uint32_t x = 0; x < extent.width; x++)
                std::ranges::copy(pixel(x, y), &bytes[layout.offset + y * layout.rowPitch + x * 4]);
    }

    // Reports the first pixel that differs, and how many do.
    void ExpectPixels(VkImage image, VkExtent2D extent, const std::function<Pixel(uint32_t, uint32_t)>& expected,
                      uint32_t layer = 0)
    {
        const VkSubresourceLayout layout = Layout(image, layer);
        const std::span<uint8_t> bytes = Bytes(image);
        size_t wrong = 0;
        for (uint32_t y = 0; y < extent.height; y++) {
            for (uint32_t x = 0; x < extent.width; x++) {
                Pixel actual;
                std::copy_n(&bytes[layout.offset + y * layout.rowPitch + x * 4], 4, actual.begin());
                if (actual == expected(x, y)) continue;
                // Only the first difference is printed in full. A clear that failed on the 200 x
                // 120 image would otherwise report 24,000 pixels one by one; the count at the end
                // still tells how far the damage goes.
                if (wrong++ == 0) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << testing::PrintToString(actual)
                                  << ", not " << testing::PrintToString(expected(x, y));
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }

    // Records, submits and finishes one pass; callers read the images as soon as it returns. The
    // framebuffer stays whole and only the render area is narrowed. `inside` is called within the
    // first subpass and must itself step through the others if the pass has more.
    void RunPass(
        const RenderTarget& target, const Area& area,
        const std::function<void(VkCommandBuffer)>& inside = [](VkCommandBuffer) {})
    {
        VkCommandBuffer commands = BeginPrimary();
        VkRenderPassBeginInfo begin = target.BeginInfo();
        begin.renderArea = area.Rect();
        vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        inside(commands);
        vkCmdEndRenderPass(commands);
        EndAndRun(commands);
    }

    // The order of the images is the order of the attachments in the options: image i becomes view
    // i and attachment i.
    RenderTarget MakeColorTarget(const PassOptions& options, const std::vector<VkImage>& images, VkExtent2D extent)
    {
        RenderTarget target = {.renderPass = MakeRenderPass(options), .images = images, .extent = extent};
        for (VkImage image : images)
            target.views.push_back(MakeView(image));
        // Vulkan finds clear values by attachment number, so each image gets one, even where the
        // load op makes no use of it. Tests that need other values replace these before RunPass,
        // which is when they are taken up.
        target.clearValues.assign(images.size(), ClearValueOf(ClearColor));
        target.framebuffer = MakeFramebuffer(target.renderPass, target.views, extent);
        return target;
    }

    // Compares with the baseline of the last OpenWithGmem, so a test that reopens the device must
    // call this before it does so if the earlier passes are to count.
    void ExpectNothingSkipped() const { EXPECT_EQ(KrnControl::Totals().skipped, m_skippedBefore); }

    // Small GMEM cuts even these small framebuffers into several bins.
    void ExpectBins(uint64_t least) const
    {
        // Direct rendering uses no bins, so there is no lower bound to check. In the other modes
        // this guards against a pass that quietly fell back to direct rendering and so tested
        // nothing about bins.
        if (GetParam() == ZelRenderMode::Direct) return;
        EXPECT_GE(KrnControl::Totals().bins - m_binsBefore, least);
    }

    uint64_t m_skippedBefore = 0;
    uint64_t m_binsBefore = 0;
};

TEST_P(PassContentsTest, ClearsInsideTheRenderAreaAndNowhereElse)
{
    const VkExtent2D extent = {200, 120};
    const VkImage image = MakeColorImage(extent);
    Fill(image, extent, [](uint32_t, uint32_t) { return Untouched; });
    const RenderTarget target = MakeColorTarget({}, {image}, extent);

    // The whole framebuffer, then an area that ends at x 155 and y 103, off any even grid, and
    // last one of only ten pixels.
    for (const Area area : {Area{0, 0, 200, 120}, Area{24, 10, 131, 93}, Area{3, 1, 5, 2}}) {
        SCOPED_TRACE(testing::Message() << "render area at (" << area.x << ", " << area.y << ") " << area.width << "x"
                                        << area.height);
        // The first area clears the whole image. Without a new fill the later ones would find
        // ClearColor outside their own areas.
        Fill(image, extent, [](uint32_t, uint32_t) { return Untouched; });
        RunPass(target, area);
        ExpectPixels(image, extent,
                     [&](uint32_t x, uint32_t y) { return area.Contains(x, y) ? ClearColor : Untouched; });
    }
    ExpectNothingSkipped();
}

TEST_P(PassContentsTest, LoadsEarlierContentAndStoresWhatTheSubpassCleared)
{
    const VkExtent2D extent = {150, 100};
    const VkImage image = MakeColorImage(extent);
    Fill(image, extent, Pattern);
    const RenderTarget target =
        MakeColorTarget({.attachments = {{.load = VK_ATTACHMENT_LOAD_OP_LOAD}}}, {image}, extent);

    // A clear rectangle must lie inside the render area: 32 to 95 is within 8 to 137, and 16 to 55
    // within 4 to 93.
    const Area area = {8, 4, 130, 90};
    const Area cleared = {32, 16, 64, 40};
    RunPass(target, area, [&](VkCommandBuffer commands) {
        // The 0 is a colour slot of the current subpass, not an attachment number of the render
        // pass. The rectangle below names layer 0 and one layer.
        const VkClearAttachment attachment = {VK_IMAGE_ASPECT_COLOR_BIT, 0, ClearValueOf(ClearColor)};
        const VkClearRect rect = {cleared.Rect(), 0, 1};
        vkCmdClearAttachments(commands, 1, &attachment, 1, &rect);
    });
    // The render area does not appear in the expectation: a pixel inside it that was loaded and
    // stored must look the same as one outside it that was never touched.
    ExpectPixels(image, extent,
                 [&](uint32_t x, uint32_t y) { return cleared.Contains(x, y) ? ClearColor : Pattern(x, y); });
    ExpectNothingSkipped();
}

TEST_P(PassContentsTest, ClearsOneOfTwoAttachmentsInEveryView)
{
    OpenWithGmem(2 * SmallGmem); // below this the pass, with its four planes per pixel, is rendered directly
    const VkExtent2D extent = {96, 64};
    constexpr uint32_t Views = 2;
    const std::vector<VkImage> images = {MakeColorImage(extent, 1, Views), MakeColorImage(extent, 1, Views)};
    // The two attachments start with different content, so a clear or a store that lands in the
    // wrong one is seen in either.
    for (uint32_t layer = 0; layer < Views; layer++) {
        Fill(images[0], extent, Pattern, layer);
        Fill(
            images[1], extent, [](uint32_t, uint32_t) { return Untouched; }, layer);
    }
    const auto load = VK_ATTACHMENT_LOAD_OP_LOAD;
    const PassOptions options = {.attachments = {{.load = load}, {.load = load}},
                                 .subpasses = {{.colors = {0, 1}, .viewMask = 0b11}}};
    const RenderTarget target = MakeColorTarget(options, images, extent);

    const Area cleared = {16, 8, 33, 21};
    RunPass(target, {0, 0, extent.width, extent.height}, [&](VkCommandBuffer commands) {
        // Slot 1 selects the second attachment alone; the first is loaded and stored around the
        // clear and has to keep its pattern.
        const VkClearAttachment attachment = {VK_IMAGE_ASPECT_COLOR_BIT, 1, ClearValueOf(ClearColor)};
        // In a pass with a view mask Vulkan requires base layer 0 and a layer count of 1, and the
        // clear then applies to every view of the mask. Both layers are therefore expected to
        // change.
        const VkClearRect rect = {cleared.Rect(), 0, 1};
        vkCmdClearAttachments(commands, 1, &attachment, 1, &rect);
    });
    for (uint32_t layer = 0; layer < Views; layer++) {
        SCOPED_TRACE(testing::Message() << "view " << layer);
        ExpectPixels(images[0], extent, Pattern, layer);
        ExpectPixels(
            images[1], extent, [&](uint32_t x, uint32_t y) { return cleared.Contains(x, y) ? ClearColor : Untouched; },
            layer);
    }
    // Two attachments in two views take 4 x 4 = 16 bytes a pixel, so 64 KiB hold 4096 pixels. The
    // framebuffer has 96 x 64 = 6144, which needs at least two bins.
    ExpectBins(2);
    ExpectNothingSkipped();
}

// Depth and stencil live beside the colour in GMEM: clearing them, at the start and inside the pass, must leave the
// colour that was loaded as it was.
TEST_P(PassContentsTest, DepthAndStencilClearsKeepToTheirOwnPlaceInGmem)
{
    OpenWithGmem(2 * SmallGmem); // below this the pass, with eight bytes per pixel, is rendered directly
    const VkExtent2D extent = {96, 64};
    const VkImage color = MakeColorImage(extent);
    Fill(color, extent, Pattern);
    const PassOptions options = {
        .attachments = {{.load = VK_ATTACHMENT_LOAD_OP_LOAD},
                        {.format = VK_FORMAT_D24_UNORM_S8_UINT, .store = VK_ATTACHMENT_STORE_OP_DONT_CARE}},
        .subpasses = {{.colors = {0}, .depthStencil = 1}}};
    // MakeColorTarget would give a depth attachment a colour's clear value, so the target starts
    // with the colour alone. The depth-stencil attachment is appended by hand, and the render pass
    // is replaced by the one that has both.
    RenderTarget target = MakeColorTarget({.attachments = {options.attachments[0]}}, {color}, extent);
    target.renderPass = MakeRenderPass(options);
    target.images.push_back(MakeAttachmentImage(options.attachments[1], extent));
    target.views.push_back(MakeView(target.images.back()));
    // Pushed second, and so the value of attachment 1. It differs from the clear inside the pass
    // in both depth and stencil.
    target.clearValues.push_back({.depthStencil = {0.5f, 0x11}});
    // Made again last, once the views match the attachments of the new render pass.
    target.framebuffer = MakeFramebuffer(target.renderPass, target.views, extent);

    RunPass(target, {0, 0, extent.width, extent.height}, [&](VkCommandBuffer commands) {
        // With no colour aspect in the mask the slot number 0 is ignored: the clear goes to the
        // subpass's depth-stencil attachment and must not reach colour slot 0.
        const VkClearAttachment attachment = {
            VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, {.depthStencil = {0.25f, 0x22}}};
        const VkClearRect rect = {Area{8, 4, 40, 30}.Rect(), 0, 1};
        vkCmdClearAttachments(commands, 1, &attachment, 1, &rect);
    });
    // Depth and stencil are discarded by the store op, so the colour is the only witness: any
    // clear that strays into its place in GMEM breaks the pattern.
    ExpectPixels(color, extent, Pattern);
    ExpectBins(2);
    ExpectNothingSkipped();
}

// An R8 sRGB attachment of four samples, cleared to linear 0.25 and resolved on store into an R8 sRGB image: every
// pixel holds the encoding of 0.25, 137 (0.5371 x 255). In bins a 3D store resolves it, whose program encodes with
// constants of its own.
TEST_P(PassContentsTest, AnR8SrgbAttachmentResolvesToItsEncoding)
{
    OpenWithGmem(3 * SmallGmem);
    const VkExtent2D extent = {100, 70};
    // MakeColorImage does not take a format, so this makes the R8 images with the same rule:
    // linear for the one that is read, optimal for the one of four samples.
    const auto image = [&](uint32_t samples) {
        return MakeImage({.format = VK_FORMAT_R8_SRGB,
                          .width = extent.width,
                          .height = extent.height,
                          .samples = samples,
                          .tiling = samples == 1 ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL,
                          .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                   VK_IMAGE_USAGE_TRANSFER_DST_BIT});
    };
    const VkImage resolved = image(1);
    const PassOptions options = {
        .attachments = {{.format = VK_FORMAT_R8_SRGB, .samples = 4, .store = VK_ATTACHMENT_STORE_OP_DONT_CARE},
                        {.format = VK_FORMAT_R8_SRGB, .load = VK_ATTACHMENT_LOAD_OP_DONT_CARE}},
        .subpasses = {{.colors = {0}, .resolves = {1}}}};
    RenderTarget target = MakeColorTarget(options, {image(4), resolved}, extent);
    VkClearValue quarter = {};
    // The encoding is 1.055 x 0.25^(1/2.4) - 0.055, or 1.055 x 0.5612 - 0.055 = 0.5371. A resolve
    // that forgot to encode would leave 0.25 x 255, about 64, which is far from 137.
    quarter.color.float32[0] = 0.25f;
    // Replaces ClearColor for both attachments. Only the first is cleared; the resolve target's
    // load op leaves its value unused.
    target.clearValues.assign(2, quarter);
    RunPass(target, {0, 0, extent.width, extent.height});
    const VkSubresourceLayout layout = Layout(resolved, 0);
    const std::span<uint8_t> bytes = Bytes(resolved);
    // ExpectPixels compares four bytes a pixel, so a one-byte format needs its own loop, with x
    // unscaled in the index.
    size_t wrong = 0;
    for (uint32_t y = 0; y < extent.height; y++)
        for (uint32_t x = 0; x < extent.width; x++)
            if (bytes[layout.offset + y * layout.rowPitch + x] != 137 && wrong++ == 0)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is "
                              << int(bytes[layout.offset + y * layout.rowPitch + x]);
    EXPECT_EQ(wrong, 0u);
    ExpectNothingSkipped();
}

// An aligned framebuffer is resolved by the resolve engine, an unaligned one by a copy program's draws.
TEST_P(PassContentsTest, ResolvesAMultisampledAttachment)
{
    OpenWithGmem(3 * SmallGmem); // four samples of the smallest bin that the pass allows
    // 96 and 64 are multiples of 16 and 4, while 100 leaves 4 and 70 leaves 2, so the second
    // extent cuts through blocks at both its right and bottom edges.
    for (const VkExtent2D extent : {VkExtent2D{96, 64}, VkExtent2D{100, 70}}) {
        SCOPED_TRACE(testing::Message() << extent.width << "x" << extent.height);
        const VkImage resolved = MakeColorImage(extent);
        Fill(resolved, extent, [](uint32_t, uint32_t) { return Untouched; });
        const PassOptions options = {.attachments = {{.samples = 4, .store = VK_ATTACHMENT_STORE_OP_DONT_CARE},
                                                     {.load = VK_ATTACHMENT_LOAD_OP_DONT_CARE}},
                                     .subpasses = {{.colors = {0}, .resolves = {1}}}};
        const RenderTarget target = MakeColorTarget(options, {MakeColorImage(extent, 4), resolved}, extent);

        RunPass(target, {0, 0, extent.width, extent.height});
        // All four samples of a pixel hold the same clear colour, so their average is exact and no
        // rounding has to be allowed for.
        ExpectPixels(resolved, extent, [&](uint32_t, uint32_t) { return ClearColor; });
    }
    // Two passes have run since the device was opened, and each is to take at least two bins.
    ExpectBins(2 * 2);
    ExpectNothingSkipped();
}

// A true multipass over part of its framebuffer, in which subpass 1 reads subpass 0's attachment and one of the two
// resolves. Inside the render area the resolve target takes the resolving attachment's last content, the clear of its
// load op with what vkCmdClearAttachments wrote over it; outside it keeps what it held, though bins and blocks cross
// the area's edge.
TEST_P(PassContentsTest, ATrueMultipassResolvesInsideItsRenderAreaOnly)
{
    OpenWithGmem(4 * SmallGmem); // the three attachments of a pixel, 36 bytes, fit in GMEM together in several bins
    const VkExtent2D extent = {96, 64};
    // Covers x from 5 to 81 and y from 3 to 55, so that none of its edges falls on a multiple of
    // 16 or 4. The rectangle cleared inside reaches from 20 to 49 and from 10 to 34.
    const Area area = {5, 3, 77, 53};
    const Area cleared = {20, 10, 30, 25};
    constexpr AttachmentOptions Multisampled = {.samples = 4, .store = VK_ATTACHMENT_STORE_OP_DONT_CARE};
    constexpr AttachmentOptions Resolved = {.load = VK_ATTACHMENT_LOAD_OP_DONT_CARE};
    const struct {
        const char* name;
        std::vector<SubpassOptions> subpasses;
        uint32_t resolving; // the subpass, whose colour slot 0 is cleared in part
    } shapes[] = {
        {"by the subpass that reads", {{.colors = {0}}, {.colors = {1}, .inputs = {0}, .resolves = {2}}}, 1},
        {"by the subpass that is read", {{.colors = {0}, .resolves = {2}}, {.colors = {1}, .inputs = {0}}}, 0},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const VkImage resolved = MakeColorImage(extent);
        // A fresh image with a pattern for each shape: its load op is DONT_CARE, but pixels
        // outside the render area are beyond the reach of the pass and must survive.
        Fill(resolved, extent, Pattern);
        const PassOptions options = {.attachments = {Multisampled, Multisampled, Resolved},
                                     .subpasses = shape.subpasses};
        const RenderTarget target =
            MakeColorTarget(options, {MakeColorImage(extent, 4), MakeColorImage(extent, 4), resolved}, extent);
        // Only with visibility streams are the subpasses replayed together in each bin; else one after the other.
        EXPECT_EQ(target.FrameBuffer().IsTrueMultipass(), GetParam() == ZelRenderMode::HwVizBinning);

        // Counted for each shape by itself. ExpectBins measures from the opening of the device, so
        // the bins of the first shape could hide a second one that had none.
        const uint64_t binsBefore = KrnControl::Totals().bins;
        RunPass(target, area, [&](VkCommandBuffer commands) {
            for (uint32_t subpass = 0; subpass < 2; subpass++) {
                // The step comes before the test of which subpass resolves. When that is subpass
                // 0, subpass 1 records nothing but must still be entered, as a render pass may end
                // only in its last subpass.
                if (subpass != 0) vkCmdNextSubpass(commands, VK_SUBPASS_CONTENTS_INLINE);
                if (subpass != shape.resolving) continue;
                // Slot 0 is attachment 1 in the first shape and attachment 0 in the second, in
                // both the one that is resolved.
                const VkClearAttachment attachment = {VK_IMAGE_ASPECT_COLOR_BIT, 0, ClearValueOf(InsideColor)};
                const VkClearRect rect = {cleared.Rect(), 0, 1};
                vkCmdClearAttachments(commands, 1, &attachment, 1, &rect);
            }
        });
        ExpectPixels(resolved, extent, [&](uint32_t x, uint32_t y) {
            // The render area is tested first: nothing outside it may change. Within it the later
            // clear wins over that of the load op.
            if (!area.Contains(x, y)) return Pattern(x, y);
            return cleared.Contains(x, y) ? InsideColor : ClearColor;
        });
        if (GetParam() != ZelRenderMode::Direct) {
            // With all 36 bytes of a pixel in GMEM, 128 KiB hold 3640 pixels, fewer than the 77 x
            // 53 = 4081 of the render area, so one bin is not enough.
            EXPECT_GE(KrnControl::Totals().bins - binsBefore, 2u);
        }
    }
    ExpectNothingSkipped();
}

// A2R10G10B10_UINT keeps blue in bits 0-9, green in 10-19, red in 20-29 and alpha in 30-31. Filled with red 1,
// green 2, blue 3 and alpha 1, each texel is 3 | 2 << 10 | 1 << 20 | 1 << 30: 0x40100803, read as bytes.
TEST_P(PassContentsTest, FillsOfA2R10G10B10UintKeepBlueInTheLowestBits)
{
    constexpr VkFormat Format = VK_FORMAT_A2R10G10B10_UINT_PACK32;
    constexpr uint32_t Expected = 0x40100803;
    // Hides the pixel of the same name above. Its colour fields are 0x2aa each and its alpha 0, so
    // it differs from Expected in all four fields.
    constexpr uint32_t Untouched = 0x2aaaaaaa;
    const VkExtent2D extent = {64, 32};
    VkClearValue value = {};
    // An integer format takes its clear value from the uint32 member, without scaling. The index
    // is the channel, red first, wherever the format keeps it in the texel.
    value.color.uint32[0] = 1;
    value.color.uint32[1] = 2;
    value.color.uint32[2] = 3;
    value.color.uint32[3] = 1;

    // Compares whole 32-bit texels, since the 10-bit fields cross byte borders and a comparison by
    // bytes would not show which channel went wrong.
    const auto expectTexels = [&](VkImage image, const Area& area) {
        const VkSubresourceLayout layout = Layout(image, 0);
        const std::span<uint8_t> bytes = Bytes(image);
        size_t wrong = 0;
        for (uint32_t y = 0; y < extent.height; y++) {
            for (uint32_t x = 0; x < extent.width; x++) {
                uint32_t actual;
                std::memcpy(&actual, &bytes[layout.offset + y * layout.rowPitch + x * 4], 4);
                const uint32_t expected = area.Contains(x, y) ? Expected : Untouched;
                if (actual != expected && wrong++ == 0) {
                    ADD_FAILURE() << "texel (" << x << ", " << y << ") is 0x" << std::hex << actual << ", not 0x"
                                  << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    };
    const auto makeImage = [&] {
        const VkImage image = MakeImage({.format = Format,
                                         .width = extent.width,
                                         .height = extent.height,
                                         .tiling = VK_IMAGE_TILING_LINEAR,
                                         .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                                  VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT});
        const VkSubresourceLayout layout = Layout(image, 0);
        for (uint32_t y = 0; y < extent.height; y++)
            for (uint32_t x = 0; x < extent.width; x++)
                std::memcpy(&Bytes(image)[layout.offset + y * layout.rowPitch + x * 4], &Untouched, 4);
        return image;
    };

    {
        SCOPED_TRACE("vkCmdClearColorImage");
        const VkImage image = makeImage();
        const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        const VkCommandBuffer commands = BeginPrimary();
        const uint64_t resolvesBefore = KrnControl::Totals().resolves;
        vkCmdClearColorImage(commands, image, VK_IMAGE_LAYOUT_GENERAL, &value.color, 1, &range);
        EndAndRun(commands);
        // The texels alone cannot tell which engine filled them. A growing count of resolves shows
        // that this clear took the path that the test is meant to cover.
        EXPECT_GT(KrnControl::Totals().resolves, resolvesBefore);
        expectTexels(image, {0, 0, extent.width, extent.height});
    }
    // The resolve engine clears a render area on its 16 x 4 grid; the 2D engine one off it.
    for (const Area area : {Area{16, 4, 32, 20}, Area{3, 1, 37, 22}}) {
        SCOPED_TRACE(testing::Message() << "render pass clear at (" << area.x << ", " << area.y << ")");
        const VkImage image = makeImage();
        RenderTarget target = MakeColorTarget({.attachments = {{.format = Format}}}, {image}, extent);
        // MakeColorTarget has put in a float colour, which an integer format would read as raw
        // bits, so the integer value replaces it.
        target.clearValues = {value};
        const uint64_t blitsBefore = KrnControl::Totals().blitsExecuted;
        RunPass(target, area);
        // x alone tells the two areas apart: 16 % 16 is 0, so no blit may run, and 3 % 16 is not,
        // so at least one must. An area that leaves the grid only in y or in its size would need a
        // wider condition.
        EXPECT_EQ(KrnControl::Totals().blitsExecuted > blitsBefore, area.x % 16 != 0);
        expectTexels(image, area);
    }
    ExpectNothingSkipped();
}

// One plane of an attachment, read and written through buffer copies so that any tiling serves: its aspect, the
// bytes of a texel in a buffer, and the bits of those that a pass keeps.
struct Plane {
    VkImageAspectFlags aspect;
    uint32_t bytes;
    uint32_t bits;
};

// Depth comes before stencil, and callers look at the first plane to tell a colour format from the
// others. A format not listed counts as a colour of four bytes, so a new one of another size needs
// its own case.
std::vector<Plane> PlanesOf(VkFormat format)
{
    switch (format) {
    case VK_FORMAT_D24_UNORM_S8_UINT:
        // A 24-bit depth takes four bytes in a buffer, of which Vulkan leaves the top eight bits
        // undefined; the mask keeps them out of the comparison.
        return {{VK_IMAGE_ASPECT_DEPTH_BIT, 4, 0xffffff}, {VK_IMAGE_ASPECT_STENCIL_BIT, 1, 0xff}};
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
        return {{VK_IMAGE_ASPECT_DEPTH_BIT, 4, 0xffffffff}, {VK_IMAGE_ASPECT_STENCIL_BIT, 1, 0xff}};
    case VK_FORMAT_D16_UNORM: return {{VK_IMAGE_ASPECT_DEPTH_BIT, 2, 0xffff}};
    case VK_FORMAT_S8_UINT: return {{VK_IMAGE_ASPECT_STENCIL_BIT, 1, 0xff}};
    default: return {{VK_IMAGE_ASPECT_COLOR_BIT, 4, 0xffffffff}};
    }
}

// Red goes into the lowest byte, as in memory on a little-endian machine: ClearColor becomes
// 0xffc08020. The last channel is widened first, because shifting an int of 0x80 or more by 24
// would run into the sign bit.
uint32_t Packed(const Pixel& pixel) { return pixel[0] | pixel[1] << 8 | pixel[2] << 16 | uint32_t(pixel[3]) << 24; }

// Earlier content, different in every texel and layer, and valid in each plane: depths of 16 or 24 bits, or floats
// in [0, 1] with no more than 16 significant bits.
uint32_t PatternOf(VkFormat format, const Plane& plane, uint32_t x, uint32_t y, uint32_t layer)
{
    // The product and the shift bind before the exclusive or, so layer 1 flips bit 6. For x 100, y
    // 50 and layer 1 this is 300 ^ 50 ^ 64 = 350, cut to eight bits: 94.
    if (plane.aspect == VK_IMAGE_ASPECT_STENCIL_BIT) return uint8_t(x * 3 ^ y ^ layer << 6);
    // Each layer is the same pattern moved by seven columns, so a view that was read from the
    // wrong layer differs.
    if (plane.aspect == VK_IMAGE_ASPECT_COLOR_BIT) return Packed(Pattern(x + layer * 7, y));
    // Up to x 191, y 95 and layer 1 the sum stays below 24 bits, so the mask cuts nothing off for
    // the sizes used here.
    if (format == VK_FORMAT_D24_UNORM_S8_UINT) return (x * 0x701 + y * 0x10300 + layer * 0x500000) & 0xffffff;
    if (format == VK_FORMAT_D16_UNORM) return (x * 0x101 + y * 0x3300 + layer * 0x5000) & 0xffff;
    // x stays below 192 and so never runs into the 256 of the next row. The largest value, for x
    // 191, y 95 and layer 1, is 24608 / 65536 = 0.375, and dividing by a power of two is exact.
    return std::bit_cast<uint32_t>(float(x + 256 * y + 97 * layer) / 65536.0f);
}

// A pass's two clear values: at the start (depth 0.25, stencil 0x11) and inside (depth 0.75, stencil 0x22). A
// 24-bit depth of d is d * 0xffffff rounded: 0x400000 and 0xbfffff; a 16-bit one 0x4000 and 0xbfff.

VkClearValue ClearValueFor(VkFormat format, bool inside)
{
    // VkClearValue is a union, so the member to fill depends on the format. For a format that
    // holds only stencil the depth value is simply not used.
    if (PlanesOf(format)[0].aspect == VK_IMAGE_ASPECT_COLOR_BIT) return ClearValueOf(inside ? InsideColor : ClearColor);
    return {.depthStencil = inside ? VkClearDepthStencilValue{0.75f, 0x22} : VkClearDepthStencilValue{0.25f, 0x11}};
}

// The counterpart of ClearValueFor, in the bits that a plane holds after the clear. The two must
// be changed together, or every cleared texel will count as wrong.
uint32_t ClearedOf(VkFormat format, const Plane& plane, bool inside)
{
    if (plane.aspect == VK_IMAGE_ASPECT_STENCIL_BIT) return inside ? 0x22 : 0x11;
    if (plane.aspect == VK_IMAGE_ASPECT_COLOR_BIT) return Packed(inside ? InsideColor : ClearColor);
    if (format == VK_FORMAT_D24_UNORM_S8_UINT) return inside ? 0xbfffff : 0x400000;
    if (format == VK_FORMAT_D16_UNORM) return inside ? 0xbfff : 0x4000;
    // What remains is a 32-bit float depth, compared by its bits: 0.75 is 0x3f400000 and 0.25 is
    // 0x3e800000.
    return inside ? 0x3f400000 : 0x3e800000;
}

// One row of the table below. The defaults describe a single-sampled RGBA8 attachment in optimal
// tiling, cleared over the whole framebuffer with one view, so a case names only what it changes.
struct PassCase {
    std::string name;
    VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
    VkImageTiling tiling = VK_IMAGE_TILING_OPTIMAL; // of the image that the test reads: the resolve target, if any
    VkAttachmentLoadOp load = VK_ATTACHMENT_LOAD_OP_CLEAR;
    std::optional<VkAttachmentLoadOp> stencilLoad = {}; // none: as `load`
    uint32_t samples = 1; // more: the attachment is resolved into a single-sampled one, which the test reads
    uint32_t views = 1;
    Area area = {0, 0, 160, 96};
    std::optional<Area> cleared = {}; // by vkCmdClearAttachments, inside the area
    uint32_t gmem = 2 * SmallGmem;    // small enough for several bins, large enough that binning is kept
    bool capsFromHw = false;          // the formats that the hardware can render, S8 among them
};

// Keep three rules when adding a case. `cleared` must lie within `area`, and `area` within 160 x
// 96. A case with several samples must use the default colour format, since it is resolved into an
// RGBA8 image. It must also start with a clear, as its multisampled attachment is never filled.
const PassCase PassCases[] = {
    {.name = "linear, cleared whole", .tiling = VK_IMAGE_TILING_LINEAR, .cleared = Area{40, 20, 50, 30}},
    {.name = "linear, cleared in part",
     .tiling = VK_IMAGE_TILING_LINEAR,
     .area = {24, 10, 101, 83},
     .cleared = Area{25, 11, 60, 37}},
    {.name = "linear, loaded in part",
     .tiling = VK_IMAGE_TILING_LINEAR,
     .load = VK_ATTACHMENT_LOAD_OP_LOAD,
     .area = {8, 4, 130, 90},
     .cleared = Area{32, 16, 64, 40}},
    {.name = "optimal, cleared in part", .area = {24, 10, 101, 83}, .cleared = Area{61, 33, 64, 60}},
    {.name = "optimal, loaded in part",
     .load = VK_ATTACHMENT_LOAD_OP_LOAD,
     .area = {3, 5, 141, 77},
     .cleared = Area{10, 9, 33, 50}},
    {.name = "optimal, loaded, no clear inside", .load = VK_ATTACHMENT_LOAD_OP_LOAD, .area = {1, 1, 158, 94}},
    {.name = "linear, two views, loaded in part",
     .tiling = VK_IMAGE_TILING_LINEAR,
     .load = VK_ATTACHMENT_LOAD_OP_LOAD,
     .views = 2,
     .area = {8, 4, 130, 90},
     .cleared = Area{32, 16, 64, 40},
     .gmem = 2 * SmallGmem},
    {.name = "optimal, two views, cleared in part",
     .views = 2,
     .area = {16, 8, 120, 80},
     .cleared = Area{20, 30, 40, 50},
     .gmem = 2 * SmallGmem},
    {.name = "2 samples resolved into linear",
     .tiling = VK_IMAGE_TILING_LINEAR,
     .samples = 2,
     .cleared = Area{30, 20, 40, 40},
     .gmem = 2 * SmallGmem},
    {.name = "4 samples resolved into optimal", .samples = 4, .cleared = Area{32, 16, 64, 40}, .gmem = 3 * SmallGmem},
    {.name = "4 samples resolved into linear, whole",
     .tiling = VK_IMAGE_TILING_LINEAR,
     .samples = 4,
     .gmem = 3 * SmallGmem},
    // Outside the render area the resolve attachment keeps what it held, even in blocks and bins that it cuts.
    {.name = "2 samples resolved in part into linear",
     .tiling = VK_IMAGE_TILING_LINEAR,
     .samples = 2,
     .area = {24, 10, 101, 83},
     .cleared = Area{30, 20, 40, 40}},
    {.name = "4 samples resolved in part into optimal",
     .samples = 4,
     .area = {3, 5, 141, 77},
     .cleared = Area{10, 9, 33, 50},
     .gmem = 3 * SmallGmem},
    {.name = "4 samples resolved in whole blocks into linear",
     .tiling = VK_IMAGE_TILING_LINEAR,
     .samples = 4,
     .area = {16, 8, 128, 80},
     .gmem = 3 * SmallGmem},
    {.name = "2 samples, two views, resolved in part",
     .tiling = VK_IMAGE_TILING_LINEAR,
     .samples = 2,
     .views = 2,
     .area = {8, 4, 130, 90},
     .cleared = Area{32, 16, 64, 40},
     .gmem = 4 * SmallGmem},
    {.name = "4 samples, two views, resolved in part",
     .samples = 4,
     .views = 2,
     .area = {16, 8, 120, 80},
     .cleared = Area{20, 30, 40, 50},
     .gmem = 6 * SmallGmem},
    {.name = "D24S8, cleared in part",
     .format = VK_FORMAT_D24_UNORM_S8_UINT,
     .area = {24, 10, 101, 83},
     .cleared = Area{30, 20, 40, 40},
     .gmem = 2 * SmallGmem},
    {.name = "D24S8, loaded in part",
     .format = VK_FORMAT_D24_UNORM_S8_UINT,
     .load = VK_ATTACHMENT_LOAD_OP_LOAD,
     .area = {8, 4, 130, 90},
     .cleared = Area{32, 16, 64, 40},
     .gmem = 2 * SmallGmem},
    {.name = "D24S8, two views, loaded in part",
     .format = VK_FORMAT_D24_UNORM_S8_UINT,
     .load = VK_ATTACHMENT_LOAD_OP_LOAD,
     .views = 2,
     .area = {3, 5, 141, 77},
     .cleared = Area{10, 9, 33, 50},
     .gmem = 4 * SmallGmem},
    {.name = "D16, cleared in part",
     .format = VK_FORMAT_D16_UNORM,
     .area = {24, 10, 101, 83},
     .cleared = Area{30, 20, 40, 40}},
    {.name = "D16, two views, loaded in part",
     .format = VK_FORMAT_D16_UNORM,
     .load = VK_ATTACHMENT_LOAD_OP_LOAD,
     .views = 2,
     .area = {8, 4, 130, 90},
     .cleared = Area{32, 16, 64, 40}},
    // The load op of an aspect that the format lacks does nothing: the other aspect keeps what it held.
    {.name = "S8, stencil loaded whole",
     .format = VK_FORMAT_S8_UINT,
     .stencilLoad = VK_ATTACHMENT_LOAD_OP_LOAD,
     .cleared = Area{40, 20, 50, 30},
     .gmem = 3 * SmallGmem / 2,
     .capsFromHw = true},
    {.name = "S8, stencil loaded in part",
     .format = VK_FORMAT_S8_UINT,
     .stencilLoad = VK_ATTACHMENT_LOAD_OP_LOAD,
     .area = {8, 4, 130, 90},
     .cleared = Area{32, 16, 64, 40},
     .gmem = 3 * SmallGmem / 2,
     .capsFromHw = true},
    {.name = "D24S8, depth cleared, stencil loaded whole",
     .format = VK_FORMAT_D24_UNORM_S8_UINT,
     .stencilLoad = VK_ATTACHMENT_LOAD_OP_LOAD},
    {.name = "D32S8, cleared in part",
     .format = VK_FORMAT_D32_SFLOAT_S8_UINT,
     .area = {24, 10, 101, 83},
     .cleared = Area{30, 20, 40, 40},
     .gmem = 3 * SmallGmem},
    {.name = "D32S8, loaded in part",
     .format = VK_FORMAT_D32_SFLOAT_S8_UINT,
     .load = VK_ATTACHMENT_LOAD_OP_LOAD,
     .area = {8, 4, 130, 90},
     .cleared = Area{32, 16, 64, 40},
     .gmem = 3 * SmallGmem},
};

// Runs the table of cases. Unlike its base, which maps linear images, it moves content in and out
// with buffer copies, one plane at a time, so that optimal tiling and depth-stencil formats can be
// checked as well.
class PassCasesTest : public PassContentsTest {
protected:
    static constexpr VkImageUsageFlags Transfers = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    static constexpr VkExtent2D Extent = {160, 96};
    // Stencil is the narrowest plane, at one byte a texel: 192 bytes are three times 64, whereas
    // the 160 of the extent are not a multiple. The 32 texels that this adds to each row are
    // neither copied nor compared.
    static constexpr uint32_t RowLength = 192; // texels of a row in a buffer: 64-byte rows for every plane

    // The answer is that of the device as last opened, so a case asks only after OpenWithGmem has
    // applied its settings. Either attachment feature will do, since the format decides which one
    // can apply.
    bool CanRenderTo(VkFormat format) const
    {
        VkFormatProperties properties;
        vkGetPhysicalDeviceFormatProperties(m_physicalDevice, format, &properties);
        return (properties.optimalTilingFeatures &
                (VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)) != 0;
    }

    // With one sample this is the attachment itself, otherwise the RGBA8 image that it is resolved
    // into. The usage follows the first plane, as colour and depth-stencil usage exclude each
    // other for these formats.
    VkImage MakeObservedImage(const PassCase& c)
    {
        const bool color = PlanesOf(c.format)[0].aspect == VK_IMAGE_ASPECT_COLOR_BIT;
        return MakeImage(
            {.format = c.samples == 1 ? c.format : VK_FORMAT_R8G8B8A8_UNORM,
             .width = Extent.width,
             .height = Extent.height,
             .layers = c.views,
             .tiling = c.tiling,
             .usage = Transfers | (color ? VkImageUsageFlags{VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT}
                                         : VkImageUsageFlags{VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT})});
    }

    // Copies each plane of each layer between the image and a buffer of tightly packed texels.
    void Transfer(VkImage image, VkFormat format, uint32_t layers, std::vector<std::vector<uint32_t>>& texels,
                  bool upload)
    {
        // `texels` has one vector for each plane of each layer, planes innermost: for D24S8 with
        // two layers depth 0, stencil 0, depth 1, stencil 1. An upload reads them, and a download
        // replaces whatever they held.
        const std::vector<Plane> planes = PlanesOf(format);
        const size_t count = size_t{RowLength} * Extent.height;
        std::vector<VkBuffer> buffers;
        const VkCommandBuffer commands = BeginPrimary();
        for (uint32_t layer = 0; layer < layers; layer++) {
            for (size_t p = 0; p < planes.size(); p++) {
                const VkBuffer buffer = MakeBuffer(count * planes[p].bytes,
                                                   VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
                buffers.push_back(buffer);
                // A row length of 192 texels matches the buffer's rows, and an image height of 0
                // means that the rows follow each other without a gap.
                const VkBufferImageCopy region = {
                    0, RowLength, 0, {planes[p].aspect, 0, layer, 1}, {0, 0, 0}, {Extent.width, Extent.height, 1}};
                if (upload) {
                    const std::vector<uint32_t>& values = texels[layer * planes.size() + p];
                    // Takes the low bytes of each value, one for stencil and two for D16, which
                    // relies on a little-endian machine. The buffer is filled while recording,
                    // well before the copy runs.
                    for (size_t i = 0; i < count; i++)
                        std::memcpy(&Bytes(buffer)[i * planes[p].bytes], &values[i], planes[p].bytes);
                    vkCmdCopyBufferToImage(commands, buffer, image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
                } else {
                    vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_GENERAL, buffer, 1, &region);
                }
            }
        }
        // The copies run only here, all in one submission. A download can look into its buffers
        // from this point on, not while it records.
        EndAndRun(commands);
        if (upload) return;
        // The vectors start at zero, so the upper bytes that a plane of one or two bytes does not
        // write stay zero and the values can be compared as 32-bit numbers.
        texels.assign(buffers.size(), std::vector<uint32_t>(count));
        for (size_t b = 0; b < buffers.size(); b++) {
            // Buffers were made with the planes innermost, so the remainder gives the plane:
            // buffer 3 of a D24S8 image is 3 % 2 = 1, a stencil.
            const Plane& plane = planes[b % planes.size()];
            for (size_t i = 0; i < count; i++) {
                std::memcpy(&texels[b][i], &Bytes(buffers[b])[i * plane.bytes], plane.bytes);
                texels[b][i] &= plane.bits;
            }
        }
    }
};

// Each case fills the image that it reads with a pattern first, runs one pass over part of the framebuffer, and
// reads back every plane of every layer: inside the render area the cleared or loaded values, and those that
// vkCmdClearAttachments wrote over them, exactly; outside it the pattern.
TEST_P(PassCasesTest, AttachmentsHoldTheClearedOrLoadedValuesInsideTheRenderAreaOnly)
{
    for (const PassCase& c : PassCases) {
        SCOPED_TRACE(c.name);
        // Each case has its own GMEM size and settings, so the device is opened anew, before any
        // of the case's images are made.
        OpenWithGmem(c.gmem, c.capsFromHw ? SettingValues{{"FormatCapsFromHw", "1"}} : SettingValues{});
        // A format that the device cannot render to skips its own case with a note instead of
        // failing, and the rest of the table still runs.
        if (!CanRenderTo(c.format)) {
            std::printf("  %s: the device cannot render to this format\n", c.name.c_str());
            continue;
        }
        const VkFormat observedFormat = c.samples == 1 ? c.format : VK_FORMAT_R8G8B8A8_UNORM;
        const std::vector<Plane> planes = PlanesOf(observedFormat);
        const VkImage observed = MakeObservedImage(c);
        // Built in the order that Transfer expects, layers outside and planes inside. Rows are
        // RowLength long, not Extent.width, because the upload reads the padding as well.
        std::vector<std::vector<uint32_t>> pattern;
        for (uint32_t layer = 0; layer < c.views; layer++) {
            for (const Plane& plane : planes) {
                std::vector<uint32_t>& values = pattern.emplace_back();
                for (uint32_t y = 0; y < Extent.height; y++)
                    for (uint32_t x = 0; x < RowLength; x++)
                        values.push_back(PatternOf(observedFormat, plane, x, y, layer));
            }
        }
        Transfer(observed, observedFormat, c.views, pattern, true);

        // A stencil plane follows its own load op, and a format without depth has no other.
        const auto loadOf = [&](const Plane& plane) {
            return plane.aspect == VK_IMAGE_ASPECT_STENCIL_BIT ? c.stencilLoad.value_or(c.load) : c.load;
        };
        // True if the start of the pass clears at least one plane. For D24S8 with depth cleared
        // and stencil loaded, the depth alone is enough.
        const bool clears = std::ranges::any_of(
            planes, [&](const Plane& plane) { return loadOf(plane) == VK_ATTACHMENT_LOAD_OP_CLEAR; });
        // A view mask of 0 turns multiview off for one view; two views give (1 << 2) - 1 = 0b11.
        PassOptions options = {
            .attachments = {{.format = c.format, .samples = c.samples, .load = c.load, .stencilLoad = c.stencilLoad}},
            .subpasses = {{.viewMask = c.views == 1 ? 0u : (1u << c.views) - 1}}};
        if (planes[0].aspect == VK_IMAGE_ASPECT_COLOR_BIT)
            options.subpasses[0].colors = {0};
        else
            options.subpasses[0].depthStencil = 0;
        // The render pass has to wait, since a resolving case still adds an attachment to the
        // options.
        RenderTarget target = {.renderPass = VK_NULL_HANDLE, .extent = Extent};
        if (c.samples == 1) {
            target.images = {observed};
        } else {
            // The samples themselves are dropped, so whatever the test reads can have come only
            // through the resolve. The observed image becomes attachment 1 and is not loaded.
            options.attachments[0].store = VK_ATTACHMENT_STORE_OP_DONT_CARE;
            options.attachments.push_back({.load = VK_ATTACHMENT_LOAD_OP_DONT_CARE});
            options.subpasses[0].resolves = {1};
            target.images = {MakeAttachmentImage(options.attachments[0], Extent, c.views), observed};
        }
        target.renderPass = MakeRenderPass(options);
        for (const VkImage image : target.images)
            target.views.push_back(MakeView(image));
        // All attachments get the value made for the case's format; the resolve target does not
        // use its own.
        target.clearValues.assign(target.images.size(), ClearValueFor(c.format, false));
        target.framebuffer = MakeFramebuffer(target.renderPass, target.views, Extent);
        const uint64_t binsBefore = KrnControl::Totals().bins;

        RunPass(target, c.area, [&](VkCommandBuffer commands) {
            if (!c.cleared) return;
            VkImageAspectFlags aspects = 0;
            // The aspects are those of the attachment that is rendered to, so a format with depth
            // and stencil has both cleared by one command.
            for (const Plane& plane : PlanesOf(c.format))
                aspects |= plane.aspect;
            const VkClearAttachment attachment = {aspects, 0, ClearValueFor(c.format, true)};
            const VkClearRect rect = {c.cleared->Rect(), 0, 1};
            vkCmdClearAttachments(commands, 1, &attachment, 1, &rect);
        });
        // A pass that neither clears nor draws may be rendered directly.
        if (GetParam() != ZelRenderMode::Direct && (c.cleared || clears)) {
            EXPECT_GE(KrnControl::Totals().bins - binsBefore, 2u);
        }

        std::vector<std::vector<uint32_t>> stored;
        Transfer(observed, observedFormat, c.views, stored, false);
        for (uint32_t layer = 0; layer < c.views; layer++) {
            for (size_t p = 0; p < planes.size(); p++) {
                SCOPED_TRACE(testing::Message() << "layer " << layer << ", aspect " << planes[p].aspect);
                const std::vector<uint32_t>& values = stored[layer * planes.size() + p];
                size_t wrong = 0;
                for (uint32_t y = 0; y < Extent.height; y++) {
                    for (uint32_t x = 0; x < Extent.width; x++) {
                        // Starts from the pattern, which holds outside the render area and for
                        // loaded planes. The clear inside the pass is checked first, as it came
                        // last and overwrites the clear of the load op.
                        uint32_t expected = PatternOf(observedFormat, planes[p], x, y, layer) & planes[p].bits;
                        if (c.cleared && c.cleared->Contains(x, y)) {
                            expected = ClearedOf(observedFormat, planes[p], true);
                        } else if (c.area.Contains(x, y) && loadOf(planes[p]) == VK_ATTACHMENT_LOAD_OP_CLEAR) {
                            expected = ClearedOf(observedFormat, planes[p], false);
                        }
                        // Rows in the buffer are 192 texels apart, not 160: texel (0, 1) is at
                        // index 192.
                        const uint32_t actual = values[y * RowLength + x];
                        if (actual != expected && wrong++ == 0) {
                            ADD_FAILURE() << "texel (" << x << ", " << y << ") is 0x" << std::hex << actual
                                          << ", not 0x" << expected;
                        }
                    }
                }
                EXPECT_EQ(wrong, 0u);
            }
        }
    }
    ExpectNothingSkipped();
}

// GoogleTest does not hand the parameters of a base fixture on to a derived one, so each of the
// two suites needs its own list. A new render mode has to be added to both, and to ModeName.
INSTANTIATE_TEST_SUITE_P(EveryMode, PassCasesTest,
                         testing::Values(ZelRenderMode::Direct, ZelRenderMode::HwVizBinning, ZelRenderMode::Binning),
                         ModeName);

INSTANTIATE_TEST_SUITE_P(EveryMode, PassContentsTest,
                         testing::Values(ZelRenderMode::Direct, ZelRenderMode::HwVizBinning, ZelRenderMode::Binning),
                         ModeName);

} // namespace
