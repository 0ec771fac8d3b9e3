// The shader compiler numbers the stages in pipeline order, which the driver does not.
#pragma once

#include "core/objects/pipelines/pipeline_types.h"

#include <zelc_metadata.h>

constexpr E_ZELC_SHADERTYPE ZelcShaderTypeOf(ZelShaderStage stage)
{
    constexpr E_ZELC_SHADERTYPE Types[ZelShaderStageCount] = {
        ZelcShaderVertex,      ZelcShaderFragment, ZelcShaderGeometry,
        ZelcShaderTessControl, ZelcShaderTessEval, ZelcShaderCompute,
    };
    return Types[stage];
}

constexpr ZelShaderStage ZelShaderStageOf(E_ZELC_SHADERTYPE type)
{
    constexpr ZelShaderStage Stages[ZelShaderStageCount] = {
        ZelShaderStageVertex,   ZelShaderStageTessControl, ZelShaderStageTessEvaluation,
        ZelShaderStageGeometry, ZelShaderStageFragment,    ZelShaderStageCompute,
    };
    return type <= ZelcShaderCompute ? Stages[type] : ZelShaderStageVertex;
}
