// Settings by the names of their fields, which the driver itself does not keep.
#pragma once

#include "support/device_root.h"

#include <cstdint>
#include <span>
#include <utility>

struct SettingKeys {
    std::string_view name; // "RenderMode", "ManagedBufChunkDwords[3]"
    std::string_view type;
    uint32_t word;
    uint32_t fileKey;
    uint32_t propertyKey;
};

std::span<const SettingKeys> AllSettings();

// An unknown name throws.
const SettingKeys& FindSetting(std::string_view name);

using SettingValues = std::vector<std::pair<std::string, std::string>>;

// Replaces the settings file: WriteSettings(root, {{"RenderMode", "0"}}). Prefer this to properties, which the driver
// remembers for the rest of the process.
void WriteSettings(const DeviceRoot& root, const SettingValues& values);

// Some name that has the hash of the setting's system property.
std::string PropertyNameOf(std::string_view name);
