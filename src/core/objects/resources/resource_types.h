// What kind of thing an image or buffer is, what it may be used for, and how one of its mip levels lies in memory.
#pragma once

#include "common/pixel_format.h"

#include <array>
#include <cstdint>

enum ZelResDimension : uint32_t {
    ZelResDimension1D,
    ZelResDimension2D,
    ZelResDimension3D,
    ZelResDimension1DArray,
    ZelResDimension2DArray,
    ZelResDimension2DMultisample,
    ZelResDimension2DMultisampleArray,
    ZelResDimensionCube,
    ZelResDimensionCubeArray,
    ZelResDimensionBuffer,
};

constexpr bool ZelIsOneDimensional(ZelResDimension dimension)
{
    return dimension == ZelResDimension1D || dimension == ZelResDimension1DArray || dimension == ZelResDimensionBuffer;
}

enum ZelTileMode : uint32_t {
    ZelTileModeLinear = 0,
    ZelTileModeTiled = 2,
};

using ZelResourceBindFlags = uint32_t;
enum : ZelResourceBindFlags {
    ZelBindVertexBuffer = 0x1,
    ZelBindIndexBuffer = 0x2,
    ZelBindUniformBuffer = 0x4,
    ZelBindStorageBuffer = 0x8,
    ZelBindTransferSrc = 0x20,
    ZelBindTransferDst = 0x40,
    ZelBindSampled = 0x80, // also a uniform texel buffer
    ZelBindColorTarget = 0x100,
    ZelBindDepthStencilTarget = 0x200,
    ZelBindStorageImage = 0x400, // also a storage texel buffer
    ZelBindIndirectBuffer = 0x800,
    ZelBindTransient = 0x2000,
    ZelBindInputAttachment = 0x4000,
};

using ZelResourceCreateFlags = uint32_t;
enum : ZelResourceCreateFlags {
    ZelResourceCreateMemory = 0x4, // make each binding's memory object at creation
    ZelResourceCreateSparseBinding = 0x8,
    ZelResourceCreateSparseResidency = 0x10,
    ZelResourceCreateSparseAliased = 0x20,
    ZelResourceCreateAlias = 0x40,
    ZelResourceCreateDisjoint = 0x80,
    ZelResourceCreateMutableFormat = 0x100,
    ZelResourceCreateCubeCompatible = 0x200,
    ZelResourceCreateBlockTexelView = 0x400,
    ZelResourceCreateExtendedUsage = 0x800,
};

// The Vulkan aspect bits.
using ZelImageAspectFlags = uint32_t;
enum : ZelImageAspectFlags {
    ZelAspectColor = 0x1,
    ZelAspectDepth = 0x2,
    ZelAspectStencil = 0x4,
    ZelAspectPlane0 = 0x10,
    ZelAspectPlane1 = 0x20,
    ZelAspectPlane2 = 0x40,

    ZelAspectDepthStencil = ZelAspectDepth | ZelAspectStencil,
};

constexpr uint32_t ZelMaxPlanes = 3;

// A flag buffer that is filled with this byte says that no block of its plane is compressed.
constexpr uint8_t ZelUncompressedFlags = 0xFF;

// An element is a texel, a compression block, or one sample of a video plane.
struct ZelSubResourcePlane {
    uint64_t offset = 0;          // of the first layer's data in its binding, past the flag buffer
    uint32_t memoryIndex = 0;     // the binding that holds the plane
    uint32_t width = 0;           // elements in a row, padding included
    uint32_t height = 0;          // rows, padding included
    uint32_t bytesPerElement = 0; // over all samples
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0; // from one layer or depth slice to the next, flag buffer included

    // All zero without a flag buffer.
    uint64_t flagOffset = 0;
    uint64_t flagSize = 0; // of one layer
    uint32_t flagPitch = 0;
    uint32_t flagSlicePitch = 0;

    bool operator==(const ZelSubResourcePlane&) const = default;
};

// One mip level.
struct ZelSubResource {
    uint32_t width = 0; // texels
    uint32_t height = 0;
    uint32_t depth = 0; // the layer count, unless the image is 3D
    uint32_t mipLevel = 0;
    bool hasFlagBuffer = false;
    ZelTileMode tileMode = ZelTileModeLinear;
    uint64_t size = 0;       // over all layers and planes
    uint32_t planeCount = 0; // the format's, however many bindings there are
    std::array<ZelSubResourcePlane, ZelMaxPlanes> planes = {};

    bool operator==(const ZelSubResource&) const = default;
};
