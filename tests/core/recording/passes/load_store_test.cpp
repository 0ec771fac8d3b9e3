/*
 * Checks which load, store and resolve commands a render pass selects for a subpass and view, by
 * comparing short texts instead of rendering. Selected binds a target to a fresh workload, has the
 * command buffer fill a table with pointers to descriptor runs, and joins the names of the
 * non-empty ones, loads first. NameOf recovers a name from the run's address within the
 * framebuffer's own records, so a text shows which subpass a command was made for as well as its
 * slot. The cases differ in attachment operations, render area, view masks and settings.
 */
#include "core/recording/command_buffer.h"
#include "support/render_pass_fixture.h"

namespace {

constexpr uint32_t Unused = VK_ATTACHMENT_UNUSED;
constexpr auto Load = VK_ATTACHMENT_LOAD_OP_LOAD;
constexpr auto Clear = VK_ATTACHMENT_LOAD_OP_CLEAR;
constexpr auto Store = VK_ATTACHMENT_STORE_OP_STORE;
constexpr auto Discard = VK_ATTACHMENT_STORE_OP_DONT_CARE;

constexpr AttachmentOptions Stored = {};
constexpr AttachmentOptions Kept = {.load = Load};
constexpr AttachmentOptions Transient = {.store = Discard};
constexpr AttachmentOptions TransientDepth = {.format = VK_FORMAT_D16_UNORM, .store = Discard};
constexpr AttachmentOptions Multisampled = {.samples = 4, .store = Discard};

class LoadStoreTest : public RenderPassDriverTest {
protected:
    // The commands of one view, as "L0.1 S0.d R1.0": load, store or resolve; the subpass that has them; the slot.
    std::string Selected(const RenderTarget& target, uint32_t subpass, uint32_t view = 0,
                         std::optional<ZelEdgeRect> area = {})
    {
        const ZelFrameBuffer& frameBuffer = target.FrameBuffer();
        ZelCommandBuffer& commands = *FromHandle(MakeCommandBuffer());
        ZelWorkload& workload = *MakeObject<ZelWorkload>(
            {.device = &Device(), .commandBuffer = &commands, .subpassCount = frameBuffer.SubpassCount()});
        const ZelEdgeRect whole = ZelEdgeRect::From({0, 0, target.extent.width, target.extent.height});
        // Without an area the pass covers the whole target, so that only the operations and the
        // later subpasses decide what is selected.
        workload.SetActivePass(ZelActivePass::From(FromHandle(target.renderPass), &frameBuffer, area.value_or(whole)));

        std::string text;
        const auto describe = [&](uint32_t slots, auto determine) {
            // The table has room for 32 views, one for each bit of a view mask. View v's entries
            // start at v * slots, and the returned count is taken as the length of one view's
            // part.
            std::vector<const ZelOrderedBufferDescriptors*> table(slots * 32);
            const uint32_t count = (commands.*determine)(workload, subpass, table);
            for (const ZelOrderedBufferDescriptors* run : std::span(table).subspan(view * slots, count)) {
                // A slot with nothing to do holds null or an empty run. Both are left out, so a
                // subpass that needs no command gives an empty text.
                if (run && run->count != 0) text += (text.empty() ? "" : " ") + NameOf(frameBuffer, view, run);
            }
        };
        describe(commands.LoadSlotsPerView(workload, subpass), &ZelCommandBuffer::DetermineLoadCmds);
        describe(commands.StoreSlotsPerView(workload, subpass), &ZelCommandBuffer::DetermineStoreCmds);
        return text;
    }

    static std::string NameOf(const ZelFrameBuffer& frameBuffer, uint32_t view, const ZelOrderedBufferDescriptors* run)
    {
        // All subpasses are searched, not just the one asked about: a true multipass returns runs
        // of its later subpasses too, such as L1.1 when subpass 0 is asked.
        for (uint32_t subpass = 0; subpass < frameBuffer.SubpassCount(); subpass++) {
            const ZelFrameBufferLoadStoreRecord& record = frameBuffer.LoadStoreCmds(subpass, view);
            for (uint32_t slot = 0; slot <= ZelDepthStencilSlot; slot++) {
                // Slots 0 to 7 take their digit and slot 8 the letter d, so the string must grow
                // if ZelDepthStencilSlot ever passes 8.
                const std::string place = std::to_string(subpass) + "." + "01234567d"[slot];
                if (run == &record.loads[slot]) return "L" + place;
                if (run == &record.stores[slot]) return "S" + place;
                // Resolves are looked up for colour slots only; the bound keeps the depth-stencil
                // slot from indexing that array.
                if (slot < ZelMaxColorTargets && run == &record.resolves[slot]) return "R" + place;
            }
        }
        return "foreign";
    }
};

TEST_F(LoadStoreTest, FollowsTheOperationsAndKeepsWhatLaterSubpassesNeed)
{
    const std::vector<SubpassOptions> depthOnly = {{.depthStencil = 0}};
    const std::vector<SubpassOptions> deferred = {{{0}, 2}, {{Unused, 1}, 2, {0}}};
    const struct {
        PassOptions pass;
        std::vector<std::string> bySubpass;
    } cases[] = {
        {{{Stored, Kept, TransientDepth}, {{{0, 1}, 2}}}, {"L0.1 S0.0 S0.1"}},
        {{{Kept}, {{{Unused, Unused, 0}}}}, {"L0.2 S0.2"}},

        // Only the operations of the aspects that the format has count.
        {{{{VK_FORMAT_D16_UNORM, 1, Clear, Discard, Load, Store}}, depthOnly}, {""}},
        {{{{VK_FORMAT_S8_UINT, 1, Load, Store, Clear, Discard}}, depthOnly}, {""}},
        {{{{VK_FORMAT_D24_UNORM_S8_UINT, 1, Clear, Store, Load, Discard}}, depthOnly}, {"L0.d S0.d"}},

        {{{Stored, TransientDepth}, {{{0}, 1}, {{0}}, {{0}, 1}}}, {"S0.0 S0.d", "L1.0 S1.0", "L2.0 L2.d S2.0"}},
        {{{Transient, Stored, TransientDepth}, deferred, false}, {"S0.0 S0.d", "L1.d S1.1"}},
        {{{Transient, Kept, TransientDepth}, deferred}, {"L1.1 S1.1"}}, // a true multipass

        {{{Multisampled, Stored}, {{.colors = {0}, .resolves = {1}}, {{1}}}}, {"R0.0", "L1.0 S1.0"}},
        {{{Multisampled, Multisampled, Stored},
          {{{0}}, {.colors = {Unused, Unused, Unused, 1}, .inputs = {0}, .resolves = {Unused, Unused, Unused, 2}}}},
         {"R1.3"}},
    };
    Open();
    for (const auto& test : cases) {
        const RenderTarget target = MakeTarget(test.pass);
        // Only the listed subpasses are asked. A pass of two subpasses with a single text is a
        // true multipass, whose commands all come with subpass 0.
        for (uint32_t subpass = 0; subpass < test.bySubpass.size(); subpass++)
            EXPECT_EQ(Selected(target, subpass), test.bySubpass[subpass]) << "case " << &test - cases;
    }
}

TEST_F(LoadStoreTest, PixelsOutsideTheRenderAreaAreLoaded)
{
    Open();
    RenderTarget target = MakeTarget();
    // Row 0 lies outside this area. The store writes it back too, so a cleared attachment needs a
    // load to keep it.
    EXPECT_EQ(Selected(target, 0, 0, ZelEdgeRect{0, 1, 64, 64}), "L0.0 S0.0");
    EXPECT_EQ(Selected(target, 0, 0, ZelEdgeRect{0, 0, 0, 64}), "S0.0");

    // The same views under a framebuffer of 48 x 64: even an area that covers it whole now expects
    // the load.
    target.extent = {48, 64};
    target.framebuffer = MakeFramebuffer(target.renderPass, target.views, target.extent);
    EXPECT_EQ(Selected(target, 0), "L0.0 S0.0");

    // Such a pass is resolved after its bins, from memory, so the bins store what is resolved instead.
    const ZelEdgeRect part = {0, 1, 64, 64};
    const RenderTarget resolved = MakeTarget({{Multisampled, Stored}, {{.colors = {0}, .resolves = {1}}}});
    EXPECT_EQ(Selected(resolved, 0, 0, part), "L0.0 S0.0");
    const RenderTarget multipass = MakeTarget(
        {{Multisampled, Multisampled, Stored},
         {{{0}}, {.colors = {Unused, Unused, Unused, 1}, .inputs = {0}, .resolves = {Unused, Unused, Unused, 2}}}});
    EXPECT_EQ(Selected(multipass, 0), "R1.3");
    // Both multisampled attachments are loaded, each in the subpass that uses it as a colour, and
    // the store S1.3 takes the place of R1.3.
    EXPECT_EQ(Selected(multipass, 0, 0, part), "L0.0 L1.3 S1.3");
}

TEST_F(LoadStoreTest, EachViewGetsItsOwnCommands)
{
    Open();
    // Mask 0b101 holds views 0 and 2, so view 1 selects nothing.
    const RenderTarget single = MakeTarget({{Kept}, {{.colors = {0}, .viewMask = 0b101}}});
    EXPECT_EQ(Selected(single, 0, 1), "");
    EXPECT_EQ(Selected(single, 0, 2), "L0.0 S0.0");

    // View 0 is in subpass 0 alone, view 1 in both. One query through subpass 0 therefore names a
    // store of subpass 1 for view 1 only.
    const RenderTarget multipass = MakeTarget(
        {{Stored, Stored}, {{.colors = {0}, .viewMask = 0b11}, {.colors = {1}, .inputs = {0}, .viewMask = 0b10}}});
    EXPECT_EQ(Selected(multipass, 0, 0), "S0.0");
    EXPECT_EQ(Selected(multipass, 0, 1), "S0.0 S1.0");
}

TEST_F(LoadStoreTest, SettingsForceLoadsAndStores)
{
    // A transient attachment is cleared and discarded, so the single command expected comes from
    // the setting.
    for (const auto& [setting, expected] :
         {std::pair("ForceAttachmentLoad", "L0.0"), {"ForceAttachmentStore", "S0.0"}}) {
        Open({.settings = {{setting, "1"}}});
        EXPECT_EQ(Selected(MakeTarget({{Transient}}), 0), expected);
    }
}

} // namespace
