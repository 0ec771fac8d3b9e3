// Follows one pixel of every attachment through what the GPU executes, to show that no subpass works on lost content.

#include "common/set_bits.h"
#include "device/memory/managed_buf.h"
#include "support/pipeline_fixture.h"

namespace {

constexpr VkExtent2D Extent = {100, 30}; // two bins
// SetUp fixes bins at 64 pixels wide, so x = 70 lies in the second bin, which spans 64 to 99. Work
// done for the first bin therefore can't stand in for work that is missing from the second.
constexpr uint32_t ProbeX = 70;
constexpr uint32_t Unused = VK_ATTACHMENT_UNUSED;

// A draw has one of these counts of vertices, plus its subpass. The first is too few to be worth binning.
constexpr uint32_t FewVertices = 100;
// Both counts must stay multiples of 100, because Draw recovers the subpass as the remainder: 3000
// + 1 vertices give 3001 % 100 = 1.
constexpr uint32_t ManyVertices = 3000;

// What a pixel has been through: "B01" was loaded from attachment B, and drawn to by subpasses 0 and 1.
using History = std::string;

// The history that Vulkan promises, by attachment and view. What came before it is undefined, or a clear.
class Promise {
public:
    explicit Promise(const PassOptions& pass) : m_pass(pass) {}

    // Walks back from the given subpass to the start of the pass, one subpass per call. Passing
    // the number of subpasses asks for the final content. If attachment 1 is loaded and drawn to
    // by subpasses 0 and 1, Before(2, 1, ...) is "B" + "0" + "1".
    History Before(uint32_t subpass, uint32_t attachment, uint32_t view, const std::vector<uint32_t>& vertices) const
    {
        // An empty string promises nothing, and since Expect compares only the ending, any real
        // history satisfies it.
        if (subpass == 0)
            return m_pass.attachments[attachment].load == VK_ATTACHMENT_LOAD_OP_LOAD ? Initial(attachment) : "";

        const uint32_t last = subpass - 1;
        const SubpassOptions& options = m_pass.subpasses[last];
        // A subpass that leaves out this view can neither draw to it nor resolve it, so the search
        // moves on to the subpass before.
        if (!(ViewsOf(options) & Bit(view))) return Before(last, attachment, view, vertices);

        // A resolve replaces the whole history of its target with that of the colour in the same
        // slot. The recursion keeps the same subpass number, so the colour's draws in this very
        // subpass are included. It doesn't depend on vertices: a subpass without draws still
        // resolves.
        const auto resolve = std::ranges::find(options.resolves, attachment);
        if (resolve != options.resolves.end())
            return Before(subpass, options.colors[resolve - options.resolves.begin()], view, vertices);

        const bool drawn = vertices[last] != 0 &&
                           (options.depthStencil == attachment || std::ranges::count(options.colors, attachment));
        return Before(last, attachment, view, vertices) + (drawn ? std::to_string(last) : "");
    }

    static History Initial(uint32_t attachment) { return History(1, static_cast<char>('A' + attachment)); }
    // A view mask of 0 means no multiview, which counts here as view 0 alone.
    static uint32_t ViewsOf(const SubpassOptions& subpass) { return std::max(subpass.viewMask, 1u); }

private:
    const PassOptions& m_pass;
};

// The history that each place really holds. A place is the address of a layer in memory, or an offset in GMEM.
class ContentModel {
public:
    // Keeps references to the pass, target and vertex counts, so these must outlive the model.
    // Every layer starts with its attachment's letter, even where the pass clears it. Learning the
    // commands only registers moves; no history changes until Follow.
    ContentModel(const PassOptions& pass, const RenderTarget& target, const std::vector<uint32_t>& vertices)
        : m_pass(pass), m_target(target), m_frameBuffer(target.FrameBuffer()), m_vertices(vertices)
    {
        for (const SubpassOptions& subpass : pass.subpasses)
            m_views |= Promise::ViewsOf(subpass);
        for (const uint32_t view : SetBits(m_views)) {
            for (uint32_t attachment = 0; attachment < pass.attachments.size(); attachment++)
                m_memory[InMemory(attachment, view)] = Promise::Initial(attachment);
            for (uint32_t subpass = 0; subpass < pass.subpasses.size(); subpass++)
                LearnPrebuiltCommands(subpass, view);
        }
        for (const SubpassOptions& subpass : pass.subpasses)
            m_viewsToDraw.push_back(Promise::ViewsOf(subpass));
    }

    // Replays the packets in the order recorded. The list of draws runs parallel to the draw
    // packets, so the iterator must advance at every one of them, including those that are
    // skipped. Nothing is followed before the first top-level bin scissor, as m_atProbe starts out
    // false.
    void Follow(const KrnRecording& recording)
    {
        auto draw = recording.draws.begin();
        for (const GpuPacket& packet : recording.packets) {
            if (packet.isRegisterWrite) {
                if (packet.level == GpuStreamLevel::Top && TavReg{packet.code} == TavReg::BinScissor) BeginBin(packet);
            } else if (packet.code == Pm4OpIndirectBuffer) {
                // The first two payload words form the address of the called buffer. Addresses
                // that weren't learned are ignored, and so are known ones while the current bin
                // doesn't hold the probe.
                const auto move = m_moves.find(Make64(packet.payload[0], packet.payload[1]));
                if (move != m_moves.end() && m_atProbe) move->second();
            } else if (packet.code == Pm4OpDraw) {
                // Draws in the visibility pass are left out, since counting them would add a
                // subpass to the history twice and use up its views too early.
                if (m_atProbe && !draw->inVisibilityPass) Draw(*draw);
                ++draw;
            }
        }
    }

    void ExpectStoredResults()
    {
        // Each mask starts nonzero and loses one bit per followed draw. It must end at 0 exactly
        // when the subpass has a draw, which catches a draw that was dropped for one view.
        for (uint32_t subpass = 0; subpass < m_vertices.size(); subpass++)
            EXPECT_EQ(m_viewsToDraw[subpass] == 0, m_vertices[subpass] != 0) << "draws of subpass " << subpass;

        for (uint32_t attachment = 0; attachment < m_pass.attachments.size(); attachment++) {
            if (m_pass.attachments[attachment].store != VK_ATTACHMENT_STORE_OP_STORE) continue;
            // The subpass count serves as the index after the last subpass, so the promise covers
            // the whole pass, final resolves included.
            for (const uint32_t view : SetBits(m_views))
                Expect(m_memory[InMemory(attachment, view)], m_frameBuffer.SubpassCount(), attachment, view);
        }
    }

private:
    uint64_t InMemory(uint32_t attachment, uint32_t view) const
    {
        return FromHandle(m_target.images[attachment])->PlaneGpuAddress(0, 0, view);
    }
    // The offset may differ between subpasses. Surfaces placed at the same offset share one entry
    // in m_gmem, so if one overwrites another, the history comes out wrong.
    uint64_t InGmem(uint32_t subpass, uint32_t attachment, uint32_t view) const
    {
        return m_frameBuffer.Layout(subpass).surfaces[attachment].GmemOffsetOfView(view);
    }

    // A run of buffers is known by the address of its first one, so its move happens once however
    // many buffers follow. An empty run has no first buffer and is skipped.
    void Learn(const ZelOrderedBufferDescriptors& run, std::function<void()> move)
    {
        if (run.count != 0) m_moves[ZelLinkedList::GetData<ZelBufferDesc>(run.first)->BaseGpuAddress()] = move;
    }

    void LearnPrebuiltCommands(uint32_t subpass, uint32_t view)
    {
        const SubpassOptions& options = m_pass.subpasses[subpass];
        // This resolve goes from memory to memory and handles all slots in one move. It is learned
        // before the check for a binned layout because it doesn't involve GMEM. The lambda copies
        // what it needs, as it runs long after this method has returned.
        Learn(m_frameBuffer.AsyncResolveCmds(subpass, view), [=, this] {
            for (uint32_t slot = 0; slot < options.resolves.size(); slot++)
                m_memory[InMemory(options.resolves[slot], view)] = m_memory[InMemory(options.colors[slot], view)];
        });
        if (!m_frameBuffer.Layout(subpass).IsBinned()) return;

        const ZelFrameBufferLoadStoreRecord& record = m_frameBuffer.LoadStoreCmds(subpass, view);
        // This helper may capture by reference because it is used only within this call. The moves
        // it registers outlive the call, so they hold copies of the addresses.
        const auto learnSlot = [&](uint32_t slot, uint32_t attachment) {
            if (attachment == Unused) return;
            const uint64_t memory = InMemory(attachment, view);
            const uint64_t gmem = InGmem(subpass, attachment, view);
            Learn(record.loads[slot], [=, this] { m_gmem[gmem] = m_memory[memory]; });
            Learn(record.stores[slot], [=, this] { m_memory[memory] = m_gmem[gmem]; });
            if (slot >= options.resolves.size()) return;

            const uint64_t resolved = InMemory(options.resolves[slot], view);
            Learn(record.resolves[slot], [=, this] { m_memory[resolved] = m_gmem[gmem]; });
        };
        for (uint32_t slot = 0; slot < options.colors.size(); slot++)
            learnSlot(slot, options.colors[slot]);
        learnSlot(ZelDepthStencilSlot, options.depthStencil);
    }

    void BeginBin(const GpuPacket& scissor)
    {
        // Both edges of the scissor are inclusive: a bin from 64 to 99 holds x = 70, one from 0 to
        // 63 doesn't. Only x is compared, which is enough while the bins form a single row.
        m_atProbe = (scissor.payload[0] & 0xffff) <= ProbeX && ProbeX <= (scissor.payload[1] & 0xffff);
        // Content of the previous bin must not count in this one. With the map empty, a missing
        // load shows up as an empty history.
        m_gmem.clear();
    }

    // The draw's own registers say where its attachments are.
    void Draw(const GpuDraw& draw)
    {
        const uint32_t vertices = draw.packet.payload[2];
        if (vertices < FewVertices) return; // one of the blit library's

        const uint32_t subpass = vertices % FewVertices;
        // Fails if a subpass draws more often than it has views, and returns before the empty mask
        // could yield view 32.
        ASSERT_NE(m_viewsToDraw[subpass], 0u);
        // A subpass is expected to draw once per view, lowest first: mask 0b1101 gives views 0, 2
        // and 3 in turn.
        const uint32_t view = std::countr_zero(m_viewsToDraw[subpass]);
        m_viewsToDraw[subpass] &= ~Bit(view);

        const SubpassOptions& options = m_pass.subpasses[subpass];
        for (const uint32_t input : options.inputs) {
            // With true multipass the input is read from GMEM at this subpass's offset; otherwise
            // it must already have reached memory.
            Expect(m_frameBuffer.IsTrueMultipass() ? m_gmem[InGmem(subpass, input, view)]
                                                   : m_memory[InMemory(input, view)],
                   subpass, input, view);
        }

        auto& places = RegisterValue(draw, TavReg::BinSize) == 0x20000 ? m_memory : m_gmem;
        // Checks the history before adding to it, so the draw is judged by what it finds. A
        // register that points at the wrong place finds an empty or foreign history there, which
        // fails if content was promised.
        const auto drawTo = [&](uint32_t attachment, TavReg address) {
            if (attachment == Unused) return;
            History& history = places[RegisterAddress(draw.registers, address)];
            Expect(history, subpass, attachment, view);
            history += std::to_string(subpass);
        };
        for (uint32_t slot = 0; slot < options.colors.size(); slot++)
            drawTo(options.colors[slot], TavReg::ColorBuffer + (slot * TavColorTargetStride + 3));
        drawTo(options.depthStencil, TavReg::DepthBuffer + 1);
    }

    void Expect(const History& history, uint32_t subpass, uint32_t attachment, uint32_t view) const
    {
        // Only the ending has to match, because memory keeps older marks that a clear makes
        // irrelevant: a cleared attachment may hold "A0" where just "0" is promised.
        EXPECT_THAT(history, testing::EndsWith(Promise(m_pass).Before(subpass, attachment, view, m_vertices)))
            << "attachment " << attachment << ", view " << view << ", before subpass " << subpass;
    }

    const PassOptions& m_pass;
    const RenderTarget& m_target;
    const ZelFrameBuffer& m_frameBuffer;
    const std::vector<uint32_t>& m_vertices; // by subpass; 0: it has no draw
    uint32_t m_views = 0;

    std::map<uint64_t, std::function<void()>> m_moves; // by the address of a load's, store's or resolve's first call
    std::map<uint64_t, History> m_memory;
    std::map<uint64_t, History> m_gmem;
    std::vector<uint32_t> m_viewsToDraw; // by subpass
    bool m_atProbe = false;
};

// The name becomes part of the test's name, so googletest accepts only letters, digits and
// underscores in it.
struct Configuration {
    const char* name;
    SettingValues settings = {};
};

class AttachmentContentTest : public PipelineDriverTest, public testing::WithParamInterface<Configuration> {
protected:
    void SetUp() override
    {
        SettingValues settings = GetParam().settings;
        settings.insert(settings.end(), {{"MinBinWidth", "64"}, {"MaxBinWidth", "64"}});
        Open({.settings = settings});
    }

    // Each subpass in turn is empty, small enough to be rendered directly, and large enough to be binned.
    void CheckEveryMixOfModes(const PassOptions& pass)
    {
        const RenderTarget target = MakeTarget(pass, Extent);
        std::vector<VkPipeline> pipelines;
        uint32_t mixes = 1;
        // Counts three modes per subpass, so two subpasses give 9 mixes and three give 27.
        for (uint32_t subpass = 0; subpass < pass.subpasses.size(); subpass++, mixes *= 3)
            pipelines.push_back(MakeGraphicsPipeline({.renderPass = target.renderPass, .subpass = subpass}));

        VkCommandBuffer commands = MakeCommandBuffer();
        for (uint32_t mix = 0; mix < mixes; mix++) {
            std::vector<uint32_t> vertices;
            // Reads the mix as a number in base 3, lowest digit first. With two subpasses, mix 5
            // has the digits 2 and 1, hence 3000 and 100 vertices.
            for (uint32_t digits = mix; vertices.size() < pipelines.size(); digits /= 3)
                vertices.push_back(std::array{0u, FewVertices, ManyVertices}[digits % 3]);
            SCOPED_TRACE("vertices " + testing::PrintToString(vertices));

            Record(commands, target, pipelines, vertices);
            const GpuRecorder gpu;
            Run(commands);

            ContentModel model(pass, target, vertices);
            model.Follow(KrnControl::Recording());
            model.ExpectStoredResults();
        }
    }

    void Record(VkCommandBuffer commands, const RenderTarget& target, const std::vector<VkPipeline>& pipelines,
                const std::vector<uint32_t>& vertices)
    {
        const VkRenderPassBeginInfo begin = target.BeginInfo();
        vkCmdBeginRenderPass(BeginPrimary(commands), &begin, VK_SUBPASS_CONTENTS_INLINE);
        for (uint32_t subpass = 0; subpass < pipelines.size(); subpass++) {
            if (subpass != 0) vkCmdNextSubpass(commands, VK_SUBPASS_CONTENTS_INLINE);
            // Skips only after moving to the subpass, so an empty one still takes its place in the
            // pass.
            if (vertices[subpass] == 0) continue;
            vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines[subpass]);
            vkCmdDraw(commands, vertices[subpass] + subpass, 1, 0, 0);
        }
        vkCmdEndRenderPass(commands);
        End(commands);
    }
};

constexpr auto Load = VK_ATTACHMENT_LOAD_OP_LOAD;
constexpr auto Discard = VK_ATTACHMENT_STORE_OP_DONT_CARE;
constexpr AttachmentOptions Cleared = {};
constexpr AttachmentOptions Kept = {.load = Load};
constexpr AttachmentOptions Transient = {.store = Discard};
constexpr AttachmentOptions TransientDepth = {.format = VK_FORMAT_D16_UNORM, .store = Discard};
constexpr AttachmentOptions Multisampled = {.samples = 4, .load = Load, .store = Discard};

TEST_P(AttachmentContentTest, SurvivesASubpassThatDoesNotUseIt)
{
    // Subpass 1 uses attachment 1 alone, in slot 3, so attachment 0 and the depth must get past
    // it. Subpass 2 then swaps the colour slots, which shows that content follows the attachment
    // and not the slot.
    CheckEveryMixOfModes({{Cleared, Kept, TransientDepth}, {{{0}, 2}, {{Unused, Unused, Unused, 1}}, {{1, 0}, 2}}});
}

TEST_P(AttachmentContentTest, ReachesTheSubpassThatReadsIt)
{
    for (const bool chained : {false, true})
        CheckEveryMixOfModes({{Transient, Kept, TransientDepth}, {{{0}, 2}, {{1}, 2, {0}}}, chained});
}

TEST_P(AttachmentContentTest, IsResolvedWithOrWithoutDraws)
{
    // Without draws the target must still receive the loaded "A"; with draws it ends as "A0".
    CheckEveryMixOfModes({{Multisampled, Cleared}, {{.colors = {0}, .resolves = {1}}}});
    CheckEveryMixOfModes(
        {{Multisampled, {.load = VK_ATTACHMENT_LOAD_OP_DONT_CARE}}, {{.colors = {0}, .resolves = {1}}, {{1}}}});
    // The resolve target is loaded with "C", but the resolve replaces that: "B1" is promised if
    // subpass 1 draws, else "B".
    CheckEveryMixOfModes(
        {{Multisampled, Multisampled, Kept}, {{{0}}, {.colors = {1}, .inputs = {0}, .resolves = {2}}}});
}

TEST_P(AttachmentContentTest, StaysWithItsView)
{
    for (const bool chained : {false, true}) {
        // View 0 is only in the first mask, so attachment 1 must keep its loaded "B" there while
        // views 2 and 3 go through both subpasses. View 1 is in neither and isn't checked.
        CheckEveryMixOfModes({{Kept, Kept, TransientDepth},
                              {{.colors = {0}, .depthStencil = 2, .viewMask = 0b1101},
                               {.colors = {1}, .depthStencil = 2, .inputs = {0}, .viewMask = 0b1100}},
                              chained});
    }
}

const Configuration Configurations[] = {
    {"Default"},
    {"AsPlanned", {{"DynamicRenderMode", "0"}}},
    {"Binning", {{"RenderMode", "2"}}},
    {"ViewsInTurn", {{"MultiviewMode", "2"}}},
};
INSTANTIATE_TEST_SUITE_P(, AttachmentContentTest, testing::ValuesIn(Configurations),
                         [](const auto& row) { return row.param.name; });

} // namespace
