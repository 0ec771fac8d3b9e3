#include "core/objects/resources/surface_metadata.h"

#include <korvia_utils.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using UuidWords = std::array<uint32_t, 4>;

constexpr uint32_t DeviceTag = 0x5645444B; // "KDEV"
constexpr uint32_t DriverTag = 0x5652444B; // "KDRV"

// Drivers that lay out memory alike carry the same number.
constexpr uint32_t LayoutRevision = 1;

void WriteUuid(uint8_t* uuid, uint32_t size, const UuidWords& words)
{
    memset(uuid, 0, size);
    memcpy(uuid, words.data(), std::min<size_t>(size, sizeof(words)));
}

} // namespace

void get_device_uuid(uint8_t* uuid, uint32_t size, uint32_t generation, uint32_t modelWord, uint32_t revisionWord)
{
    WriteUuid(uuid, size, {DeviceTag, generation, modelWord, revisionWord});
}

void get_driver_uuid(uint8_t* uuid, uint32_t size) { WriteUuid(uuid, size, {DriverTag, LayoutRevision}); }

int validate_surface_metadata(const surface_metadata* block, const uint8_t* deviceUuid, const uint8_t* driverUuid)
{
    const bool valid = block->magic == surface_metadata::Magic && block->blockSize == sizeof(surface_metadata) &&
                       memcmp(&block->deviceUuid, deviceUuid, sizeof(block->deviceUuid)) == 0 &&
                       memcmp(&block->driverUuid, driverUuid, sizeof(block->driverUuid)) == 0;
    return valid ? 0 : -1;
}
