// The layout description at the very end of memory that is shared through a file descriptor. Other processes and
// other components of the platform read it, so every offset is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

struct surface_metadata {
    static constexpr uint32_t Magic = 0xDE5CDA7A;
    static constexpr uint32_t MaxLevels = 15;

    struct Plane {
        uint64_t offset;
        uint64_t size; // of one layer
        uint32_t rowPitch;
        uint32_t reserved0;
        uint64_t slicePitch;
        uint32_t bytesPerElement;
        uint32_t width;
        uint32_t height;
        uint32_t reserved1;
        uint32_t compressed;
        uint32_t reserved2;
        uint64_t flagOffset;
        uint64_t flagSize;
        uint32_t flagPitch;
        uint32_t reserved3;
        uint64_t flagSlicePitch;
    };

    // The backend's.
    struct Lrz {
        uint32_t present;
        uint32_t reserved0;
        uint64_t offset;
        uint64_t size;
        uint32_t pitch;
        uint32_t reserved1;
        uint64_t layerStride;
        uint32_t width;
        uint32_t height;
        uint32_t auxiliaryPresent;
        uint32_t reserved2;
        uint64_t auxiliaryOffset;
        uint64_t auxiliarySize;
    };

    struct Level {
        uint32_t depth;
        uint32_t tiled;
        uint64_t size;
        uint32_t planeCount;
        uint32_t reserved;
        Plane planes[3];
        Lrz lrz;
    };

    uint64_t totalSize; // this block included
    uint32_t alignment;
    uint32_t format;
    uint32_t sampleCount;
    uint32_t min3dSlicePages; // the backend's
    uint32_t linearTail;
    uint32_t mipCount;
    Level levels[MaxLevels];
    uint8_t deviceUuid[16];
    uint8_t driverUuid[16];
    uint32_t blockSize;
    uint32_t magic;
};

static_assert(sizeof(surface_metadata::Plane) == 88 && offsetof(surface_metadata::Plane, compressed) == 48);
static_assert(sizeof(surface_metadata::Lrz) == 72 && offsetof(surface_metadata::Lrz, auxiliaryPresent) == 48);
static_assert(sizeof(surface_metadata::Level) == 360 && offsetof(surface_metadata::Level, lrz) == 288);
static_assert(offsetof(surface_metadata, levels) == 32 && offsetof(surface_metadata, deviceUuid) == 5432);
static_assert(sizeof(surface_metadata) == 5472);
