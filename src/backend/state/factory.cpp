/*
 * Turns the core's creation requests into backend objects and returns them as core pointers.
 * TavInit makes the factory, and the core then calls its HwCreate methods. Some classes are built
 * directly by ZelConstruct, others through their own CreateObject. The full class definitions are
 * included because the conversion to a core pointer has to see the inheritance.
 */
#include "backend/state/factory.h"

#include "backend/cmdstream/command_buffer.h"
#include "backend/cmdstream/passes/frame_buffer.h"
#include "backend/cmdstream/query.h"
#include "backend/cmdstream/queue.h"
#include "backend/state/descriptors/descriptor_pool.h"
#include "backend/state/descriptors/descriptor_set.h"
#include "backend/state/descriptors/pipeline_layout.h"
#include "backend/state/device.h"
#include "backend/state/environment.h"
#include "backend/state/formats/format_utils.h"
#include "backend/state/pipelines/pipeline.h"
#include "backend/state/resources/resource.h"
#include "backend/state/resources/sampler.h"
#include "backend/state/resources/view.h"
#include "backend/state/shaders/program.h"
#include "diagnostics/backend/gpu_scope.h"

// Defined out of line, as the class's first virtual function, which under the Itanium ABI also
// places the vtable here.
TavFactory::~TavFactory() = default;

// The entry point of the backend.
ZelHwFactory* TavInit(ZelHwFactoryCreateData& data)
{
    // The factory is both stored in the request and returned; with no memory, both are null.
    data.result = TavFactory::Create(data);
    return data.result;
}

ZelDescriptorLayout* TavFactory::HwCreateDescriptorLayout(const ZelDescriptorLayoutCreateData& data)
{
    return ZelConstruct<TavDescriptorLayout>(data);
}

// The pool has no pair in downcast.h, so AsTav does not accept it.
ZelDescriptorPool* TavFactory::HwCreateDescriptorPool(const ZelDescriptorPoolCreateData& data)
{
    return ZelConstruct<TavDescriptorPool>(data);
}

ZelDescriptorSet* TavFactory::HwCreateDescriptorSet(const ZelDescriptorSetCreateData& data)
{
    return ZelConstruct<TavDescriptorSet>(data);
}

// The constructor only passes the data to the base, so the device's own memory and errata pointers
// are still null when it ends.
ZelDevice* TavFactory::HwCreateDevice(const ZelDeviceCreateData& data) { return ZelConstruct<TavDevice>(data); }

// CreateObject is a plain ZelConstruct in this case.
ZelEnvironment* TavFactory::HwCreateEnvironment(const ZelEnvironmentCreateData& data)
{
    return TavEnvironment::CreateObject(data);
}

ZelFormatUtils* TavFactory::HwCreateFormatUtils(const ZelFormatUtilsCreateData& data)
{
    return ZelConstruct<TavFormatUtils>(data);
}

ZelFrameBuffer* TavFactory::HwCreateFrameBuffer(const ZelFrameBufferCreateData& data)
{
    return ZelConstruct<TavFrameBuffer>(data);
}

// The class makes its own object here, so a change to how it is allocated belongs in CreateObject.
ZelCommandBuffer* TavFactory::HwCreateCommandBuffer(const ZelCommandBufferCreateData& data)
{
    return TavCommandBuffer::CreateObject(data);
}

ZelResource* TavFactory::HwCreateResource(const ZelResourceCreateData& data) { return ZelConstruct<TavResource>(data); }

ZelView* TavFactory::HwCreateView(const ZelViewCreateData& data) { return ZelConstruct<TavView>(data); }

ZelPipeline* TavFactory::HwCreatePipeline(const ZelPipelineCreateData& data) { return TavPipeline::CreateObject(data); }

ZelPipelineLayout* TavFactory::HwCreatePipelineLayout(const ZelPipelineLayoutCreateData& data)
{
    return ZelConstruct<TavPipelineLayout>(data);
}

ZelProgram* TavFactory::HwCreateProgram(const ZelProgramCreateData& data) { return TavProgram::CreateObject(data); }

ZelSampler* TavFactory::HwCreateSampler(const ZelSamplerCreateData& data) { return ZelConstruct<TavSampler>(data); }

ZelGpuScope* TavFactory::HwCreateGpuScope(const ZelGpuScopeCreateData& data) { return ZelConstruct<TavGpuScope>(data); }

// Like the descriptor pool, a query has no AsTav pair.
ZelQuery* TavFactory::HwCreateQuery(const ZelQueryCreateData& data) { return TavQuery::CreateObject(data); }

ZelQueue* TavFactory::HwCreateQueue(const ZelQueueCreateData& data) { return ZelConstruct<TavQueue>(data); }

ZelWorkload* TavFactory::HwCreateWorkload(const ZelWorkloadCreateData& data) { return ZelConstruct<TavWorkload>(data); }
