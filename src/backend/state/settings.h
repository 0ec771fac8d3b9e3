// The Tav backend's extension of the settings record. The fields are in settings.inc.
#pragma once

#include "backend/state/downcast.h"
#include "platform/settings/settings.h"

// Flag-buffer compression. The last two each set only one of a render target's two render-control bits.
enum class TavMKTZMode : uint32_t { Enabled, Disabled, Mode2, Mode3 };

enum class TavZMode : uint32_t { Default, Mode1, Mode2, Mode3, Mode4 };
enum class TavLRZMode : uint32_t { Default, Disabled, NoFastClear };
enum class TavWorkaroundState : uint32_t { Default, ForceOn, ForceOff };
enum class TavWaveBasis : uint32_t { Wave64, Wave32 };
enum class TavCLRasMode : uint32_t { Default, Mode1 };

// The part of CcuCacheBytes that is used.
enum class TavCcuCacheSize : uint32_t { Full, Half, Quarter };

struct TavOwnSettings {
#define ZEL_SETTING(word, fileKey, propertyKey, Type, name, ...) alignas(uint32_t) Type name;
#define ZEL_ARRAY(word, Type, name, count) Type name[count];
#define ZEL_ELEMENT(...)
#include "backend/state/settings.inc"
};

struct TavSettings : ZelSettings, TavOwnSettings {
    // A context that is preempted within a pass reloads its constants by itself, from registers that say where.
    bool ReloadsAfterPreemption() const { return PreemptionStyle == ZelPreemptionStyle::Fine; }
};
