// The surface metadata block as this library reads it: the 5,472 bytes at the very end of memory shared through a
// file descriptor, which carry the layout of the surface in it. A file and wire format: every offset and width is
// fixed, and the values are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvia_utils {

struct MetadataPlane {
    uint64_t offset;
    uint64_t size; // height x row pitch
    uint32_t rowPitch;
    uint32_t reserved20;
    uint64_t slicePitch;
    uint32_t bytesPerElement;
    uint32_t width; // in elements
    uint32_t height;
    uint32_t reserved44;
    uint32_t compressed; // 1 when the level has flag buffers; the fields below are written only then
    uint32_t reserved52;
    uint64_t flagBufferOffset;
    uint64_t flagBufferSize;
    uint32_t flagBufferPitch;
    uint32_t reserved76;
    uint64_t flagBufferLayerPitch;
};

// Written and read by the driver's backend alone. Its words are named for their offsets in the level record.
struct MetadataBackendRegion {
    uint32_t valid;
    uint32_t reserved292;
    uint64_t word296;
    uint64_t word304;
    uint32_t word312;
    uint32_t reserved316;
    uint64_t word320;
    uint32_t word328;
    uint32_t word332;
    uint32_t word336;
    uint32_t reserved340;
    uint64_t word344;
    uint64_t word352;
};

struct MetadataLevel {
    uint32_t depth; // the layer count, unless the surface is 3D
    uint32_t tiled;
    uint64_t size;
    uint32_t planeCount;
    uint32_t reserved20;
    MetadataPlane planes[3];
    MetadataBackendRegion backend;
};

struct MetadataBlock {
    static constexpr uint32_t Magic = 0xDE5CDA7A;
    static constexpr uint32_t Size = 5472;
    static constexpr uint32_t LevelCount = 15;
    static constexpr uint32_t UuidSize = 16;

    uint64_t totalSize; // of the memory, this block included
    uint32_t alignment;
    uint32_t format;
    uint32_t sampleCount;
    uint32_t backendLayout;
    uint32_t resourceFlags; // bit 0 alone
    uint32_t levelCount;
    MetadataLevel levels[LevelCount];
    uint8_t deviceUuid[UuidSize];
    uint8_t driverUuid[UuidSize];
    uint32_t blockSize;
    uint32_t magic;
};

static_assert(sizeof(MetadataPlane) == 88 && offsetof(MetadataPlane, slicePitch) == 24 &&
              offsetof(MetadataPlane, compressed) == 48 && offsetof(MetadataPlane, flagBufferLayerPitch) == 80);
static_assert(sizeof(MetadataBackendRegion) == 72 && offsetof(MetadataBackendRegion, word296) == 296 - 288 &&
              offsetof(MetadataBackendRegion, word328) == 328 - 288 &&
              offsetof(MetadataBackendRegion, word352) == 352 - 288);
static_assert(sizeof(MetadataLevel) == 360 && offsetof(MetadataLevel, planes) == 24 &&
              offsetof(MetadataLevel, backend) == 288);
static_assert(offsetof(MetadataBlock, levelCount) == 28 && offsetof(MetadataBlock, levels) == 32 &&
              offsetof(MetadataBlock, deviceUuid) == 5432 && offsetof(MetadataBlock, driverUuid) == 5448 &&
              offsetof(MetadataBlock, blockSize) == 5464 && offsetof(MetadataBlock, magic) == 5468);
static_assert(sizeof(MetadataBlock) == MetadataBlock::Size);

} // namespace korvia_utils
