// The performance counters that a device has selected, which it does on all of its queues.
#include "device/device.h"

#include "device/submission/queue.h"

namespace {

// One allocation, which starts with the node.
struct SelectedCounter {
    // Must stay the first member: ForgetCounter frees the whole allocation through the node's
    // address.
    ZelDevice::CounterNode node;
    krn_perfcountergroupid group;
    uint32_t countable;
};

} // namespace

ZelResult ZelDevice::SelectCounter(krn_perfcountergroupid group, uint32_t countable, uint32_t* lowRegister,
                                   uint32_t* highRegister, CounterNode** node)
{
    auto* counter = ZelNew(Allocator(), Scope(), SelectedCounter{.node = {}, .group = group, .countable = countable});
    if (!counter) return ZelErrorOutOfHostMemory;

    // Held from the first kernel call until the node is in the list, so the set of queues can't
    // change in between.
    const ZelLockGuard lock(m_queueMutex);
    bool accepted = false;
    ZelResult lastFailure = ZelSuccess;
    for (const ZelQueue* queue : Queues()) {
        const ZelResult result =
            KrnPerfCounterSelect(queue->KrnDevice(), queue->Context(), group, countable, lowRegister, highRegister);
        accepted |= result == ZelSuccess;
        if (result != ZelSuccess) lastFailure = result;
    }
    // Also taken when the device has no queues. With two queues of which one refuses, the counter
    // is kept and listed, and the caller gets that queue's error along with a valid node.
    if (!accepted) {
        ZelFree(Allocator(), counter, Scope());
        return ZelErrorGeneral;
    }

    counter->node.data = counter;
    m_selectedCounters.Append(&counter->node);
    if (node) *node = &counter->node;
    return lastFailure;
}

ZelResult ZelDevice::DeselectCounter(const ZelAllocatorStack* allocator, krn_perfcountergroupid group,
                                     uint32_t countable, CounterNode* node)
{
    const ZelLockGuard lock(m_queueMutex);
    for (const ZelQueue* queue : Queues())
        KrnPerfCounterDeselect(queue->KrnDevice(), queue->Context(), queue->LastTimestamp(), group, countable);
    // The node is optional. Without one the kernel is still told, but no list entry is removed.
    if (node) ForgetCounter(allocator, node);
    return m_queueCount != 0 ? ZelSuccess : ZelErrorGeneral;
}

void ZelDevice::ForgetCounter(const ZelAllocatorStack* allocator, CounterNode* node)
{
    // Unlinked before it is freed, as the links are part of the allocation. Callers hold
    // m_queueMutex, which guards the list.
    m_selectedCounters.Remove(node);
    ZelFree(allocator, node, Scope());
}
