// Prints one hash of every word that a few hundred random recordings leave in their streams. A change that only makes
// recording faster must leave it as it was:
//
//     build/release/bin/korvia_stream_hash [recordings]
//
// The recordings come from a fixed seed. Each draws in a 1920 x 1080 pass with depth or a 64 x 64 one without, with
// pipelines that differ in blending, depth, stencil, topology and dynamic state, and with sets and vertex buffers that
// change at random between draws; some are recorded again into the same command buffer.
#include "bench_driver.h"

#include "core/recording/command_buffer.h"
#include "device/memory/managed_buf.h"
#include "support/recorded_chunks.h"

#include <cinttypes>
#include <cstdio>
#include <random>

namespace {

class Fnv1a {
public:
    void Add(uint32_t word)
    {
        for (int byte = 0; byte < 4; byte++) {
            m_hash ^= (word >> (8 * byte)) & 0xff;
            m_hash *= 0x100000001b3;
        }
        m_words++;
    }

    uint64_t Hash() const { return m_hash; }
    uint64_t Words() const { return m_words; }

private:
    uint64_t m_hash = 0xcbf29ce484222325;
    uint64_t m_words = 0;
};

class Recorder : public BenchDriver {
public:
    Recorder()
    {
        m_small = MakeTarget();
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
        m_dynamicPipeline = m_screenPipelines.emplace_back(MakeGraphicsPipeline(dynamic));
        GraphicsOptions stencil = MaterialOptions();
        const VkStencilOpState op = {
            VK_STENCIL_OP_KEEP, VK_STENCIL_OP_REPLACE, VK_STENCIL_OP_KEEP, VK_COMPARE_OP_ALWAYS, 0xff, 0xff, 3};
        stencil.depthStencil = StencilTest(op, op);
        stencil.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
        m_screenPipelines.push_back(MakeGraphicsPipeline(stencil));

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
        ForEachRecordedChunk(commands, [&](ZelBufferManagedType, const ZelBufferDesc& chunk) {
            hash.Add(chunk.base + chunk.used);
            for (uint32_t word = 0; word < chunk.base + chunk.used; word++)
                hash.Add(chunk.hostAddress[word]);
        });
    }

    void Record(std::mt19937& random, Fnv1a& hash)
    {
        const auto pick = [&random](size_t count) { return static_cast<uint32_t>(random() % count); };
        const VkCommandBuffer commands = m_commands[pick(m_commands.size())];
        const uint32_t passes = 1 + pick(3);
        const uint32_t again = pick(4) == 0 ? 2 : 1;
        const uint32_t seed = static_cast<uint32_t>(random());
        for (uint32_t time = 0; time < again; time++) {
            std::mt19937 steps(seed);
            BeginPrimary(commands);
            m_indexBound = false;
            for (uint32_t pass = 0; pass < passes; pass++) {
                if (steps() % 3 == 0) {
                    RecordSmallPass(steps, commands);
                } else {
                    RecordScreenPass(steps, commands);
                }
            }
            End(commands);
            AddStreams(commands, hash);
        }
    }

private:
    void RecordScreenPass(std::mt19937& random, VkCommandBuffer commands)
    {
        const auto pick = [&random](size_t count) { return static_cast<uint32_t>(random() % count); };
        const VkRenderPassBeginInfo begin = Screen().BeginInfo();
        vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        VkPipeline pipeline = m_screenPipelines[pick(m_screenPipelines.size())];
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        BindSet(commands, pick(m_sets.size()));
        BindVertices(commands, pick(m_vertices.size()), 0);
        bool dynamicSet = false;

        const uint32_t steps = 1 + pick(random() % 8 == 0 ? 3000 : 120);
        for (uint32_t step = 0; step < steps; step++) {
            switch (pick(16)) {
            case 0:
            case 1:
                pipeline = m_screenPipelines[pick(m_screenPipelines.size())];
                vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
                break;
            case 2:
                pipeline = m_screenPipelines[pick(2)];
                vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
                break;
            case 3: BindSet(commands, pick(m_sets.size())); break;
            case 4: BindVertices(commands, pick(m_vertices.size()), 16 * pick(4)); break;
            case 5:
                vkCmdBindIndexBuffer(commands, m_indices, 4 * pick(8),
                                     pick(2) ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
                m_indexBound = true;
                break;
            case 6: {
                const VkViewport viewport = {0, 0, 1920.0f - pick(64), 1080, 0, 1};
                const VkRect2D scissor = {{static_cast<int32_t>(pick(32)), 0}, {1900, 1080}};
                vkCmdSetViewport(commands, 0, 1, &viewport);
                vkCmdSetScissor(commands, 0, 1, &scissor);
                const float constants[4] = {0.5f, 0.25f, 1, static_cast<float>(pick(4))};
                vkCmdSetBlendConstants(commands, constants);
                vkCmdSetDepthBias(commands, 1, 0, static_cast<float>(pick(3)));
                vkCmdSetStencilReference(commands, VK_STENCIL_FACE_FRONT_AND_BACK, pick(256));
                dynamicSet = true;
                break;
            }
            case 7:
                if (m_indexBound && (pipeline != m_dynamicPipeline || dynamicSet))
                    vkCmdDrawIndexed(commands, 3 * (1 + pick(4)), 1 + pick(2), pick(4), pick(3), pick(2));
                break;
            default:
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
            if (step == 0 || pick(4) == 0)
                vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS,
                                  m_smallPipelines[pick(m_smallPipelines.size())]);
            if (pick(5) == 0) BindVertices(commands, pick(m_vertices.size()), 0);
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
};

} // namespace

int main(int argc, char** argv)
{
    const int recordings = argc > 1 ? std::atoi(argv[1]) : 504;
    Recorder recorder;
    std::mt19937 random(18);
    Fnv1a hash;
    for (int recording = 0; recording < recordings; recording++)
        recorder.Record(random, hash);
    std::printf("%d recordings, %" PRIu64 " words, hash %016" PRIx64 "\n", recordings, hash.Words(), hash.Hash());
    return 0;
}
