// The stand-in compiler's IR: the facts about a shader from which its metadata follows. Every field is a word, so that
// a blob is these records as they are.
#pragma once

#include <zelc.h>

#include <array>
#include <span>
#include <string>
#include <vector>

// Becomes the info log of a failed call.
struct IrError {
    std::string what;
};

constexpr uint32_t IrMaxLocations = 32;
constexpr uint32_t IrMaxRenderTargets = 8;
constexpr uint32_t IrMaxDistances = 8;
constexpr uint32_t IrMaxImmediates = 32;
constexpr uint32_t IrMaxPrivateDwords = 1024;
constexpr uint32_t IrMaxCodeWords = 1 << 20; // of the module, and of the code
constexpr uint32_t IrMaxDescriptors = 1024;  // in one array, and as a slot number
constexpr uint32_t IrMaxWindow = 4;          // vec4s of a uniform buffer that are kept in the constant file
constexpr uint32_t IrMaxPushVec4s = 16;
constexpr uint32_t IrMaxEntryNameWords = 64;

enum IrFeature : uint32_t {
    IrPosition,
    IrPointSize,
    IrVertexIndex,
    IrInstanceIndex,
    IrDrawParameters,
    IrViewIndex,
    IrFragCoord,
    IrFrontFacing,
    IrPointCoord,
    IrSampleId,
    IrSamplePosition,
    IrSampleMaskIn,
    IrSampleMaskOut,
    IrFragDepth,
    IrDiscard,
    IrEarlyTests,
    IrLocalId,
    IrWorkgroupId,
    IrWorkgroupCount,
    IrDispatchBase,
    IrBinningPass,
};

// In vec4s.
struct IrWindow {
    uint32_t start = 0;
    uint32_t size = 0;
};

struct IrVarying {
    uint32_t location = 0;
    uint32_t componentMask = 0;
    uint32_t isFlat = false;
    uint32_t isHalf = false;
};

// A combined image sampler is two of these.
struct IrResource {
    uint32_t slotType = 0; // MRK_BindlessSlotType
    uint32_t set = 0;
    uint32_t binding = 0;
    uint32_t count = 1;
    uint32_t useCount = 0;
    uint32_t isWritten = false;
    IrWindow window;                       // uniform buffers
    uint32_t attachmentIndex = ZelcUnused; // input attachments
    uint32_t arrayOffset = 0;              // storage buffers whose runtime array's length is asked for
    uint32_t arrayStride = 0;
    uint32_t slot = 0; // once linked
};

struct IrSummary {
    uint32_t type = 0;             // E_ZELC_SHADERTYPE
    uint32_t identity = 0;         // a hash of all that real code would depend on
    uint32_t instructionCount = 0; // in the entry point's functions
    uint32_t features = 0;         // a bit for each IrFeature
    uint32_t interpolators = 0;    // a bit for each ZelcInterpolator
    IrWindow pushConstants;
    uint32_t clipDistances = 0;
    uint32_t cullDistances = 0;
    uint32_t privateDwords = 0;
    uint32_t sharedBytes = 0;
    std::array<uint32_t, 3> localSize = {1, 1, 1};
    std::array<uint32_t, 3> localSizeIds = {ZelcUnused, ZelcUnused, ZelcUnused}; // specialization constants
};

struct IrShader : IrSummary {
    std::vector<IrVarying> inputs; // in order of location
    std::vector<IrVarying> outputs;
    std::vector<IrResource> resources;
    std::vector<uint32_t> immediates;
    std::vector<uint32_t> specializationIds;
    std::vector<uint32_t> module;    // valid SPIR-V; once linked, specialised and canonicalised
    std::vector<uint32_t> entryName; // zero-terminated, padded with zeros to a whole word

    bool Has(IrFeature feature) const { return (features >> feature & 1) != 0; }
    void Add(IrFeature feature) { features |= 1u << feature; }

    void MixIntoIdentity(std::span<const std::byte> bytes);
    void MixIntoIdentity(uint32_t word) { MixIntoIdentity(std::as_bytes(std::span(&word, 1))); }

    // Throws unless everything is within what the metadata can express.
    void Validate() const;
};

// In the order of a link result.
using IrProgram = std::vector<IrShader>;

enum class IrBlobKind : uint32_t { Shader = 0x52494c5a, Program = 0x50494c5a }; // "ZLIR", "ZLIP"

std::vector<uint32_t> IrSave(IrBlobKind kind, const IrProgram& shaders);

// Blobs come back from applications: this trusts nothing, and throws.
IrProgram IrLoad(IrBlobKind kind, const void* blob, size_t size);

// Applies specialization, inlines and removes what cannot run, so that the module runs as it stands. Throws.
void IrCanonicalise(IrShader& shader, const ZELC_SPECIALIZATION_INFO* info);

// These throw too.
IrShader IrReflect(const ZELC_SRCSHADER& source, const ZELC_CLIENT_INTERFACE& client);
IrProgram IrLink(std::span<const ZELC_SRCSHADER_IRSHADER* const> elements, const ZELC_LINKPROGRAM_DATA& data,
                 const ZELC_CLIENT_INTERFACE& client);
