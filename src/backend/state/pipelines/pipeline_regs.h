// The fields of the registers that a graphics pipeline's state stream holds.
#pragma once

#include "backend/state/shaders/hw_program.h"
#include "core/objects/pipelines/pipeline_info.h"

// When the depth and stencil tests run.
enum RB_ZMODE_ENUM : uint32_t { TavZModeEarly, TavZModeLate, TavZModeEarlyLrzLateZ, TavZModeLate3 };

struct TavClipControl {
    bool depthClamp = false;
    bool bit6 = false;
    bool bit7 = false;

    constexpr uint32_t Pack() const
    {
        return Field<1>(depthClamp) | Field<2>(depthClamp) | Field<5>(depthClamp) | Field<6>(bit6) | Field<7>(bit7);
    }
};

struct TavPolygonControl {
    bool cullFront = false;
    bool cullBack = false;
    bool clockwise = false;
    uint32_t lineHalfWidth = 0; // quarter pixels
    bool depthBias = false;
    bool bit13 = false;

    constexpr uint32_t Pack() const
    {
        return Field<0>(cullFront) | Field<1>(cullBack) | Field<2>(clockwise) | Field<3, 10>(lineHalfWidth) |
               Field<11>(depthBias) | Field<13>(bit13);
    }
};

enum class TavPolygonKind : uint32_t { Points, Lines, Triangles };

struct TavPolygonMode {
    TavPolygonKind kind = TavPolygonKind::Points; // of both faces
    bool enable = false;

    constexpr uint32_t Pack() const { return Field<0, 2>(kind) | Field<3, 5>(kind) | Field<6>(enable); }
};

// RasterDstSamples, TpDstSamples and RbDstSamples.
struct TavDstSamples {
    uint32_t code = 0;
    bool singleSampled = false;

    constexpr uint32_t Pack() const { return Field<0, 1>(code) | Field<2>(singleSampled); }
};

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
