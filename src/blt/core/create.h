// What the client tells the blit library, once: its only window on the rest of the driver.
#pragma once

#include "blt/core/sync_utils.h"

class BltDevice;

using BltLogFunc = int (*)(const char* format, ...);

constexpr uint32_t BltHwGenerationTav = 4;

struct BltCreateFlags {
    bool alternativeTextureFormats = false;
    bool staticSetupBit7 = false; // of the first static-setup register
    bool no2DEngine = false;
    bool no2DRawCopies = false; // between different formats
    bool force2DMode3 = false;
    bool writeBinSizeWord = false; // ahead of GMEM loads and stores
};

struct BltSetupBits {
    bool alternativeStaticSetup = false;
    uint32_t max2DSlices : 9 = 0; // vertical slices of a 2D-engine blit; 0 means 16
};

// The part of BltCreate that a device keeps.
struct BltDeviceConfig {
    void* context = nullptr; // handed to every callback
    uint32_t hwGeneration = 0;
    uint32_t chipId = 0;       // the model word
    uint32_t chipRevision = 0; // the revision word
    bool bankBitValid = false;
    uint32_t highestBankBit = 0;
    bool binSizeFlag = false; // draws and resolves write the bin-size register
    BltCreateFlags createFlags;
    BltSetupBits setupBits;
    uint32_t setupVariant = 0;
    BltMemDesc scratchMem; // where event writes land
    BltMemDesc shaderMem;  // see BltDevice::MinShaderVidMemNeededInBytes
    BltLogFunc pfnLog = nullptr;
};

struct BltCreate : BltDeviceConfig {
    BltAllocFunc pfnAlloc = nullptr;
    BltFreeFunc pfnFree = nullptr;
    BltSyncCallbacks syncCallbacks; // all or none
    BltDevice* device = nullptr;    // result
};
