// An ordinary Vulkan program: it draws textured sprites with a depth test under an occlusion query, then runs a compute
// shader and checks what it wrote. With --validate it does so under the Khronos validation layer.

#include "gpu.h"

#include <cinttypes>
#include <string_view>
#include <utility>

namespace {

// Builds the Vulkan objects of a small scene, renders one frame and checks the outcome on the CPU.
// The Frame constructor makes the objects in order of dependency. Render then records uploads, a
// render pass and a dispatch into one command buffer, submits it and waits, after which
// WrongValues reads the compute shader's output through mapped memory. Both pipelines share one
// layout and one descriptor set. Gpu destroys the handles, so Frame has no destructor and the Gpu
// must outlive it. WrongValues expects exactly one Render before it, since each one runs the
// compute shader over the same values again.
constexpr uint32_t SpriteVert[] = {
#include "sprite.vert.inc"
};
constexpr uint32_t SpriteFrag[] = {
#include "sprite.frag.inc"
};
constexpr uint32_t AdvanceComp[] = {
#include "advance.comp.inc"
};

// The attachments, framebuffer, viewport, scissor and render area all take their size from here,
// so they cannot disagree.
constexpr VkExtent2D Screen = {1920, 1080};
constexpr VkFormat ColorFormat = VK_FORMAT_R8G8B8A8_UNORM;
constexpr VkFormat DepthFormat = VK_FORMAT_D16_UNORM;
constexpr uint32_t SpriteCount = 300;
// With 64 values to a group this makes 16 * 64 = 1024 floats, a storage buffer of 4096 bytes.
constexpr uint32_t Workgroups = 16;
// Vulkan is never told this number. It only sizes, fills and checks the buffer, so it has to agree
// with the local size compiled into the compute shader.
constexpr uint32_t WorkgroupSize = 64;

// A unit square as two triangles that share the diagonal from (1, 0) to (0, 1). Six vertices are
// listed because the pipeline draws a plain triangle list without an index buffer.
constexpr float Corners[][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}};

// The push constants of one draw: four floats, 16 bytes without padding. The vertex shader's push
// constant block has to keep the same layout.
struct Sprite {
    float position[3];
    float size;
};

class Frame {
public:
    explicit Frame(Gpu& gpu) : m_gpu(gpu)
    {
        // The order matters: the descriptor set points at the texture and the value buffer, both
        // pipelines need the layout that MakeDescriptorSet creates, and the graphics pipeline also
        // needs the render pass.
        MakeResources();
        MakeRenderPass();
        MakeDescriptorSet();
        MakeGraphicsPipeline();
        MakeComputePipeline();
    }

    // Returns the result of the occlusion query.
    uint64_t Render()
    {
        // The queue family index is left at zero, the family that Gpu takes its queue from. The
        // pool lives until the Gpu is destroyed, and the command buffer is freed with it.
        VkCommandPool pool = m_gpu.Make(vkCreateCommandPool, vkDestroyCommandPool,
                                        {.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO});
        const VkCommandBufferAllocateInfo allocation = {
            .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, .commandPool = pool, .commandBufferCount = 1};
        VkCommandBuffer commands;
        Check(vkAllocateCommandBuffers(m_gpu.device, &allocation, &commands));

        const VkCommandBufferBeginInfo begin = {.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        Check(vkBeginCommandBuffer(commands, &begin));
        // Uploads come first because clearing images, updating buffers and resetting queries are
        // not allowed inside a render pass.
        RecordUploads(commands);
        RecordPass(commands);
        RecordDispatch(commands);
        Check(vkEndCommandBuffer(commands));

        const VkSubmitInfo submit = {
            .sType = VK_STRUCTURE_TYPE_SUBMIT_INFO, .commandBufferCount = 1, .pCommandBuffers = &commands};
        Check(vkQueueSubmit(m_gpu.queue, 1, &submit, VK_NULL_HANDLE));
        // Waiting for the idle queue stands in for a fence. After it the query result is
        // available, the mapped values can be read, and the objects are no longer in use when Gpu
        // destroys them.
        Check(vkQueueWaitIdle(m_gpu.queue));

        uint64_t samples = 0;
        // No wait flag is needed, as the queue is already idle. The 64-bit flag must match the
        // type of samples; without it Vulkan would write a 32-bit result.
        Check(vkGetQueryPoolResults(m_gpu.device, m_queries, 0, 1, sizeof samples, &samples, sizeof samples,
                                    VK_QUERY_RESULT_64_BIT));
        return samples;
    }

    // The compute shader adds one to each value: the values that it did not leave as they should be.
    uint32_t WrongValues() const
    {
        uint32_t wrong = 0;
        // Comparing floats exactly works here because all the values are multiples of 0.5 and
        // small enough to be represented exactly: the last one starts as 0.5 * 1023 = 511.5 and
        // must end as 512.5. Each mismatch adds one to the count.
        for (uint32_t i = 0; i < Workgroups * WorkgroupSize; i++)
            wrong += m_valueBytes[i] != 0.5f * static_cast<float>(i) + 1.0f;
        return wrong;
    }

private:
    void MakeResources()
    {
        // Filled by vkCmdUpdateBuffer in RecordUploads, hence the transfer usage next to the
        // vertex usage.
        m_vertices =
            m_gpu.MakeBuffer(sizeof Corners, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        m_valueBytes = static_cast<float*>(m_gpu.MakeMappedBuffer(Workgroups * WorkgroupSize * sizeof(float),
                                                                  VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, m_values));
        // The memory is coherent, so these writes need no flush, and the later queue submission
        // makes them visible to the GPU.
        for (uint32_t i = 0; i < Workgroups * WorkgroupSize; i++)
            m_valueBytes[i] = 0.5f * static_cast<float>(i);
        // The transfer usage is for the clear that gives the texture its contents; no staging
        // buffer is involved.
        m_texture =
            m_gpu.MakeImage(ColorFormat, {256, 256}, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                            VK_IMAGE_ASPECT_COLOR_BIT);
        m_queries = m_gpu.Make(
            vkCreateQueryPool, vkDestroyQueryPool,
            {.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO, .queryType = VK_QUERY_TYPE_OCCLUSION, .queryCount = 1});
    }

    void MakeRenderPass()
    {
        // Describes an attachment that is cleared on load. The initial layout stays zero, which is
        // VK_IMAGE_LAYOUT_UNDEFINED, so old contents are discarded and the images need no barrier
        // before the pass.
        const auto cleared = [](VkFormat format, VkAttachmentStoreOp store, VkImageLayout layout) {
            return VkAttachmentDescription{.format = format,
                                           .samples = VK_SAMPLE_COUNT_1_BIT,
                                           .loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR,
                                           .storeOp = store,
                                           .stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                           .stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE,
                                           .finalLayout = layout};
        };
        // The numbers 0 and 1 index the attachments array. The framebuffer's views and the clear
        // values in RecordPass must keep the same order: colour, then depth.
        const VkAttachmentReference color = {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        const VkAttachmentReference depth = {1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
        // Each final layout equals the layout used in the subpass, so nothing is transitioned at
        // the end. Depth is not stored because nothing reads it after the pass.
        const VkAttachmentDescription attachments[] = {
            cleared(ColorFormat, VK_ATTACHMENT_STORE_OP_STORE, color.layout),
            cleared(DepthFormat, VK_ATTACHMENT_STORE_OP_DONT_CARE, depth.layout)};
        const VkSubpassDescription subpass = {
            .colorAttachmentCount = 1, .pColorAttachments = &color, .pDepthStencilAttachment = &depth};
        m_renderPass = m_gpu.Make(vkCreateRenderPass, vkDestroyRenderPass,
                                  {.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
                                   .attachmentCount = 2,
                                   .pAttachments = attachments,
                                   .subpassCount = 1,
                                   .pSubpasses = &subpass});

        // Only the views are kept, and only in the framebuffer. The images behind them stay alive
        // because Gpu owns them.
        const VkImageView views[] = {
            m_gpu.MakeImage(ColorFormat, Screen, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_ASPECT_COLOR_BIT).view,
            m_gpu.MakeImage(DepthFormat, Screen, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT)
                .view};
        m_framebuffer = m_gpu.Make(vkCreateFramebuffer, vkDestroyFramebuffer,
                                   {.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
                                    .renderPass = m_renderPass,
                                    .attachmentCount = 2,
                                    .pAttachments = views,
                                    .width = Screen.width,
                                    .height = Screen.height,
                                    .layers = 1});
    }

    // One set for both pipelines.
    void MakeDescriptorSet()
    {
        // Each binding is visible to one stage only: the texture to the fragment shader, the
        // values to the compute shader. A shader that starts using the other binding needs its
        // stage added here.
        const VkDescriptorSetLayoutBinding bindings[] = {
            {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT},
            {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT}};
        VkDescriptorSetLayout setLayout = m_gpu.Make(
            vkCreateDescriptorSetLayout, vkDestroyDescriptorSetLayout,
            {.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO, .bindingCount = 2, .pBindings = bindings});
        // RecordPass must push with this same stage mask and stay within these 16 bytes.
        const VkPushConstantRange constants = {VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(Sprite)};
        m_layout = m_gpu.Make(vkCreatePipelineLayout, vkDestroyPipelineLayout,
                              {.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                               .setLayoutCount = 1,
                               .pSetLayouts = &setLayout,
                               .pushConstantRangeCount = 1,
                               .pPushConstantRanges = &constants});

        // Room for exactly one set with one descriptor of each type. A second set would need a
        // larger maxSets and larger counts.
        const VkDescriptorPoolSize sizes[] = {{bindings[0].descriptorType, 1}, {bindings[1].descriptorType, 1}};
        VkDescriptorPool pool = m_gpu.Make(vkCreateDescriptorPool, vkDestroyDescriptorPool,
                                           {.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                            .maxSets = 1,
                                            .poolSizeCount = 2,
                                            .pPoolSizes = sizes});
        const VkDescriptorSetAllocateInfo allocation = {.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
                                                        .descriptorPool = pool,
                                                        .descriptorSetCount = 1,
                                                        .pSetLayouts = &setLayout};
        // The set is not handed to Gpu separately, since destroying its pool frees it.
        Check(vkAllocateDescriptorSets(m_gpu.device, &allocation, &m_set));

        // Everything but the type is zero, which means nearest filtering and repeat addressing.
        // The texture holds a single colour, so filtering would not change what is sampled.
        VkSampler sampler =
            m_gpu.Make(vkCreateSampler, vkDestroySampler, {.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO});
        const VkDescriptorImageInfo image = {sampler, m_texture.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        const VkDescriptorBufferInfo buffer = {m_values, 0, VK_WHOLE_SIZE};
        // Both info pointers are filled in for both writes. Vulkan reads only the one that fits
        // the descriptor type: pImageInfo for binding 0, pBufferInfo for binding 1.
        for (const VkDescriptorSetLayoutBinding& binding : bindings) {
            const VkWriteDescriptorSet write = {.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                                                .dstSet = m_set,
                                                .dstBinding = binding.binding,
                                                .descriptorCount = 1,
                                                .descriptorType = binding.descriptorType,
                                                .pImageInfo = &image,
                                                .pBufferInfo = &buffer};
            vkUpdateDescriptorSets(m_gpu.device, 1, &write, 0, nullptr);
        }
    }

    void MakeGraphicsPipeline()
    {
        const VkPipelineShaderStageCreateInfo stages[] = {m_gpu.MakeStage(VK_SHADER_STAGE_VERTEX_BIT, SpriteVert),
                                                          m_gpu.MakeStage(VK_SHADER_STAGE_FRAGMENT_BIT, SpriteFrag)};
        // The fields left out are zero: binding 0, location 0, offset 0, and one step per vertex.
        // The stride is two floats, 8 bytes, which matches the R32G32 format below.
        const VkVertexInputBindingDescription binding = {.stride = sizeof Corners[0]};
        const VkVertexInputAttributeDescription attribute = {.format = VK_FORMAT_R32G32_SFLOAT};
        const VkViewport viewport = {0, 0, Screen.width, Screen.height, 0, 1};
        const VkRect2D scissor = {{}, Screen};
        // Blending stays off, so a sprite replaces what is behind it. The mask has to be set,
        // because zero would keep all four channels from being written.
        const VkPipelineColorBlendAttachmentState target = {.colorWriteMask = 0xf};

        const VkPipelineVertexInputStateCreateInfo input = {
            .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
            .vertexBindingDescriptionCount = 1,
            .pVertexBindingDescriptions = &binding,
            .vertexAttributeDescriptionCount = 1,
            .pVertexAttributeDescriptions = &attribute};
        const VkPipelineInputAssemblyStateCreateInfo assembly = {
            .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
            .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST};
        const VkPipelineViewportStateCreateInfo viewports = {.sType =
                                                                 VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
                                                             .viewportCount = 1,
                                                             .pViewports = &viewport,
                                                             .scissorCount = 1,
                                                             .pScissors = &scissor};
        // The zero defaults mean filled polygons and no culling, so the winding of the corners
        // does not matter. The line width must be 1 unless the wide lines feature is enabled, and
        // Gpu enables no features.
        const VkPipelineRasterizationStateCreateInfo raster = {
            .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO, .lineWidth = 1};
        const VkPipelineMultisampleStateCreateInfo samples = {
            .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
            .rasterizationSamples = VK_SAMPLE_COUNT_1_BIT};
        // A fragment must be strictly nearer than what is stored. At equal depth the earlier draw
        // wins, and a depth of exactly 1.0 fails against the cleared buffer.
        const VkPipelineDepthStencilStateCreateInfo depth = {
            .sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO,
            .depthTestEnable = true,
            .depthWriteEnable = true,
            .depthCompareOp = VK_COMPARE_OP_LESS};
        const VkPipelineColorBlendStateCreateInfo blend = {.sType =
                                                               VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
                                                           .attachmentCount = 1,
                                                           .pAttachments = &target};

        const VkGraphicsPipelineCreateInfo info = {.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
                                                   .stageCount = 2,
                                                   .pStages = stages,
                                                   .pVertexInputState = &input,
                                                   .pInputAssemblyState = &assembly,
                                                   .pViewportState = &viewports,
                                                   .pRasterizationState = &raster,
                                                   .pMultisampleState = &samples,
                                                   .pDepthStencilState = &depth,
                                                   .pColorBlendState = &blend,
                                                   .layout = m_layout,
                                                   .renderPass = m_renderPass};
        // This function also takes a pipeline cache and a count, so it does not fit Gpu::Make. The
        // handle is passed to Own by hand instead, after the result was checked.
        Check(vkCreateGraphicsPipelines(m_gpu.device, VK_NULL_HANDLE, 1, &info, nullptr, &m_graphics));
        m_gpu.Own(m_graphics, vkDestroyPipeline);
    }

    void MakeComputePipeline()
    {
        // Uses the same layout as the graphics pipeline, which is what lets one descriptor set
        // serve both.
        const VkComputePipelineCreateInfo info = {.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
                                                  .stage = m_gpu.MakeStage(VK_SHADER_STAGE_COMPUTE_BIT, AdvanceComp),
                                                  .layout = m_layout};
        Check(vkCreateComputePipelines(m_gpu.device, VK_NULL_HANDLE, 1, &info, nullptr, &m_compute));
        m_gpu.Own(m_compute, vkDestroyPipeline);
    }

    void RecordUploads(VkCommandBuffer commands) const
    {
        // The old layout is left at zero, VK_IMAGE_LAYOUT_UNDEFINED: the texture has no contents
        // worth keeping, and the clear needs it in the transfer layout.
        VkImageMemoryBarrier texture = {.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                                        .dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
                                        .newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                        .image = m_texture.image,
                                        .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                             0, nullptr, 1, &texture);

        const VkClearColorValue orange = {{1.0f, 0.5f, 0.0f, 1.0f}};
        vkCmdClearColorImage(commands, m_texture.image, texture.newLayout, &orange, 1, &texture.subresourceRange);
        // The 48 bytes are copied into the command buffer while recording. This command takes at
        // most 65536 bytes, in multiples of four, so larger data would need a staging buffer.
        vkCmdUpdateBuffer(commands, m_vertices, 0, sizeof Corners, Corners);
        // A query must be reset before it begins, and the reset has to be recorded outside the
        // render pass.
        vkCmdResetQueryPool(commands, m_queries, 0, 1);

        const VkMemoryBarrier vertices = {.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
                                          .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
                                          .dstAccessMask = VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT};
        // Turns the first barrier into the second: what was the destination becomes the source.
        // Access goes from transfer write to shader read, and the layout from transfer destination
        // to shader read-only, the one the descriptor set names.
        texture.srcAccessMask = std::exchange(texture.dstAccessMask, VK_ACCESS_SHADER_READ_BIT);
        texture.oldLayout = std::exchange(texture.newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        // One call covers both uploads: the vertex fetch waits for the buffer update, and the
        // fragment shader waits for the texture's clear and layout change.
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT,
                             VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 1,
                             &vertices, 0, nullptr, 1, &texture);
    }

    void RecordPass(VkCommandBuffer commands) const
    {
        // Indexed by attachment: the first is the background colour, the second the farthest
        // depth, 1.0, which lets nearer fragments pass the test.
        const VkClearValue clears[] = {{.color = {{0.1f, 0.2f, 0.4f, 1.0f}}}, {.depthStencil = {1.0f, 0}}};
        const VkRenderPassBeginInfo begin = {.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
                                             .renderPass = m_renderPass,
                                             .framebuffer = m_framebuffer,
                                             .renderArea = {{}, Screen},
                                             .clearValueCount = 2,
                                             .pClearValues = clears};
        const VkDeviceSize offset = 0;

        vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_graphics);
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_layout, 0, 1, &m_set, 0, nullptr);
        vkCmdBindVertexBuffers(commands, 0, 1, &m_vertices, &offset);
        // Without the precise flag, Vulkan promises only a nonzero result when samples passed, so
        // the number may differ between drivers.
        vkCmdBeginQuery(commands, m_queries, 0, 0);
        for (uint32_t i = 0; i < SpriteCount; i++) {
            // Runs from 0 up to, but not including, 1. Sprite 0 gets position (-1, 1, 0), sprite
            // 150 gets (0, 0, 0.5), and the last, 299, has a third coordinate of about 0.997,
            // still below the cleared depth.
            const float along = static_cast<float>(i) / SpriteCount;
            const Sprite sprite = {{2 * along - 1, 1 - 2 * along, along}, 0.1f};
            // The bytes are copied into the command buffer at once, so a local that changes with
            // each draw is enough and no uniform buffer is needed.
            vkCmdPushConstants(commands, m_layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof sprite, &sprite);
            vkCmdDraw(commands, std::size(Corners), 1, 0, 0);
        }
        vkCmdEndQuery(commands, m_queries, 0);
        vkCmdEndRenderPass(commands);
    }

    void RecordDispatch(VkCommandBuffer commands) const
    {
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, m_compute);
        // Graphics and compute keep separate descriptor bindings, so the set bound in RecordPass
        // does not count for the dispatch.
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, m_layout, 0, 1, &m_set, 0, nullptr);
        vkCmdDispatch(commands, Workgroups, 1, 1);
    }

    Gpu& m_gpu;
    VkBuffer m_vertices;
    VkBuffer m_values;
    // Points into the mapped memory of m_values. It stays valid until Gpu frees that memory.
    float* m_valueBytes;
    Image m_texture;
    VkQueryPool m_queries;
    VkRenderPass m_renderPass;
    VkFramebuffer m_framebuffer;
    VkPipelineLayout m_layout;
    VkDescriptorSet m_set;
    VkPipeline m_graphics;
    VkPipeline m_compute;
};

} // namespace

int main(int argc, char** argv)
{
    // Only the first argument is looked at, and it must match exactly. The Gpu is declared before
    // the Frame because the Frame keeps a reference to it.
    Gpu gpu(argc > 1 && std::string_view(argv[1]) == "--validate");
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(gpu.physicalDevice, &properties);

    Frame frame(gpu);
    const uint64_t samples = frame.Render();
    std::printf("%u sprites at %u x %u on %s; the occlusion query counted %" PRIu64 "\n", SpriteCount, Screen.width,
                Screen.height, properties.deviceName, samples);
    const uint32_t wrong = frame.WrongValues();
    std::printf("The compute shader advanced %u of %u values\n", Workgroups * WorkgroupSize - wrong,
                Workgroups * WorkgroupSize);
    // Lets a script see the failure from the exit code. Reaching the end of main returns zero.
    if (wrong != 0) return EXIT_FAILURE;
}
