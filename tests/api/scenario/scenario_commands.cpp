// What the scenario records, and what it expects to come of it.

#include "api/scenario/scenario.h"

#include <cstring>

namespace {

// Records two primary command buffers and checks what they leave behind. RecordUploads clears,
// copies and blits the scene's images and buffers; RecordFrame runs compute work, three render
// passes and the queries around them. The frame samples a texture that the uploads move to the
// general layout, so the uploads have to run first. Both write to one host-visible buffer, at the
// offsets of the fields in Results. ExpectBytes compares those bytes with their source, and
// ExpectQueries compares sample counts with the vertices drawn, so changing a draw or a copy here
// can mean changing an expected value too.
constexpr VkImageLayout General = VK_IMAGE_LAYOUT_GENERAL;
constexpr VkPipelineBindPoint Graphics = VK_PIPELINE_BIND_POINT_GRAPHICS;
constexpr VkPipelineBindPoint Compute = VK_PIPELINE_BIND_POINT_COMPUTE;
constexpr VkPipelineStageFlags AllCommands = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
constexpr VkImageAspectFlags DepthStencil = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
constexpr VkImageSubresourceLayers Color = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
// Makes earlier writes available to later reads and writes of any kind. Barrier and the event wait
// in RecordFrame pass it whole, while Transition borrows its two access masks.
constexpr VkMemoryBarrier Everything = {VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_MEMORY_WRITE_BIT,
                                        VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT};

constexpr uint32_t FillValue = 0xc001d00d;
constexpr uint32_t UpdateValues[] = {2, 3, 5, 7};
// Sixteen floats take 64 bytes, the size of the push constant range in MakeLayout, so the two must
// change together. Elements after the third are zero.
constexpr float PushConstants[16] = {1, 2, 3};

// Vertices times instances of the draws in each query. The stand-in GPU counts that many samples in every bin.
constexpr uint64_t InlineVertices = 999 + 2 * 30 + (3 + 2 * 6) + 9;
// 600 + 3 * 12 = 636, from the two draws of the secondary in RecordForwardPass. The 600 vertices
// of the depth pre-pass are drawn outside the query and don't count.
constexpr uint64_t SecondaryVertices = 600 + 3 * 12;

void Barrier(VkCommandBuffer commands)
{
    vkCmdPipelineBarrier(commands, AllCommands, AllCommands, 0, 1, &Everything, 0, nullptr, 0, nullptr);
}

constexpr VkImageSubresourceRange AllOf(VkImageAspectFlags aspects)
{
    return {aspects, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
}

// Moves all mip levels and layers at once. Both queue family indices stay zero, and equal indices
// mean that no ownership changes hands.
void Transition(VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspects, VkImageLayout from,
                VkImageLayout to)
{
    const VkImageMemoryBarrier barrier = {.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                                          .srcAccessMask = Everything.srcAccessMask,
                                          .dstAccessMask = Everything.dstAccessMask,
                                          .oldLayout = from,
                                          .newLayout = to,
                                          .image = image,
                                          .subresourceRange = AllOf(aspects)};
    vkCmdPipelineBarrier(commands, AllCommands, AllCommands, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

void SetViewport(VkCommandBuffer commands, VkExtent2D extent)
{
    const VkViewport viewport = {0, 0, static_cast<float>(extent.width), static_cast<float>(extent.height), 0, 1};
    const VkRect2D scissor = {{}, extent};
    vkCmdSetViewport(commands, 0, 1, &viewport);
    vkCmdSetScissor(commands, 0, 1, &scissor);
}

void ClearAttachment(VkCommandBuffer commands, VkImageAspectFlags aspects)
{
    // The clear value is a union. With a colour aspect the same bytes are read as a colour, whose
    // first component is then 1.0. The zero is the index among the subpass's colour attachments
    // and has no effect on depth or stencil.
    const VkClearAttachment attachment = {aspects, 0, {.depthStencil = {1, 1}}};
    // One layer from layer 0 is the form Vulkan demands in a multiview pass, so RecordStereoPass
    // can use this too.
    const VkClearRect rect = {{{5, 7}, {40, 30}}, 0, 1};
    vkCmdClearAttachments(commands, 1, &attachment, 1, &rect);
}

void PushAllConstants(VkCommandBuffer commands, VkPipelineLayout layout)
{
    vkCmdPushConstants(commands, layout, VK_SHADER_STAGE_ALL, 0, sizeof(PushConstants), PushConstants);
}

} // namespace

// With an inheritance, a secondary.
VkCommandBuffer ScenarioTest::Begin(const Scene& scene, const VkCommandBufferInheritanceInfo* inheritance)
{
    const VkCommandBufferLevel level =
        inheritance ? VK_COMMAND_BUFFER_LEVEL_SECONDARY : VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    const VkCommandBufferAllocateInfo allocate = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, scene.pool,
                                                  level, 1};
    VkCommandBuffer commands = VK_NULL_HANDLE;
    Require(vkAllocateCommandBuffers(m_device, &allocate, &commands));

    VkCommandBufferBeginInfo begin = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr, 0, inheritance};
    // A secondary that runs inside a render pass must say so. RecordUploads passes an inheritance
    // without a render pass, and its secondary has to stay free of the flag.
    if (inheritance && inheritance->renderPass) begin.flags = VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT;
    Require(vkBeginCommandBuffer(commands, &begin));
    return commands;
}

// A secondary inherits neither bound buffers nor dynamic state from its primary, so the geometry
// is bound again here and callers set the rest. Vulkan lets the framebuffer be null when it isn't
// known at recording time; passing false takes that path.
VkCommandBuffer ScenarioTest::BeginInSubpass(const Scene& scene, const RenderTarget& target, uint32_t subpass,
                                             bool knowsFramebuffer)
{
    const VkCommandBufferInheritanceInfo inheritance = {.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO,
                                                        .renderPass = target.renderPass,
                                                        .subpass = subpass,
                                                        .framebuffer =
                                                            knowsFramebuffer ? target.framebuffer : VK_NULL_HANDLE};
    const VkCommandBuffer commands = Begin(scene, &inheritance);
    BindGeometry(scene, commands);
    return commands;
}

void ScenarioTest::BindGeometry(const Scene& scene, VkCommandBuffer commands)
{
    // Vertices, 16-bit indices and indirect arguments share one buffer, and each is found by its
    // field's offset in Geometry.
    const VkDeviceSize vertices = offsetof(Geometry, vertices);
    vkCmdBindVertexBuffers(commands, 0, 1, &scene.geometry.buffer, &vertices);
    vkCmdBindIndexBuffer(commands, scene.geometry.buffer, offsetof(Geometry, indices), VK_INDEX_TYPE_UINT16);
}

void ScenarioTest::RecordCheckedTransfers(const Scene& scene, VkCommandBuffer commands)
{
    const VkBuffer results = scene.results.buffer;
    vkCmdFillBuffer(commands, results, offsetof(Results, filled), sizeof(Results::filled), FillValue);
    vkCmdUpdateBuffer(commands, results, offsetof(Results, updated), sizeof(UpdateValues), UpdateValues);

    // An odd split makes the second copy start at an unaligned byte. The pieces cover bytes 0 to
    // 1000 and 1001 to PatternSize - 1, so together they leave no gap and no overlap.
    constexpr VkDeviceSize Split = 1001;
    const VkBufferCopy pieces[] = {{0, 0, Split}, {Split, Split, PatternSize - Split}};
    // The pieces use the same offsets for source and destination, which is right only while the
    // copied bytes sit at the very start of Results.
    static_assert(offsetof(Results, copied) == 0);
    vkCmdCopyBuffer(commands, scene.pattern.buffer, results, 2, pieces);

    // The rows move at each step, which keeps these copies on the 2D engine.
    VkBufferImageCopy rows = {.imageSubresource = Color, .imageOffset = {0, 1, 0}, .imageExtent = {64, 60, 1}};
    // Sixty rows start at y = 1 in the first image and at y = 3 in the second, so they occupy rows
    // 1 to 60 and then 3 to 62.
    const VkImageCopy copy = {Color, rows.imageOffset, Color, {0, 3, 0}, rows.imageExtent};
    vkCmdCopyBufferToImage(commands, scene.pattern.buffer, scene.linear[0], General, 1, &rows);
    // The next copy reads what this one wrote. Without the barrier it could read the image too
    // early; the same holds for the barrier below.
    Barrier(commands);
    vkCmdCopyImage(commands, scene.linear[0], General, scene.linear[1], General, 1, &copy);
    Barrier(commands);
    // The region is used again for the way back. It now reads from y = 3 and writes tightly packed
    // rows, so the bytes arrive in the order in which they left the pattern and ExpectBytes can
    // compare them with its start.
    rows.imageOffset = copy.dstOffset;
    rows.bufferOffset = offsetof(Results, throughImages);
    vkCmdCopyImageToBuffer(commands, scene.linear[1], General, results, 1, &rows);
}

void ScenarioTest::RecordImageTransfers(const Scene& scene, VkCommandBuffer commands)
{
    const VkClearColorValue grey = {.float32 = {0.5f, 0.5f, 0.5f, 1}};
    const VkImageSubresourceRange colors = AllOf(VK_IMAGE_ASPECT_COLOR_BIT);
    for (const VkImage image : {scene.texture, scene.storageImage, scene.volume, scene.deferred.images[0]}) {
        // Starting from the undefined layout discards the contents, which costs nothing because
        // the clear that follows covers the whole image.
        Transition(commands, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, General);
        vkCmdClearColorImage(commands, image, General, &grey, 1, &colors);
    }
    const VkClearDepthStencilValue far = {1, 0};
    const VkImageSubresourceRange depths = AllOf(DepthStencil);
    for (const VkImage image : {scene.planarDepth, scene.deferred.images[1]}) {
        Transition(commands, image, DepthStencil, VK_IMAGE_LAYOUT_UNDEFINED, General);
        vkCmdClearDepthStencilImage(commands, image, General, &far, 1, &depths);
    }
    // Several of the images just cleared are written again below, and those copies must come after
    // the clears.
    Barrier(commands);

    // Each region gives buffer offset, row length, image height, subresource, image offset and
    // extent. The first starts 4 bytes in and has rows 40 texels apart, of which 33 are copied; a
    // zero means tightly packed. The volume region covers slices 1 to 3. Depth and stencil need an
    // entry each, since a buffer copy may name only one aspect.
    const std::pair<VkImage, VkBufferImageCopy> regions[] = {
        {scene.texture, {4, 40, 0, Color, {3, 5, 0}, {33, 17, 1}}},
        {scene.volume, {0, 0, 0, Color, {0, 0, 1}, {16, 16, 3}}},
        {scene.compressed, {0, 0, 0, Color, {}, {64, 64, 1}}},
        {scene.planarDepth, {0, 0, 0, {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1}, {}, {64, 64, 1}}},
        {scene.planarDepth, {0, 0, 0, {VK_IMAGE_ASPECT_STENCIL_BIT, 0, 0, 1}, {}, {64, 64, 1}}},
    };
    // The binding is a copy, so moving its buffer offset leaves the table alone. Each region goes
    // into the image and comes back to the same offset within the unchecked part of Results. These
    // ranges overlap, and the barrier also keeps one round's write to them behind the previous
    // one's.
    for (auto [image, region] : regions) {
        vkCmdCopyBufferToImage(commands, scene.pattern.buffer, image, General, 1, &region);
        Barrier(commands);
        region.bufferOffset += offsetof(Results, unchecked);
        vkCmdCopyImageToBuffer(commands, image, General, scene.results.buffer, 1, &region);
    }

    const VkImageBlit halve = {Color, {{}, {64, 64, 1}}, {VK_IMAGE_ASPECT_COLOR_BIT, 1, 0, 1}, {{}, {32, 32, 1}}};
    vkCmdBlitImage(commands, scene.texture, General, scene.texture, General, 1, &halve, VK_FILTER_LINEAR);
    // The destination's x runs from 50 down to 0, which mirrors the image while shrinking it from
    // 64 to 50 texels a side. The leftmost source column ends at x = 49.
    const VkImageBlit mirror = {Color, {{}, {64, 64, 1}}, Color, {{50, 0, 0}, {0, 50, 1}}};
    vkCmdBlitImage(commands, scene.texture, General, scene.storageImage, General, 1, &mirror, VK_FILTER_NEAREST);
    // Unlike a blit, a copy moves raw texels without conversion, so both formats must have the
    // same texel size. It writes layer 1, which the blits above don't touch.
    const VkImageCopy copy = {Color, {}, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 1}, {}, {64, 64, 1}};
    vkCmdCopyImage(commands, scene.storageImage, General, scene.texture, General, 1, &copy);
    const VkImageResolve resolve = {Color, {}, Color, {}, {FrameExtent.width, FrameExtent.height, 1}};
    vkCmdResolveImage(commands, scene.deferred.images[0], General, scene.deferred.images[2], General, 1, &resolve);
}

void ScenarioTest::RecordDispatches(const Scene& scene, VkCommandBuffer commands)
{
    const VkDescriptorBufferInfo uniforms[] = {{scene.uniforms, 0, UniformSize}};
    const VkDescriptorBufferInfo storage[] = {{scene.storage, 0, VK_WHOLE_SIZE}};
    const VkDescriptorImageInfo texture[] = {{scene.sampler, scene.textureView, General}};
    // Pushed descriptors belong to no set object, hence the null sets. They go to set 1 because
    // computeLayout has the material layout at set 0.
    const VkWriteDescriptorSet writes[] = {
        WriteOf(VK_NULL_HANDLE, 0, 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, uniforms),
        WriteOf(VK_NULL_HANDLE, 1, 0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, storage),
        WriteOf(VK_NULL_HANDLE, 2, 0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, texture)};

    vkCmdBindPipeline(commands, Compute, scene.pipelines.compute);
    vkCmdPushDescriptorSetKHR(commands, Compute, scene.computeLayout, 1, std::size(writes), writes);
    vkCmdDispatch(commands, 4, 2, 1);
    vkCmdDispatchIndirect(commands, scene.geometry.buffer, offsetof(Geometry, dispatch));
    vkCmdBindPipeline(commands, Compute, scene.pipelines.specialized);
    vkCmdDispatch(commands, 3, 1, 1);
}

void ScenarioTest::RecordDeferredPass(const Scene& scene, VkCommandBuffer commands)
{
    const VkRenderPassBeginInfo begin = scene.deferred.BeginInfo();
    vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    BindGeometry(scene, commands);
    vkCmdBindPipeline(commands, Graphics, scene.pipelines.opaque);
    SetViewport(commands, FrameExtent);
    // The descriptor in the material set covers the first UniformSize bytes. The offset is added
    // to that, so the draws read the third of the buffer's four blocks.
    const uint32_t dynamicOffset = 2 * UniformSize;
    vkCmdBindDescriptorSets(commands, Graphics, scene.materialLayout, 0, 1, &scene.materialSet, 1, &dynamicOffset);

    const VkBuffer geometry = scene.geometry.buffer;
    // The draws in this query add up to InlineVertices: 999, then 30 * 2 = 60, then 3 * 1 + 6 * 2
    // = 15 from the indirect pair and 9 from the indexed one, 1083 in all. The indirect numbers
    // come from MakeResources.
    vkCmdBeginQuery(commands, scene.occlusion, QueryInline, VK_QUERY_CONTROL_PRECISE_BIT);
    vkCmdDraw(commands, 999, 1, 0, 0);
    vkCmdDrawIndexed(commands, 30, 2, 3, 1, 0);
    vkCmdDrawIndirect(commands, geometry, offsetof(Geometry, draws), 2, sizeof(VkDrawIndirectCommand));
    vkCmdDrawIndexedIndirect(commands, geometry, offsetof(Geometry, indexedDraw), 1, 0);
    vkCmdEndQuery(commands, scene.occlusion, QueryInline);
    // Nothing is drawn between begin and end, so the result has to be exactly zero.
    vkCmdBeginQuery(commands, scene.occlusion, QueryEmpty, 0);
    vkCmdEndQuery(commands, scene.occlusion, QueryEmpty);
    vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, scene.timestamps, 1);

    // Leaves stencil 1 inside the rectangle, which equals the reference value set for the blended
    // draw.
    ClearAttachment(commands, DepthStencil);
    // This pipeline takes nine states dynamically, and each must be set before its draw. Viewport
    // and scissor still hold from the opaque pipeline, for which they are dynamic too; the calls
    // below supply the other seven.
    vkCmdBindPipeline(commands, Graphics, scene.pipelines.blended);
    vkCmdSetLineWidth(commands, 1);
    vkCmdSetDepthBias(commands, 1, 0, 2);
    vkCmdSetDepthBounds(commands, 0, 1);
    // Vulkan reads four floats here, the first four push constants: 1, 2, 3 and 0.
    vkCmdSetBlendConstants(commands, PushConstants);
    for (const auto set : {vkCmdSetStencilCompareMask, vkCmdSetStencilWriteMask, vkCmdSetStencilReference})
        set(commands, VK_STENCIL_FACE_FRONT_AND_BACK, 1);
    vkCmdDraw(commands, 6, 1, 0, 0);

    const VkCommandBuffer lighting = BeginInSubpass(scene, scene.deferred, 1, true);
    vkCmdBindPipeline(lighting, Graphics, scene.pipelines.lighting);
    vkCmdBindDescriptorSets(lighting, Graphics, scene.lightingLayout, 0, 2, scene.lightingSets, 0, nullptr);
    PushAllConstants(lighting, scene.lightingLayout);
    vkCmdDraw(lighting, 3, 1, 0, 0);
    const VkCommandBuffer overlay = BeginInSubpass(scene, scene.deferred, 1, false);
    ClearAttachment(overlay, VK_IMAGE_ASPECT_COLOR_BIT);

    // Secondaries must be ended before they can be executed. They run in array order, so the
    // overlay's clear lands on top of the lighting.
    const VkCommandBuffer secondaries[] = {End(lighting), End(overlay)};
    // With these contents the subpass accepts its work through vkCmdExecuteCommands, not as inline
    // draws.
    vkCmdNextSubpass(commands, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
    vkCmdExecuteCommands(commands, std::size(secondaries), secondaries);
    vkCmdEndRenderPass(commands);
}

void ScenarioTest::RecordForwardPass(const Scene& scene, VkCommandBuffer commands)
{
    VkRenderPassBeginInfo begin = scene.forward.BeginInfo();
    // The area ends 7 pixels short of the right edge and 5 short of the bottom. The colour outside
    // it keeps what the image held.
    begin.renderArea = {{3, 5}, {FrameExtent.width - 10, FrameExtent.height - 10}};
    vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    BindGeometry(scene, commands);
    vkCmdBindPipeline(commands, Graphics, scene.pipelines.depthOnly);
    vkCmdDraw(commands, 600, 1, 0, 0);

    // The update template reads this struct as raw memory. Its entries expect the buffer info at
    // offset 0 and the image info right after it, so the order of the fields matters.
    const struct {
        VkDescriptorBufferInfo uniforms;
        VkDescriptorImageInfo texture;
    } descriptors = {{scene.uniforms, 0, UniformSize}, {scene.sampler, scene.textureView, General}};
    const VkCommandBuffer shading = BeginInSubpass(scene, scene.forward, 1, false);
    vkCmdBindPipeline(shading, Graphics, scene.pipelines.pushed);
    SetViewport(shading, FrameExtent);
    vkCmdPushDescriptorSetWithTemplate(shading, scene.pushTemplate, scene.pushLayout, 0, &descriptors);
    vkCmdBeginQuery(shading, scene.occlusion, QuerySecondary, VK_QUERY_CONTROL_PRECISE_BIT);
    vkCmdDraw(shading, 600, 1, 0, 0);
    vkCmdDrawIndexed(shading, 12, 3, 0, 0, 0);
    vkCmdEndQuery(shading, scene.occlusion, QuerySecondary);
    End(shading);

    vkCmdNextSubpass(commands, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
    vkCmdExecuteCommands(commands, 1, &shading);
    vkCmdEndRenderPass(commands);
    // The old layout must be the one in which the forward pass leaves the image.
    Transition(commands, scene.swapchainImage, VK_IMAGE_ASPECT_COLOR_BIT, General, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
}

void ScenarioTest::RecordStereoPass(const Scene& scene, VkCommandBuffer commands)
{
    const VkRenderPassBeginInfo begin = scene.stereo.BeginInfo();
    vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    BindGeometry(scene, commands);
    vkCmdBindPipeline(commands, Graphics, scene.pipelines.views);
    PushAllConstants(commands, scene.materialLayout);
    // The subpass has view mask 0b11, so each draw is recorded once and rendered to both views.
    vkCmdDraw(commands, 900, 1, 3, 0);
    ClearAttachment(commands, VK_IMAGE_ASPECT_COLOR_BIT);
    vkCmdDrawIndirect(commands, scene.geometry.buffer, offsetof(Geometry, draws), 2, sizeof(VkDrawIndirectCommand));
    vkCmdEndRenderPass(commands);
}

VkCommandBuffer ScenarioTest::RecordUploads(const Scene& scene)
{
    // No render pass is named, so this secondary can hold transfers and run outside a pass.
    const auto outsidePass =
        VkStruct<VkCommandBufferInheritanceInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO);
    const VkCommandBuffer secondary = Begin(scene, &outsidePass);
    RecordCheckedTransfers(scene, secondary);
    End(secondary);

    const VkCommandBuffer commands = Begin(scene);
    RecordImageTransfers(scene, commands);
    // The checked transfers are recorded first but run last, after the image transfers of the
    // primary.
    vkCmdExecuteCommands(commands, 1, &secondary);
    return End(commands);
}

VkCommandBuffer ScenarioTest::RecordFrame(const Scene& scene)
{
    const VkCommandBuffer commands = Begin(scene);
    // Queries must be reset before they are used, and a reset isn't allowed inside a render pass.
    vkCmdResetQueryPool(commands, scene.occlusion, 0, QueryCount);
    vkCmdResetQueryPool(commands, scene.timestamps, 0, 3);
    vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, scene.timestamps, 0);

    RecordDispatches(scene, commands);
    // The event is set after the dispatches and waited for only before the deferred pass, so the
    // stereo pass between them may overlap the compute work. The stage mask here has to match the
    // wait's source stages. No reset follows, which is why ExpectQueries finds the event set.
    vkCmdSetEvent(commands, scene.event, AllCommands);
    RecordStereoPass(scene, commands);
    vkCmdWaitEvents(commands, 1, &scene.event, AllCommands, AllCommands, 1, &Everything, 0, nullptr, 0, nullptr);
    RecordDeferredPass(scene, commands);
    RecordForwardPass(scene, commands);

    vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, scene.timestamps, 2);
    // The wait flag holds the copy back until the counts are final. They land as consecutive
    // 64-bit values in query order, as ExpectQueries compares them.
    vkCmdCopyQueryPoolResults(commands, scene.occlusion, 0, QueryCount, scene.results.buffer,
                              offsetof(Results, samples), sizeof(uint64_t),
                              VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
    return End(commands);
}

void ScenarioTest::ExpectBytes(const Scene& scene, ScenarioChecks checks) const
{
    // This reads mapped memory that may be cached and not coherent. The GPU must have finished,
    // and the range must have been invalidated, before this is called.
    const auto& results = *reinterpret_cast<const Results*>(scene.results.bytes.data());
    if (checks & CheckFills) {
        EXPECT_THAT(results.filled, testing::Each(FillValue));
    }
    if (!(checks & CheckCopies)) return;

    EXPECT_EQ(std::memcmp(results.copied, scene.pattern.bytes.data(), PatternSize), 0);
    // The rows left from offset 0 of the pattern, so its beginning is the right thing to compare
    // with.
    EXPECT_EQ(std::memcmp(results.throughImages, scene.pattern.bytes.data(), sizeof(results.throughImages)), 0);
    EXPECT_THAT(results.updated, testing::ElementsAreArray(UpdateValues));
}

void ScenarioTest::ExpectQueries(const Scene& scene) const
{
    // There is no wait flag, so a query that isn't finished gives VK_NOT_READY instead of
    // blocking. Call this after the frame has completed.
    const auto read = [&](VkQueryPool pool, std::span<uint64_t> values) {
        Require(vkGetQueryPoolResults(m_device, pool, 0, static_cast<uint32_t>(values.size()), values.size_bytes(),
                                      values.data(), sizeof(uint64_t), VK_QUERY_RESULT_64_BIT));
    };
    // Each bin adds the full count, so two bins give 2 * 1083 = 2166 for the inline query. Zero is
    // a multiple of anything and must be ruled out separately.
    const auto isMultipleOf = [](uint64_t count, uint64_t unit) { return count != 0 && count % unit == 0; };

    uint64_t samples[QueryCount] = {};
    read(scene.occlusion, samples);
    EXPECT_PRED2(isMultipleOf, samples[QueryInline], InlineVertices);
    EXPECT_PRED2(isMultipleOf, samples[QuerySecondary], SecondaryVertices);
    EXPECT_EQ(samples[QueryEmpty], 0u);
    // The GPU's own copy of the results must agree with what the host reads from the pool.
    EXPECT_THAT(reinterpret_cast<const Results*>(scene.results.bytes.data())->samples,
                testing::ElementsAreArray(samples));

    uint64_t times[3] = {};
    read(scene.timestamps, times);
    // Equal neighbouring times pass; only a zero start or a step backwards fails.
    EXPECT_TRUE(times[0] != 0 && std::ranges::is_sorted(times)) << testing::PrintToString(times);
    EXPECT_EQ(vkGetEventStatus(m_device, scene.event), VK_EVENT_SET);
}
