/*
 * Backs a memory object with host memory, kernel memory or no memory at all, as its kind directs.
 * Init copies the request and branches on the kind; the kernel paths fill m_descriptor, which
 * mapping, binding, cache operations and release later hand back to the kernel. Destroy branches
 * on the same kind, so the kind must not change in between. m_hostAddress is shared too:
 * allocation, Map or a bind sets it. Cache operations and sparse binds reach the kernel in
 * batches, built in fixed arrays on the stack.
 */
#include "device/memory/mem_obj.h"

#include "common/int_math.h"
#include "device/device.h"
#include "platform/debug_output.h"

#include <unistd.h>

namespace {

constexpr uint32_t PageSize = 4 * KiB;

// The alignments that the kernel's memory flags can express.
constexpr uint32_t MinKrnAlignment = 64;
constexpr uint32_t MaxKrnAlignment = 64 * KiB;

// By ZelCacheMode.
constexpr std::array CacheModeKrnFlags = {KrnMemoryCacheDefault, KrnMemoryWriteThrough, KrnMemoryWriteBack,
                                          KrnMemoryUncached};

constexpr size_t CacheOpBatchSize = 128;

bool NeedsCacheOp(const ZelMemoryFlags& flags, ZelCacheOpType type)
{
    // The other kinds never reach the kernel's cache call, whatever their cache mode.
    if (!IsAnyOf(flags.kind, ZelMemKind::Gpu, ZelMemKind::Physical)) return false;
    // Write-through stores reach memory by themselves, so that mode has nothing to flush but may
    // still hold stale lines to invalidate.
    return flags.cacheMode == ZelCacheMode::WriteBack ||
           (flags.cacheMode == ZelCacheMode::WriteThrough && type != ZelCacheOpType::Flush);
}

// Cuts the batch off the front of `rest`, so a caller can loop until `rest` is empty; a batch size
// of 0 would never end that loop. 300 entries in batches of 128 come as 128, 128 and 44.
template <typename T>
std::span<const T> TakeBatch(std::span<const T>& rest, size_t batchSize)
{
    const std::span<const T> batch = rest.first(std::min(rest.size(), batchSize));
    rest = rest.subspan(batch.size());
    return batch;
}

} // namespace

ZelResult ZelMemObj::Create(CreateData& data)
{
    return ZelInitObject(ZelConstruct<ZelMemObj>(data, AllocFlags(data.flags)), data);
}

ZelMemObj::ZelMemObj(const CreateData& data)
    : ZelNonDispatchableObject(ZelObjectType::DeviceMemory, data.allocator, data.scope, data.device)
{
}

ZelResult ZelMemObj::Init(const CreateData& data)
{
    m_flags = data.flags;
    m_ownerType = data.ownerType;
    m_size = data.size;
    m_granule = data.granule;
    // An object smaller than its granule gets page alignment whatever was asked: 8 KiB with a 64
    // KiB granule is aligned to 4 KiB.
    m_alignment = data.size < data.granule ? PageSize : data.alignment;

    ZelResult result = ZelSuccess;
    switch (Kind()) {
    case ZelMemKind::Host: result = InitHostMemory(); break;
    case ZelMemKind::SizeOnly: m_descriptor.size = Low32(m_size); break;
    case ZelMemKind::Gpu:
    case ZelMemKind::Virtual:
    case ZelMemKind::Physical:
    case ZelMemKind::External: result = InitKernelMemory(data); break;
    default: return ZelErrorInitializationFailed;
    }

    if (Descriptor()) {
        ZEL_DBG_MSG(ZelDebugGroupMemory, "Memory alloc at gpuaddr: %0llx",
                    static_cast<unsigned long long>(m_descriptor.gpuAddress));
    }
    // Read only after the switch, since the host and kernel paths may replace m_size.
    m_committedSize = m_size;
    return result;
}

ZelResult ZelMemObj::InitHostMemory()
{
    m_hostAddress = ZelCalloc(Allocator(), m_size, m_alignment, Scope(),
                              ZelAllocZero | ZelAllocAligned | AllocFlags(m_flags), ZelMemType::MemObj);
    if (!m_hostAddress) return ZelErrorOutOfHostMemory;

    // Kept before the rounding below, because Destroy must give ZelFree the size that ZelCalloc
    // was given.
    m_hostAllocationSize = m_size;
    m_size = AlignUp(m_size, m_alignment);
    return ZelSuccess;
}

ZelResult ZelMemObj::InitKernelMemory(const CreateData& data)
{
    // A descriptor cannot hold a larger size.
    if (m_size > UINT32_MAX) return ZelErrorOutOfDeviceMemory;

    ZEL_TRY(AllocateFromKernel(data));
    m_size = m_descriptor.size;
    // Physical memory gets no host address here; its first Map makes one.
    if (IsAnyOf(Kind(), ZelMemKind::Gpu, ZelMemKind::External)) m_hostAddress = m_descriptor.hostAddress;
    return ZelSuccess;
}

ZelResult ZelMemObj::AllocateFromKernel(const CreateData& data)
{
    uint64_t krnFlags =
        GetKrnFlagsForMemType(m_ownerType) | GetKrnFlagsForAlignment(m_alignment) | GetKrnFlagsForMemObj(m_flags);

    switch (Kind()) {
    case ZelMemKind::Virtual: return Device()->KrnMemoryVirtAlloc(m_size, m_granule, &krnFlags, &m_descriptor);
    case ZelMemKind::Physical: return Device()->KrnMemoryPhysAlloc(m_size, m_granule, &krnFlags, &m_descriptor);
    case ZelMemKind::External: return InitExternalMemory(data, Low32(krnFlags));
    // Low32 loses nothing of the size, as InitKernelMemory has refused anything above UINT32_MAX.
    default: return Device()->KrnMemoryAlloc(Low32(m_size), Low32(krnFlags), &m_descriptor);
    }
}

void ZelMemObj::Destroy(const ZelAllocatorStack* allocator)
{
    if (Descriptor()) {
        ZEL_DBG_MSG(ZelDebugGroupMemory, "Memory free of gpuaddr:  %0llx",
                    static_cast<unsigned long long>(m_descriptor.gpuAddress));
    }

    if (Kind() == ZelMemKind::Host) {
        ZelFree(allocator, m_hostAddress, Scope(), m_hostAllocationSize, ZelAllocAligned | AllocFlags(m_flags));
    } else if (Kind() != ZelMemKind::SizeOnly) {
        ReleaseKernelMemory();
    }
    DestructAndFree(allocator, sizeof(*this), AllocFlags(m_flags));
}

void ZelMemObj::ReleaseKernelMemory()
{
    // Must come before the free, since unmapping still needs the descriptor. Without a mapping,
    // Unmap does nothing.
    if (Kind() == ZelMemKind::Physical) Unmap();
    if (Kind() == ZelMemKind::External) ReleaseExternalMapping();
    if (m_descriptor.gpuAddress != 0) Device()->KrnMemoryFree(&m_descriptor);
    if (m_fd != -1) close(m_fd);
}

void ZelMemObj::DeferredDestroy() { Device()->AddMemObjToFreedList(this); }

ZelResult ZelMemObj::Map(uint64_t offset, uint64_t, void** address)
{
    if (Kind() == ZelMemKind::Virtual) return ZelErrorMemoryMapFailed;

    // The first Map maps the whole object, not just the range asked for, so later calls at other
    // offsets reuse the mapping. If the kernel refuses, m_hostAddress stays null and the next Map
    // tries again.
    if (Kind() == ZelMemKind::Physical && !m_hostAddress) {
        void* mapping = nullptr;
        ZEL_TRY(Device()->KrnMemoryMMap(&m_descriptor, 0, m_size, 0, &mapping));
        m_hostAddress = mapping;
    }
    *address = OffsetHostAddress(offset);
    return ZelSuccess;
}

ZelResult ZelMemObj::Unmap()
{
    if (Kind() == ZelMemKind::Virtual) return ZelErrorMemoryMapFailed;
    // Maps are not counted: one Unmap ends the mapping for every earlier Map. Other kinds keep
    // their host address and just succeed.
    if (Kind() != ZelMemKind::Physical || !m_hostAddress) return ZelSuccess;

    m_hostAddress = nullptr;
    return Device()->KrnMemoryMUnmap(&m_descriptor);
}

void ZelMemObj::CacheOp(ZelDevice* device, std::span<const ZelMappedMemoryRange> ranges, ZelCacheOpType type)
{
    while (!ranges.empty()) {
        std::array<krn_cacheop, CacheOpBatchSize> records;
        uint32_t count = 0;
        for (const ZelMappedMemoryRange& range : TakeBatch(ranges, CacheOpBatchSize)) {
            if (!NeedsCacheOp(range.memory->Flags(), type)) continue;
            records[count++] = {range.memory->Descriptor(), range.offset, range.size, GetKrnCacheOp(type), 0};
        }
        // A batch whose ranges were all skipped costs no kernel call.
        if (count != 0) device->KrnMemoryCacheOperationBulk({records.data(), count});
    }
}

// Borrows the backing's addresses and takes no reference, so the backing must outlive their use.
ZelResult ZelMemObj::BindObjectMemory(const ZelMemObj* backing, uint64_t offset)
{
    m_hostAddress = backing->OffsetHostAddress(offset);
    m_descriptor.hostAddress = m_hostAddress;
    m_descriptor.gpuAddress = backing->GpuAddress() + offset;
    return ZelSuccess;
}

ZelResult ZelMemObj::BindSparseMemory(std::span<const ZelSparseMemoryBindInfo> binds)
{
    while (!binds.empty()) {
        std::array<krn_bind_region, KrnMaxBindRegions> records;
        uint32_t count = 0;
        for (const ZelSparseMemoryBindInfo& bind : TakeBatch(binds, KrnMaxBindRegions)) {
            krn_memdesc* backing = bind.memory ? bind.memory->Descriptor() : nullptr;
            records[count++] = {bind.resourceOffset, backing, bind.memoryOffset, bind.size, 0};
        }
        // A failure stops here, but the batches before it stay bound.
        ZEL_TRY(Device()->KrnMemoryBind(&m_descriptor, {records.data(), count}));
    }
    return ZelSuccess;
}

uint64_t ZelMemObj::GetKrnFlagsForMemType(ZelObjectType ownerType)
{
    const uint32_t type = ownerType <= ZelObjectType::Query ? ToUnderlying(ownerType) : 0;
    return (KrnMemoryTypeVulkan + type) << KrnMemoryTypeShift;
}

uint64_t ZelMemObj::GetKrnFlagsForAlignment(uint32_t alignment)
{
    // 0 adds no alignment bits to the flags: 96 is no power of two and 128 KiB is too large, while
    // 4 KiB passes and is encoded as 12.
    if (!std::has_single_bit(alignment) || alignment < MinKrnAlignment || alignment > MaxKrnAlignment) return 0;
    return Log2Floor(alignment) << KrnMemoryAlignmentShift;
}

uint64_t ZelMemObj::GetKrnFlagsForMemObj(const ZelMemoryFlags& flags)
{
    // The table is indexed by the enum's value, so its order must follow ZelCacheMode.
    uint64_t krnFlags = CacheModeKrnFlags[ToUnderlying(flags.cacheMode)];
    if (!flags.gpuWrite) krnFlags |= KrnMemoryGpuReadOnly;
    if (flags.krnFlagBit3) krnFlags |= KrnMemoryBit3;
    // Limited to virtual memory, whose allocation call takes all 64 bits of the flags; the general
    // and external paths pass only the low 32.
    if (flags.krnFlagBit36 && flags.kind == ZelMemKind::Virtual) krnFlags |= KrnMemoryPartlyResident;
    return krnFlags;
}

KrnCacheOp ZelMemObj::GetKrnCacheOp(ZelCacheOpType type)
{
    return type == ZelCacheOpType::Flush ? KrnCacheOpFlush : KrnCacheOpInvalidate;
}
