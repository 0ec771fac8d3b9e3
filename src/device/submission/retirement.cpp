// Whether the GPU may still be using an object.

#include "device/device.h"
#include "device/submission/queue.h"

void ZelNonDispatchableObject::UpdateTimestamp(const ZelQueue* queue)
{
    m_queueTimestamps[queue->Index()] = queue->LastTimestamp();
}

// Stops at the first queue whose recorded timestamp is still pending. Timestamps checked before
// that one are already cleared, later ones are untouched, and the next call starts over.
bool ZelNonDispatchableObject::IsObjImmediateFree()
{
    const ZelLockGuard lock(*m_device->MutexType(ZelMutexLevelQueues));
    for (ZelQueue* queue : m_device->Queues()) {
        uint32_t& timestamp = m_queueTimestamps[queue->Index()];
        if (queue->TimestampStatus(timestamp) == ZelTimestampStatus::Pending) return false;
        timestamp = 0;
    }
    return true;
}
