// From the create info of a pipeline to the driver's description of it.
#pragma once

#include "core/objects/pipelines/pipeline_info.h"

struct ZelSettings;

// Both leave the base pipeline and the cache to the caller.
ZelPipelineInfo TranslatePipelineInfo(const VkGraphicsPipelineCreateInfo& source, const ZelSettings& settings);
ZelPipelineInfo TranslatePipelineInfo(const VkComputePipelineCreateInfo& source);
