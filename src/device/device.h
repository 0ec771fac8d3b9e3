// The logical device: its queues, and the state that all threads of the application share.
#pragma once

#include "device/krn_calls.h"
#include "device/memory/buffer_managed_type.h"
#include "platform/array.h"
#include "platform/linked_list.h"
#include "platform/mutex.h"
#include "platform/object.h"
#include "platform/settings/setting_enums.h"

class ZelBinLog;
class ZelGpuAdapter;
class ZelGpuScope;
class ZelHwFactory;
class ZelManagedBuf;
class ZelMemObj;
class ZelPipelineCache;
struct BltCreate;
struct ZelBltColorFill;
struct ZelBltDepthFill;
struct ZelBltFill;
struct ZelCommandPoolCreateData;
struct ZelDescriptorLayoutCreateData;
struct ZelDescriptorPoolCreateData;
struct ZelDescriptorTemplateCreateData;
struct ZelEventObjCreateData;
struct ZelFrameBufferCreateData;
struct ZelManagedBufCreateData;
struct ZelMemoryFlags;
struct ZelPipelineLayoutCreateData;
struct ZelRenderPassCreateData;
struct ZelPipelineCacheCreateData;
struct ZelPipelineCreateData;
struct ZelProgramCreateData;
struct ZelResourceCreateData;
struct ZelSamplerCreateData;
struct ZelSettings;
struct ZelShaderModuleCreateData;
struct ZelSyncObjCreateData;
struct ZelViewCreateData;

struct ZelDeviceCreateData {
    ZelGpuAdapter* adapter = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeDevice;
    std::span<const VkDeviceQueueCreateInfo> queueInfos = {}; // there is one family, so only the first counts
    ZelDevice* result = nullptr;
};

class ZelDevice : public ZelDispatchableObject, public ZelKrnCalls {
public:
    using CreateData = ZelDeviceCreateData;
    using CounterNode = ZelLightweightDoublyLinkedListNode;
    using BltLibNode = ZelLightweightDoublyLinkedListNode;

    static ZelResult Create(CreateData& data);
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    ZelGpuAdapter* Adapter() const { return m_adapter; }
    ZelHwFactory* Factory() const;
    const ZelSettings& Settings() const { return m_settings; }
    uint32_t KrnDevice() const { return m_krnDevice; }

    // Null unless the settings ask for one. Write to it through ZEL_BIN_LOG.
    ZelBinLog* BinLog() const { return m_binLog; }

    std::span<ZelQueue* const> Queues() const { return {m_queues.data(), m_queueCount}; }
    ZelResult ZelDeviceWaitIdle();

    // Holds the backend's static state.
    ZelManagedBuf* DeviceStream() const { return m_deviceStream; }

    // Eight bytes for the packets that must store a value which nobody reads.
    ZelMemObj* ScratchMemory() const { return m_scratchMemory; }

    // The registers of the counter behind timestamps; 0 when it could not be selected.
    uint32_t AlwaysOnCounterLow() const { return m_alwaysOnCounterLow; }
    uint32_t AlwaysOnCounterHigh() const { return m_alwaysOnCounterHigh; }

    // The device has the mutexes of the queues, the blit-library pool and the freed memory; other levels have none.
    ZelMutex* MutexType(ZelMutexLevel level);
    void Lock(ZelMutexLevel level);
    void Unlock(ZelMutexLevel level);

    // On every queue. When only some accept, the counter is selected and the result is still a failure.
    ZelResult SelectCounter(krn_perfcountergroupid group, uint32_t countable, uint32_t* lowRegister,
                            uint32_t* highRegister, CounterNode** node);
    ZelResult DeselectCounter(const ZelAllocatorStack* allocator, krn_perfcountergroupid group, uint32_t countable,
                              CounterNode* node);

    // Null unless one is enabled. Enabling does nothing for mode None, or when there is one already.
    ZelGpuScope* GpuScope() const { return m_gpuScope; }
    ZelResult EnableScope(ZelGpuScopeMode mode, std::span<const uint32_t> groups = {},
                          std::span<const uint32_t> countables = {}, bool toolDriven = false);
    void DropScope();

    // Once a frame: starts and ends the captures that system properties ask for, if the settings allow them.
    void UpdateOnDemandScope();

    // The pool of ZelBltLib objects, which only grows. ZelPooledBltLib pairs these two.
    ZelResult GetBltLibPoolNode(BltLibNode*& node);
    void ReturnBltLibPoolNode(BltLibNode* node);

    // The cache of memory that lost its last reference while the GPU might still use it.
    void AddMemObjToFreedList(ZelMemObj* memory);
    ZelMemObj* AcquireMemObjFromFreedList(uint32_t size, const ZelMemoryFlags& flags);

    // Made on the first call. Null when there is no memory for it.
    ZelPipelineCache* InternalPipelineCache();

    // The record for a stream that belongs to `owner`, with the chunk size and the alignments of its type.
    ZelManagedBufCreateData StreamCreateData(ZelBufferManagedType type, const ZelObject& owner);
    static bool DeferAllocUntilFirstUseBuffer(ZelBufferManagedType type);

    static ZelResult ZelCreateCommandPool(ZelCommandPoolCreateData& data);
    static ZelResult ZelCreateRenderPass(ZelRenderPassCreateData& data);
    static ZelResult ZelCreateDescriptorLayout(ZelDescriptorLayoutCreateData& data);
    static ZelResult ZelCreateDescriptorPool(ZelDescriptorPoolCreateData& data);
    static ZelResult ZelCreateDescriptorTemplate(ZelDescriptorTemplateCreateData& data);
    static ZelResult ZelCreatePipelineLayout(ZelPipelineLayoutCreateData& data);
    static ZelResult ZelCreateFrameBuffer(ZelFrameBufferCreateData& data);
    static ZelResult ZelCreateEvent(ZelEventObjCreateData& data);
    static ZelResult ZelCreateSyncObj(ZelSyncObjCreateData& data);
    static ZelResult ZelCreateShaderModule(ZelShaderModuleCreateData& data);
    static ZelResult ZelCreateProgram(ZelProgramCreateData& data);
    static ZelResult ZelCreatePipeline(ZelPipelineCreateData& data);
    static ZelResult ZelCreatePipelineCache(ZelPipelineCacheCreateData& data);
    static ZelResult ZelCreateResource(ZelResourceCreateData& data);
    static ZelResult ZelCreateView(ZelViewCreateData& data);
    static ZelResult ZelCreateSampler(ZelSamplerCreateData& data);

    virtual uint32_t HwGetBufferAddressAlignment(ZelBufferManagedType type) const = 0; // bytes
    virtual uint32_t HwGetBufferFetchAlignment(ZelBufferManagedType type) const = 0;   // words
    virtual uint32_t HwGetHighestBankBit() const = 0;
    virtual bool HwIsFlagClearSupported(const ZelBltFill*, const ZelBltColorFill*, const ZelBltDepthFill*) const
    {
        return false;
    }
    virtual uint32_t HwGmemReservedForCache() const { return 0; }
    virtual void HwOverrideBltLibCreateData(BltCreate*) const {}

protected:
    explicit ZelDevice(const CreateData& data);

    virtual ZelResult HwInit() = 0;
    virtual void HwDestroy(const ZelAllocatorStack* allocator) = 0;

private:
    ZelResult DelayInit() const;
    ZelResult CreateQueues(std::span<const VkDeviceQueueCreateInfo> infos);
    void DestroyQueues(const ZelAllocatorStack* allocator);
    void ReserveScopeCounters(ZelGpuScope& scope);
    void ForgetCounter(const ZelAllocatorStack* allocator, CounterNode* node);
    ZelResult AddBltLib(ZelLightweightDoublyLinkedList& list);
    void PruneBltLibFreeList(const ZelAllocatorStack* allocator);

    ZelGpuAdapter* m_adapter;
    const ZelSettings& m_settings;
    uint32_t m_krnDevice;
    ZelBinLog* m_binLog = nullptr;
    ZelManagedBuf* m_deviceStream = nullptr;
    ZelMemObj* m_scratchMemory = nullptr;
    ZelGpuScope* m_gpuScope = nullptr;
    int32_t m_scopeFramesLeft = 0; // of a capture on demand; negative: without limit

    ZelMutex m_queueMutex{ZelMutexLevelQueues, true}; // also guards the counters and the retirement checks
    ZelArray<ZelQueue*> m_queues;
    uint32_t m_queueCount = 0;
    ZelLightweightDoublyLinkedList m_selectedCounters;
    CounterNode* m_alwaysOnCounter = nullptr;
    uint32_t m_alwaysOnCounterLow = 0;
    uint32_t m_alwaysOnCounterHigh = 0;

    ZelMutex m_bltLibPoolMutex{ZelMutexLevelBltLibPool};
    ZelLightweightDoublyLinkedList m_freeBltLibs;
    ZelLightweightDoublyLinkedList m_bltLibsInUse;

    ZelMutex m_internalCacheMutex{ZelMutexLevelPipelineCache};
    ZelPipelineCache* m_internalPipelineCache = nullptr;

    ZelMutex m_freedMemoryMutex{ZelMutexLevelFreedMemory};
    ZelLinkedList m_freedMemory;
};
