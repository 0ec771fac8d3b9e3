// Owns the settings record and fills it: built-in defaults, the backend's defaults for the GPU, the settings file,
// system properties, validation. A later source wins.
#pragma once

#include "platform/object.h"
#include "platform/settings/settings.h"

class ZelEnvironment;
class ZelFile;
class ZelHwFactory;
class ZelSettingsFile;

// The first three come from the adapter. Without a factory the result is a ZelEnvironmentBase.
struct ZelEnvironmentCreateData {
    ZelHwFactory* factory = nullptr;
    ZelChip chip = {};
    uint32_t gmemSize = 0; // bytes, as the kernel reports it
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeCommand;
    ZelEnvironment* result = nullptr;
};

class ZelEnvironment : public ZelObject {
public:
    using CreateData = ZelEnvironmentCreateData;

    static ZelResult Create(CreateData& data);
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    const ZelSettings& Settings() const { return m_settings; }

protected:
    // The record is a member of the subclass, and is not touched before Init.
    ZelEnvironment(const CreateData& data, ZelSettings& settings)
        : ZelObject(ZelObjectType::Internal, data.allocator, data.scope), m_settings(settings)
    {
    }

    // Only while Init runs.
    const ZelSettingsFile& SettingsFile() const { return *m_settingsFile; }

    virtual ZelResult HwInit() = 0;
    virtual void HwInitDefaultDebugSettings() {}
    virtual void HwInitDefaultSettings() {}
    virtual void HwLoadUserSettings() {}
    virtual void HwLoadUserProperties() {}
    virtual void HwValidateSettings() {}
    virtual ZelResult HwOverrideDefaults() { return ZelSuccess; }
    virtual void HwDestroy(const ZelAllocatorStack*) {}
    virtual ZelResult HwUpdateUserPropertyCache(const char* name, const char* value) = 0;

private:
    // The device layer, which has the factory, defines this.
    static ZelEnvironment* CreateThroughFactory(const CreateData& data);

    static void UpdateUserPropertyCache(const char* name, const char* value, void* environment);

    void InitDefaultSettings();
    void InitDefaultDebugSettings();
    void OverrideDefaults();
    void LoadUserSettings();
    void LoadUserProperties();
    void ValidateSettings(uint32_t gmemSize);
    void InitDbgPrintModeSettings() const;

    ZelSettings& m_settings;
    ZelSettingsFile* m_settingsFile = nullptr;
    ZelFile* m_settingsFilePath = nullptr;
};

// The settings as far as they can be known before the GPU is.
class ZelEnvironmentBase final : public ZelEnvironment {
public:
    explicit ZelEnvironmentBase(const CreateData& data) : ZelEnvironment(data, m_record) {}

private:
    ZelResult HwInit() override { return ZelSuccess; }
    ZelResult HwUpdateUserPropertyCache(const char*, const char*) override { return ZelSuccess; }

    ZelSettings m_record = {};
};
