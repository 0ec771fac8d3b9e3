// The Vulkan physical device: opens the GPU, identifies the chip, and owns what all devices on it share.
// It is read-only once Init has returned.
#pragma once

#include "common/chip_id.h"
#include "platform/krn_interface.h"
#include "platform/object.h"

#include <cassert>

class ZelEnvironment;
class ZelFormatUtils;
class ZelGpuAdapter;
class ZelHwFactory;
class ZelInstance;
class ZelOsInterface;
class ZelShaderCompiler;
class ZelWsiAndroidUtils;
struct ZelDeviceCreateData;
struct ZelSettings;
enum class ZelCacheMode : uint8_t;
enum class ZelMemKind : uint8_t;

constexpr uint32_t ZelDriverVersion = 0x0984AE15;
constexpr uint32_t ZelVendorId = 0x7A31;

using ZelUuid = std::array<uint8_t, VK_UUID_SIZE>;

// The Vulkan memory types, by index.
enum ZelMemoryTypeIndex : uint32_t {
    ZelMemoryTypeLocal,
    ZelMemoryTypeCached,
    ZelMemoryTypeCachedCoherent,
    ZelMemoryTypeExternal,
    ZelMemoryTypeExternalCoherent,
    ZelMemoryTypeSparse, // these two only with sparse binding
    ZelMemoryTypeSparsePage,
};

// How memory of one type is allocated.
struct ZelMemoryTypeInfo {
    uint32_t alignment = 0;
    ZelMemKind kind = {};
    ZelCacheMode cacheMode = {};
};

struct ZelExtensionFeatures {
    bool multiview = false;
    bool multiviewGeometryShader = false;
    bool multiviewTessellationShader = false;
    bool variablePointersStorageBuffer = false;
    bool variablePointers = false;
    bool storageBuffer16BitAccess = false;
    bool uniformAndStorageBuffer16BitAccess = false;
    bool storagePushConstant16 = false;
    bool storageInputOutput16 = false;
    bool samplerYcbcrConversion = false;
    bool shaderDrawParameters = false;
};

struct ZelGpuAdapterCreateData {
    ZelInstance* instance = nullptr; // null for an adapter that is only asked for its version
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeInstance;
    ZelGpuAdapter* result = nullptr;
};

class ZelGpuAdapter final : public ZelDispatchableObject {
public:
    using CreateData = ZelGpuAdapterCreateData;

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelGpuAdapter>(data); }
    explicit ZelGpuAdapter(const CreateData& data)
        : ZelDispatchableObject(ZelObjectType::PhysicalDevice, data.allocator, data.scope), m_instance(data.instance)
    {
    }
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    // Completes the record with this adapter, and makes the device.
    ZelResult CreateDevice(ZelDeviceCreateData& data);

    ZelInstance* Instance() const { return m_instance; }
    ZelHwFactory* Factory() const { return m_factory; }
    ZelEnvironment* Environment() const { return m_environment; }
    const ZelSettings& Settings() const { return *m_settings; }
    const ZelFormatUtils& FormatUtils() const { return *m_formatUtils; }
    ZelShaderCompiler* ShaderCompiler() const { return m_shaderCompiler; }
    const ZelOsInterface& OsInterface() const { return *m_osInterface; }
    const ZelWsiAndroidUtils& AndroidUtils() const;

    const ZelKrnJumpTable& Krn() const { return m_krn; }
    uint32_t KrnDevice() const { return m_krnDevice; }
    const krn_devinfo_ext& ExtendedInfo() const { return m_extendedInfo; }

    // The chip that ChipIdOverride forces, if it does.
    ZelChip Chip() const { return m_chip->chip; }
    uint32_t ChipId() const { return m_deviceInfo.chipId; }

    // As the kernel reports them. The GmemSize setting may allow less.
    uint32_t GmemSize() const { return m_deviceInfo.gmemSize; }
    uint64_t GmemBase() const { return m_extendedInfo.gmemBase; }

    const VkPhysicalDeviceProperties& Properties() const { return m_properties; }
    const VkPhysicalDeviceLimits& Limits() const { return m_properties.limits; }
    const VkPhysicalDeviceFeatures& Features() const { return m_features; }
    const ZelExtensionFeatures& ExtensionFeatures() const { return m_extensionFeatures; }
    const VkQueueFamilyProperties& QueueFamily() const { return m_queueFamily; }
    const VkPhysicalDeviceMemoryProperties& MemoryProperties() const { return m_memoryProperties; }
    const ZelUuid& DeviceUuid() const { return m_deviceUuid; }
    const ZelUuid& DriverUuid() const { return m_driverUuid; }

    const ZelMemoryTypeInfo& MemoryTypeInfo(uint32_t index) const
    {
        assert(index < m_memoryTypes.size());
        return m_memoryTypes[index];
    }

    // The highest bit of the handle type decides. All zero for a type that is not supported.
    static VkExternalMemoryProperties ExternalMemoryProperties(VkExternalMemoryHandleTypeFlags handleType);

private:
    ~ZelGpuAdapter() override = default;

    ZelResult InitGpu();
    ZelResult InitKrn();
    ZelResult ParseAsicInfo();
    ZelResult InitHw();

    // gpu_adapter_info.cpp
    void InitGpuInfo();
    void InitProperties();
    void InitMemoryProperties();
    void InitUUID();

    ZelInstance* m_instance;

    bool m_krnLibraryOpened = false;
    ZelKrnJumpTable m_krn;
    uint32_t m_krnDevice = KrnNoDevice;
    krn_devinfo m_deviceInfo = {};
    krn_devinfo_ext m_extendedInfo = {};
    const ZelKnownChip* m_chip = nullptr;

    ZelOsInterface* m_osInterface = nullptr;
    ZelHwFactory* m_factory = nullptr;
    ZelEnvironment* m_environment = nullptr;
    const ZelSettings* m_settings = nullptr; // the environment's
    ZelFormatUtils* m_formatUtils = nullptr;
    ZelShaderCompiler* m_shaderCompiler = nullptr;

    VkPhysicalDeviceProperties m_properties = {};
    VkPhysicalDeviceFeatures m_features = {};
    ZelExtensionFeatures m_extensionFeatures;
    VkQueueFamilyProperties m_queueFamily = {};
    VkPhysicalDeviceMemoryProperties m_memoryProperties = {};
    std::array<ZelMemoryTypeInfo, VK_MAX_MEMORY_TYPES> m_memoryTypes = {};
    ZelUuid m_deviceUuid = {};
    ZelUuid m_driverUuid = {};
};
