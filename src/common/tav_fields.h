// The fields of the registers, a record for each register that has them; the registers themselves are in tav_regs.h.
// Those that only the blit library writes, of the resolve and 2D engines, come last.
#pragma once

#include "common/int_math.h"
#include "common/pm4.h"
#include "common/tav_format.h"

// ---- Shared codes ----

// 1 to 4 for 2, 4, 8 and 16 samples, else 0.
constexpr uint32_t TavSampleCode(uint32_t samples)
{
    return IsAnyOf(samples, 2u, 4u, 8u, 16u) ? Log2Floor(samples) : 0;
}

enum class TavTileCode : uint32_t { Linear = 0, Gmem = 2, Macrotiled = 3 };

enum class TavDepthFormat : uint32_t { None = 0, D16 = 1, D24S8 = 2, D32 = 4 };

constexpr TavDepthFormat TavDepthFormatOf(_ZPXPIXELFORMAT format)
{
    switch (format) {
    case ZPX_FORMAT_D16_UNORM: return TavDepthFormat::D16;
    case ZPX_FORMAT_D24_UNORM_S8_UINT:
    case ZPX_FORMAT_X8_D24_UNORM_PACK32:
    case ZPX_FORMAT_X24_S8_UINT: return TavDepthFormat::D24S8;
    case ZPX_FORMAT_D32_FLOAT_S8X24_UINT:
    case ZPX_FORMAT_D32_FLOAT:
    case ZPX_FORMAT_D32_SFLOAT_S8_UINT:
    case ZPX_FORMAT_S8_UINT: return TavDepthFormat::D32;
    default: return TavDepthFormat::None;
    }
}

// Both are numbered as in Vulkan.
enum class TavCompare : uint32_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class TavStencilOp : uint32_t {
    Keep,
    Zero,
    Replace,
    IncrementClamp,
    DecrementClamp,
    Invert,
    IncrementWrap,
    DecrementWrap,
};

// Surfaces start, and their pitches are counted, in units of this many bytes.
constexpr uint32_t TavSurfaceAlignment = 64;

// Tiled levels, flag buffers, LRZ buffers and the layers of an array start on a page.
constexpr uint32_t TavPageSize = 4 * KiB;

// Registers and settings count the highest bank bit from this one.
constexpr uint32_t TavLowestBankBit = 13;

constexpr Pm4Address TavSurfaceAddress(uint64_t address) { return Pm4Address49(address, TavSurfaceAlignment); }

// A row or slice pitch for a field of `Width` bits.
template <uint32_t Width>
constexpr uint32_t TavPitch(uint64_t bytes)
{
    return Field<0, Width - 1>(bytes / TavSurfaceAlignment);
}

// ---- Set once for a context ----

// PrimitiveCoreCount and VfdCoreCount.
struct TavCoreCount {
    uint32_t cores = 1;

    constexpr uint32_t Pack() const { return Field<0, 2>(cores - 1); }
};

// The highest bank bit of the memory, counted from TavLowestBankBit, is in RegCC6 and RegF02.
struct TavRegCC6 {
    uint32_t bankCode = 0;
    bool bit6 = false;

    constexpr uint32_t Pack() const { return Field<1, 2>(bankCode) | Field<6>(bit6); }
};

struct TavRegF02 {
    uint32_t otherBits = 0; // bits 0-6 and 9-31, of unknown meaning
    uint32_t bankCode = 0;

    constexpr uint32_t Pack() const { return otherBits | Field<7, 8>(bankCode); }
};

struct TavRegCC4 {
    bool bit9 = false;
    bool bit20 = false;

    constexpr uint32_t Pack() const { return Field<9>(bit9) | Field<20>(bit20); }
};

struct TavRegE60 {
    bool bit10 = false;
    bool bit23 = false;

    constexpr uint32_t Pack() const { return Field<10>(bit10) | Field<23>(bit23); }
};

struct TavRegD02 {
    uint32_t bits0To4 = 0;
    bool bit5 = false;
    bool bit6 = false;

    constexpr uint32_t Pack() const { return Field<0, 4>(bits0To4) | Field<5>(bit5) | Field<6>(bit6); }
};

struct TavRegEC0 {
    bool bit7 = false;
    bool bit11 = false;
    bool bit30 = false;

    constexpr uint32_t Pack() const { return Field<7>(bit7) | Field<11>(bit11) | Field<30>(bit30); }
};

struct TavRegEC2 {
    bool bit1 = false;
    bool bit2 = false;
    bool bit3 = false;
    bool bit4 = false;
    bool bit7 = false;

    constexpr uint32_t Pack() const
    {
        return Field<1>(bit1) | Field<2>(bit2) | Field<3>(bit3) | Field<4>(bit4) | Field<7>(bit7);
    }
};

struct TavRegE06 {
    bool bit0 = false;
    bool bit1 = false;

    constexpr uint32_t Pack() const { return Field<0>(bit0) | Field<1>(bit1); }
};

// The first register of RegE00.
struct TavRegE00 {
    uint32_t bits0To11 = 0;

    constexpr uint32_t Pack() const { return Field<0, 11>(bits0To11); }
};

struct TavRbCcuCntl {
    uint32_t colorCacheOffset = 0; // bytes into GMEM
    uint32_t colorCacheSize = 0;   // 0 for the full size, 1 for half, 2 for a quarter

    constexpr uint32_t Pack() const { return Field<19, 20>(colorCacheSize) | Field<21, 31>(colorCacheOffset / KiB); }
};

// ---- Windows and bins ----

// The resolve engine moves whole blocks of this many pixels.
constexpr uint32_t TavResolveBlockWidth = 16;
constexpr uint32_t TavResolveBlockHeight = 4;

// A corner of a scissor or of the resolve window, or a bin offset. Far corners are inclusive.
constexpr uint32_t TavMaxCoordinate = LowBits(14);
constexpr uint32_t TavCorner(int64_t x, int64_t y) { return Field<0, 13>(x) | Field<16, 29>(y); }

struct TavBinSize {
    uint32_t width = 0; // pixels
    uint32_t height = 0;
    bool direct = false; // render to memory, not to GMEM

    constexpr uint32_t Pack() const { return Field<0, 5>(width / 32) | Field<8, 14>(height / 16) | Field<17>(direct); }
};

constexpr TavBinSize TavBinSizeDirect = {.direct = true};

// VizPipeConfig: a pipe's group of bins, in bins. Width and height each lose their two high bits to the end.
struct TavVizPipeConfig {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;

    constexpr uint32_t Pack() const
    {
        return Field<0, 9>(x) | Field<10, 19>(y) | Field<20, 23>(width) | Field<24, 27>(height) |
               Field<28, 29>(height >> 4) | Field<30, 31>(width >> 4);
    }
};

struct TavSuperTileSize {
    uint32_t code = 0;

    constexpr uint32_t Pack() const { return Field<2, 3>(code); }
};

// GuardBand: the guard band of each axis, as a code.
struct TavGuardBand {
    uint32_t x = 0;
    uint32_t y = 0;

    constexpr uint32_t Pack() const { return Field<0, 8>(x) | Field<10, 18>(y); }
};

// ---- Vertex fetch ----

// The first register of a VfdDecode pair.
struct TavVfdDecode {
    uint32_t binding = 0;
    uint32_t offset = 0; // bytes into the vertex
    bool perInstance = false;
    TavFormatCode format = TavFormatNone;
    TavComponentSwap swap = TavSwapRgba;
    bool bit30 = false;
    bool toFloat = false;

    constexpr uint32_t Pack() const
    {
        return Field<0, 4>(binding) | Field<5, 16>(offset) | Field<17>(perInstance) | Field<20, 27>(format) |
               Field<28, 29>(swap) | Field<30>(bit30) | Field<31>(toFloat);
    }
};

// VfdDestination.
struct TavVfdDestination {
    uint32_t componentMask = 0;
    uint32_t reg = 0;

    constexpr uint32_t Pack() const { return Field<0, 3>(componentMask) | Field<4, 11>(reg); }
};

struct TavVfdStride {
    uint32_t stride = 0; // bytes

    constexpr uint32_t Pack() const { return Field<0, 11>(stride); }
};

// ---- Clipper and rasteriser ----

// When the depth and stencil tests run.
enum RB_ZMODE_ENUM : uint32_t { TavZModeEarly, TavZModeLate, TavZModeEarlyLrzLateZ, TavZModeLate3 };

// ClipControl.
struct TavClipControl {
    bool depthClamp = false;
    bool bit6 = false;
    bool bit7 = false;

    constexpr uint32_t Pack() const
    {
        return Field<1>(depthClamp) | Field<2>(depthClamp) | Field<5>(depthClamp) | Field<6>(bit6) | Field<7>(bit7);
    }
};

// RasterControl.
struct TavRasterControl {
    bool binningPass = false;
    bool bit3 = false;
    uint32_t direction = 0; // the order in which a blit draws the pixels of a rectangle

    constexpr uint32_t Pack() const { return Field<0>(binningPass) | Field<3>(bit3) | Field<8, 11>(direction); }
};

// PolygonControl.
struct TavPolygonControl {
    bool cullFront = false;
    bool cullBack = false;
    bool clockwise = false;
    uint32_t lineHalfWidth = 0; // quarter pixels
    bool depthBias = false;
    bool bit13 = false;

    constexpr uint32_t Pack() const
    {
        return Field<0>(cullFront) | Field<1>(cullBack) | Field<2>(clockwise) | Field<3, 10>(lineHalfWidth) |
               Field<11>(depthBias) | Field<13>(bit13);
    }
};

enum class TavPolygonKind : uint32_t { Points, Lines, Triangles };

// PolygonMode.
struct TavPolygonMode {
    TavPolygonKind kind = TavPolygonKind::Points; // of both faces
    bool enable = false;

    constexpr uint32_t Pack() const { return Field<0, 2>(kind) | Field<3, 5>(kind) | Field<6>(enable); }
};

// RasterDstSamples, TpDstSamples and RbDstSamples.
struct TavDstSamples {
    uint32_t code = 0; // the sample code, of which these registers keep the low two bits
    bool singleSampled = false;

    constexpr uint32_t Pack() const { return Field<0, 1>(code) | Field<2>(singleSampled); }
};

// ---- Render backend ----

struct TavRbRenderCntl {
    bool binningPass = false;
    bool bit3 = false;
    bool earlyDepth = false;
    uint32_t direction = 0; // bits 8-10 of RasterControl
    // Each compressed attachment has two enables; the colour ones are masks of targets.
    bool depthCompressionA = false;
    bool depthCompressionB = false;
    uint32_t colorCompressionA = 0;
    uint32_t colorCompressionB = 0;

    constexpr uint32_t Pack() const
    {
        return Field<0>(binningPass) | Field<3>(bit3) | Field<7>(earlyDepth) | Field<8, 10>(direction) |
               Field<14>(depthCompressionA) | Field<15>(depthCompressionB) | Field<16, 23>(colorCompressionA) |
               Field<24, 31>(colorCompressionB);
    }
};

// First register of ColorBuffer.
struct TavColorBufferInfo {
    TavFormatCode format = TavFormatNone;
    TavTileCode tile = TavTileCode::Linear;
    bool bit11 = false;
    bool bit12 = false;
    TavComponentSwap swap = TavSwapRgba;
    bool srgb = false;

    constexpr uint32_t Pack() const
    {
        return Field<0, 7>(format) | Field<8, 9>(tile) | Field<11>(bit11) | Field<12>(bit12) | Field<13, 14>(swap) |
               Field<15>(srgb);
    }
};

// Last register of DepthFlagBuffer.
constexpr uint32_t TavDepthFlagPitches(uint32_t pitch, uint64_t slicePitch)
{
    return TavPitch<11>(pitch) | TavPitch<20>(slicePitch) << 11;
}

// The runs of registers that place a target's buffers. Addresses and pitches are in bytes; a slice pitch of 32 bits,
// as every view's is, fills only the low 26 bits of the wider slice-pitch fields.

// ColorBuffer, repeated every TavColorTargetStride registers. A GMEM offset needs no alignment.
struct TavColorBuffer {
    static constexpr uint32_t WordCount = 5;

    TavColorBufferInfo info = {};
    uint32_t pitch = 0;
    uint64_t slicePitch = 0;
    uint64_t address = 0;

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        const uint64_t at = Pm4Address49(address).value;
        return {info.Pack(), TavPitch<16>(pitch), TavPitch<29>(slicePitch), Low32(at), High32(at)};
    }
};

// ColorFlagBuffer, repeated every TavColorFlagBufferStride registers, and ResolveFlagBuffer.
template <uint32_t SlicePitchWidth>
struct TavFlagBufferRun {
    static constexpr uint32_t WordCount = 4;

    uint64_t address = 0;
    uint32_t pitch = 0;
    uint64_t slicePitch = 0;

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        const uint64_t at = TavSurfaceAddress(address).value;
        return {Low32(at), High32(at), TavPitch<12>(pitch), TavPitch<SlicePitchWidth>(slicePitch)};
    }
};
using TavColorFlagBuffer = TavFlagBufferRun<21>;
using TavResolveFlagBuffer = TavFlagBufferRun<20>;

struct TavDepthBuffer {
    static constexpr uint32_t WordCount = 5;

    TavDepthFormat format = TavDepthFormat::None; // the rasteriser has a register for it too
    uint64_t address = 0;
    uint32_t pitch = 0;
    uint64_t slicePitch = 0;

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        const uint64_t at = TavSurfaceAddress(address).value;
        return {Field<0, 2>(format), Low32(at), High32(at), TavPitch<14>(pitch), TavPitch<28>(slicePitch)};
    }
};

struct TavStencilBuffer {
    static constexpr uint32_t WordCount = 5;

    bool enable = false; // a stencil buffer of its own
    uint64_t address = 0;
    uint32_t pitch = 0;
    uint64_t slicePitch = 0;

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        const uint64_t at = TavSurfaceAddress(address).value;
        return {Field<0>(enable), Low32(at), High32(at), TavPitch<12>(pitch), TavPitch<24>(slicePitch)};
    }
};

struct TavDepthFlagBuffer {
    static constexpr uint32_t WordCount = 3;

    uint64_t address = 0;
    uint32_t pitch = 0;
    uint64_t slicePitch = 0;

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        const uint64_t at = TavSurfaceAddress(address).value;
        return {Low32(at), High32(at), TavDepthFlagPitches(pitch, slicePitch)};
    }
};

struct TavTargetControl {
    bool blend = false;
    bool logicOp = false;
    uint32_t rop = 0;
    uint32_t writeMask = 0;

    constexpr uint32_t Pack() const
    {
        return Field<0>(blend) | Field<1>(blend) | Field<2>(logicOp) | Field<3, 6>(rop) | Field<7, 10>(writeMask);
    }
};

struct TavTargetBlend {
    uint32_t srcColorFactor = 0;
    uint32_t colorOp = 0;
    uint32_t dstColorFactor = 0;
    uint32_t srcAlphaFactor = 0;
    uint32_t alphaOp = 0;
    uint32_t dstAlphaFactor = 0;

    constexpr uint32_t Pack() const
    {
        return Field<0, 4>(srcColorFactor) | Field<5, 7>(colorOp) | Field<8, 12>(dstColorFactor) |
               Field<16, 20>(srcAlphaFactor) | Field<21, 23>(alphaOp) | Field<24, 28>(dstAlphaFactor);
    }
};

// RbBlendControl, whose `targets` read the destination, and SpBlendControl, whose `targets` blend and which ends
// with `alphaToCoverage`.
struct TavBlendControl {
    uint32_t targets = 0;
    bool bit8 = false;
    bool alphaToCoverage = false;
    bool alphaToOne = false;
    uint32_t sampleMask = 0;

    constexpr uint32_t Pack() const
    {
        return Field<0, 7>(targets) | Field<8>(bit8) | Field<10>(alphaToCoverage) | Field<11>(alphaToOne) |
               Field<16, 31>(sampleMask);
    }
};

// The first of a blend constant's two registers: the value as unorm8, snorm8 and the given half float.
constexpr uint32_t TavPackBlendConstant(float value, uint32_t halfBits)
{
    const double exact = value == value ? value : 0;
    const auto unorm = static_cast<int32_t>(std::clamp(exact * 255 + 0.5, 0.0, 255.0));
    const auto snorm = static_cast<int32_t>(std::clamp(exact * 127 + (exact > 0 ? 0.5 : -0.5), -128.0, 127.0));
    return Field<0, 7>(unorm) | Field<8, 15>(snorm) | Field<16, 31>(halfBits);
}

struct TavDepthControl {
    bool test = false;
    bool write = false;
    TavCompare compare = TavCompare::Never;
    bool clamp = false;
    bool read = false;

    constexpr uint32_t Pack() const
    {
        return Field<0>(test) | Field<1>(write) | Field<2, 4>(compare) | Field<5>(clamp) | Field<6>(read);
    }
};

struct TavStencilFace {
    TavCompare compare = TavCompare::Never;
    TavStencilOp failOp = TavStencilOp::Keep;
    TavStencilOp passOp = TavStencilOp::Keep;
    TavStencilOp depthFailOp = TavStencilOp::Keep;

    constexpr bool operator==(const TavStencilFace&) const = default;
    constexpr uint32_t Pack() const
    {
        return Field<0, 2>(compare) | Field<3, 5>(failOp) | Field<6, 8>(passOp) | Field<9, 11>(depthFailOp);
    }
};

struct TavStencilControl {
    bool test = false;
    bool separateBack = false;
    bool read = false;
    TavStencilFace front = {};
    TavStencilFace back = {};

    constexpr uint32_t Pack() const
    {
        return Field<0>(test) | Field<1>(separateBack) | Field<2>(read) | Field<8, 19>(front.Pack()) |
               Field<20, 31>(back.Pack());
    }
};

struct TavStencilRefAndMasks {
    uint8_t reference = 0;
    uint8_t compareMask = 0;
    uint8_t writeMask = 0;

    constexpr uint32_t Pack() const
    {
        return Field<0, 7>(reference) | Field<8, 15>(compareMask) | Field<16, 23>(writeMask);
    }
};

// ---- Shaders ----

// In a field that names a shader register: there is none.
constexpr uint32_t TavNoShaderRegister = 0xfc;

// The location of an output that a shader does not write.
constexpr uint32_t TavNoLocation = 0xff;

// Vertex, fragment, geometry and the two tessellation stages have a register each in many runs.
constexpr uint32_t TavGraphicsStageCount = 5;

// Shader code is measured and loaded in units of this size.
constexpr uint32_t TavCodeUnitBytes = 128;

// The value of PolygonMode that fills front and back faces.
constexpr uint32_t TavFillBothFaces = TavPolygonMode{.kind = TavPolygonKind::Triangles}.Pack();

// For the registers that hold four register numbers or locations.
constexpr uint32_t TavPackBytes(uint32_t byte0, uint32_t byte1, uint32_t byte2, uint32_t byte3)
{
    return Field<0, 7>(byte0) | Field<8, 15>(byte1) | Field<16, 23>(byte2) | Field<24, 31>(byte3);
}

// ShaderStateUpdate for a change of all graphics stages.
constexpr uint32_t TavUpdateGraphicsShaderState = 0x020fffff;

// VsControl, FsControl and CsControl.
struct TavShaderControl {
    bool bit0 = false;
    bool bit1 = false;
    bool bit2 = false;
    bool bit3 = false;
    uint32_t halfRegisters = 0; // both in groups of four
    uint32_t fullRegisters = 0;
    bool hasVaryings = false;
    bool bit17 = false;
    bool bit18 = false;
    bool bit20 = false;
    uint32_t bits24To30 = 0;
    bool bit31 = false;

    constexpr uint32_t Pack() const
    {
        return Field<0>(bit0) | Field<1>(bit1) | Field<2>(bit2) | Field<3>(bit3) | Field<4, 9>(halfRegisters) |
               Field<10, 15>(fullRegisters) | Field<16>(hasVaryings) | Field<17>(bit17) | Field<18>(bit18) |
               Field<20>(bit20) | Field<24, 30>(bits24To30) | Field<31>(bit31);
    }
};

// A stage's register of SpCachePlacement and LaunchCachePlacement.
struct TavCachePlacement {
    bool enabled = false;
    uint32_t constantOffset = 0;
    uint32_t instructionOffset = 0;

    constexpr uint32_t Pack() const
    {
        return Field<0>(enabled) | Field<1, 7>(constantOffset) | Field<8, 14>(instructionOffset);
    }
};

struct TavParamCacheControl {
    uint32_t varyingScalars = 0;
    bool fsHasVaryings = false;
    uint32_t bits12To17 = 16;

    constexpr uint32_t Pack() const
    {
        return Field<0, 7>(varyingScalars) | Field<11>(fsHasVaryings) | Field<12, 17>(bits12To17);
    }
};

struct TavFsOutputRegister {
    uint32_t reg = 0;
    bool halfPrecision = false;

    constexpr uint32_t Pack() const { return Field<0, 7>(reg) | Field<8>(halfPrecision); }
};

struct TavFsOutputFormat {
    TavFormatCode format = TavFormatNone;
    bool signedInteger = false;
    bool unsignedInteger = false;
    bool srgb = false;

    static TavFsOutputFormat Of(_ZPXPIXELFORMAT format, bool variant)
    {
        return {TavZpxFormatToRbColorFormat(format, variant), ZpxIsSint(format), ZpxIsUint(format), ZpxIsSrgb(format)};
    }
    constexpr uint32_t Pack() const
    {
        return Field<0, 7>(format) | Field<8>(signedInteger) | Field<9>(unsignedInteger) | Field<10>(srgb);
    }
};

// VsOutputRegisters and VsOutputLocations, filled one output at a time.
struct TavVsOutputs {
    static constexpr uint32_t MaxCount = 32;

    uint32_t count = 0;
    std::array<uint32_t, MaxCount / 2> registers = {};
    std::array<uint32_t, MaxCount / 4> locations = {};

    constexpr void Add(uint32_t reg, uint32_t componentMask, uint32_t location)
    {
        assert(count < MaxCount);
        registers[count / 2] |= (Field<0, 7>(reg) | Field<8, 11>(componentMask)) << (count % 2 * 16);
        locations[count / 4] |= Field<0, 7>(location) << (count % 4 * 8);
        ++count;
    }
    constexpr std::span<const uint32_t> RegisterWords() const { return {registers.data(), DivRoundUp(count, 2)}; }
    constexpr std::span<const uint32_t> LocationWords() const { return {locations.data(), DivRoundUp(count, 4)}; }
};

// SpControl.
struct TavSpControl {
    bool bit4 = false;
    bool bit9 = false;

    constexpr uint32_t Pack() const { return Field<4>(bit4) | Field<9>(bit9); }
};

// LaunchControl0 as a dispatch writes it.
struct TavLaunchControl0 {
    bool bit1 = false;
    bool bit2 = false;

    constexpr uint32_t Pack() const { return Field<1>(bit1) | Field<2>(bit2); }
};

struct TavLaunchControl1 {
    uint32_t primThreshold = 0;

    constexpr uint32_t Pack() const { return Field<0, 5>(primThreshold); }
};

// PrimitiveControl.
struct TavPrimitiveControl {
    uint32_t varyingScalars = 0;
    bool primitiveRestart = false;

    constexpr uint32_t Pack() const { return Field<0, 7>(varyingScalars) | Field<8>(primitiveRestart); }
};

// InlineConstantStream and CsInlineConstantStream: the loads that a preempted context runs again.
struct TavInlineConstantStream {
    static constexpr uint32_t WordCount = 3;

    uint64_t address = 0;
    uint32_t words = 0;

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        const uint64_t value = Pm4Address49(address).value;
        return {Low32(value), High32(value), Field<0, 15>(words)};
    }
};

// The address registers of VsCode, FsCode and CsCode. The size of a fetch burst travels in the bits that the
// alignment of the address leaves free.
struct TavCodeAddress {
    static constexpr uint32_t WordCount = 2;
    static constexpr uint32_t Alignment = 32;

    uint64_t address = 0;
    uint32_t burst = 0;

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        const uint64_t value = Pm4Address49(address, Alignment).value | Field<0, 4>(burst);
        return {Low32(value), High32(value)};
    }
};

// VsCacheOffsets and the other stages' pairs: where a preempted context reloads the stage's constants and code.
struct TavCacheOffsets {
    static constexpr uint32_t WordCount = 2;

    uint32_t constantOffset = 0;
    uint32_t instructionOffset = 0;

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        return {Field<0, 7>(constantOffset), Field<0, 6>(instructionOffset)};
    }
};

// The first register of VsPrivateMemory and the other stages' runs of four.
struct TavPrivateMemoryLayout {
    uint32_t invocationUnits = 0; // of 512 bytes, for each invocation
    uint32_t waveUnits = 0;       // of 128 bytes, for each wave
    uint32_t secondUnits = 0;     // of 16 bytes

    constexpr uint32_t Pack() const
    {
        return Field<0, 7>(invocationUnits) | Field<8, 23>(waveUnits) | Field<24, 31>(secondUnits);
    }
};

// The last register of such a run.
struct TavPrivateMemorySize {
    uint32_t bytesPerCore = 0;
    bool bit31 = false;

    constexpr uint32_t Pack() const { return Field<0, 14>(bytesPerCore / TavPageSize) | Field<31>(bit31); }
};

// RegE001: the clip and cull distances that the vertex stage writes, a bit for each.
struct TavClipCullDistances {
    uint32_t clipMask = 0;
    uint32_t cullMask = 0;

    constexpr uint32_t Pack() const { return Field<0, 7>(clipMask) | Field<8, 15>(cullMask); }
};

// RegE389.
struct TavRegE389 {
    uint32_t distanceMask = 0; // clip and cull distances together

    constexpr uint32_t Pack() const { return Field<0, 7>(distanceMask); }
};

// RegE385.
struct TavRegE385 {
    bool pointSize = false; // the vertex stage writes it

    constexpr uint32_t Pack() const { return Field<11>(pointSize); }
};

// The first register of VfdControl0.
struct TavVfdControl0 {
    uint32_t inputCount = 0;

    constexpr uint32_t Pack() const { return Field<0, 5>(inputCount); }
};

// RbFsInputControl0 and RasterInputControl: the interpolators and the fragment coordinates that the fragment stage
// reads.
struct TavRbFsInputControl0 {
    bool centerPerspective = false;
    bool centroidPerspective = false;
    bool samplePerspective = false;
    bool centerLinear = false;
    bool centroidLinear = false;
    bool sampleLinear = false;
    bool coordX = false;
    bool coordY = false;
    bool coordZ = false;
    bool coordW = false;

    constexpr uint32_t Pack() const
    {
        return Field<0>(centerPerspective) | Field<1>(centroidPerspective) | Field<2>(samplePerspective) |
               Field<3>(centerLinear) | Field<4>(centroidLinear) | Field<5>(sampleLinear) | Field<6>(coordX) |
               Field<7>(coordY) | Field<8>(coordZ) | Field<9>(coordW);
    }
};

// RbFsInputControl1: the system values that the fragment stage reads.
struct TavRbFsInputControl1 {
    bool sampleMask = false;
    bool frontFacing = false;
    bool sampleId = false;
    uint32_t shadingRate = 0;
    bool samplePosition = false;

    constexpr uint32_t Pack() const
    {
        return Field<0>(sampleMask) | Field<1>(frontFacing) | Field<2>(sampleId) | Field<3, 4>(shadingRate) |
               Field<5>(samplePosition);
    }
};

// FsOutputControl and RbFsOutputControl name the two special outputs of the fragment stage: a second special output
// (the sample mask) and the depth, each a shader register or TavNoShaderRegister.
struct TavFsOutputControl {
    uint32_t targetCount = 0;
    uint32_t secondSpecialOutput = 0;
    uint32_t depthOutput = 0;

    constexpr uint32_t Pack() const
    {
        return Field<0, 3>(targetCount) | Field<5, 12>(secondSpecialOutput) | Field<13, 20>(depthOutput);
    }
};

struct TavRbFsOutputControl {
    uint32_t targetCount = 0;
    bool writesSecondSpecialOutput = false;
    bool writesDepth = false;

    constexpr uint32_t Pack() const
    {
        return Field<0, 3>(targetCount) | Field<5>(writesSecondSpecialOutput) | Field<6>(writesDepth);
    }
};

// The first register of FsExtraOutputControl.
struct TavFsExtraOutputControl {
    uint32_t count = 0;
    bool bit3 = false;
    bool bit4 = false;

    constexpr uint32_t Pack() const { return Field<0, 2>(count) | Field<3>(bit3) | Field<4>(bit4); }
};

// The register of one output that follows FsExtraOutputControl.
struct TavFsExtraOutput {
    uint32_t reg = 0;
    uint32_t bits7To10 = 0;
    uint32_t bits11To15 = 0;
    uint32_t bits16To21 = 0;
    uint32_t bits22To25 = 0;
    bool bit26 = false;
    uint32_t bits29To31 = 0;

    constexpr uint32_t Pack() const
    {
        return Field<0, 6>(reg) | Field<7, 10>(bits7To10) | Field<11, 15>(bits11To15) | Field<16, 21>(bits16To21) |
               Field<22, 25>(bits22To25) | Field<26>(bit26) | Field<29, 31>(bits29To31);
    }
};

// CsWorkgroupSize. The sizes are stored less one.
struct TavCsWorkgroupSize {
    uint32_t dimensions = 0;
    std::array<uint32_t, 3> localSize = {};

    static constexpr TavCsWorkgroupSize Unpack(uint32_t word)
    {
        return {GetField<0, 1>(word),
                {GetField<2, 11>(word) + 1, GetField<12, 21>(word) + 1, GetField<22, 31>(word) + 1}};
    }
    constexpr TavCsWorkgroupSize WithDimensions(uint32_t count) const
    {
        TavCsWorkgroupSize copy = *this;
        copy.dimensions = count;
        return copy;
    }
    constexpr uint32_t Pack() const
    {
        return Field<0, 1>(dimensions) | Field<2, 11>(localSize[0] - 1) | Field<12, 21>(localSize[1] - 1) |
               Field<22, 31>(localSize[2] - 1);
    }
};

// CsGlobalSize: the invocations in each dimension, each followed by an offset.
struct TavCsGlobalSize {
    static constexpr uint32_t WordCount = 6;

    std::array<uint32_t, 3> invocations = {};
    std::array<uint32_t, 3> offsets = {};

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        return {invocations[0], offsets[0], invocations[1], offsets[1], invocations[2], offsets[2]};
    }
};

// CsDispatchControl.
struct TavCsDispatchControl {
    static constexpr uint32_t WordCount = 2;

    uint32_t inputRegisters = 0; // of the workgroup id, workgroup size, global offset and local id, as TavPackBytes
    bool bit0 = false;           // of the second register

    constexpr std::array<uint32_t, WordCount> Words() const { return {inputRegisters, Field<0>(bit0)}; }
};

// CsLocalMemory. Both are stored less one.
struct TavCsLocalMemory {
    uint32_t groups = 0; // workgroups that may run at once
    uint32_t sizeKiB = 0;

    constexpr uint32_t Pack() const { return Field<0, 3>(groups - 1) | Field<4, 8>(sizeKiB - 1); }
};

// VsLaunchControl and the registers after it, one for each stage, and CsLaunchControl.
struct TavStageLaunchControl {
    bool usesStorage = false; // storage images or buffers
    uint32_t codeUnits = 0;   // of TavCodeUnitBytes

    constexpr uint32_t Pack() const { return Field<0>(usesStorage) | Field<1, 8>(codeUnits); }
};

// ---- Storage images ----

// The data of a Pm4StateType::StorageFormat load into Pm4StateBlock::StorageImages.
struct TavStorageFormat {
    static constexpr uint32_t WordCount = 2;

    bool srgb = false;
    TavComponentSwap swap = TavSwapRgba;
    TavFormatCode format = TavFormatNone; // of the render backend
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        return {Field<5>(srgb) | Field<6, 7>(swap) | Field<8, 15>(format) | Field<16, 31>(width),
                Field<0, 15>(height) | Field<16, 31>(depth)};
    }
};

// ---- Caches ----

// The last word of TavReg::CacheInvalidate.
constexpr uint32_t TavCacheInvalidateRange = 0x2;
constexpr uint32_t TavCacheInvalidateAll = 0x12;

constexpr uint32_t TavCacheInvalidateSize = Pm4Type4Size(5);

inline void TavWriteFullCacheInvalidate(Pm4Writer& out)
{
    out.Reg(TavReg::CacheInvalidate, Pm4Address{0}, Pm4Address{0}, TavCacheInvalidateAll);
}

// ---- LRZ ----

// LrzBuffer.
struct TavLrzBuffer {
    static constexpr uint32_t WordCount = 5;

    uint64_t address = 0; // on a page
    uint32_t pitch = 0;   // bytes
    uint64_t auxiliaryAddress = 0;

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        const uint64_t at = Pm4Address49(address, TavPageSize).value;
        const uint64_t auxiliary = TavSurfaceAddress(auxiliaryAddress).value;
        return {Low32(at), High32(at), TavPitch<8>(pitch), Low32(auxiliary), High32(auxiliary)};
    }
};

// TavReg::GrasLrzCntl.
enum TavLrzControl : uint32_t {
    TavLrzEnable = Bit(0),
    TavLrzWrite = Bit(1),
    TavLrzGreater = Bit(2),
    TavLrzFastClear = Bit(3),
};

// ---- Resolve engine ----

// The first register of FrameBufferDimension, and a corner for the 2D engine: two 16-bit values.
constexpr uint32_t TavPair16(int64_t x, int64_t y) { return Field<0, 15>(x) | Field<16, 31>(y); }

// VaryingReplacement. A quarter turn exchanges u and v, which the two vertices of a rectangle cannot express.
constexpr uint32_t TavVaryingsStraight = 0x99999999;
constexpr uint32_t TavVaryingsExchanged = 0x66666666;

// ResolveBufferId.
struct TavResolveBufferId {
    uint32_t buffer = 0; // colour attachment i is i (its planes follow it), the depth 8, the stencil 9

    constexpr uint32_t Pack() const { return Field<0, 3>(buffer); }
};

// First register of ResolveBuffer.
struct TavResolveBufferMode {
    TavTileCode tile = TavTileCode::Linear;
    bool inMemory = false;
    bool compressed = false;

    constexpr uint32_t Pack() const { return Field<0, 1>(tile) | Field<2>(inMemory) | Field<3>(compressed); }
};

// ResolveBuffer.
struct TavResolveBuffer {
    static constexpr uint32_t WordCount = 5;

    TavResolveBufferMode mode = {};
    uint64_t address = 0;
    uint32_t pitch = 0;
    uint64_t slicePitch = 0;

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        const uint64_t at = TavSurfaceAddress(address).value;
        return {mode.Pack(), Low32(at), High32(at), TavPitch<15>(pitch), TavPitch<29>(slicePitch)};
    }
};

struct TavResolveControl {
    bool clearOnStore = false;
    bool fill = false;
    bool downsample = false;
    uint32_t clearMask = 0; // channels; for a depth buffer see TavDepthClearMask

    constexpr uint32_t Pack() const
    {
        return Field<0>(clearOnStore) | Field<1>(fill) | Field<2>(downsample) | Field<4, 7>(clearMask);
    }
};

// A stencil buffer of its own has the stencil in its first channel.
constexpr uint32_t TavDepthClearMask(bool depth, bool stencil, bool separateStencil)
{
    return Field<0>(depth) | (separateStencil ? Field<0>(stencil) : Field<1>(stencil));
}

// ---- 2D engine ----

// First payload word of Pm4OpBlit2D. Mode 1 moves bits, mode 2 converts them, mode 3 reads through the texture unit.
enum class TavRegT2dMode : uint32_t { Fill, Mode1, Mode2, Mode3 };

constexpr Pm4RenderMode TavT2dRenderMode(TavRegT2dMode mode)
{
    switch (mode) {
    case TavRegT2dMode::Mode2: return Pm4RenderMode::Blit2DMode2;
    case TavRegT2dMode::Mode3: return Pm4RenderMode::Blit2DMode3;
    default: return Pm4RenderMode::Blit2DMode1;
    }
}

// The intermediate format, in which the engine carries pixels from source to destination.
enum class TavT2dImf : uint32_t { Unorm8, Srgb8, Snorm8, Float16, Float32, Int8, Int16, Int32 };

// The classes of formats by which the intermediate format is chosen.
enum class TavT2dMacroType : uint32_t { Snorm8, Unorm8, Srgb, Float16, Other, YCbCr = 6 };

// T2dControl and T2dRasterControl. The blend factors, the blend operation and the raster operation are numbered as the
// blit library's requests number them.
struct TavT2dControl {
    enum class Operation : uint32_t { Copy, Blend, Rop };
    static constexpr uint32_t RopSource = 12; // the raster operation that passes the source on

    uint32_t quarterTurns = 0; // a value above 3 is no turn
    bool ordered = false;      // source and destination overlap, or the copy is cut into macrotiled bands
    bool rightToLeft = false;
    bool bottomToTop = false;
    Operation operation = Operation::Copy;
    uint32_t srcFactor = 0;
    uint32_t blendOp = 0;
    uint32_t dstFactor = 0;
    uint32_t rop = RopSource;
    bool fullRange = false;
    TavT2dImf imf = TavT2dImf::Unorm8;
    bool bit31 = false;

    constexpr uint32_t Pack() const
    {
        const uint32_t turns = quarterTurns <= 3 ? quarterTurns : 0;
        return Field<0, 2>(turns) | Field<3>(ordered) | Field<4>(rightToLeft) | Field<5>(bottomToTop) |
               Field<6, 7>(operation) | Field<10, 14>(srcFactor) | Field<15, 17>(blendOp) | Field<18, 22>(dstFactor) |
               Field<23, 26>(rop) | Field<27>(fullRange) | Field<28, 30>(imf) | Field<31>(bit31);
    }
};

// T2dSrcInfo and T2dDstInfo; the low bits of T2dSrcTexture too.
struct TavT2dSurfaceInfo {
    TavFormatCode format = TavFormatNone;
    TavTileCode tile = TavTileCode::Linear;
    TavComponentSwap swap = TavSwapRgba;
    bool flagBuffer = false;
    bool srgb = false;
    uint32_t planeSelect = 0;

    constexpr uint32_t Pack() const
    {
        return Field<0, 7>(format) | Field<8, 9>(tile) | Field<10, 11>(swap) | Field<12>(flagBuffer) | Field<13>(srgb) |
               Field<14, 16>(planeSelect);
    }
};

// T2dSrcTexture: the source of a mode-3 blit, which the engine reads through the texture unit.
struct TavT2dSrcTexture {
    static constexpr uint32_t WordCount = 10;
    static constexpr uint32_t Alignment = 16; // of the addresses and of the second plane's pitch

    TavT2dSurfaceInfo info = {}; // without a plane select, whose bits the sample code takes
    uint32_t sampleCode = 0;     // the low two bits of it
    bool linearFilter = false;
    bool resolve = false;
    bool bit20 = true;
    bool bit22 = true;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;       // bytes
    uint32_t plane1Pitch = 0; // bytes
    std::array<uint64_t, 3> planeAddresses = {};

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        const auto address = [this](uint32_t plane) { return Pm4Address49(planeAddresses[plane], Alignment).value; };
        return {
            info.Pack() | Field<14, 15>(sampleCode) | Field<16>(linearFilter) | Field<18>(resolve) | Field<20>(bit20) |
                Field<22>(bit22),
            Field<0, 14>(width) | Field<15, 29>(height),
            Low32(address(0)),
            High32(address(0)),
            Field<3, 23>(pitch),
            Low32(address(1)),
            High32(address(1)),
            Field<0, 10>(plane1Pitch / Alignment),
            Low32(address(2)),
            High32(address(2)),
        };
    }
};

// T2dSpOutputInfo: the format in which the engine's shader stage hands pixels on.
struct TavT2dSpOutputInfo {
    bool sameNarrowFormat = false; // source and destination share a format of at most 9 bits a channel
    bool signedInteger = false;
    bool unsignedInteger = false;
    TavFormatCode format = TavFormatNone;
    bool srgb = false;

    constexpr uint32_t Pack() const
    {
        return Field<0>(sameNarrowFormat) | Field<1>(signedInteger) | Field<2>(unsignedInteger) | Field<3, 10>(format) |
               Field<11>(srgb);
    }
};

// T2dSrcSize and T2dDstSize.
constexpr uint32_t TavT2dSurfaceSize(uint32_t pitch, uint32_t height)
{
    return TavPitch<17>(pitch) | Field<17, 31>(height);
}

struct TavT2dPartitionControl {
    bool bit0 = true;
    bool bit3 = false;

    constexpr uint32_t Pack() const { return Field<0>(bit0) | Field<3>(bit3); }
};

// T2dSrcFractions: the fractions of the source edges of a clipped rectangle, in 256ths of a pixel.
struct TavT2dSrcFractions {
    uint32_t left = 0;
    uint32_t right = 0;
    uint32_t top = 0;
    uint32_t bottom = 0;

    constexpr uint32_t Pack() const
    {
        return Field<0, 7>(left) | Field<8, 15>(right) | Field<16, 23>(top) | Field<24, 31>(bottom);
    }
};

// One rectangle of a Pm4OpBlit2D. Corners are inclusive.
struct TavRegT2dDrawRect {
    static constexpr uint32_t WordCount = 4;
    static constexpr uint16_t HasFraction = 0x4000; // added to a source coordinate

    uint16_t srcX0 = 0;
    uint16_t srcY0 = 0;
    uint16_t srcX1 = 0;
    uint16_t srcY1 = 0;
    uint16_t dstX0 = 0;
    uint16_t dstY0 = 0;
    uint16_t dstX1 = 0;
    uint16_t dstY1 = 0;

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        return {TavPair16(srcX0, srcY0), TavPair16(srcX1, srcY1), TavPair16(dstX0, dstY0), TavPair16(dstX1, dstY1)};
    }

    bool operator==(const TavRegT2dDrawRect&) const = default;
};

constexpr uint32_t TavT2dRenderModeSize = Pm4Type7Size(1);
constexpr uint32_t TavT2dBlitSize(uint32_t rects) { return Pm4Type7Size(1 + rects * TavRegT2dDrawRect::WordCount); }

// Starts a Pm4OpBlit2D; the caller goes on to copy the Words() of `rects` draw rectangles.
inline void TavBeginT2dBlit(Pm4Writer& out, TavRegT2dMode mode, uint32_t rects)
{
    out.BeginOp(Pm4OpBlit2D, 1 + rects * TavRegT2dDrawRect::WordCount);
    out.Words(mode);
}
