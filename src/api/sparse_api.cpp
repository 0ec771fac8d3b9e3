// The entry points that describe sparse images and bind pages to sparse resources.

#include "api/api_utils.h"
#include "api/entry_points.h"
#include "api/format_translation.h"
#include "api/queue_sync.h"
#include "core/objects/resources/resource.h"
#include "device/gpu_adapter.h"
#include "device/submission/queue.h"

namespace {

// Translated on the stack, one kernel call's worth at a time.
ZelResult BindOpaque(ZelQueue& queue, const ZelResource& resource, std::span<const VkSparseMemoryBind> binds)
{
    std::array<ZelSparseMemoryBindInfo, KrnMaxBindRegions> batch;
    // An empty list makes no kernel call and succeeds.
    while (!binds.empty()) {
        // With a limit of 64, for example, 150 binds go out as 64, 64 and 22.
        const size_t count = std::min(binds.size(), batch.size());
        for (size_t i = 0; i < count; i++) {
            const VkSparseMemoryBind& bind = binds[i];
            // The fields are filled by position, so their order has to follow the members of
            // ZelSparseMemoryBindInfo.
            batch[i] = {bind.resourceOffset, bind.size, FromHandle(bind.memory), bind.memoryOffset, bind.flags};
        }
        // A failure leaves at once, and the batches bound before it stay bound, since nothing here
        // takes them back.
        ZEL_TRY(resource.InsertBindSparseMemory(queue, {batch.data(), count}));
        binds = binds.subspan(count);
    }
    return ZelSuccess;
}

// The binds take effect at once, on this thread. Only the semaphores are ordered with the queue's work.
ZelResult BindBatch(ZelQueue& queue, const VkBindSparseInfo& info)
{
    // The waits have to enter the queue ahead of the signals below, or the signals would not
    // depend on them.
    ZEL_TRY(InsertWaits(&queue, {info.pWaitSemaphores, info.waitSemaphoreCount}));
    for (const auto& buffer : std::span(info.pBufferBinds, info.bufferBindCount))
        ZEL_TRY(BindOpaque(queue, *FromHandle(buffer.buffer), {buffer.pBinds, buffer.bindCount}));
    // These binds name a subresource, an offset and an extent in texels instead of a byte range,
    // so they can't go through BindOpaque and the image translates them itself.
    for (const auto& image : std::span(info.pImageBinds, info.imageBindCount))
        ZEL_TRY(FromHandle(image.image)->InsertBindSparseImageMemory(queue, {image.pBinds, image.bindCount}));
    // Opaque binds treat the image as a plain range of bytes, as for a buffer, and so share its
    // path.
    for (const auto& image : std::span(info.pImageOpaqueBinds, info.imageOpaqueBindCount))
        ZEL_TRY(BindOpaque(queue, *FromHandle(image.image), {image.pBinds, image.bindCount}));
    // Reached only when each bind above succeeded: after a failed one the semaphores of this batch
    // get no signal from here.
    return InsertSignals(&queue, {info.pSignalSemaphores, info.signalSemaphoreCount});
}

} // namespace

namespace zelinternal {

VkResult vkQueueBindSparse(VkQueue handle, uint32_t infoCount, const VkBindSparseInfo* infos, VkFence fence)
{
    ZelQueue* queue = FromHandle(handle);
    // Batches are handled in the caller's order. A failed one returns before the fence is reached,
    // while the batches before it keep their effect.
    for (const VkBindSparseInfo& info : std::span(infos, infoCount))
        ZEL_TRY(ToVkResult(BindBatch(*queue, info), ZelCommandKind::Submission));
    // This runs with an infoCount of 0 too, so a call without batches can still signal a fence.
    return ToVkResult(InsertFenceSignal(queue, fence), ZelCommandKind::Submission);
}

void vkGetPhysicalDeviceSparseImageFormatProperties(VkPhysicalDevice adapter, VkFormat format, VkImageType type,
                                                    VkSampleCountFlagBits samples, VkImageUsageFlags usage,
                                                    VkImageTiling tiling, uint32_t* count,
                                                    VkSparseImageFormatProperties* properties)
{
    ZelResource::GetSparseImageFormatProperties(*FromHandle(adapter), VkFormatToZpxPixelFormat(format),
                                                ToResDimension(type, 1, samples), samples, ImageUsageToBindFlags(usage),
                                                ToTileMode(tiling), *count, properties);
}

void vkGetPhysicalDeviceSparseImageFormatProperties2(VkPhysicalDevice adapter,
                                                     const VkPhysicalDeviceSparseImageFormatInfo2* info,
                                                     uint32_t* count, VkSparseImageFormatProperties2* properties)
{
    // The caller's elements carry sType and pNext around the properties, so the older query can't
    // write into them directly. It fills this array, which has room for the most entries that a
    // resource can report.
    std::array<VkSparseImageFormatProperties, ZelResource::MaxSparseRequirements> all = {};
    // Goes in as the room in the array and comes back as the number of entries found.
    uint32_t available = all.size();
    vkGetPhysicalDeviceSparseImageFormatProperties(adapter, info->format, info->type, info->samples, info->usage,
                                                   info->tiling, &available, all.data());
    // Only the properties member is assigned, so the caller's sType and pNext stay as they were.
    Enumerate(available, count, properties, [&](auto& out, uint32_t i) { out.properties = all[i]; });
}

void vkGetImageSparseMemoryRequirements(VkDevice, VkImage image, uint32_t* count,
                                        VkSparseImageMemoryRequirements* requirements)
{
    const auto all = FromHandle(image)->SparseRequirements();
    Enumerate(all.size(), count, requirements, [&](auto& out, uint32_t i) { out = all[i]; });
}

void vkGetImageSparseMemoryRequirements2(VkDevice, const VkImageSparseMemoryRequirementsInfo2* info, uint32_t* count,
                                         VkSparseImageMemoryRequirements2* requirements)
{
    const auto all = FromHandle(info->image)->SparseRequirements();
    // As above, just the inner struct is written and the caller's pNext chain is left alone.
    Enumerate(all.size(), count, requirements, [&](auto& out, uint32_t i) { out.memoryRequirements = all[i]; });
}

} // namespace zelinternal
