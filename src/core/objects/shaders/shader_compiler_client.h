// What the compiler library may ask of the driver: memory, a log, and the limits of the device.
#pragma once

#include <zelc.h>

class ZelShaderCompiler;
struct ZelSettings;

ZELC_CLIENT_INTERFACE ZelcClientInterfaceOf(ZelShaderCompiler& compiler);
ZELC_METADATA_FREE ZelcFreeRecordOf(ZelShaderCompiler& compiler);

// In vec4s: what the other graphics stages leave of the constant cache.
uint32_t ZelFragmentConstantSpace(const ZelSettings& settings);
