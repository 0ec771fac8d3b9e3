// The enumerations and masks of the settings record. Their numbers are what a settings file gives.
#pragma once

#include <cstdint>

// Pretends that the GPU is infinitely fast, to measure the driver alone.
enum class ZelIFHMode : uint32_t {
    Off,
    Driver, // nothing is submitted, and every timestamp counts as retired
    Kernel, // the kernel is told to drop the work
};

enum class ZelRenderMode : uint32_t { Direct, HwVizBinning, Binning };

constexpr bool ZelIsBinned(ZelRenderMode mode) { return mode != ZelRenderMode::Direct; }

enum class ZelShaderSubstitutionMode : uint32_t {
    Off,
    Write,            // dump the application's shaders
    Read,             // replace those for which there is a file
    ReadOrSolidColor, // and give the other fragment shaders a solid colour
};

// The compiler's precision option, passed on as it is.
enum class ZelForceShaderPrecision : uint32_t {
    Off = 0,
    Bit0 = 0x1,
    Bit1 = 0x2,
    Bit2 = 0x4,
    Bit3 = 0x8,
    Bit4 = 0x10,
    Bit5 = 0x20,
    All = 0x7FFFFFFF,
};

// The scope's output names a mode by its number.
enum class ZelGpuScopeMode : uint32_t { None = 0, Mode1 = 1, Mode2 = 2, Mode5 = 5, Mode10 = 10 };

// The values of VkPhysicalDeviceType.
enum class ZelPhysicalGpuType : uint32_t { Other, Integrated, Discrete, Virtual, Cpu };

enum class ZelHwBltEngine : uint32_t { Automatic, Resolve, Engine2D, Engine3D };

enum class ZelPipelineCacheMode : uint32_t { None, Shaders, Programs, All };

enum class ZelMultiviewMode : uint32_t {
    Off,
    SinglePass,  // all views of a subpass are rendered together
    PassPerView, // the subpass is repeated for each view
};

enum class ZelPreemptionStyle : uint32_t {
    Default,
    Coarse, // the kernel's business alone
    Fine,   // inside a render pass too, at points that the command stream marks
};

enum class ZelFboDumpMode : uint32_t { Off, Mode1, Mode2 };

// The values of VkPointClippingBehavior.
enum class ZelPointClippingBehavior : uint32_t { AllClipPlanes, UserClipPlanesOnly };

enum ZelHwBindlessMode : uint32_t {
    ZelBindlessBit0 = 0x1,
    ZelBindlessBit3 = 0x8,
    ZelBindlessTexturesAndSamplers = ZelBindlessBit0 | ZelBindlessBit3, // only as the whole value
};

// The blits that run on the CPU, at record time.
enum ZelPreferSwBltFlags : uint32_t {
    ZelPreferSwColorFill = 0x1,
    ZelPreferSwDepthFill = 0x2,
    ZelPreferSwCopy = 0x4,
};

// The rows of the extension table, which index the Extension* settings.
enum ZelExtension : uint32_t {
    ZelExtNativeBuffer,
    ZelExtGetPhysicalDeviceProperties2,
    ZelExtSurface,
    ZelExtSwapchain,
    ZelExtWin32Surface,
    ZelExtMaintenance1,
    ZelExtMaintenance2,
    ZelExtMaintenance3,
    ZelExtMultiview,
    ZelExtVariablePointers,
    ZelExt16BitStorage,
    ZelExtStorageBufferStorageClass,
    ZelExtRelaxedBlockLayout,
    ZelExtGetMemoryRequirements2,
    ZelExtDedicatedAllocation,
    ZelExtExternalMemoryCapabilities,
    ZelExtExternalMemory,
    ZelExtExternalMemoryFd,
    ZelExtExternalSemaphoreCapabilities,
    ZelExtExternalSemaphore,
    ZelExtExternalSemaphoreFd,
    ZelExtExternalFenceCapabilities,
    ZelExtExternalFence,
    ZelExtExternalFenceFd,
    ZelExtSamplerYcbcrConversion,
    ZelExtBindMemory2,
    ZelExtShaderDrawParameters,
    ZelExtPushDescriptor,
    ZelExtDescriptorUpdateTemplate,
    ZelExtSamplerMirrorClampToEdge,
    ZelExtProfiling,
    ZelExtAndroidHardwareBuffer,
    ZelExtDeviceGroupCreation,
    ZelExtDeviceGroup,
    ZelExtensionCount,
};
