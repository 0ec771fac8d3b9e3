#include "backend/state/resources/view.h"

#include "backend/state/formats/format_utils.h"
#include "backend/state/resources/resource.h"
#include "backend/state/resources/sampler.h"
#include "device/device.h"
#include "platform/settings/settings.h"

#include <numeric>

namespace {

// In word 2 of a texel buffer, whose word 1 is one element count instead of a width and a height.
constexpr uint32_t TexelBufferWord2Bit4 = Bit(4);

uint32_t ConvertToTavTextureNumSamples(uint32_t samples) { return samples <= 8 ? TavSampleCode(samples) : 0; }

TavTileCode ConvertToTavTextureTileMode(ZelTileMode mode)
{
    return mode == ZelTileModeTiled ? TavTileCode::Macrotiled : TavTileCode::Linear;
}

TavSelect ConvertToTavTextureSwizzle(ZelTextureSwizzle swizzle, TavSelect identity)
{
    switch (swizzle) {
    case ZelTextureSwizzle::Identity: return identity;
    case ZelTextureSwizzle::One: return TavSelect::One;
    case ZelTextureSwizzle::R: return TavSelect::X;
    case ZelTextureSwizzle::G: return TavSelect::Y;
    case ZelTextureSwizzle::B: return TavSelect::Z;
    case ZelTextureSwizzle::A: return TavSelect::W;
    default: return TavSelect::Zero;
    }
}

TavTextureType ConvertToTavTextureType(ZelImageViewType type)
{
    switch (type) {
    case ZelImageViewType::Tex2D:
    case ZelImageViewType::Tex2DArray: return TavTextureType::Texture2D;
    case ZelImageViewType::Tex3D: return TavTextureType::Texture3D;
    case ZelImageViewType::Cube:
    case ZelImageViewType::CubeArray: return TavTextureType::Cube;
    default: return TavTextureType::Texture1D;
    }
}

uint32_t LimitExtent(uint32_t extent, const ZelSettings& settings)
{
    return settings.TexelBufferElementLimit != 0 ? std::min(extent, settings.TexelBufferElementLimit) : extent;
}

TavTexMemObj PackTexture(const TavTextureDescriptor& texture)
{
    TavTexMemObj words;
    std::copy_n(texture.Words().begin(), words.size(), words.begin());
    return words;
}

TPL1_TP_TEXMEM_OBJ_0 TextureFormatWord(_ZPXPIXELFORMAT format, const ZelResource& resource, const ZelSettings& settings)
{
    return {.srgb = ZpxIsSrgb(format),
            .sampleCode = ConvertToTavTextureNumSamples(resource.SampleCount()),
            .format = TavZpxFormatToTpFormat(format, settings.TpFormatVariant),
            .swap = TavTextureSwap(format)};
}

void SetTextureExtent(TavTextureDescriptor& texture, const ZelViewDesc& desc, const ZelSettings& settings)
{
    // A view of one chroma plane has that plane's extent.
    const ZpxPlaneShift shift =
        ZpxIsMultiPlanar(desc.format) ? ZpxPlaneShift{} : ZpxPlaneSubsampling(desc.resource->Format(), desc.plane);
    texture.width = LimitExtent(desc.width >> shift.x, settings);
    texture.height = LimitExtent(desc.height >> shift.y, settings);
    texture.depth = LimitExtent(desc.viewType == ZelImageViewType::Tex3D ? desc.depth : desc.layerCount, settings);
}

// A compressed plane is addressed by its flags, which lie in front of it.
void SetTexturePlanes(TavTextureDescriptor& texture, const ZelViewDesc& desc)
{
    const ZelResource& resource = *desc.resource;
    const ZelSubResource& level = resource.SubResource(desc.baseMip);
    texture.flagBuffer = level.planes[desc.plane].flagSize != 0;

    const uint32_t planeCount = std::min(ZpxPlaneCount(desc.format), ZelMaxPlanes - desc.plane);
    for (uint32_t i = 0; i < planeCount; i++) {
        texture.planeAddresses[i] =
            texture.flagBuffer ? resource.HwFlagBufferGpuAddr(desc.baseMip, desc.plane + i, desc.FirstLayerOrSlice())
                               : resource.PlaneGpuAddress(desc.baseMip, desc.plane + i, desc.FirstLayerOrSlice());
    }

    if (desc.conversion && ZpxIsMultiPlanar(desc.format)) {
        texture.word0.chromaMidpointX = desc.conversion->xChromaOffset == VK_CHROMA_LOCATION_MIDPOINT;
        texture.word0.chromaMidpointY = desc.conversion->yChromaOffset == VK_CHROMA_LOCATION_MIDPOINT;
        texture.plane1Pitch = level.planes[1].rowPitch;
    } else {
        texture.word0.lastMip = desc.mipCount - 1;
    }
}

uint32_t StorageDepth(const ZelViewDesc& desc)
{
    switch (desc.viewType) {
    case ZelImageViewType::Tex2D: return 1;
    case ZelImageViewType::Tex3D: return desc.depth;
    case ZelImageViewType::Cube: return ZelCubeFaceCount;
    case ZelImageViewType::Tex2DArray: return desc.layerCount;
    case ZelImageViewType::CubeArray: return ZelCubeFaceCount * desc.layerCount;
    default: return 0;
    }
}

TavImageDesc StorageDesc(_ZPXPIXELFORMAT format, uint32_t bytesPerTexel, uint64_t gpuAddress)
{
    return {.bytesPerTexel = bytesPerTexel,
            .bytesPerTexel8 = static_cast<uint8_t>(bytesPerTexel),
            .format = TavZpxFormatToRbColorFormat(format, true),
            .gpuAddress = gpuAddress};
}

void DescribeTarget(ZelRenderTargetView& target, const ZelViewDesc& desc, uint32_t plane)
{
    const ZelResource& resource = *desc.resource;
    target.resource = desc.resource;
    target.mipLevel = desc.baseMip;
    target.baseLayer = desc.baseLayer;
    target.firstLayer = desc.FirstLayerOrSlice();
    target.width = desc.width;
    target.height = desc.height;
    target.format = desc.format;
    target.bytesPerElement = ZpxBytesPerElement(desc.format);
    target.sampleCount = resource.SampleCount();
    target.gpuAddress = resource.PlaneGpuAddress(desc.baseMip, plane, target.firstLayer);
    if (resource.SubResource(desc.baseMip).hasFlagBuffer)
        target.flagGpuAddress = resource.HwFlagBufferGpuAddr(desc.baseMip, plane, target.firstLayer);
}

void DescribeLrz(TavDepthStencilViewDesc& target)
{
    const TavLrzBufferDesc* lrz = AsTav(*target.resource).LrzBuffer(target.mipLevel);
    if (!lrz) return;

    target.hasLrz = true;
    target.lrzGpuAddress = target.resource->GpuAddress(lrz->offset + uint64_t{lrz->layerStride} * target.firstLayer);
    target.lrzLayerStride = lrz->layerStride;
    target.regs.lrz = {.address = target.lrzGpuAddress,
                       .pitch = lrz->pitch,
                       .auxiliaryAddress = target.resource->GpuAddress(lrz->auxiliaryOffset)};
}

void DescribeSeparateStencil(TavDepthStencilViewDesc& target)
{
    const uint32_t planeIndex = target.resource->AspectPlane(ZelAspectStencil);
    const ZelSubResourcePlane& plane = target.resource->SubResource(target.mipLevel).planes[planeIndex];

    target.stencilGpuAddress = target.resource->PlaneGpuAddress(target.mipLevel, planeIndex, target.firstLayer);
    target.stencilLayerStride = plane.slicePitch;
    target.regs.stencil = {
        .enable = true, .address = target.stencilGpuAddress, .pitch = plane.rowPitch, .slicePitch = plane.slicePitch};
}

} // namespace

void TavColorTargetRegs::SetFormat(_ZPXPIXELFORMAT format, bool variant, TavTileCode tile)
{
    buffer.info = {.format = TavZpxFormatToRbColorFormat(format, variant),
                   .tile = tile,
                   .swap = TavColorSwap(format),
                   .srgb = ZpxIsSrgb(format)};
}

ZelResult TavView::HwCreateTextureHandle(const ZelViewDesc& desc)
{
    TavTexMemObj& words = m_texture.emplace();
    if (!desc.resource) return ZelSuccess;

    const TavResource& resource = AsTav(*desc.resource);
    const ZelSettings& settings = Device()->Settings();
    const bool packedStencil = desc.format == ZPX_FORMAT_D24_UNORM_S8_UINT && desc.aspect == ZelAspectStencil;
    const _ZPXPIXELFORMAT format = packedStencil ? ZPX_FORMAT_X24_S8_UINT : desc.format;
    const float lodClamp = std::max(desc.minLod - static_cast<float>(desc.baseMip), 0.0f);

    // The layer stride takes 20 bits of pages in a view's descriptor, and a blit's larger strides more.
    static_assert(std::is_same_v<decltype(ZelViewDesc::slicePitch), uint32_t>);
    TavTextureDescriptor texture = {
        .word0 = TextureFormatWord(format, resource, settings),
        .minLineOffset = resource.MinLineOffset(),
        .pitch = desc.rowPitch,
        .type = ConvertToTavTextureType(desc.viewType),
        .layerStride = desc.slicePitch,
        .minSlicePages = resource.Min3dSlicePages(),
        .tiledTail = !resource.Flags().linearTail,
        .minLodClamp = TavLod(lodClamp),
        .clampExceedsMips = lodClamp > static_cast<float>(desc.mipCount - 1),
    };
    texture.word0.tile = ConvertToTavTextureTileMode(resource.SubResource(desc.baseMip).tileMode);
    const ZelComponentMapping& swizzle = desc.conversion ? desc.conversion->swizzle : desc.swizzle;
    std::transform(swizzle.begin(), swizzle.end(), TavIdentitySwizzle.begin(), texture.word0.swizzle.begin(),
                   ConvertToTavTextureSwizzle);
    SetTextureExtent(texture, desc, settings);
    SetTexturePlanes(texture, desc);

    words = PackTexture(texture);
    TavFormatUtils::TpSwizzle(format, words[0]);
    return ZelSuccess;
}

ZelResult TavView::HwCreateImageHandle(const ZelViewDesc& desc)
{
    TavImageDesc& image = m_image.emplace();
    if (desc.viewType > ZelImageViewType::CubeArray) return ZelErrorOutOfHostMemory;

    const auto& bits = ZpxGetFormatInfo(desc.format).componentBits;
    const ZelSubResourcePlane& plane = desc.resource->SubResource(desc.baseMip).planes[desc.plane];
    image = StorageDesc(desc.format, std::accumulate(bits.begin(), bits.end(), 0u) / 8, desc.gpuAddress);
    image.offset = plane.offset + uint64_t{plane.slicePitch} * desc.baseLayer;
    image.width = static_cast<uint16_t>(desc.width);
    image.depth = static_cast<uint16_t>(StorageDepth(desc));

    if (IsAnyOf(desc.viewType, ZelImageViewType::Tex1D, ZelImageViewType::Tex1DArray)) {
        // The layers are the rows.
        image.pitch = desc.slicePitch;
        image.height = static_cast<uint16_t>(desc.viewType == ZelImageViewType::Tex1D ? 1 : desc.layerCount);
    } else {
        image.pitch = desc.rowPitch;
        image.layerStride = desc.slicePitch;
        image.height = static_cast<uint16_t>(desc.height);
    }
    return ZelSuccess;
}

// A plane's slice pitches take at most 26 bits of 64-byte units in the target registers, whose wider fields serve the
// blit library's larger strides.
static_assert(std::is_same_v<decltype(ZelSubResourcePlane::slicePitch), uint32_t>);
static_assert(std::is_same_v<decltype(ZelSubResourcePlane::flagSlicePitch), uint32_t>);

ZelResult TavView::HwCreateColorTargetHandle(const ZelViewDesc& desc)
{
    TavColorViewDesc& target = m_color.emplace();
    SetRenderTargetView(&target);
    if (!desc.resource) return ZelSuccess;

    DescribeTarget(target, desc, desc.plane);
    const ZelSubResource& level = desc.resource->SubResource(desc.baseMip);
    const ZelSubResourcePlane& plane = level.planes[desc.plane];

    TavColorTargetRegs& regs = target.regs;
    regs.SetFormat(desc.format, Device()->Settings().TpFormatVariant, ConvertToTavTextureTileMode(level.tileMode));
    regs.buffer.address = target.gpuAddress;
    regs.buffer.pitch = plane.rowPitch;
    regs.buffer.slicePitch = plane.slicePitch;
    regs.flag = {.address = target.flagGpuAddress, .pitch = plane.flagPitch, .slicePitch = plane.flagSlicePitch};
    return ZelSuccess;
}

ZelResult TavView::HwCreateDepthStencilTargetHandle(const ZelViewDesc& desc)
{
    TavDepthStencilViewDesc& target = m_depthStencil.emplace();
    target.kind = ZelRenderTargetKind::DepthStencil;
    SetRenderTargetView(&target);
    if (!desc.resource) return ZelSuccess;

    // An attachment has all of its format's aspects, whichever the view names.
    DescribeTarget(target, desc, 0);
    const ZelSubResourcePlane& plane = desc.resource->SubResource(desc.baseMip).planes[0];

    TavDepthStencilTargetRegs& regs = target.regs;
    regs.depth.format = TavDepthFormatOf(desc.format);
    if (regs.depth.format != TavDepthFormat::None) {
        regs.depth.address = target.gpuAddress;
        regs.depth.pitch = plane.rowPitch;
        regs.depth.slicePitch = plane.slicePitch;
        DescribeLrz(target);
    }
    if (regs.depth.format == TavDepthFormat::D32 && ZpxHasStencil(desc.format)) DescribeSeparateStencil(target);
    regs.flag = {.address = target.flagGpuAddress, .pitch = plane.flagPitch, .slicePitch = plane.flagSlicePitch};
    return ZelSuccess;
}

ZelResult TavView::HwCreateBufferHandle(const ZelViewDesc& desc)
{
    if (!desc.resource) return ZelErrorInitializationFailed;

    const uint64_t address = desc.resource->GpuAddress(desc.bufferOffset);
    const uint32_t elementSize = ZpxBytesPerElement(desc.format);
    const uint32_t elementCount = Low32(desc.bufferRange / elementSize);

    if (Usage() & ZelBindUniformBuffer) m_buffer.uniform = {.gpuAddress = address, .range = desc.bufferRange};
    if (Usage() & ZelBindStorageBuffer) {
        m_buffer.storage = StorageDesc(desc.format, elementSize, address);
        m_buffer.storage.pitch = elementSize;
        m_buffer.storage.SetBufferLength(elementCount);
    }
    if (Usage() & ZelBindSampled) {
        const ZelSettings& settings = Device()->Settings();
        m_buffer.texture = PackTexture({.word0 = TextureFormatWord(desc.format, *desc.resource, settings),
                                        .type = TavTextureType::Buffer,
                                        .planeAddresses = {address}});
        m_buffer.texture[1] = LimitExtent(elementCount, settings);
        m_buffer.texture[2] |= TexelBufferWord2Bit4;
    }
    return ZelSuccess;
}
