// The Vulkan instance: the owner of the adapters.
#pragma once

#include "platform/array.h"
#include "platform/object.h"

class ZelGpuAdapter;
class ZelInstance;
struct ZelSettings;

struct ZelInstanceCreateData {
    uint32_t adapterCount = 1;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeInstance;
    ZelInstance* result = nullptr;
};

class ZelInstance final : public ZelDispatchableObject {
public:
    using CreateData = ZelInstanceCreateData;

    static ZelResult Create(CreateData& data);
    explicit ZelInstance(const CreateData& data)
        : ZelDispatchableObject(ZelObjectType::Instance, data.allocator, data.scope)
    {
    }
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    std::span<ZelGpuAdapter* const> Adapters() const { return m_adapters; }

    // The first adapter's settings decide what the instance reports and accepts.
    const ZelSettings& Settings() const;

private:
    ~ZelInstance() override = default;

    ZelArray<ZelGpuAdapter*> m_adapters;
};
