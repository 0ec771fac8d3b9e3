// The blit library's device: it adapts requests to the hardware's limits, does the CPU's share of the work, and leaves
// every packet to a backend, which implements the virtual operations.
//
// A hardware operation runs in five steps. The client asks which engines can do the request, stores its choice in the
// setup and exec records, asks for the sizes of both in dwords, reserves exactly that much, and lets setup and exec
// write there. A device serves one thread at a time.
#pragma once

#include "blt/core/create.h"
#include "blt/core/requests.h"

class BltCopyWorkers;
class BltMultipassPlan;

// Receives engines in order of preference. The operation that fills it returns their number.
using BltEngineList = std::span<BltLibEngine>;

// A colour fill, a depth fill, or both. A half counts only when both of its records are given.
struct BltFill {
    BltSetupColorFill* colorSetup = nullptr;
    BltExecColorFill* color = nullptr;
    BltSetupDepthFill* depthSetup = nullptr;
    BltExecDepthFill* depth = nullptr;

    bool HasColor() const { return colorSetup && color; }
    bool HasDepth() const { return depthSetup && depth; }
};

class BltDevice : public BltBase {
public:
    static BltResult Create(BltCreate& create);
    BltResult Init(const BltCreate& create);
    void Destroy();

    static uint32_t MinShaderVidMemNeededInBytes(uint32_t generation, uint32_t chipId);

    const BltDeviceConfig& Config() const { return m_config; }

    uint32_t SizeOfStaticSetup(const BltStaticSetup& setup) { return HwSizeOfStaticSetup(setup); }
    BltResult StaticSetup(const BltStaticSetup& setup) { return HwStaticSetup(setup); }

    // Fills. These two cover the setups as well.
    uint32_t SizeOfExecFill(const BltFill& fill);
    BltResult ExecHwFill(const BltFill& fill);

    uint32_t GetEngineSupportColorFill(BltEngineList engines, BltExecColorFill& fill) const;
    uint32_t SizeOfSetupColorFill(const BltSetupColorFill& setup) { return HwSizeOfSetupColorFill(setup); }
    BltResult SetupColorFill(const BltSetupColorFill& setup) { return HwSetupColorFill(setup); }
    uint32_t SizeOfExecColorFill(BltExecColorFill& fill);
    BltResult ExecHwColorFill(BltExecColorFill& fill);

    uint32_t GetEngineSupportDepthFill(BltEngineList engines, BltExecDepthFill& fill) const;
    uint32_t SizeOfSetupDepthFill(const BltSetupDepthFill& setup) { return HwSizeOfSetupDepthFill(setup); }
    BltResult SetupDepthFill(const BltSetupDepthFill& setup) { return HwSetupDepthFill(setup); }
    uint32_t SizeOfExecDepthFill(BltExecDepthFill& fill) { return HwSizeOfExecDepthFill(fill); }
    BltResult ExecHwDepthFill(BltExecDepthFill& fill) { return HwExecDepthFill(fill); }

    // Copies. Sizing a long buffer copy plans its passes, and the next ExecHwCopy, of the same request, consumes them.
    bool CheckHwCopySupport(const BltExecHwCopy& copy) const;
    bool CheckHwBufCopySupport(const BltExecHwCopy& copy) const;
    uint32_t GetEngineSupportCopy(BltEngineList engines, const BltExecHwCopy& copy, BltUnsupportedOp& refusal) const;
    uint32_t SizeOfSetupCopy(const BltSetupCopy& setup) { return HwSizeOfSetupCopy(setup); }
    BltResult SetupCopy(const BltSetupCopy& setup) { return HwSetupCopy(setup); }
    uint32_t SizeOfExecCopy(BltExecHwCopy& copy);
    BltResult ExecHwCopy(BltExecHwCopy& copy);

    uint32_t SizeOfHwExecLensCorrection(BltExecLensCorrection& lens) { return HwSizeOfExecLensCorrection(lens); }
    BltResult ExecHwLensCorrection(BltExecLensCorrection& lens) { return HwExecLensCorrection(lens); }

    uint32_t GetEngineSupportLoad(BltEngineList engines, BltExecLoad& load) const;
    uint32_t SizeOfSetupLoad(const BltSetupLoad& setup) { return HwSizeOfSetupLoad(setup); }
    BltResult SetupLoad(const BltSetupLoad& setup) { return HwSetupLoad(setup); }
    uint32_t SizeOfExecLoad(BltExecLoad& load) { return HwSizeOfExecLoad(load); }
    BltResult ExecLoad(BltExecLoad& load) { return HwExecLoad(load); }

    uint32_t GetEngineSupportStore(BltEngineList engines, BltExecStore& store, BltClearOnStoreSurfaces* clears) const;
    uint32_t SizeOfSetupStore(const BltSetupStore& setup) { return HwSizeOfSetupStore(setup); }
    BltResult SetupStore(const BltSetupStore& setup) { return HwSetupStore(setup); }
    uint32_t SizeOfExecStore(BltExecStore& store) { return HwSizeOfExecStore(store); }
    BltResult ExecStore(BltExecStore& store);

    bool CheckHwResolveSupport(const BltExecResolve& resolve) const { return HwCheckHwResolveSupport(resolve); }
    uint32_t GetEngineSupportResolve(BltEngineList engines, const BltExecResolve& resolve) const;
    uint32_t SizeOfSetupResolve(const BltSetupResolve& setup) { return HwSizeOfSetupResolve(setup); }
    BltResult SetupResolve(const BltSetupResolve& setup) { return HwSetupResolve(setup); }
    uint32_t SizeOfExecResolve(BltExecResolve& resolve) { return HwSizeOfExecResolve(resolve); }
    BltResult ExecResolve(BltExecResolve& resolve) { return HwExecResolve(resolve); }

    bool CheckHwMsaaUpsampleSupport(const BltExecMsaaUpsample& upsample) const
    {
        return HwCheckHwMsaaUpsampleSupport(upsample);
    }
    uint32_t GetEngineSupportMsaaUpsample(BltEngineList engines, const BltExecMsaaUpsample& upsample) const;
    uint32_t SizeOfSetupMsaaUpsample(const BltSetupMsaaUpsample& setup) { return HwSizeOfSetupMsaaUpsample(setup); }
    BltResult SetupMsaaUpsample(const BltSetupMsaaUpsample& setup) { return HwSetupMsaaUpsample(setup); }
    uint32_t SizeOfExecMsaaUpsample(BltExecMsaaUpsample& upsample) { return HwSizeOfExecMsaaUpsample(upsample); }
    BltResult ExecMsaaUpsample(BltExecMsaaUpsample& upsample) { return HwExecMsaaUpsample(upsample); }

    uint32_t GetEngineSupportDecompress(BltEngineList engines, const BltExecDecompress& request) const;
    uint32_t SizeOfSetupDecompress(BltExecDecompress& request) { return HwSizeOfSetupDecompress(request); }
    BltResult SetupDecompress(BltExecDecompress& request) { return HwSetupDecompress(request); }
    uint32_t SizeOfExecDecompress(BltExecDecompress& request) { return HwSizeOfExecDecompress(request); }
    BltResult ExecDecompress(BltExecDecompress& request) { return HwExecDecompress(request); }

    uint32_t SizeOfSetupClearType(const BltSetupClearType& setup) { return HwSizeOfSetupClearType(setup); }
    BltResult SetupClearType(const BltSetupClearType& setup) { return HwSetupClearType(setup); }
    uint32_t SizeOfExecClearType(BltExecClearType& text) { return HwSizeOfExecClearType(text); }
    BltResult ExecClearType(BltExecClearType& text) { return HwExecClearType(text); }

    uint32_t SizeOfPostBltSync(BltLibEngine engine) { return HwSizeOfPostBltSync(engine); }
    uint32_t* ExecPostBltSync(uint32_t* out, BltLibEngine engine) { return HwExecPostBltSync(out, engine); }

    BltResult GetDirtyState(BltDirtyState& state) const { return HwGetDirtyState(state); }
    BltResult ClearDirtyState() { return HwClearDirtyState(); }

    // On the CPU, between mapped surfaces. Nothing is clipped: rectangles must lie inside their surfaces.
    BltResult ExecSwColorFill(const BltExecColorFill& fill) const;
    BltResult ExecSwDepthFill(const BltExecDepthFill& fill) const;
    BltResult ExecSwCopy(const BltExecSwCopy& copy);
    BltResult ExecSwClearType(const BltExecClearType& text) const;
    BltResult ExecSwMsaaDownsample(const BltExecResolve& resolve) const;
    BltResult ExecSwMsaaUpsample(const BltExecMsaaUpsample& upsample) const;
    BltResult Compare(BltExecCompare& compare) const;

    // The backend's limits.
    virtual uint32_t MaxUseableScratchBufSizeInUints() const = 0;
    virtual uint32_t MinSwCopyHeightAlignment() const = 0;
    virtual uint32_t HwTextureWidthHeightLimit() const = 0;
    virtual uint32_t HwScissorWidthHeightLimit() const = 0;
    virtual uint32_t HwTextureGpuAddrAlignment() const = 0;
    virtual uint32_t HwColorBufferGpuAddrAlignment() const = 0;
    virtual uint32_t HwSurfaceWidthAlignment() const = 0;
    virtual uint32_t MaxRects(uint32_t vec4Count, uint32_t vec4sPerVertex) const = 0;

    // The backend's memory layout, for the CPU paths. Several threads may be in these at once.
    virtual BltPosition GenTiledRowCol(const BltSurface& surface, uint32_t row, uint32_t column) const = 0;
    virtual BltResult ExecFastSwCopyLinearInputMacroTiledOutput(const BltExecSwCopy& copy) const = 0;
    virtual BltResult ExecFastSwCopyMacroTiledInputLinearOutput(const BltExecSwCopy& copy) const = 0;

protected:
    BltDevice(BltSysMem* sysMem, BltSyncUtils* syncUtils) : BltBase(sysMem), m_syncUtils(syncUtils) {}
    ~BltDevice() override = default;

    virtual BltResult HwInit() = 0;
    virtual uint32_t HwSizeOfStaticSetup(const BltStaticSetup& setup) = 0;
    virtual BltResult HwStaticSetup(const BltStaticSetup& setup) = 0;

    virtual uint32_t HwSizeOfExecFill(const BltFill& fill);
    virtual BltResult HwExecFill(const BltFill& fill);

    virtual uint32_t HwGetEngineSupportColorFill(BltEngineList engines, BltExecColorFill& fill) const = 0;
    virtual uint32_t HwSizeOfSetupColorFill(const BltSetupColorFill& setup) = 0;
    virtual BltResult HwSetupColorFill(const BltSetupColorFill& setup) = 0;
    virtual uint32_t HwSizeOfExecColorFill(BltExecColorFill& fill) = 0;
    virtual BltResult HwExecColorFill(BltExecColorFill& fill) = 0;

    virtual uint32_t HwGetEngineSupportDepthFill(BltEngineList engines, BltExecDepthFill& fill) const = 0;
    virtual uint32_t HwSizeOfSetupDepthFill(const BltSetupDepthFill& setup) = 0;
    virtual BltResult HwSetupDepthFill(const BltSetupDepthFill& setup) = 0;
    virtual uint32_t HwSizeOfExecDepthFill(BltExecDepthFill& fill) = 0;
    virtual BltResult HwExecDepthFill(BltExecDepthFill& fill) = 0;

    virtual uint32_t HwGetEngineSupportCopy(BltEngineList engines, const BltExecHwCopy& copy,
                                            BltUnsupportedOp& refusal) const = 0;
    virtual uint32_t HwSizeOfSetupCopy(const BltSetupCopy& setup) = 0;
    virtual BltResult HwSetupCopy(const BltSetupCopy& setup) = 0;
    virtual uint32_t HwSizeOfExecCopy(BltExecHwCopy& copy) = 0;
    virtual BltResult HwExecCopy(BltExecHwCopy& copy) = 0;

    virtual uint32_t HwSizeOfExecLensCorrection(BltExecLensCorrection& lens) = 0;
    virtual BltResult HwExecLensCorrection(BltExecLensCorrection& lens) = 0;

    virtual uint32_t HwGetEngineSupportLoad(BltEngineList engines, BltExecLoad& load) const = 0;
    virtual uint32_t HwSizeOfSetupLoad(const BltSetupLoad& setup) = 0;
    virtual BltResult HwSetupLoad(const BltSetupLoad& setup) = 0;
    virtual uint32_t HwSizeOfExecLoad(BltExecLoad& load) = 0;
    virtual BltResult HwExecLoad(BltExecLoad& load) = 0;

    virtual uint32_t HwGetEngineSupportStore(BltEngineList engines, BltExecStore& store,
                                             BltClearOnStoreSurfaces* clears) const = 0;
    virtual uint32_t HwSizeOfSetupStore(const BltSetupStore& setup) = 0;
    virtual BltResult HwSetupStore(const BltSetupStore& setup) = 0;
    virtual uint32_t HwSizeOfExecStore(BltExecStore& store) = 0;
    virtual BltResult HwExecStore(BltExecStore& store) = 0;

    virtual uint32_t HwGetEngineSupportResolve(BltEngineList engines, const BltExecResolve& resolve) const = 0;
    virtual uint32_t HwSizeOfSetupResolve(const BltSetupResolve& setup) = 0;
    virtual BltResult HwSetupResolve(const BltSetupResolve& setup) = 0;
    virtual uint32_t HwSizeOfExecResolve(BltExecResolve& resolve) = 0;
    virtual BltResult HwExecResolve(BltExecResolve& resolve) = 0;

    virtual uint32_t HwGetEngineSupportMsaaUpsample(BltEngineList engines,
                                                    const BltExecMsaaUpsample& upsample) const = 0;
    virtual uint32_t HwSizeOfSetupMsaaUpsample(const BltSetupMsaaUpsample& setup) = 0;
    virtual BltResult HwSetupMsaaUpsample(const BltSetupMsaaUpsample& setup) = 0;
    virtual uint32_t HwSizeOfExecMsaaUpsample(BltExecMsaaUpsample& upsample) = 0;
    virtual BltResult HwExecMsaaUpsample(BltExecMsaaUpsample& upsample) = 0;

    virtual uint32_t HwGetEngineSupportDecompress(BltEngineList engines, const BltExecDecompress& request) const = 0;
    virtual uint32_t HwSizeOfSetupDecompress(BltExecDecompress& request) = 0;
    virtual BltResult HwSetupDecompress(BltExecDecompress& request) = 0;
    virtual uint32_t HwSizeOfExecDecompress(BltExecDecompress& request) = 0;
    virtual BltResult HwExecDecompress(BltExecDecompress& request) = 0;

    virtual uint32_t HwSizeOfSetupClearType(const BltSetupClearType& setup) = 0;
    virtual BltResult HwSetupClearType(const BltSetupClearType& setup) = 0;
    virtual uint32_t HwSizeOfExecClearType(BltExecClearType& text) = 0;
    virtual BltResult HwExecClearType(BltExecClearType& text) = 0;

    virtual uint32_t HwSizeOfPostBltSync(BltLibEngine engine) = 0;
    virtual uint32_t* HwExecPostBltSync(uint32_t* out, BltLibEngine engine) = 0;
    virtual BltResult HwGetDirtyState(BltDirtyState& state) const = 0;
    virtual BltResult HwClearDirtyState() = 0;

    virtual bool HwCheckHwCopySupport(const BltExecHwCopy& copy) const = 0;
    virtual bool HwCheckHwResolveSupport(const BltExecResolve& resolve) const = 0;
    virtual bool HwCheckHwMsaaUpsampleSupport(const BltExecMsaaUpsample& upsample) const = 0;

private:
    uint32_t MaxSurfaceExtent() const;

    template <typename SizeOf>
    uint32_t SizeOfColorFillPieces(const BltExecColorFill& fill, SizeOf sizeOf);
    template <typename Exec>
    BltResult ExecColorFillPieces(const BltExecColorFill& fill, Exec exec);

    bool NeedsMultipassBufferCopy(const BltExecHwCopy& copy) const;
    BltResult CalculateMultipassBufferCopyInfo(const BltExecHwCopy& copy);
    uint32_t SizeOfExecMultipassBufferCopy(const BltExecHwCopy& copy);
    BltResult ExecMultipassBufferCopy(const BltExecHwCopy& copy);
    void FreeMultipassMetadata();

    BltDeviceConfig m_config;
    BltSyncUtils* m_syncUtils;           // null unless the client gave every callback
    BltCopyWorkers* m_workers = nullptr; // null without them
    uint32_t m_maxRectCoordinate = 0;
    BltMultipassPlan* m_plan = nullptr;
    bool m_fillIsUnsized = false; // sizing the last colour fill ran out of memory, so no room is reserved for it
};

// Defined by the backend: a device that awaits Init, or null.
BltDevice* TavCreate(BltSysMem* sysMem, BltSyncUtils* syncUtils);
