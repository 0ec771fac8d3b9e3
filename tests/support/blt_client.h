// A client of the blit library, and mapped surfaces to hand to it.
#pragma once

#include "blt/core/device.h"
#include "common/chip_id.h"
#include "support/strict_allocator.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

// Format numbers from a list such as "1-3 7": the formats 1, 2, 3 and 7.
std::set<uint32_t> Formats(const std::string& list);

// Its memory comes from a StrictAllocator, so a leak fails the test and any allocation can be made to fail.
class BltClient {
public:
    explicit BltClient(ZelChip chip = {ZelGpuModel::Ravo, 100});
    BltClient(const BltClient&) = delete;
    ~BltClient();

    // Made from `create` on first use.
    BltDevice& Device();
    void DestroyDevice();

    StrictAllocator allocator;
    BltCreate create;
};

// A surface with all its planes mapped, full of noise, each between two guard zones. A copy owns memory of its own.
class BltImage {
public:
    struct Shape {
        _ZPXPIXELFORMAT format = ZPX_FORMAT_R8G8B8A8_UNORM;
        uint32_t width = 1;
        uint32_t height = 1;
        uint32_t samples = 1;
        BltTiling tiling = BltTiling::Linear;
        BltSurfaceOrigin origin = BltSurfaceOrigin::TopLeft;
        uint32_t rowPadding = 0; // pixels; a macrotiled surface is padded to whole tiles besides
    };

    explicit BltImage(const Shape& shape);
    BltImage(const BltImage& other);

    // Linear surfaces only; in memory rows and in elements.
    template <typename T>
    T Get(uint32_t row, uint32_t column, uint32_t plane = 0) const
    {
        T value;
        std::memcpy(&value, surface.planes[plane].At(row, column, sizeof(T)), sizeof(T));
        return value;
    }

    template <typename T>
    void Set(uint32_t row, uint32_t column, T value, uint32_t plane = 0)
    {
        std::memcpy(surface.planes[plane].At(row, column, sizeof(T)), &value, sizeof(T));
    }

    // Every byte, the guard zones and the padding included.
    bool operator==(const BltImage& other) const { return m_memory == other.m_memory; }

    BltSurface surface;

private:
    struct alignas(256) Chunk {
        std::array<uint64_t, 32> words;

        bool operator==(const Chunk&) const = default;
    };

    void Map();

    std::array<std::vector<Chunk>, BltMaxPlanes> m_memory;
};
