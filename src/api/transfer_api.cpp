// The entry points that record copies, clears and resolves.

#include "api/entry_points.h"
#include "api/recording.h"
#include "core/objects/formats/format_utils.h"
#include "core/objects/resources/subresource_range.h"
#include "core/recording/transfer_commands.h"
#include "platform/debug_output.h"

namespace {

// Records copies, blits, clears and resolves into a command buffer. The helpers turn Vulkan's
// offsets, extents and layers into boxes, which the entry points hand to InsertCopy or to one of
// the Write calls. Copies between a buffer and an image lay a temporary view over the buffer, and
// Direction tells which side is the source. Copies between images go directly or, where
// NeedsStaging says so, as pairs of such buffer copies. Most loops over regions run through
// ForEachRegion, which asks for the recording again before each region, so that a failure stops
// the rest.
enum class Direction { ToImage, ToBuffer };

// A buffer is treated as a single row whose texels are bytes: 256 bytes from offset 1024 become a
// box from x 1024 to 1280, one row high and one slice deep.
ZelCopyRegion BufferRegion(const ZelResource* buffer, VkDeviceSize offset, VkDeviceSize size)
{
    return {buffer,
            ZelBltBox::From({.x = static_cast<int32_t>(offset), .width = Low32(size), .height = 1, .depth = 1})};
}

// Array layers and depth slices share the z axis: only a region of the single layer 0 can have a depth.
ZelCopyRegion ImageRegion(const ZelResource* image, const VkImageSubresourceLayers& layers, const VkOffset3D& offset,
                          const VkExtent3D& extent)
{
    // A 3D image has the single layer 0, so its extent.depth counts: offset.z 4 and depth 8 give z
    // 4 and 8 slices. Layers 2 to 4 of an array give z 2 and 3 slices, whatever the extent's
    // depth.
    const uint32_t slicesPerLayer = layers.baseArrayLayer == 0 && layers.layerCount <= 1 ? extent.depth : 1;
    const ZelBox box = {.x = offset.x,
                        .y = offset.y,
                        .z = offset.z + static_cast<int32_t>(layers.baseArrayLayer),
                        .width = extent.width,
                        .height = extent.height,
                        .depth = layers.layerCount * slicesPerLayer};
    return {image, ZelBltBox::From(box), layers.mipLevel, layers.aspectMask};
}

// The corners are kept in the caller's order instead of being turned into a position and a size.
// Vulkan asks for a mirrored blit by swapping them, so a pair from x 64 to x 0 has to stay that
// way round.
ZelCopyRegion BlitRegion(const ZelResource* image, const VkImageSubresourceLayers& layers, uint32_t layer,
                         std::span<const VkOffset3D, 2> corners)
{
    // One box covers one layer: with baseArrayLayer 2 the second round, layer 1, works on z 3.
    const auto z = static_cast<int32_t>(layers.baseArrayLayer + layer);
    const ZelBltBox box = {corners[0].x, corners[0].y, corners[0].z + z, corners[1].x, corners[1].y, corners[1].z + z};
    return {image, box, layers.mipLevel, layers.aspectMask};
}

// The texels that one element of a buffer stands for. The formats of three samples to a word count as plain.
ZpxBlockShape BufferBlockOf(_ZPXPIXELFORMAT format)
{
    // The test is by range, so it holds only while these formats stay next to each other in the
    // enum.
    const bool packed3 = ZpxIsInRange(format, ZPX_FORMAT_YCBCR10_420_PACKED3, ZPX_FORMAT_PLANE_CBCR10_PACKED3);
    return packed3 ? ZpxBlockShape{} : ZpxBlockOf(format);
}

// Between a compressed and a plain format a copy counts in the source's texels, and a block is one texel.
VkExtent3D InDestinationTexels(const VkExtent3D& extent, const ZelResource& src, const ZelResource& dst)
{
    // Two compressed or two plain formats need no conversion.
    if (ZpxIsCompressed(src.Format()) == ZpxIsCompressed(dst.Format())) return extent;

    // With blocks of 4 by 4, a source of 10 by 10 compressed texels covers 3 by 3 blocks, so a
    // plain destination gets 3 by 3 texels. The other way round, 3 by 3 plain texels fill 12 by 12
    // compressed ones. Partial blocks are rounded up because a block can't be split, and the depth
    // is unaffected.
    const ZpxBlockShape from = ZpxBlockOf(src.Format());
    const ZpxBlockShape to = ZpxBlockOf(dst.Format());
    return {DivRoundUp(extent.width, from.width) * to.width, DivRoundUp(extent.height, from.height) * to.height,
            extent.depth};
}

void CopyBuffers(ZelCommandBuffer& commandBuffer, const ZelResource* src, const ZelResource* dst,
                 const VkBufferCopy& region)
{
    // Both sides count in bytes, so their element sizes agree by construction.
    commandBuffer.InsertCopy({.flags = {.sameElementSize = true},
                              .src = BufferRegion(src, region.srcOffset, region.size),
                              .dst = BufferRegion(dst, region.dstOffset, region.size)});
}

// The buffer takes part as a temporary image that is laid over its memory.
void CopyBufferAndImage(ZelCommandBuffer& commandBuffer, Direction direction, const ZelResource& buffer,
                        const ZelResource& image, const VkBufferImageCopy& region)
{
    const VkExtent3D& extent = region.imageExtent;
    const ZelCopyRegion imageSide = ImageRegion(&image, region.imageSubresource, region.imageOffset, extent);

    const ZpxBlockShape block = BufferBlockOf(image.Format());
    // The layout is measured in blocks, not texels. A row length or image height of 0 means in
    // Vulkan that the buffer is packed as tightly as the image extent. For blocks of 4 by 4 and an
    // extent 10 wide, a row length of 0 gives 3 blocks a row, and one of 16 gives 4.
    const ZelBox layout = {
        .width = DivRoundUp(region.bufferRowLength != 0 ? region.bufferRowLength : extent.width, block.width),
        .height = DivRoundUp(region.bufferImageHeight != 0 ? region.bufferImageHeight : extent.height, block.height)};
    // The view starts at bufferOffset, and it is made for the mip level and aspect of the image
    // side, so that the two describe the same kind of data.
    ZelResource* view =
        image.CreateTextureViewOfBuffer(commandBuffer.Allocator(), ZelScopeCommand, buffer, imageSide.mipLevel, layout,
                                        region.bufferOffset, imageSide.aspect);
    // Check puts the failure on the command buffer, which is how it gets out of this void
    // function.
    if (!commandBuffer.Check(view ? ZelSuccess : ZelErrorOutOfHostMemory)) return;

    // The offset is already part of the view, so the box starts at the origin. Its depth is taken
    // from the image's box, as the layers or slices follow each other in the buffer: three array
    // layers are read as three slices.
    const ZelCopyRegion bufferSide = {
        .resource = view,
        .box = ZelBltBox::From({.width = extent.width, .height = extent.height, .depth = imageSide.box.LayerCount()}),
        .aspect = view->FormatUtils().GetPlaneAspect(view->Format(), 0)};
    const bool toImage = direction == Direction::ToImage;
    // The element sizes can differ when the buffer holds just one aspect of the image, such as the
    // stencil of a combined format, so they are compared here instead of assumed equal.
    const bool sameElementSize = ZpxBytesPerElement(view->Format()) == ZpxBytesPerElement(image.Format());
    commandBuffer.InsertCopy(
        {.flags = {.srcIsBuffer = toImage, .dstIsBuffer = !toImage, .sameElementSize = sameElementSize},
         .src = toImage ? bufferSide : imageSide,
         .dst = toImage ? imageSide : bufferSide});
    // The view is needed only while the copy is recorded. It has to outlive InsertCopy and go back
    // to the allocator that it came from.
    ZelDrop(view, commandBuffer.Allocator());
}

// Compression depends on the format, so a compressed image takes another format's bits only from a buffer.
bool NeedsStaging(const ZelResource& src, const ZelResource& dst)
{
    // Only subresource 0 of the destination is asked for a flag buffer. YCbCr images on either
    // side keep to the direct copy.
    return src.Format() != dst.Format() && dst.SubResource(0).hasFlagBuffer && !ZpxIsYCbCr(src.Format()) &&
           !ZpxIsYCbCr(dst.Format());
}

// Every region passes through the start of one buffer, and leaves it before the next arrives.
void CopyImageStaged(ZelCommandBuffer& commandBuffer, const ZelResource& src, const ZelResource& dst,
                     std::span<const VkImageCopy> regions)
{
    const ZelSubResource& level = src.SubResource(0);
    // The first factor is widened so that the whole product is computed in 64 bits: 32768 by 32768
    // texels of 4 bytes make 4 GiB, which would wrap to 0 in 32 bits. The largest level sets the
    // size, so regions of smaller levels fit as well.
    const uint64_t size = uint64_t{level.width} * level.height * level.depth * level.planes[0].bytesPerElement;
    // There are no initial contents to pass, because the first copy of each pair fills the buffer
    // before the second reads it.
    const ZelResource* staging = commandBuffer.GetInternalResource(size, nullptr, 0, true);
    // Without the buffer no region is recorded.
    if (!staging) return;

    // The samples of a texel lie side by side in a row.
    const VkExtent3D srcLayout = {level.width * src.SampleCount(), level.height, 1};
    // The same rows, counted in the destination's texels: a source level of 64 by 64 in blocks of
    // 4 by 4 is laid out as 16 by 16 for a plain destination.
    const VkExtent3D dstLayout = InDestinationTexels(srcLayout, src, dst);
    for (const VkImageCopy& region : regions) {
        // Row length and height are those of the whole first level, not of the region, so each
        // region uses the same row pitch.
        CopyBufferAndImage(
            commandBuffer, Direction::ToBuffer, *staging, src,
            {0, srcLayout.width, srcLayout.height, region.srcSubresource, region.srcOffset, region.extent});
        // Layout and extent are both converted to the destination's texels. If only one of them
        // were, the rows would be read at another pitch than they were written with.
        CopyBufferAndImage(commandBuffer, Direction::ToImage, *staging, dst,
                           {0, dstLayout.width, dstLayout.height, region.dstSubresource, region.dstOffset,
                            InDestinationTexels(region.extent, src, dst)});
    }
}

void ClearColorRange(ZelCommandBuffer& commandBuffer, const ZelResource& image, const VkClearColorValue& color,
                     const VkImageSubresourceRange& range)
{
    // The counts have to be real ones, which is why the callers pass a resolved range.
    // VK_REMAINING_MIP_LEVELS has all bits set, so with a base of 1 the sum would wrap to 0 and
    // nothing would be cleared.
    for (uint32_t mip = range.baseMipLevel; mip < range.baseMipLevel + range.levelCount; mip++) {
        // The slices of a 3D image are cleared as if they were layers, and their number shrinks
        // with the level: a depth of 16 gives 16 clears at level 0 and 8 at level 1.
        const uint32_t count = image.Dimension() == ZelResDimension3D ? image.SubResource(mip).depth : range.layerCount;
        for (uint32_t i = 0; i < count; i++)
            commandBuffer.WriteColorImageClear(image, color, mip, range.baseArrayLayer + i);
    }
}

void ClearDepthStencilRange(ZelCommandBuffer& commandBuffer, const ZelResource& image,
                            const VkClearDepthStencilValue& value, const VkImageSubresourceRange& range)
{
    for (uint32_t layer = range.baseArrayLayer; layer < range.baseArrayLayer + range.layerCount; layer++) {
        for (uint32_t mip = range.baseMipLevel; mip < range.baseMipLevel + range.levelCount; mip++) {
            // Each aspect has its own clear, so a range that names both records two for each level
            // and layer. The driver's aspect bits are tested against Vulkan's mask and therefore
            // have to share its values.
            if (range.aspectMask & ZelAspectDepth) commandBuffer.WriteDepthImageClear(image, value, mip, layer);
            if (range.aspectMask & ZelAspectStencil) commandBuffer.WriteStencilImageClear(image, value, mip, layer);
        }
    }
}

// Records each region, until the recording fails.
template <typename Region, typename Record>
void ForEachRegion(VkCommandBuffer handle, const Region* regions, uint32_t count, Record record)
{
    for (const Region& region : std::span(regions, count)) {
        // Recording is asked each time because the region before may have failed. Once it gives
        // null, the remaining regions pass without effect.
        if (ZelCommandBuffer* commandBuffer = Recording(handle)) record(*commandBuffer, region);
    }
}

} // namespace

namespace zelinternal {

void vkCmdCopyBuffer(VkCommandBuffer handle, VkBuffer src, VkBuffer dst, uint32_t count, const VkBufferCopy* regions)
{
    ForEachRegion(handle, regions, count, [&](ZelCommandBuffer& commandBuffer, const VkBufferCopy& region) {
        CopyBuffers(commandBuffer, FromHandle(src), FromHandle(dst), region);
    });
}

void vkCmdCopyImage(VkCommandBuffer handle, VkImage srcImage, VkImageLayout, VkImage dstImage, VkImageLayout,
                    uint32_t count, const VkImageCopy* regions)
{
    const ZelResource& src = *FromHandle(srcImage);
    const ZelResource& dst = *FromHandle(dstImage);
    // The choice depends on the two images alone, so it is made once for all regions.
    if (NeedsStaging(src, dst)) {
        if (ZelCommandBuffer* commandBuffer = Recording(handle))
            CopyImageStaged(*commandBuffer, src, dst, {regions, count});
        return;
    }

    ForEachRegion(handle, regions, count, [&](ZelCommandBuffer& commandBuffer, const VkImageCopy& region) {
        // The region's extent counts in source texels, so only the destination's box is converted.
        // The element sizes need no comparison, since Vulkan allows this copy only between formats
        // whose texels or blocks are equally large.
        const VkExtent3D dstExtent = InDestinationTexels(region.extent, src, dst);
        commandBuffer.InsertCopy({.flags = {.sameElementSize = true},
                                  .src = ImageRegion(&src, region.srcSubresource, region.srcOffset, region.extent),
                                  .dst = ImageRegion(&dst, region.dstSubresource, region.dstOffset, dstExtent)});
    });
}

void vkCmdBlitImage(VkCommandBuffer handle, VkImage srcImage, VkImageLayout, VkImage dstImage, VkImageLayout,
                    uint32_t count, const VkImageBlit* regions, VkFilter filter)
{
    const ZelResource* src = FromHandle(srcImage);
    const ZelResource* dst = FromHandle(dstImage);
    ForEachRegion(handle, regions, count, [&](ZelCommandBuffer& commandBuffer, const VkImageBlit& region) {
        ZEL_TRACE_AND_DBG_MSG(ZelTraceGroupSubmit, ZelDebugGroupBlt,
                              "ImageBlt srcResource(0x%08x) dstResource(0x%08x) filter = %d",
                              Low32(reinterpret_cast<uintptr_t>(src)), Low32(reinterpret_cast<uintptr_t>(dst)), filter);
        // Each layer gets a scaled copy of its own, as a box from BlitRegion covers one layer. The
        // destination's count drives the loop, and Vulkan requires the source's to be equal.
        for (uint32_t layer = 0; layer < region.dstSubresource.layerCount; layer++) {
            commandBuffer.InsertCopy({.flags = {.scaled = true},
                                      .src = BlitRegion(src, region.srcSubresource, layer, region.srcOffsets),
                                      .dst = BlitRegion(dst, region.dstSubresource, layer, region.dstOffsets),
                                      .linearFilter = filter == VK_FILTER_LINEAR});
        }
    });
}

void vkCmdCopyBufferToImage(VkCommandBuffer handle, VkBuffer buffer, VkImage image, VkImageLayout, uint32_t count,
                            const VkBufferImageCopy* regions)
{
    ForEachRegion(handle, regions, count, [&](ZelCommandBuffer& commandBuffer, const VkBufferImageCopy& region) {
        CopyBufferAndImage(commandBuffer, Direction::ToImage, *FromHandle(buffer), *FromHandle(image), region);
    });
}

void vkCmdCopyImageToBuffer(VkCommandBuffer handle, VkImage image, VkImageLayout, VkBuffer buffer, uint32_t count,
                            const VkBufferImageCopy* regions)
{
    ForEachRegion(handle, regions, count, [&](ZelCommandBuffer& commandBuffer, const VkBufferImageCopy& region) {
        CopyBufferAndImage(commandBuffer, Direction::ToBuffer, *FromHandle(buffer), *FromHandle(image), region);
    });
}

void vkCmdUpdateBuffer(VkCommandBuffer handle, VkBuffer dst, VkDeviceSize offset, VkDeviceSize size, const void* data)
{
    ZelCommandBuffer* commandBuffer = Recording(handle);
    if (!commandBuffer) return;

    // Vulkan lets the caller reuse its data once this call returns, so the bytes go into an
    // internal buffer now and the copy from there runs with the other commands.
    if (const ZelResource* staging = commandBuffer->GetInternalResource(size, data, 0, false))
        CopyBuffers(*commandBuffer, staging, FromHandle(dst), {.srcOffset = 0, .dstOffset = offset, .size = size});
}

void vkCmdFillBuffer(VkCommandBuffer handle, VkBuffer dst, VkDeviceSize offset, VkDeviceSize size, uint32_t value)
{
    const ZelResource& buffer = *FromHandle(dst);
    // VK_WHOLE_SIZE is a marker with all bits set, not a length, and must be replaced before the
    // clear sees it: offset 256 in a buffer of 1024 bytes leaves 768.
    if (size == VK_WHOLE_SIZE) size = buffer.BufferSize() - offset;
    if (ZelCommandBuffer* commandBuffer = Recording(handle))
        commandBuffer->WriteBufferClear(buffer, offset, size, value);
}

void vkCmdClearColorImage(VkCommandBuffer handle, VkImage imageHandle, VkImageLayout, const VkClearColorValue* color,
                          uint32_t count, const VkImageSubresourceRange* ranges)
{
    const ZelResource& image = *FromHandle(imageHandle);
    ForEachRegion(handle, ranges, count, [&](ZelCommandBuffer& commandBuffer, const VkImageSubresourceRange& range) {
        // Resolving replaces the markers for remaining levels and layers by counts that the loops
        // can add up.
        ClearColorRange(commandBuffer, image, *color, ResolvedRange(range, image));
    });
}

void vkCmdClearDepthStencilImage(VkCommandBuffer handle, VkImage imageHandle, VkImageLayout,
                                 const VkClearDepthStencilValue* value, uint32_t count,
                                 const VkImageSubresourceRange* ranges)
{
    const ZelResource& image = *FromHandle(imageHandle);
    ForEachRegion(handle, ranges, count, [&](ZelCommandBuffer& commandBuffer, const VkImageSubresourceRange& range) {
        ClearDepthStencilRange(commandBuffer, image, *value, ResolvedRange(range, image));
    });
}

void vkCmdClearAttachments(VkCommandBuffer handle, uint32_t attachmentCount, const VkClearAttachment* attachments,
                           uint32_t rectCount, const VkClearRect* rects)
{
    ZelCommandBuffer* commandBuffer = Recording(handle);
    // With no attachments or no rects there is nothing to clear, so neither an allocation nor a
    // command is made.
    if (!commandBuffer || attachmentCount == 0 || rectCount == 0) return;

    ZelArray<ZelClearRect> edges;
    // A failed allocation is noted on the command buffer, and no clear is recorded.
    if (!commandBuffer->Check(edges.Allocate(commandBuffer->Allocator(), ZelScopeCommand, rectCount))) return;
    std::transform(rects, rects + rectCount, edges.begin(), [](const VkClearRect& clear) {
        return ZelClearRect{ZelEdgeRectFromVk(clear.rect), clear.baseArrayLayer, clear.layerCount};
    });
    // Both lists go into one call, because Vulkan clears each attachment in each of the rects.
    commandBuffer->WriteAttachmentClears({.rects = edges, .attachments = {attachments, attachmentCount}});
}

void vkCmdResolveImage(VkCommandBuffer handle, VkImage src, VkImageLayout, VkImage dst, VkImageLayout, uint32_t count,
                       const VkImageResolve* regions)
{
    ForEachRegion(handle, regions, count, [&](ZelCommandBuffer& commandBuffer, const VkImageResolve& region) {
        // A resolve doesn't scale, so one extent serves both sides, and a region of several layers
        // becomes a single box that is as deep as their number.
        commandBuffer.WriteImageResolve(
            {.src = ImageRegion(FromHandle(src), region.srcSubresource, region.srcOffset, region.extent),
             .dst = ImageRegion(FromHandle(dst), region.dstSubresource, region.dstOffset, region.extent)});
    });
}

} // namespace zelinternal
