// What render passes leave in their attachments, as the stand-in GPU executes them: cleared, loaded, stored and
// resolved contents, on every render mode and with small GMEM, so that a pass has many bins.
#include "krn/control.h"
#include "support/render_pass_fixture.h"

#include <array>

namespace {

using Pixel = std::array<uint8_t, 4>;

constexpr Pixel Untouched = {0x5a, 0xa5, 0x3c, 0xc3};
constexpr Pixel ClearColor = {0x20, 0x80, 0xc0, 0xff};
constexpr uint32_t SmallGmem = 32 * 1024; // bins of 8 Ki pixels with one attachment

struct Area {
    uint32_t x, y, width, height;

    bool Contains(uint32_t px, uint32_t py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    VkRect2D Rect() const { return {{int32_t(x), int32_t(y)}, {width, height}}; }
};

// Earlier content that differs from pixel to pixel.
Pixel Pattern(uint32_t x, uint32_t y) { return {uint8_t(x), uint8_t(y), uint8_t(x ^ y), uint8_t(0x80 | (x + y))}; }

VkClearValue ClearValueOf(const Pixel& pixel)
{
    VkClearValue value = {};
    for (size_t c = 0; c < 4; c++)
        value.color.float32[c] = pixel[c] / 255.0f;
    return value;
}

std::string ModeName(const testing::TestParamInfo<ZelRenderMode>& info)
{
    constexpr const char* Names[] = {"Direct", "HwVizBinning", "Binning"};
    return Names[ToUnderlying(info.param)];
}

class PassContentsTest : public RenderPassDriverTest, public testing::WithParamInterface<ZelRenderMode> {
protected:
    void SetUp() override { OpenWithGmem(SmallGmem); }

    void OpenWithGmem(uint32_t bytes)
    {
        KrnControl::SetGmemSize(bytes);
        Open({.settings = {{"RenderMode", std::to_string(ToUnderlying(GetParam()))},
                           {"DynamicRenderMode", "0"},
                           {"MktzColorMode", "1"},
                           {"MktzDepthMode", "1"}}});
        m_skippedBefore = KrnControl::Totals().skipped;
        m_binsBefore = KrnControl::Totals().bins;
    }

    // Linear, so that its bytes are its pixels.
    VkImage MakeColorImage(VkExtent2D extent, uint32_t samples = 1, uint32_t layers = 1)
    {
        return MakeImage({.width = extent.width,
                          .height = extent.height,
                          .layers = layers,
                          .samples = samples,
                          .tiling = samples == 1 ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL,
                          .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                   VK_IMAGE_USAGE_TRANSFER_DST_BIT});
    }

    VkSubresourceLayout Layout(VkImage image, uint32_t layer) const
    {
        const VkImageSubresource subresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, layer};
        VkSubresourceLayout layout;
        vkGetImageSubresourceLayout(m_device, image, &subresource, &layout);
        return layout;
    }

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
                if (wrong++ == 0) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << testing::PrintToString(actual)
                                  << ", not " << testing::PrintToString(expected(x, y));
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }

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

    RenderTarget MakeColorTarget(const PassOptions& options, const std::vector<VkImage>& images, VkExtent2D extent)
    {
        RenderTarget target = {.renderPass = MakeRenderPass(options), .images = images, .extent = extent};
        for (VkImage image : images)
            target.views.push_back(MakeView(image));
        target.clearValues.assign(images.size(), ClearValueOf(ClearColor));
        target.framebuffer = MakeFramebuffer(target.renderPass, target.views, extent);
        return target;
    }

    void ExpectNothingSkipped() const { EXPECT_EQ(KrnControl::Totals().skipped, m_skippedBefore); }

    // Small GMEM cuts even these small framebuffers into several bins.
    void ExpectBins(uint64_t least) const
    {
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

    for (const Area area : {Area{0, 0, 200, 120}, Area{24, 10, 131, 93}, Area{3, 1, 5, 2}}) {
        SCOPED_TRACE(testing::Message() << "render area at (" << area.x << ", " << area.y << ") " << area.width << "x"
                                        << area.height);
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

    const Area area = {8, 4, 130, 90};
    const Area cleared = {32, 16, 64, 40};
    RunPass(target, area, [&](VkCommandBuffer commands) {
        const VkClearAttachment attachment = {VK_IMAGE_ASPECT_COLOR_BIT, 0, ClearValueOf(ClearColor)};
        const VkClearRect rect = {cleared.Rect(), 0, 1};
        vkCmdClearAttachments(commands, 1, &attachment, 1, &rect);
    });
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
        const VkClearAttachment attachment = {VK_IMAGE_ASPECT_COLOR_BIT, 1, ClearValueOf(ClearColor)};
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
    ExpectBins(2);
    ExpectNothingSkipped();
}

// Depth and stencil live beside the colour in GMEM: clearing them, at the start and inside the pass, must leave the
// colour that was loaded as it was.
TEST_P(PassContentsTest, DepthAndStencilClearsKeepToTheirOwnPlaceInGmem)
{
    if (GetParam() == ZelRenderMode::Direct) GTEST_SKIP() << "the stand-in GPU reaches no macrotiled image yet";
    OpenWithGmem(2 * SmallGmem); // below this the pass, with eight bytes per pixel, is rendered directly
    const VkExtent2D extent = {96, 64};
    const VkImage color = MakeColorImage(extent);
    Fill(color, extent, Pattern);
    const PassOptions options = {
        .attachments = {{.load = VK_ATTACHMENT_LOAD_OP_LOAD},
                        {.format = VK_FORMAT_D24_UNORM_S8_UINT, .store = VK_ATTACHMENT_STORE_OP_DONT_CARE}},
        .subpasses = {{.colors = {0}, .depthStencil = 1}}};
    RenderTarget target = MakeColorTarget({.attachments = {options.attachments[0]}}, {color}, extent);
    target.renderPass = MakeRenderPass(options);
    target.images.push_back(MakeAttachmentImage(options.attachments[1], extent));
    target.views.push_back(MakeView(target.images.back()));
    target.clearValues.push_back({.depthStencil = {0.5f, 0x11}});
    target.framebuffer = MakeFramebuffer(target.renderPass, target.views, extent);

    RunPass(target, {0, 0, extent.width, extent.height}, [&](VkCommandBuffer commands) {
        const VkClearAttachment attachment = {
            VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, {.depthStencil = {0.25f, 0x22}}};
        const VkClearRect rect = {Area{8, 4, 40, 30}.Rect(), 0, 1};
        vkCmdClearAttachments(commands, 1, &attachment, 1, &rect);
    });
    ExpectPixels(color, extent, Pattern);
    ExpectBins(2);
    ExpectNothingSkipped();
}

// An aligned framebuffer is resolved by the resolve engine, an unaligned one by a copy program's draws.
TEST_P(PassContentsTest, ResolvesAMultisampledAttachment)
{
    // Rendered directly, the clear and the resolve work on the multisampled image in memory, which is macrotiled.
    if (GetParam() == ZelRenderMode::Direct) GTEST_SKIP() << "the stand-in GPU reaches no macrotiled image yet";
    OpenWithGmem(3 * SmallGmem); // four samples of the smallest bin that the pass allows
    for (const VkExtent2D extent : {VkExtent2D{96, 64}, VkExtent2D{100, 70}}) {
        SCOPED_TRACE(testing::Message() << extent.width << "x" << extent.height);
        const VkImage resolved = MakeColorImage(extent);
        Fill(resolved, extent, [](uint32_t, uint32_t) { return Untouched; });
        const PassOptions options = {.attachments = {{.samples = 4, .store = VK_ATTACHMENT_STORE_OP_DONT_CARE},
                                                     {.load = VK_ATTACHMENT_LOAD_OP_DONT_CARE}},
                                     .subpasses = {{.colors = {0}, .resolves = {1}}}};
        const RenderTarget target = MakeColorTarget(options, {MakeColorImage(extent, 4), resolved}, extent);

        RunPass(target, {0, 0, extent.width, extent.height});
        ExpectPixels(resolved, extent, [&](uint32_t, uint32_t) { return ClearColor; });
    }
    ExpectBins(2 * 2);
    ExpectNothingSkipped();
}

INSTANTIATE_TEST_SUITE_P(EveryMode, PassContentsTest,
                         testing::Values(ZelRenderMode::Direct, ZelRenderMode::HwVizBinning, ZelRenderMode::Binning),
                         ModeName);

} // namespace
