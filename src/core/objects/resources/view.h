// Image views and buffer views. The core gathers the facts; the backend builds one descriptor for each use.
#pragma once

#include "core/objects/resources/resource_types.h"
#include "core/objects/resources/sampler.h"

#include <optional>

class ZelResource;
class ZelView;

// The VkImageViewType values.
enum class ZelImageViewType : uint32_t { Tex1D, Tex2D, Tex3D, Cube, Tex1DArray, Tex2DArray, CubeArray };

constexpr uint32_t ZelCubeFaceCount = 6;

struct ZelViewCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    ZelObjectType objectType = ZelObjectType::ImageView; // or BufferView
    ZelResource* resource = nullptr;
    _ZPXPIXELFORMAT format = ZPX_FORMAT_UNKNOWN;
    ZelImageViewType viewType = ZelImageViewType::Tex1D;
    uint32_t baseMip = 0;
    uint32_t mipCount = 0;
    uint32_t baseLayer = 0;
    uint32_t layerCount = 0;
    float minLod = 0;
    ZelComponentMapping swizzle = {};
    VkImageViewCreateFlags flags = 0;
    ZelImageAspectFlags aspect = 0;
    ZelResourceBindFlags usage = 0; // 0: the resource's
    const ZelSamplerYCbCrConversion* conversion = nullptr;
    uint64_t bufferOffset = 0;
    uint64_t bufferRange = 0;
    ZelView* result = nullptr;
};

// What the backend builds its descriptors from.
struct ZelViewDesc {
    ZelResource* resource = nullptr;
    _ZPXPIXELFORMAT format = ZPX_FORMAT_UNKNOWN;
    ZelImageAspectFlags aspect = 0;
    ZelImageViewType viewType = ZelImageViewType::Tex1D;
    VkImageViewCreateFlags flags = 0;

    // The plane that the aspect selects, at the base level.
    uint32_t plane = 0;
    uint64_t gpuAddress = 0; // of the start of its binding
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;

    uint32_t baseMip = 0;
    uint32_t mipCount = 0;
    float minLod = 0;
    uint32_t width = 0; // in blocks when an uncompressed view looks at a compressed image
    uint32_t height = 0;
    uint32_t baseLayer = 0;  // these two are 0 in a 3D view
    uint32_t layerCount = 0; // counts cubes in a cube view
    uint32_t baseSlice = 0;  // these two are 0 in any other
    uint32_t depth = 0;

    ZelComponentMapping swizzle = {};
    std::optional<ZelYCbCrParameters> conversion = {};

    uint64_t bufferOffset = 0;
    uint64_t bufferRange = 0;

    uint32_t FirstLayerOrSlice() const { return viewType == ZelImageViewType::Tex3D ? baseSlice : baseLayer; }
};

enum class ZelRenderTargetKind : uint32_t { Color = 1, DepthStencil = 2 };

// A view as an attachment. The backend's record, with the register words, derives from it.
struct ZelRenderTargetView {
    ZelResource* resource = nullptr;
    uint32_t mipLevel = 0;
    uint32_t baseLayer = 0;  // 0 in a 3D view
    uint32_t firstLayer = 0; // or depth slice
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerElement = 0;
    uint32_t sampleCount = 0;
    uint64_t gpuAddress = 0;     // of the first layer
    uint64_t flagGpuAddress = 0; // 0 without a flag buffer
    _ZPXPIXELFORMAT format = ZPX_FORMAT_UNKNOWN;
    ZelRenderTargetKind kind = ZelRenderTargetKind::Color;
};

// Holds no reference on its resource or conversion.
class ZelView : public ZelNonDispatchableObject {
public:
    using CreateData = ZelViewCreateData;

    static ZelResult Create(CreateData& data);
    ZelResult Init(CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    static ZelImageViewType GetViewTypeFromResDim(ZelResDimension dimension);

    ZelResourceBindFlags Usage() const { return m_usage; }
    // Null unless the usage makes the view an attachment.
    const ZelRenderTargetView* RenderTargetView() const { return m_renderTargetView; }

    virtual void HwDestroy(const ZelAllocatorStack* allocator) = 0;
    virtual ZelResult HwCreateColorTargetHandle(const ZelViewDesc& desc) = 0;
    virtual ZelResult HwCreateTextureHandle(const ZelViewDesc& desc) = 0;
    virtual ZelResult HwCreateImageHandle(const ZelViewDesc& desc) = 0;
    virtual ZelResult HwCreateDepthStencilTargetHandle(const ZelViewDesc& desc) = 0;
    virtual ZelResult HwCreateBufferHandle(const ZelViewDesc& desc) = 0;
    virtual const void* HwGetTextureHandle() const = 0;
    virtual const void* HwGetImageDescHandle() const = 0;
    virtual const void* HwGetBufferDescHandle() const = 0;

protected:
    explicit ZelView(const CreateData& data)
        : ZelNonDispatchableObject(data.objectType, data.allocator, data.scope, data.device)
    {
    }

    void SetRenderTargetView(const ZelRenderTargetView* view) { m_renderTargetView = view; }

private:
    static void OverwriteCreateData(CreateData& data);
    static void InitBaseImageViewInfo(const CreateData& data, ZelViewDesc& desc);
    static void InitBaseBufferViewInfo(const CreateData& data, ZelViewDesc& desc);

    const ZelRenderTargetView* m_renderTargetView = nullptr;
    ZelResourceBindFlags m_usage = 0;
};
