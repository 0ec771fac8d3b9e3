// A backend that keeps the requests which the device's front hands it, and writes nothing.
#pragma once

#include "support/blt_client.h"

class RecordingBackend final : public BltDevice {
public:
    struct Fill {
        BltSurface dst;
        BltColor color;
        std::vector<BltRect> rects;

        bool operator==(const Fill&) const = default;
    };

    struct Copy {
        BltSurface src;
        BltSurface dst;
        BltRect srcRect;
        BltRect dstRect;

        bool operator==(const Copy&) const = default;
    };

    static constexpr uint32_t Limit = 16384;
    static constexpr uint32_t Alignment = 64;
    static constexpr uint32_t DwordsPerRequest = 10;

    // The client destroys it.
    static RecordingBackend& CreateFor(BltClient& client)
    {
        BltSysMem* sysMem = BltSysMem::Create({client.create.context, client.create.pfnAlloc, client.create.pfnFree});
        auto* backend = new (sysMem) RecordingBackend(sysMem);
        backend->Init(client.create);
        client.create.device = backend;
        return *backend;
    }

    std::vector<Fill> sizedFills;
    std::vector<Fill> fills;
    std::vector<Copy> sizedCopies;
    std::vector<Copy> copies;
    uint32_t depthFills = 0;
    BltColor storeClearColor;
    BltResult execResult = BltSuccess;

private:
    explicit RecordingBackend(BltSysMem* sysMem) : BltDevice(sysMem, nullptr) {}

    static Fill Record(const BltExecColorFill& fill)
    {
        return {fill.dst, fill.color, {fill.rects.begin(), fill.rects.end()}};
    }
    static Copy Record(const BltExecHwCopy& copy) { return {*copy.src, *copy.dst, copy.srcRects[0], copy.dstRects[0]}; }

    uint32_t HwSizeOfExecColorFill(BltExecColorFill& fill) override
    {
        sizedFills.push_back(Record(fill));
        return DwordsPerRequest;
    }
    BltResult HwExecColorFill(BltExecColorFill& fill) override
    {
        fills.push_back(Record(fill));
        return execResult;
    }
    uint32_t HwSizeOfExecDepthFill(BltExecDepthFill&) override { return DwordsPerRequest; }
    BltResult HwExecDepthFill(BltExecDepthFill&) override
    {
        ++depthFills;
        return execResult;
    }
    uint32_t HwSizeOfExecCopy(BltExecHwCopy& copy) override
    {
        sizedCopies.push_back(Record(copy));
        return DwordsPerRequest;
    }
    BltResult HwExecCopy(BltExecHwCopy& copy) override
    {
        copies.push_back(Record(copy));
        return execResult;
    }
    BltResult HwExecStore(BltExecStore& store) override
    {
        storeClearColor = store.colorClear->color;
        return execResult;
    }

    uint32_t HwTextureWidthHeightLimit() const override { return Limit; }
    uint32_t HwScissorWidthHeightLimit() const override { return Limit; }
    uint32_t HwTextureGpuAddrAlignment() const override { return Alignment; }
    uint32_t HwColorBufferGpuAddrAlignment() const override { return Alignment; }
    bool HwCheckHwCopySupport(const BltExecHwCopy&) const override { return true; }
    uint32_t HwGetEngineSupportResolve(BltEngineList, const BltExecResolve&) const override { return 1; }

    uint32_t MaxUseableScratchBufSizeInUints() const override { return {}; }
    uint32_t MinSwCopyHeightAlignment() const override { return {}; }
    uint32_t HwSurfaceWidthAlignment() const override { return {}; }
    uint32_t MaxRects(uint32_t, uint32_t) const override { return {}; }
    BltPosition GenTiledRowCol(const BltSurface&, uint32_t, uint32_t) const override { return {}; }
    BltResult ExecFastSwCopyLinearInputMacroTiledOutput(const BltExecSwCopy&) const override { return {}; }
    BltResult ExecFastSwCopyMacroTiledInputLinearOutput(const BltExecSwCopy&) const override { return {}; }
    BltResult HwInit() override { return {}; }
    uint32_t HwSizeOfStaticSetup(const BltStaticSetup&) override { return {}; }
    BltResult HwStaticSetup(const BltStaticSetup&) override { return {}; }
    uint32_t HwGetEngineSupportColorFill(BltEngineList, BltExecColorFill&) const override { return {}; }
    uint32_t HwSizeOfSetupColorFill(const BltSetupColorFill&) override { return {}; }
    BltResult HwSetupColorFill(const BltSetupColorFill&) override { return {}; }
    uint32_t HwGetEngineSupportDepthFill(BltEngineList, BltExecDepthFill&) const override { return {}; }
    uint32_t HwSizeOfSetupDepthFill(const BltSetupDepthFill&) override { return {}; }
    BltResult HwSetupDepthFill(const BltSetupDepthFill&) override { return {}; }
    uint32_t HwGetEngineSupportCopy(BltEngineList, const BltExecHwCopy&, BltUnsupportedOp&) const override
    {
        return {};
    }
    uint32_t HwSizeOfSetupCopy(const BltSetupCopy&) override { return {}; }
    BltResult HwSetupCopy(const BltSetupCopy&) override { return {}; }
    uint32_t HwSizeOfExecLensCorrection(BltExecLensCorrection&) override { return {}; }
    BltResult HwExecLensCorrection(BltExecLensCorrection&) override { return {}; }
    uint32_t HwGetEngineSupportLoad(BltEngineList, BltExecLoad&) const override { return {}; }
    uint32_t HwSizeOfSetupLoad(const BltSetupLoad&) override { return {}; }
    BltResult HwSetupLoad(const BltSetupLoad&) override { return {}; }
    uint32_t HwSizeOfExecLoad(BltExecLoad&) override { return {}; }
    BltResult HwExecLoad(BltExecLoad&) override { return {}; }
    uint32_t HwGetEngineSupportStore(BltEngineList, BltExecStore&, BltClearOnStoreSurfaces*) const override
    {
        return {};
    }
    uint32_t HwSizeOfSetupStore(const BltSetupStore&) override { return {}; }
    BltResult HwSetupStore(const BltSetupStore&) override { return {}; }
    uint32_t HwSizeOfExecStore(BltExecStore&) override { return {}; }
    uint32_t HwSizeOfSetupResolve(const BltSetupResolve&) override { return {}; }
    BltResult HwSetupResolve(const BltSetupResolve&) override { return {}; }
    uint32_t HwSizeOfExecResolve(BltExecResolve&) override { return {}; }
    BltResult HwExecResolve(BltExecResolve&) override { return {}; }
    uint32_t HwGetEngineSupportMsaaUpsample(BltEngineList, const BltExecMsaaUpsample&) const override { return {}; }
    uint32_t HwSizeOfSetupMsaaUpsample(const BltSetupMsaaUpsample&) override { return {}; }
    BltResult HwSetupMsaaUpsample(const BltSetupMsaaUpsample&) override { return {}; }
    uint32_t HwSizeOfExecMsaaUpsample(BltExecMsaaUpsample&) override { return {}; }
    BltResult HwExecMsaaUpsample(BltExecMsaaUpsample&) override { return {}; }
    uint32_t HwGetEngineSupportDecompress(BltEngineList, const BltExecDecompress&) const override { return {}; }
    uint32_t HwSizeOfSetupDecompress(BltExecDecompress&) override { return {}; }
    BltResult HwSetupDecompress(BltExecDecompress&) override { return {}; }
    uint32_t HwSizeOfExecDecompress(BltExecDecompress&) override { return {}; }
    BltResult HwExecDecompress(BltExecDecompress&) override { return {}; }
    uint32_t HwSizeOfSetupClearType(const BltSetupClearType&) override { return {}; }
    BltResult HwSetupClearType(const BltSetupClearType&) override { return {}; }
    uint32_t HwSizeOfExecClearType(BltExecClearType&) override { return {}; }
    BltResult HwExecClearType(BltExecClearType&) override { return {}; }
    uint32_t HwSizeOfPostBltSync(BltLibEngine) override { return {}; }
    uint32_t* HwExecPostBltSync(uint32_t*, BltLibEngine) override { return {}; }
    BltResult HwGetDirtyState(BltDirtyState&) const override { return {}; }
    BltResult HwClearDirtyState() override { return {}; }
    bool HwCheckHwResolveSupport(const BltExecResolve&) const override { return {}; }
    bool HwCheckHwMsaaUpsampleSupport(const BltExecMsaaUpsample&) const override { return {}; }
};
