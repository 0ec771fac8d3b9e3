// The registers whose values are fixed for the life of a device.
#pragma once

#include "common/pm4.h"

class TavDevice;

// Members must stay in this order, because TavComputeStaticState names them in a designated
// initializer, which has to follow the declaration.
struct TavStaticStateConfigRegs {
    uint32_t restartIndex = 0;
    uint32_t polygonMode = 0;
    uint32_t primitiveCoreCount = 0;
    uint32_t regE091 = 0;
    uint32_t regE092 = 0;
    uint32_t regE099 = 0;
    uint32_t regE0A4 = 0;
    uint32_t regE58A = 0;
    uint32_t regE58B = 0;
    uint32_t regE764 = 0;
    uint32_t vfdCoreCount = 0;
    uint32_t regE292 = 0;
    uint32_t regE293 = 0;
    uint32_t regEF1 = 0;
    uint32_t regEF2 = 0;
    uint32_t regEC2 = 0;
    uint32_t regCC6 = 0;
    uint32_t regCC4 = 0;
    // TavWriteStaticState leaves out both of these words; which one applies depends on whether
    // rendering is direct or binned.
    uint32_t rbCcuCntlDirect = 0;
    uint32_t rbCcuCntlBinning = 0;
    uint32_t regE42 = 0;
    uint32_t regE60 = 0;
    uint32_t vpcModeCntl = 0; // TavReg::RegE62, while rendering
    uint32_t vpcModeCntlVizPass = 0;
    uint32_t regD02 = 0;
    uint32_t regEC0 = 0;
    uint32_t regF02 = 0;
    uint32_t regE06 = 0;
    uint32_t regE00 = 0;
};

TavStaticStateConfigRegs TavComputeStaticState(const TavDevice& device);

// The contents of the device's stream.
uint32_t TavSizeOfStaticState(const TavDevice& device);
// Writes as many words as TavSizeOfStaticState returns for the same device, so space for that many
// has to be there.
void TavWriteStaticState(Pm4Writer& out, const TavDevice& device);
