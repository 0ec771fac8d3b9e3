// The register values that a graphics pipeline's state stream holds. Their fields are in common/tav_fields.h.
#pragma once

#include "backend/state/shaders/hw_program.h"
#include "core/objects/pipelines/pipeline_info.h"

// RasterInputControl and RbFsInputControl0: the interpolators and the components of the position that a shader reads.
enum TavFsInputControl0 : uint32_t {
    TavFsCenterPerspective = TavRbFsInputControl0{.centerPerspective = true}.Pack(),
    TavFsCentroidPerspective = TavRbFsInputControl0{.centroidPerspective = true}.Pack(),
    TavFsSamplePerspective = TavRbFsInputControl0{.samplePerspective = true}.Pack(),
    TavFsCenterLinear = TavRbFsInputControl0{.centerLinear = true}.Pack(),
    TavFsCentroidLinear = TavRbFsInputControl0{.centroidLinear = true}.Pack(),
    TavFsSampleLinear = TavRbFsInputControl0{.sampleLinear = true}.Pack(),
    TavFsCoordZ = TavRbFsInputControl0{.coordZ = true}.Pack(),
    TavFsCoordAny = TavRbFsInputControl0{.coordX = true, .coordY = true, .coordZ = true, .coordW = true}.Pack(),
};

enum TavFsInputControl1 : uint32_t {
    TavFsSampleId = TavRbFsInputControl1{.sampleId = true}.Pack(),
    TavFsRatePerSample = TavRbFsInputControl1{.shadingRate = ZelcShadingRatePerSample}.Pack(),
};

// The words that the binning pass has its own values of.
struct TavPipelinePassRegs {
    uint32_t rasterControl = 0;
    RB_ZMODE_ENUM zMode = TavZModeEarly;
    uint32_t primitiveControl = 0;
};

struct TavPipelineRegs {
    std::array<TavPipelinePassRegs, ZelGfxPassCount> passes = {};

    TavClipControl clip;
    TavPolygonControl polygon;
    TavPolygonMode polygonMode;
    uint32_t restartIndex = 0;

    uint32_t sampleCode = 0;
    TavDstSamples dstSamples;
    TavGraphicsLaunchRegs launch;
    uint32_t rasterInputControl = 0;
    uint32_t rbInputControl0 = 0;
    uint32_t rbInputControl1 = 0;
    std::array<uint32_t, 3> systemValueRegisters = {};

    uint32_t outputControl = 0;
    uint32_t rbOutputControl = 0;
    std::array<uint32_t, ZelMaxColorTargets> outputRegisters = {};
    std::array<uint32_t, ZelMaxColorTargets> outputFormats = {};
    std::array<TavTargetControl, ZelMaxColorTargets> targetControls = {};
    std::array<TavTargetBlend, ZelMaxColorTargets> targetBlends = {};
    TavBlendControl spBlend;
    TavBlendControl rbBlend;

    TavDepthControl depth;
    TavStencilControl stencil;
};

// Each gives 0 for a value that the hardware lacks.
uint32_t ZelToTavBlendFactor(ZelBlendFactor factor);
uint32_t ZelToTavBlendEquation(ZelBlendEquation equation);
uint32_t ZelToTavRopCode(ZelBlendLogicOp op);
