/*
 * Sets up, recycles and tears down the hardware-independent part of a command buffer, with the
 * backend joining in through its Hw functions. Init has to succeed before Reset or
 * ReleaseResources, which use the submit list without a null test. Reset turns the last
 * recording's workloads into spares, ReuseWorkload hands them to the next recording, and
 * ReleaseResources gives them up. The lists of workloads and internal resources hold one reference
 * for each entry.
 */
#include "core/recording/command_buffer.h"

#include "core/objects/resources/resource.h"
#include "core/recording/command_pool.h"
#include "device/device.h"
#include "device/hw_factory.h"
#include "device/memory/chained_ib1_descriptors.h"
#include "diagnostics/bin_log.h"
#include "diagnostics/scope/scope_cmd_buffer_data.h"
#include "platform/settings/settings.h"

ZelResult ZelCommandBuffer::Create(CreateData& data)
{
    return ZelInitObject(data.device->Factory()->HwCreateCommandBuffer(data), data);
}

// Members are initialised in declaration order, so m_settings must stay declared ahead of
// m_duplicatesForBinning, which reads it.
ZelCommandBuffer::ZelCommandBuffer(const CreateData& data)
    : ZelDispatchableObject(ZelObjectType::CommandBuffer, data.allocator, data.scope),
      m_internalResources(data.allocator, data.scope), m_device(data.device), m_settings(data.device->Settings()),
      m_primary(data.level == VK_COMMAND_BUFFER_LEVEL_PRIMARY), m_duplicatesForBinning(m_settings.UsesVisibilityPass()),
      m_stretchCache(data.allocator, data.scope), m_workloads(data.allocator, data.scope),
      m_spareWorkloads(data.allocator, data.scope)
{
}

ZelResult ZelCommandBuffer::Init(const CreateData& data)
{
    ZEL_BIN_LOG(m_device, CommandBufferCreate, this, data);
    ZEL_TRY(ZelCreate(m_submitList, {.allocator = Allocator(), .scope = Scope()}));
    ZEL_TRY(ZelCreate(m_scopeData, {.device = m_device, .allocator = Allocator(), .scope = Scope()}));
    ZEL_TRY(AllocateBindingArrays());
    ZEL_TRY(CreateStreams(data.pool));
    ZEL_TRY(HwInit());
    return InitDispatchRecord();
}

ZelResult ZelCommandBuffer::AllocateBindingArrays()
{
    // The limit is in bytes and the array in words, rounded up: 130 bytes would need 33 words.
    const uint32_t pushConstantWords = DivRoundUp(m_settings.MaxPushConstantsSize, sizeof(uint32_t));
    ZEL_TRY(m_vertexBuffers.entries.Allocate(Allocator(), Scope(), m_settings.VertexBufferSlotCount));
    ZEL_TRY(m_scissors.entries.Allocate(Allocator(), Scope(), m_settings.MaxViewports));
    ZEL_TRY(m_viewports.entries.Allocate(Allocator(), Scope(), m_settings.MaxViewports));
    ZEL_TRY(m_pushConstants.entries.Allocate(Allocator(), Scope(), pushConstantWords));
    // The size comes from a pure virtual function, which a constructor could not call; hence these
    // arrays are allocated during Init.
    for (auto& sets : m_boundSets)
        ZEL_TRY(sets.Allocate(Allocator(), Scope(), HwGetMaxBoundDescriptorSets()));
    return ZelSuccess;
}

ZelResult ZelCommandBuffer::CreateStreams(ZelCommandPool* pool)
{
    const uint32_t mask = m_primary ? m_settings.PrimaryManagedBufMask : m_settings.SecondaryManagedBufMask;
    for (uint32_t type = 0; type < ZelBufferManagedTypeCount; type++) {
        // A clear bit leaves the stream null, which HasStream reports. A mask of 0x5 creates types
        // 0 and 2 only.
        if (!(mask & Bit(type))) continue;
        ZelManagedBufCreateData data = m_device->StreamCreateData(static_cast<ZelBufferManagedType>(type), *this);
        data.allocateOnFirstUse = ZelDevice::DeferAllocUntilFirstUseBuffer(data.type);
        data.pool = pool;
        ZEL_TRY(ZelCreate(m_streams[type], data));
    }
    return ZelSuccess;
}

void ZelCommandBuffer::Reset()
{
    // Cleared ahead of the stream resets below, whose own failures must survive in it until End.
    m_failure = ZelSuccess;
    m_recording = false;
    m_pass = {};
    m_inRenderPass = false;

    m_submitList->Reset();
    for (ZelManagedBuf* stream : m_streams) {
        if (stream) Check(stream->ResetBuffers(Allocator()));
    }
    m_scopeData->Reset();
    ResetBindings();
    DestroyInternalResources(Allocator());
    RetireWorkloads();
    // Must be null before SetSubpass, which would otherwise point the statistics into a workload
    // that has just been retired.
    m_workload = nullptr;
    SetSubpass(0);
    DestroyPushDescriptors(Allocator());

    HwReset(Allocator());
    m_engineState = ZelEngineStateNone;
    ZEL_BIN_LOG(m_device, CommandBufferReset, this);
}

void ZelCommandBuffer::ReleaseResources()
{
    // Goes before the stretch cache is released, since dying workloads put their chunk records
    // into it.
    while (auto* workload = m_spareWorkloads.PopHead<ZelWorkload>())
        workload->DecrementRefCount(Allocator());
    m_submitList->ReleaseMemory();
    m_stretchCache.Release();
    HwReleaseResources();
}

void ZelCommandBuffer::ResetBindings()
{
    m_dirty = 0;
    m_pipelines = {};
    m_indexBinding = {};
    // Claim(2, 1) raises the count to 3, so InUse then covers slots 0 and 1 as well. Emptied here,
    // they read as address 0 and size 0 instead of an earlier recording's buffers.
    std::ranges::fill(m_vertexBuffers.entries, ZelVertexBinding{});
    m_vertexBuffers.count = m_scissors.count = m_viewports.count = m_pushConstants.count = 0;

    for (auto& sets : m_boundSets)
        std::ranges::fill(sets, nullptr);
    m_boundLayouts = {};
}

void ZelCommandBuffer::Destroy(const ZelAllocatorStack* allocator)
{
    // The backend goes first, while the streams and workloads still exist.
    HwDestroy(allocator);
    DestroyWorkloads(allocator);
    DestroyPushDescriptors(allocator);
    ZelDrop(m_submitList, allocator);
    ZelDrop(m_scopeData, allocator);
    for (ZelManagedBuf*& stream : m_streams)
        ZelDrop(stream, allocator);
    DestroyInternalResources(allocator);
    ZEL_BIN_LOG(m_device, CommandBufferDestroy, this);
    ZelDispatchableObject::Destroy(allocator);
}

void ZelCommandBuffer::DestroyWorkloads(const ZelAllocatorStack* allocator)
{
    for (ZelLinkedList* list : {&m_workloads, &m_spareWorkloads}) {
        while (auto* workload = list->PopHead<ZelWorkload>())
            workload->DecrementRefCount(allocator);
    }
    m_workload = nullptr;
    FollowSubpassStats();
}

// Spares that the recording did not take are given up, so that they do not pile up when the work changes. A reset
// that follows another, as Begin after vkResetCommandBuffer, keeps them.
void ZelCommandBuffer::RetireWorkloads()
{
    if (m_workloads.IsEmpty()) return;
    // If a recording took one of three spares and made no other workload, two are freed here and
    // the one it used becomes the only spare.
    while (auto* workload = m_spareWorkloads.PopHead<ZelWorkload>())
        workload->DecrementRefCount(Allocator());
    while (auto* workload = m_workloads.PopHead<ZelWorkload>()) {
        workload->Retire();
        // Appending keeps the recording order. Without memory for the entry the workload is let
        // go, which costs a spare but does not fail the recording.
        if (!m_spareWorkloads.Append(workload)) workload->DecrementRefCount(Allocator());
    }
}

// Takes the first spare whose subpass and attachment counts both match exactly, and passes the
// list's reference to the caller. Null means either that none fits or that Reuse failed; only the
// latter sets the recording's failure.
ZelWorkload* ZelCommandBuffer::ReuseWorkload(const ZelWorkloadCreateData& data)
{
    for (ZelLinkedListNode* node = m_spareWorkloads.Head(); node; node = node->next) {
        auto* workload = ZelLinkedList::GetData<ZelWorkload>(node);
        if (workload->SubpassCount() != data.subpassCount || workload->AttachmentCount() != data.attachmentCount)
            continue;
        m_spareWorkloads.DeleteEntry(node);
        if (Check(workload->Reuse())) return workload;
        workload->DecrementRefCount(Allocator());
        return nullptr;
    }
    return nullptr;
}

void ZelCommandBuffer::DestroyInternalResources(const ZelAllocatorStack* allocator)
{
    while (auto* resource = m_internalResources.PopHead<ZelResource>())
        resource->DecrementRefCount(allocator);
}
