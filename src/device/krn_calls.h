// A device's calls into the kernel-graphics library. Those that return a ZelResult have mapped the library's status.
#pragma once

#include "platform/krn_interface.h"

#include <span>

class ZelKrnCalls {
public:
    static ZelResult KrnStatusToZelResult(int status) { return ::KrnStatusToZelResult(status); }

    const ZelKrnJumpTable& KrnTable() const { return m_krn; }

    // Devices and contexts

    uint32_t KrnDeviceOpen(uint32_t deviceId, uint32_t flags) const { return m_krn.deviceOpen(deviceId, flags); }
    ZelResult KrnDeviceClose(uint32_t device) const { return Call(m_krn.deviceClose, device); }
    ZelResult KrnDevice3dAddFenceEvent(uint32_t context, uint32_t timestamp, int* fd) const
    {
        return Call(m_krn.device3dAddFenceEvent, context, timestamp, fd);
    }
    uint32_t KrnContextCreate(uint32_t device, uint32_t type, uint32_t flags) const
    {
        return m_krn.contextCreate(device, type, flags);
    }
    ZelResult KrnContextDestroy(uint32_t device, uint32_t context) const
    {
        return Call(m_krn.contextDestroy, device, context);
    }

    // Submission and timestamps

    ZelResult KrnSubmitDesc(uint32_t device, uint32_t context, std::span<const krn_ibdesc> buffers, uint32_t* timestamp,
                            uint32_t flags, krn_syncobj* waitFor) const
    {
        return Call(m_krn.commandIssueIbSync, device, context, buffers.data(), Count(buffers), timestamp, flags,
                    waitFor);
    }
    ZelResult KrnCommandWaitTimestamp(uint32_t device, uint32_t context, uint32_t timestamp, uint32_t timeLimit) const
    {
        return Call(m_krn.commandWaitTimestamp, device, context, timestamp, timeLimit);
    }
    ZelResult KrnCommandReadTimestamp(uint32_t device, uint32_t context, krn_timestamp_type type,
                                      uint32_t* timestamp) const
    {
        return Call(m_krn.commandReadTimestamp, device, context, type, timestamp);
    }
    ZelResult KrnCommandInsertFence(uint32_t device, uint32_t context, uint32_t* timestamp) const
    {
        return Call(m_krn.commandInsertFence, device, context, timestamp);
    }
    int KrnTimestampCmp(uint32_t a, uint32_t b) const { return m_krn.timestampCmp(a, b); }

    // Memory

    ZelResult KrnMemoryAlloc(uint32_t size, uint32_t flags, krn_memdesc* memory) const
    {
        return Call(m_krn.memoryAlloc, size, flags, memory);
    }
    ZelResult KrnMemoryPhysAlloc(uint64_t size, uint32_t granule, uint64_t* flags, krn_memdesc* memory) const
    {
        return Call(m_krn.memoryPhysAlloc, size, granule, flags, memory);
    }
    ZelResult KrnMemoryVirtAlloc(uint64_t size, uint32_t granule, uint64_t* flags, krn_memdesc* memory) const
    {
        return Call(m_krn.memoryVirtAlloc, size, granule, flags, memory);
    }
    ZelResult KrnMemoryFree(krn_memdesc* memory) const { return Call(m_krn.memoryFree, memory); }
    ZelResult KrnSharedMemoryAlloc(uint64_t size, uint32_t alignment, uint32_t flags, int* fd) const
    {
        return Call(m_krn.sharedMemoryAlloc, size, alignment, flags, fd);
    }
    ZelResult KrnSharedMemoryImport(int fd) const { return Call(m_krn.sharedMemoryImport, fd); }
    ZelResult KrnMemoryMapFd(int fd, void* hostAddress, uint64_t size, uint64_t offset, uint32_t externalType,
                             krn_memdesc* memory, uint32_t flags) const
    {
        return Call(m_krn.memoryMapFd, fd, hostAddress, size, offset, externalType, memory, flags);
    }
    ZelResult KrnMemoryNotify(const krn_memdesc* memory, uint32_t event) const
    {
        return Call(m_krn.memoryNotify, memory, event);
    }
    ZelResult KrnMemoryCacheOperation(krn_memdesc* memory, uint64_t offset, uint64_t size, KrnCacheOp operation) const
    {
        return Call(m_krn.memoryCacheOperation, memory, offset, size, operation);
    }
    ZelResult KrnMemoryCacheOperationBulk(std::span<const krn_cacheop> operations) const
    {
        return Call(m_krn.memoryCacheOperationBulk, operations.data(), Count(operations));
    }
    ZelResult KrnMemoryMMap(krn_memdesc* memory, uint64_t offset, uint64_t size, uint32_t flags, void** address) const
    {
        return Call(m_krn.memoryMMap, memory, offset, size, flags, address);
    }
    ZelResult KrnMemoryMUnmap(krn_memdesc* memory) const { return Call(m_krn.memoryMUnmap, memory); }
    ZelResult KrnMemoryBind(krn_memdesc* virtualMemory, std::span<const krn_bind_region> regions) const
    {
        return Call(m_krn.memoryBind, virtualMemory, regions.data(), Count(regions));
    }

    // Sync objects

    ZelResult KrnSyncObjCreate(krn_syncobj** object, uint32_t device, uint32_t context, uint32_t timestamp) const
    {
        return Call(m_krn.syncObjCreate, object, device, context, timestamp);
    }
    ZelResult KrnSyncObjCreateFromFD(krn_syncobj** object, int fd) const
    {
        return Call(m_krn.syncObjCreateFromFd, object, fd);
    }
    ZelResult KrnSyncObjDestroy(krn_syncobj* object) const { return Call(m_krn.syncObjDestroy, object); }
    ZelResult KrnSyncObjDupFD(krn_syncobj* object, int* fd) const { return Call(m_krn.syncObjDupFd, object, fd); }
    ZelResult KrnSyncObjClone(krn_syncobj** object, krn_syncobj* source) const
    {
        return Call(m_krn.syncObjClone, object, source);
    }
    ZelResult KrnSyncObjMerge(krn_syncobj** object, krn_syncobj* first, krn_syncobj* second) const
    {
        return Call(m_krn.syncObjMerge, object, first, second);
    }
    ZelResult KrnSyncObjWait(krn_syncobj* object, uint32_t timeLimit) const
    {
        return Call(m_krn.syncObjWait, object, timeLimit);
    }

    // Performance counters, one at a time

    ZelResult KrnPerfCounterSelect(uint32_t device, uint32_t context, krn_perfcountergroupid group, uint32_t countable,
                                   uint32_t* lowRegister, uint32_t* highRegister) const
    {
        return Call(m_krn.perfCounterSelect, device, context, 1u, &group, &countable, lowRegister, highRegister);
    }
    int KrnPerfCounterDeselect(uint32_t device, uint32_t context, uint32_t timestamp, krn_perfcountergroupid group,
                               uint32_t countable) const
    {
        return m_krn.perfCounterDeselect(device, context, timestamp, 1, &group, &countable);
    }
    int KrnPerfCounterRead(uint32_t device, krn_perfcountergroupid group, uint32_t countable, uint64_t* value) const
    {
        uint64_t reading = 0;
        const int status = m_krn.perfCounterRead(device, group, countable, &reading);
        if (value) *value = reading;
        return status;
    }

protected:
    explicit ZelKrnCalls(const ZelKrnJumpTable& table) : m_krn(table) {}

private:
    template <typename Function, typename... Arguments>
    static ZelResult Call(Function function, Arguments... arguments)
    {
        return KrnStatusToZelResult(function(arguments...));
    }

    template <typename T>
    static uint32_t Count(std::span<const T> records)
    {
        return static_cast<uint32_t>(records.size());
    }

    const ZelKrnJumpTable& m_krn;
};
