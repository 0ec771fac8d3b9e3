// The settings record: filled once by a ZelEnvironment, and read-only from then on. The fields are in settings.inc.
#pragma once

#include "common/chip_id.h"
#include "platform/settings/setting_enums.h"

constexpr uint32_t ZelSettingStringSize = 512;
using ZelSettingString = char[ZelSettingStringSize];

// A sequence of 32-bit words: the loaders address a field by its word, and a bool has one to itself.
struct ZelSettings {
#define ZEL_SETTING(word, fileKey, propertyKey, Type, name, ...) alignas(uint32_t) Type name;
#define ZEL_ARRAY(word, Type, name, count) Type name[count];
#define ZEL_ELEMENT(...)
#include "platform/settings/settings.inc"

    // These take no value from outside.
    uint32_t ExtensionNotAdvertised[ZelExtensionCount]; // left out of enumeration, but accepted
    uint32_t ExtensionIsInstance[ZelExtensionCount];
    uint32_t ExtensionSpecVersion[ZelExtensionCount];

    // Whether a binned subpass may begin with a visibility pass.
    bool UsesVisibilityPass() const { return RenderMode == ZelRenderMode::HwVizBinning && !DisableHwVizPass; }
};
