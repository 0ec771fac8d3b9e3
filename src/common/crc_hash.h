// The driver's one 32-bit hash. Its values are keys in pipeline-cache data that applications keep, so it cannot change.
#pragma once

#include <cstdint>

// Fewer than four bytes hash to 0.
uint32_t ZelCrcHash(const void* data, uint64_t size);
