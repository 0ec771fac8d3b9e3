/*
 * Fills the settings in two layers: values shared by all chips, then those that depend on model
 * and revision. Later steps overwrite or build on earlier ones, so the order of calls in
 * TavApplyChipDefaults matters. A few values are combined with what the settings already hold,
 * such as the managed-buffer masks and the limit on bound descriptor sets, so those must be filled
 * in before the call.
 */
#include "backend/state/chip_defaults.h"

#include "backend/state/descriptors/pipeline_layout.h"
#include "common/int_math.h"
#include "common/tav_fields.h"
#include "core/objects/pipelines/pipeline_types.h"
#include "device/memory/buffer_managed_type.h"
#include "platform/debug_output.h"

#include <vulkan/vulkan_core.h>

namespace {

// Equals 96 + 24 + 768 + 24, the limits for samplers, storage buffers, sampled images and storage
// images of a set in SetLimits. A change to one of those has to be carried over here.
constexpr uint32_t BindingsBesideUniformBuffers = 912;
constexpr uint32_t QueryStreamBit = Bit(ZelBufferManagedTypeQuery);

void SetRenderingDefaults(ZelSettings& settings)
{
    settings.SharedShaderBufferAlignment = 32;
    settings.MaxResourceSizeLog2 = 49;
    settings.FillColorViaDepth = false;
    settings.DetectTrueMultipass = true;
    settings.StorageDescriptorExtraWords = true;
    settings.PreemptionStyle = ZelPreemptionStyle::Fine;
    settings.RenderMode = ZelRenderMode::HwVizBinning;
    settings.MaxBinsPerBinGroup = 16;
    settings.BinGroupAssignLimit = 32;
    settings.BinGroupAssignLimitX = 15;
    settings.BinGroupAssignLimitY = 15;
    settings.MaxBinWidth = 1024;
    settings.MaxBinHeight = 1024;
    settings.GmemAlignment = 16384;
    settings.DisableHwVizPass = false;
    settings.TimestampFrequency = 19200000.0f;
    settings.SubTexelPrecisionBits = 8;
    settings.MipmapPrecisionBits = 8;
    settings.BindlessMode = 0;
    // The bit is added to both masks, so buffer types that were already selected stay selected.
    settings.PrimaryManagedBufMask |= QueryStreamBit;
    settings.SecondaryManagedBufMask |= QueryStreamBit;
}

void SetCompilerDefaults(ZelSettings& settings)
{
    settings.CacheDistributionTotal = 112;
    settings.CompilerOptionBit46 = false;
    settings.BinningShaderVariant = true;
    settings.CompilerOptionBit30 = false;
    settings.CompilerOptionBit38 = false;
    settings.CompilerOptionBit48 = false;
    settings.CompilerOptionBit39 = false;
    settings.CompilerOptionBit40 = false;
    settings.CompilerOptionBit41 = false;
}

void SetCompilerLimits(ZelSettings& settings)
{
    settings.CompilerLimitA0 = 8;
    settings.CompilerLimitA1 = 8;
    settings.CompilerLimitA2 = 8;
    settings.CompilerLimitA3 = 8;
    settings.CompilerLimitA4 = 8;
    settings.CompilerLimitA5 = 8;
    settings.CompilerLimitB0 = 1;
    settings.CompilerLimitB1 = 1;
    settings.CompilerLimitB2 = 1;
    settings.CompilerLimitB3 = 1;
    settings.CompilerLimitB4 = 1;
    settings.CompilerLimitB5 = 1;
    settings.CompilerLimitC0 = 5;
    settings.CompilerLimitC1 = 32;
}

void SetLimits(ZelSettings& settings)
{
    settings.MaxDescriptorSetSamplers = 96;
    settings.MaxDescriptorSetStorageBuffers = 24;
    settings.MaxDescriptorSetSampledImages = 768;
    settings.MaxDescriptorSetStorageImages = 24;
    settings.MaxImageDimension2D = 16384;
    settings.MaxImageDimensionCube = 16384;
    settings.MaxPerStageDescriptorSamplers = 16;
    settings.MaxPerStageDescriptorSampledImages = 128;
    settings.MaxPerStageDescriptorStorageImages = 4;
    settings.MaxPerStageDescriptorStorageBuffers = 24;
    settings.MinTexelBufferOffsetAlignment = 64;
    settings.MinStorageBufferOffsetAlignment = 64;
    // This is 16 - 1/256, the largest value below 16 that 8 fractional bits can hold.
    settings.MaxSamplerLodBias = 15.99609375f;
    settings.MaxVertexInputAttributes = 32;
    settings.MaxVertexInputAttributeOffset = 4096;
    settings.MaxVertexInputBindings = 32;
    settings.VertexBufferSlotCount = 32;
    settings.MaxVaryingVectors = 31;
    settings.MaxVertexOutputComponents = 32;
    settings.MaxComputeWorkGroupInvocations = 512;
    settings.MinUniformBufferOffsetAlignment = 64;
    settings.MaxViewports = 16;
    settings.MaxViewportDimension = 16384;
    settings.MaxClipDistances = 8;
    settings.MaxCullDistances = 8;
    // Clip and cull distances share these 8: a shader that uses 6 clip distances has 2 left for
    // culling.
    settings.MaxCombinedClipAndCullDistances = 8;
    settings.PointSizeGranularity = 0.0625f;
    settings.MaxColorAttachments = 8;
    settings.MaxFragmentOutputAttachments = 8;
    settings.MaxFragmentDualSrcAttachments = 1;
    settings.MaxFragmentCombinedOutputResources = 72;
    settings.SubgroupSize = 32;
    settings.SubgroupOperations = VK_SUBGROUP_FEATURE_BASIC_BIT | VK_SUBGROUP_FEATURE_VOTE_BIT;

    // The limit per stage is not set in this function; it must already be in the settings, or the
    // product and the binding limit below come out wrong.
    settings.MaxDescriptorSetUniformBuffers = ZelShaderStageCount * settings.MaxPerStageDescriptorUniformBuffers;
    settings.DescriptorBindingLimit = settings.MaxDescriptorSetUniformBuffers + BindingsBesideUniformBuffers;
    // This can only lower the limit: a smaller value already in the settings is kept.
    settings.MaxBoundDescriptorSets = std::min(settings.MaxBoundDescriptorSets, TavMaxBoundDescriptorSets);
}

void SetFeatures(ZelSettings& settings)
{
    settings.FeatureFullDrawIndexUint32 = true;
    settings.FeatureImageCubeArray = true;
    settings.FeatureIndependentBlend = true;
    settings.FeatureSampleRateShading = true;
    // While this feature is off, Vulkan requires firstInstance to be 0 in indirect draws.
    settings.FeatureDrawIndirectFirstInstance = false;
    settings.FeatureFillModeNonSolid = true;
    settings.FeatureLargePoints = true;
    settings.FeatureFragmentStoresAndAtomics = true;
    settings.FeatureShaderImageGatherExtended = true;
    settings.FeatureShaderStorageImageWriteWithoutFormat = true;
    settings.FeatureShaderUniformBufferArrayDynamicIndexing = true;
    settings.FeatureShaderSampledImageArrayDynamicIndexing = true;
    settings.FeatureShaderClipDistance = true;
    settings.FeatureShaderCullDistance = true;
}

// Both fields get the same count, and SetBinGranularity later picks the bin cell by the
// multiplier.
void SetCoreCount(TavSettings& settings, uint32_t count)
{
    settings.CoreCount = count;
    settings.CcuCacheMultiplier = count;
}

void DisableMktz(TavSettings& settings)
{
    settings.MktzColorMode = TavMKTZMode::Disabled;
    settings.MktzDepthMode = TavMKTZMode::Disabled;
}

// The first revisions of Jarv and Quen.
void SetFirstSilicon(TavSettings& settings)
{
    DisableMktz(settings);
    settings.LrzMode = TavLRZMode::Disabled;
    settings.CompilerOptionBit10 = false;
}

void SetSmallGpu(TavSettings& settings, uint32_t maxPrimThreshold)
{
    // Replaces the 16384 from SetRenderingDefaults, so it has to run after that function.
    settings.GmemAlignment = 4 * KiB;
    settings.MaxPrimThreshold = maxPrimThreshold;
    settings.StaticWord24Low5 = 15;
}

void SetSmallColorCache(TavSettings& settings)
{
    settings.CcuCacheBytes = 8 * KiB;
    settings.CcuCacheSize = TavCcuCacheSize::Full;
}

// Changes only what differs for a model. Whatever a case does not mention keeps the common
// default, or the value that the caller passed in.
void SetModelDefaults(TavSettings& settings, ZelChip chip)
{
    switch (chip.model) {
    case ZelGpuModel::Jarv:
        SetCoreCount(settings, 1);
        settings.ComputeGroupCap = false;
        if (chip.revision == 10) SetFirstSilicon(settings);
        // Revision numbers have a meaning only within a model: 100 selects the small configuration
        // for Jarv, but first silicon for Quen.
        if (chip.revision == 100) {
            SetSmallGpu(settings, 15);
            SetSmallColorCache(settings);
        }
        break;
    case ZelGpuModel::Kelm:
        SetCoreCount(settings, 1);
        SetSmallGpu(settings, 15);
        SetSmallColorCache(settings);
        settings.ComputeGroupCap = false;
        break;
    case ZelGpuModel::Lurd:
        SetCoreCount(settings, 1);
        // Unlike Kelm, this model keeps the colour cache size that the settings already hold.
        SetSmallGpu(settings, 15);
        break;
    case ZelGpuModel::Mosk:
    case ZelGpuModel::Olst:
    case ZelGpuModel::Pirk: SetCoreCount(settings, 2); break;
    case ZelGpuModel::Nebb:
        SetCoreCount(settings, 2);
        DisableMktz(settings);
        // The only model here with a threshold of 31; the other small ones use 15.
        SetSmallGpu(settings, 31);
        SetSmallColorCache(settings);
        settings.ComputeGroupCap = false;
        break;
    case ZelGpuModel::Quen:
        SetCoreCount(settings, 4);
        settings.ComputeGroupCap = false;
        if (chip.revision == 100) SetFirstSilicon(settings);
        if (chip.revision == 200) settings.StaticWord25Bit7 = true;
        break;
    case ZelGpuModel::Ravo: SetCoreCount(settings, 4); break;
    // An unlisted model keeps the core count and cache multiplier it came with, and
    // SetBinGranularity works from that multiplier.
    default: break;
    }
}

// A bin is a whole number of these cells, whose size depends on the number of colour caches.
void SetBinGranularity(TavSettings& settings)
{
    struct Cell {
        uint32_t width = 32;
        uint32_t height = 32;
    };
    constexpr Cell Cells[] = {{32, 16}, {32, 16}, {96, 32}, {64, 32}, {32, 32}, {96, 48}, {32, 32}, {128, 64}};

    // One colour cache selects entry 0, a cell of 32 by 16, and four select entry 3, 64 by 32. A
    // multiplier of 0 wraps to the largest unsigned value, so it fails the range check like 9 and
    // above, and gets the 32 by 32 fallback.
    const uint32_t index = settings.CcuCacheMultiplier - 1;
    const Cell cell = index < std::size(Cells) ? Cells[index] : Cell{};
    // Minimum and step are the same, so the smallest bin is exactly one cell.
    settings.MinBinWidth = settings.BinWidthStep = cell.width;
    settings.MinBinHeight = settings.BinHeightStep = cell.height;
}

// Both the default bit and the message in SetHighestBankBit depend on this list: adding a model
// raises its bit from 14 to 15 and silences the message.
bool HasKnownBankBit(ZelGpuModel model)
{
    return IsAnyOf(model, ZelGpuModel::Nebb, ZelGpuModel::Quen, ZelGpuModel::Ravo);
}

void SetHighestBankBit(TavSettings& settings, ZelGpuModel model)
{
    // The setting holds the distance from TavLowestBankBit, whereas TavDefaultHighestBankBit
    // returns the bit number itself.
    settings.HighestBankBit = TavDefaultHighestBankBit(model) - TavLowestBankBit;
    if (!HasKnownBankBit(model)) ZEL_PERF_MSG("Using default Highest bank bit values (potentially non-optimal).");
}

} // namespace

void TavApplyChipDefaults(TavSettings& settings, ZelChip chip)
{
    SetRenderingDefaults(settings);
    SetCompilerDefaults(settings);
    SetCompilerLimits(settings);
    SetLimits(settings);
    SetFeatures(settings);

    // Comes after the common defaults, which would otherwise overwrite the model's GmemAlignment,
    // and before the bin granularity, which needs the model's cache multiplier.
    SetModelDefaults(settings, chip);
    SetBinGranularity(settings);
    SetHighestBankBit(settings, chip.model);
}

// Returns an absolute bit number, also for a model that is not in the list, which gets 14.
uint32_t TavDefaultHighestBankBit(ZelGpuModel model) { return HasKnownBankBit(model) ? 15 : 14; }
