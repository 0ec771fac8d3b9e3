// The device's names for the creation of its objects.
#include "device/device.h"

#include "core/objects/descriptors/descriptor_pool.h"
#include "core/objects/descriptors/descriptor_template.h"
#include "core/objects/descriptors/pipeline_layout.h"
#include "core/objects/pipelines/pipeline.h"
#include "core/objects/pipelines/pipeline_cache.h"
#include "core/objects/resources/resource.h"
#include "core/objects/resources/view.h"
#include "core/objects/shaders/program.h"
#include "core/objects/shaders/shader_module.h"
#include "core/recording/command_pool.h"
#include "core/recording/passes/frame_buffer.h"
#include "core/recording/passes/render_pass.h"
#include "device/submission/event_obj.h"
#include "device/submission/sync_obj.h"

// These functions are static, so they use no device state: whatever a creation needs has to be in
// the record. Each passes the record on by reference and returns the result of the class's own
// Create unchanged, without checking anything itself.
ZelResult ZelDevice::ZelCreateCommandPool(ZelCommandPoolCreateData& data) { return ZelCommandPool::Create(data); }
ZelResult ZelDevice::ZelCreateRenderPass(ZelRenderPassCreateData& data) { return ZelRenderPass::Create(data); }
// The device header only forward-declares the records, which spares its users the headers of the
// object classes. A new kind of object therefore needs its declaration there and its include here.
ZelResult ZelDevice::ZelCreateDescriptorLayout(ZelDescriptorLayoutCreateData& data)
{
    return ZelDescriptorLayout::Create(data);
}
ZelResult ZelDevice::ZelCreateDescriptorPool(ZelDescriptorPoolCreateData& data)
{
    return ZelDescriptorPool::Create(data);
}
ZelResult ZelDevice::ZelCreateDescriptorTemplate(ZelDescriptorTemplateCreateData& data)
{
    return ZelDescriptorTemplate::Create(data);
}
ZelResult ZelDevice::ZelCreatePipelineLayout(ZelPipelineLayoutCreateData& data)
{
    return ZelPipelineLayout::Create(data);
}
ZelResult ZelDevice::ZelCreateFrameBuffer(ZelFrameBufferCreateData& data) { return ZelFrameBuffer::Create(data); }
// Makes a ZelEventObj, which is a different class from the ZelEvent that DelayInit waits on.
ZelResult ZelDevice::ZelCreateEvent(ZelEventObjCreateData& data) { return ZelEventObj::Create(data); }
ZelResult ZelDevice::ZelCreateSyncObj(ZelSyncObjCreateData& data) { return ZelSyncObj::Create(data); }
ZelResult ZelDevice::ZelCreateShaderModule(ZelShaderModuleCreateData& data) { return ZelShaderModule::Create(data); }
ZelResult ZelDevice::ZelCreateProgram(ZelProgramCreateData& data) { return ZelProgram::Create(data); }
ZelResult ZelDevice::ZelCreatePipeline(ZelPipelineCreateData& data) { return ZelPipeline::Create(data); }
// Not the way to the device's own cache, which InternalPipelineCache() makes on its first call and
// Destroy drops.
ZelResult ZelDevice::ZelCreatePipelineCache(ZelPipelineCacheCreateData& data) { return ZelPipelineCache::Create(data); }
ZelResult ZelDevice::ZelCreateResource(ZelResourceCreateData& data) { return ZelResource::Create(data); }
ZelResult ZelDevice::ZelCreateView(ZelViewCreateData& data) { return ZelView::Create(data); }
ZelResult ZelDevice::ZelCreateSampler(ZelSamplerCreateData& data) { return ZelSampler::Create(data); }
