// The device's life, and the thin fronts of the operations that need little preparation.
#include "blt/core/device.h"

#include "blt/core/cpu/copy_workers.h"
#include "blt/core/pixels/conversions.h"
#include "common/scope_exit.h"

namespace {

// The generation after Tav keeps its blit shaders in memory of the client's.
constexpr uint32_t GenerationWithShaderMemory = 5;
constexpr uint32_t ShaderMemoryBytes = 20 * KiB;

// Kept free below the surface limit for ranges that start past an aligned address.
constexpr uint32_t RectCoordinateMargin = 1024;

bool HasShaderMemory(const BltDeviceConfig& config)
{
    const uint32_t needed = BltDevice::MinShaderVidMemNeededInBytes(config.hwGeneration, config.chipId);
    const BltMemDesc& memory = config.shaderMem;
    return needed == 0 || (memory.size >= needed && memory.hostAddress && memory.gpuAddress != 0);
}

} // namespace

BltResult BltDevice::Create(BltCreate& create)
{
    create.device = nullptr;
    if (!create.context || !create.pfnAlloc || !create.pfnFree) return BltErrorBadArgument;

    BltSysMem* sysMem = BltSysMem::Create({create.context, create.pfnAlloc, create.pfnFree});
    if (!sysMem) return BltErrorOutOfMemory;

    // Threads only make CPU copies faster, so the device does without them if it must.
    BltSyncUtils* syncUtils = nullptr;
    if (create.syncCallbacks.IsComplete())
        syncUtils = BltSyncUtils::Create(sysMem, {create.context, create.syncCallbacks});

    BltDevice* device = create.hwGeneration == BltHwGenerationTav ? TavCreate(sysMem, syncUtils) : nullptr;
    if (!device) {
        if (syncUtils) syncUtils->Destroy();
        sysMem->Destroy();
        return BltErrorNotPossible;
    }

    if (const BltResult result = device->Init(create); result != BltSuccess) {
        device->Destroy();
        return result;
    }
    create.device = device;
    return BltSuccess;
}

BltResult BltDevice::Init(const BltCreate& create)
{
    m_config = create;
    m_maxRectCoordinate = MaxSurfaceExtent() - RectCoordinateMargin;
    if (m_syncUtils) m_workers = BltCopyWorkers::Create(*this, *m_syncUtils);
    return HasShaderMemory(m_config) ? HwInit() : BltErrorInvalidState;
}

void BltDevice::Destroy()
{
    delete m_workers;
    if (m_syncUtils) m_syncUtils->Destroy();
    FreeMultipassMetadata();

    BltSysMem* sysMem = SysMem();
    delete this;
    sysMem->Destroy();
}

uint32_t BltDevice::MinShaderVidMemNeededInBytes(uint32_t generation, uint32_t)
{
    return generation == GenerationWithShaderMemory ? ShaderMemoryBytes : 0;
}

uint32_t BltDevice::MaxSurfaceExtent() const
{
    return std::min(HwTextureWidthHeightLimit(), HwScissorWidthHeightLimit());
}

uint32_t BltDevice::GetEngineSupportColorFill(BltEngineList engines, BltExecColorFill& fill) const
{
    return engines.empty() ? 0 : HwGetEngineSupportColorFill(engines, fill);
}

uint32_t BltDevice::GetEngineSupportDepthFill(BltEngineList engines, BltExecDepthFill& fill) const
{
    return engines.empty() ? 0 : HwGetEngineSupportDepthFill(engines, fill);
}

uint32_t BltDevice::GetEngineSupportCopy(BltEngineList engines, const BltExecHwCopy& copy,
                                         BltUnsupportedOp& refusal) const
{
    return engines.empty() ? 0 : HwGetEngineSupportCopy(engines, copy, refusal);
}

uint32_t BltDevice::GetEngineSupportLoad(BltEngineList engines, BltExecLoad& load) const
{
    return engines.empty() ? 0 : HwGetEngineSupportLoad(engines, load);
}

uint32_t BltDevice::GetEngineSupportStore(BltEngineList engines, BltExecStore& store,
                                          BltClearOnStoreSurfaces* clears) const
{
    return engines.empty() ? 0 : HwGetEngineSupportStore(engines, store, clears);
}

uint32_t BltDevice::GetEngineSupportResolve(BltEngineList engines, const BltExecResolve& resolve) const
{
    return engines.empty() || !HwCheckHwResolveSupport(resolve) ? 0 : HwGetEngineSupportResolve(engines, resolve);
}

uint32_t BltDevice::GetEngineSupportMsaaUpsample(BltEngineList engines, const BltExecMsaaUpsample& upsample) const
{
    if (engines.empty() || !HwCheckHwMsaaUpsampleSupport(upsample)) return 0;
    return HwGetEngineSupportMsaaUpsample(engines, upsample);
}

uint32_t BltDevice::GetEngineSupportDecompress(BltEngineList engines, const BltExecDecompress& request) const
{
    return engines.empty() ? 0 : HwGetEngineSupportDecompress(engines, request);
}

BltResult BltDevice::ExecStore(BltExecStore& store)
{
    if (!store.flags.clearOnStore || !store.colorClear) return HwExecStore(store);

    const BltSurface& gmem = store.gmemSurface;
    const ScopedRestore restore(store.colorClear->color);
    BltColorValidateMacrotype(store.colorClear->color, gmem.format, gmem.flags.fullRange, gmem.ycbcrEncoding);
    return HwExecStore(store);
}
