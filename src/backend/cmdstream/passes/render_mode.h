// The choice between rendering a subpass in bins and rendering it straight into memory.
#pragma once

#include "backend/state/settings.h"
#include "core/recording/passes/rendering_layout.h"
#include "core/recording/workload.h"

struct TavRenderModeChoice {
    ZelRenderMode mode = ZelRenderMode::Direct;
    ZelRenderModeReason reason = ZelRenderModeReason::Default;

    bool operator==(const TavRenderModeChoice&) const = default;
};

// For a subpass that was planned as binned and is free to differ from its plan.
TavRenderModeChoice TavChooseRenderMode(const TavSettings& settings, const ZelRenderingLayout& layout,
                                        const ZelSubpassStats& stats, uint32_t colorCount);
