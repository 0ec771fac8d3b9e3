#include "platform/settings/environment.h"

#include "common/scope_exit.h"
#include "platform/debug_output.h"
#include "platform/file.h"
#include "platform/settings/setting_table.h"

#include <cstring>
#include <mutex>

namespace {

constexpr ZelSettingDesc SettingTable[] = {
#define ZEL_SETTING ZEL_DESCRIBE_SETTING
#define ZEL_ARRAY(...)
#define ZEL_ELEMENT ZEL_DESCRIBE_SETTING
#include "platform/settings/settings.inc"
};
static_assert(std::size(SettingTable) == 375);

#define ZEL_SETTING(word, fileKey, propertyKey, Type, name, ...)                                                       \
    static_assert(offsetof(ZelSettings, name) == (word) * sizeof(uint32_t));
#define ZEL_ARRAY(...)
#define ZEL_ELEMENT ZEL_SETTING
#include "platform/settings/settings.inc"

constexpr ZelWordRange DebugBlock = {19, 170};

constexpr uint32_t Vulkan10Patch = 61;
constexpr uint32_t QueuePriorityLevels = 3;
constexpr uint32_t NativeBufferSpecVersion = 7;

// Applications may create instances and enumerate extensions on several threads at once. This guards what their
// environments share: the property caches, here and in the backend, and the log file.
std::mutex g_environmentMutex;

// A property that disappears keeps its last value here.
constinit auto g_userPropertyCache = ZelMakePropertyCache(SettingTable);

ZelSettingsLoader LoaderOf(ZelSettings& settings) { return {SettingTable, &settings}; }

void InitExtensionTables(ZelSettings& settings)
{
    for (const ZelExtension hidden :
         {ZelExtMaintenance3, ZelExtMultiview, ZelExtProfiling, ZelExtDeviceGroupCreation, ZelExtDeviceGroup}) {
        settings.ExtensionNotAdvertised[hidden] = 1;
    }
    for (const ZelExtension instance : {ZelExtGetPhysicalDeviceProperties2, ZelExtSurface, ZelExtWin32Surface,
                                        ZelExtExternalMemoryCapabilities, ZelExtExternalSemaphoreCapabilities,
                                        ZelExtExternalFenceCapabilities, ZelExtProfiling, ZelExtDeviceGroupCreation}) {
        settings.ExtensionIsInstance[instance] = 1;
    }

    std::fill_n(settings.ExtensionSpecVersion, ZelExtensionCount, 1);
    settings.ExtensionSpecVersion[ZelExtNativeBuffer] = 5;
    settings.ExtensionSpecVersion[ZelExtSurface] = 25;
    settings.ExtensionSpecVersion[ZelExtSwapchain] = 68;
    settings.ExtensionSpecVersion[ZelExtWin32Surface] = 5;
    settings.ExtensionSpecVersion[ZelExtDeviceGroup] = 2;
}

void SetVulkan10(ZelSettings& settings, uint32_t patch)
{
    settings.ApiVersionMajor = 1;
    settings.ApiVersionMinor = 0;
    settings.ApiVersionPatch = patch;
}

uint32_t GmemBytes(uint32_t requestedKb, uint32_t available)
{
    if (requestedKb == 0) return available;
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{requestedKb} * KiB, available));
}

bool IsMeantForAnotherProcess(const ZelSettings& settings)
{
    return settings.DebugProcessName[0] != '\0' &&
           std::strcmp(settings.DebugProcessName, ZelOsUtils::GetProcessName()) != 0;
}

void CloseLogFile()
{
    if (g_zelDbgInfo.LogFile) std::fclose(std::exchange(g_zelDbgInfo.LogFile, nullptr));
}

} // namespace

ZelResult ZelEnvironment::Create(CreateData& data)
{
    return ZelInitObject(data.factory ? CreateThroughFactory(data) : ZelConstruct<ZelEnvironmentBase>(data), data);
}

ZelResult ZelEnvironment::Init(const CreateData& data)
{
    const std::lock_guard lock(g_environmentMutex);

    ZEL_TRY(ZelCreate(m_settingsFile, {.allocator = Allocator(), .scope = ZelScopeCommand}));
    const ScopeExit dropFile([&] { ZelDrop(m_settingsFile); });
    m_settingsFilePath = m_settingsFile->AcquireFile(Allocator(), Scope());
    ZelOsUtils::GetProperties(UpdateUserPropertyCache, this);
    ZEL_TRY(HwInit());

    InitDefaultSettings();
    OverrideDefaults();
    ZEL_TRY(HwOverrideDefaults());
    LoadUserSettings();
    LoadUserProperties();
    ValidateSettings(data.factory ? data.gmemSize : 0);

    InitDbgPrintModeSettings();
    return ZelSuccess;
}

void ZelEnvironment::Destroy(const ZelAllocatorStack* allocator)
{
    HwDestroy(allocator);
    {
        const std::lock_guard lock(g_environmentMutex);
        if (g_zelDbgInfo.LogToFile) CloseLogFile();
    }
    ZelDrop(m_settingsFilePath, allocator);
    ZelObject::Destroy(allocator);
}

void ZelEnvironment::UpdateUserPropertyCache(const char* name, const char* value, void* environment)
{
    if (!name || !*name || !value || !*value || !environment) return;
    if (ZelSettingsFile::UpdateUserPropertyCache(g_userPropertyCache, name, value) != ZelSuccess) {
        static_cast<ZelEnvironment*>(environment)->HwUpdateUserPropertyCache(name, value);
    }
}

void ZelEnvironment::InitDefaultSettings()
{
    LoaderOf(m_settings).SetDefaults();
    InitExtensionTables(m_settings);
    HwInitDefaultSettings();
}

void ZelEnvironment::InitDefaultDebugSettings()
{
    LoaderOf(m_settings).SetDefaults(DebugBlock);
    HwInitDefaultDebugSettings();
}

void ZelEnvironment::OverrideDefaults()
{
    m_settings.SystemMemoryKb = ZelOsUtils::PhysicalMemoryAvailable();
    SetVulkan10(m_settings, 0); // validation chooses the patch, once the minor version is final
    m_settings.QueuePriorityLevels = QueuePriorityLevels;
    m_settings.QueueCount = std::max(m_settings.QueueCount, QueuePriorityLevels);
    m_settings.ExtensionSpecVersion[ZelExtNativeBuffer] = NativeBufferSpecVersion;
}

void ZelEnvironment::LoadUserSettings()
{
    LoaderOf(m_settings).LoadFile(*m_settingsFile);
    HwLoadUserSettings();
}

void ZelEnvironment::LoadUserProperties()
{
    LoaderOf(m_settings).LoadProperties(g_userPropertyCache);
    HwLoadUserProperties();
}

void ZelEnvironment::ValidateSettings(uint32_t gmemSize)
{
    ZelSettings& settings = m_settings;
    settings.GmemSize = GmemBytes(settings.GmemSize, gmemSize);
    settings.QueueCount = std::min(settings.QueueCount, ZelMaxQueues);

    // A cached shader would hide its replacement.
    if (IsAnyOf(settings.ShaderSubstitutionMode, ZelShaderSubstitutionMode::Read,
                ZelShaderSubstitutionMode::ReadOrSolidColor)) {
        settings.PipelineCacheMode = ZelPipelineCacheMode::None;
    }
    if (!settings.CompilerOptionBit6) settings.BinningShaderVariant = false;

    if (settings.ApiVersionMajor == 1 && settings.ApiVersionMinor == 0 && settings.ApiVersionPatch == 0) {
        settings.ApiVersionPatch = Vulkan10Patch;
    }
    if (IsMeantForAnotherProcess(settings)) {
        InitDefaultDebugSettings();
        SetVulkan10(settings, Vulkan10Patch);
    }
    HwValidateSettings();
}

void ZelEnvironment::InitDbgPrintModeSettings() const
{
    g_zelDbgInfo.LogToFile = m_settings.DebugLogToFile;
    g_zelDbgInfo.DebugGroupMask = m_settings.DebugGroups;
    g_zelDbgInfo.BinLogGroupMask = ~m_settings.BinLogDisabledGroups;
    g_zelDbgInfo.TracingGroupMask = m_settings.TracingGroups;

    if (m_settings.DebugLogToFile) {
        CloseLogFile();
        g_zelDbgInfo.LogFile = ZelOsUtils::OpenFile("zel_log.txt", "w+");
    }
}
