// The library's exported functions.
#include <krn.h>

#include "common/result.h"
#include "krn/gpu_fault.h"
#include "krn/kernel.h"

#include <cinttypes>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Counts the call. Returns if a test has asked for it to fail, or if it names a device that is not open.
#define KRN_ENTER(...) ZEL_TRY(KrnKernel::Get().Enter(__func__ __VA_OPT__(, ) __VA_ARGS__))

namespace {

GpuMemory& Memory() { return KrnKernel::Get().Memory(); }
KrnScheduler& Scheduler() { return KrnKernel::Get().Scheduler(); }

// Callers do not look at the status of a release, so a release of something dead has to be loud.
int CheckRelease(int status, const std::string& what)
{
    // The status still goes back to the caller unchanged; the monitor is told as well.
    if (status != KrnStatusOk) KrnKernel::Get().Monitor().OnFault("release of " + what + ", which is not live");
    return status;
}

int FreeMemory(const krn_memdesc& memory)
{
    return CheckRelease(Memory().Free(memory), GpuFormat("memory at 0x%" PRIx64, memory.gpuAddress));
}

int CheckRange(const krn_memdesc* memory, uint64_t offset, uint64_t size)
{
    // Comparing offset with the size first keeps the subtraction from wrapping, and no sum is
    // formed that could overflow. With a size of 0x1000 and an offset of 0x800, 0x800 bytes pass
    // and 0x801 do not. An empty range at the very end passes. The size is the one in the caller's
    // descriptor, the address is looked up among the known memory.
    const bool isInside = memory != nullptr && Memory().Find(memory->gpuAddress) && offset <= memory->size &&
                          size <= memory->size - offset;
    return isInside ? KrnStatusOk : KrnStatusBadParameter;
}

// CPU and GPU share the host's coherent memory, so there is nothing to do but take note.
int CacheOperation(const krn_cacheop& operation)
{
    // The operation is noted before its range is checked, so one that fails is on record too.
    KrnKernel::Get().Monitor().OnCacheOperation(operation);
    return CheckRange(operation.memory, operation.offset, operation.size);
}

} // namespace

int krn_library_open(uint32_t)
{
    // The macro passes __func__ to the gate, so it has to stand in the exported function's own
    // body: in a helper the call would count under the helper's name.
    KRN_ENTER();
    KrnKernel::Get().OpenLibrary();
    return KrnStatusOk;
}

int krn_library_close()
{
    KRN_ENTER();
    // A close without a matching open gives a failure status but, unlike the other releases, no
    // fault report.
    return KrnKernel::Get().CloseLibrary();
}

// This call and the next take their settings and drop them: they are counted, the device is
// checked, and nothing else changes.
int krn_set_pwrctrl(uint32_t device, uint32_t) { return KrnKernel::Get().Enter(__func__, device); }
int krn_set_constraint(uint32_t device, uint32_t, void*) { return KrnKernel::Get().Enter(__func__, device); }

uint32_t krn_device_open(uint32_t deviceId, uint32_t)
{
    // The function returns a handle and has no room for a status, so a failure that a test asked
    // for also shows as KrnNoDevice.
    if (KrnKernel::Get().Enter(__func__) != KrnStatusOk || deviceId != KrnDeviceId3d) return KrnNoDevice;
    return KrnKernel::Get().OpenDevice();
}

int krn_device_close(uint32_t device)
{
    KRN_ENTER();
    return CheckRelease(KrnKernel::Get().CloseDevice(device), GpuFormat("device %u", device));
}

int krn_device_getinfo(uint32_t device, krn_devinfo* info)
{
    // This check must come before ChipId, which throws for a device that is not open.
    KRN_ENTER(device);
    *info = {.deviceId = KrnDeviceId3d, .chipId = KrnKernel::Get().ChipId(device), .gmemSize = Memory().GmemSize()};
    return KrnStatusOk;
}

int krn_device_getinfo_ext(uint32_t device, krn_devinfo_ext* info)
{
    // The device is checked but does not shape the answer, which is the same for all of them.
    KRN_ENTER(device);
    *info = {.gmemBase = GpuMemory::GmemBase, .value68 = 15, .supportsTimeSync = 1};
    return KrnStatusOk;
}

int krn_device_3d_add_fence_event(uint32_t context, uint32_t timestamp, int* fd)
{
    KRN_ENTER();
    krn_syncobj* object = nullptr;
    // The object is only a step on the way to a file descriptor for the timestamp.
    ZEL_TRY(Scheduler().CreateSyncObject(object, context, timestamp));
    const int status = Scheduler().ExportSyncObject(object, *fd);
    // It is destroyed whether or not the export worked, so a failed export leaves no object
    // behind, and the caller gets the export's status.
    Scheduler().DestroySyncObject(object);
    return status;
}

uint32_t krn_context_create(uint32_t device, uint32_t type, uint32_t flags)
{
    // As with devices, there is no status to return: a bad device, a requested failure and a wrong
    // context type all give KrnNoContext.
    if (KrnKernel::Get().Enter(__func__, device) != KrnStatusOk || type != KrnContextTypeVulkan) return KrnNoContext;
    return Scheduler().CreateContext(flags);
}

int krn_context_destroy(uint32_t device, uint32_t context)
{
    KRN_ENTER(device);
    // The context's counter selections go first, as nothing else would remove them and they would
    // stay in the count of live objects.
    KrnKernel::Get().DeselectCounters(context);
    return CheckRelease(Scheduler().DestroyContext(context), GpuFormat("context %u", context));
}

int krn_command_issueib_sync(uint32_t device, uint32_t context, const krn_ibdesc* buffers, uint32_t count,
                             uint32_t* timestamp, uint32_t flags, krn_syncobj* waitFor)
{
    KRN_ENTER(device);
    // The timestamp is an input here: it is read through the pointer and nothing is written back.
    // The object to wait for goes beside the submission, which itself only notes that there is
    // one.
    return Scheduler().Issue({.context = context,
                              .timestamp = *timestamp,
                              .flags = flags,
                              .buffers = {buffers, buffers + count},
                              .waits = waitFor != nullptr},
                             waitFor);
}

int krn_command_checktimestamp(uint32_t device, uint32_t context, uint32_t timestamp)
{
    KRN_ENTER(device);
    // A time limit of 0 turns the wait into a poll.
    return Scheduler().WaitForTimestamp(context, timestamp, 0);
}

int krn_command_waittimestamp(uint32_t device, uint32_t context, uint32_t timestamp, uint32_t timeLimit)
{
    KRN_ENTER(device);
    return Scheduler().WaitForTimestamp(context, timestamp, timeLimit);
}

int krn_command_readtimestamp(uint32_t device, uint32_t context, krn_timestamp_type type, uint32_t* timestamp)
{
    KRN_ENTER(device);
    const auto timeline = Scheduler().Timeline(context);
    // Only the retired timestamp can be read; other types are refused, as is an unknown context,
    // and *timestamp then keeps its value.
    if (!timeline || type != KrnTimestampRetired) return KrnStatusBadParameter;
    *timestamp = timeline->retired;
    return KrnStatusOk;
}

int krn_command_insertfence(uint32_t device, uint32_t context, uint32_t* timestamp)
{
    KRN_ENTER(device);
    // A fence is a submission without command buffers that waits for nothing, so it takes its
    // place in the context's order like any other.
    return Scheduler().Issue({.context = context, .timestamp = *timestamp}, nullptr);
}

int krn_command_resetstatus(uint32_t device, uint32_t context, uint32_t* resetStatus)
{
    KRN_ENTER(device);
    *resetStatus = 0; // a fault costs its submission, never the context
    // An unknown context also gets a reset status of 0, and only the return value tells the
    // difference.
    return Scheduler().Timeline(context) ? KrnStatusOk : KrnStatusBadParameter;
}

int krn_command_freememontimestamp_pure(uint32_t device, uint32_t context, krn_memdesc* memory, uint32_t timestamp)
{
    KRN_ENTER(device);
    // The descriptor is captured by value, since the caller's may be gone or reused by the time
    // the timestamp retires. Nobody sees the status of the late release, so it goes through
    // FreeMemory, which reports a dead one to the monitor.
    return Scheduler().WhenRetired(context, timestamp, [copy = *memory] { FreeMemory(copy); });
}

// This is plain arithmetic on two timestamps: it passes no gate, so it is not counted and cannot
// be made to fail.
int krn_timestamp_cmp(uint32_t a, uint32_t b) { return KrnTimeline::Compare(a, b); }

int krn_memory_alloc_pure(uint32_t size, uint32_t flags, krn_memdesc* memory)
{
    KRN_ENTER();
    ZEL_TRY(Memory().Allocate({.size = size, .flags = flags}, *memory));
    // The second gate is asked only after the allocation has succeeded, so it counts successes
    // alone. When it fires, the call still returns success and the memory stays live; only the
    // host address is missing, and the caller still has to free it.
    if (KrnKernel::Get().Unmapped().Enter(__func__) != 0) memory->hostAddress = nullptr;
    return KrnStatusOk;
}

int krn_memory_phys_alloc_pure(uint64_t size, uint32_t granule, const uint64_t* flags, krn_memdesc* memory)
{
    KRN_ENTER();
    // Here the flags come through a pointer and are only read. The virtual allocation below
    // differs from this one in its kind alone.
    return Memory().Allocate({.kind = GpuMemory::Kind::Physical, .size = size, .granule = granule, .flags = *flags},
                             *memory);
}

int krn_memory_virt_alloc_pure(uint64_t size, uint32_t granule, const uint64_t* flags, krn_memdesc* memory)
{
    KRN_ENTER();
    return Memory().Allocate({.kind = GpuMemory::Kind::Virtual, .size = size, .granule = granule, .flags = *flags},
                             *memory);
}

int krn_memory_free_pure(krn_memdesc* memory)
{
    KRN_ENTER();
    // The descriptor is not cleared, so a caller that frees it again passes the same address,
    // which CheckRelease reports if it is no longer live.
    return FreeMemory(*memory);
}

int krn_shared_memory_alloc(uint64_t size, uint32_t, uint32_t heap, uint32_t, int* fd)
{
    KRN_ENTER();
    if (size == 0 || heap != KrnSharedMemoryHeap) return KrnStatusBadParameter;
    // A size that does not fit in 32 bits is refused before any file is made.
    if (size > UINT32_MAX) return KrnStatusOutOfMemory;
    // The memory is an anonymous file that lives as long as a descriptor or a mapping refers to
    // it. The caller owns the descriptor, and close-on-exec keeps it out of programs that the
    // process starts.
    const int file = memfd_create("korvia-shared", MFD_CLOEXEC);
    if (file < 0) return KrnStatusOutOfMemory;
    // The file is given whole pages, so even a request for one byte can be mapped by the page.
    if (ftruncate(file, AlignUp(size, GpuMemory::PageSize)) != 0) {
        // No descriptor has reached the caller yet, so this path has to close it.
        close(file);
        return KrnStatusOutOfMemory;
    }
    *fd = file;
    return KrnStatusOk;
}

int krn_shared_memory_import(int fd)
{
    KRN_ENTER();
    struct stat file;
    // A memfd shows up as a regular file, so descriptors from the shared allocation pass, while a
    // pipe, a socket or a closed descriptor does not. Nothing is kept of the import.
    return fstat(fd, &file) == 0 && S_ISREG(file.st_mode) ? KrnStatusOk : KrnStatusBadParameter;
}

int krn_memory_map_ext_fd_pure(int fd, void*, uint64_t size, uint64_t offset, uint32_t externalType,
                               krn_memdesc* memory, uint32_t flags)
{
    KRN_ENTER();
    if (externalType != KrnExternalMemoryIon) return KrnStatusNotSupported;
    return Memory().Allocate(
        {.kind = GpuMemory::Kind::External, .size = size, .flags = flags, .fd = fd, .offset = offset}, *memory);
}

int krn_memory_read(const krn_memdesc* memory, void* destination, uint64_t size, uint64_t offset)
{
    KRN_ENTER();
    // The range is checked before the offset is added to the address, so the sum stays within the
    // memory that the descriptor names. ReadMemory can still refuse the read itself.
    ZEL_TRY(CheckRange(memory, offset, size));
    return KrnControl::ReadMemory(memory->gpuAddress + offset, destination, size) ? KrnStatusOk : KrnStatusBadParameter;
}

int krn_memory_notify(const krn_memdesc* memory, uint32_t)
{
    KRN_ENTER();
    // An empty range at offset 0 fits any size, so this only asks whether the memory is there and
    // known.
    return CheckRange(memory, 0, 0);
}

int krn_memory_cacheoperation(krn_memdesc* memory, uint64_t offset, uint64_t size, KrnCacheOp operation)
{
    KRN_ENTER();
    return CacheOperation({.memory = memory, .offset = offset, .size = size, .operation = operation});
}

int krn_memory_cacheoperation_bulk(const krn_cacheop* operations, uint32_t count)
{
    KRN_ENTER();
    int status = KrnStatusOk;
    // A failure does not end the loop: the later operations are still carried out and noted. The
    // status returned is that of the last one to fail, and an empty list succeeds.
    for (const krn_cacheop& operation : std::span(operations, count))
        if (const int failure = CacheOperation(operation)) status = failure;
    return status;
}

int krn_memory_mmap(krn_memdesc* memory, uint64_t offset, uint64_t size, uint32_t, void** hostAddress)
{
    KRN_ENTER();
    ZEL_TRY(CheckRange(memory, offset, size));
    void* start = Memory().HostAddress(*memory);
    if (start == nullptr) return KrnStatusBadParameter;
    // The descriptor keeps the start of the memory while the caller gets the start plus the
    // offset: mapping at offset 0x1000 returns an address 0x1000 above memory->hostAddress.
    memory->hostAddress = start;
    *hostAddress = static_cast<std::byte*>(start) + offset;
    return KrnStatusOk;
}

int krn_memory_munmap(krn_memdesc* memory)
{
    KRN_ENTER();
    ZEL_TRY(CheckRange(memory, 0, 0));
    // The host address doubles as the mark of being mapped, so a second unmap fails. Only the
    // field is cleared here; the memory itself stays allocated.
    if (memory->hostAddress == nullptr) return KrnStatusBadParameter;
    memory->hostAddress = nullptr;
    return KrnStatusOk;
}

int krn_memory_bind(krn_memdesc* virtualMemory, const krn_bind_region* regions, uint32_t count)
{
    KRN_ENTER();
    // The number of regions is checked before the span over them is formed; a count of 0 is passed
    // on.
    if (virtualMemory == nullptr || count > KrnMaxBindRegions) return KrnStatusBadParameter;
    return Memory().Bind(*virtualMemory, {regions, count});
}

int krn_perfcounter_select(uint32_t device, uint32_t context, uint32_t count, const krn_perfcountergroupid* groups,
                           const uint32_t* countables, uint32_t* lowRegisters, uint32_t* highRegisters)
{
    KRN_ENTER(device);
    for (uint32_t i = 0; i < count; i++) {
        // The first counter that is refused ends the call. Those before it stay selected and need
        // a deselect, or the end of the context, to go.
        ZEL_TRY(KrnKernel::Get().SelectCounter(context, groups[i], countables[i], lowRegisters[i]));
        // SelectCounter hands out registers in pairs, so the high half is the one after the low.
        // Callers may pass null if they do not want it.
        if (highRegisters != nullptr) highRegisters[i] = lowRegisters[i] + 1;
    }
    return KrnStatusOk;
}

int krn_perfcounter_deselect(uint32_t device, uint32_t context, uint32_t, uint32_t count,
                             const krn_perfcountergroupid* groups, const uint32_t* countables)
{
    KRN_ENTER(device);
    // This stops at the first counter that was not selected, with the ones before it already gone.
    for (uint32_t i = 0; i < count; i++)
        ZEL_TRY(KrnKernel::Get().DeselectCounter(context, groups[i], countables[i]));
    return KrnStatusOk;
}

int krn_perfcounter_read(uint32_t device, krn_perfcountergroupid group, uint32_t, uint64_t* value)
{
    KRN_ENTER(device);
    // The group is only checked for range: whichever it is, the value read is the GPU's clock.
    if (group >= KrnCounterGroupCount) return KrnStatusBadParameter;
    *value = GpuClockTicks();
    return KrnStatusOk;
}

int krn_syncobj_create(krn_syncobj** object, uint32_t device, uint32_t context, uint32_t timestamp)
{
    KRN_ENTER(device);
    return Scheduler().CreateSyncObject(*object, context, timestamp);
}

int krn_syncobj_create_from_fd(krn_syncobj** object, int fd)
{
    KRN_ENTER();
    return Scheduler().ImportSyncObject(*object, fd);
}

int krn_syncobj_destroy(krn_syncobj* object)
{
    KRN_ENTER();
    // The name is made before the object is destroyed, as its pointer should not be used
    // afterwards, not even to print it.
    const std::string what = GpuFormat("sync object %p", static_cast<void*>(object));
    return CheckRelease(Scheduler().DestroySyncObject(object), what);
}

int krn_syncobj_wait(krn_syncobj* object, uint32_t timeLimit)
{
    KRN_ENTER();
    return Scheduler().WaitForSyncObject(object, timeLimit);
}

int krn_syncobj_dup_fd(krn_syncobj* object, int* fd)
{
    KRN_ENTER();
    return Scheduler().ExportSyncObject(object, *fd);
}

int krn_syncobj_clone(krn_syncobj** object, krn_syncobj* source)
{
    KRN_ENTER();
    // A clone is the merge of an object with itself: it is signalled once its one source is.
    return Scheduler().MergeSyncObjects(*object, source, source);
}

int krn_syncobj_merge(krn_syncobj** object, krn_syncobj* first, krn_syncobj* second)
{
    KRN_ENTER();
    return Scheduler().MergeSyncObjects(*object, first, second);
}
