// Makes the backend objects of the Tav generation.
#pragma once

#include "device/hw_factory.h"

// AsTav casts without a check, so for each pair in downcast.h the method here must return exactly
// the Tav class named there. Returning another subclass of the core type would still compile, and
// the cast would then be undefined behaviour.
class TavFactory final : public ZelHwFactory {
public:
    // Null when there is no memory.
    static TavFactory* Create(const CreateData& data) { return ZelConstruct<TavFactory>(data); }
    // Takes the same data as Create, which is the way to get an object that may fail to allocate.
    explicit TavFactory(const CreateData& data) : ZelHwFactory(data) {}
    // Only declared here, so users of this header need none of the backend's classes.
    ~TavFactory() override;

    // Where a definition goes through ZelConstruct, null means what it does for Create, so callers
    // have to check the result.
    ZelDescriptorLayout* HwCreateDescriptorLayout(const ZelDescriptorLayoutCreateData& data) override;
    ZelDescriptorPool* HwCreateDescriptorPool(const ZelDescriptorPoolCreateData& data) override;
    ZelDescriptorSet* HwCreateDescriptorSet(const ZelDescriptorSetCreateData& data) override;
    ZelDevice* HwCreateDevice(const ZelDeviceCreateData& data) override;
    ZelEnvironment* HwCreateEnvironment(const ZelEnvironmentCreateData& data) override;
    ZelFormatUtils* HwCreateFormatUtils(const ZelFormatUtilsCreateData& data) override;
    ZelFrameBuffer* HwCreateFrameBuffer(const ZelFrameBufferCreateData& data) override;
    ZelCommandBuffer* HwCreateCommandBuffer(const ZelCommandBufferCreateData& data) override;
    ZelResource* HwCreateResource(const ZelResourceCreateData& data) override;
    ZelView* HwCreateView(const ZelViewCreateData& data) override;
    ZelPipeline* HwCreatePipeline(const ZelPipelineCreateData& data) override;
    ZelPipelineLayout* HwCreatePipelineLayout(const ZelPipelineLayoutCreateData& data) override;
    ZelProgram* HwCreateProgram(const ZelProgramCreateData& data) override;
    ZelSampler* HwCreateSampler(const ZelSamplerCreateData& data) override;
    ZelGpuScope* HwCreateGpuScope(const ZelGpuScopeCreateData& data) override;
    ZelQuery* HwCreateQuery(const ZelQueryCreateData& data) override;
    ZelQueue* HwCreateQueue(const ZelQueueCreateData& data) override;
    ZelWorkload* HwCreateWorkload(const ZelWorkloadCreateData& data) override;
};
