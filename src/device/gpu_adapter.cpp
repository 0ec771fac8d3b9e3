#include "device/gpu_adapter.h"

#include "common/scope_exit.h"
#include "core/objects/formats/format_utils.h"
#include "core/objects/shaders/shader_compiler.h"
#include "device/device.h"
#include "device/hw_factory.h"
#include "device/os_interface.h"
#include "platform/settings/environment.h"

ZelResult ZelGpuAdapter::Init(const CreateData&)
{
    ZEL_TRY(InitGpu());
    ZEL_TRY(ZelCreate(
        m_shaderCompiler,
        {.maxContexts = m_settings->MaxCompilerContexts, .adapter = this, .allocator = Allocator(), .scope = Scope()}));
    return InitDispatchRecord();
}

ZelResult ZelGpuAdapter::InitGpu()
{
    // The real settings depend on the chip, and a setting can force the chip: so they are read twice.
    ZelEnvironment* early = nullptr;
    ZEL_TRY(ZelCreate(early, {.allocator = Allocator(), .scope = ZelScopeCommand}));
    const ScopeExit dropEarly([&early] { ZelDrop(early); });

    ZEL_TRY(InitKrn());
    if (const ZelChipID forced = early->Settings().ChipIdOverride; forced != ZelChipID::None)
        m_deviceInfo.chipId = ZelChipIDToKrnChipID(forced);

    ZEL_TRY(ZelCreate(m_osInterface, {.allocator = Allocator(), .scope = Scope()}));
    ZEL_TRY(ParseAsicInfo());
    ZEL_TRY(InitHw());
    InitGpuInfo();
    return ZelSuccess;
}

ZelResult ZelGpuAdapter::InitKrn()
{
    m_krnLibraryOpened = krn_library_open(0) == KrnStatusOk;
    if (!m_krnLibraryOpened) return ZelErrorInitializationFailed;
    ZEL_TRY(InitZelKrnInterface(&m_krn));

    m_krnDevice = m_krn.deviceOpen(KrnDeviceId3d, 0);
    const bool described = m_krnDevice != KrnNoDevice &&
                           m_krn.deviceGetInfo(m_krnDevice, &m_deviceInfo) == KrnStatusOk &&
                           m_krn.deviceGetInfoExt(m_krnDevice, &m_extendedInfo) == KrnStatusOk;
    return described ? ZelSuccess : ZelErrorInitializationFailed;
}

ZelResult ZelGpuAdapter::ParseAsicInfo()
{
    m_chip = ZelFindChip(ChipId());
    return m_chip ? ZelSuccess : ZelErrorGeneral;
}

ZelResult ZelGpuAdapter::InitHw()
{
    ZEL_TRY(ZelCreate(m_factory, {.generation = Chip().Generation(), .allocator = Allocator(), .scope = Scope()}));
    ZEL_TRY(ZelCreate(
        m_environment,
        {.factory = m_factory, .chip = Chip(), .gmemSize = GmemSize(), .allocator = Allocator(), .scope = Scope()}));
    m_settings = &m_environment->Settings();
    return ZelCreate(m_formatUtils, {.factory = m_factory, .allocator = Allocator(), .scope = Scope()});
}

void ZelGpuAdapter::Destroy(const ZelAllocatorStack* allocator)
{
    ZelDrop(m_factory, allocator);
    ZelDrop(m_environment, allocator);
    ZelDrop(m_formatUtils, allocator);
    if (m_krnDevice != KrnNoDevice) m_krn.deviceClose(m_krnDevice);
    ZelDrop(m_shaderCompiler, allocator);
    ZelDrop(m_osInterface, allocator);
    if (m_krnLibraryOpened) krn_library_close();
    ZelDispatchableObject::Destroy(allocator);
}

ZelResult ZelGpuAdapter::CreateDevice(ZelDeviceCreateData& data)
{
    data.adapter = this;
    return ZelDevice::Create(data);
}

const ZelWsiAndroidUtils& ZelGpuAdapter::AndroidUtils() const { return m_osInterface->GetAndroidUtils(); }
