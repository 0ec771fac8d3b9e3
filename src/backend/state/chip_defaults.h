// The defaults of the Tav generation and of each of its models, which replace the built-in ones.
#pragma once

#include "backend/state/settings.h"

// The record must hold the built-in defaults.
void TavApplyChipDefaults(TavSettings& settings, ZelChip chip);

uint32_t TavDefaultHighestBankBit(ZelGpuModel model);
