// An image or a buffer: what it is, how its levels lie in memory, and the memory behind each binding.
#pragma once

#include "core/objects/geometry.h"
#include "core/objects/resources/resource_types.h"
#include "platform/array.h"
#include "platform/object.h"

class ZelFormatUtils;
class ZelGpuAdapter;
class ZelMemObj;
class ZelResource;
struct AHardwareBuffer;
struct BltSurface;
struct VkNativeBufferANDROID;
struct VkSwapchainImageCreateInfoANDROID;
struct ZelSparseMemoryBindInfo;
struct surface_metadata;
enum class ZelMemKind : uint8_t;

// How a resource may be shared. (What a memory object was made from is a ZelExternalMemKind.)
enum class ZelExternalMemoryKind : uint32_t {
    None,
    OpaqueFd,
    HardwareBuffer,
    NativeBuffer, // a swapchain image
};

struct ZelNativeBufferInfo {
    const VkNativeBufferANDROID* buffer = nullptr;
    const VkSwapchainImageCreateInfoANDROID* swapchainInfo = nullptr;
    ZelBox crop = {};
};

struct ZelResourceFlags {
    bool linearTail = false; // a tiled image whose smallest levels are linear
    bool sparseBinding = false;
    bool sparseResidency = false;
    bool alias = false;
    bool sparseAliased = false;
    bool compressed = false; // level 0 has a flag buffer
    bool mutableFormat = false;
    bool blockTexelView = false;
    bool extendedUsage = false;
};

using ZelMemoryRequirements = VkMemoryRequirements;
using ZelSparseImageFormatProperties = VkSparseImageFormatProperties;
using ZelSparseImageMemoryBindInfo = VkSparseImageMemoryBind;

// Sparse memory is bound in pages of this size.
constexpr uint32_t ZelSparsePageSize = 4096;

// The shape defaults to a buffer's, so a buffer needs only its width.
struct ZelResourceCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    ZelObjectType objectType = ZelObjectType::Buffer;
    uint32_t width = 1; // a buffer's size in bytes
    uint32_t height = 1;
    uint32_t depth = 1;
    uint32_t mipCount = 1;
    uint32_t sampleCount = 1;
    uint32_t layerCount = 1;
    ZelResDimension dimension = ZelResDimensionBuffer;
    _ZPXPIXELFORMAT format = ZPX_FORMAT_R8_UINT;
    ZelTileMode tileMode = ZelTileModeLinear;
    ZelResourceBindFlags bindFlags = 0;
    ZelResourceCreateFlags createFlags = 0;
    ZelMemKind memoryKind = {}; // of the objects that ZelResourceCreateMemory makes
    ZelExternalMemoryKind externalKind = ZelExternalMemoryKind::None;
    ZelMemObj* memory = nullptr; // when given, binding 0 takes a reference on it instead
    uint64_t memoryOffset = 0;
    const ZelNativeBufferInfo* nativeBuffer = nullptr;
    ZelResource* result = nullptr;
};

// The application's memory is never referenced: each binding has a memory object of its own that mirrors its
// addresses.
class ZelResource : public ZelNonDispatchableObject {
public:
    using CreateData = ZelResourceCreateData;

    // One for each aspect.
    static constexpr uint32_t MaxSparseRequirements = 2;

    static ZelResult Create(CreateData& data);
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    const ZelResourceFlags& Flags() const { return m_flags; }
    ZelResourceBindFlags BindFlags() const { return m_bindFlags; }
    ZelExternalMemoryKind ExternalKind() const { return m_externalKind; }
    ZelResDimension Dimension() const { return m_dimension; }
    _ZPXPIXELFORMAT Format() const { return m_format; }
    uint32_t MipCount() const { return static_cast<uint32_t>(m_levels.size()); }
    uint32_t SampleCount() const { return m_sampleCount; }
    uint32_t LayerCount() const { return m_layerCount; }
    uint32_t BufferSize() const { return m_levels[0].width; }

    // As the creator asked. Each level has the tile mode that it really got.
    bool IsTiled() const { return m_tiled; }

    std::span<const ZelSubResource> SubResources() const { return m_levels; }
    const ZelSubResource& SubResource(uint32_t mipLevel) const { return m_levels[mipLevel]; }

    const ZelFormatUtils& FormatUtils() const;
    uint32_t AspectPlane(ZelImageAspectFlags aspect) const;
    uint32_t AspectBinding(ZelImageAspectFlags aspect) const;

    // A level's extent in one of its planes, in texels.
    ZelExtent3D PlaneExtent(uint32_t mipLevel, uint32_t plane) const;

    // 1, unless the image is disjoint.
    uint32_t BindingCount() const { return m_bindingCount; }
    ZelMemObj* MemObj(uint32_t binding = 0) const { return m_bindings[binding].memory; }
    uint64_t MemOffset(uint32_t binding = 0) const { return m_bindings[binding].offset; }
    const ZelMemoryRequirements& MemoryRequirements(uint32_t binding = 0) const { return m_requirements[binding]; }

    // Both are 0 while the binding has no memory object.
    uint64_t GpuAddress(uint64_t offset = 0, uint32_t binding = 0) const;
    uint64_t PlaneGpuAddress(uint32_t mipLevel, uint32_t plane, uint32_t layer) const;

    ZelResult BindObjectMemory(uint32_t binding, ZelMemObj* memory, uint64_t offset);

    // A temporary linear image, shaped like one level and aspect of this one, over a buffer's memory. The layout gives
    // the buffer's row length and image height in elements. Null on failure; the caller drops the reference.
    ZelResource* CreateTextureViewOfBuffer(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope,
                                           const ZelResource& buffer, uint32_t mipLevel, const ZelBox& layout,
                                           uint64_t bufferOffset, ZelImageAspectFlags aspect) const;

    // Null unless the resource is shared through a file descriptor.
    const surface_metadata* SurfaceMetadata() const { return m_metadata.data(); }

    // Without an array, counts the entries; with one, fills as many as `count` allows.
    static void GetSparseImageFormatProperties(const ZelGpuAdapter& adapter, _ZPXPIXELFORMAT format,
                                               ZelResDimension dimension, uint32_t samples,
                                               ZelResourceBindFlags bindFlags, ZelTileMode tileMode, uint32_t& count,
                                               ZelSparseImageFormatProperties* properties);
    // All zero where Vulkan defines none.
    static ZelExtent3D GetStandardBlockSize(ZelResDimension dimension, _ZPXPIXELFORMAT format, uint32_t samples);

    std::span<const VkSparseImageMemoryRequirements> SparseRequirements() const
    {
        return {m_sparseRequirements.data(), m_sparseRequirementCount};
    }
    ZelResult InsertBindSparseMemory(ZelQueue& queue, std::span<const ZelSparseMemoryBindInfo> binds) const;
    ZelResult InsertBindSparseImageMemory(ZelQueue& queue, std::span<const ZelSparseImageMemoryBindInfo> binds) const;

    // For use from a debugger: writes the contents into the log directory, as pictures and optionally raw.
    void Dump(const char* prefix) const;

    // Lays out the levels, and fills in each binding's size and alignment.
    virtual ZelResult HwInit() = 0;
    virtual void HwDestroy(const ZelAllocatorStack* allocator) = 0;
    // The layout must end within `memorySize` bytes, from the bind offset to the start of the block.
    virtual ZelResult HwImportSurfaceMetadata(const surface_metadata& block, uint64_t memorySize) = 0;
    virtual ZelResult HwExportSurfaceMetadata(surface_metadata& block) const = 0;
    virtual void HwInitializeMemory() {}
    // Puts a flag buffer at the plane's offset, and moves the plane behind it.
    virtual ZelResult HwInitFlagBufferDesc(ZelSubResource&, uint32_t /*plane*/) const { return ZelSuccess; }
    // The memory binds that cover one image bind, by increasing offset.
    virtual ZelResult HwConvSparseMemoryRangeToBindInfo(const ZelAllocatorStack*, ZelSystemAllocationScope,
                                                        const ZelSparseImageMemoryBindInfo&,
                                                        ZelArray<ZelSparseMemoryBindInfo>&) const
    {
        return ZelSuccess;
    }
    virtual ZelResult HwPostProcessSparseBindMemory(std::span<const ZelSparseMemoryBindInfo>) const
    {
        return ZelSuccess;
    }
    // Adds the compression state to a surface whose format is already set.
    virtual void HwSetupBltSurface(uint32_t /*mipLevel*/, uint32_t /*plane*/, uint32_t /*layer*/, BltSurface&) const {}
    virtual uint64_t HwFlagBufferGpuAddr(uint32_t mipLevel, uint32_t plane, uint32_t layer) const = 0;

protected:
    explicit ZelResource(const CreateData& data);
    ~ZelResource() override;

    // Whether `count` runs of `bytes`, `stride` apart, end inside a memory. The numbers may be another process's.
    static bool FitsMemory(uint64_t memorySize, uint64_t offset, uint64_t bytes, uint32_t count = 1,
                           uint64_t stride = 0);

    // The backend's layout completes these.
    ZelResourceFlags m_flags;
    ZelArray<ZelSubResource> m_levels;
    std::array<ZelMemoryRequirements, ZelMaxPlanes> m_requirements = {};

private:
    struct Binding {
        ZelMemObj* memory = nullptr;
        uint64_t offset = 0;
    };

    ZelResult BaseResourceInit(const CreateData& data);
    ZelResult InitFirstLevel(const CreateData& data);
    ZelResult InitMemoryRequirements(ZelMemKind memoryKind);
    ZelResult InitExternalRequirements();
    ZelResult AllocateMemory(const CreateData& data);
    ZelResult AdoptHardwareBuffer(const ZelMemObj& memory);
    void DescribeExternalFlagBuffer(uint32_t plane, uint64_t flagOffset);

    // resource_metadata.cpp
    ZelResult ExportSurfaceMetadata();
    ZelResult ImportSurfaceMetadata(const ZelMemObj& memory, uint64_t offset);
    uint32_t ImportableLevelCount(const surface_metadata& block) const;
    bool IsImportSound(const surface_metadata& block, uint64_t memorySize) const;

    // resource_sparse.cpp
    void InitSparseRequirements();
    void FindMipTail(VkSparseImageMemoryRequirements& requirements) const;

    ZelResourceBindFlags m_bindFlags;
    ZelExternalMemoryKind m_externalKind;
    ZelResDimension m_dimension;
    _ZPXPIXELFORMAT m_format;
    uint32_t m_sampleCount;
    uint32_t m_layerCount;
    bool m_tiled;

    uint32_t m_bindingCount = 1;
    std::array<Binding, ZelMaxPlanes> m_bindings = {};

    uint32_t m_sparseRequirementCount = 0;
    std::array<VkSparseImageMemoryRequirements, MaxSparseRequirements> m_sparseRequirements = {};
    ZelArray<surface_metadata> m_metadata; // one or none
};
