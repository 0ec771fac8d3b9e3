#include "core/objects/resources/resource.h"

#include "core/objects/formats/format_utils.h"
#include "core/objects/resources/resource_address.h"
#include "core/objects/resources/surface_metadata.h"
#include "device/device.h"
#include "device/gpu_adapter.h"
#include "device/hw_factory.h"
#include "device/memory/mem_obj.h"
#include "device/wsi_android_utils.h"
#include "platform/debug_output.h"

namespace {

ZelResourceFlags FlagsOf(ZelResourceCreateFlags flags)
{
    const auto has = [flags](ZelResourceCreateFlags flag) { return (flags & flag) != 0; };
    return {
        .sparseBinding = has(ZelResourceCreateSparseBinding),
        .sparseResidency = has(ZelResourceCreateSparseResidency),
        .alias = has(ZelResourceCreateAlias),
        .sparseAliased = has(ZelResourceCreateSparseAliased),
        .mutableFormat = has(ZelResourceCreateMutableFormat),
        .blockTexelView = has(ZelResourceCreateBlockTexelView),
        .extendedUsage = has(ZelResourceCreateExtendedUsage),
    };
}

uint32_t OrdinaryMemoryTypes(bool tiled, ZelResourceBindFlags bindFlags)
{
    if (tiled) return Bit(ZelMemoryTypeLocal);

    // Memory that needs explicit cache maintenance is offered only for reading results back.
    const bool readBack = (bindFlags & (ZelBindTransferSrc | ZelBindTransferDst)) == ZelBindTransferDst;
    return Bit(ZelMemoryTypeLocal) | Bit(ZelMemoryTypeCachedCoherent) | (readBack ? Bit(ZelMemoryTypeCached) : 0);
}

} // namespace

ZelResource::ZelResource(const CreateData& data)
    : ZelNonDispatchableObject(data.objectType, data.allocator, data.scope, data.device),
      m_flags(FlagsOf(data.createFlags)), m_bindFlags(data.bindFlags), m_externalKind(data.externalKind),
      m_dimension(data.dimension), m_format(data.format), m_sampleCount(data.sampleCount),
      m_layerCount(data.layerCount), m_tiled(data.tileMode != ZelTileModeLinear)
{
}

ZelResource::~ZelResource() = default;

ZelResult ZelResource::Create(CreateData& data)
{
    return ZelInitObject(data.device->Factory()->HwCreateResource(data), data);
}

ZelResult ZelResource::Init(const CreateData& data)
{
    ZEL_TRY(BaseResourceInit(data));
    if (data.memory) {
        data.memory->IncrementRefCount();
        m_bindings[0] = {data.memory, data.memoryOffset};
        return ZelSuccess;
    }
    return data.createFlags & ZelResourceCreateMemory ? AllocateMemory(data) : ZelSuccess;
}

void ZelResource::Destroy(const ZelAllocatorStack* allocator)
{
    ZEL_DBG_MSG(ZelDebugGroupError, "Resource destroyed:");
    ZEL_DBG_MSG(ZelDebugGroupError, "Device: %p Resource %p", Device(), this);

    HwDestroy(allocator);
    for (Binding& binding : m_bindings)
        ZelDrop(binding.memory, allocator);
    ZelNonDispatchableObject::Destroy(allocator);
}

ZelResult ZelResource::BaseResourceInit(const CreateData& data)
{
    if (data.createFlags & ZelResourceCreateDisjoint) m_bindingCount = FormatUtils().GetPlaneCount(m_format);

    ZEL_TRY(m_levels.Allocate(Allocator(), Scope(), std::max(data.mipCount, 1u)));
    if (m_externalKind == ZelExternalMemoryKind::OpaqueFd) {
        if (MipCount() > surface_metadata::MaxLevels) return ZelErrorFormatNotSupported;
        ZEL_TRY(m_metadata.Allocate(Allocator(), Scope(), 1));
    }

    ZEL_TRY(InitFirstLevel(data));
    ZEL_TRY(HwInit());
    m_flags.compressed = m_levels[0].hasFlagBuffer;
    const ZelResult result = InitMemoryRequirements(data.memoryKind);

    ZEL_DBG_MSG(ZelDebugGroupError, "Resource creation:");
    ZEL_DBG_MSG(ZelDebugGroupError, "Device: %p Resource: %p BindFlags: 0x%x", Device(), this, m_bindFlags);
    ZEL_DBG_MSG(ZelDebugGroupError, "Resource info: width = %d, height = %d, depth = %d", m_levels[0].width,
                m_levels[0].height, m_levels[0].depth);
    ZEL_DBG_MSG(ZelDebugGroupError, "mips = %d, numSamples = %d", MipCount(), m_sampleCount);
    return result;
}

ZelResult ZelResource::InitFirstLevel(const CreateData& data)
{
    ZelSubResource& level = m_levels[0];
    if (m_externalKind != ZelExternalMemoryKind::NativeBuffer) {
        level.width = data.width;
        level.height = data.height;
        level.depth = m_dimension == ZelResDimension3D ? data.depth : data.layerCount;
        level.tileMode = data.tileMode;
        return ZelSuccess;
    }

    const ZelNativeBufferInfo& native = *data.nativeBuffer;
    const ZelResult result = Device()->Adapter()->AndroidUtils().FillVkNativeSubResourceInfo(
        FormatUtils(), native.buffer, {native.crop.width, native.crop.height}, level);
    if (level.hasFlagBuffer) DescribeExternalFlagBuffer(0, 0);

    // A missing handle is for the memory object to report.
    return ZelWsiAndroidUtils::GetVkBufferPrivateHandle(native.buffer) ? result : ZelSuccess;
}

// An Android buffer says where its pixels are, but not where the flags in front of them start.
void ZelResource::DescribeExternalFlagBuffer(uint32_t planeIndex, uint64_t flagOffset)
{
    ZelSubResourcePlane& plane = m_levels[0].planes[planeIndex];
    const uint64_t pixelOffset = std::exchange(plane.offset, flagOffset);
    HwInitFlagBufferDesc(m_levels[0], planeIndex);
    plane.offset = pixelOffset;
}

ZelResult ZelResource::InitMemoryRequirements(ZelMemKind memoryKind)
{
    if (memoryKind == ZelMemKind::Virtual) InitSparseRequirements();
    if (memoryKind != ZelMemKind::SizeOnly) return ZelSuccess;
    if (m_externalKind != ZelExternalMemoryKind::None) return InitExternalRequirements();

    for (ZelMemoryRequirements& requirements : std::span(m_requirements).first(m_bindingCount)) {
        requirements.memoryTypeBits |= OrdinaryMemoryTypes(m_tiled, m_bindFlags);
        requirements.size = AlignUp(requirements.size, requirements.alignment);
    }
    return ZelSuccess;
}

ZelResult ZelResource::InitExternalRequirements()
{
    ZelMemoryRequirements& requirements = m_requirements[0];
    requirements.memoryTypeBits |= Bit(ZelMemoryTypeExternal) | (m_tiled ? 0 : Bit(ZelMemoryTypeExternalCoherent));

    switch (m_externalKind) {
    case ZelExternalMemoryKind::OpaqueFd:
        requirements.size = AlignUp(requirements.size, requirements.alignment) + sizeof(surface_metadata);
        return ExportSurfaceMetadata();
    case ZelExternalMemoryKind::NativeBuffer:
        requirements.size = m_levels[0].size;
        requirements.alignment = 1;
        return ZelSuccess;
    default: return ZelSuccess; // a hardware buffer's size is known only when it is bound
    }
}

ZelResult ZelResource::AllocateMemory(const CreateData& data)
{
    ZelMemObjCreateData memory = {
        .device = Device(),
        .allocator = Allocator(),
        .scope = Scope(),
        .flags = {.kind = data.memoryKind, .krnFlagBit36 = m_flags.sparseResidency, .hostVisible = m_tiled},
        .ownerType = ObjectType(),
    };
    if (m_externalKind == ZelExternalMemoryKind::NativeBuffer) {
        memory.flags.kind = ZelMemKind::External;
        memory.flags.externalKind = ZelExternalMemKind::NativeBuffer;
        memory.nativeBuffer = data.nativeBuffer->buffer;
    }

    for (uint32_t i = 0; i < m_bindingCount; i++) {
        memory.size = m_requirements[i].size;
        memory.alignment = memory.granule = Low32(m_requirements[i].alignment);
        ZEL_TRY(ZelCreate(m_bindings[i].memory, memory));
    }
    if (GpuAddress() != 0) HwInitializeMemory();
    return ZelSuccess;
}

ZelResult ZelResource::BindObjectMemory(uint32_t binding, ZelMemObj* memory, uint64_t offset)
{
    ZEL_TRY(MemObj(binding)->BindObjectMemory(memory, offset));

    // A resource that could be shared may still be bound to memory that is not, and that has no metadata block.
    const bool fdBacked =
        memory->Kind() == ZelMemKind::External && memory->Flags().externalKind == ZelExternalMemKind::Fd;
    if (m_externalKind == ZelExternalMemoryKind::OpaqueFd && fdBacked) ZEL_TRY(ImportSurfaceMetadata(*memory, offset));
    if (m_externalKind == ZelExternalMemoryKind::HardwareBuffer) ZEL_TRY(AdoptHardwareBuffer(*memory));

    HwInitializeMemory();
    return ZelSuccess;
}

ZelResult ZelResource::AdoptHardwareBuffer(const ZelMemObj& memory)
{
    ZelSubResource& level = m_levels[0];
    const ZelResult result =
        Device()->Adapter()->AndroidUtils().FillAHardwareSubResourceInfo(FormatUtils(), memory.HardwareBuffer(), level);

    uint64_t flagOffset = 0;
    for (uint32_t plane = 0; level.hasFlagBuffer && plane < level.planeCount; plane++) {
        DescribeExternalFlagBuffer(plane, flagOffset);
        flagOffset += level.planes[plane].slicePitch; // which now includes the flags
    }

    m_requirements[0].size = memory.Size();
    m_requirements[0].alignment = memory.Alignment();
    m_flags.compressed = level.hasFlagBuffer;
    return result;
}

ZelResource* ZelResource::CreateTextureViewOfBuffer(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope,
                                                    const ZelResource& buffer, uint32_t mipLevel, const ZelBox& layout,
                                                    uint64_t bufferOffset, ZelImageAspectFlags aspect) const
{
    // In a buffer the stencil of a combined format is packed on its own.
    const bool stencil = aspect == ZelAspectStencil && ZpxHasDepth(m_format) && ZpxHasStencil(m_format);
    const _ZPXPIXELFORMAT format = stencil ? ZPX_FORMAT_S8_UINT : FormatUtils().GetAspectFormat(aspect, m_format);
    const ZelExtent3D extent = PlaneExtent(mipLevel, AspectPlane(aspect));

    CreateData data = {
        .device = Device(),
        .allocator = allocator,
        .scope = scope,
        .objectType = ZelObjectType::Internal,
        .width = extent.width,
        .height = extent.height,
        .depth = m_dimension == ZelResDimension3D ? extent.depth : 1,
        .sampleCount = m_sampleCount,
        .layerCount = m_layerCount,
        .dimension = m_dimension,
        .format = format,
        .memory = buffer.MemObj(),
        .memoryOffset = buffer.MemOffset() + bufferOffset,
    };
    if (Create(data) != ZelSuccess) return nullptr;

    ZelSubResource& level = data.result->m_levels[0];
    for (uint32_t i = 0; i < level.planeCount; i++) {
        ZelSubResourcePlane& plane = level.planes[i];
        plane.width = layout.width;
        plane.height = layout.height;
        plane.bytesPerElement = ZpxPlaneBytesPerElement(format, i);
        plane.rowPitch = plane.width * plane.bytesPerElement;
        plane.slicePitch = plane.rowPitch * plane.height;
    }
    return data.result;
}

const ZelFormatUtils& ZelResource::FormatUtils() const { return Device()->Adapter()->FormatUtils(); }

uint32_t ZelResource::AspectPlane(ZelImageAspectFlags aspect) const
{
    return FormatUtils().GetAspectPlane(aspect, m_format);
}

uint32_t ZelResource::AspectBinding(ZelImageAspectFlags aspect) const
{
    return m_levels[0].planes[AspectPlane(aspect)].memoryIndex;
}

ZelExtent3D ZelResource::PlaneExtent(uint32_t mipLevel, uint32_t plane) const
{
    const ZelSubResource& level = m_levels[mipLevel];
    const ZpxPlaneShift shift = ZpxPlaneSubsampling(m_format, plane);
    return {level.width >> shift.x, level.height >> shift.y, level.depth};
}

uint64_t ZelResource::GpuAddress(uint64_t offset, uint32_t binding) const
{
    return ResourceGpuAddress(*this, offset, binding);
}

uint64_t ZelResource::PlaneGpuAddress(uint32_t mipLevel, uint32_t planeIndex, uint32_t layer) const
{
    const ZelSubResourcePlane& plane = m_levels[mipLevel].planes[planeIndex];
    return GpuAddress(plane.offset + uint64_t{plane.slicePitch} * layer, plane.memoryIndex);
}
