#include "backend/state/static_state.h"

#include "backend/state/device.h"
#include "backend/state/workarounds.h"
#include "common/tav_fields.h"
#include "device/memory/mem_obj.h"

namespace {

constexpr uint32_t VpcModePackVaryings = 1;

// The bits of these registers have no known meaning.
constexpr uint32_t RegE091Value = 0x3FF00010;
constexpr uint32_t RegE092Value = 0x10;
constexpr uint32_t RegEC2Value = 0x1E;
constexpr uint32_t RegF02Base = 0x444;

struct RbCcuCntl {
    uint32_t colorCacheOffset = 0; // bytes into GMEM
    TavCcuCacheSize colorCacheSize = TavCcuCacheSize::Full;

    constexpr uint32_t Pack() const { return Field<21, 31>(colorCacheOffset / KiB) | Field<19, 20>(colorCacheSize); }
};

} // namespace

TavStaticStateConfigRegs TavComputeStaticState(const TavDevice& device)
{
    // It belongs to the memory system, so the first device's value holds for the process.
    static const uint32_t bank = device.HwGetHighestBankBit() - TavLowestBankBit;

    const TavSettings& settings = device.Settings();
    const TavWorkarounds& errata = device.Workarounds();
    const uint32_t lastCore = Field<0, 2>(std::max(settings.CoreCount, 1u) - 1);
    const RbCcuCntl directCache = {.colorCacheOffset = settings.CcuCacheMultiplier * settings.CcuCacheBytes};
    const RbCcuCntl binningCache = {.colorCacheOffset = settings.GmemSize - device.HwGmemReservedForCache(),
                                    .colorCacheSize = settings.CcuCacheSize};
    return {
        .restartIndex = UINT32_MAX,
        .polygonMode = TavFillBothFaces,
        .primitiveCoreCount = lastCore,
        .regE091 = RegE091Value,
        .regE092 = RegE092Value,
        .vfdCoreCount = lastCore,
        .regEC2 = RegEC2Value,
        .regCC6 = Bit(6) | Field<1, 2>(bank),
        .regCC4 = Bit(20) | Field<9>(errata.Errata97DisRBDP2ClockGatingOpt()),
        .rbCcuCntlDirect = directCache.Pack(),
        .rbCcuCntlBinning = binningCache.Pack(),
        .regE60 = Bit(10) | Field<23>(errata.Errata103LmLoadKillDis()),
        .vpcModeCntl = errata.Errata92DisableVPCPacking(VpcModePackVaryings, false),
        .vpcModeCntlVizPass = errata.Errata92DisableVPCPacking(VpcModePackVaryings, true),
        .regD02 = Field<0, 4>(settings.StaticWord24Low5) | Field<5>(settings.StaticWord24Bit5) |
                  Field<6>(settings.StaticWord24Bit6),
        .regEC0 = Field<30>(errata.Errata54DisableSpGenericSlot()) | Field<11>(errata.Errata77DisableSmallPcMode()) |
                  Field<7>(settings.StaticWord25Bit7),
        .regF02 = RegF02Base | Field<7, 8>(bank),
        .regE06 = Bit(0) | Field<1>(settings.StaticWord27Bit1),
        .regE00 = Field<0, 11>(settings.StaticWord28Low12),
    };
}

uint32_t TavSizeOfStaticState(const TavDevice& device)
{
    return Pm4WaitForIdleSize + 19 * Pm4Type4Size(1) + 5 * Pm4Type4Size(2) + Pm4Type4Size(5) +
           device.Workarounds().Errata80WriteStaticStateScratchRegSize() +
           (device.Settings().ReloadsAfterPreemption() ? Pm4Type4Size(TavPreemptionReloadRegCount) : 0);
}

void TavWriteStaticState(Pm4Writer& out, const TavDevice& device)
{
    const TavStaticStateConfigRegs& regs = device.StaticState();

    out.Op(Pm4OpWaitForIdle);
    out.Reg(TavReg::RegE06, regs.regE06);
    out.Reg(TavReg::RegE00, regs.regE00, 0);
    out.Reg(TavReg::RegCC6, regs.regCC6);
    out.Reg(TavReg::RegCC4, regs.regCC4);
    out.Reg(TavReg::RegE42, regs.regE42);
    out.Reg(TavReg::RegD02, regs.regD02);
    out.Reg(TavReg::RegEC2, regs.regEC2);
    out.Reg(TavReg::RegEC0, regs.regEC0);
    out.Reg(TavReg::RegF02, regs.regF02);
    out.Reg(TavReg::RegE60, regs.regE60);
    out.Reg(TavReg::RegE62, regs.vpcModeCntl);
    device.Workarounds().Errata80WriteStaticStateScratchReg(out);

    out.Reg(TavReg::RegEF1, regs.regEF1, regs.regEF2);
    TavWriteFullCacheInvalidate(out);
    out.Reg(TavReg::RestartIndex, regs.restartIndex);
    out.Reg(TavReg::PolygonMode, regs.polygonMode);
    out.Reg(TavReg::PrimitiveCoreCount, regs.primitiveCoreCount);
    out.Reg(TavReg::RegE091, regs.regE091, regs.regE092);
    out.Reg(TavReg::RegE099, regs.regE099);
    out.Reg(TavReg::RegE0A4, regs.regE0A4);
    out.Reg(TavReg::RegE58A, regs.regE58A);
    out.Reg(TavReg::RegE58B, regs.regE58B);
    out.Reg(TavReg::VfdCoreCount, regs.vfdCoreCount);
    out.Reg(TavReg::RegE292, regs.regE292, regs.regE293);
    out.Reg(TavReg::BorderColorAddress, Pm4Address{device.BorderColorMemory()->GpuAddress()});
    out.Reg(TavReg::RegE764, regs.regE764);
    if (device.Settings().ReloadsAfterPreemption())
        out.RegFill(TavReg::InlineConstantStream, TavPreemptionReloadRegCount, 0);
}
