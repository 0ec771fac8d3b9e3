/*
 * Holds the parts of the backend that belong to no single operation: its creation and teardown,
 * the static register setup, the sync after a blit, the dirty state and the checks for unsupported
 * formats. HwInit settles the bank bit and builds the shaders and templates, and the static setup
 * later turns that bit into register fields. Registers written through SetReg collect in m_dirty
 * until HwClearDirtyState empties it. The sizes have to change together with the code that writes
 * the packets.
 */
#include "blt/backend/device.h"

namespace {

// The setup variant that also changes RegEC2 and RegE06.
constexpr uint32_t SetupVariant4 = 4;

// One preemption packet, five single-register writes from ShaderStateUpdate to GrasLrzCntl, and
// the packet that disables the draw states. HwStaticSetup writes these whatever the skip flags
// say.
constexpr uint32_t SizeOfFixedSetup = Pm4Type7Size(1) + 5 * Pm4Type4Size(1) + Pm4DisableDrawStatesSize;

// Variants past the table get 0x242, the same as variant 2: variant 4 gives 0x244, variant 5 gives
// 0x242.
constexpr uint32_t RegF02Base(uint32_t setupVariant)
{
    constexpr uint32_t Values[] = {0x208, 0x244, 0x242, 0x24c, 0x244};
    return setupVariant < std::size(Values) ? Values[setupVariant] : 0x242;
}

// Takes the multisampled side, which is the source of a resolve and the destination of an
// upsample. Elements of 16 bytes pass with 4 samples but not with 8.
bool CanResolveSamples(const BltSurface& multisampled)
{
    const uint32_t bytes = ZpxBytesPerElement(multisampled.format);
    return !IsAnyOf(bytes, 3u, 6u, 12u) && !(bytes == 16 && multisampled.samples == 8);
}

} // namespace

BltDevice* TavCreate(BltSysMem* sysMem, BltSyncUtils* syncUtils)
{
    return TavBltDevice::CreateObject(sysMem, syncUtils);
}

TavBltDevice* TavBltDevice::CreateObject(BltSysMem* sysMem, BltSyncUtils* syncUtils)
{
    return new (sysMem) TavBltDevice(sysMem, syncUtils);
}

TavBltDevice::~TavBltDevice()
{
    // Null if HwInit did not run or could not create the shader manager.
    if (m_shaders) m_shaders->Destroy();
    m_templates.Destroy();
}

BltResult TavBltDevice::HwInit()
{
    const uint32_t bankBit = GetField<0, 6>(Config().highestBankBit);
    // A value outside the range leaves the default of 14. The lower bound also keeps the unsigned
    // subtraction in WriteStaticRegisters from wrapping.
    if (Config().bankBitValid && bankBit >= TavLowestBankBit && bankBit <= MaxBankBit) m_bankBit = bankBit;

    m_shaders = TavBltShaderMgr::Create(*this);
    return m_shaders ? m_templates.Create(*this) : BltErrorOutOfMemory;
}

// A rectangle is loaded as two vertices, and a partial one does not count: 7 vec4s at one per
// vertex hold 3 rectangles. Zero vec4s per vertex gives 0 rather than a division by zero.
uint32_t TavBltDevice::MaxRects(uint32_t vec4Count, uint32_t vec4sPerVertex) const
{
    const uint32_t vec4sPerRect = 2 * vec4sPerVertex;
    return vec4sPerRect != 0 ? vec4Count / vec4sPerRect : 0;
}

uint32_t TavBltDevice::SizeOfFullCcuCache() const
{
    using enum ZelGpuModel;
    if (IsModel(Quen, Ravo)) return 128;
    return IsModel(Mosk, Nebb, Olst, Pirk) ? 64 : 32;
}

uint32_t TavBltDevice::HwSizeOfStaticSetup(const BltStaticSetup& setup)
{
    uint32_t registers = setup.flags.skipCacheSize ? 0 : 1;
    // WriteStaticRegisters writes seven registers, and RegE04 as an eighth in the alternative
    // setup. With both skip flags set the count is 0, and the wait for idle drops out too.
    if (!setup.flags.skipRegisters) registers += Config().setupBits.alternativeStaticSetup ? 8 : 7;
    return (registers != 0 ? Pm4WaitForIdleSize : 0) + registers * Pm4Type4Size(1) + SizeOfFixedSetup;
}

BltResult TavBltDevice::HwStaticSetup(const BltStaticSetup& setup)
{
    TavCursorWriter out(*setup.cursor, [&] { return HwSizeOfStaticSetup(setup); });

    // These registers are not pipelined with the draws.
    if (!setup.flags.skipRegisters || !setup.flags.skipCacheSize) out.Op(Pm4OpWaitForIdle);
    if (!setup.flags.skipRegisters) WriteStaticRegisters(out);
    if (!setup.flags.skipCacheSize)
        SetReg(out, TavReg::RbCcuCntl, TavRbCcuCntl{.colorCacheOffset = SizeOfFullCcuCache() * KiB}.Pack());

    out.Op(Pm4OpPreemptEnable, 0);
    SetReg(out, TavReg::ShaderStateUpdate, TavUpdateGraphicsShaderState);
    SetReg(out, TavReg::PolygonControl, 0);
    SetReg(out, TavReg::RasterInputControl, 0);
    SetReg(out, TavReg::ClipControl, Bit(0) | Bit(7) | Bit(8));
    // Written directly and not through SetReg, so this write marks no group as dirty.
    out.Reg(TavReg::GrasLrzCntl, 0);
    out.DisableDrawStates();

    out.Advance();
    return BltSuccess;
}

void TavBltDevice::WriteStaticRegisters(Pm4Writer& out)
{
    using enum ZelGpuModel;
    const BltDeviceConfig& config = Config();
    const bool variant4 = config.setupVariant == SetupVariant4;
    const bool alternative = config.setupBits.alternativeStaticSetup;
    // The bank bit counted from the lowest one possible. RegF02 and RegCC6 both take this code and
    // have to agree.
    const uint32_t bankCode = m_bankBit - TavLowestBankBit;

    const TavRegEC2 regEC2 = {.bit2 = true, .bit3 = true, .bit4 = variant4, .bit7 = config.createFlags.staticSetupBit7};
    SetReg(out, TavReg::RegEC2, regEC2.Pack());
    SetReg(out, TavReg::RegF02, TavRegF02{.otherBits = RegF02Base(config.setupVariant), .bankCode = bankCode}.Pack());
    SetReg(out, TavReg::RegE06, TavRegE06{.bit0 = variant4, .bit1 = true}.Pack());
    SetReg(out, TavReg::RegE42, 0);
    // For Jarv the lower value applies to revision 100 alone; the other three models get it in
    // every revision.
    SetReg(out, TavReg::RegD02, IsModel(Kelm, Lurd, Nebb) || IsRevision(Jarv, 100) ? 15 : 31);
    SetReg(out, TavReg::RegCC6, TavRegCC6{.bankCode = bankCode}.Pack());
    SetReg(out, TavReg::RegE60, TavRegE60{.bit10 = true, .bit23 = alternative}.Pack());
    if (alternative) SetReg(out, TavReg::RegE04, 0);
}

uint32_t TavBltDevice::HwSizeOfPostBltSync(BltLibEngine engine)
{
    // Two events with a store and two without, then the wait. After the resolve engine only the
    // wait is written.
    return (engine != BltLibEngineResolve ? 2 * Pm4EventWithStoreSize + 2 * Pm4EventSize : 0) + Pm4WaitForIdleSize;
}

uint32_t* TavBltDevice::HwExecPostBltSync(uint32_t* words, BltLibEngine engine)
{
    Pm4ExactWriter out(words, HwSizeOfPostBltSync(engine));
    if (engine != BltLibEngineResolve) {
        out.Event(Pm4EventCcuFlushColor, ScratchAddress());
        out.Event(Pm4EventCcuFlushColor, ScratchAddress());
        out.Event(Pm4EventCcuInvalidateColor);
        out.Event(Pm4EventCcuInvalidateDepth);
    }
    out.Op(Pm4OpWaitForIdle);
    return out.Position();
}

// Reading leaves the state as it is; the caller clears it separately.
BltResult TavBltDevice::HwGetDirtyState(BltDirtyState& state) const
{
    state = m_dirty;
    return BltSuccess;
}

BltResult TavBltDevice::HwClearDirtyState()
{
    m_dirty = {};
    return BltSuccess;
}

// Elements of 12 bytes are refused only as a destination, while multisampled 3-byte elements are
// refused on either side.
bool TavBltDevice::HwCheckHwCopySupport(const BltExecHwCopy& copy) const
{
    const auto hasThreeByteSamples = [](const BltSurface& surface) {
        return ZpxBytesPerElement(surface.format) == 3 && surface.samples > 1;
    };
    return ZpxBytesPerElement(copy.dst->format) != 12 && !hasThreeByteSamples(*copy.src) &&
           !hasThreeByteSamples(*copy.dst);
}

bool TavBltDevice::HwCheckHwResolveSupport(const BltExecResolve& resolve) const
{
    return CanResolveSamples(resolve.src);
}

bool TavBltDevice::HwCheckHwMsaaUpsampleSupport(const BltExecMsaaUpsample& upsample) const
{
    return CanResolveSamples(*upsample.dst);
}
