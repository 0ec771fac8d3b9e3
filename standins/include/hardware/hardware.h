// Android's hardware-module interface: how the loader finds the driver, and how the driver finds gralloc.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t HARDWARE_MODULE_TAG = 0x48574D54;
constexpr uint32_t HARDWARE_DEVICE_TAG = 0x48574454;

struct hw_device_t;
struct hw_module_t;

struct hw_module_methods_t {
    int (*open)(const hw_module_t* module, const char* id, hw_device_t** device);
};

// A module's library exports one of these under the name HMI.
struct hw_module_t {
    uint32_t tag;
    uint16_t module_api_version;
    uint16_t hal_api_version;
    const char* id;
    const char* name;
    const char* author;
    const hw_module_methods_t* methods;
    void* dso; // written by hw_get_module
    uint64_t reserved[25];
};
static_assert(offsetof(hw_module_t, methods) == 32);

// The head of every device record.
struct hw_device_t {
    uint32_t tag;
    uint32_t version;
    const hw_module_t* module;
    uint64_t reserved[12];
    int (*close)(hw_device_t* device);
};
static_assert(sizeof(hw_device_t) == 120);

// Returns 0 on success.
extern "C" int hw_get_module(const char* id, const hw_module_t** module);
