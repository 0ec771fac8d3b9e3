// What the shader compiler says about the hardware shaders of a linked program. Fields named `reserved` with an offset
// are the compiler's own.
#pragma once

#include <cstddef>
#include <cstdint>

#define ZELC_AT(Record, field, offset) static_assert(offsetof(Record, field) == (offset))

enum E_ZELC_SHADERTYPE : uint32_t {
    ZelcShaderVertex,
    ZelcShaderTessControl,
    ZelcShaderTessEval,
    ZelcShaderGeometry,
    ZelcShaderFragment,
    ZelcShaderCompute,
};

constexpr uint32_t ZelcStageBit(E_ZELC_SHADERTYPE type) { return 1u << type; }

constexpr uint32_t ZelcUnused = 0xffffffff;
constexpr uint32_t ZelcNoRegister = 0xfc;

// ---- Constants ----

// Below ZelcConstantIgnored, the kind is the uniform-buffer slot that the constants are loaded from.
enum ZelcConstantKind : uint32_t {
    ZelcConstantNamedBlock = 14, // the slot of the named constants
    ZelcConstantIgnored = 15,
    ZelcConstantImmediate = 16,
    ZelcConstantPush = 19,
};

// A load into the constant file. Sizes and offsets count dwords for immediates, and vec4s for every other kind.
struct ZelcConstantEntry {
    uint32_t size;
    uint32_t destination;
    uint32_t kind;
    uint32_t source;
};
static_assert(sizeof(ZelcConstantEntry) == 16);

// The vec4 into which the driver loads the address of a shader's immediates.
constexpr uint32_t ZelcImmediateAddressConstant = 4;

// ---- Inputs and outputs ----

enum ZelcInterpolation : uint32_t { ZelcInterpolationSmooth = 0, ZelcInterpolationFlat = 1 };

constexpr uint32_t ZelcIoHalfPrecision = 0x1;

// One location of a stage's inputs or outputs.
struct ZelcIoRecord {
    uint32_t reserved0[2];
    uint32_t componentMask;
    uint8_t reg;
    uint8_t reserved13[3];
    uint32_t flags;
    uint32_t interpolation; // fragment inputs
    uint32_t location;      // in vec4s; for a colour output, its render target
    uint32_t reserved28[2];
};
static_assert(sizeof(ZelcIoRecord) == 36);
ZELC_AT(ZelcIoRecord, componentMask, 8);
ZELC_AT(ZelcIoRecord, reg, 12);
ZELC_AT(ZelcIoRecord, flags, 16);
ZELC_AT(ZelcIoRecord, interpolation, 20);
ZELC_AT(ZelcIoRecord, location, 24);

// ---- Vertex stage ----

enum ZelcVertexOutputFlags : uint8_t { ZelcWritesPosition = 0x1, ZelcWritesPointSize = 0x2 };
enum ZelcVertexInputFlags : uint8_t { ZelcReadsInstanceIndex = 0x1, ZelcReadsVertexIndex = 0x2 };

constexpr uint32_t ZelcVertexUsesViewState = 0x4;

struct ZelcVertexMetadata {
    uint32_t clipDistanceMask;
    uint32_t cullDistanceMask;

    // Additional outputs, which carry those distances, as three parallel arrays.
    uint32_t additionalOutputCount;
    uint32_t reserved500;
    uint8_t (*additionalOutputRegisters)[4]; // one for each component; the first is the output's
    uint32_t* additionalOutputLocations;     // in components; ZelcUnused when not written
    uint32_t* additionalOutputMasks;

    uint32_t reserved528[6];
    uint32_t inputCount;
    uint32_t reserved556;
    ZelcIoRecord* inputs;
    uint32_t reserved568[2];
    ZelcIoRecord* outputs; // counted by MRK_METADATA_HWSHADER::vertexOutputCount

    uint8_t outputFlags; // ZelcVertexOutputFlags
    alignas(4) uint8_t positionRegister;
    alignas(4) uint8_t pointSizeRegister;
    uint32_t positionLocation; // in components
    uint32_t pointSizeLocation;

    uint8_t inputFlags; // ZelcVertexInputFlags
    uint32_t instanceIndexRegister;
    uint32_t vertexIndexRegister;
    uint32_t reserved616;
    uint32_t drawParamConstant; // a vec4, or ZelcUnused
    uint32_t reserved624[10];
    uint32_t viewFlags;
    uint32_t reserved668[5];
    uint32_t viewStateConstant;
};

// ---- Fragment stage ----

// Named for the bit of the stage's control register that each one becomes.
enum ZelcFragmentControlFlags : uint32_t {
    ZelcFragmentControlBit17 = 0x4,
    ZelcFragmentControlBit20 = 0x8,
    ZelcFragmentWideWaves = 0x10, // bit 3
};

// A bit number in `interpolatorMask` and an index into `interpolatorRegisters`.
enum ZelcInterpolator : uint32_t {
    ZelcCenterPerspective,
    ZelcCenterLinear,
    ZelcCentroidPerspective,
    ZelcCentroidLinear,
    ZelcSamplePerspective,
    ZelcSampleLinear,
    ZelcInterpolatorCount,
};

enum ZelcFragmentInputFlags : uint32_t {
    ZelcReadsCoordXy = 0x1,
    ZelcReadsCoordZw = 0x2,
    ZelcReadsFrontFacing = 0x4,
    ZelcNeedsVaryingUnit = 0x8, // even without inputs or interpolators
    ZelcCoordX = 0x10,          // the components read, with ZelcReadsCoordXy or ZelcReadsCoordZw
    ZelcCoordY = 0x20,
    ZelcCoordZ = 0x40,
    ZelcCoordW = 0x80,
    ZelcReadsPointCoord = 0x100, // the driver links this input itself, from the vertex stage
    ZelcPointCoordX = 0x200,
    ZelcPointCoordY = 0x400,
    ZelcFragmentUsesViewState = 0x800,
};

enum ZelcSampleInputFlags : uint32_t {
    ZelcReadsSamplePosition = 0x1,
    ZelcReadsSampleMask = 0x2,
    ZelcReadsSampleId = 0x4,
};

// The hardware takes the sample mask as its second special output and the depth after it, so they come in that order.
enum ZelcFragmentOutputFlags : uint32_t { ZelcWritesSampleMask = 0x1, ZelcWritesDepth = 0x2 };

// What decides when the depth test may run.
enum ZelcDepthFlags : uint32_t {
    ZelcDepthForceEarly = 0x1, // Z mode 0
    ZelcDepthForceLate = 0x2,  // the shader computes the depth
    ZelcDepthDiscards = 0x4,   // the two ways in which it changes coverage
    ZelcDepthMasksSamples = 0x8,
    ZelcDepthLateAsMode3 = 0x10, // a late test takes Z mode 3
};

constexpr uint32_t ZelcShadingRatePerSample = 3;

// One register of the fragment stage's output-control block. Fields are named for the bits that they fill.
struct ZelcOutputControl {
    uint32_t reg;
    uint32_t bits7To10;
    uint32_t bits11To15;
    uint32_t bits16To21;
    uint32_t bits22To25;
    uint32_t bits29To31;
    uint32_t bit26;
    uint32_t reserved28[2];
};
static_assert(sizeof(ZelcOutputControl) == 36);

enum ZelcOutputControlFlags : uint32_t { ZelcOutputControlBit3 = 0x1, ZelcOutputControlBit4 = 0x2 };

struct ZelcFragmentMetadata {
    uint32_t inputCount;
    uint32_t reserved492;
    ZelcIoRecord* inputs;
    uint32_t controlFlags; // ZelcFragmentControlFlags
    uint32_t reserved508;
    uint32_t interpolatorMask;
    uint32_t reserved516[3];
    uint32_t* interpolatorRegisters; // always ZelcInterpolatorCount of them

    uint32_t inputFlags; // ZelcFragmentInputFlags
    uint32_t coordXyRegister;
    uint32_t shadingRate; // two bits, or ZelcUnused
    uint32_t coordZwRegister;
    uint8_t frontFacingRegister;
    uint32_t reserved556[2];
    uint32_t pointCoordLocation; // in vec4s
    uint32_t pointCoordComponent;
    uint32_t reserved572[5];
    uint32_t viewStateConstant;

    uint32_t sampleInputFlags; // ZelcSampleInputFlags
    uint32_t samplePositionRegister;
    uint32_t sampleMaskInRegister;
    uint32_t sampleIdRegister;

    uint32_t outputFlags; // ZelcFragmentOutputFlags
    uint32_t sampleMaskOutRegister;
    uint32_t depthRegister;
    uint32_t depthFlags;        // ZelcDepthFlags
    uint32_t storageWriteCount; // side effects: any of them forces a late depth test and keeps the shader active
    uint32_t colorOutputCount;
    uint32_t reserved636;
    ZelcIoRecord* colorOutputs;
    uint32_t* storageWriteSlots;
    uint32_t reserved656[2];

    uint32_t outputControlFlags; // ZelcOutputControlFlags
    uint32_t reserved668;
    uint32_t outputControlCount;
    uint32_t reserved676;
    ZelcOutputControl* outputControls;
};

// ---- Compute stage ----

enum ZelcComputeControlFlags : uint32_t { ZelcComputeControlBit16 = 0x1, ZelcComputeWideWaves = 0x4 };

struct ZelcComputeMetadata {
    uint32_t controlFlags;     // ZelcComputeControlFlags
    uint32_t sharedMemorySize; // bytes
    uint32_t dimensions;
    uint32_t localSize[3];
    uint32_t localIdRegister;
    uint32_t globalOffsetRegister;
    uint32_t workgroupIdRegister;
    uint32_t workgroupSizeRegister;
};

// ---- A hardware shader ----

constexpr uint32_t ZelcShaderIsBinningPass = 0x1;

enum ZelcResourceFlags : uint32_t {
    ZelcSingleFootprint = 0x1, // the secondary footprint does not count
    ZelcPrivateMemoryFlag = 0x2,
};

constexpr uint8_t ZelcNoImmediateAddress = 0x1;

struct MRK_METADATA_HWSHADER {
    uint32_t reserved0[14];
    E_ZELC_SHADERTYPE type;
    uint32_t flags;    // ZelcShaderIsBinningPass
    uint64_t codeSize; // bytes
    void* code;
    uint32_t arithmeticInstructionCount; // with neither kind, the shader has nothing to run
    uint32_t memoryInstructionCount;
    uint32_t reserved88[2];
    uint64_t immediateSize; // bytes
    void* immediates;

    uint32_t primaryFootprint; // registers, four to a vec4
    uint32_t secondaryFootprint;
    uint32_t privateDwords;
    uint32_t resourceFlags; // ZelcResourceFlags
    uint32_t reserved128;
    uint32_t constantDwords; // of the constant file
    uint32_t reserved136[10];

    // A bit for each storage slot that the program uses.
    uint32_t storageMaskWordCount;
    uint32_t reserved180;
    uint32_t* storageMask;
    uint32_t reserved192[12];
    uint32_t secondMemorySize;
    uint32_t reserved244[9];

    uint32_t constantEntryCount;
    uint32_t vertexOutputCount;
    ZelcConstantEntry* constantEntries;
    uint8_t reserved296[2];
    uint8_t constantFlags; // ZelcNoImmediateAddress
    uint8_t reserved299[5];
    uint32_t controlBits24To30; // of the stage's control register
    uint32_t reserved308[45];

    union {
        ZelcVertexMetadata vertex;
        ZelcFragmentMetadata fragment;
        ZelcComputeMetadata compute;
    };
};
ZELC_AT(MRK_METADATA_HWSHADER, type, 56);
ZELC_AT(MRK_METADATA_HWSHADER, flags, 60);
ZELC_AT(MRK_METADATA_HWSHADER, codeSize, 64);
ZELC_AT(MRK_METADATA_HWSHADER, code, 72);
ZELC_AT(MRK_METADATA_HWSHADER, immediateSize, 96);
ZELC_AT(MRK_METADATA_HWSHADER, immediates, 104);
ZELC_AT(MRK_METADATA_HWSHADER, primaryFootprint, 112);
ZELC_AT(MRK_METADATA_HWSHADER, secondaryFootprint, 116);
ZELC_AT(MRK_METADATA_HWSHADER, privateDwords, 120);
ZELC_AT(MRK_METADATA_HWSHADER, resourceFlags, 124);
ZELC_AT(MRK_METADATA_HWSHADER, constantDwords, 132);
ZELC_AT(MRK_METADATA_HWSHADER, storageMaskWordCount, 176);
ZELC_AT(MRK_METADATA_HWSHADER, storageMask, 184);
ZELC_AT(MRK_METADATA_HWSHADER, secondMemorySize, 240);
ZELC_AT(MRK_METADATA_HWSHADER, constantEntryCount, 280);
ZELC_AT(MRK_METADATA_HWSHADER, vertexOutputCount, 284);
ZELC_AT(MRK_METADATA_HWSHADER, constantEntries, 288);
ZELC_AT(MRK_METADATA_HWSHADER, constantFlags, 298);
ZELC_AT(MRK_METADATA_HWSHADER, controlBits24To30, 304);

ZELC_AT(MRK_METADATA_HWSHADER, vertex.clipDistanceMask, 488);
ZELC_AT(MRK_METADATA_HWSHADER, vertex.cullDistanceMask, 492);
ZELC_AT(MRK_METADATA_HWSHADER, vertex.additionalOutputCount, 496);
ZELC_AT(MRK_METADATA_HWSHADER, vertex.additionalOutputRegisters, 504);
ZELC_AT(MRK_METADATA_HWSHADER, vertex.additionalOutputLocations, 512);
ZELC_AT(MRK_METADATA_HWSHADER, vertex.additionalOutputMasks, 520);
ZELC_AT(MRK_METADATA_HWSHADER, vertex.inputCount, 552);
ZELC_AT(MRK_METADATA_HWSHADER, vertex.outputs, 576);
ZELC_AT(MRK_METADATA_HWSHADER, vertex.outputFlags, 584);
ZELC_AT(MRK_METADATA_HWSHADER, vertex.positionRegister, 588);
ZELC_AT(MRK_METADATA_HWSHADER, vertex.pointSizeRegister, 592);
ZELC_AT(MRK_METADATA_HWSHADER, vertex.positionLocation, 596);
ZELC_AT(MRK_METADATA_HWSHADER, vertex.pointSizeLocation, 600);
ZELC_AT(MRK_METADATA_HWSHADER, vertex.inputFlags, 604);
ZELC_AT(MRK_METADATA_HWSHADER, vertex.instanceIndexRegister, 608);
ZELC_AT(MRK_METADATA_HWSHADER, vertex.vertexIndexRegister, 612);
ZELC_AT(MRK_METADATA_HWSHADER, vertex.drawParamConstant, 620);
ZELC_AT(MRK_METADATA_HWSHADER, vertex.viewFlags, 664);
ZELC_AT(MRK_METADATA_HWSHADER, vertex.viewStateConstant, 688);

ZELC_AT(MRK_METADATA_HWSHADER, fragment.inputCount, 488);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.inputs, 496);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.controlFlags, 504);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.interpolatorMask, 512);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.interpolatorRegisters, 528);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.inputFlags, 536);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.coordXyRegister, 540);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.shadingRate, 544);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.coordZwRegister, 548);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.frontFacingRegister, 552);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.pointCoordLocation, 564);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.pointCoordComponent, 568);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.viewStateConstant, 592);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.sampleInputFlags, 596);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.samplePositionRegister, 600);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.sampleMaskInRegister, 604);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.sampleIdRegister, 608);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.outputFlags, 612);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.sampleMaskOutRegister, 616);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.depthRegister, 620);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.colorOutputCount, 632);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.colorOutputs, 640);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.outputControlFlags, 664);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.outputControlCount, 672);
ZELC_AT(MRK_METADATA_HWSHADER, fragment.outputControls, 680);

ZELC_AT(MRK_METADATA_HWSHADER, compute.controlFlags, 488);
ZELC_AT(MRK_METADATA_HWSHADER, compute.sharedMemorySize, 492);
ZELC_AT(MRK_METADATA_HWSHADER, compute.dimensions, 496);
ZELC_AT(MRK_METADATA_HWSHADER, compute.localSize, 500);
ZELC_AT(MRK_METADATA_HWSHADER, compute.localIdRegister, 512);
ZELC_AT(MRK_METADATA_HWSHADER, compute.globalOffsetRegister, 516);
ZELC_AT(MRK_METADATA_HWSHADER, compute.workgroupIdRegister, 520);
ZELC_AT(MRK_METADATA_HWSHADER, compute.workgroupSizeRegister, 524);

// ---- Symbols ----

// Values that the driver computes and hands to a shader in uniform-buffer slot ZelcConstantNamedBlock.
enum ZelcNamedConstantId : uint32_t {
    ZelcNamedCoordTransform = 0,
    ZelcNamedCoordOffset = 1,
    ZelcNamedDepthRange = 5,
    ZelcNamedArrayLengths = 0x22,
    ZelcNamedSharedMemoryAddressLow = 0x23,
    ZelcNamedSharedMemoryAddress = 0x24,
    ZelcNamedZeroOne = 0x25,
    ZelcNamedWorkgroupCount = 0x26,
    ZelcNamedOne = 0x27,
    ZelcNamedFirstVertex = 0x29,
    ZelcNamedFirstInstance = 0x2d,
    ZelcNamedBinPosition = 0x2e,
    ZelcNamedBinShift = 0x2f,
    ZelcNamedBaseWorkgroup = 0x36,
};

constexpr uint32_t ZelcMaxArrayLengths = 24;

struct ZelcSymbolPlacement {
    uint32_t reserved0[5];
    uint32_t offset; // bytes, in the named-constant block
    uint32_t size;
};
ZELC_AT(ZelcSymbolPlacement, offset, 20);
ZELC_AT(ZelcSymbolPlacement, size, 24);

// A sampler, a named constant or a storage buffer with a runtime array. Each kind has its own fields.
struct ZelcSymbol {
    uint32_t reserved0[6];
    ZelcSymbolPlacement* placement; // named constants
    uint32_t* constantId;           // named constants: a ZelcNamedConstantId
    uint32_t reserved40[15];
    int8_t useCount;    // samplers: the instructions that read the texture
    int8_t textureSlot; // samplers
    int8_t reserved102;
    int8_t storageSlot; // storage buffers, as are the rest
    int8_t reserved104[3];
    int8_t arrayLengthIndex; // in ZelcNamedArrayLengths
    uint32_t reserved108;
    uint32_t arrayOffset; // bytes
    uint32_t arrayStride;
};
static_assert(sizeof(ZelcSymbol) == 120);
ZELC_AT(ZelcSymbol, placement, 24);
ZELC_AT(ZelcSymbol, constantId, 32);
ZELC_AT(ZelcSymbol, useCount, 100);
ZELC_AT(ZelcSymbol, storageSlot, 103);
ZELC_AT(ZelcSymbol, arrayLengthIndex, 107);
ZELC_AT(ZelcSymbol, arrayOffset, 112);
ZELC_AT(ZelcSymbol, arrayStride, 116);

// A shader as a link result lists it: its symbols, and the hardware shader behind them.
struct ZELC_METADATA_SHADER {
    uint32_t reserved0[23];
    uint32_t samplerCount;
    uint32_t namedConstantCount;
    uint32_t reserved100[2];
    uint32_t storageSymbolCount;
    uint32_t reserved112[18];
    ZelcSymbol* samplers;
    ZelcSymbol* namedConstants;
    uint32_t reserved200[4];
    ZelcSymbol* storageSymbols;
    uint32_t reserved224[24];
    MRK_METADATA_HWSHADER* hardware;
};
ZELC_AT(ZELC_METADATA_SHADER, samplerCount, 92);
ZELC_AT(ZELC_METADATA_SHADER, namedConstantCount, 96);
ZELC_AT(ZELC_METADATA_SHADER, storageSymbolCount, 108);
ZELC_AT(ZELC_METADATA_SHADER, samplers, 184);
ZELC_AT(ZELC_METADATA_SHADER, namedConstants, 192);
ZELC_AT(ZELC_METADATA_SHADER, storageSymbols, 216);
ZELC_AT(ZELC_METADATA_SHADER, hardware, 320);

// ---- A program ----

struct ZelcInputAttachment {
    uint32_t attachmentIndex; // among the subpass's input attachments
    uint32_t set;
    uint32_t binding;
    uint32_t arrayElement;
};
static_assert(sizeof(ZelcInputAttachment) == 16);

struct ZELC_METADATA_PROGRAM {
    uint32_t reserved0[14];
    uint32_t inputAttachmentCount;
    uint32_t reserved60;
    ZelcInputAttachment* inputAttachments;
};
ZELC_AT(ZELC_METADATA_PROGRAM, inputAttachmentCount, 56);
ZELC_AT(ZELC_METADATA_PROGRAM, inputAttachments, 64);
