// The code of an application's shader as it lies in GPU memory: a container that names its program. The shader
// compiler writes it and the GPU reads it. It holds the module and what machine code would bake in: where each
// resource, varying, built-in and constant sits in the GPU's slots, registers and constant file. Whatever else a shader
// needs comes from the words that the driver writes at run time.
//
// Layout, all little-endian 32-bit words: the header; `sectionCount` section records; the sections, each at a 4-byte
// aligned offset from the container's start, within `length`. The checksum covers every byte after the header.
#pragma once

#include <cstdint>

constexpr uint32_t ShaderContainerMagic = 0x4b43535a; // "ZSCK"; the blit placeholders' first words are 0xb17cxxxx
constexpr uint32_t ShaderContainerVersion = 1;
constexpr uint32_t ShaderContainerMaxSections = 16;
constexpr uint32_t ShaderContainerMaxModuleWords = 1 << 22; // what a reader decompresses at most
constexpr uint32_t ShaderContainerNone = 0xffffffff;        // no register, or no constant

// The compiler's numbering of stages.
enum class ShaderContainerStage : uint32_t { Vertex = 0, Fragment = 4, Compute = 5 };

enum ShaderContainerFlags : uint32_t {
    ShaderContainerBinningPass = 0x1, // the vertex shader of the binning pass, which writes only the position
};

struct ShaderContainerHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t stage;    // ShaderContainerStage
    uint32_t flags;    // ShaderContainerFlags
    uint32_t length;   // bytes, the header included
    uint32_t checksum; // CRC-32 (zlib's) of the bytes after the header
    uint32_t sectionCount;
    uint32_t reserved;
};
static_assert(sizeof(ShaderContainerHeader) == 32);

enum class ShaderContainerSectionId : uint32_t {
    Module = 1,     // ShaderContainerModule, then the zlib stream
    EntryPoint = 2, // the name, zero-terminated, padded with zeros to a whole word
    Resources = 3,  // ShaderContainerResource records
    Varyings = 4,   // ShaderContainerVarying records
    BuiltIns = 5,   // ShaderContainerBuiltIn records
    Constants = 6,  // ShaderContainerConstant records
};

struct ShaderContainerSection {
    uint32_t id;     // ShaderContainerSectionId; each at most once
    uint32_t offset; // bytes from the container's start
    uint32_t size;   // bytes
};
static_assert(sizeof(ShaderContainerSection) == 12);

// The SPIR-V, with specialization applied and canonicalised so that it runs as it stands.
struct ShaderContainerModule {
    uint32_t words; // decompressed
};
static_assert(sizeof(ShaderContainerModule) == 4);

// A kind of hardware slot.
enum class ShaderContainerSlotKind : uint32_t { Texture = 0, Sampler = 1, UniformBuffer = 2, Storage = 3 };

// The descriptors of (set, binding) lie in the hardware slots slot to slot + count - 1 of the kind. A combined image
// sampler has one record for its texture and one for its sampler.
struct ShaderContainerResource {
    uint32_t set;
    uint32_t binding;
    uint32_t kind; // ShaderContainerSlotKind
    uint32_t slot;
    uint32_t count;
};
static_assert(sizeof(ShaderContainerResource) == 20);

enum class ShaderContainerDirection : uint32_t { Input = 0, Output = 1 };

// The components of a location. A vertex input comes in registers `reg` to `reg` + 3 (x to w); a vertex output leaves
// from them. A fragment input has no register (ShaderContainerNone): it is interpolated from varying `location`. A
// fragment output leaves from its registers to render target `location`.
struct ShaderContainerVarying {
    uint32_t direction; // ShaderContainerDirection
    uint32_t location;  // the module's Location
    uint32_t componentMask;
    uint32_t reg;
    uint32_t isFlat;
};
static_assert(sizeof(ShaderContainerVarying) == 20);

// Where a built-in variable of the module comes from, or goes: `count` consecutive registers from `reg`, or the vec4s
// of the constant file from `constant`; the other is ShaderContainerNone.
struct ShaderContainerBuiltIn {
    uint32_t builtIn;   // SpvBuiltIn
    uint32_t direction; // ShaderContainerDirection
    uint32_t reg;
    uint32_t count;    // registers
    uint32_t constant; // a vec4 of the constant file, at its first component
    uint32_t location; // a vertex output's varying location, in components; else ShaderContainerNone
};
static_assert(sizeof(ShaderContainerBuiltIn) == 24);

enum class ShaderContainerConstantKind : uint32_t {
    Immediates = 0,    // the module's own constants, in the order of the driver's immediates
    PushConstants = 1, // source: the first vec4 of the push-constant block
    UniformWindow = 2, // source: the first vec4 of the buffer in uniform slot `slot`
    Named = 3,         // source: the named constant's id; it sits at `destination`
};

// `size` vec4s of the constant file from vec4 `destination` hold what the driver loads there.
struct ShaderContainerConstant {
    uint32_t kind; // ShaderContainerConstantKind
    uint32_t slot; // uniform windows; else ShaderContainerNone
    uint32_t source;
    uint32_t destination;
    uint32_t size;
};
static_assert(sizeof(ShaderContainerConstant) == 20);
