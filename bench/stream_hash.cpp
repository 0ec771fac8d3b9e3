// Prints two hashes of every word that random recordings leave in their streams, one for each family of recordings. A
// change that only makes recording faster must leave both as they were:
//
//     build/release/bin/korvia_stream_hash [recordings]
//
// The recordings come from fixed seeds. In the first family (504 recordings unless told otherwise) each draws in a
// 1920 x 1080 pass with depth or a 64 x 64 one without, with pipelines that differ in blending, depth, stencil,
// topology and dynamic state, and with sets and vertex buffers that change at random between draws; some are recorded
// again into the same command buffer. The second family is made after the first, so that the first's words stay as they
// were, and holds many passes in each recording: every load and store op of colour, depth and stencil, the clear values
// of several formats, two and four samples with a resolve, two views, two subpasses, partial render areas and
// vkCmdClearAttachments.
#include "bench_driver.h"

#include "core/recording/command_buffer.h"
#include "device/memory/managed_buf.h"
#include "support/recorded_chunks.h"

#include <cinttypes>
#include <cstdio>
#include <random>

namespace {

// 64-bit FNV-1a over the bytes of each word, lowest byte first whatever the host's byte order. The
// result depends on the order of the words as well as on their values.
class Fnv1a {
public:
    void Add(uint32_t word)
    {
        for (int byte = 0; byte < 4; byte++) {
            // The exclusive or comes before the multiplication, which is what tells FNV-1a from
            // FNV-1. The product wraps modulo 2^64, as unsigned arithmetic does.
            m_hash ^= (word >> (8 * byte)) & 0xff;
            m_hash *= 0x100000001b3;
        }
        // Counts calls, so the length that AddStreams puts before each chunk is part of the
        // printed total.
        m_words++;
    }

    uint64_t Hash() const { return m_hash; }
    uint64_t Words() const { return m_words; }

private:
    uint64_t m_hash = 0xcbf29ce484222325;
    uint64_t m_words = 0;
};

// Owns the objects that both families of recordings draw from. The constructor prepares everything
// that Record needs; RecordPasses also needs the families that MakePassFamily builds, so that has
// to run first.
class Recorder : public BenchDriver {
public:
    Recorder()
    {
        m_small = MakeTarget();
        // Three blends times four depth states fill m_screenPipelines 0 to 11, the blend changing
        // slowest; the dynamic pipeline becomes 12 and the stencil one 13. RecordScreenPass relies
        // on the first two entries, so new pipelines belong at the end.
        for (const VkPipelineColorBlendAttachmentState& blend : {NoBlend(), Blend(), NoBlend(0x7)}) {
            for (const auto& depth : {DepthTest(VK_COMPARE_OP_LESS), DepthTest(VK_COMPARE_OP_GREATER),
                                      DepthTest(VK_COMPARE_OP_LESS, false), VkPipelineDepthStencilStateCreateInfo{}}) {
                GraphicsOptions options = MaterialOptions();
                options.blends = {blend};
                options.depthStencil = depth;
                m_screenPipelines.push_back(MakeGraphicsPipeline(options));
            }
        }
        GraphicsOptions dynamic = MaterialOptions();
        dynamic.dynamic = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_BLEND_CONSTANTS,
                           VK_DYNAMIC_STATE_DEPTH_BIAS, VK_DYNAMIC_STATE_STENCIL_REFERENCE};
        dynamic.blends = {Blend(VK_BLEND_FACTOR_CONSTANT_COLOR)};
        // The pipeline goes into the list like the others, and its handle is kept as well so that
        // RecordScreenPass can tell when a draw depends on dynamic state.
        m_dynamicPipeline = m_screenPipelines.emplace_back(MakeGraphicsPipeline(dynamic));
        GraphicsOptions stencil = MaterialOptions();
        // The comparison always passes, so a fragment that also passes the depth test replaces the
        // stencil value with the reference 3, on front and back faces alike.
        const VkStencilOpState op = {
            VK_STENCIL_OP_KEEP, VK_STENCIL_OP_REPLACE, VK_STENCIL_OP_KEEP, VK_COMPARE_OP_ALWAYS, 0xff, 0xff, 3};
        stencil.depthStencil = StencilTest(op, op);
        stencil.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
        m_screenPipelines.push_back(MakeGraphicsPipeline(stencil));

        // These are built against the small target's render pass, so they cannot stand in for the
        // screen pipelines, nor the other way round.
        for (const VkPrimitiveTopology topology :
             {VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_PRIMITIVE_TOPOLOGY_LINE_LIST, VK_PRIMITIVE_TOPOLOGY_POINT_LIST})
            m_smallPipelines.push_back(MakeGraphicsPipeline({.renderPass = m_small.renderPass, .topology = topology}));

        for (int i = 0; i < 4; i++) {
            const Material material = MakeMaterial();
            m_sets.push_back(material.set);
            m_vertices.push_back(material.vertices);
        }
        m_indices = MakeBuffer(4096, VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
        m_commands = {MakeCommandBuffer(), MakeCommandBuffer()};
    }

    // Every word written, chunk by chunk, stream by stream.
    static void AddStreams(VkCommandBuffer commands, Fnv1a& hash)
    {
        // The length goes in before the words, so the hash also changes when the same words are
        // split between chunks in another way. Reading starts at hostAddress[0], which takes in
        // the base words ahead of the used ones.
        ForEachRecordedChunk(commands, [&](ZelBufferManagedType, const ZelBufferDesc& chunk) {
            hash.Add(chunk.base + chunk.used);
            for (uint32_t word = 0; word < chunk.base + chunk.used; word++)
                hash.Add(chunk.hostAddress[word]);
        });
    }

    void Record(std::mt19937& random, Fnv1a& hash)
    {
        // Takes a remainder of the engine's raw output, whose sequence the C++ standard fixes,
        // unlike the results of its distributions. The count must not be zero.
        const auto pick = [&random](size_t count) { return static_cast<uint32_t>(random() % count); };
        const VkCommandBuffer commands = m_commands[pick(m_commands.size())];
        const uint32_t passes = 1 + pick(3);
        const uint32_t again = pick(4) == 0 ? 2 : 1;
        // Drawn once, before the loop, so that a repeat makes the same choices as the first time.
        // The outer engine gives four numbers per recording however long the passes are, so a
        // change inside a pass does not shift the seeds of later recordings.
        const uint32_t seed = static_cast<uint32_t>(random());
        for (uint32_t time = 0; time < again; time++) {
            std::mt19937 steps(seed);
            BeginPrimary(commands);
            // A new recording starts with no index buffer bound. Inside one recording the binding
            // outlives a render pass, which is why the flag is cleared here and not at the start
            // of each pass.
            m_indexBound = false;
            for (uint32_t pass = 0; pass < passes; pass++) {
                if (steps() % 3 == 0) {
                    RecordSmallPass(steps, commands);
                } else {
                    RecordScreenPass(steps, commands);
                }
            }
            End(commands);
            // Has to happen inside the loop: beginning the command buffer again discards the
            // recording, and the words of both times are to be hashed.
            AddStreams(commands, hash);
        }
    }

    // The second family's targets and the render passes that differ from a target's own only in their load and store
    // ops; made after the first family was recorded.
    void MakePassFamily()
    {
        // Serves the depth formats too. The load and store ops keep their defaults here; each
        // variant below sets its own.
        const auto color = [](VkFormat format, uint32_t samples = 1) {
            return AttachmentOptions{.format = format, .samples = samples};
        };
        // The numbers in a subpass index the attachments of the same entry. The second entry
        // resolves its four-sample attachment 0 into attachment 1, the fourth draws to views 0 and
        // 1, and the last reads its first colour as an input in the second subpass while both
        // subpasses share the depth attachment.
        m_families = {
            {{.attachments = {color(VK_FORMAT_R8G8B8A8_UNORM), color(VK_FORMAT_D24_UNORM_S8_UINT)},
              .subpasses = {{.colors = {0}, .depthStencil = 1}}},
             ScreenExtent},
            {{.attachments = {color(VK_FORMAT_R16G16B16A16_SFLOAT, 4), color(VK_FORMAT_R16G16B16A16_SFLOAT),
                              color(VK_FORMAT_D32_SFLOAT_S8_UINT, 4)},
              .subpasses = {{.colors = {0}, .depthStencil = 2, .resolves = {1}}}},
             {320, 240}},
            {{.attachments = {color(VK_FORMAT_R32G32B32A32_UINT, 2), color(VK_FORMAT_R8G8B8A8_SINT, 2),
                              color(VK_FORMAT_D16_UNORM, 2)},
              .subpasses = {{.colors = {0, 1}, .depthStencil = 2}}},
             {256, 130}},
            {{.attachments = {color(VK_FORMAT_A2B10G10R10_UNORM_PACK32), color(VK_FORMAT_D32_SFLOAT)},
              .subpasses = {{.colors = {0}, .depthStencil = 1, .viewMask = 0b11}}},
             {200, 100}},
            {{.attachments = {color(VK_FORMAT_B10G11R11_UFLOAT_PACK32), color(VK_FORMAT_B8G8R8A8_SRGB),
                              color(VK_FORMAT_D24_UNORM_S8_UINT)},
              .subpasses = {{.colors = {0}, .depthStencil = 2}, {.colors = {1}, .depthStencil = 2, .inputs = {0}}}},
             {512, 384}},
        };
        constexpr VkAttachmentLoadOp Loads[] = {VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_LOAD_OP_LOAD,
                                                VK_ATTACHMENT_LOAD_OP_DONT_CARE};
        constexpr VkAttachmentStoreOp Stores[] = {VK_ATTACHMENT_STORE_OP_STORE, VK_ATTACHMENT_STORE_OP_DONT_CARE};
        for (Family& family : m_families) {
            const RenderTarget target = MakeTarget(family.options, family.extent);
            family.target = target;
            GraphicsOptions drawing = {.renderPass = target.renderPass,
                                       .viewports = {{0, 0, static_cast<float>(family.extent.width),
                                                      static_cast<float>(family.extent.height), 0, 1}},
                                       .scissors = {{{0, 0}, family.extent}},
                                       .depthStencil = DepthTest(VK_COMPARE_OP_LESS)};
            // One pipeline serves all six variants, because Vulkan ignores load and store ops when
            // it decides whether two render passes are compatible.
            family.pipeline = MakeGraphicsPipeline(drawing);
            // Six variants give each aspect every load op and every store op, in different company.
            for (uint32_t variant = 0; variant < 6; variant++) {
                // A copy, so that family.options keeps the table's description for
                // RecordFamilyPass.
                PassOptions options = family.options;
                for (AttachmentOptions& attachment : options.attachments) {
                    // Works by the numbering of VkFormat: the table's depth formats start at
                    // D16_UNORM and its colour formats all lie below it. Block-compressed colour
                    // formats have higher numbers, so adding one would need another test.
                    const bool depth = attachment.format >= VK_FORMAT_D16_UNORM;
                    // Variant 4, for example, gives colour Loads[1] and Stores[0], which is LOAD
                    // and STORE; depth Loads[2] and Stores[1], DONT_CARE twice; and stencil
                    // Loads[0] and Stores[0], CLEAR and STORE. Over the six variants colour and
                    // depth each meet all six pairs of a load and a store op.
                    attachment.load = Loads[(variant + (depth ? 1 : 0)) % 3];
                    attachment.store = Stores[(depth ? variant / 3 : variant) % 2];
                    attachment.stencilLoad = Loads[(variant + 2) % 3];
                    attachment.stencilStore = Stores[(variant / 2) % 2];
                }
                const VkRenderPass pass = MakeRenderPass(options);
                // The variants share the target's image views, so a framebuffer adds no images of
                // its own.
                family.variants.push_back({pass, MakeFramebuffer(pass, target.views, family.extent)});
            }
        }
        m_vertexBuffer = MakeBuffer(4096, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    }

    void RecordPasses(std::mt19937& random, Fnv1a& hash)
    {
        // With m_families still empty, the pick of a family below would divide by zero.
        const auto pick = [&random](size_t count) { return static_cast<uint32_t>(random() % count); };
        const VkCommandBuffer commands = m_commands[pick(m_commands.size())];
        BeginPrimary(commands);
        // Between 2 and 8 passes; the number is drawn once, when the loop starts.
        for (uint32_t pass = 0, passes = 2 + pick(7); pass < passes; pass++)
            RecordFamilyPass(random, commands, m_families[pick(m_families.size())]);
        End(commands);
        AddStreams(commands, hash);
    }

private:
    // One row of the table in MakePassFamily with what is built from it. The table gives only
    // options and extent; the defaults of the other members stand until the loop there fills them
    // in.
    struct Family {
        PassOptions options;
        VkExtent2D extent;
        RenderTarget target = {};
        VkPipeline pipeline = VK_NULL_HANDLE;
        std::vector<std::pair<VkRenderPass, VkFramebuffer>> variants = {};
    };

    // Fills the member of the VkClearValue union that the format calls for, since Vulkan reads the
    // same bytes as floats, integers or depth and stencil according to the attachment.
    static VkClearValue ClearValue(std::mt19937& random, VkFormat format)
    {
        const auto pick = [&random](size_t count) { return static_cast<uint32_t>(random() % count); };
        // The order matters to the picks below: the first three lie in the range of a depth clear,
        // and 2.0 comes last so that pick(5) leaves it out for colour formats other than the
        // half-float one.
        constexpr float Floats[] = {0.0f, 1.0f, 0.5f, 0.25f, 0.75f, 2.0f};
        VkClearValue value = {};
        if (format >= VK_FORMAT_D16_UNORM) {
            // The stencil value is 255 about half of the time and otherwise anything from 0 to
            // 255.
            value.depthStencil = {Floats[pick(3)], pick(2) ? 255u : pick(256)};
        } else if (format == VK_FORMAT_R32G32B32A32_UINT) {
            for (uint32_t& channel : value.color.uint32)
                channel = pick(2) ? 1 : static_cast<uint32_t>(random());
        } else if (format == VK_FORMAT_R8G8B8A8_SINT) {
            for (int32_t& channel : value.color.int32)
                channel = static_cast<int32_t>(pick(256)) - 128;
        } else {
            for (float& channel : value.color.float32)
                channel = Floats[pick(format == VK_FORMAT_R16G16B16A16_SFLOAT ? 6 : 5)];
        }
        return value;
    }

    // Gives the whole extent about half of the time, otherwise a rectangle that is never empty and
    // stays inside it. The halves taken below must not be zero, so each side of the extent has to
    // be at least 2.
    static VkRect2D Area(std::mt19937& random, VkExtent2D extent)
    {
        const auto pick = [&random](uint32_t count) { return static_cast<uint32_t>(random() % count); };
        if (pick(2) == 0) return {{0, 0}, extent};
        // In a 200 wide extent x is at most 99; the width is then 1 to 101, and the right edge is
        // at most 200.
        const uint32_t x = pick(extent.width / 2), y = pick(extent.height / 2);
        return {{static_cast<int32_t>(x), static_cast<int32_t>(y)},
                {1 + pick(extent.width - x), 1 + pick(extent.height - y)}};
    }

    void RecordFamilyPass(std::mt19937& random, VkCommandBuffer commands, const Family& family)
    {
        const auto pick = [&random](size_t count) { return static_cast<uint32_t>(random() % count); };
        const auto& [renderPass, framebuffer] = family.variants[pick(family.variants.size())];
        // Vulkan finds clear values by attachment number, so every attachment gets one, even where
        // the variant's load op does not clear and the value goes unread.
        std::vector<VkClearValue> values;
        for (const AttachmentOptions& attachment : family.options.attachments)
            values.push_back(ClearValue(random, attachment.format));
        auto begin = VkStruct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
        begin.renderPass = renderPass;
        begin.framebuffer = framebuffer;
        begin.renderArea = Area(random, family.extent);
        begin.clearValueCount = static_cast<uint32_t>(values.size());
        begin.pClearValues = values.data();
        vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        for (uint32_t subpass = 0; subpass < family.options.subpasses.size(); subpass++) {
            if (subpass > 0) vkCmdNextSubpass(commands, VK_SUBPASS_CONTENTS_INLINE);
            const SubpassOptions& uses = family.options.subpasses[subpass];
            // May be 0, which leaves a subpass with no commands but the work of the render pass
            // itself.
            const uint32_t steps = pick(5);
            for (uint32_t step = 0; step < steps; step++) {
                // A pipeline belongs to one subpass and each family has a single one, used in the
                // first; later subpasses record only clears.
                if (subpass == 0 && pick(2) == 0) {
                    const VkDeviceSize offset = 0;
                    // Pipeline and vertex buffer are bound again before each draw, so nothing has
                    // to track what an earlier step or pass left bound.
                    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, family.pipeline);
                    vkCmdBindVertexBuffers(commands, 0, 1, &m_vertexBuffer, &offset);
                    vkCmdDraw(commands, 3 * (1 + pick(4)), 1, 0, 0);
                    continue;
                }
                std::vector<VkClearAttachment> clears;
                // The clear names a colour by its slot in the subpass, while the format is looked
                // up by attachment number. In the last family's second subpass slot 0 stands for
                // attachment 1.
                for (uint32_t slot = 0; slot < uses.colors.size(); slot++) {
                    if (pick(2) == 0) continue;
                    const VkFormat format = family.options.attachments[uses.colors[slot]].format;
                    clears.push_back({VK_IMAGE_ASPECT_COLOR_BIT, slot, ClearValue(random, format)});
                }
                if (uses.depthStencil != VK_ATTACHMENT_UNUSED && pick(2) == 0) {
                    const VkFormat format = family.options.attachments[uses.depthStencil].format;
                    // The stencil aspect may only be named when the format has one; for D16 and
                    // D32 without stencil the clear is limited to depth.
                    const bool stencil =
                        format == VK_FORMAT_D24_UNORM_S8_UINT || format == VK_FORMAT_D32_SFLOAT_S8_UINT;
                    constexpr VkImageAspectFlags Aspects[] = {VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_ASPECT_STENCIL_BIT,
                                                              VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT};
                    clears.push_back({stencil ? Aspects[pick(3)] : VkImageAspectFlags{VK_IMAGE_ASPECT_DEPTH_BIT}, 0,
                                      ClearValue(random, format)});
                }
                // Vulkan does not allow a clear of zero attachments, which is what remains when
                // each pick above said no.
                if (clears.empty()) continue;
                // Both rectangles are made before the number to use is picked. Layer 0 with a
                // count of 1 is also what Vulkan demands in a multiview pass, where the clear
                // reaches every view of the mask.
                const VkClearRect rects[] = {{Area(random, family.extent), 0, 1}, {Area(random, family.extent), 0, 1}};
                vkCmdClearAttachments(commands, static_cast<uint32_t>(clears.size()), clears.data(), 1 + pick(2),
                                      rects);
            }
        }
        vkCmdEndRenderPass(commands);
    }

    // A random walk over binds and draws. Of the sixteen outcomes per step, eight are plain draws,
    // one is an indexed draw, three change the pipeline and the other four change one kind of
    // bound or dynamic state.
    void RecordScreenPass(std::mt19937& random, VkCommandBuffer commands)
    {
        const auto pick = [&random](size_t count) { return static_cast<uint32_t>(random() % count); };
        const VkRenderPassBeginInfo begin = Screen().BeginInfo();
        vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        // Kept equal to the bound pipeline at each bind below, since the draws test it.
        VkPipeline pipeline = m_screenPipelines[pick(m_screenPipelines.size())];
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        // A set and a vertex buffer are bound up front, so a draw can come as the very first step.
        BindSet(commands, pick(m_sets.size()));
        BindVertices(commands, pick(m_vertices.size()), 0);
        // False until case 6 has run in this pass. Until then draws with m_dynamicPipeline are
        // skipped, because its dynamic state would be undefined.
        bool dynamicSet = false;

        // About one pass in eight may have up to 3000 steps, the others up to 120.
        const uint32_t steps = 1 + pick(random() % 8 == 0 ? 3000 : 120);
        for (uint32_t step = 0; step < steps; step++) {
            switch (pick(16)) {
            case 0:
            case 1:
                pipeline = m_screenPipelines[pick(m_screenPipelines.size())];
                vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
                break;
            case 2:
                // Entries 0 and 1 differ only in their depth comparison, so this often switches
                // between near twins or binds the same pipeline again.
                pipeline = m_screenPipelines[pick(2)];
                vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
                break;
            case 3: BindSet(commands, pick(m_sets.size())); break;
            case 4: BindVertices(commands, pick(m_vertices.size()), 16 * pick(4)); break;
            case 5:
                // Offsets from 0 to 28 in steps of four suit both index types, as Vulkan wants a
                // multiple of the index size.
                vkCmdBindIndexBuffer(commands, m_indices, 4 * pick(8),
                                     pick(2) ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
                m_indexBound = true;
                break;
            case 6: {
                const VkViewport viewport = {0, 0, 1920.0f - pick(64), 1080, 0, 1};
                // The right edge can reach 31 + 1900 = 1931, past the 1920 of the target, which
                // Vulkan permits for a scissor.
                const VkRect2D scissor = {{static_cast<int32_t>(pick(32)), 0}, {1900, 1080}};
                vkCmdSetViewport(commands, 0, 1, &viewport);
                vkCmdSetScissor(commands, 0, 1, &scissor);
                const float constants[4] = {0.5f, 0.25f, 1, static_cast<float>(pick(4))};
                vkCmdSetBlendConstants(commands, constants);
                vkCmdSetDepthBias(commands, 1, 0, static_cast<float>(pick(3)));
                vkCmdSetStencilReference(commands, VK_STENCIL_FACE_FRONT_AND_BACK, pick(256));
                // One flag is enough because the calls above set all five states that
                // m_dynamicPipeline leaves open.
                dynamicSet = true;
                break;
            }
            case 7:
                // An index buffer bound in an earlier screen pass of the same recording counts
                // too.
                if (m_indexBound && (pipeline != m_dynamicPipeline || dynamicSet))
                    vkCmdDrawIndexed(commands, 3 * (1 + pick(4)), 1 + pick(2), pick(4), pick(3), pick(2));
                break;
            default:
                // The instance count is 1 in four cases out of six, otherwise 2 or 3, and the
                // comparison at the end makes the first instance 1 in a quarter of the draws.
                if (pipeline != m_dynamicPipeline || dynamicSet)
                    vkCmdDraw(commands, 3 * (1 + pick(12)), 1 + pick(2) * pick(3), pick(3) * 3, pick(4) == 0);
                break;
            }
        }
        vkCmdEndRenderPass(commands);
    }

    void RecordSmallPass(std::mt19937& random, VkCommandBuffer commands)
    {
        const auto pick = [&random](size_t count) { return static_cast<uint32_t>(random() % count); };
        const VkRenderPassBeginInfo begin = m_small.BeginInfo();
        vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        const uint32_t steps = 1 + pick(40);
        for (uint32_t step = 0; step < steps; step++) {
            // The first step must bind, since a pipeline left from a screen pass does not fit this
            // render pass.
            if (step == 0 || pick(4) == 0)
                vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS,
                                  m_smallPipelines[pick(m_smallPipelines.size())]);
            if (pick(5) == 0) BindVertices(commands, pick(m_vertices.size()), 0);
            // Counts need not fill whole primitives: 5 vertices of a triangle list give one
            // triangle and the last two are dropped.
            vkCmdDraw(commands, 1 + pick(30), 1, pick(3), 0);
        }
        vkCmdEndRenderPass(commands);
    }

    void BindSet(VkCommandBuffer commands, uint32_t index)
    {
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, Layout(), 0, 1, &m_sets[index], 0, nullptr);
    }

    void BindVertices(VkCommandBuffer commands, uint32_t index, VkDeviceSize offset)
    {
        vkCmdBindVertexBuffers(commands, 0, 1, &m_vertices[index], &offset);
    }

    RenderTarget m_small;
    std::vector<VkPipeline> m_screenPipelines;
    std::vector<VkPipeline> m_smallPipelines;
    VkPipeline m_dynamicPipeline = VK_NULL_HANDLE;
    std::vector<VkDescriptorSet> m_sets;
    std::vector<VkBuffer> m_vertices;
    VkBuffer m_indices = VK_NULL_HANDLE;
    bool m_indexBound = false;
    std::vector<VkCommandBuffer> m_commands;
    std::vector<Family> m_families;
    VkBuffer m_vertexBuffer = VK_NULL_HANDLE;
};

} // namespace

int main(int argc, char** argv)
{
    // atoi turns text that is not a number into 0; then nothing is recorded and the first hash is
    // printed at its starting value.
    const int recordings = argc > 1 ? std::atoi(argv[1]) : 504;
    Recorder recorder;
    std::mt19937 random(18);
    Fnv1a hash;
    for (int recording = 0; recording < recordings; recording++)
        recorder.Record(random, hash);
    std::printf("%d recordings, %" PRIu64 " words, hash %016" PRIx64 "\n", recordings, hash.Words(), hash.Hash());

    recorder.MakePassFamily();
    constexpr int PassRecordings = 300;
    // An engine and a hash of its own keep the second family's choices independent of how many
    // recordings the first one made.
    std::mt19937 passRandom(33);
    Fnv1a passHash;
    for (int recording = 0; recording < PassRecordings; recording++)
        recorder.RecordPasses(passRandom, passHash);
    std::printf("%d recordings of passes, %" PRIu64 " words, hash %016" PRIx64 "\n", PassRecordings, passHash.Words(),
                passHash.Hash());
    return 0;
}
