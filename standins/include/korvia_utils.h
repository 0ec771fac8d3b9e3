// libkorvia_utils: the identities under which the platform's graphics components share memory.
#pragma once

#include <cstdint>

struct surface_metadata;

extern "C" {

void get_device_uuid(uint8_t* uuid, uint32_t size, uint32_t generation, uint32_t modelWord, uint32_t revisionWord);
void get_driver_uuid(uint8_t* uuid, uint32_t size);

// Returns 0 for a well-formed block that carries these two UUIDs of 16 bytes each.
int validate_surface_metadata(const surface_metadata* block, const uint8_t* deviceUuid, const uint8_t* driverUuid);
}
