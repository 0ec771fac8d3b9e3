/*
 * Supplies tests with a blit device whose memory goes through a checking allocator, and with
 * noise-filled surfaces for it to work on. The constructor only fills in the creation record; the
 * device is made when first asked for, and again after it was destroyed. An image works out its
 * padded size and plane pitches first, then allocates, and sets the plane addresses last, since
 * they point into its own storage.
 */
#include "support/blt_client.h"

#include "blt/core/plane_layout.h"

#include <atomic>
#include <cstdlib>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

std::set<uint32_t> Formats(const std::string& list)
{
    std::set<uint32_t> formats;
    std::istringstream in(list);
    // For "1-3 7", reading 1 stops at the dash, last becomes 3 and 1 to 3 go in; then 7 is read,
    // no dash follows, and it goes in alone.
    for (uint32_t first = 0; in >> first;) {
        uint32_t last = first;
        if (in.peek() == '-') in.ignore() >> last;
        while (first <= last)
            formats.insert(first++);
    }
    return formats;
}

namespace {

constexpr uint32_t MacrotileWidth = 256; // enough for every element size and plane
constexpr uint32_t MacrotileHeight = 64;

const VkAllocationCallbacks& CallbacksOf(void* client)
{
    // client must be the pointer that the constructor stored in create.context.
    return *static_cast<BltClient*>(client)->allocator.Callbacks();
}

void* Allocate(void* client, size_t size)
{
    const VkAllocationCallbacks& callbacks = CallbacksOf(client);
    void* memory = callbacks.pfnAllocation(callbacks.pUserData, size, alignof(std::max_align_t),
                                           VK_SYSTEM_ALLOCATION_SCOPE_DEVICE);
    // A failed allocation is passed on as null, so that tests can provoke it.
    return memory ? std::memset(memory, 0, size) : nullptr;
}

void Free(void* client, void* memory) { CallbacksOf(client).pfnFree(CallbacksOf(client).pUserData, memory); }

} // namespace

BltClient::BltClient(ZelChip chip)
{
    create.context = this;
    create.hwGeneration = BltHwGenerationTav;
    create.chipId = chip.ModelWord();
    create.chipRevision = chip.RevisionWord();
    create.pfnAlloc = Allocate;
    create.pfnFree = Free;
}

// Runs before the members go, while the allocator can still take the device's memory back.
BltClient::~BltClient() { DestroyDevice(); }

BltDevice& BltClient::Device()
{
    if (!create.device && BltDevice::Create(create) != BltSuccess) {
        ADD_FAILURE() << "no blit device";
        std::abort();
    }
    return *create.device;
}

void BltClient::DestroyDevice()
{
    // The pointer is cleared first, so a second call, such as the destructor's, does nothing.
    if (create.device) std::exchange(create.device, nullptr)->Destroy();
}

BltImage::BltImage(const Shape& shape)
{
    const bool tiled = shape.tiling == BltTiling::Macrotiled;
    const ZpxBlockShape block = ZpxBlockOf(shape.format);
    // With 1 x 1 blocks, a macrotiled 300 x 65 surface is padded to 512 x 128.
    surface = {.width = shape.width,
               .height = shape.height,
               .paddedHeight = AlignUp(shape.height, block.height * (tiled ? MacrotileHeight : 1)),
               .paddedWidth = AlignUp(shape.width + shape.rowPadding, block.width * (tiled ? MacrotileWidth : 1)),
               .samples = shape.samples,
               .format = shape.format,
               .tiling = shape.tiling,
               .origin = shape.origin};

    static std::atomic<uint64_t> seed;
    std::mt19937_64 noise(++seed);
    const BltPlaneLayout layout = BltGetPlaneLayout(shape.format);
    for (uint32_t i = 0; i < layout.planeCount; i++) {
        // Planes after the first are divided by the chroma shift as well, rounding up: 13 pixels
        // at a shift of 1 give 7 columns.
        const uint32_t columns = DivRoundUp(surface.paddedWidth, block.width << (i == 0 ? 0 : layout.chromaShiftX));
        const uint32_t rows = DivRoundUp(surface.paddedHeight, block.height << (i == 0 ? 0 : layout.chromaShiftY));
        BltPlane& plane = surface.planes[i];
        plane.pitch = columns * layout.elementBytes[i] * shape.samples;
        plane.slicePitch = uint64_t{plane.pitch} * rows;

        // One chunk of 256 bytes on either side is the guard zone: 1000 bytes need 4 chunks, so 6
        // are made.
        m_memory[i].resize(DivRoundUp(plane.slicePitch, sizeof(Chunk)) + 2);
        for (Chunk& chunk : m_memory[i])
            std::ranges::generate(chunk.words, std::ref(noise));
    }
    Map();
}

// The copied surface still holds the other image's addresses until Map replaces them.
BltImage::BltImage(const BltImage& other) : surface(other.surface), m_memory(other.m_memory) { Map(); }

void BltImage::Map()
{
    for (uint32_t i = 0; i < BltMaxPlanes; i++) {
        if (!m_memory[i].empty()) surface.planes[i].hostAddress = reinterpret_cast<uint8_t*>(&m_memory[i][1]);
    }
}
