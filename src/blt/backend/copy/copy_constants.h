// What the 3D engine's copy programs take at run time, besides their source.
#pragma once

#include "blt/backend/device.h"

// `id` is the program that the copy draws with. Most programs take nothing.
uint32_t TavSizeOfCopyInputs(const BltExecHwCopy& copy, TavBltShaderProgram id);
void TavWriteCopyInputs(TavBltDevice& device, const BltExecHwCopy& copy, TavBltShaderProgram id,
                        const TavBltShaderPgm& program, Pm4Writer& out);
