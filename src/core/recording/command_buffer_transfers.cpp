// Copies, clears and resolves outside a render pass. The blit library writes them into the async stream.

#include "core/objects/resources/resource.h"
#include "core/recording/blit/blt_lib.h"
#include "core/recording/command_buffer.h"
#include "core/recording/transfer_commands.h"
#include "device/device.h"
#include "device/memory/mem_obj.h"
#include "diagnostics/bin_log.h"
#include "platform/debug_output.h"
#include "platform/settings/settings.h"

#include <cstring>

namespace {

// Runs an operation with a borrowed library. A lack of memory, for the library or inside it, fails the recording.
template <typename Operation>
void WithBltLib(ZelCommandBuffer& commandBuffer, Operation operation)
{
    // Stays borrowed until the function returns, so that the allocation result can still be read
    // after the operation.
    const ZelPooledBltLib bltLib(*commandBuffer.Device());
    // If no library can be had, the failure is noted in the command buffer and the operation does
    // not run at all.
    if (!commandBuffer.Check(bltLib.Result())) return;

    operation(*bltLib);
    commandBuffer.Check(bltLib->TakeAllocationResult());
}

ZelBltImage ImageOf(const ZelCopyRegion& region)
{
    // The image is seen in the resource's own format, so a copy set up this way does not
    // reinterpret either side.
    return {region.resource, region.mipLevel, region.aspect, region.resource->Format()};
}

// Covers the width and height of one level. The layer is chosen separately, in the fill.
BltRect WholeLevel(const ZelResource& image, uint32_t mipLevel)
{
    const ZelSubResource& level = image.SubResource(mipLevel);
    return BltRect::OfSize(level.width, level.height);
}

} // namespace

void ZelCommandBuffer::WriteBltStaticState(ZelManagedBuf& stream)
{
    WithBltLib(*this, [&](ZelBltLib& bltLib) { bltLib.InsertStaticState(stream, {}); });
}

void ZelCommandBuffer::InsertCopy(const ZelCommandCopy& copy)
{
    const ZelTraceSpan span("InsertCopy", ZelTraceGroupSubmit);
    // A raw copy is asked for when both sides have the same element size. The linear filter counts
    // only for a scaled copy: with linearFilter set but scaled clear, the request goes out
    // unfiltered.
    const ZelBltCopy request = {.flags = {.raw = copy.flags.sameElementSize,
                                          .linearFilter = copy.flags.scaled && copy.linearFilter,
                                          .onCpu = (m_settings.PreferSwBltFlags & ZelPreferSwCopy) != 0,
                                          .srcIsBuffer = copy.flags.srcIsBuffer,
                                          .dstIsBuffer = copy.flags.dstIsBuffer},
                                .src = ImageOf(copy.src),
                                .dst = ImageOf(copy.dst),
                                .srcBox = copy.src.box,
                                .dstBox = copy.dst.box,
                                .stream = &AsyncStream(),
                                .commandBuffer = this};

    // A copy on the CPU does without the transition, which serves work that the GPU does.
    if (!request.flags.onCpu) TransitionToCopy();
    ZEL_BIN_LOG(m_device, Copy, request);
    WithBltLib(*this, [&](ZelBltLib& bltLib) { FinishTransfer(bltLib.CopyBlt(request)); });
}

void ZelCommandBuffer::WriteImageResolve(const ZelImageResolveInfo& info)
{
    // Both sides use the source's format. The boxes are passed as pointers into info, which is
    // fine because the resolve is finished with them before this method returns.
    const ZelBltMsaaResolve request = {.src = info.src.resource,
                                       .srcMipLevel = info.src.mipLevel,
                                       .dst = info.dst.resource,
                                       .dstMipLevel = info.dst.mipLevel,
                                       .format = info.src.resource->Format(),
                                       .srcBox = &info.src.box,
                                       .dstBox = &info.dst.box,
                                       .stream = &AsyncStream()};
    TransitionToCopy();
    WithBltLib(*this, [&](ZelBltLib& bltLib) { FinishTransfer(bltLib.MsaaResolve(request)); });
}

void ZelCommandBuffer::FinishTransfer(ZelBltStatus status)
{
    // With this status the stream is not confirmed and the subpass is not marked as having async
    // work.
    if (status == ZelBltStatus::NotDone) return;

    HwConfigurePostAsyncBlt();
    AsyncStream().ConfirmEntries();
    // ProcessAsync reads this flag too: where it is set, the static state is taken to be in the
    // async stream already and is not written again.
    Stats().flags |= ZelSubpassStatFlagAsyncBlt;
}

// Tries the cheaper clear of the flag buffer first and falls back to filling the image. The
// returned status is that of the colour if there is one, otherwise that of the depth part.
ZelBltStatus ZelCommandBuffer::ClearFlagsOrFill(ZelBltLib& bltLib, const ZelBltFill& fill, const ZelBltColorFill* color,
                                                const ZelBltDepthFill* depth, ZelBltEngineUsed* engines)
{
    // A flag clear takes from this the aspects that it has dealt with.
    ZelBltDepthFill depthLeft = depth ? *depth : ZelBltDepthFill{};
    // Points at the local copy, so that the caller's fill stays unchanged, and is null if there is
    // no depth part.
    ZelBltDepthFill* depthPart = depth ? &depthLeft : nullptr;
    ZelBltStatus colorStatus = ZelBltStatus::NotDone;
    ZelBltStatus depthStatus = ZelBltStatus::NotDone;
    // A reference, so it shows what the calls below write into the chosen status.
    const ZelBltStatus& status = color ? colorStatus : depthStatus;

    if (m_device->HwIsFlagClearSupported(&fill, color, depth)) {
        HwClearFlagBuffer(bltLib, fill, color, depthPart, nullptr, colorStatus, depthStatus);
    }
    // Reached with NotDone if flag clears are not supported, and also if the flag clear did not
    // record. The depth part then holds just the aspects that are still to be filled.
    if (status != ZelBltStatus::Recorded)
        bltLib.FillImage(fill, color, depthPart, nullptr, engines, colorStatus, depthStatus);
    Check(bltLib.TakeAllocationResult());
    return status;
}

// The callers in this file pass either a colour or a depth fill and leave the other null.
void ZelCommandBuffer::PerformImageClear(const BltRect& rect, const ZelBltColorFill* color,
                                         const ZelBltDepthFill* depth)
{
    WithBltLib(*this, [&](ZelBltLib& bltLib) {
        TransitionToCopy();
        const ZelBltFill fill = {.rect = rect, .commandBuffer = this, .stream = &AsyncStream()};
        const ZelBltStatus status = ClearFlagsOrFill(bltLib, fill, color, depth, nullptr);
        AsyncStream().ConfirmEntries();
        HwConfigurePostAsyncBlt();
        // Narrower than FinishTransfer: only a clear that was recorded marks the subpass.
        if (status == ZelBltStatus::Recorded) Stats().flags |= ZelSubpassStatFlagAsyncBlt;
    });
}

void ZelCommandBuffer::WriteColorImageClear(const ZelResource& image, const VkClearColorValue& color, uint32_t mipLevel,
                                            uint32_t layer)
{
    // The colour travels as raw 32-bit words, whichever member of the union the application set. A
    // float 1.0 arrives as 0x3F800000, and the image's format decides how it is read.
    const ZelBltColorFill fill = {.color = std::to_array(color.uint32),
                                  .format = image.Format(),
                                  .resource = &image,
                                  .mipLevel = mipLevel,
                                  .baseLayer = layer,
                                  .sampleCount = image.SampleCount()};
    PerformImageClear(WholeLevel(image, mipLevel), &fill, nullptr);
}

// Takes the fill by value because it completes it: the caller gives level, layer, aspect and
// value, and the resource and format are added here.
void ZelCommandBuffer::ClearAspectForTransfer(const ZelResource& image, ZelBltDepthFill fill)
{
    fill.resource = &image;
    fill.format = image.Format();
    TransitionToCopy();
    PerformImageClear(WholeLevel(image, fill.mipLevel), nullptr, &fill);
}

void ZelCommandBuffer::WriteDepthImageClear(const ZelResource& image, const VkClearDepthStencilValue& value,
                                            uint32_t mipLevel, uint32_t layer)
{
    ClearAspectForTransfer(image,
                           {.mipLevel = mipLevel, .baseLayer = layer, .aspect = ZelAspectDepth, .depth = value.depth});
}

void ZelCommandBuffer::WriteStencilImageClear(const ZelResource& image, const VkClearDepthStencilValue& value,
                                              uint32_t mipLevel, uint32_t layer)
{
    // Stencil has 8 bits, so higher ones are dropped: 0x1FF clears to 0xFF.
    const auto stencil = static_cast<uint8_t>(value.stencil);
    ClearAspectForTransfer(image,
                           {.mipLevel = mipLevel, .baseLayer = layer, .aspect = ZelAspectStencil, .stencil = stencil});
}

void ZelCommandBuffer::WriteBufferClear(const ZelResource& buffer, uint64_t offset, uint64_t size, uint32_t value)
{
    // The buffer is cleared as a one-row image of 32-bit texels, so bytes become texel positions.
    // Offset 16 and size 64 give first 4 and count 16, a rectangle from 4 to 20.
    const auto first = static_cast<int32_t>(offset / sizeof(uint32_t));
    const auto count = static_cast<int32_t>(size / sizeof(uint32_t));
    // The division rounds down, so a size below 4 bytes ends here with nothing recorded.
    if (count == 0) return;

    const ZelBltColorFill fill = {.color = {value}, .format = ZPX_FORMAT_R32_UINT, .resource = &buffer};
    PerformImageClear({.left = first, .top = 0, .right = first + count, .bottom = 1}, &fill, nullptr);
}

ZelResult ZelCommandBuffer::CreateInternalResource(uint64_t size, ZelResource*& buffer)
{
    // The width has 32 bits. Without this test Low32 would turn 4 GiB + 16 into a buffer of 16
    // bytes.
    if (size > UINT32_MAX) return ZelErrorOutOfDeviceMemory;
    ZEL_TRY(ZelCreate(buffer, {.device = m_device,
                               .allocator = Allocator(),
                               .scope = Scope(),
                               .width = Low32(size),
                               .createFlags = ZelResourceCreateMemory,
                               .memoryKind = ZelMemKind::Gpu}));
    // From here on the list holds the buffer for the command buffer. If it cannot grow, the new
    // reference has to be dropped here or it would leak.
    if (m_internalResources.Append(buffer)) return ZelSuccess;

    ZelDrop(buffer);
    return ZelErrorOutOfHostMemory;
}

// The command buffer keeps the result, so the caller must not drop it. Null means that the failure
// has already been noted by Check.
ZelResource* ZelCommandBuffer::GetInternalResource(uint64_t size, const void* data, uint32_t value,
                                                   bool skipInitialization)
{
    ZelResource* buffer = nullptr;
    if (!Check(CreateInternalResource(size, buffer))) return nullptr;
    // The contents are undefined in this case, and both data and value are ignored.
    if (skipInitialization) return buffer;

    if (data) {
        const ZelScopedMapping mapping(*buffer->MemObj());
        // The buffer stays in the list of internal resources even though the caller gets null.
        if (!Check(mapping.Result())) return nullptr;
        // The host writes at once, while recording, and data must hold at least size bytes.
        std::memcpy(mapping.Address(), data, size);
    } else {
        // This only records a clear into the async stream, so the value is in the buffer once the
        // GPU has run it, not when this method returns.
        WriteBufferClear(*buffer, 0, size, value);
    }
    return buffer;
}
