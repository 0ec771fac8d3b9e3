// The records that the physical-device queries hand out.
#include "device/gpu_adapter.h"

#include "common/int_math.h"
#include "core/objects/resources/resource.h"
#include "device/gpu_limits.h"
#include "device/memory/mem_obj.h"
#include "platform/os_utils.h"
#include "platform/settings/settings.h"
#include "platform/vk_android.h"

#include <korvia_utils.h>

#include <cstring>

namespace {

// Cache data is valid for one build of the driver on one chip.
struct [[gnu::packed]] PipelineCacheUuid {
    uint32_t driverVersion = ZelDriverVersion;
    uint16_t vendorId = ZelVendorId;
    uint32_t reserved6 = 0;
    uint32_t chipId = 0;
    uint16_t reserved14 = 0;
};
static_assert(sizeof(PipelineCacheUuid) == VK_UUID_SIZE && std::endian::native == std::endian::little);

void GpuDeviceString(uint32_t chipId, std::span<char> name)
{
    const ZelKnownChip* known = ZelFindChip(chipId);
    if (!known || known->chip.Generation() != TavGeneration) {
        ZelOsUtils::Snprintf(name.data(), name.size(), "DeviceUnknown");
        return;
    }
    const std::string_view model = known->ModelName();
    ZelOsUtils::Snprintf(name.data(), name.size(), "Korvia (TM) %.*s", static_cast<int>(model.size()), model.data());
}

ZelExtensionFeatures ExtensionFeaturesFromSettings(const ZelSettings& settings)
{
    const bool isCore = ZelApiVersionFromSettings(settings) >= VK_API_VERSION_1_1;
    const auto has = [&](ZelExtension extension) { return isCore || settings.ExtensionEnabled[extension] != 0; };
    return {
        .multiview = has(ZelExtMultiview),
        .variablePointersStorageBuffer = has(ZelExtVariablePointers),
        .variablePointers = has(ZelExtVariablePointers),
        .storageBuffer16BitAccess = has(ZelExt16BitStorage),
        .samplerYcbcrConversion = has(ZelExtSamplerYcbcrConversion),
        .shaderDrawParameters = isCore,
    };
}

} // namespace

void ZelGpuAdapter::InitGpuInfo()
{
    InitProperties();
    InitUUID();
    InitMemoryProperties();
    m_features = ZelFeaturesFromSettings(Settings());
    m_extensionFeatures = ExtensionFeaturesFromSettings(Settings());
    m_queueFamily = {
        .queueFlags = Settings().QueueFlags,
        .queueCount = Settings().QueueCount,
        .timestampValidBits = Settings().TimestampValidBits,
        .minImageTransferGranularity = {1, 1, 1},
    };
}

void ZelGpuAdapter::InitProperties()
{
    m_properties = {
        .apiVersion = ZelApiVersionFromSettings(Settings()),
        .driverVersion = ZelDriverVersion,
        .vendorID = ZelVendorId,
        .deviceID = ChipId(),
        .deviceType = static_cast<VkPhysicalDeviceType>(Settings().PhysicalDeviceType),
        .limits = ZelLimitsFromSettings(Settings()),
        .sparseProperties = ZelSparsePropertiesFromSettings(Settings()),
    };
    GpuDeviceString(ChipId(), m_properties.deviceName);
}

void ZelGpuAdapter::InitUUID()
{
    const PipelineCacheUuid cacheUuid = {.chipId = ChipId()};
    memcpy(m_properties.pipelineCacheUUID, &cacheUuid, sizeof(cacheUuid));

    get_device_uuid(m_deviceUuid.data(), VK_UUID_SIZE, Chip().Generation(), Chip().ModelWord(), Chip().RevisionWord());
    get_driver_uuid(m_driverUuid.data(), VK_UUID_SIZE);
}

void ZelGpuAdapter::InitMemoryProperties()
{
    constexpr VkMemoryPropertyFlags Local = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    constexpr VkMemoryPropertyFlags Visible = Local | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    constexpr VkMemoryPropertyFlags Coherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    constexpr VkMemoryPropertyFlags Cached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

    m_memoryProperties.memoryHeapCount = 1;
    m_memoryProperties.memoryHeaps[0] = {uint64_t{Settings().SystemMemoryKb} * KiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};

    const auto addType = [this](ZelMemoryTypeIndex index, VkMemoryPropertyFlags flags, ZelMemoryTypeInfo info) {
        m_memoryProperties.memoryTypes[index].propertyFlags = flags;
        m_memoryProperties.memoryTypeCount = index + 1;
        m_memoryTypes[index] = info;
    };
    const uint32_t alignment = Settings().MemoryTypeAlignment;
    addType(ZelMemoryTypeLocal, Local, {alignment, ZelMemKind::Gpu});
    addType(ZelMemoryTypeCached, Visible | Cached, {alignment, ZelMemKind::Gpu, ZelCacheMode::WriteBack});
    addType(ZelMemoryTypeCachedCoherent, Visible | Coherent | Cached, {alignment, ZelMemKind::Gpu});
    addType(ZelMemoryTypeExternal, Local, {alignment, ZelMemKind::Gpu});
    addType(ZelMemoryTypeExternalCoherent, Visible | Coherent, {alignment, ZelMemKind::Gpu});
    if (Settings().FeatureSparseBinding) {
        addType(ZelMemoryTypeSparse, Local, {alignment, ZelMemKind::Physical});
        addType(ZelMemoryTypeSparsePage, Local, {ZelSparsePageSize, ZelMemKind::Physical});
    }
}

VkExternalMemoryProperties ZelGpuAdapter::ExternalMemoryProperties(VkExternalMemoryHandleTypeFlags handleType)
{
    constexpr VkExternalMemoryHandleTypeFlags Fd = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    constexpr VkExternalMemoryHandleTypeFlags HardwareBuffer = ZelHandleTypeHardwareBuffer;
    constexpr VkExternalMemoryFeatureFlags Shareable =
        VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT | VK_EXTERNAL_MEMORY_FEATURE_IMPORTABLE_BIT;
    constexpr VkExternalMemoryFeatureFlags Dedicated = Shareable | VK_EXTERNAL_MEMORY_FEATURE_DEDICATED_ONLY_BIT;

    // Each handle type is also answered for eight bits higher up, there always as dedicated-only.
    constexpr uint32_t DedicatedShift = 8;

    switch (Bit(Log2Floor(handleType))) {
    case Fd:
    case Fd << DedicatedShift: return {Dedicated, Fd, Fd};
    case HardwareBuffer: return {Shareable, HardwareBuffer, HardwareBuffer};
    case HardwareBuffer << DedicatedShift: return {Dedicated, HardwareBuffer, HardwareBuffer};
    default: return {};
    }
}
