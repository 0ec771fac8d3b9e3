// The stages of a mask, lowest first, for range loops.
#pragma once

#include "core/objects/pipelines/pipeline_types.h"

constexpr ZelShaderStageMask ZelAllShaderStages = LowBits(ZelShaderStageCount);

class ZelStagesIn {
public:
    constexpr explicit ZelStagesIn(ZelShaderStageMask stages) : m_left(stages) {}

    constexpr ZelStagesIn begin() const { return *this; }
    constexpr ZelStagesIn end() const { return ZelStagesIn(0); }

    constexpr ZelShaderStage operator*() const { return static_cast<ZelShaderStage>(std::countr_zero(m_left)); }
    constexpr void operator++() { m_left &= m_left - 1; }
    constexpr bool operator==(const ZelStagesIn&) const = default;

private:
    ZelShaderStageMask m_left;
};
