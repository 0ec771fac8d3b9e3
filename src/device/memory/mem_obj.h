// Every piece of memory that the driver owns or imports: VkDeviceMemory, stream chunks, descriptor memory, tables.
#pragma once

#include "platform/object.h"

#include <krn.h>

#include <span>

struct AHardwareBuffer;
struct VkNativeBufferANDROID;
struct surface_metadata;
class ZelMemObj;
class ZelResource;

enum class ZelMemKind : uint8_t {
    Host,
    Gpu,
    SizeOnly, // owns nothing; BindObjectMemory points it into another object
    Virtual,  // the address range of a sparse resource
    Physical, // pages for such a range, without an address of their own
    External,
};

enum class ZelCacheMode : uint8_t { WriteCombined, WriteThrough, WriteBack, Uncached };

// What external memory was made from. (How a resource may be shared is a ZelExternalMemoryKind.)
enum class ZelExternalMemKind : uint8_t {
    New, // Init makes it one of the next two
    Fd,
    HardwareBuffer,
    NativeBuffer,
};

enum class ZelExportRequest : uint8_t { None, Fd, HardwareBuffer };

struct ZelMemoryFlags {
    ZelMemKind kind = ZelMemKind::Host;
    bool gpuRead = true;
    bool gpuWrite = true;
    bool krnFlagBit3 = false;
    bool krnFlagBit36 = false; // virtual memory only
    ZelCacheMode cacheMode = ZelCacheMode::WriteCombined;
    bool internal = false; // host allocations bypass the application's callbacks, which are only notified
    ZelExternalMemKind externalKind = ZelExternalMemKind::New;
    ZelExportRequest exportRequest = ZelExportRequest::None;
    bool hostVisible = false;

    bool operator==(const ZelMemoryFlags&) const = default;
};

// What the driver asks for on its own behalf.
constexpr ZelMemoryFlags ZelMemFlagsHost = {.gpuRead = false, .gpuWrite = false, .hostVisible = true};
constexpr ZelMemoryFlags ZelMemFlagsGpuOnly = {.kind = ZelMemKind::Gpu};
constexpr ZelMemoryFlags ZelMemFlagsShared = {.kind = ZelMemKind::Gpu, .hostVisible = true};
constexpr ZelMemoryFlags ZelMemFlagsGpuReads = {.kind = ZelMemKind::Gpu, .gpuWrite = false, .hostVisible = true};
constexpr ZelMemoryFlags ZelMemFlagsGpuWrites = {.kind = ZelMemKind::Gpu, .gpuRead = false, .hostVisible = true};

enum class ZelCacheOpType : uint32_t { Flush, Invalidate };

struct ZelMappedMemoryRange {
    ZelMemObj* memory = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct ZelSparseMemoryBindInfo {
    uint64_t resourceOffset = 0;
    uint64_t size = 0;
    ZelMemObj* memory = nullptr; // null unbinds
    uint64_t memoryOffset = 0;
    uint32_t flags = 0;
};

struct ZelMemObjCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    uint64_t size = 0;
    uint32_t alignment = 0;
    uint32_t granule = 0; // of virtual, physical and shared allocations; a smaller size is aligned to a page
    ZelMemoryFlags flags = {};
    ZelObjectType ownerType = ZelObjectType::DeviceMemory;

    // For new shareable memory that is dedicated to a resource: the resource, and its metadata block if it has one.
    const ZelResource* resource = nullptr;
    const surface_metadata* metadata = nullptr;

    // What is imported, as flags.externalKind says. The descriptor stays the caller's unless the import succeeds.
    int fd = -1;
    AHardwareBuffer* hardwareBuffer = nullptr;
    const VkNativeBufferANDROID* nativeBuffer = nullptr;

    ZelMemObj* result = nullptr;
};

class ZelMemObj final : public ZelNonDispatchableObject {
public:
    using CreateData = ZelMemObjCreateData;

    static ZelResult Create(CreateData& data);
    explicit ZelMemObj(const CreateData& data);
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;
    void DeferredDestroy() override;

    // What was allocated, which may be more than was asked for.
    uint64_t Size() const { return m_size; }
    uint64_t CommittedSize() const { return m_committedSize; }
    uint32_t Alignment() const { return m_alignment; }
    const ZelMemoryFlags& Flags() const { return m_flags; }
    ZelMemKind Kind() const { return m_flags.kind; }
    AHardwareBuffer* HardwareBuffer() const { return m_hardwareBuffer; }

    // Null for host memory.
    krn_memdesc* Descriptor() { return Kind() == ZelMemKind::Host ? nullptr : &m_descriptor; }

    // Null for virtual memory, and for physical memory that is not mapped.
    template <typename T = std::byte>
    T* HostAddress() const
    {
        return static_cast<T*>(m_hostAddress);
    }

    // 0 for host and physical memory.
    uint64_t GpuAddress() const { return Kind() == ZelMemKind::Physical ? 0 : m_descriptor.gpuAddress; }

    // Only physical memory is really mapped and unmapped; the other kinds keep their host address for life.
    ZelResult Map(uint64_t offset, uint64_t size, void** address);
    ZelResult Unmap();

    // Skips the ranges whose memory does not need the operation.
    static void CacheOp(ZelDevice* device, std::span<const ZelMappedMemoryRange> ranges, ZelCacheOpType type);

    ZelResult BindObjectMemory(const ZelMemObj* backing, uint64_t offset);
    ZelResult BindSparseMemory(std::span<const ZelSparseMemoryBindInfo> binds);

    // The caller owns what these two return: -1 and null when there is nothing to export.
    int ExportFd() const;
    AHardwareBuffer* ExportHardwareBuffer() const;

    static uint64_t GetKrnFlagsForMemType(ZelObjectType ownerType);
    static uint64_t GetKrnFlagsForAlignment(uint32_t alignment);
    static uint64_t GetKrnFlagsForMemObj(const ZelMemoryFlags& flags);
    static KrnCacheOp GetKrnCacheOp(ZelCacheOpType type);

private:
    friend class ZelDevice; // revives the objects in its freed-memory cache

    static uint32_t AllocFlags(const ZelMemoryFlags& flags) { return flags.internal ? uint32_t{ZelAllocInternal} : 0; }
    std::byte* OffsetHostAddress(uint64_t offset) const { return m_hostAddress ? HostAddress() + offset : nullptr; }

    ZelResult InitHostMemory();
    ZelResult InitKernelMemory(const CreateData& data);
    ZelResult AllocateFromKernel(const CreateData& data);
    void ReleaseKernelMemory();

    ZelResult InitExternalMemory(const CreateData& data, uint32_t krnFlags);
    ZelResult AllocateSharedFd(const surface_metadata* metadata, uint32_t krnFlags);
    ZelResult ImportFd(int fd, uint32_t krnFlags);
    ZelResult MapFd(int fd, uint32_t krnFlags);
    ZelResult ValidateMetadata() const;
    std::byte* MetadataAddress() const;
    void ReleaseExternalMapping();

    uint64_t m_size = 0;
    uint64_t m_committedSize = 0;
    uint64_t m_hostAllocationSize = 0; // host memory: as the application was notified of it
    uint32_t m_alignment = 0;
    uint32_t m_granule = 0;
    ZelMemoryFlags m_flags;
    ZelObjectType m_ownerType = ZelObjectType::Internal;
    void* m_hostAddress = nullptr;
    krn_memdesc m_descriptor = {};
    int m_fd = -1;
    AHardwareBuffer* m_hardwareBuffer = nullptr;
};

// A host view of a memory object for one scope. It unmaps only what it had to map.
class ZelScopedMapping {
public:
    explicit ZelScopedMapping(ZelMemObj& memory)
        : m_memory(memory), m_wasMapped(memory.HostAddress() != nullptr),
          m_result(memory.Map(0, memory.Size(), &m_address))
    {
    }
    ZelScopedMapping(const ZelScopedMapping&) = delete;
    ZelScopedMapping& operator=(const ZelScopedMapping&) = delete;
    ~ZelScopedMapping()
    {
        if (!m_wasMapped) m_memory.Unmap();
    }

    ZelResult Result() const { return m_result; }

    template <typename T = std::byte>
    T* Address() const
    {
        return static_cast<T*>(m_address);
    }

private:
    ZelMemObj& m_memory;
    void* m_address = nullptr;
    bool m_wasMapped;
    ZelResult m_result;
};
