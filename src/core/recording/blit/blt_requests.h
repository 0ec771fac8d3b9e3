// What the recording core asks of ZelBltLib. A request belongs to its caller and is read only during the call.
#pragma once

#include "blt/core/surface.h"
#include "common/set_bits.h"
#include "core/objects/geometry.h"
#include "core/objects/resources/resource_types.h"
#include "platform/settings/setting_enums.h"

class ZelCommandBuffer;
class ZelManagedBuf;
class ZelRenderPass;
class ZelResource;
struct ZelBinningLayout;
struct ZelRenderingLayout;

enum class ZelBltStatus : uint32_t {
    Recorded,  // the packets are in the stream
    DoneOnCpu, // the memory is written, and nothing is recorded
    NotDone,
};

constexpr ZelResult ZelBltStatusToResult(ZelBltStatus status)
{
    return status == ZelBltStatus::NotDone ? ZelErrorGeneral : ZelSuccess;
}

constexpr BltRect ToBltRect(const ZelEdgeRect& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

// Right, bottom and back lie just outside it. Front and back count array layers or depth slices. A blit mirrors along
// an axis by giving its edges in reverse.
struct ZelBltBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t front = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t back = 0;

    // The far edges wrap at 32 bits.
    static constexpr ZelBltBox From(const ZelBox& box)
    {
        const auto edge = [](int32_t origin, uint32_t extent) { return static_cast<int32_t>(origin + extent); };
        return {box.x, box.y, box.z, edge(box.x, box.width), edge(box.y, box.height), edge(box.z, box.depth)};
    }

    constexpr BltRect Rect() const { return {left, top, right, bottom}; }
    constexpr uint32_t LayerCount() const { return back < front ? front - back : back - front; }

    bool operator==(const ZelBltBox&) const = default;
};

// One aspect of one mip level, seen in a format.
struct ZelBltImage {
    const ZelResource* resource = nullptr;
    uint32_t mipLevel = 0;
    ZelImageAspectFlags aspect = 0;
    _ZPXPIXELFORMAT format = ZPX_FORMAT_UNKNOWN;
    BltSurfaceOrigin origin = BltSurfaceOrigin::TopLeft;
};

// The views of a view mask, lowest first. A mask of 0 stands for view 0.
constexpr SetBits ZelViewsIn(uint32_t viewMask) { return SetBits(viewMask != 0 ? viewMask : Bit(0)); }

// ---- Fills ----

struct ZelBltFillFlags {
    bool wholeBin = false; // replayed for each bin, so the blit library's static registers are written ahead of it
    bool partial = false;  // the rectangle is not the whole target
    bool inGmem = false;   // each target comes with its copy in the current bin
    bool force3D = false;  // no engine is asked for, or reported
    ZelHwBltEngine colorEngine = ZelHwBltEngine::Automatic; // the BltEngineColorFill setting holds over it
};

// What the colour and the depth/stencil part of a fill share.
struct ZelBltFill {
    ZelBltFillFlags flags = {};
    BltRect rect = {};
    BltSurfaceOrigin origin = BltSurfaceOrigin::TopLeft;
    const ZelRenderingLayout* renderingLayout = nullptr; // these two and the attachment: only with flags.inGmem
    const ZelBinningLayout* binningLayout = nullptr;
    const ZelCommandBuffer* commandBuffer = nullptr; // for the binary log, as is the render pass
    ZelManagedBuf* stream = nullptr;
    const ZelRenderPass* renderPass = nullptr;
    uint32_t attachment = 0;
    uint32_t viewMask = 0; // view v fills the base layer + v; 0: view 0
};

struct ZelBltColorFill {
    struct Flags {
        bool colorInfoBit11 = false; // also rules out a flag clear, and a fill by way of depth
        bool colorInfoBit12 = false;
    } flags = {};
    std::array<uint32_t, BltChannelCount> color = {}; // floats or integers, as the format has it
    uint32_t channelMask = BltAllChannels;
    _ZPXPIXELFORMAT format = ZPX_FORMAT_UNKNOWN;
    const ZelResource* resource = nullptr;
    uint32_t mipLevel = 0;
    ZelImageAspectFlags aspect = 0;
    uint32_t baseLayer = 0;
    uint32_t sampleCount = 0; // a fill takes the resource's; one that states it is never a flag clear
    bool srgbExempt = false;  // an sRGB format is not filled by way of depth
};

struct ZelBltDepthFill {
    const ZelResource* resource = nullptr;
    _ZPXPIXELFORMAT format = ZPX_FORMAT_UNKNOWN;
    uint32_t mipLevel = 0;
    uint32_t baseLayer = 0;
    ZelImageAspectFlags aspect = 0; // depth, stencil or both
    float depth = 0.0f;
    uint8_t stencil = 0;
};

// A colour fill that ran by way of depth is reported under depthStencil.
struct ZelBltEngineUsed {
    ZelHwBltEngine color = ZelHwBltEngine::Automatic;
    ZelHwBltEngine depthStencil = ZelHwBltEngine::Automatic;
};

// Sets every byte of one layer's compression flags.
struct ZelBltFillFlag {
    const ZelResource* resource = nullptr;
    uint32_t mipLevel = 0;
    ZelImageAspectFlags aspect = 0;
    uint32_t layer = 0;
    _ZPXPIXELFORMAT surfaceFormat = ZPX_FORMAT_R8_UINT;
    _ZPXPIXELFORMAT fillFormat = ZPX_FORMAT_R8_UINT;
    uint8_t value = 0;
    ZelManagedBuf* stream = nullptr;
    ZelBltFillFlags flags = {}; // wholeBin and force3D count
};

// Clears an auxiliary buffer of an image, such as its LRZ buffer.
struct ZelBltClearMetaSurface {
    uint64_t gpuAddress = 0; // of layer 0
    uint32_t width = 0;      // elements
    uint32_t rowPitch = 0;
    uint32_t height = 0;
    uint32_t slicePitch = 0;
    uint32_t baseLayer = 0;
    uint32_t viewMask = 0;
    ZelTileMode tileMode = ZelTileModeLinear;
    _ZPXPIXELFORMAT format = ZPX_FORMAT_UNKNOWN;
    BltColor color = {};
    ZelManagedBuf* stream = nullptr;
};

// ---- Copies ----

struct ZelBltCopyFlags {
    bool eventOnly = false;
    bool raw = false; // no conversion, whatever the two formats
    bool linearFilter = false;
    bool ycbcrToRgb = false;
    bool secondTexture = false;
    bool onCpu = false;
    bool srcIsBuffer = false; // an image laid over a buffer, which need not be aligned as an image is
    bool dstIsBuffer = false;
};

struct ZelBltCopy {
    ZelBltCopyFlags flags = {};
    ZelBltImage src = {};
    ZelBltImage dst = {};
    ZelBltBox srcBox = {};
    ZelBltBox dstBox = {};
    const BltRect* clipRect = nullptr; // optional
    ZelManagedBuf* stream = nullptr;
    ZelCommandBuffer* commandBuffer = nullptr; // the stream's owner
};

// From an image into linear host memory, converting the format.
struct ZelBltReadHostPtr {
    bool raw = false;
    ZelBltImage src = {};
    uint64_t srcOffset = 0; // bytes, added to every source address
    ZelBltBox srcBox = {};
    void* host = nullptr;
    uint32_t hostRowPitch = 0;
    uint32_t hostSlicePitch = 0;
    _ZPXPIXELFORMAT hostFormat = ZPX_FORMAT_UNKNOWN;
    BltSurfaceOrigin hostOrigin = BltSurfaceOrigin::TopLeft;
    ZelBltBox hostBox = {}; // decides the number of layers
};

struct ZelBltMsaaResolve {
    const ZelResource* src = nullptr;
    uint32_t srcMipLevel = 0;
    const ZelResource* dst = nullptr;
    uint32_t dstMipLevel = 0;
    _ZPXPIXELFORMAT format = ZPX_FORMAT_UNKNOWN; // of both sides
    bool keepCacheSize = false;                  // leave the colour cache's size register alone
    BltSurfaceOrigin srcOrigin = BltSurfaceOrigin::TopLeft;
    BltSurfaceOrigin dstOrigin = BltSurfaceOrigin::TopLeft;
    const ZelBltBox* srcBox = nullptr; // unless both are given, every layer of the source is resolved whole
    const ZelBltBox* dstBox = nullptr;
    ZelManagedBuf* stream = nullptr;
};

// The two sides may be the same.
struct ZelBltDecompress {
    const ZelResource* src = nullptr;
    uint32_t srcMipLevel = 0;
    ZelImageAspectFlags srcAspect = 0;
    const ZelResource* dst = nullptr;
    uint32_t dstMipLevel = 0;
    ZelImageAspectFlags dstAspect = 0;
    ZelManagedBuf* stream = nullptr;
};
