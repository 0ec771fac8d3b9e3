// What may be done with each format, as Vulkan's format and image-format queries report it.
#include "core/objects/formats/format_utils.h"

#include "common/format_table.h"
#include "device/gpu_adapter.h"
#include "platform/settings/settings.h"

namespace {

enum Capability : uint32_t {
    // The backend's answers replace these under FormatCapsFromHw.
    Sample = 0x1,
    Filter = 0x2,
    AskFilter = 0x4, // filterable if the backend says so
    Color = 0x8,
    Blend = 0x10,
    Vertex = 0x20,
    Depth = 0x40,
    Stencil = 0x80,

    Uniform = 0x100,
    Storage = 0x200,
    Atomic = 0x400,
    Convert = 0x800, // takes a YCbCr conversion if the backend can sample it
    Disjoint = 0x1000,
};

constexpr ZpxFormatRow<uint32_t> Rows[] = {
    {ZPX_FORMAT_R32G32B32A32_FLOAT, Sample | Color | Vertex | Uniform | Storage},
    {ZPX_FORMAT_R32G32B32A32_UINT, Sample | Color | Vertex | Uniform | Storage},
    {ZPX_FORMAT_R32G32B32A32_SINT, Sample | Color | Vertex | Uniform | Storage},
    {ZPX_FORMAT_R32G32B32_FLOAT, Vertex},
    {ZPX_FORMAT_R32G32B32_UINT, Vertex},
    {ZPX_FORMAT_R32G32B32_SINT, Vertex},
    {ZPX_FORMAT_R16G16B16A16_FLOAT, Sample | Filter | Color | Blend | Vertex | Uniform | Storage},
    {ZPX_FORMAT_R16G16B16A16_UNORM, Vertex},
    {ZPX_FORMAT_R16G16B16A16_UINT, Sample | Color | Vertex | Uniform | Storage},
    {ZPX_FORMAT_R16G16B16A16_SNORM, Vertex},
    {ZPX_FORMAT_R16G16B16A16_SINT, Sample | Color | Vertex | Uniform | Storage},
    {ZPX_FORMAT_R32G32_FLOAT, Sample | Color | Vertex | Uniform | Storage},
    {ZPX_FORMAT_R32G32_UINT, Sample | Color | Vertex | Uniform | Storage},
    {ZPX_FORMAT_R32G32_SINT, Sample | Color | Vertex | Uniform | Storage},
    {ZPX_FORMAT_R10G10B10A2_UNORM, Sample | Filter | Color | Blend | Vertex | Uniform},
    {ZPX_FORMAT_R10G10B10A2_UINT, Sample | Color | Uniform},
    {ZPX_FORMAT_R11G11B10_FLOAT, Sample | Filter | Uniform},
    {ZPX_FORMAT_R8G8B8A8_UNORM, Sample | Filter | Color | Blend | Vertex | Uniform | Storage | Convert},
    {ZPX_FORMAT_R8G8B8A8_UNORM_SRGB, Sample | Filter | Color | Blend},
    {ZPX_FORMAT_R8G8B8A8_UINT, Sample | Color | Vertex | Uniform | Storage},
    {ZPX_FORMAT_R8G8B8A8_SNORM, Sample | Filter | Vertex | Uniform | Storage},
    {ZPX_FORMAT_R8G8B8A8_SINT, Sample | Color | Vertex | Uniform | Storage},
    {ZPX_FORMAT_R16G16_FLOAT, Sample | Filter | Color | Blend | Vertex | Uniform},
    {ZPX_FORMAT_R16G16_UNORM, Vertex},
    {ZPX_FORMAT_R16G16_UINT, Sample | Color | Vertex | Uniform},
    {ZPX_FORMAT_R16G16_SNORM, Vertex},
    {ZPX_FORMAT_R16G16_SINT, Sample | Color | Vertex | Uniform},
    {ZPX_FORMAT_D32_FLOAT, Sample},
    {ZPX_FORMAT_R32_FLOAT, Sample | Color | Vertex | Uniform | Storage},
    {ZPX_FORMAT_R32_UINT, Sample | Color | Vertex | Uniform | Storage | Atomic},
    {ZPX_FORMAT_R32_SINT, Sample | Color | Vertex | Uniform | Storage | Atomic},
    {ZPX_FORMAT_D24_UNORM_S8_UINT, Sample | AskFilter | Depth | Stencil},
    {ZPX_FORMAT_R8G8_UNORM, Sample | Filter | Color | Blend | Vertex | Uniform},
    {ZPX_FORMAT_R8G8_UINT, Sample | Color | Vertex | Uniform},
    {ZPX_FORMAT_R8G8_SNORM, Sample | Filter | Vertex | Uniform},
    {ZPX_FORMAT_R8G8_SINT, Sample | Color | Vertex | Uniform},
    {ZPX_FORMAT_R16_FLOAT, Sample | Filter | Color | Blend | Vertex | Uniform},
    {ZPX_FORMAT_D16_UNORM, Sample | Depth},
    {ZPX_FORMAT_R16_UNORM, Vertex},
    {ZPX_FORMAT_R16_UINT, Sample | Color | Vertex | Uniform},
    {ZPX_FORMAT_R16_SNORM, Vertex},
    {ZPX_FORMAT_R16_SINT, Sample | Color | Vertex | Uniform},
    {ZPX_FORMAT_R8_UNORM, Sample | Filter | Color | Blend | Vertex | Uniform},
    {ZPX_FORMAT_R8_UINT, Sample | Color | Vertex | Uniform},
    {ZPX_FORMAT_R8_SNORM, Sample | Filter | Vertex | Uniform},
    {ZPX_FORMAT_R8_SINT, Sample | Color | Vertex | Uniform},
    {ZPX_FORMAT_R9G9B9E5_SHAREDEXP, Sample | Filter},
    {ZPX_FORMAT_B5G6R5_UNORM, Sample | Filter | Color | Blend},
    {ZPX_FORMAT_B5G5R5A1_UNORM, Sample | Filter | Color | Blend},
    {ZPX_FORMAT_B8G8R8A8_UNORM, Sample | Filter | Color | Blend | Vertex | Uniform},
    {ZPX_FORMAT_B8G8R8A8_UNORM_SRGB, Sample | Filter | Color | Blend},
    {ZPX_FORMAT_NV12, Sample | Filter | Convert | Disjoint},
    {ZPX_FORMAT_YUY2, Sample | Convert},
    {ZPX_FORMAT_X8_D24_UNORM_PACK32, Sample | AskFilter | Depth},
    {ZPX_FORMAT_ASTC_4x4_UNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_5x4_UNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_5x5_UNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_6x5_UNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_6x6_UNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_8x5_UNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_8x6_UNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_8x8_UNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_10x5_UNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_10x6_UNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_10x8_UNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_10x10_UNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_12x10_UNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_12x12_UNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_4x4_SRGB_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_5x4_SRGB_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_5x5_SRGB_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_6x5_SRGB_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_6x6_SRGB_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_8x5_SRGB_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_8x6_SRGB_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_8x8_SRGB_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_10x5_SRGB_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_10x6_SRGB_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_10x8_SRGB_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_10x10_SRGB_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_12x10_SRGB_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ASTC_12x12_SRGB_BLOCK, Sample | Filter},
    {ZPX_FORMAT_EAC_R11_UNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_EAC_R11_SNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_EAC_R11G11_UNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_EAC_R11G11_SNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ETC2_R8G8B8_SRGB_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK, Sample | Filter},
    {ZPX_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK, Sample | Filter},
    {ZPX_FORMAT_B8G8R8G8_422_UNORM, Sample | Convert},
    {ZPX_FORMAT_G8_B8_R8_3PLANE_420_UNORM, Sample | Filter | Convert | Disjoint},
    {ZPX_FORMAT_YV12, Sample | Filter | Convert | Disjoint},
    {ZPX_FORMAT_YCBCR_VENDOR, Sample | Convert},
    {ZPX_FORMAT_YCrCb_420_SP, Sample | Filter | Convert | Disjoint},
    {ZPX_FORMAT_B4G4R4A4_UNORM_PACK16, Sample | Filter},
};

constexpr ZpxFormatTable Capabilities(Rows);

bool Has(_ZPXPIXELFORMAT format, Capability capability) { return (Capabilities[format] & capability) != 0; }

constexpr uint32_t FlagsIf(bool condition, uint32_t flags) { return condition ? flags : 0; }

bool FeaturesAllowUsage(VkFormatFeatureFlags features, ZelResourceBindFlags bindFlags)
{
    const VkFormatFeatureFlags needed =
        FlagsIf(bindFlags & ZelBindSampled, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) |
        FlagsIf(bindFlags & ZelBindStorageImage, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) |
        FlagsIf(bindFlags & ZelBindColorTarget, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) |
        FlagsIf(bindFlags & ZelBindDepthStencilTarget, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT);
    return (features & needed) == needed;
}

bool SparseFlagsAllowed(const ZelSettings& settings, const ZelImageFormatPropertiesInfo& info)
{
    if (!(info.createFlags & ZelResourceCreateSparseBinding))
        return !(info.createFlags & ZelResourceCreateSparseAliased);
    if (info.type == ZelResDimension2D && !settings.FeatureSparseResidencyImage2D) return false;
    if (info.type == ZelResDimension3D && !settings.FeatureSparseResidencyImage3D) return false;
    return settings.FeatureSparseBinding;
}

ZelImageFormatProperties ExtentLimits(const VkPhysicalDeviceLimits& limits, const ZelImageFormatPropertiesInfo& info)
{
    ZelImageFormatProperties properties = {};
    properties.maxArrayLayers = limits.maxImageArrayLayers;
    if (info.type == ZelResDimension3D) {
        properties.maxExtent = {limits.maxImageDimension3D, limits.maxImageDimension3D, limits.maxImageDimension3D};
        properties.maxArrayLayers = 1;
    } else if (info.type == ZelResDimension2D) {
        properties.maxExtent = {limits.maxImageDimension2D, limits.maxImageDimension2D, 1};
    } else {
        properties.maxExtent = {limits.maxImageDimension1D, 1, 1};
    }
    properties.maxMipLevels = Log2Floor(properties.maxExtent.width) + 1;

    if (ZpxIsYCbCr(info.format)) properties.maxMipLevels = properties.maxArrayLayers = 1;
    return properties;
}

VkSampleCountFlags SampleCounts(const VkPhysicalDeviceLimits& limits, _ZPXPIXELFORMAT format,
                                ZelResourceBindFlags bindFlags)
{
    constexpr VkSampleCountFlags Unlimited = ~0u;
    constexpr ZelResourceBindFlags Reads = ZelBindTransferSrc | ZelBindSampled | ZelBindInputAttachment;
    constexpr ZelResourceBindFlags ColorWrites = ZelBindTransferDst | ZelBindColorTarget;
    constexpr ZelResourceBindFlags DepthStencilWrites = ZelBindTransferDst | ZelBindDepthStencilTarget;

    VkSampleCountFlags counts = Unlimited;
    const auto limit = [&](ZelResourceBindFlags uses, VkSampleCountFlags allowed) {
        if (bindFlags & uses) counts &= allowed;
    };

    limit(ZelBindStorageImage, limits.storageImageSampleCounts);
    if (ZpxIsInteger(format)) limit(Reads, limits.sampledImageIntegerSampleCounts);
    if (ZpxHasDepth(format)) {
        limit(DepthStencilWrites, limits.framebufferDepthSampleCounts);
        limit(Reads, limits.sampledImageDepthSampleCounts);
    }
    if (ZelFormatUtils::StoresStencil(format)) {
        limit(DepthStencilWrites, limits.framebufferStencilSampleCounts);
        limit(Reads, limits.sampledImageStencilSampleCounts);
    }
    if (!ZpxIsDepthOrStencil(format)) {
        limit(ColorWrites, limits.framebufferColorSampleCounts);
        limit(Reads, limits.sampledImageColorSampleCounts);
    }
    return counts == Unlimited ? VkSampleCountFlags{VK_SAMPLE_COUNT_1_BIT} : counts;
}

} // namespace

bool ZelFormatUtils::IsAstcLdrFormat(_ZPXPIXELFORMAT format)
{
    return ZpxIsInRange(format, ZPX_FORMAT_ASTC_4x4_UNORM_BLOCK, ZPX_FORMAT_ASTC_12x12_SRGB_BLOCK);
}

bool ZelFormatUtils::IsEtc2Format(_ZPXPIXELFORMAT format)
{
    return ZpxIsInRange(format, ZPX_FORMAT_EAC_R11_UNORM_BLOCK, ZPX_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK) &&
           format != ZPX_FORMAT_ETC_R8G8B8_UNORM_BLOCK;
}

bool ZelFormatUtils::IsStorageFormat(_ZPXPIXELFORMAT format, bool atomic)
{
    return Has(format, atomic ? Atomic : Storage);
}

bool ZelFormatUtils::IsUniformFormat(_ZPXPIXELFORMAT format) { return Has(format, Uniform); }

bool ZelFormatUtils::IsDisjointable(_ZPXPIXELFORMAT format) { return Has(format, Disjoint); }

bool ZelFormatUtils::IsYCbCrConvertable(_ZPXPIXELFORMAT format) const
{
    return Has(format, Convert) && HwIsSampleable(format);
}

uint32_t ZelFormatUtils::GetYCbCrBitDepth(_ZPXPIXELFORMAT format)
{
    if (format == ZPX_FORMAT_P010) return 10;
    return Has(format, Convert) ? 8 : 0;
}

bool ZelFormatUtils::IsFeatureFormatEnabled(const ZelSettings& settings, _ZPXPIXELFORMAT format) const
{
    if (IsAstcLdrFormat(format))
        return settings.FeatureTextureCompressionASTC_LDR || (settings.AstcUnormFormatsEnabled && !ZpxIsSrgb(format));
    return !IsEtc2Format(format) || settings.FeatureTextureCompressionETC2;
}

bool ZelFormatUtils::IsSampleable(const ZelSettings& settings, _ZPXPIXELFORMAT format, bool linearFilter) const
{
    if (!IsFeatureFormatEnabled(settings, format)) return false;
    if (settings.FormatCapsFromHw) return HwIsSampleable(format) && (!linearFilter || HwIsFilterable(format));
    if (!linearFilter) return Has(format, Sample);
    return Has(format, Filter) || (Has(format, AskFilter) && HwIsFilterable(format));
}

bool ZelFormatUtils::IsVertexFormat(const ZelSettings& settings, _ZPXPIXELFORMAT format) const
{
    return settings.FormatCapsFromHw ? HwIsVertexFormat(format) : Has(format, Vertex);
}

bool ZelFormatUtils::IsColorRenderable(const ZelSettings& settings, _ZPXPIXELFORMAT format) const
{
    return settings.FormatCapsFromHw ? HwIsColorRenderable(format) && !ZpxIsYCbCr(format) : Has(format, Color);
}

bool ZelFormatUtils::IsBlendable(const ZelSettings& settings, _ZPXPIXELFORMAT format) const
{
    return settings.FormatCapsFromHw ? HwIsBlendable(format) && !ZpxIsYCbCr(format) : Has(format, Blend);
}

bool ZelFormatUtils::IsDepthRenderable(const ZelSettings& settings, _ZPXPIXELFORMAT format) const
{
    return settings.FormatCapsFromHw ? HwIsDepthRenderable(format) : Has(format, Depth);
}

bool ZelFormatUtils::IsStencilRenderable(const ZelSettings& settings, _ZPXPIXELFORMAT format) const
{
    return settings.FormatCapsFromHw ? HwIsStencilRenderable(format) : Has(format, Stencil);
}

bool ZelFormatUtils::IsDepthOrStencilRenderable(const ZelSettings& settings, _ZPXPIXELFORMAT format) const
{
    return IsDepthRenderable(settings, format) || IsStencilRenderable(settings, format);
}

VkFormatFeatureFlags ZelFormatUtils::ImageFeatures(const ZelSettings& settings, _ZPXPIXELFORMAT format) const
{
    const bool sampled = IsSampleable(settings, format, false);
    const bool filtered = IsSampleable(settings, format, true);
    const bool color = IsColorRenderable(settings, format);
    const bool converted = IsYCbCrConvertable(format);
    const bool disjoint = IsDisjointable(format);
    const bool video = ZpxIsYCbCr(format);

    return FlagsIf(sampled, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) |
           FlagsIf(sampled, VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT) |
           FlagsIf(sampled && !video, VK_FORMAT_FEATURE_BLIT_SRC_BIT) |
           FlagsIf(filtered, VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) |
           FlagsIf(color, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) |
           FlagsIf(color && !video, VK_FORMAT_FEATURE_BLIT_DST_BIT) |
           FlagsIf(IsBlendable(settings, format), VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT) |
           FlagsIf(Has(format, Storage), VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) |
           FlagsIf(Has(format, Atomic), VK_FORMAT_FEATURE_STORAGE_IMAGE_ATOMIC_BIT) |
           FlagsIf(disjoint, VK_FORMAT_FEATURE_DISJOINT_BIT) |
           FlagsIf(converted, VK_FORMAT_FEATURE_MIDPOINT_CHROMA_SAMPLES_BIT) |
           FlagsIf(converted && filtered, VK_FORMAT_FEATURE_SAMPLED_IMAGE_YCBCR_CONVERSION_LINEAR_FILTER_BIT) |
           FlagsIf(converted && disjoint, VK_FORMAT_FEATURE_COSITED_CHROMA_SAMPLES_BIT);
}

ZelFormatProperties ZelFormatUtils::GetDeviceFormatProperties(const ZelSettings& settings, _ZPXPIXELFORMAT format) const
{
    const VkFormatFeatureFlags image = ImageFeatures(settings, format);
    const bool depthStencil = IsDepthOrStencilRenderable(settings, format);
    return {
        .linearTilingFeatures = FlagsIf(!depthStencil, image),
        .optimalTilingFeatures = image | FlagsIf(depthStencil, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT),
        .bufferFeatures = FlagsIf(Has(format, Uniform), VK_FORMAT_FEATURE_UNIFORM_TEXEL_BUFFER_BIT) |
                          FlagsIf(Has(format, Storage), VK_FORMAT_FEATURE_STORAGE_TEXEL_BUFFER_BIT) |
                          FlagsIf(Has(format, Atomic), VK_FORMAT_FEATURE_STORAGE_TEXEL_BUFFER_ATOMIC_BIT) |
                          FlagsIf(IsVertexFormat(settings, format), VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT),
    };
}

ZelResult ZelFormatUtils::ValidateImageFormatCombination(const ZelSettings& settings,
                                                         const ZelImageFormatPropertiesInfo& info) const
{
    const ZelFormatProperties properties = GetDeviceFormatProperties(settings, info.format);
    const VkFormatFeatureFlags features =
        info.tileMode == ZelTileModeLinear ? properties.linearTilingFeatures : properties.optimalTilingFeatures;

    const bool supported =
        (properties.linearTilingFeatures | properties.optimalTilingFeatures) != 0 &&
        ((info.createFlags & ZelResourceCreateExtendedUsage) || FeaturesAllowUsage(features, info.bindFlags)) &&
        (!(info.createFlags & ZelResourceCreateDisjoint) || (features & VK_FORMAT_FEATURE_DISJOINT_BIT)) &&
        IsFeatureFormatEnabled(settings, info.format) && (!ZpxIsYCbCr(info.format) || info.type == ZelResDimension2D) &&
        SparseFlagsAllowed(settings, info);
    return supported ? ZelSuccess : ZelErrorFormatNotSupported;
}

bool ZelFormatUtils::CanMultisample(const ZelSettings& settings, const ZelImageFormatPropertiesInfo& info) const
{
    return info.type == ZelResDimension2D && info.tileMode != ZelTileModeLinear &&
           !(info.createFlags & ZelResourceCreateCubeCompatible) &&
           (IsColorRenderable(settings, info.format) || IsDepthOrStencilRenderable(settings, info.format));
}

ZelResult ZelFormatUtils::GetDeviceImageFormatProperties(const ZelSettings& settings,
                                                         const ZelImageFormatPropertiesInfo& info,
                                                         ZelImageFormatProperties& properties) const
{
    properties = {};
    ZEL_TRY(ValidateImageFormatCombination(settings, info));

    const VkPhysicalDeviceLimits& limits = info.adapter->Limits();
    properties = ExtentLimits(limits, info);
    properties.sampleCounts = VK_SAMPLE_COUNT_1_BIT;
    if (CanMultisample(settings, info)) properties.sampleCounts = SampleCounts(limits, info.format, info.bindFlags);
    properties.maxResourceSize = Bit64(settings.MaxResourceSizeLog2 % 64);
    return ZelSuccess;
}

uint32_t ZelFormatUtils::GetMsaaSamplesSupported(_ZPXPIXELFORMAT format, std::span<int32_t> samples) const
{
    if (HwIsMsaaSupportedFormat(format)) return HwMsaaSamplesSupported(samples);
    if (!samples.empty()) samples[0] = 1;
    return 1;
}
