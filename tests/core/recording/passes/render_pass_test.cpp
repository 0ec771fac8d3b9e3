/*
 * Builds render passes from short option lists and checks what each one works out about itself at
 * creation. One test reads the per-attachment and view data through Info(), the other asks
 * DetermineIsTrueMultipass() over a table of subpass layouts.
 */
#include "core/recording/passes/render_pass.h"

#include "support/render_pass_fixture.h"

namespace {

constexpr uint32_t Unused = VK_ATTACHMENT_UNUSED;

TEST_F(RenderPassTest, NotesWhereAndInWhichViewsEachAttachmentIsUsed)
{
    const ZelRenderPassInfo& info =
        FromHandle(MakeRenderPass({.attachments = {{}, {}, {}, {VK_FORMAT_D16_UNORM}},
                                   .subpasses = {{.colors = {Unused, 0}, .inputs = {2}, .viewMask = 0b011},
                                                 {.colors = {0, 1}, .depthStencil = 3, .viewMask = 0b110}}}))
            ->Info();

    // Each subpass draws two views, so 3 comes from the union 0b011 | 0b110 = 0b111. The overlap
    // is 0b010, and the unused mask is the complement of the union over all 32 bits.
    EXPECT_EQ(info.maxViewCount, 3u);
    EXPECT_EQ(info.commonViews, 0b010u);
    EXPECT_EQ(info.unusedViews, 0xfffffff8u);

    // Attachment 0 is drawn in both subpasses, so its masks are merged. Attachment 2 is only read
    // as an input, which sets the flag but counts neither as a first use nor towards the view
    // mask.
    const std::tuple<uint32_t, uint32_t, bool> expected[] = {
        {0, 0b111, false}, {1, 0b110, false}, {ZelNoSubpass, 0, true}, {1, 0b110, false}};
    for (uint32_t i = 0; i < info.AttachmentCount(); i++) {
        const ZelRenderPassAttachment& attachment = info.attachments[i];
        EXPECT_EQ(std::tuple(attachment.firstUseSubpass, attachment.viewMask, attachment.usedAsInput), expected[i])
            << i;
    }
}

TEST_F(RenderPassTest, IsATrueMultipassWhenInputsChainAllSubpassesAndNoResolveIsInTheWay)
{
    const std::vector<AttachmentOptions> attachments = {{}, {}, {}, {.samples = 4}};
    // A resolve spoils the result only when a later subpass follows it: "resolves at the end"
    // passes, while the last two rows resolve in subpass 0 and fail.
    const struct {
        const char* name;
        std::vector<SubpassOptions> subpasses;
        bool chained;
        bool expected;
    } cases[] = {
        {"reads the one before", {{{0}}, {.colors = {1}, .inputs = {0}}}, true, true},
        {"through a third", {{{0}}, {.colors = {1}, .inputs = {0}}, {.colors = {2}, .inputs = {1}}}, true, true},
        {"no dependency", {{{0}}, {.colors = {1}, .inputs = {0}}}, false, false},
        {"no inputs", {{{0}}, {{1}}}, true, false},
        {"one subpass", {{.colors = {1}, .inputs = {0}}}, true, false},
        {"resolves at the end", {{{0}}, {.colors = {3}, .inputs = {0}, .resolves = {1}}}, true, true},
        {"reads a resolve", {{.colors = {3}, .resolves = {0}}, {.colors = {1}, .inputs = {0}}}, true, false},
        {"draws after a resolve", {{.colors = {3}, .resolves = {0}}, {.colors = {3}, .inputs = {1}}}, true, false},
    };
    for (const auto& [name, subpasses, chained, expected] : cases)
        EXPECT_EQ(FromHandle(MakeRenderPass({attachments, subpasses, chained}))->DetermineIsTrueMultipass(), expected)
            << name;
}

} // namespace
