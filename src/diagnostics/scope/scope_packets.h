// What the GPU scope samples, and the packets in which the samples reach a scope buffer. Profiler tools read these
// packets too, so their numbers and layouts are fixed.
#pragma once

#include "common/int_math.h"

#include <array>
#include <span>

// Which hooks write samples. Bits that nothing tests are named for their position.
using ZelGpuScopeFlags = uint32_t;
enum : ZelGpuScopeFlags {
    ZelGpuScopeFlagCommandBuffer = 0x1,
    ZelGpuScopeFlagBit1 = 0x2,
    ZelGpuScopeFlagBinning = 0x4,
    ZelGpuScopeFlagRender = 0x8,
    ZelGpuScopeFlagLoad = 0x10,
    ZelGpuScopeFlagStore = 0x20,
    ZelGpuScopeFlagBlit = 0x40,
    ZelGpuScopeFlagBinningDraw = 0x100,
    ZelGpuScopeFlagDraw = 0x200, // also dispatches and fills
    ZelGpuScopeFlagBit10 = 0x400,
    ZelGpuScopeFlagNewBin = 0x800,
    ZelGpuScopeFlagSurface = 0x1000,
    ZelGpuScopeFlagProgram = 0x8000,
    ZelGpuScopeFlagBit16 = 0x10000,
    ZelGpuScopeFlagSubmitMarker = 0x20000,
    ZelGpuScopeFlagTimeSync = 0x40000,
    ZelGpuScopeFlagWorkload = 0x1000000,
    ZelGpuScopeFlagCompute = 0x2000000,
    ZelGpuScopeFlagQueueMonitor = 0x80000000,
};

enum ZelGpuScopeStage : uint32_t {
    ZelGpuScopeStageBinning = 1,
    ZelGpuScopeStageLoad,
    ZelGpuScopeStageRender, // also compute
    ZelGpuScopeStageStore,  // also resolves
    ZelGpuScopeStageAsyncBlit,
    ZelGpuScopeStageCommandBuffer,
    ZelGpuScopeStagePreemption,
    ZelGpuScopeStageQueueMonitor,
    ZelGpuScopeStage9,
    ZelGpuScopeStageWorkload,
};

enum ZelGpuScopeEvent : uint32_t { ZelGpuScopeEventBegin = 1, ZelGpuScopeEventEnd };

enum class ZelGpuScopeDrawtype : uint32_t { Draw = 1, Clear, SubpassStart, Type4, Dispatch };

enum class ZelGpuScopeMarker : uint32_t {
    FrameEnd = 1,
    NewBin,
    Marker3,
    KernelTimeSync,
    CpuTimeSync,
    Submission,
    KernelTimeSync2,
};

// The first word of a packet. Memory that was never written reads as the end.
enum ZelScopePacketType : uint32_t {
    ZelScopePacketEnd,
    ZelScopePacketStage,     // stage and event; two words for each counter
    ZelScopePacketDraw,      // stage and draw type; two words for each counter
    ZelScopePacketSurface,   // ZelScopeSurfacePacket
    ZelScopePacketProgram,   // the program's address, and the source hash of each stage
    ZelScopePacketMarker,    // ZelGpuScopeMarker and ten values
    ZelScopePacketRegisters, // kind; one word for each register
};

constexpr uint32_t ZelScopeHeaderWords = 2; // of samples, markers and register dumps
constexpr uint32_t ZelScopeProgramWords = 8;
constexpr uint32_t ZelScopeMarkerWords = 12;
constexpr uint32_t ZelScopeRegistersKindGpu = 0;

using ZelScopeMarkerPacket = std::array<uint32_t, ZelScopeMarkerWords>;

struct ZelScopeSurfacePacket {
    uint32_t type = ZelScopePacketSurface;
    uint32_t width = 0;
    uint32_t height = 0;

    uint32_t colorCount : 4 = 0;
    uint32_t samples : 4 = 0;
    uint32_t stencilBits : 8 = 0;
    uint32_t depthBits : 8 = 0;
    uint32_t colorBytes : 8 = 0; // of the widest attachment

    uint32_t binCount = 0;
    uint32_t regionWidth = 0;
    uint32_t regionHeight = 0;
    uint32_t frameBufferLow = 0;
    uint32_t frameBufferHigh = 0;

    uint32_t renderMode : 4 = 0;
    uint32_t subpass : 8 = 0;
    uint32_t compressed : 3 = 0; // these two are masks of the targets below
    uint32_t tiled : 3 = 0;
    uint32_t unused : 14 = 0;

    static constexpr uint32_t DepthTarget = 0x2;
    static constexpr uint32_t AllColorTargets = 0x4;
};

constexpr uint32_t ZelScopeSurfaceWords = 10;
using ZelScopeSurfaceWordArray = std::array<uint32_t, ZelScopeSurfaceWords>;
static_assert(sizeof(ZelScopeSurfacePacket) == sizeof(ZelScopeSurfaceWordArray) &&
              std::endian::native == std::endian::little);

// The second word of a sample. The detail is an event or a draw type.
template <typename Detail>
constexpr uint32_t ZelScopeSampleId(ZelGpuScopeStage stage, Detail detail)
{
    return Field<16, 31>(stage) | Field<0, 15>(detail);
}

// Values beyond the tenth are left out.
constexpr ZelScopeMarkerPacket ZelScopeMarker(ZelGpuScopeMarker marker, std::span<const uint32_t> values = {})
{
    ZelScopeMarkerPacket packet = {ZelScopePacketMarker, ToUnderlying(marker)};
    const size_t count = std::min<size_t>(values.size(), ZelScopeMarkerWords - ZelScopeHeaderWords);
    std::copy_n(values.begin(), count, packet.begin() + ZelScopeHeaderWords);
    return packet;
}

// Packets carry no length. 0 for the end, and for a type that does not exist.
constexpr size_t ZelScopePacketWords(uint32_t type, size_t counterCount, size_t registerCount)
{
    switch (type) {
    case ZelScopePacketStage:
    case ZelScopePacketDraw: return ZelScopeHeaderWords + 2 * counterCount;
    case ZelScopePacketSurface: return ZelScopeSurfaceWords;
    case ZelScopePacketProgram: return ZelScopeProgramWords;
    case ZelScopePacketMarker: return ZelScopeMarkerWords;
    case ZelScopePacketRegisters: return ZelScopeHeaderWords + registerCount;
    default: return 0;
    }
}
