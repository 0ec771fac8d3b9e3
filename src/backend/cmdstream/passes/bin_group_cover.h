// The bin groups that the backend prefers for a binning pass.
#pragma once

#include "core/recording/passes/rendering_layout.h"

// Covers the pass exactly once with at most `maxGroups` groups that the visibility streams can describe: of at most 32
// bins, and at most 15 bins across and down unless `largeGroups` is set. A failure leaves the list as it was.
ZelResult TavCoverWithBinGroups(uint32_t binsX, uint32_t binsY, uint32_t maxGroups, bool largeGroups,
                                ZelBinGroupList& groups);
