// The stand-in GPU's interpreter of SPIR-V compute programs: what the GPU side hands it and what it gives back.
// The module is decoded once (ShaderDecode) and run for each dispatch (ShaderRun). Resources are reached only through
// a ShaderEnvironment, which the GPU side fills from the words the driver wrote.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

// How a decode or a run ended. A skip names what the interpreter cannot carry out (an opcode, a capability, a
// built-in); a fault names what makes the work wrong (a malformed module, an access outside a non-robust resource).
enum class ShaderOutcome { Done, Fault, Skip };

struct ShaderStatus {
    ShaderOutcome outcome = ShaderOutcome::Done;
    std::string message;
};

// A descriptor as the module names it, with the hardware slot that the program gives it (ShaderNoSlot for none).
constexpr uint32_t ShaderNoSlot = ~0u;
struct ShaderResourceKey {
    uint32_t set = 0;
    uint32_t binding = 0;
    uint32_t slot = ShaderNoSlot;
};

// The bytes of a uniform or storage buffer that the program may reach: the host never touches more than these.
struct ShaderBuffer {
    std::span<uint8_t> bytes;
    bool robust = true; // an access outside reads zero and drops writes; otherwise it is a fault
};

enum class ShaderAtomicOp { Load, Store, Exchange, CompareExchange, Add, Sub, SMin, UMin, SMax, UMax, And, Or, Xor };

// Applies one 32-bit atomic to a word and gives the word's old value.
uint32_t ShaderApplyAtomic(ShaderAtomicOp op, uint32_t& word, uint32_t value, uint32_t comparator);

// A storage image or texel buffer, in the shader's terms: texels are four 32-bit words, floats as their bits for the
// float and normalised formats, integers for the integer ones. The image converts to and from its format.
class ShaderImage {
public:
    virtual ~ShaderImage() = default;
    // Width, height, depth or layers, as OpImageQuerySize gives them for the image's dimensionality.
    virtual std::array<uint32_t, 3> Size() const = 0;
    // False for a texel outside the image: a read gives zero, a write is dropped (robust image access).
    virtual bool Read(const std::array<int32_t, 3>& coordinate, uint32_t sample, uint32_t texel[4]) = 0;
    virtual bool Write(const std::array<int32_t, 3>& coordinate, uint32_t sample, const uint32_t texel[4]) = 0;
    // For image atomics on 32-bit integer formats; false for a texel outside the image (the result is zero).
    virtual bool Atomic(ShaderAtomicOp op, const std::array<int32_t, 3>& coordinate, uint32_t sample, uint32_t value,
                        uint32_t comparator, uint32_t& old) = 0;
};

// What the GPU side gives a run. Each call is made at most once per run and resource element.
class ShaderEnvironment {
public:
    virtual ~ShaderEnvironment() = default;
    // A uniform or storage buffer; none where nothing is bound, and an access to it is a fault.
    virtual std::optional<ShaderBuffer> Buffer(const ShaderResourceKey& key, uint32_t element) = 0;
    // The push constants as loaded; a read beyond them gives zero.
    virtual std::span<const uint8_t> PushConstants() { return {}; }
    // A storage image or texel buffer; none where nothing is bound, and an access to it is a fault.
    virtual ShaderImage* Image(const ShaderResourceKey& /*key*/, uint32_t /*element*/) { return nullptr; }
    // A built-in that the dispatch does not give (the compute ids it does), for an invocation of the workgroup
    // (its LocalInvocationIndex); up to four words. False: the run is skipped for that built-in.
    virtual bool Builtin(uint32_t /*builtin*/, uint32_t /*invocation*/, uint32_t /*words*/[4]) { return false; }
};

// Where the program's resources sit in hardware, as the program container gives them.
struct ShaderSlot {
    uint32_t set = 0;
    uint32_t binding = 0;
    uint32_t slot = 0;
};

// A dispatch as the GPU's registers give it.
struct ShaderDispatch {
    std::array<uint32_t, 3> localSize = {1, 1, 1};
    std::array<uint32_t, 3> base = {0, 0, 0};  // the first workgroup's id
    std::array<uint32_t, 3> count = {1, 1, 1}; // workgroups in each dimension
    // What the program reads as NumWorkgroups, where that is not the count (the GPU side takes it from constants).
    std::optional<std::array<uint32_t, 3>> numWorkgroups;
    uint32_t waveLanes = 16; // a multiple of 4, at most 64: the subgroup size
    // The workgroup memory that the registers provide; a program that needs more faults. None: what it needs.
    std::optional<uint32_t> sharedBytes;
    std::span<const ShaderSlot> slots;
    // Instructions for each wave before the run is called a fault (a program that never ends).
    uint64_t waveInstructionLimit = uint64_t(1) << 26;
};

struct ShaderRunResult {
    ShaderStatus status;
    uint64_t laneInstructions = 0; // instructions times the lanes that ran them
    uint64_t workgroups = 0;
};

struct ShaderProgram;

// Decodes canonicalised SPIR-V for one entry point (a GLCompute one). On failure the status says why.
std::shared_ptr<const ShaderProgram> ShaderDecode(std::span<const uint32_t> words, const std::string& entryPoint,
                                                  ShaderStatus& status);

// The local size that the module declares (LocalSize or a WorkgroupSize constant), for callers that check it.
std::array<uint32_t, 3> ShaderLocalSize(const ShaderProgram& program);
// The workgroup memory that the module needs, in bytes.
uint32_t ShaderSharedBytes(const ShaderProgram& program);

// Runs every workgroup of a dispatch in order.
ShaderRunResult ShaderRun(const ShaderProgram& program, const ShaderDispatch& dispatch, ShaderEnvironment& environment);
