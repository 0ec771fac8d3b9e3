// The one place where the core obtains the backend's subclasses of its own classes.
#pragma once

#include "platform/object.h"

class ZelCommandBuffer;
class ZelDescriptorLayout;
class ZelDescriptorPool;
class ZelDescriptorSet;
class ZelDevice;
class ZelEnvironment;
class ZelFormatUtils;
class ZelFrameBuffer;
class ZelGpuScope;
class ZelHwFactory;
class ZelPipeline;
class ZelPipelineLayout;
class ZelProgram;
class ZelQuery;
class ZelQueue;
class ZelResource;
class ZelSampler;
class ZelView;
class ZelWorkload;

struct ZelCommandBufferCreateData;
struct ZelDescriptorLayoutCreateData;
struct ZelDescriptorPoolCreateData;
struct ZelDescriptorSetCreateData;
struct ZelDeviceCreateData;
struct ZelEnvironmentCreateData;
struct ZelFormatUtilsCreateData;
struct ZelFrameBufferCreateData;
struct ZelGpuScopeCreateData;
struct ZelPipelineCreateData;
struct ZelPipelineLayoutCreateData;
struct ZelProgramCreateData;
struct ZelQueryCreateData;
struct ZelQueueCreateData;
struct ZelResourceCreateData;
struct ZelSamplerCreateData;
struct ZelViewCreateData;
struct ZelWorkloadCreateData;

struct ZelHwFactoryCreateData {
    uint32_t generation = 0;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeInstance;
    ZelHwFactory* result = nullptr;
};

// Stateless, so any thread may use it at any time.
class ZelHwFactory : public ZelObject {
public:
    using CreateData = ZelHwFactoryCreateData;

    // A generation without a backend fails like a failed allocation.
    static ZelResult Create(CreateData& data);

    // Each allocates and constructs, or returns null. The caller runs Init, through ZelInitObject.
    virtual ZelDescriptorLayout* HwCreateDescriptorLayout(const ZelDescriptorLayoutCreateData& data) = 0;
    virtual ZelDescriptorPool* HwCreateDescriptorPool(const ZelDescriptorPoolCreateData& data) = 0;
    virtual ZelDescriptorSet* HwCreateDescriptorSet(const ZelDescriptorSetCreateData& data) = 0;
    virtual ZelDevice* HwCreateDevice(const ZelDeviceCreateData& data) = 0;
    virtual ZelEnvironment* HwCreateEnvironment(const ZelEnvironmentCreateData& data) = 0;
    virtual ZelFormatUtils* HwCreateFormatUtils(const ZelFormatUtilsCreateData& data) = 0;
    virtual ZelFrameBuffer* HwCreateFrameBuffer(const ZelFrameBufferCreateData& data) = 0;
    virtual ZelCommandBuffer* HwCreateCommandBuffer(const ZelCommandBufferCreateData& data) = 0;
    virtual ZelResource* HwCreateResource(const ZelResourceCreateData& data) = 0;
    virtual ZelView* HwCreateView(const ZelViewCreateData& data) = 0;
    virtual ZelPipeline* HwCreatePipeline(const ZelPipelineCreateData& data) = 0;
    virtual ZelPipelineLayout* HwCreatePipelineLayout(const ZelPipelineLayoutCreateData& data) = 0;
    virtual ZelProgram* HwCreateProgram(const ZelProgramCreateData& data) = 0;
    virtual ZelSampler* HwCreateSampler(const ZelSamplerCreateData& data) = 0;
    virtual ZelGpuScope* HwCreateGpuScope(const ZelGpuScopeCreateData& data) = 0;
    virtual ZelQuery* HwCreateQuery(const ZelQueryCreateData& data) = 0;
    virtual ZelQueue* HwCreateQueue(const ZelQueueCreateData& data) = 0;
    virtual ZelWorkload* HwCreateWorkload(const ZelWorkloadCreateData& data) = 0;

    ZelDescriptorLayout* CreateDescriptorLayout(const ZelDescriptorLayoutCreateData& data)
    {
        return HwCreateDescriptorLayout(data);
    }
    ZelDescriptorPool* CreateDescriptorPool(const ZelDescriptorPoolCreateData& data)
    {
        return HwCreateDescriptorPool(data);
    }
    ZelDescriptorSet* CreateDescriptorSet(const ZelDescriptorSetCreateData& data)
    {
        return HwCreateDescriptorSet(data);
    }
    ZelDevice* CreateDevice(const ZelDeviceCreateData& data) { return HwCreateDevice(data); }
    ZelEnvironment* CreateEnvironment(const ZelEnvironmentCreateData& data) { return HwCreateEnvironment(data); }
    ZelFormatUtils* CreateFormatUtils(const ZelFormatUtilsCreateData& data) { return HwCreateFormatUtils(data); }
    ZelFrameBuffer* CreateFrameBuffer(const ZelFrameBufferCreateData& data) { return HwCreateFrameBuffer(data); }
    ZelCommandBuffer* CreateCommandBuffer(const ZelCommandBufferCreateData& data)
    {
        return HwCreateCommandBuffer(data);
    }
    ZelResource* CreateResource(const ZelResourceCreateData& data) { return HwCreateResource(data); }
    ZelView* CreateView(const ZelViewCreateData& data) { return HwCreateView(data); }
    ZelPipeline* CreatePipeline(const ZelPipelineCreateData& data) { return HwCreatePipeline(data); }
    ZelPipelineLayout* CreatePipelineLayout(const ZelPipelineLayoutCreateData& data)
    {
        return HwCreatePipelineLayout(data);
    }
    ZelProgram* CreateProgram(const ZelProgramCreateData& data) { return HwCreateProgram(data); }
    ZelSampler* CreateSampler(const ZelSamplerCreateData& data) { return HwCreateSampler(data); }
    ZelGpuScope* CreateGpuScope(const ZelGpuScopeCreateData& data) { return HwCreateGpuScope(data); }
    ZelQuery* CreateQuery(const ZelQueryCreateData& data) { return HwCreateQuery(data); }
    ZelQueue* CreateQueue(const ZelQueueCreateData& data) { return HwCreateQueue(data); }
    ZelWorkload* CreateWorkload(const ZelWorkloadCreateData& data) { return HwCreateWorkload(data); }

protected:
    explicit ZelHwFactory(const CreateData& data) : ZelObject(ZelObjectType::Internal, data.allocator, data.scope) {}
};

// The Tav backend's entry point, which that backend defines. Stores its new factory in the record and returns it.
ZelHwFactory* TavInit(ZelHwFactoryCreateData& data);
