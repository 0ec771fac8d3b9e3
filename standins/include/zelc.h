// The shader-compiler library, libllvm-zel: SPIR-V to IR one stage at a time, then IR to the shaders of a program.
#pragma once

#include <zelc_metadata.h>

// ---- The client ----

enum class ZelcLimitKind : uint32_t { Unsigned, Boolean, Signed, Unsigned3 };

// The kind says which union member holds the answer, so a reader has to look at it first. A write
// to asBoolean changes one byte and leaves the other eleven as they were, so reading asUnsigned
// afterwards would mix in old bytes.
struct ZELC_LIMIT_VALUE {
    ZelcLimitKind kind;
    union {
        uint32_t asUnsigned3[3];
        uint32_t asUnsigned;
        uint8_t asBoolean;
        int32_t asSigned;
    };
};
// The union's strictest member needs an alignment of four, so it follows the kind directly. A
// 64-bit member would move it to offset 8.
ZELC_AT(ZELC_LIMIT_VALUE, asUnsigned, 4);

// Limits are asked for by number. A client leaves the value alone for a number that it does not know.
constexpr uint32_t ZelcFirstLimit = 256;
// The range is inclusive: a table indexed by number less ZelcFirstLimit needs 545 - 256 + 1 = 290
// entries.
constexpr uint32_t ZelcLastLimit = 545;
// The names that this library asks about. Each is named for what a client answers; where several names get the same
// answer, or a constant, the number tells them apart.
enum ZelcLimit : uint32_t {
    // Up to 401 the named numbers are those whose hexadecimal form has only decimal digits, which
    // explains the jumps: 265 is 0x109 and the next name, 272, is 0x110. From 512 to 545 the names
    // run without a gap.
    ZelcLimitVertexInputs = 256,
    ZelcLimitCacheStage0 = 257,
    ZelcLimitVaryingVectors258 = 258,
    ZelcLimitSampledImages259 = 259,
    ZelcLimitSetSampledImages = 260,
    ZelcLimitSampledImages261 = 261,
    ZelcLimitFragmentConstants = 262,
    ZelcLimitCompilerF263 = 263,
    ZelcLimitUniformBuffers = 264,
    ZelcLimitCompilerB1_265 = 265,
    ZelcLimit272 = 272,
    ZelcLimit273 = 273,
    ZelcLimit274 = 274,
    ZelcLimitVaryingVectors275 = 275,
    ZelcLimitVaryingVectors276 = 276,
    ZelcLimitMinTexelOffset = 277,
    ZelcLimitMaxTexelOffset = 278,
    ZelcLimitSetStorageImages279 = 279,
    ZelcLimitSampledImages280 = 280,
    ZelcLimitSampledImages281 = 281,
    ZelcLimitSampledImages288 = 288,
    ZelcLimitSampledImages289 = 289,
    ZelcLimitSampledImages290 = 290,
    ZelcLimitStorageImages291 = 291,
    ZelcLimitStorageImages292 = 292,
    ZelcLimitStorageImages293 = 293,
    ZelcLimitStorageImages294 = 294,
    ZelcLimitStorageImages295 = 295,
    ZelcLimitStorageImages296 = 296,
    ZelcLimitSetStorageImages297 = 297,
    ZelcLimitVaryingComponents304 = 304,
    ZelcLimitVaryingComponents305 = 305,
    ZelcLimitCacheStage3 = 306,
    ZelcLimitGeometryOutputComponents = 307,
    ZelcLimitGeometryOutputVertices = 308,
    ZelcLimitVaryingComponents309 = 309,
    ZelcLimitTessControlVertexOutputs310 = 310,
    ZelcLimitCacheStage1 = 311,
    ZelcLimitTessControlPatchVertexOutputs = 312,
    ZelcLimitTessControlVertexOutputs313 = 313,
    ZelcLimitVaryingComponents320 = 320,
    ZelcLimitCacheStage2 = 321,
    ZelcLimitTessControlPatchOutputs = 322,
    ZelcLimitTessPatchSize = 323,
    ZelcLimitTessGenerationLevel = 324,
    ZelcLimitStorageResources = 325,
    ZelcLimitViewports = 326,
    ZelcLimitClipDistances = 327,
    ZelcLimitComputeConstants = 328,
    ZelcLimitCompilerA0 = 329,
    ZelcLimitCompilerA1 = 336,
    ZelcLimitCompilerA2 = 337,
    ZelcLimitCompilerA3 = 338,
    ZelcLimitCompilerA4 = 339,
    ZelcLimitCompilerA5 = 340,
    ZelcLimitCompilerASum = 341,
    ZelcLimitCompilerB1_342 = 342,
    ZelcLimitCompilerB2 = 343,
    ZelcLimitCompilerB3 = 344,
    ZelcLimitCompilerB4 = 345,
    ZelcLimitCompilerB5 = 352,
    ZelcLimitCompilerB0 = 353,
    ZelcLimitCompilerBSum = 354,
    ZelcLimitCompilerC0 = 355,
    ZelcLimitCompilerC1 = 356,
    ZelcLimitCompilerD = 357,
    ZelcLimitVaryingComponents359 = 359,
    ZelcLimitCompilerE = 360,
    ZelcLimit361 = 361,
    ZelcLimitUniformBufferRange = 368,
    ZelcLimitStorageBufferRange = 369,
    ZelcLimitSampleCount = 370,
    ZelcLimitComputeSharedMemory = 371,
    ZelcLimitWorkgroupInvocations = 372,
    ZelcLimitSampledImages373 = 373,
    ZelcLimitGeometryInvocations = 374,
    ZelcLimitWorkgroupCount = 400,
    ZelcLimitWorkgroupSize = 401,
    ZelcLimitTrue512 = 512,
    ZelcLimitTrue513 = 513,
    ZelcLimitFalse514 = 514,
    ZelcLimitFalse515 = 515,
    ZelcLimitTrue516 = 516,
    ZelcLimitTrue517 = 517,
    ZelcLimitTrue518 = 518,
    ZelcLimitCullDistances = 519,
    ZelcLimitClipOrCullDistances = 520,
    ZelcLimitFalse521 = 521,
    ZelcLimitGeometryShader = 522,
    ZelcLimitTessellationShader = 523,
    ZelcLimitTrue524 = 524,
    ZelcLimitTrue525 = 525,
    ZelcLimitTrue526 = 526,
    ZelcLimitPointSize527 = 527,
    ZelcLimitPointSize528 = 528,
    ZelcLimitTrue529 = 529,
    ZelcLimitTrue530 = 530,
    ZelcLimitTrue531 = 531,
    ZelcLimitTrue532 = 532,
    ZelcLimitFalse533 = 533,
    ZelcLimitTrue534 = 534,
    ZelcLimitTrue535 = 535,
    ZelcLimitTrue536 = 536,
    ZelcLimitTrue537 = 537,
    ZelcLimitFalse538 = 538,
    ZelcLimitFalse539 = 539,
    ZelcLimitTrue540 = 540,
    ZelcLimitTrue541 = 541,
    ZelcLimitTrue542 = 542,
    ZelcLimitTrue543 = 543,
    ZelcLimitFalse544 = 544,
    ZelcLimitTrue545 = 545,
};

using ZelcFreeShaderMemFn = void (*)(void* owner, uint32_t allocType, void* memory);

// Allocations are zero-filled.
struct ZELC_CLIENT_INTERFACE {
    uint32_t generationCode; // the GPU's generation less 2
    uint64_t chipId;
    // Handed back as the first argument of every callback below, so that a client can reach its
    // own state without globals.
    void* owner;
    // This interface has no counterpart that frees shader memory. The matching function travels in
    // ZELC_METADATA_FREE, because finished results are released through that record.
    void* (*allocateShaderMem)(void* owner, uint32_t allocType, size_t size);
    void* (*allocateSysMem)(void* owner, size_t size);
    void* (*allocateSysMemDbg)(void* owner, size_t size, const char* file, uint32_t line);
    // The new size comes before the old block, the reverse of the order in realloc.
    void* (*reallocateSysMem)(void* owner, size_t size, void* memory);
    void* (*reallocateSysMemDbg)(void* owner, size_t size, void* memory, const char* file, uint32_t line);
    void (*freeSysMem)(void* owner, void* memory);
    void (*freeSysMemDbg)(void* owner, void* memory, const char* file, uint32_t line);
    void* reserved80;
    void (*debugStringOutput)(void* owner, const char* text);
    // Nothing is returned, so an unknown number shows only as an untouched value. Whoever asks
    // must fill the value in beforehand to get a defined result in that case.
    void (*getShaderLimits)(void* owner, uint32_t name, ZELC_LIMIT_VALUE* value);
    uint64_t reserved104[5];
};
static_assert(sizeof(ZELC_CLIENT_INTERFACE) == 144);
ZELC_AT(ZELC_CLIENT_INTERFACE, owner, 16);
ZELC_AT(ZELC_CLIENT_INTERFACE, allocateShaderMem, 24);
ZELC_AT(ZELC_CLIENT_INTERFACE, freeSysMem, 64);
ZELC_AT(ZELC_CLIENT_INTERFACE, debugStringOutput, 88);
ZELC_AT(ZELC_CLIENT_INTERFACE, getShaderLimits, 96);

constexpr uint32_t ZelcFreeEverything = 0xffffffff;

// All that the four free functions are given besides the object itself. They take no ZELC_CONTEXT,
// so freeShaderMem and owner must match the allocateShaderMem and owner with which the memory was
// obtained.
struct ZELC_METADATA_FREE {
    uint32_t parts; // ZelcFreeEverything
    ZelcFreeShaderMemFn freeShaderMem;
    void* owner;
};
static_assert(sizeof(ZELC_METADATA_FREE) == 24);
ZELC_AT(ZELC_METADATA_FREE, freeShaderMem, 8);

// ---- Options ----

// The options that have a known meaning. Clients set others by their bit numbers.
enum ZelcOptions : uint64_t {
    ZelcOptionBinningVertexShader = uint64_t{1} << 6,
    // Two bits that go together, 0x1000000800. A test for the option has to compare the masked
    // value with the whole constant, since a non-zero result proves only one of the bits. The
    // 64-bit operand matters: shifting a 32-bit one by 36 is undefined.
    ZelcOptionStorageExtraWords = uint64_t{1} << 11 | uint64_t{1} << 36,
    ZelcOptionBindless = uint64_t{1} << 31,
    ZelcOptionSampleShading = uint64_t{1} << 37,
    ZelcOptionNoVisibilityPass = uint64_t{1} << 45,
};

enum ZelcOptions2 : uint32_t {
    ZelcOption2Bit1 = 0x2,
    ZelcOption2ViewIndexFromDeviceIndex = 0x8,
    ZelcOption2DispatchBase = 0x10,
};

struct ZELC_SHADERSTATE_EXTRA {
    uint64_t reserved0[6];
};
static_assert(sizeof(ZELC_SHADERSTATE_EXTRA) == 48);

// Embedded by value in both ZELC_SRCSHADER and ZELC_SRCSHADER_IRSHADER, so a change of its size
// moves the members that follow it there. The state is passed once for compiling and again for
// linking.
struct ZELC_SHADERSTATE {
    const ZELC_SHADERSTATE_EXTRA* extra;
    uint64_t options;  // ZelcOptions
    uint32_t options2; // ZelcOptions2
    uint32_t reserved20[6];
    uint32_t precision;
    uint32_t reserved48;
    uint32_t word52; // 1 in the state of a shader
    uint32_t constantSpace;
    uint32_t reserved60[2];
    uint32_t logLevel;
    uint32_t viewCount; // 0 without multiview
    uint32_t reserved76;
    uint32_t optionValue;
    uint32_t reserved84;
};
static_assert(sizeof(ZELC_SHADERSTATE) == 88);
ZELC_AT(ZELC_SHADERSTATE, options2, 16);
ZELC_AT(ZELC_SHADERSTATE, precision, 44);
ZELC_AT(ZELC_SHADERSTATE, word52, 52);
ZELC_AT(ZELC_SHADERSTATE, constantSpace, 56);
ZELC_AT(ZELC_SHADERSTATE, logLevel, 68);
ZELC_AT(ZELC_SHADERSTATE, viewCount, 72);
ZELC_AT(ZELC_SHADERSTATE, optionValue, 80);

// ---- Compiling ----

struct MRK_METADATA_KORVIA_INFO_LOG {
    // Since the text has no terminator, print it with an explicit precision taken from this
    // length. String functions such as strlen would run past its end.
    uint32_t length;
    const char* text; // not terminated
};
ZELC_AT(MRK_METADATA_KORVIA_INFO_LOG, text, 8);

// The input for one stage. A SPIR-V module may hold several entry points, so the type and
// entryName together pick the one to compile.
struct ZELC_SRCSHADER {
    E_ZELC_SHADERTYPE type;
    const void* code;
    uint32_t codeSize; // bytes; may count one terminating zero
    // Four bytes of padding after codeSize bring the state to offset 24. Its 88 bytes then end at
    // 112, where entryName begins.
    ZELC_SHADERSTATE state;
    const char* entryName;
};
static_assert(sizeof(ZELC_SRCSHADER) == 120);
ZELC_AT(ZELC_SRCSHADER, code, 8);
ZELC_AT(ZELC_SRCSHADER, codeSize, 16);
ZELC_AT(ZELC_SRCSHADER, state, 24);
ZELC_AT(ZELC_SRCSHADER, entryName, 112);

// The link between the two steps: ZELCCompileToIRShader or ZELCLoadShaderBinary hands it out, and
// ZELCLinkProgram takes it by way of ZELC_SRCSHADER_IRSHADER.
struct ZELC_METADATA_IRSHADER {
    E_ZELC_SHADERTYPE type;
    uint32_t reserved4[77];
    const void* blob;
    uint64_t blobSize;
};
ZELC_AT(ZELC_METADATA_IRSHADER, blob, 312);
ZELC_AT(ZELC_METADATA_IRSHADER, blobSize, 320);

// Clear this before the call. A failure may set infoLog and leaves irShader alone, so old contents
// would look like a result. The two pointers are freed separately, each with its own function.
struct ZELC_COMPILETOIR_RESULT {
    ZELC_METADATA_IRSHADER* irShader;
    MRK_METADATA_KORVIA_INFO_LOG* infoLog;
};
static_assert(sizeof(ZELC_COMPILETOIR_RESULT) == 16);

// ---- Linking ----

enum ZelcResourceKind : uint32_t {
    // These numbers differ from those of VkDescriptorType, where 0 is a sampler and 6 a uniform
    // buffer, so a descriptor type has to be translated and not cast.
    ZelcResourceTexture = 0,
    ZelcResourceSampler = 1,
    ZelcResourceUniformBuffer = 2,
    ZelcResourceStorageBuffer = 4,
    ZelcResourceStorageImage = 5,
    ZelcResourceCombinedImageSampler = 7,
    ZelcResourceInputAttachment = 8,
};

// Four slot types serve seven resource kinds, so the type cannot be derived by casting the kind.
enum MRK_BindlessSlotType : uint32_t { ZelcSlotTexture, ZelcSlotSampler, ZelcSlotUniformBuffer, ZelcSlotStorage };

// One more than the values of VkSamplerYcbcrRange, where full is 0 and narrow is 1. That leaves 0
// for no conversion, which is what a zero-filled entry says. The model beside it keeps Vulkan's
// own numbers.
enum ZelcYCbCrRange : uint32_t { ZelcYCbCrRangeNone, ZelcYCbCrRangeFull, ZelcYCbCrRangeNarrow };

struct ZELC_YCBCR_CONSTANTS {
    uint32_t model; // VkSamplerYcbcrModelConversion
    ZelcYCbCrRange range;
    uint32_t isTenBit;
};
static_assert(sizeof(ZELC_YCBCR_CONSTANTS) == 12);

// Where one binding lives for some stages. It has no padding, so it can be hashed as bytes.
struct ZELC_BIND_GROUP_ELEMENT {
    uint32_t stageMask; // of ZelcStageBit
    uint32_t set;
    ZelcResourceKind resourceKind;
    uint32_t descriptorCount;
    uint32_t binding;
    MRK_BindlessSlotType slotType;
    // The descriptors of the binding follow one another from here: with slot 5 and a
    // descriptorCount of 3 they take slots 5, 6 and 7.
    uint32_t slot;             // the first
    uint32_t arrayLengthIndex; // storage buffers: the slot again, when below ZelcMaxArrayLengths
    // These words are part of the bytes that get hashed. They need the same contents in every
    // element, or equal bindings would hash differently.
    uint32_t reserved32[4];
    // Hashing the element covers only this address. The constants behind it, descriptorCount of
    // them, have to be hashed separately for the hash to depend on their values.
    ZELC_YCBCR_CONSTANTS* ycbcrConstants; // one for each descriptor, or null
};
static_assert(sizeof(ZELC_BIND_GROUP_ELEMENT) == 56);
ZELC_AT(ZELC_BIND_GROUP_ELEMENT, descriptorCount, 12);
ZELC_AT(ZELC_BIND_GROUP_ELEMENT, slotType, 20);
ZELC_AT(ZELC_BIND_GROUP_ELEMENT, arrayLengthIndex, 28);
ZELC_AT(ZELC_BIND_GROUP_ELEMENT, ycbcrConstants, 48);

enum ZelcBindGroupFlags : uint32_t { ZelcBindGroupBindless = 0x1, ZelcBindGroupBindlessPerSet = 0x2 };

// One flat array serves all descriptor sets, as each element names its own set. Unlike an element,
// this record has four bytes of padding, after the flags, so its raw bytes are no good for
// hashing.
struct ZELC_BIND_GROUP_INFO {
    uint32_t flags; // ZelcBindGroupFlags
    uint64_t elementCount;
    ZELC_BIND_GROUP_ELEMENT* elements;
};
static_assert(sizeof(ZELC_BIND_GROUP_INFO) == 24);

constexpr uint32_t ZelcSpecializeById = 1;

// One constant for the stages in the mask. Constant ids belong to a SPIR-V module, so two stages
// may use the same id for different constants and then need an entry each. Where Vulkan gives an
// offset into shared data, this takes a pointer: offset 8 becomes the data pointer plus 8.
struct ZELC_SPECIALIZATION_ENTRY {
    uint32_t stageMask; // of ZelcStageBit
    uint32_t reserved4;
    uint32_t keyKind; // ZelcSpecializeById
    uint32_t reserved12;
    uint32_t constantId;
    uint32_t reserved20;
    const void* data;
    uint64_t size;
};
static_assert(sizeof(ZELC_SPECIALIZATION_ENTRY) == 40);
ZELC_AT(ZELC_SPECIALIZATION_ENTRY, constantId, 16);
ZELC_AT(ZELC_SPECIALIZATION_ENTRY, data, 24);

struct ZELC_SPECIALIZATION_INFO {
    uint32_t entryCount;
    ZELC_SPECIALIZATION_ENTRY* entries;
};

// Pairs the IR of one stage with the state to link it under. The pointer is to const, and the IR
// shader is still released through freeZELCMetaDataIRShader.
struct ZELC_SRCSHADER_IRSHADER {
    ZELC_SHADERSTATE state;
    const ZELC_METADATA_IRSHADER* irShader;
};
static_assert(sizeof(ZELC_SRCSHADER_IRSHADER) == 96);

enum ZelcLinkFlags : uint32_t { ZelcLinkFreeCacheDistribution = 0x2, ZelcLinkWantBlob = 0x4 };

// Shared by all stages of a program. The stage masks inside the bind group elements and
// specialization entries sort out which stage each one concerns.
struct ZELC_LINKPROGRAM_DATA {
    uint32_t reserved0[8];
    uint32_t flags; // ZelcLinkFlags
    uint32_t reserved36[5];
    const ZELC_BIND_GROUP_INFO* bindGroups;
    const ZELC_SPECIALIZATION_INFO* specialization;
};
static_assert(sizeof(ZELC_LINKPROGRAM_DATA) == 72);
ZELC_AT(ZELC_LINKPROGRAM_DATA, flags, 32);
ZELC_AT(ZELC_LINKPROGRAM_DATA, bindGroups, 56);

// Filled by ZELCLinkProgram and by ZELCLoadProgramBinary alike, and released as a whole by
// freeZELCLinkResult. That call leaves the old pointers in place, so zero the record before it can
// be freed again or reused.
struct ZELC_LINKPROGRAM_RESULT {
    uint32_t shaderCount;
    // Only the first shaderCount entries count, and there is room for nine.
    ZELC_METADATA_SHADER* shaders[9];
    MRK_METADATA_KORVIA_INFO_LOG* infoLog;
    const void* blob;
    uint64_t blobSize;
    void* allocations; // the library's own
    uint64_t reserved112;
    ZELC_METADATA_PROGRAM* program;
};
ZELC_AT(ZELC_LINKPROGRAM_RESULT, shaders, 8);
ZELC_AT(ZELC_LINKPROGRAM_RESULT, infoLog, 80);
ZELC_AT(ZELC_LINKPROGRAM_RESULT, blob, 88);
ZELC_AT(ZELC_LINKPROGRAM_RESULT, blobSize, 96);
ZELC_AT(ZELC_LINKPROGRAM_RESULT, program, 120);

// ---- Patching ----

constexpr uint32_t ZelcPatchLog = 0x40;

// The shader is read through a pointer to const and the patched code comes back as a separate
// object, so one linked shader can be patched repeatedly.
struct ZELC_PATCHSHADER_DATA {
    uint32_t flags; // ZelcPatchLog
    const MRK_METADATA_HWSHADER* shader;
};

struct ZELC_METADATA_PATCHED_HWSHADER {
    uint64_t codeSize;
    void* code;
};

// There is no info log here, so the status is all that a caller of ZELCPatchShader gets back from
// a failure.
struct ZELC_PATCHSHADER_RESULT {
    ZELC_METADATA_PATCHED_HWSHADER* patched;
};

// ---- Functions ----

struct ZELC_CONTEXT; // one thread at a time

#pragma GCC visibility push(default)
extern "C" {

// A context must not be used by two threads at once, so threads that compile in parallel need one
// each or a lock around a shared one.
ZELC_CONTEXT* ZELCCreateContext(const ZELC_CLIENT_INTERFACE* client); // null on failure
void ZELCDestroyContext(ZELC_CONTEXT* context);

// These give 0 on success. A failure writes nothing but, where it can, the result's info log, which is then the
// caller's to free.
int ZELCCompileToIRShader(ZELC_CONTEXT* context, const ZELC_SRCSHADER* source, ZELC_COMPILETOIR_RESULT* result);
// Gives the same kind of result as a compilation, so the code that links afterwards need not know
// where the IR came from.
int ZELCLoadShaderBinary(ZELC_CONTEXT* context, const void* blob, size_t size, const void* reserved,
                         size_t reservedSize, ZELC_COMPILETOIR_RESULT* result);
int ZELCLinkProgram(ZELC_CONTEXT* context, uint32_t count, const ZELC_SRCSHADER_IRSHADER* const* shaders,
                    const ZELC_LINKPROGRAM_DATA* data, ZELC_LINKPROGRAM_RESULT* result);
// Takes neither bind groups nor specialization, so a blob stands for the inputs it was linked
// with. A cache of blobs needs those inputs in its key, or it would return a program made for
// another layout.
int ZELCLoadProgramBinary(ZELC_CONTEXT* context, const void* blob, size_t size, ZELC_LINKPROGRAM_RESULT* result);
int ZELCPatchShader(ZELC_CONTEXT* context, const ZELC_PATCHSHADER_DATA* data, ZELC_PATCHSHADER_RESULT* result);

// Null and all-zero results are accepted. A link result is not cleared by being freed.
void freeZELCMetaDataIRShader(const ZELC_METADATA_FREE* record, ZELC_METADATA_IRSHADER* irShader);
void freeZELCMetaDataInfoLog(const ZELC_METADATA_FREE* record, MRK_METADATA_KORVIA_INFO_LOG* infoLog);
void freeZELCLinkResult(const ZELC_METADATA_FREE* record, ZELC_LINKPROGRAM_RESULT* result);
void freeZELCMetaDataPatchedHwShader(const ZELC_METADATA_FREE* record, ZELC_METADATA_PATCHED_HWSHADER* patched);

} // extern "C"
#pragma GCC visibility pop
