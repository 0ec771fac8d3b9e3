// The backend half of a queue: the streams that the visibility pass writes and the bins read. Each queue has its own,
// so a command buffer is patched for the queue that it is submitted to.
#pragma once

#include "backend/state/downcast.h"
#include "device/submission/queue.h"

// One for each pipe of the visibility pass.
constexpr uint32_t TavVizStreamCount = 16;

// All zero while the visibility pass is switched off.
struct TavVizStreamInfo {
    ZelMemObj* memory = nullptr;
    std::array<uint64_t, TavVizStreamCount> addresses = {};
    std::array<uint32_t, TavVizStreamCount> sizes = {}; // bytes
    uint64_t sizeBlockOffset = 0; // of one word for each stream, in which the pass leaves how much it wrote
    uint32_t count = 0;

    uint64_t SizeWordAddress(uint32_t stream) const
    {
        return memory->GpuAddress() + sizeBlockOffset + stream * sizeof(uint32_t);
    }
};

class TavQueue final : public ZelQueue {
public:
    explicit TavQueue(const CreateData& data) : ZelQueue(data) {}

    const TavVizStreamInfo& VizStreams() const { return m_vizStreams; }

private:
    ZelResult HwInit() override;
    void HwDestroy(const ZelAllocatorStack* allocator) override;

    ZelResult AllocVizStreams();

    TavVizStreamInfo m_vizStreams;
};
