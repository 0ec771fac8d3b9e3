// The register values that follow from the compiler's description of one shader.
#pragma once

#include "common/tav_fields.h"

#include <zelc_metadata.h>

#include <array>

// A register of four shader-register numbers, none of them in use.
constexpr uint32_t TavNoShaderRegisters = TavNoShaderRegister * 0x01010101u;

// Of the vertex shader of one pass.
struct TavVertexProgramRegs {
    uint32_t regE001 = 0;
    uint32_t regE389 = 0;
    uint32_t regE385 = 0;
    uint32_t additionalOutputs = 0;      // VsAdditionalOutputs
    uint32_t specialOutputLocations = 0; // VsSpecialOutputLocations
    TavVsOutputs outputs;
    std::array<uint32_t, 6> vfdControl = {};
    TavParamCacheControl paramCache;
    uint32_t primitiveControl = 0; // PrimitiveControl, which the pipeline completes

    // In components: how many the outputs have, and where the last one ends.
    uint32_t varyingComponents = 0;
    uint32_t varyingEnd = 0;

    void InitSystemValues(const ZelcVertexMetadata& shader);

    // `fragment` is the shader whose driver-linked input this one must feed, if there is one.
    void ProcessVsOutputSymbols(const MRK_METADATA_HWSHADER& shader, const ZelcFragmentMetadata* fragment);
};

// As constructed, those of a program without a fragment shader.
struct TavFragmentProgramRegs {
    static constexpr uint32_t MaxVaryingRegs = 8;
    static constexpr uint32_t MaxDisableRegs = 4; // for as many components, at one bit each instead of two
    static constexpr uint32_t MaxExtraOutputs = 4;

    // The pipeline combines these with its own state, and writes them.
    uint32_t rasterInputControl = 0; // RasterInputControl
    uint32_t rbInputControl0 = 0;    // RbFsInputControl0
    uint32_t rbInputControl1 = 0;    // RbFsInputControl1
    std::array<uint32_t, 3> systemValueRegisters = {TavNoShaderRegisters, TavNoShaderRegisters, TavNoShaderRegisters};
    uint32_t rbOutputControl = 0;                                  // RbFsOutputControl
    uint32_t outputControl = 0;                                    // FsOutputControl
    std::array<uint32_t, TavMaxColorTargets> outputRegisters = {}; // FsOutputRegister
    uint32_t writtenTargets = 0;                                   // a bit for each

    // These are in the program's render stream.
    uint32_t outputMasks = 0; // RbFsOutputMasks
    uint32_t extraOutputCount = 0;
    std::array<uint32_t, 1 + MaxExtraOutputs> extraOutputs = {}; // from FsExtraOutputControl
    uint32_t varyingRegCount = 0;
    std::array<uint32_t, MaxVaryingRegs> varyingInterpolation = {};
    std::array<uint32_t, MaxVaryingRegs> varyingReplacement = {};
    std::array<uint32_t, MaxDisableRegs> varyingDisable = {};

    // The run is as long as the other two, but must stop short of the unrelated registers behind it.
    std::span<const uint32_t> DisableWords() const
    {
        return std::span(varyingDisable).first(std::min(varyingRegCount, MaxDisableRegs));
    }

    // False when the outputs do not fit their registers.
    [[nodiscard]] bool InitExtraOutputs(const ZelcFragmentMetadata& shader);
    void InitSystemValues(const ZelcFragmentMetadata& shader);

    // Raises `varyingEnd` to cover the driver-linked input.
    void ProcessFsInputSymbols(const ZelcFragmentMetadata& shader, uint32_t& varyingEnd);
    void ProcessFsOutputSymbols(const ZelcFragmentMetadata& shader);
};

struct TavComputeProgramRegs {
    // The dispatch writes these two.
    uint32_t workgroupSize = 0;  // CsWorkgroupSize
    uint32_t inputRegisters = 0; // the first of CsDispatchControl; the second is 0

    uint32_t localMemory = 0; // CsLocalMemory

    void ProcessCsInputMeta(const ZelcComputeMetadata& shader);
    void InitLocalMemory(uint32_t sharedBytes);
};
