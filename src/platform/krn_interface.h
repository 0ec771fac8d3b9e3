// The table through which the driver calls the kernel-graphics library, and what its statuses mean to the driver.
#pragma once

#include "common/result.h"

#include <krn.h>

int KrnDevice3dAddFenceEventWrapper(uint32_t context, uint32_t timestamp, int* fd);
int KrnSharedMemoryAllocWrapper(uint64_t size, uint32_t alignment, uint32_t flags, int* fd);
int KrnSharedMemoryImportWrapper(int fd);
int KrnMemoryMapFdWrapper(int fd, void* hostAddress, uint64_t size, uint64_t offset, uint32_t externalType,
                          krn_memdesc* memory, uint32_t flags);
int KrnSetConstraintWrapper(uint32_t device, uint32_t context, void* constraint);
int KrnSyncObjCreateFromFDWrapper(krn_syncobj** object, int fd);
int KrnSyncObjDupFDWrapper(krn_syncobj* object, int* fd);

// Filled once by the adapter; its devices and queues only read it.
struct ZelKrnJumpTable {
    decltype(&krn_device_open) deviceOpen = nullptr;
    decltype(&krn_device_close) deviceClose = nullptr;
    decltype(&krn_device_getinfo) deviceGetInfo = nullptr;
    decltype(&krn_device_getinfo_ext) deviceGetInfoExt = nullptr;
    decltype(&KrnDevice3dAddFenceEventWrapper) device3dAddFenceEvent = nullptr;
    decltype(&krn_context_create) contextCreate = nullptr;
    decltype(&krn_context_destroy) contextDestroy = nullptr;
    decltype(&krn_command_issueib_sync) commandIssueIbSync = nullptr;
    decltype(&krn_command_checktimestamp) commandCheckTimestamp = nullptr;
    decltype(&krn_command_waittimestamp) commandWaitTimestamp = nullptr;
    decltype(&krn_command_readtimestamp) commandReadTimestamp = nullptr;
    decltype(&krn_timestamp_cmp) timestampCmp = nullptr;
    decltype(&krn_command_insertfence) commandInsertFence = nullptr;
    decltype(&krn_command_resetstatus) commandResetStatus = nullptr;
    decltype(&krn_memory_alloc_pure) memoryAlloc = nullptr;
    decltype(&krn_memory_phys_alloc_pure) memoryPhysAlloc = nullptr;
    decltype(&krn_memory_virt_alloc_pure) memoryVirtAlloc = nullptr;
    decltype(&KrnSharedMemoryAllocWrapper) sharedMemoryAlloc = nullptr;
    decltype(&KrnSharedMemoryImportWrapper) sharedMemoryImport = nullptr;
    decltype(&krn_memory_free_pure) memoryFree = nullptr;
    decltype(&krn_command_freememontimestamp_pure) commandFreeMemOnTimestamp = nullptr;
    decltype(&KrnMemoryMapFdWrapper) memoryMapFd = nullptr;
    decltype(&krn_memory_read) memoryRead = nullptr;
    decltype(&krn_memory_notify) memoryNotify = nullptr;
    decltype(&krn_memory_cacheoperation) memoryCacheOperation = nullptr;
    decltype(&krn_memory_cacheoperation_bulk) memoryCacheOperationBulk = nullptr;
    decltype(&krn_memory_mmap) memoryMMap = nullptr;
    decltype(&krn_memory_munmap) memoryMUnmap = nullptr;
    decltype(&krn_memory_bind) memoryBind = nullptr;
    decltype(&krn_perfcounter_select) perfCounterSelect = nullptr;
    decltype(&krn_perfcounter_deselect) perfCounterDeselect = nullptr;
    decltype(&krn_perfcounter_read) perfCounterRead = nullptr;
    decltype(&KrnSetConstraintWrapper) setConstraint = nullptr;
    decltype(&krn_syncobj_create) syncObjCreate = nullptr;
    decltype(&KrnSyncObjCreateFromFDWrapper) syncObjCreateFromFd = nullptr;
    decltype(&krn_syncobj_destroy) syncObjDestroy = nullptr;
    decltype(&krn_syncobj_wait) syncObjWait = nullptr;
    decltype(&KrnSyncObjDupFDWrapper) syncObjDupFd = nullptr;
    decltype(&krn_syncobj_clone) syncObjClone = nullptr;
    decltype(&krn_syncobj_merge) syncObjMerge = nullptr;
};
static_assert(sizeof(ZelKrnJumpTable) == 40 * sizeof(void*));

// Gives ZelNotReady without a table.
ZelResult InitZelKrnInterface(ZelKrnJumpTable* table);

ZelResult KrnStatusToZelResult(int status);
