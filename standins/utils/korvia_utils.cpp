#include "utils/metadata_block.h"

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
    // The caller's record is opaque here: the block is read as the bytes that it is.
    korvia_utils::MetadataBlock read;
    memcpy(&read, block, sizeof(read));
    const bool valid = read.magic == korvia_utils::MetadataBlock::Magic &&
                       read.blockSize == korvia_utils::MetadataBlock::Size &&
                       memcmp(read.deviceUuid, deviceUuid, sizeof(read.deviceUuid)) == 0 &&
                       memcmp(read.driverUuid, driverUuid, sizeof(read.driverUuid)) == 0;
    return valid ? 0 : -1;
}
