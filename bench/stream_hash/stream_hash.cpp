// Prints one hash of every packet that the stand-in GPU executes for a few hundred random recordings: passes with
// draws, clears and binds of several pipelines, and copies, fills, updates, barriers and dispatches outside them. The
// choices come from a fixed seed, so two builds that write the same words print the same hash.
//
//     korvia_stream_hash [RECORDINGS]
#include "bench_driver.h"
#include "support/gpu.h"

#include <cstdio>
#include <random>

namespace {

constexpr VkPipelineStageFlags AllCommands = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
// Makes earlier writes of any kind available to all later reads and writes.
constexpr VkMemoryBarrier Everything = {VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_MEMORY_WRITE_BIT,
                                        VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT};

// 64-bit FNV-1a over words.
class Hash {
public:
    void Add(uint64_t value)
    {
        // Takes eight bytes of each value, so a 32-bit payload word also mixes in four zero bytes
        // and the result differs from a hash over four bytes per word.
        for (int byte = 0; byte < 8; byte++)
            m_value = (m_value ^ (value >> (8 * byte) & 0xff)) * 0x100000001b3;
    }
    uint64_t Value() const { return m_value; }

private:
    uint64_t m_value = 0xcbf29ce484222325;
};

// The two using declarations make Run and MakeImage callable from Recorder and main. The
// constructor makes the objects that recordings share, and Recorder picks among them with fixed
// ranges, so the size of each list has to match those picks.
class HashDriver : public BenchDriver {
public:
    using CommandDriverTest::Run;
    using ResourceDriverTest::MakeImage;

    HashDriver()
    {
        for (const auto& blend : {NoBlend(), Blend(), NoBlend(0x3)})
            materials.push_back(MakeMaterial(blend));
        indices = MakeBuffer(4096, VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        indirect = MakeBuffer(256, VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        // 65,536 bytes hold the largest copy: an offset of 4,000 and a size of 40,000 end at
        // 44,000.
        for (int i = 0; i < 2; i++)
            buffers.push_back(MakeBuffer(1 << 16, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT));
        // Both formats have four bytes per texel, as a copy from one image to the other requires.
        // The furthest copy ends at 32 + 64 = 96, which is exactly the height.
        for (const VkFormat format : {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM})
            images.push_back(MakeImage({.format = format, .width = 128, .height = 96}));
        compute = MakeComputePipeline();
    }

    std::vector<Material> materials;
    VkBuffer indices;
    VkBuffer indirect;
    std::vector<VkBuffer> buffers;
    std::vector<VkImage> images;
    VkPipeline compute;
};

// Made anew for each recording with that recording's seed, so its choices do not depend on the
// recordings before it.
class Recorder {
public:
    Recorder(HashDriver& driver, uint32_t seed) : m_driver(driver), m_random(seed) {}

    void Record(VkCommandBuffer commands)
    {
        m_driver.BeginPrimary(commands);
        for (uint32_t step = 0, steps = Pick(1, 6); step < steps; step++) {
            if (Pick(0, 2) == 0)
                RecordPass(commands);
            else
                RecordTransfer(commands);
        }
        HashDriver::End(commands);
    }

private:
    // Both ends are included, so Pick(0, 2) has three outcomes.
    uint32_t Pick(uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(m_random); }

    void RecordPass(VkCommandBuffer commands)
    {
        const VkRenderPassBeginInfo pass = m_driver.Screen().BeginInfo();
        vkCmdBeginRenderPass(commands, &pass, VK_SUBPASS_CONTENTS_INLINE);
        // Pipeline, resources and index buffer are bound before the loop, so each kind of draw can
        // come first.
        const auto& first = m_driver.materials[Pick(0, 2)];
        BenchDriver::BindPipeline(commands, first);
        m_driver.BindResources(commands, first);
        const VkDeviceSize offset = 0;
        vkCmdBindIndexBuffer(commands, m_driver.indices, 0, Pick(0, 1) ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
        for (uint32_t step = 0, steps = Pick(1, 40); step < steps; step++) {
            // Picked in each step, even if the step does not use it. Pipeline and resources change
            // in separate steps, so the pipeline of one material can meet the resources of
            // another.
            const auto& material = m_driver.materials[Pick(0, 2)];
            switch (Pick(0, 6)) {
            case 0: BenchDriver::BindPipeline(commands, material); break;
            case 1: m_driver.BindResources(commands, material); break;
            case 2: vkCmdDraw(commands, 3 * Pick(1, 100), Pick(1, 3), Pick(0, 30), Pick(0, 2)); break;
            case 3: vkCmdDrawIndexed(commands, 3 * Pick(1, 100), Pick(1, 2), Pick(0, 30), 0, 0); break;
            // The stride of 16 is the size of one VkDrawIndirectCommand; four of them read 64 of
            // the buffer's 256 bytes.
            case 4: vkCmdDrawIndirect(commands, m_driver.indirect, 0, Pick(1, 4), 16); break;
            case 5: vkCmdBindVertexBuffers(commands, 0, 1, &material.vertices, &offset); break;
            default: ClearAttachment(commands);
            }
        }
        vkCmdEndRenderPass(commands);
    }

    void ClearAttachment(VkCommandBuffer commands)
    {
        const bool depth = Pick(0, 1);
        // The clear value is a union, so a depth clear reads the first colour channel and clears
        // to 0.25.
        const VkClearAttachment attachment = {depth ? VkImageAspectFlags{VK_IMAGE_ASPECT_DEPTH_BIT}
                                                    : VkImageAspectFlags{VK_IMAGE_ASPECT_COLOR_BIT},
                                              0,
                                              {.color = {{0.25f, 0.5f, 0.75f, 1}}}};
        // The rectangle ends at 1900 x 1000 at the most and is never empty.
        const VkClearRect rect = {
            {{int32_t(Pick(0, 900)), int32_t(Pick(0, 500))}, {Pick(1, 1000), Pick(1, 500)}}, 0, 1};
        vkCmdClearAttachments(commands, 1, &attachment, 1, &rect);
    }

    void RecordTransfer(VkCommandBuffer commands)
    {
        const VkBuffer first = m_driver.buffers[0];
        const VkBuffer second = m_driver.buffers[1];
        switch (Pick(0, 6)) {
        case 0: {
            const VkBufferCopy region = {4 * Pick(0, 1000), 4 * Pick(0, 1000), 4 * Pick(1, 10000)};
            vkCmdCopyBuffer(commands, first, second, 1, &region);
            break;
        }
        // The factors of four are needed here: Vulkan wants the offset and size of a fill, and of
        // the update below, in multiples of four.
        case 1: vkCmdFillBuffer(commands, first, 4 * Pick(0, 100), 4 * Pick(1, 10000), Pick(0, 1 << 30)); break;
        case 2: {
            // At most 4 * 8 = 32 bytes are taken, the size of this array.
            const uint32_t words[8] = {Pick(0, 99), Pick(0, 99), 3, 4, 5, 6, 7, 8};
            vkCmdUpdateBuffer(commands, second, 4 * Pick(0, 100), 4 * Pick(1, 8), words);
            break;
        }
        case 3:
            vkCmdPipelineBarrier(commands, AllCommands, AllCommands, 0, 1, &Everything, 0, nullptr, 0, nullptr);
            break;
        case 4:
            // The compute bind point is separate from the graphics one, so this leaves the
            // pipeline of a render pass alone.
            vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, m_driver.compute);
            vkCmdDispatch(commands, Pick(1, 8), Pick(1, 8), Pick(1, 2));
            break;
        case 5: {
            const VkClearColorValue colour = {{0.5f, 0, 1, 1}};
            const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            vkCmdClearColorImage(commands, m_driver.images[Pick(0, 1)], VK_IMAGE_LAYOUT_GENERAL, &colour, 1, &range);
            break;
        }
        default: {
            const VkImageSubresourceLayers colour = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            const VkImageCopy region = {colour,
                                        {int32_t(Pick(0, 32)), int32_t(Pick(0, 32)), 0},
                                        colour,
                                        {int32_t(Pick(0, 32)), int32_t(Pick(0, 32)), 0},
                                        {Pick(1, 64), Pick(1, 64), 1}};
            vkCmdCopyImage(commands, m_driver.images[0], VK_IMAGE_LAYOUT_GENERAL, m_driver.images[Pick(0, 1)],
                           VK_IMAGE_LAYOUT_GENERAL, 1, &region);
        }
        }
    }

    HashDriver& m_driver;
    std::mt19937 m_random;
};

} // namespace

int main(int argc, char** argv)
{
    // stoul throws on text that is not a number, which ends the program before anything is
    // recorded.
    const uint32_t recordings = argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : 500;
    HashDriver driver;
    const VkCommandBuffer commands = driver.MakeCommandBuffer();
    Hash hash;
    uint64_t packets = 0;
    uint64_t words = 0;
    // The index is the seed, so a longer run makes the choices of a shorter one first and then
    // goes on.
    for (uint32_t seed = 0; seed < recordings; seed++) {
        Recorder(driver, seed).Record(commands);
        // Made before Run and read after it, while the next turn records into the same command
        // buffer again.
        const GpuRecorder gpu;
        driver.Run(commands);
        for (const GpuPacket& packet : gpu.Packets()) {
            // The address is hashed too, so the same payload sent elsewhere changes the result.
            hash.Add(packet.address);
            // Packs three fields into one value: the code from bit 0, the register flag at bit 32
            // and the level from bit 40. Level 1, a register write and code 0x10 give
            // 0x10100000010.
            hash.Add(static_cast<uint64_t>(packet.level) << 40 | uint64_t{packet.isRegisterWrite} << 32 | packet.code);
            for (const uint32_t word : packet.payload)
                hash.Add(word);
            packets++;
            // The 1 stands for the packet itself beside its payload, so a packet without payload
            // still counts as one word.
            words += 1 + packet.payload.size();
        }
    }
    std::printf("%u recordings, %llu packets, %llu words: %016llx\n", recordings,
                static_cast<unsigned long long>(packets), static_cast<unsigned long long>(words),
                static_cast<unsigned long long>(hash.Value()));
}
