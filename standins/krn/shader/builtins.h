// The values that a wave's lanes read from built-in inputs, and the initial values of its private variables.
#pragma once

#include "exec.h"

namespace shader {

// Fills the built-in inputs of each lane of a wave of a workgroup.
void FillBuiltins(Wave& wave, uint32_t waveIndex, uint32_t waves, const std::array<uint32_t, 3>& group);
// Writes the initialisers of Private and Output variables.
void InitialisePrivate(Wave& wave);

} // namespace shader
