/*
 * Allocates one shared memory object for the visibility streams when the device settings use a
 * visibility pass, and otherwise leaves the queue without one. The streams come first, each in its
 * own padded slot, and the size words follow the last slot. m_vizStreams holds the object until
 * HwDestroy drops it.
 */
#include "backend/cmdstream/queue.h"

#include "backend/state/device.h"

namespace {

constexpr uint32_t VizStreamAlignment = 64;
constexpr uint32_t VizSizeBlockSize = TavVizStreamCount * sizeof(uint32_t);

} // namespace

ZelResult TavQueue::HwInit() { return Device()->Settings().UsesVisibilityPass() ? AllocVizStreams() : ZelSuccess; }

void TavQueue::HwDestroy(const ZelAllocatorStack* allocator) { ZelDrop(m_vizStreams.memory, allocator); }

ZelResult TavQueue::AllocVizStreams()
{
    const uint64_t streamSize = uint64_t{AsTav(Device())->Settings().VizStreamSizeKb} * KiB;
    // The extra 64 bytes pay for rounding a start up: AlignUp moves it by at most 63, so a stream
    // still ends within its slot.
    const uint64_t spacing = streamSize + VizStreamAlignment;
    const uint64_t sizeBlockOffset = TavVizStreamCount * spacing;

    TavVizStreamInfo& info = m_vizStreams;
    ZEL_TRY(ZelCreate(info.memory, {.device = Device(),
                                    .allocator = Allocator(),
                                    .scope = Scope(),
                                    .size = sizeBlockOffset + VizSizeBlockSize,
                                    .alignment = VizStreamAlignment,
                                    .flags = ZelMemFlagsShared}));
    for (uint32_t i = 0; i < TavVizStreamCount; i++) {
        info.addresses[i] = AlignUp(info.memory->GpuAddress() + i * spacing, VizStreamAlignment);
        info.sizes[i] = Low32(streamSize);
    }
    info.sizeBlockOffset = sizeBlockOffset;
    info.count = TavVizStreamCount;

    const ZelScopedMapping mapping(*info.memory);
    ZEL_TRY(mapping.Result());
    std::fill_n(mapping.Address() + sizeBlockOffset, VizSizeBlockSize, std::byte{0});
    return ZelSuccess;
}
