#include "platform/krn_interface.h"

#include "platform/debug_output.h"

int KrnDevice3dAddFenceEventWrapper(uint32_t context, uint32_t timestamp, int* fd)
{
    return krn_device_3d_add_fence_event(context, timestamp, fd);
}

int KrnSharedMemoryAllocWrapper(uint64_t size, uint32_t alignment, uint32_t flags, int* fd)
{
    return krn_shared_memory_alloc(size, alignment, KrnSharedMemoryHeap, flags, fd);
}

int KrnSharedMemoryImportWrapper(int fd) { return krn_shared_memory_import(fd); }

int KrnMemoryMapFdWrapper(int fd, void* hostAddress, uint64_t size, uint64_t offset, uint32_t externalType,
                          krn_memdesc* memory, uint32_t flags)
{
    return krn_memory_map_ext_fd_pure(fd, hostAddress, size, offset, externalType, memory, flags);
}

int KrnSetConstraintWrapper(uint32_t device, uint32_t context, void* constraint)
{
    return krn_set_constraint(device, context, constraint);
}

int KrnSyncObjCreateFromFDWrapper(krn_syncobj** object, int fd)
{
    *object = nullptr;
    const int status = krn_syncobj_create_from_fd(object, fd);
    if (status != KrnStatusOk) ZEL_DBG_MSG(ZelDebugGroupError, "krn_syncobj_create from an FD failed");
    return status;
}

int KrnSyncObjDupFDWrapper(krn_syncobj* object, int* fd)
{
    const int status = krn_syncobj_dup_fd(object, fd);
    if (status != KrnStatusOk)
        ZEL_DBG_MSG(ZelDebugGroupError, "krn_syncobj_dup_fd failed with code: %d for object %p", status,
                    static_cast<void*>(object));
    return status;
}

ZelResult InitZelKrnInterface(ZelKrnJumpTable* table)
{
    if (table == nullptr) return ZelNotReady;
    *table = {
        .deviceOpen = krn_device_open,
        .deviceClose = krn_device_close,
        .deviceGetInfo = krn_device_getinfo,
        .deviceGetInfoExt = krn_device_getinfo_ext,
        .device3dAddFenceEvent = KrnDevice3dAddFenceEventWrapper,
        .contextCreate = krn_context_create,
        .contextDestroy = krn_context_destroy,
        .commandIssueIbSync = krn_command_issueib_sync,
        .commandCheckTimestamp = krn_command_checktimestamp,
        .commandWaitTimestamp = krn_command_waittimestamp,
        .commandReadTimestamp = krn_command_readtimestamp,
        .timestampCmp = krn_timestamp_cmp,
        .commandInsertFence = krn_command_insertfence,
        .commandResetStatus = krn_command_resetstatus,
        .memoryAlloc = krn_memory_alloc_pure,
        .memoryPhysAlloc = krn_memory_phys_alloc_pure,
        .memoryVirtAlloc = krn_memory_virt_alloc_pure,
        .sharedMemoryAlloc = KrnSharedMemoryAllocWrapper,
        .sharedMemoryImport = KrnSharedMemoryImportWrapper,
        .memoryFree = krn_memory_free_pure,
        .commandFreeMemOnTimestamp = krn_command_freememontimestamp_pure,
        .memoryMapFd = KrnMemoryMapFdWrapper,
        .memoryRead = krn_memory_read,
        .memoryNotify = krn_memory_notify,
        .memoryCacheOperation = krn_memory_cacheoperation,
        .memoryCacheOperationBulk = krn_memory_cacheoperation_bulk,
        .memoryMMap = krn_memory_mmap,
        .memoryMUnmap = krn_memory_munmap,
        .memoryBind = krn_memory_bind,
        .perfCounterSelect = krn_perfcounter_select,
        .perfCounterDeselect = krn_perfcounter_deselect,
        .perfCounterRead = krn_perfcounter_read,
        .setConstraint = KrnSetConstraintWrapper,
        .syncObjCreate = krn_syncobj_create,
        .syncObjCreateFromFd = KrnSyncObjCreateFromFDWrapper,
        .syncObjDestroy = krn_syncobj_destroy,
        .syncObjWait = krn_syncobj_wait,
        .syncObjDupFd = KrnSyncObjDupFDWrapper,
        .syncObjClone = krn_syncobj_clone,
        .syncObjMerge = krn_syncobj_merge,
    };
    return ZelSuccess;
}

ZelResult KrnStatusToZelResult(int status)
{
    switch (status) {
    case KrnStatusOk: return ZelSuccess;
    case KrnStatusOutOfMemory: return ZelErrorOutOfHostMemory;
    case KrnStatusMinus8: return ZelNotReady;
    case KrnStatusTimeout:
    case KrnStatusMinus14: return ZelTimeout;
    case KrnStatusNotSupported:
    case KrnStatusMinus13: return ZelErrorGeneral;
    default: return ZelErrorInitializationFailed;
    }
}
