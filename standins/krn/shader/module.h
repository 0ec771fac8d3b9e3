// The decoded form of a module: dense tables indexed by id, and functions lowered to pre-decoded instructions over
// register slots. Every id with a value owns as many slots as it has flattened scalar components; a slot holds one
// 32-bit word for each lane of a wave.
#pragma once

#include "interpreter.h"
#include "spirv_tables.h"

#include <cstdint>
#include <string>
#include <vector>

namespace shader {

// Thrown inside the interpreter and turned into a ShaderStatus at its edge.
struct Fault {
    std::string what;
};
struct Skip {
    std::string reason;
};

enum class Kind : uint8_t {
    None,
    Void,
    Bool,
    Int,
    Float,
    Vector,
    Matrix,
    Array,
    RuntimeArray,
    Struct,
    Pointer,
    Function,
    Image,
    Sampler,
    SampledImage,
};

struct Type {
    Kind kind = Kind::None;
    uint32_t width = 0;    // of a scalar
    bool isSigned = false; // of an integer
    uint32_t element = 0;  // of a vector, matrix (its column), array, pointer (its pointee), image (sampled type)
    uint32_t length = 0;   // of a vector, matrix or array
    uint32_t storage = 0;  // of a pointer
    std::vector<uint32_t> members;
    uint32_t slots = 0; // flattened scalar components of a value; 2 for a pointer, 5 for a texel pointer
    uint32_t dim = 0;   // of an image
    bool arrayed = false;
    uint32_t sampled = 0; // of an image: 2 for a storage image
};

struct MemberDecorations {
    uint32_t offset = ~0u;
    uint32_t matrixStride = 0;
    bool rowMajor = false;
    uint32_t builtin = ~0u;
};

struct Decorations {
    uint32_t set = ~0u, binding = ~0u, builtin = ~0u, arrayStride = 0;
    bool block = false, bufferBlock = false;
    std::vector<MemberDecorations> members;
};

// Memory kinds that a pointer's root word names: lane memory (Function, Private, Input, Output), the workgroup's
// memory, push constants, then buffers and images by their index in the run's table.
enum Root : uint32_t { RootLane = 0, RootShared = 1, RootPush = 2, RootFirstResource = 3 };

// How a pointer's pointee is laid out in memory: by the explicit decorations, or naturally (4 bytes a scalar).
struct Layout {
    bool isExplicit = false;
    uint32_t matrixStride = 0;
    bool rowMajor = false;
    uint32_t vectorStride = 4; // between the components of a vector (a row-major matrix's column)
};

struct Wave;
struct Inst;
using Handler = void (*)(Wave&, const Inst&);

struct Inst {
    Handler run = nullptr; // null for the instructions the executor carries out itself
    spirv::Op op = spirv::Op::Nop;
    uint32_t ext = 0;                    // a GLSL.std.450 instruction
    uint32_t result = 0;                 // its first slot
    uint32_t n = 0;                      // its slots
    uint32_t type = 0;                   // result type id
    uint32_t a = 0, b = 0, c = 0, d = 0; // operand slots, literals or ids, as the handler reads them
    uint32_t list = 0, count = 0;        // more operands in Program::lists
    uint32_t aux = 0;                    // the type id of the first operand, or another such detail
};

struct Copy {
    uint32_t to, from, n;
};

struct Edge {
    uint32_t target = 0; // block index in its function
    std::vector<Copy> phis;
};

enum class Exit : uint8_t { Branch, Conditional, Switch, Return, ReturnValue, Kill, Unreachable };

struct Block {
    uint32_t label = 0;
    uint32_t first = 0, count = 0; // its instructions in Function::code
    Exit exit = Exit::Unreachable;
    uint32_t condition = 0; // slot of the condition, the selector or the returned value
    uint32_t valueSlots = 0;
    std::vector<Edge> edges; // Conditional: true, false; Switch: default, then the cases
    std::vector<uint32_t> caseValues;
    uint32_t merge = ~0u, continueTarget = ~0u; // label ids
};

struct Function {
    uint32_t id = 0;
    uint32_t resultSlots = 0;
    std::vector<uint32_t> parameters; // first slot of each
    std::vector<uint32_t> parameterSlots;
    std::vector<Inst> code;
    std::vector<Block> blocks; // in structured order: header, body, continue target, merge
    // Function variables with an initialiser: copied into lane memory on each call.
    std::vector<std::pair<uint32_t, uint32_t>> initialised; // (variable id, initialiser id)
};

struct Variable {
    uint32_t id = 0;
    uint32_t type = 0; // the pointee
    uint32_t storage = 0;
    uint32_t offset = 0; // in lane or workgroup memory
    uint32_t initializer = 0;
    uint32_t resource = ~0u; // index in Program::resources
};

// A descriptor the module reaches, arrayed where its pointee is an array of blocks or images.
struct Resource {
    uint32_t variable = 0;
    uint32_t set = 0, binding = 0;
    bool isImage = false;
    bool arrayed = false;
    uint32_t elements = 1; // 0: a runtime array
    bool writable = true;
};

struct ProgramDetail;

} // namespace shader

struct ShaderProgram {
    uint32_t idBound = 0;
    std::vector<shader::Type> types;              // by id
    std::vector<shader::Decorations> decorations; // by id
    std::vector<uint32_t> slotOf;                 // first slot of each id with a value, ~0u for none
    std::vector<uint32_t> typeOf;                 // result type of each id
    uint32_t slots = 0;
    std::vector<uint32_t> constants; // the initial value of every slot (constants, variables' pointers)
    std::vector<bool> isConstant;    // by id
    std::vector<shader::Variable> variables;
    std::vector<uint32_t> variableOf; // index in variables by id, ~0u for none
    std::vector<shader::Resource> resources;
    std::vector<shader::Function> functions;
    std::vector<uint32_t> functionOf;    // index in functions by id
    std::vector<uint32_t> lists;         // long operand lists of instructions
    std::vector<shader::Layout> layouts; // the layout of each pointer id's pointee
    uint32_t entry = 0;                  // index in functions
    uint32_t laneBytes = 0, sharedBytes = 0;
    std::array<uint32_t, 3> localSize = {1, 1, 1};
    uint32_t glslImport = ~0u;
    std::vector<uint32_t> ignoredImports; // non-semantic instruction sets
    // Variables in lane memory filled with built-ins at the start of a wave: (variable, member or ~0u, built-in).
    struct BuiltinInput {
        uint32_t variable, member, builtin;
    };
    std::vector<BuiltinInput> builtins;
    std::vector<uint32_t> privateInitialised; // Private and Output variables with an initialiser

    // The flattened scalar offsets of a type's value in memory, relative to a pointer to it.
    void Leaves(uint32_t type, const shader::Layout& layout, uint32_t base, std::vector<uint32_t>& out) const;
    // The natural size of a type in lane or workgroup memory.
    uint32_t NaturalSize(uint32_t type) const;
    // The type's scalar kind at a flattened component (for conversions): Float, Int or Bool.
    const shader::Type& Scalar(uint32_t type) const;
};

namespace shader {

// The handler of an ordinary instruction, or null for one the executor carries out itself; throws Skip for one that
// the interpreter does not implement. Each fills in what its handler reads from the decoded operands.
Handler ArithmeticHandler(ShaderProgram& program, Inst& inst, const std::vector<uint32_t>& words);
Handler CompositeHandler(ShaderProgram& program, Inst& inst, const std::vector<uint32_t>& words);
Handler GlslHandler(ShaderProgram& program, Inst& inst, const std::vector<uint32_t>& words);
Handler MemoryHandler(ShaderProgram& program, Inst& inst, const std::vector<uint32_t>& words);
Handler ImageHandler(ShaderProgram& program, Inst& inst, const std::vector<uint32_t>& words);

// The slot of an operand id, which must have a value.
uint32_t SlotOfId(const ShaderProgram& program, uint32_t id);

} // namespace shader
