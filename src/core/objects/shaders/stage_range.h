// The stages of a mask, lowest first, for range loops.
#pragma once

#include "common/set_bits.h"
#include "core/objects/pipelines/pipeline_types.h"

constexpr ZelShaderStageMask ZelAllShaderStages = LowBits(ZelShaderStageCount);

using ZelStagesIn = SetBitsAs<ZelShaderStage>;
