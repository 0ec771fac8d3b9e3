// The settings environment of a Tav GPU: the backend's own settings, and its defaults for each model.
#pragma once

#include "backend/state/settings.h"
#include "platform/settings/environment.h"

class TavEnvironment final : public ZelEnvironment {
public:
    static TavEnvironment* CreateObject(const CreateData& data) { return ZelConstruct<TavEnvironment>(data); }
    explicit TavEnvironment(const CreateData& data) : ZelEnvironment(data, m_record), m_chip(data.chip) {}

private:
    ZelResult HwInit() override { return ZelSuccess; }
    void HwInitDefaultDebugSettings() override;
    void HwInitDefaultSettings() override;
    void HwLoadUserSettings() override;
    void HwLoadUserProperties() override;
    void HwValidateSettings() override;
    ZelResult HwOverrideDefaults() override;
    ZelResult HwUpdateUserPropertyCache(const char* name, const char* value) override;

    ZelChip m_chip;
    TavSettings m_record = {};
};
