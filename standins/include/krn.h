// The kernel-graphics user library, libkrn: the driver's only way to the GPU.
#pragma once

#include <cstddef>
#include <cstdint>

// Functions that return `int` return a status, unless they say otherwise. There are more codes than are named here.
enum KrnStatus : int {
    KrnStatusOk = 0,
    KrnStatusFailure = -1,
    KrnStatusOutOfMemory = -4,
    KrnStatusBadParameter = -5,
    KrnStatusNotSupported = -6,
    KrnStatusMinus8 = -8,
    KrnStatusTimeout = -10,
    KrnStatusMinus13 = -13,
    KrnStatusMinus14 = -14,
};

constexpr uint32_t KrnWaitForever = 0xffffffff; // time limits are in milliseconds; 0 polls

// Devices

constexpr uint32_t KrnDeviceId3d = 1;
constexpr uint32_t KrnNoDevice = 0;

struct krn_devinfo {
    uint32_t deviceId;
    uint32_t chipId;
    uint32_t reserved[5];
    uint32_t gmemSize; // bytes
};
static_assert(sizeof(krn_devinfo) == 32 && offsetof(krn_devinfo, chipId) == 4 && offsetof(krn_devinfo, gmemSize) == 28);

struct krn_devinfo_ext {
    uint32_t reserved0[10];
    uint64_t gmemBase; // GPU address
    uint32_t reserved48[5];
    uint32_t value68;
    uint32_t reserved72[2];
    uint32_t supportsTimeSync; // non-zero: KrnIssueKernelTimeSync is understood
    uint32_t reserved84[13];
};
static_assert(sizeof(krn_devinfo_ext) == 136 && offsetof(krn_devinfo_ext, gmemBase) == 40 &&
              offsetof(krn_devinfo_ext, value68) == 68 && offsetof(krn_devinfo_ext, supportsTimeSync) == 80);

// Contexts and submission

constexpr uint32_t KrnContextTypeVulkan = 2;
constexpr uint32_t KrnNoContext = 0xffffffff;

enum KrnContextFlags : uint32_t {
    KrnContextBase = 0x80000042,
    KrnContextBit4 = 0x10,
    KrnContextPriorityHigh = 0x4000, // the three priorities are values of one field
    KrnContextPriorityMedium = 0x8000,
    KrnContextPriorityLow = 0xc000,
    KrnContextIfh = 0x10000, // submissions retire without reaching the GPU
    KrnContextPreemptionStyle1 = 0x2000000,
    KrnContextPreemptionStyle2 = 0x4000000,
};

enum KrnIssueFlags : uint32_t {
    KrnIssueBase = 0x8,
    KrnIssueTimeSync = 0x11, // one record of the submission is a KrnIbTimeSync record
    KrnIssueKernelTimeSync = 0x20,
};

// A record with these flags holds no commands: the kernel fills it with timing words.
constexpr uint32_t KrnIbTimeSync = 3;
constexpr uint32_t KrnTimeSyncDwords = 10;

struct krn_ibdesc {
    uint64_t gpuAddress;
    uint64_t reserved;
    uint32_t dwordCount;
    uint32_t flags;
};
static_assert(sizeof(krn_ibdesc) == 24 && offsetof(krn_ibdesc, dwordCount) == 16);

enum krn_timestamp_type : uint32_t { KrnTimestampRetired = 2 };

struct krn_syncobj;

// Memory

enum KrnMemoryFlags : uint64_t {
    KrnMemoryBit3 = 0x8,
    KrnMemoryGpuReadOnly = 0x1000000,
    KrnMemoryCacheDefault = 0, // the four cache modes are values of one field
    KrnMemoryUncached = 0x4000000,
    KrnMemoryWriteThrough = 0x8000000,
    KrnMemoryWriteBack = 0xc000000,
    KrnMemoryPartlyResident = 0x1000000000, // virtual memory whose unbound pages may be accessed
};

// Bits 8-15 of the memory flags say what the memory is for, bits 16-23 hold the logarithm of its alignment.
constexpr uint32_t KrnMemoryTypeShift = 8;
constexpr uint32_t KrnMemoryTypeNativeBuffer = 0x07;
constexpr uint32_t KrnMemoryTypeVulkan = 0x20; // plus the driver's own object type
constexpr uint32_t KrnMemoryAlignmentShift = 16;

constexpr uint32_t KrnSharedMemoryHeap = 0x2000000;
constexpr uint32_t KrnExternalMemoryIon = 3;

struct krn_memdesc {
    void* hostAddress; // null when not mapped
    uint64_t gpuAddress;
    uint32_t size;
    uint32_t reserved;
    uint64_t libraryData[2];
};
static_assert(sizeof(krn_memdesc) == 40 && offsetof(krn_memdesc, gpuAddress) == 8 && offsetof(krn_memdesc, size) == 16);

enum KrnCacheOp : uint32_t { KrnCacheOpFlush = 1, KrnCacheOpInvalidate = 2 };

struct krn_cacheop {
    krn_memdesc* memory;
    uint64_t offset;
    uint64_t size;
    KrnCacheOp operation;
    uint32_t reserved;
};
static_assert(sizeof(krn_cacheop) == 32 && offsetof(krn_cacheop, operation) == 24);

constexpr uint32_t KrnMaxBindRegions = 512; // in one call

struct krn_bind_region {
    uint64_t virtualOffset;
    krn_memdesc* backing; // null unbinds
    uint64_t backingOffset;
    uint64_t size;
    uint64_t flags;
};
static_assert(sizeof(krn_bind_region) == 40 && offsetof(krn_bind_region, size) == 24);

// Performance counters

enum krn_perfcountergroupid : uint32_t {
    KrnCounterGroupCp,
    KrnCounterGroupRbbm,
    KrnCounterGroupPc,
    KrnCounterGroupVfd,
    KrnCounterGroupHlsq,
    KrnCounterGroupVpc,
    KrnCounterGroupTse,
    KrnCounterGroupRas,
    KrnCounterGroupUche,
    KrnCounterGroupTp,
    KrnCounterGroupSp,
    KrnCounterGroupRb,
    KrnCounterGroupPwr,
    KrnCounterGroupVbif,
    KrnCounterGroupVbifPwr,
    KrnCounterGroupMh,
    KrnCounterGroupPaSu,
    KrnCounterGroupSq,
    KrnCounterGroupSx,
    KrnCounterGroupTcf,
    KrnCounterGroupTcm,
    KrnCounterGroupTcr,
    KrnCounterGroupL2,
    KrnCounterGroupVsc,
    KrnCounterGroupCcu,
    KrnCounterGroupLrz,
    KrnCounterGroupCmp,
    KrnCounterGroupAlwaysOn,
    KrnCounterGroupSw,
    KrnCounterGroupGmuPwc,
    KrnCounterGroupCount,
};
static_assert(KrnCounterGroupAlwaysOn == 27 && KrnCounterGroupCount == 30);

#pragma GCC visibility push(default)
extern "C" {

int krn_library_open(uint32_t flags);
int krn_library_close();
int krn_set_pwrctrl(uint32_t device, uint32_t value);
int krn_set_constraint(uint32_t device, uint32_t context, void* constraint);

uint32_t krn_device_open(uint32_t deviceId, uint32_t flags); // the handle, or KrnNoDevice
int krn_device_close(uint32_t device);
int krn_device_getinfo(uint32_t device, krn_devinfo* info);
int krn_device_getinfo_ext(uint32_t device, krn_devinfo_ext* info);
int krn_device_3d_add_fence_event(uint32_t context, uint32_t timestamp, int* fd);

uint32_t krn_context_create(uint32_t device, uint32_t type, uint32_t flags); // the id, or KrnNoContext
int krn_context_destroy(uint32_t device, uint32_t context);

// The submission takes the caller's timestamp and starts once `waitFor`, if there is one, has signalled.
int krn_command_issueib_sync(uint32_t device, uint32_t context, const krn_ibdesc* buffers, uint32_t count,
                             uint32_t* timestamp, uint32_t flags, krn_syncobj* waitFor);
int krn_command_checktimestamp(uint32_t device, uint32_t context, uint32_t timestamp);
int krn_command_waittimestamp(uint32_t device, uint32_t context, uint32_t timestamp, uint32_t timeLimit);
int krn_command_readtimestamp(uint32_t device, uint32_t context, krn_timestamp_type type, uint32_t* timestamp);
int krn_command_insertfence(uint32_t device, uint32_t context, uint32_t* timestamp);
int krn_command_resetstatus(uint32_t device, uint32_t context, uint32_t* resetStatus);
int krn_command_freememontimestamp_pure(uint32_t device, uint32_t context, krn_memdesc* memory, uint32_t timestamp);
int krn_timestamp_cmp(uint32_t a, uint32_t b); // not a status: negative when a is the older, across a wrap too

int krn_memory_alloc_pure(uint32_t size, uint32_t flags, krn_memdesc* memory);
int krn_memory_phys_alloc_pure(uint64_t size, uint32_t granule, const uint64_t* flags, krn_memdesc* memory);
int krn_memory_virt_alloc_pure(uint64_t size, uint32_t granule, const uint64_t* flags, krn_memdesc* memory);
int krn_memory_free_pure(krn_memdesc* memory);
int krn_shared_memory_alloc(uint64_t size, uint32_t alignment, uint32_t heap, uint32_t flags, int* fd);
int krn_shared_memory_import(int fd);
// Gives a shared buffer a GPU address. The descriptor stays the caller's, and so does mapping it for the CPU.
int krn_memory_map_ext_fd_pure(int fd, void* hostAddress, uint64_t size, uint64_t offset, uint32_t externalType,
                               krn_memdesc* memory, uint32_t flags);
int krn_memory_read(const krn_memdesc* memory, void* destination, uint64_t size, uint64_t offset);
int krn_memory_notify(const krn_memdesc* memory, uint32_t event);
int krn_memory_cacheoperation(krn_memdesc* memory, uint64_t offset, uint64_t size, KrnCacheOp operation);
int krn_memory_cacheoperation_bulk(const krn_cacheop* operations, uint32_t count);
int krn_memory_mmap(krn_memdesc* memory, uint64_t offset, uint64_t size, uint32_t flags, void** hostAddress);
int krn_memory_munmap(krn_memdesc* memory);
int krn_memory_bind(krn_memdesc* virtualMemory, const krn_bind_region* regions, uint32_t count);

// Gives the registers at which the GPU reads the two halves of each counter.
int krn_perfcounter_select(uint32_t device, uint32_t context, uint32_t count, const krn_perfcountergroupid* groups,
                           const uint32_t* countables, uint32_t* lowRegisters, uint32_t* highRegisters);
int krn_perfcounter_deselect(uint32_t device, uint32_t context, uint32_t timestamp, uint32_t count,
                             const krn_perfcountergroupid* groups, const uint32_t* countables);
int krn_perfcounter_read(uint32_t device, krn_perfcountergroupid group, uint32_t countable, uint64_t* value);

int krn_syncobj_create(krn_syncobj** object, uint32_t device, uint32_t context, uint32_t timestamp);
int krn_syncobj_create_from_fd(krn_syncobj** object, int fd); // on success the object owns the descriptor
int krn_syncobj_destroy(krn_syncobj* object);
int krn_syncobj_wait(krn_syncobj* object, uint32_t timeLimit);
int krn_syncobj_dup_fd(krn_syncobj* object, int* fd); // readable once the object has signalled; the caller's to close
int krn_syncobj_clone(krn_syncobj** object, krn_syncobj* source);
int krn_syncobj_merge(krn_syncobj** object, krn_syncobj* first, krn_syncobj* second);

} // extern "C"
#pragma GCC visibility pop
