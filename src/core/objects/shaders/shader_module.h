// A VkShaderModule: the driver's copy of the application's code. Nothing looks at it until a pipeline is made.
#pragma once

#include "platform/array.h"
#include "platform/object.h"

class ZelShaderModule;

struct ZelShaderModuleCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    uint64_t codeSize = 0; // bytes; only the low 32 bits count
    const void* code = nullptr;
    uint32_t flags = 0;
    ZelShaderModule* result = nullptr;
};

class ZelShaderModule : public ZelNonDispatchableObject {
public:
    using CreateData = ZelShaderModuleCreateData;

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelShaderModule>(data); }
    explicit ZelShaderModule(const CreateData& data)
        : ZelNonDispatchableObject(ZelObjectType::ShaderModule, data.allocator, data.scope, data.device)
    {
    }
    ZelResult Init(const CreateData& data);

    // The application's bytes and one zero, so that code given as text is a string. The zero is hashed and handed to
    // the compiler with the rest.
    std::span<const std::byte> Code() const { return m_code; }

private:
    ZelArray<std::byte> m_code;
};

class ZelVertexShader final : public ZelShaderModule {
public:
    using ZelShaderModule::ZelShaderModule;
};

class ZelFragmentShader final : public ZelShaderModule {
public:
    using ZelShaderModule::ZelShaderModule;
};
