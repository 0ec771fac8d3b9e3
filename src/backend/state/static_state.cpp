/*
 * Works out the register values that stay fixed for a device and writes them as a command stream.
 * TavComputeStaticState packs settings, errata and constants into a TavStaticStateConfigRegs.
 * TavWriteStaticState reads such a struct back through device.StaticState(), so it has to be
 * filled in before the stream is written. TavSizeOfStaticState gives the stream's length in
 * advance and has to change together with the writer.
 */
#include "backend/state/static_state.h"

#include "backend/state/device.h"
#include "backend/state/workarounds.h"
#include "common/tav_fields.h"
#include "device/memory/mem_obj.h"

namespace {

// Lies in the two low bits that Errata92DisableVPCPacking clears: with that erratum vpcModeCntl
// becomes 0, while vpcModeCntlVizPass stays 1.
constexpr uint32_t VpcModePackVaryings = 1;

// The bits of these registers have no known meaning.
constexpr uint32_t RegE091Value = 0x3FF00010;
constexpr uint32_t RegE092Value = 0x10;
constexpr uint32_t RegEC2Value = 0x1E;
constexpr uint32_t RegF02Base = 0x444;

} // namespace

TavStaticStateConfigRegs TavComputeStaticState(const TavDevice& device)
{
    // It belongs to the memory system, so the first device's value holds for the process.
    static const uint32_t bank = device.HwGetHighestBankBit() - TavLowestBankBit;

    const TavSettings& settings = device.Settings();
    const TavWorkarounds& errata = device.Workarounds();
    // A core count of 0 is raised to 1 before it is packed.
    const uint32_t lastCore = TavCoreCount{std::max(settings.CoreCount, 1u)}.Pack();
    const TavRbCcuCntl directCache = {.colorCacheOffset = settings.CcuCacheMultiplier * settings.CcuCacheBytes};
    // While binning, the colour cache starts where the reserved end of GMEM begins: with 1024 KiB
    // of GMEM and 64 KiB reserved, at 960 KiB. The reserve must not exceed GmemSize, or the
    // difference is meaningless.
    const TavRbCcuCntl binningCache = {.colorCacheOffset = settings.GmemSize - device.HwGmemReservedForCache(),
                                       .colorCacheSize = ToUnderlying(settings.CcuCacheSize)};
    // Fields left out of this initializer, such as regE099 and regE42, keep their default of 0,
    // and TavWriteStaticState still writes them.
    return {
        .restartIndex = UINT32_MAX,
        .polygonMode = TavFillBothFaces,
        .primitiveCoreCount = lastCore,
        .regE091 = RegE091Value,
        .regE092 = RegE092Value,
        .vfdCoreCount = lastCore,
        .regEC2 = RegEC2Value,
        .regCC6 = TavRegCC6{.bankCode = bank, .bit6 = true}.Pack(),
        .regCC4 = TavRegCC4{.bit9 = errata.Errata97DisRBDP2ClockGatingOpt(), .bit20 = true}.Pack(),
        .rbCcuCntlDirect = directCache.Pack(),
        .rbCcuCntlBinning = binningCache.Pack(),
        .regE60 = TavRegE60{.bit10 = true, .bit23 = errata.Errata103LmLoadKillDis()}.Pack(),
        .vpcModeCntl = errata.Errata92DisableVPCPacking(VpcModePackVaryings, false),
        .vpcModeCntlVizPass = errata.Errata92DisableVPCPacking(VpcModePackVaryings, true),
        .regD02 = TavRegD02{.bits0To4 = settings.StaticWord24Low5,
                            .bit5 = settings.StaticWord24Bit5,
                            .bit6 = settings.StaticWord24Bit6}
                      .Pack(),
        .regEC0 = TavRegEC0{.bit7 = settings.StaticWord25Bit7,
                            .bit11 = errata.Errata77DisableSmallPcMode(),
                            .bit30 = errata.Errata54DisableSpGenericSlot()}
                      .Pack(),
        .regF02 = TavRegF02{.otherBits = RegF02Base, .bankCode = bank}.Pack(),
        .regE06 = TavRegE06{.bit0 = true, .bit1 = settings.StaticWord27Bit1}.Pack(),
        .regE00 = TavRegE00{settings.StaticWord28Low12}.Pack(),
    };
}

uint32_t TavSizeOfStaticState(const TavDevice& device)
{
    // The terms mirror the writer: 19 single registers, five pairs (RegE00, RegEF1, RegE091,
    // RegE292 and the border colour address) and the cache invalidate as the write of five. A
    // register added there needs its term here.
    return Pm4WaitForIdleSize + 19 * Pm4Type4Size(1) + 5 * Pm4Type4Size(2) + Pm4Type4Size(5) +
           device.Workarounds().Errata80WriteStaticStateScratchRegSize() +
           (device.Settings().ReloadsAfterPreemption() ? Pm4Type4Size(TavPreemptionReloadRegCount) : 0);
}

void TavWriteStaticState(Pm4Writer& out, const TavDevice& device)
{
    const TavStaticStateConfigRegs& regs = device.StaticState();

    // Work already under way has to finish before the registers it may depend on change.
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
    // Sets Scratch1 to 0, the fixed side of the comparison that erratum 80 makes before a draw.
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
    // The memory is dereferenced here, so it has to exist before the stream is written.
    out.Reg(TavReg::BorderColorAddress, Pm4Address{device.BorderColorMemory()->GpuAddress()});
    out.Reg(TavReg::RegE764, regs.regE764);
    // The same condition adds these registers to the size; the two must stay alike.
    if (device.Settings().ReloadsAfterPreemption())
        out.RegFill(TavReg::InlineConstantStream, TavPreemptionReloadRegCount, 0);
}
