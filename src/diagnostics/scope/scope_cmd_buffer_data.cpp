/*
 * Tracks where the samples of one command buffer go. A scope of its own gives out a fresh buffer
 * per submission: it is taken, named in the stream by a patch, and handed back for parsing. A
 * tool-driven scope uses monitors instead, which stay active from their begin until they are
 * pruned. What recorded commands address is held by separate references until the stream names
 * something else or Reset drops it.
 */
#include "diagnostics/scope/scope_cmd_buffer_data.h"

#include "device/device.h"
#include "device/memory/mem_obj.h"
#include "diagnostics/scope/gpu_scope.h"
#include "diagnostics/scope/scope_monitor.h"

namespace {

void DropScopeBuffer(ZelMemObj*& buffer)
{
    if (buffer) ZelDrop(buffer, buffer->Allocator(), ZelTagMode::DeferIfInUse);
}

} // namespace

ZelGpuScopeCmdBufferData::ZelGpuScopeCmdBufferData(const CreateData& data)
    : ZelObject(ZelObjectType::Internal, data.allocator, data.scope), m_device(data.device), m_sampling(data.sampling),
      m_activeMonitors(data.allocator, data.scope), m_endedMonitors(data.allocator, data.scope),
      m_addressedMonitors(data.allocator, data.scope)
{
}

void ZelGpuScopeCmdBufferData::Destroy(const ZelAllocatorStack* allocator)
{
    Reset();
    ZelObject::Destroy(allocator);
}

void ZelGpuScopeCmdBufferData::Reset()
{
    m_offsetPointerLocation = nullptr;
    // A null queue gives the buffer back without a timestamp.
    ReleaseScopeBuffer(nullptr);
    DropScopeBuffer(m_addressedBuffer);

    ZelDrop(m_profilingMemory);
    PruneMonitors(true);
    while (auto* monitor = m_addressedMonitors.PopHead<ZelGpuScopeMonitor>())
        ZelDrop(monitor);
}

void ZelGpuScopeCmdBufferData::Initialize(bool takeBuffer) { m_sampling = !takeBuffer || TakeScopeBuffer(); }

bool ZelGpuScopeCmdBufferData::TakeScopeBuffer()
{
    ZelGpuScope* scope = m_device->GpuScope();
    if (!scope || !scope->IsEnabled() || scope->IsToolDriven()) return false;

    m_scopeBuffer = scope->GetScopeBufferInternal();
    if (!m_scopeBuffer) return false;

    // The added reference belongs to m_addressedBuffer, the other goes with m_scopeBuffer. It is
    // taken before the old buffer is dropped, in case both are the same.
    m_scopeBuffer->IncrementRefCount();
    DropScopeBuffer(m_addressedBuffer);
    m_addressedBuffer = m_scopeBuffer;
    return true;
}

// The samples are recorded already. Without a new buffer they go where they went the last time.
void ZelGpuScopeCmdBufferData::RenewScopeBuffer()
{
    if (TakeScopeBuffer()) m_device->GpuScope()->HwPatchOffsetPointer(m_scopeBuffer, m_offsetPointerLocation);
}

void ZelGpuScopeCmdBufferData::HandOverScopeBuffer(const ZelQueue* queue)
{
    if (queue) m_scopeBuffer->UpdateTimestamp(queue);

    ZelGpuScope* scope = m_device->GpuScope();
    // The scope takes over the buffer and the pointer becomes null, so the drop below does
    // something only when the scope is gone or tool-driven.
    if (scope && !scope->IsToolDriven()) scope->ReleaseScopeBuffer(std::exchange(m_scopeBuffer, nullptr));
    DropScopeBuffer(m_scopeBuffer);
}

ZelMemObj* ZelGpuScopeCmdBufferData::AcquireProfilingBuffer()
{
    if (!m_profilingMemory) {
        ZelCreate(m_profilingMemory, {.device = m_device,
                                      .allocator = Allocator(),
                                      .scope = Scope(),
                                      .size = sizeof(ZelScopeMarkerPacket),
                                      .alignment = sizeof(uint32_t),
                                      .flags = ZelMemFlagsShared});
        if (!m_profilingMemory) return nullptr;
        *m_profilingMemory->HostAddress<ZelScopeMarkerPacket>() = {};
    }
    m_profilingMemory->IncrementRefCount();
    return m_profilingMemory;
}

ZelResult ZelGpuScopeCmdBufferData::AddActiveMonitor(ZelGpuScopeMonitor& monitor)
{
    // This list comes first because it holds the reference. If the second append fails, the
    // monitor stays in it until Reset.
    if (!m_addressedMonitors.Append(&monitor)) return ZelErrorOutOfHostMemory;
    monitor.IncrementRefCount();

    if (!m_activeMonitors.Append(&monitor)) return ZelErrorOutOfHostMemory;
    m_sampling = true;
    return ZelSuccess;
}

ZelResult ZelGpuScopeCmdBufferData::AddEndedMonitor(ZelGpuScopeMonitor& monitor)
{
    m_sampling = false;
    return m_endedMonitors.Append(&monitor) ? ZelSuccess : ZelErrorOutOfHostMemory;
}

void ZelGpuScopeCmdBufferData::PruneMonitors(bool all)
{
    // The active list holds no references, so removing a monitor from it frees nothing.
    while (const auto* monitor = m_endedMonitors.PopHead<ZelGpuScopeMonitor>())
        m_activeMonitors.SearchAndRemove(monitor);

    if (all) m_activeMonitors.Clear();

    // Samples would have nowhere to go.
    if (m_activeMonitors.IsEmpty()) m_sampling = false;
}
