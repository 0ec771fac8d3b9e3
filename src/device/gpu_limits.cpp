#include "device/gpu_limits.h"

#include "common/int_math.h"
#include "common/time_units.h"
#include "platform/settings/settings.h"

namespace {

constexpr uint32_t ComponentsPerVector = 4;
constexpr uint32_t MaxIndexWithoutFullUint32 = 0xFFFFFF;

// Every count up to a highest one that is a power of two.
VkSampleCountFlags SampleCountMask(uint32_t highest)
{
    VkSampleCountFlags mask = VK_SAMPLE_COUNT_1_BIT;
    for (; highest != 0; highest >>= 1)
        mask |= highest;
    return mask;
}

// The setting counts vectors, despite its name.
uint32_t VaryingComponents(const ZelSettings& settings)
{
    return ComponentsPerVector * settings.MaxVertexOutputComponents;
}

void FillResourceLimits(const ZelSettings& settings, VkPhysicalDeviceLimits& limits)
{
    limits.maxImageDimension1D = settings.MaxImageDimension2D;
    limits.maxImageDimension2D = settings.MaxImageDimension2D;
    limits.maxImageDimension3D = settings.MaxImageDimension3D;
    limits.maxImageDimensionCube = settings.MaxImageDimensionCube;
    limits.maxImageArrayLayers = settings.MaxImageArrayLayers;
    limits.maxTexelBufferElements = settings.MaxTexelBufferElements;
    limits.maxUniformBufferRange = settings.MaxUniformBufferRange;
    limits.maxStorageBufferRange = settings.MaxStorageBufferRange;
    limits.maxPushConstantsSize = settings.MaxPushConstantsSize;
    limits.maxMemoryAllocationCount = settings.MaxMemoryAllocationCount;
    limits.maxSamplerAllocationCount = settings.MaxSamplerAllocationCount;

    limits.bufferImageGranularity = settings.BufferImageGranularity;
    limits.minMemoryMapAlignment = settings.MinMemoryMapAlignment;
    limits.minTexelBufferOffsetAlignment = settings.MinTexelBufferOffsetAlignment;
    limits.minUniformBufferOffsetAlignment = settings.MinUniformBufferOffsetAlignment;
    limits.minStorageBufferOffsetAlignment = settings.MinStorageBufferOffsetAlignment;
    limits.nonCoherentAtomSize = settings.NonCoherentAtomSize;
    limits.optimalBufferCopyOffsetAlignment = settings.OptimalBufferCopyAlignment;
    limits.optimalBufferCopyRowPitchAlignment = settings.OptimalBufferCopyAlignment;
}

void FillDescriptorLimits(const ZelSettings& settings, VkPhysicalDeviceLimits& limits)
{
    limits.maxBoundDescriptorSets = settings.MaxBoundDescriptorSets;
    limits.maxPerStageDescriptorSamplers = settings.MaxPerStageDescriptorSamplers;
    limits.maxPerStageDescriptorUniformBuffers = settings.MaxPerStageDescriptorUniformBuffers;
    limits.maxPerStageDescriptorStorageBuffers = settings.MaxPerStageDescriptorStorageBuffers;
    limits.maxPerStageDescriptorSampledImages = settings.MaxPerStageDescriptorSampledImages;
    limits.maxPerStageDescriptorStorageImages = settings.MaxPerStageDescriptorStorageImages;
    limits.maxPerStageDescriptorInputAttachments = settings.MaxPerStageDescriptorInputAttachments;
    limits.maxPerStageResources = settings.MaxPerStageDescriptorSampledImages + settings.MaxPerStageDescriptorSamplers +
                                  settings.MaxPerStageDescriptorUniformBuffers;

    limits.maxDescriptorSetSamplers = settings.MaxDescriptorSetSamplers;
    limits.maxDescriptorSetUniformBuffers = settings.MaxDescriptorSetUniformBuffers;
    limits.maxDescriptorSetUniformBuffersDynamic = settings.MaxDescriptorSetUniformBuffersDynamic;
    limits.maxDescriptorSetStorageBuffers = settings.MaxDescriptorSetStorageBuffers;
    limits.maxDescriptorSetStorageBuffersDynamic = settings.MaxDescriptorSetStorageBuffersDynamic;
    limits.maxDescriptorSetSampledImages = settings.MaxDescriptorSetSampledImages;
    limits.maxDescriptorSetStorageImages = settings.MaxDescriptorSetStorageImages;
    limits.maxDescriptorSetInputAttachments = settings.MaxPerStageDescriptorInputAttachments;
}

void FillVertexLimits(const ZelSettings& settings, VkPhysicalDeviceLimits& limits)
{
    limits.maxVertexInputAttributes = settings.MaxVertexInputAttributes;
    limits.maxVertexInputBindings = settings.MaxVertexInputBindings;
    limits.maxVertexInputAttributeOffset = settings.MaxVertexInputAttributeOffset;
    limits.maxVertexInputBindingStride = settings.MaxVertexInputBindingStride;
    limits.maxVertexOutputComponents = VaryingComponents(settings);
    limits.maxDrawIndexedIndexValue =
        settings.FeatureFullDrawIndexUint32 ? settings.MaxDrawIndexedIndexValue : MaxIndexWithoutFullUint32;
    limits.maxDrawIndirectCount = settings.FeatureMultiDrawIndirect ? settings.MaxDrawIndirectCount : 1;

    if (settings.FeatureShaderClipDistance) limits.maxClipDistances = settings.MaxClipDistances;
    if (settings.FeatureShaderCullDistance) {
        limits.maxCullDistances = settings.MaxCullDistances;
        limits.maxCombinedClipAndCullDistances = settings.MaxCombinedClipAndCullDistances;
    }
}

void FillTessellationLimits(const ZelSettings& settings, VkPhysicalDeviceLimits& limits)
{
    const double level = settings.MaxTessellationGenerationLevel;
    limits.maxTessellationGenerationLevel = level > 0 ? static_cast<uint32_t>(std::min<double>(level, UINT32_MAX)) : 0;
    limits.maxTessellationPatchSize = settings.MaxTessellationPatchSize;
    limits.maxTessellationControlPerVertexInputComponents = settings.MaxTessellationControlPerVertexInputComponents;
    limits.maxTessellationControlPerVertexOutputComponents = settings.MaxTessellationControlPerVertexOutputComponents;
    limits.maxTessellationControlPerPatchOutputComponents = settings.MaxTessellationControlPerPatchOutputComponents;
    limits.maxTessellationControlTotalOutputComponents =
        settings.MaxTessellationControlPerVertexOutputComponents * settings.MaxTessellationPatchSize;
    limits.maxTessellationEvaluationInputComponents = settings.MaxTessellationControlPerVertexOutputComponents;
    limits.maxTessellationEvaluationOutputComponents = VaryingComponents(settings);
}

void FillGeometryLimits(const ZelSettings& settings, VkPhysicalDeviceLimits& limits)
{
    limits.maxGeometryShaderInvocations = settings.MaxGeometryShaderInvocations;
    limits.maxGeometryOutputVertices = settings.MaxGeometryOutputVertices;
    limits.maxGeometryInputComponents = VaryingComponents(settings);
    limits.maxGeometryOutputComponents = VaryingComponents(settings);
    limits.maxGeometryTotalOutputComponents = VaryingComponents(settings) * settings.MaxGeometryOutputVertices;
}

void FillViewportLimits(const ZelSettings& settings, VkPhysicalDeviceLimits& limits)
{
    const int64_t bound = 2 * int64_t{settings.MaxViewportDimension};
    limits.maxViewports = settings.FeatureMultiViewport ? settings.MaxViewports : 1;
    std::ranges::fill(limits.maxViewportDimensions, settings.MaxViewportDimension);
    limits.viewportBoundsRange[0] = static_cast<float>(-bound);
    limits.viewportBoundsRange[1] = static_cast<float>(bound - 1);
    limits.viewportSubPixelBits = settings.ViewportSubPixelBits;
}

void FillRasterLimits(const ZelSettings& settings, VkPhysicalDeviceLimits& limits)
{
    limits.subPixelPrecisionBits = settings.SubPixelPrecisionBits;
    limits.strictLines = settings.StrictLines;
    limits.standardSampleLocations = settings.StandardSampleLocations;

    limits.pointSizeRange[0] = settings.FeatureLargePoints ? settings.PointSizeRangeMin : 1.0f;
    limits.pointSizeRange[1] = settings.FeatureLargePoints ? settings.PointSizeRangeMax : 1.0f;
    if (settings.FeatureLargePoints) limits.pointSizeGranularity = settings.PointSizeGranularity;

    limits.lineWidthRange[0] = settings.FeatureWideLines ? settings.LineWidthRangeMin : 1.0f;
    limits.lineWidthRange[1] = settings.FeatureWideLines ? settings.LineWidthRangeMax : 1.0f;
    if (settings.FeatureWideLines) limits.lineWidthGranularity = settings.LineWidthGranularity;
}

void FillFragmentLimits(const ZelSettings& settings, VkPhysicalDeviceLimits& limits)
{
    limits.maxFragmentInputComponents = VaryingComponents(settings);
    limits.maxFragmentOutputAttachments = settings.MaxFragmentOutputAttachments;
    limits.maxFragmentCombinedOutputResources = settings.MaxFragmentCombinedOutputResources;
    if (settings.FeatureDualSrcBlend) limits.maxFragmentDualSrcAttachments = settings.MaxFragmentDualSrcAttachments;
    if (settings.FeatureSampleRateShading) {
        limits.minInterpolationOffset = settings.MinInterpolationOffset;
        limits.maxInterpolationOffset = settings.MaxInterpolationOffset;
        limits.subPixelInterpolationOffsetBits = settings.SubPixelInterpolationOffsetBits;
    }

    limits.maxFramebufferWidth = settings.MaxImageDimension2D;
    limits.maxFramebufferHeight = settings.MaxImageDimension2D;
    limits.maxFramebufferLayers = settings.MaxImageArrayLayers;
    limits.maxColorAttachments = settings.MaxColorAttachments;
}

void FillComputeLimits(const ZelSettings& settings, VkPhysicalDeviceLimits& limits)
{
    limits.maxComputeSharedMemorySize = settings.MaxComputeSharedMemorySize;
    limits.maxComputeWorkGroupInvocations = settings.MaxComputeWorkGroupInvocations;
    std::ranges::fill(limits.maxComputeWorkGroupCount, settings.MaxComputeWorkGroupCount);
    limits.maxComputeWorkGroupSize[0] = settings.MaxComputeWorkGroupSizeX;
    limits.maxComputeWorkGroupSize[1] = settings.MaxComputeWorkGroupSizeY;
    limits.maxComputeWorkGroupSize[2] = settings.MaxComputeWorkGroupSizeZ;
}

void FillSamplingLimits(const ZelSettings& settings, VkPhysicalDeviceLimits& limits)
{
    limits.subTexelPrecisionBits = settings.SubTexelPrecisionBits;
    limits.mipmapPrecisionBits = settings.MipmapPrecisionBits;
    limits.maxSamplerLodBias = settings.MaxSamplerLodBias;
    limits.maxSamplerAnisotropy = settings.FeatureSamplerAnisotropy ? settings.MaxSamplerAnisotropy : 1.0f;
    limits.minTexelOffset = settings.MinTexelOffset;
    limits.maxTexelOffset = settings.MaxTexelOffset;
    if (settings.FeatureShaderImageGatherExtended) {
        limits.minTexelGatherOffset = settings.MinTexelGatherOffset;
        limits.maxTexelGatherOffset = settings.MaxTexelGatherOffset;
    }
}

void FillSampleCountLimits(const ZelSettings& settings, VkPhysicalDeviceLimits& limits)
{
    const VkSampleCountFlags counts = SampleCountMask(settings.MaxSampleCount);
    limits.framebufferColorSampleCounts = counts;
    limits.framebufferDepthSampleCounts = counts;
    limits.framebufferStencilSampleCounts = counts;
    limits.framebufferNoAttachmentsSampleCounts = counts;
    limits.sampledImageColorSampleCounts = counts;
    limits.sampledImageDepthSampleCounts = counts;
    limits.sampledImageStencilSampleCounts = counts;
    limits.sampledImageIntegerSampleCounts = SampleCountMask(settings.MaxIntegerSampleCount);
    limits.storageImageSampleCounts = settings.FeatureShaderStorageImageMultisample ? counts : SampleCountMask(1);
    limits.maxSampleMaskWords = DivRoundUp(settings.MaxSampleCount, 32);
}

void FillQueueLimits(const ZelSettings& settings, VkPhysicalDeviceLimits& limits)
{
    limits.timestampComputeAndGraphics = settings.TimestampComputeAndGraphics;
    limits.timestampPeriod = static_cast<float>(NanosecondsPerSecond) / settings.TimestampFrequency;
    limits.discreteQueuePriorities = settings.QueuePriorityLevels;
}

} // namespace

VkPhysicalDeviceLimits ZelLimitsFromSettings(const ZelSettings& settings)
{
    VkPhysicalDeviceLimits limits = {};
    FillResourceLimits(settings, limits);
    FillDescriptorLimits(settings, limits);
    FillVertexLimits(settings, limits);
    if (settings.FeatureTessellationShader) FillTessellationLimits(settings, limits);
    if (settings.FeatureGeometryShader) FillGeometryLimits(settings, limits);
    FillViewportLimits(settings, limits);
    FillRasterLimits(settings, limits);
    FillFragmentLimits(settings, limits);
    FillComputeLimits(settings, limits);
    FillSamplingLimits(settings, limits);
    FillSampleCountLimits(settings, limits);
    FillQueueLimits(settings, limits);
    return limits;
}

VkPhysicalDeviceFeatures ZelFeaturesFromSettings(const ZelSettings& settings)
{
    return {
        .robustBufferAccess = settings.FeatureRobustBufferAccess,
        .fullDrawIndexUint32 = settings.FeatureFullDrawIndexUint32,
        .imageCubeArray = settings.FeatureImageCubeArray,
        .independentBlend = settings.FeatureIndependentBlend,
        .geometryShader = settings.FeatureGeometryShader,
        .tessellationShader = settings.FeatureTessellationShader,
        .sampleRateShading = settings.FeatureSampleRateShading,
        .dualSrcBlend = settings.FeatureDualSrcBlend,
        .logicOp = settings.FeatureLogicOp,
        .multiDrawIndirect = settings.FeatureMultiDrawIndirect,
        .drawIndirectFirstInstance = settings.FeatureDrawIndirectFirstInstance,
        .depthClamp = settings.FeatureDepthClamp,
        .depthBiasClamp = settings.FeatureDepthBiasClamp,
        .fillModeNonSolid = settings.FeatureFillModeNonSolid,
        .depthBounds = settings.FeatureDepthBounds,
        .wideLines = settings.FeatureWideLines,
        .largePoints = settings.FeatureLargePoints,
        .alphaToOne = settings.FeatureAlphaToOne,
        .multiViewport = settings.FeatureMultiViewport,
        .samplerAnisotropy = settings.FeatureSamplerAnisotropy,
        .textureCompressionETC2 = settings.FeatureTextureCompressionETC2,
        .textureCompressionASTC_LDR = settings.FeatureTextureCompressionASTC_LDR,
        .textureCompressionBC = settings.FeatureTextureCompressionBC,
        .occlusionQueryPrecise = settings.FeatureOcclusionQueryPrecise,
        .pipelineStatisticsQuery = settings.FeaturePipelineStatisticsQuery,
        .vertexPipelineStoresAndAtomics = settings.FeatureVertexPipelineStoresAndAtomics,
        .fragmentStoresAndAtomics = settings.FeatureFragmentStoresAndAtomics,
        .shaderTessellationAndGeometryPointSize = settings.FeatureShaderTessellationAndGeometryPointSize,
        .shaderImageGatherExtended = settings.FeatureShaderImageGatherExtended,
        .shaderStorageImageExtendedFormats = settings.FeatureShaderStorageImageExtendedFormats,
        .shaderStorageImageMultisample = settings.FeatureShaderStorageImageMultisample,
        .shaderStorageImageReadWithoutFormat = settings.FeatureShaderStorageImageReadWithoutFormat,
        .shaderStorageImageWriteWithoutFormat = settings.FeatureShaderStorageImageWriteWithoutFormat,
        .shaderUniformBufferArrayDynamicIndexing = settings.FeatureShaderUniformBufferArrayDynamicIndexing,
        .shaderSampledImageArrayDynamicIndexing = settings.FeatureShaderSampledImageArrayDynamicIndexing,
        .shaderStorageBufferArrayDynamicIndexing = settings.FeatureShaderStorageBufferArrayDynamicIndexing,
        .shaderStorageImageArrayDynamicIndexing = settings.FeatureShaderStorageImageArrayDynamicIndexing,
        .shaderClipDistance = settings.FeatureShaderClipDistance,
        .shaderCullDistance = settings.FeatureShaderCullDistance,
        .shaderFloat64 = settings.FeatureShaderFloat64,
        .shaderInt64 = settings.FeatureShaderInt64,
        .shaderInt16 = settings.FeatureShaderInt16,
        .shaderResourceResidency = settings.FeatureShaderResourceResidency,
        .shaderResourceMinLod = settings.FeatureShaderResourceMinLod,
        .sparseBinding = settings.FeatureSparseBinding,
        .sparseResidencyBuffer = settings.FeatureSparseResidencyBuffer,
        .sparseResidencyImage2D = settings.FeatureSparseResidencyImage2D,
        .sparseResidencyImage3D = settings.FeatureSparseResidencyImage3D,
        .sparseResidency2Samples = settings.FeatureSparseResidency2Samples,
        .sparseResidency4Samples = settings.FeatureSparseResidency4Samples,
        .sparseResidency8Samples = settings.FeatureSparseResidency8Samples,
        .sparseResidency16Samples = settings.FeatureSparseResidency16Samples,
        .sparseResidencyAliased = settings.FeatureSparseResidencyAliased,
        .variableMultisampleRate = settings.FeatureVariableMultisampleRate,
        .inheritedQueries = settings.FeatureInheritedQueries,
    };
}

VkPhysicalDeviceSparseProperties ZelSparsePropertiesFromSettings(const ZelSettings& settings)
{
    return {
        .residencyStandard2DBlockShape = settings.ResidencyStandard2DBlockShape,
        .residencyStandard2DMultisampleBlockShape = settings.ResidencyStandard2DMultisampleBlockShape,
        .residencyStandard3DBlockShape = settings.ResidencyStandard3DBlockShape,
        .residencyAlignedMipSize = settings.ResidencyAlignedMipSize,
        .residencyNonResidentStrict = settings.ResidencyNonResidentStrict,
    };
}

uint32_t ZelApiVersionFromSettings(const ZelSettings& settings)
{
    return VK_MAKE_API_VERSION(0, settings.ApiVersionMajor, settings.ApiVersionMinor, settings.ApiVersionPatch);
}

bool ZelSupportsApiVersion(const ZelSettings& settings, uint32_t version)
{
    // The major number takes in the variant bits, so no variant but the plain one is supported.
    const uint32_t major = VK_VERSION_MAJOR(version);
    if (major != settings.ApiVersionMajor) return major < settings.ApiVersionMajor;
    return VK_VERSION_MINOR(version) <= settings.ApiVersionMinor;
}
