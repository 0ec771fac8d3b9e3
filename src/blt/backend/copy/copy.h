// A hardware copy on each of the three engines. A writer trusts that its engine's test has passed.
#pragma once

#include "blt/backend/device.h"

// ---- Which engine can do it (copy.cpp) ----

bool TavCanUseResolveCopy(const BltExecHwCopy& copy);
bool TavCanUseT2DCopy(const TavBltDevice& device, const BltExecHwCopy& copy);
bool TavCanUse3DCopy(const BltExecHwCopy& copy, BltUnsupportedOp& refusal);

// ---- Resolve engine: bit for bit, between equal rectangles (copy_resolve.cpp) ----

uint32_t TavSizeOfExecCopyResolve(TavBltDevice& device, const BltExecHwCopy& copy);
void TavExecCopyResolve(TavBltDevice& device, const BltExecHwCopy& copy, Pm4Writer& out);

// ---- 2D engine (copy_t2d.cpp) ----

uint32_t TavSizeOfExecCopyT2D(const TavBltDevice& device, const BltExecHwCopy& copy);
void TavExecCopyT2D(const TavBltDevice& device, const BltExecHwCopy& copy, Pm4Writer& out);

// Some chips, and some clients, have nothing but mode 3.
bool TavT2dIsLimitedToMode3(const TavBltDevice& device);
TavRegT2dMode TavSelectT2DCopyMode(const TavBltDevice& device, const BltExecHwCopy& copy);

// ---- 3D engine (copy_3d.cpp) ----

// The flags of the setup that a copy needs.
BltSetupCopyFlags TavSetupFlagsOf(const BltExecHwCopy& copy);
// Whether the unpremultiplying programs must do the copy.
bool TavIsSpecialCopy(const BltSurface& src, const BltSurface& dst, const BltSetupCopyFlags& flags);
TavBltShaderProgram Get3DCopyProgram(const BltSurface& src, const BltSurface& dst, const BltSetupCopyFlags& flags);

// Writes nothing when the program cannot be built.
BltResult TavSetupCopy3D(TavBltDevice& device, const BltSetupCopy& setup);
uint32_t TavSizeOfExecCopy3D(TavBltDevice& device, const BltExecHwCopy& copy);
// Writes nothing when it fails.
BltResult TavExecCopy3D(TavBltDevice& device, const BltExecHwCopy& copy, Pm4Writer& out);
