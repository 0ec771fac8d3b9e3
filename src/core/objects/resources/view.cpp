#include "core/objects/resources/view.h"

#include "core/objects/formats/format_utils.h"
#include "core/objects/resources/resource.h"
#include "device/device.h"
#include "device/hw_factory.h"

namespace {

constexpr ZelResourceBindFlags TextureUses = ZelBindSampled | ZelBindInputAttachment;
constexpr ZelResourceBindFlags ViewUses = TextureUses | ZelBindStorageImage | ZelBindColorTarget |
                                          ZelBindDepthStencilTarget | ZelBindUniformBuffer | ZelBindStorageBuffer;

void DescribePlane(ZelViewDesc& desc)
{
    const ZelSubResource& level = desc.resource->SubResource(desc.baseMip);
    desc.width = level.width;
    desc.height = level.height;
    desc.plane = desc.resource->AspectPlane(desc.aspect);

    const ZelSubResourcePlane& plane = level.planes[desc.plane];
    desc.gpuAddress = desc.resource->GpuAddress(0, plane.memoryIndex);
    desc.rowPitch = plane.rowPitch;
    desc.slicePitch = plane.slicePitch;
}

} // namespace

ZelResult ZelView::Create(CreateData& data) { return ZelInitObject(data.device->Factory()->HwCreateView(data), data); }

// A use whose descriptor cannot be built is no failure: the view's other uses may still work.
ZelResult ZelView::Init(CreateData& data)
{
    OverwriteCreateData(data);
    if (!data.resource) return ZelSuccess;

    m_usage = data.usage != 0 ? data.usage : data.resource->BindFlags() & ViewUses;
    ZelViewDesc desc = {
        .resource = data.resource, .format = data.format, .aspect = data.aspect, .viewType = data.viewType};

    if (ObjectType() == ZelObjectType::BufferView) {
        InitBaseBufferViewInfo(data, desc);
        HwCreateBufferHandle(desc);
        return ZelSuccess;
    }

    InitBaseImageViewInfo(data, desc);
    if (m_usage & TextureUses) HwCreateTextureHandle(desc);
    if (m_usage & ZelBindStorageImage) HwCreateImageHandle(desc);
    if (m_usage & ZelBindColorTarget) {
        HwCreateColorTargetHandle(desc);
    } else if (m_usage & ZelBindDepthStencilTarget) {
        HwCreateDepthStencilTargetHandle(desc);
    }
    return ZelSuccess;
}

void ZelView::Destroy(const ZelAllocatorStack* allocator)
{
    HwDestroy(allocator);
    ZelNonDispatchableObject::Destroy(allocator);
}

// Vulkan counts the faces of a cube view, the hardware its cubes.
void ZelView::OverwriteCreateData(CreateData& data)
{
    if (IsAnyOf(data.viewType, ZelImageViewType::Cube, ZelImageViewType::CubeArray))
        data.layerCount /= ZelCubeFaceCount;
}

void ZelView::InitBaseImageViewInfo(const CreateData& data, ZelViewDesc& desc)
{
    if (data.viewType <= ZelImageViewType::CubeArray) {
        desc.baseMip = data.baseMip;
        desc.mipCount = data.mipCount;
        desc.minLod = data.minLod;
        if (data.viewType == ZelImageViewType::Tex3D) {
            desc.baseSlice = data.baseLayer;
            desc.depth = data.resource->SubResource(data.baseMip).depth;
        } else {
            desc.baseLayer = data.baseLayer;
            desc.layerCount = data.layerCount;
        }
    }
    desc.flags = GetField<0, 1>(data.flags);
    desc.swizzle = data.swizzle;
    if (data.conversion) desc.conversion = data.conversion->Parameters();
    DescribePlane(desc);

    const _ZPXPIXELFORMAT imageFormat = data.resource->Format();
    if (ZpxIsCompressed(imageFormat) && !ZpxIsCompressed(data.format)) {
        const ZelRect blocks =
            ZelFormatUtils::CompressedRect(imageFormat, {.width = desc.width, .height = desc.height});
        desc.width = blocks.width;
        desc.height = blocks.height;
    }
}

void ZelView::InitBaseBufferViewInfo(const CreateData& data, ZelViewDesc& desc)
{
    desc.bufferOffset = data.bufferOffset;
    desc.bufferRange = data.bufferRange;
    DescribePlane(desc);
}

ZelImageViewType ZelView::GetViewTypeFromResDim(ZelResDimension dimension)
{
    switch (dimension) {
    case ZelResDimension2D:
    case ZelResDimension2DMultisample: return ZelImageViewType::Tex2D;
    case ZelResDimension3D: return ZelImageViewType::Tex3D;
    case ZelResDimension1DArray: return ZelImageViewType::Tex1DArray;
    case ZelResDimension2DArray:
    case ZelResDimension2DMultisampleArray: return ZelImageViewType::Tex2DArray;
    case ZelResDimensionCube: return ZelImageViewType::Cube;
    case ZelResDimensionCubeArray: return ZelImageViewType::CubeArray;
    default: return ZelImageViewType::Tex1D;
    }
}
