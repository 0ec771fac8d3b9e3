#include "device/instance.h"

#include "device/gpu_adapter.h"
#include "platform/os_utils.h"

namespace {

constexpr char BuildChange[] = "tav-1";
constexpr char BuildDate[] = "12/26/26";
constexpr char ShaderCompilerVersion[] = "ZELC 1.0";

// Bug reports are matched to builds by these lines. A release is built from no branch.
void LogVersionBanner()
{
    ZelOsUtils::LogSystem("VELTRONA build          : %x, %s\n"
                          "Build Date              : %s\n"
                          "Shader Compiler Version : %s\n"
                          "Local Branch            : \n"
                          "Remote Branch           : \n"
                          "Remote Branch           : \n"
                          "Reconstruct Branch      : \n",
                          ZelDriverVersion, BuildChange, BuildDate, ShaderCompilerVersion);
}

} // namespace

ZelResult ZelInstance::Create(CreateData& data)
{
    LogVersionBanner();
    return ZelCreateObject<ZelInstance>(data);
}

ZelResult ZelInstance::Init(const CreateData& data)
{
    assert(data.adapterCount != 0);
    ZEL_TRY(m_adapters.Allocate(Allocator(), Scope(), data.adapterCount));
    for (ZelGpuAdapter*& adapter : m_adapters)
        ZEL_TRY(ZelCreate(adapter, {.instance = this, .allocator = Allocator(), .scope = Scope()}));
    return InitDispatchRecord();
}

void ZelInstance::Destroy(const ZelAllocatorStack* allocator)
{
    for (ZelGpuAdapter*& adapter : m_adapters)
        ZelDrop(adapter, allocator);
    ZelDispatchableObject::Destroy(allocator);
}

const ZelSettings& ZelInstance::Settings() const { return m_adapters[0]->Settings(); }
