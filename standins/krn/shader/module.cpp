// Decodes a module once: types, decorations and layouts by id, slots for every value, and functions lowered to
// instructions and blocks in structured order.
#include "module.h"
#include "exec.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

using spirv::Op;

namespace shader {
namespace {

// Builds the ShaderProgram that ShaderRun executes, in two passes over the module. ShaderDecode
// wraps the Decoder and turns a thrown Fault or Skip into a status. Globals walks the instructions
// in module order, fills the tables indexed by id and gives values their slots, including those
// defined inside functions. LowerFunction then emits code, replaces phis with copies on edges and
// has Order renumber the blocks. The first pass must finish before the second, because calls and
// phis may name ids defined later. NaturalSize and Leaves lay out types in memory for decoding and
// running alike.
constexpr uint32_t Magic = 0x07230203;
// Several tables are sized by the id bound before any instruction is read, so this limits what a
// header alone can make the decoder allocate.
constexpr uint32_t MaxBound = 1u << 22;
// The largest single value, counted in 32-bit slots. DefineType applies it to aggregates and
// Leaves to the offsets it lists.
constexpr uint32_t MaxValueSlots = 1u << 16;
// Applied by Reserve to lane memory and to workgroup memory separately.
constexpr uint32_t MaxMemoryBytes = 1u << 26;

// Any capability outside this list ends the decode with a Skip as soon as Globals meets its
// declaration, whether or not the code makes use of it.
constexpr spirv::Capability Supported[] = {
    spirv::Capability::Shader,
    spirv::Capability::Matrix,
    spirv::Capability::ImageQuery,
    spirv::Capability::StorageImageExtendedFormats,
    spirv::Capability::StorageImageReadWithoutFormat,
    spirv::Capability::StorageImageWriteWithoutFormat,
    spirv::Capability::Image1D,
    spirv::Capability::ImageBuffer,
    spirv::Capability::Sampled1D,
    spirv::Capability::SampledBuffer,
    spirv::Capability::RuntimeDescriptorArray,
    spirv::Capability::GroupNonUniform,
};

[[noreturn]] void Malformed(const std::string& what) { throw Fault{"malformed module: " + what}; }

// Tells storage whose byte offsets come from the module's decorations from storage that is packed
// by NaturalSize. The answer goes into the variable's Layout, which Leaves follows.
bool IsExplicit(uint32_t storage)
{
    using SC = spirv::StorageClass;
    const auto sc = static_cast<SC>(storage);
    return sc == SC::Uniform || sc == SC::StorageBuffer || sc == SC::PushConstant;
}

// These classes are private to an invocation, so each variable gets an offset that is the same for
// every lane, within a block of laneBytes that each lane has for itself.
bool InLaneMemory(uint32_t storage)
{
    using SC = spirv::StorageClass;
    const auto sc = static_cast<SC>(storage);
    return sc == SC::Function || sc == SC::Private || sc == SC::Input || sc == SC::Output;
}

// Operand 0 is the word after the opcode word. For an instruction with a type and a result,
// words[0] is the type and words[1] the result id.
struct RawInst {
    Op op;
    std::vector<uint32_t> words; // the operands, without the first word
};

class Decoder {
public:
    Decoder(ShaderProgram& program, std::span<const uint32_t> words, const std::string& entry)
        : p(program), m_words(words), m_entryName(entry)
    {
    }

    void Decode()
    {
        if (m_words.size() < 5) Malformed("shorter than its header");
        if (m_words[0] != Magic) Malformed("not SPIR-V (magic word)");
        // Id 0 is invalid in SPIR-V, so a usable bound is at least 1. The check has to precede the
        // table sizes below.
        if (m_words[3] == 0 || m_words[3] > MaxBound) Malformed(GpuFormat("id bound %u", m_words[3]));
        p.idBound = m_words[3];
        p.types.resize(p.idBound);
        p.decorations.resize(p.idBound);
        p.slotOf.assign(p.idBound, ~0u);
        p.typeOf.assign(p.idBound, 0);
        p.variableOf.assign(p.idBound, ~0u);
        p.functionOf.assign(p.idBound, ~0u);
        p.layouts.resize(p.idBound);
        p.isConstant.assign(p.idBound, false);
        Split();
        Globals();
        // Zero can mean not found because Id rejects it as an id.
        if (m_entryFunction == 0) Malformed("no GLCompute entry point \"" + m_entryName + "\"");
        // Runs after every function has its slots and its index, so a call may refer to a function
        // further down the module.
        for (const auto& [begin, end] : m_functionRanges)
            LowerFunction(begin, end);
        if (p.functionOf[m_entryFunction] == ~0u) Malformed("the entry point names no function");
        p.entry = p.functionOf[m_entryFunction];
    }

private:
    // Checks an id before it indexes a table. Each table has idBound entries, so an id that passes
    // is in range for all of them.
    uint32_t Id(uint32_t id) const
    {
        if (id == 0 || id >= p.idBound) Malformed(GpuFormat("id %u outside the bound", id));
        return id;
    }

    // Reads an operand with a length check. Code that indexes words directly relies on an earlier
    // call of this, or on a loop bound, for the same position.
    uint32_t Word(const RawInst& inst, size_t i) const
    {
        if (i >= inst.words.size()) Malformed(std::string(spirv::OpName(uint32_t(inst.op))) + " too short");
        return inst.words[i];
    }

    // Gives a type that is already defined. As types are defined in module order, a forward
    // reference still has kind None and faults, which keeps an aggregate from containing itself.
    const Type& TypeOf(uint32_t id) const
    {
        const Type& type = p.types[Id(id)];
        if (type.kind == Kind::None) Malformed(GpuFormat("id %u is not a type", id));
        return type;
    }

    std::string String(const RawInst& inst, size_t first) const
    {
        std::string text;
        for (size_t i = first; i < inst.words.size(); i++) {
            for (int b = 0; b < 4; b++) {
                // Characters are packed from the low byte up: the word 0x6E69616D gives m, a, i,
                // n, and a zero byte in the next word ends the text.
                const char c = static_cast<char>(inst.words[i] >> (8 * b));
                if (c == 0) return text;
                text += c;
            }
        }
        Malformed("an unterminated string");
    }

    void Split()
    {
        for (size_t at = 5; at < m_words.size();) {
            const uint32_t count = m_words[at] >> 16;
            // The high half of the first word counts the instruction's words, itself included.
            // 0x0004003B is opcode 59 with 3 operands. A count of 0 would leave the loop standing
            // still, and a count past the end would read outside the module.
            if (count == 0 || at + count > m_words.size()) Malformed(GpuFormat("instruction at word %zu", at));
            RawInst inst{static_cast<Op>(m_words[at] & 0xffff),
                         std::vector<uint32_t>(m_words.begin() + at + 1, m_words.begin() + at + count)};
            m_insts.push_back(std::move(inst));
            at += count;
        }
    }

    // Gives an id a run of slots, one for each component of its type. With 10 slots in use, a
    // vector of 4 gets slots 10 to 13 and the next value starts at 14. An id can get slots once,
    // so a second definition faults.
    uint32_t Allocate(uint32_t id, uint32_t type)
    {
        Id(id);
        if (p.slotOf[id] != ~0u) Malformed(GpuFormat("id %u defined twice", id));
        const uint32_t n = TypeOf(type).slots;
        p.slotOf[id] = p.slots;
        p.typeOf[id] = type;
        p.slots += n;
        // A type has at most 65536 slots, so the 32-bit sum cannot wrap before this check sees it.
        if (p.slots > (1u << 24)) throw Skip{"more than 2^24 value slots"};
        return p.slotOf[id];
    }

    void SetConstant(uint32_t id, std::span<const uint32_t> values)
    {
        const uint32_t slot = p.slotOf[id];
        // The table grows only when a constant or variable needs it and may lag behind the slot
        // count. New entries are zero.
        if (p.constants.size() < p.slots) p.constants.resize(p.slots);
        for (size_t i = 0; i < values.size(); i++)
            p.constants[slot + i] = values[i];
        // Set after the values are stored, so ConstantValue accepts an id only once its value is
        // complete.
        p.isConstant[id] = true;
    }

    // Returns a copy of the components, so the caller can hold it while the constant table grows.
    std::vector<uint32_t> ConstantValue(uint32_t id) const
    {
        if (!p.isConstant[Id(id)]) Malformed(GpuFormat("id %u is not a constant", id));
        const uint32_t n = p.types[p.typeOf[id]].slots;
        return {p.constants.begin() + p.slotOf[id], p.constants.begin() + p.slotOf[id] + n};
    }

    void DefineType(const RawInst& inst)
    {
        const uint32_t id = Id(Word(inst, 0));
        // The table has its full size from the start, so this reference and those to element types
        // stay valid while types are added.
        Type& t = p.types[id];
        if (t.kind != Kind::None) Malformed(GpuFormat("type %u defined twice", id));
        // Integers and floats take one slot each, and slots are 32 bits wide, so any other width
        // is skipped and not approximated.
        auto scalar = [&](Kind kind, uint32_t width) {
            t.kind = kind;
            t.width = width;
            t.slots = 1;
            if (width != 32) throw Skip{GpuFormat("%u-bit %s", width, kind == Kind::Float ? "floats" : "integers")};
        };
        // The count arrives in 64 bits because a 32-bit array length times the element's slots may
        // not fit in 32. A vector of 4 has 4 slots, and a matrix of 4 such columns has 16.
        auto aggregate = [&](uint64_t slots) {
            if (slots > MaxValueSlots) throw Skip{GpuFormat("a value of %llu components", (unsigned long long)slots)};
            t.slots = static_cast<uint32_t>(slots);
        };
        switch (inst.op) {
        case Op::TypeVoid: t.kind = Kind::Void; break;
        case Op::TypeBool: t.kind = Kind::Bool, t.slots = 1; break;
        case Op::TypeInt:
            scalar(Kind::Int, Word(inst, 1));
            t.isSigned = Word(inst, 2) != 0;
            break;
        case Op::TypeFloat: scalar(Kind::Float, Word(inst, 1)); break;
        case Op::TypeVector:
        case Op::TypeMatrix: {
            const Type& element = TypeOf(Word(inst, 1));
            t.kind = inst.op == Op::TypeVector ? Kind::Vector : Kind::Matrix;
            t.element = Word(inst, 1);
            t.length = Word(inst, 2);
            if (t.length < 2 || t.length > 4) Malformed("a vector or matrix of more than 4 or fewer than 2");
            if (t.kind == Kind::Vector && element.slots != 1) Malformed("a vector of non-scalars");
            if (t.kind == Kind::Matrix && element.kind != Kind::Vector) Malformed("a matrix of non-vectors");
            aggregate(uint64_t(t.length) * element.slots);
            break;
        }
        case Op::TypeArray: {
            const Type& element = TypeOf(Word(inst, 1));
            // The length is an id and not a literal, so the constant has to be defined before the
            // array type.
            const std::vector<uint32_t> length = ConstantValue(Word(inst, 2));
            if (length.size() != 1 || length[0] == 0) Malformed("an array length");
            t.kind = Kind::Array;
            t.element = Word(inst, 1);
            t.length = length[0];
            aggregate(uint64_t(t.length) * element.slots);
            break;
        }
        case Op::TypeRuntimeArray:
            TypeOf(Word(inst, 1));
            t.kind = Kind::RuntimeArray;
            t.element = Word(inst, 1);
            break;
        case Op::TypeStruct: {
            uint64_t slots = 0;
            for (size_t i = 1; i < inst.words.size(); i++) {
                slots += TypeOf(inst.words[i]).slots;
                t.members.push_back(inst.words[i]);
            }
            // The kind is set after the members were looked up, so a struct that names itself as a
            // member still finds kind None and faults.
            t.kind = Kind::Struct;
            aggregate(slots);
            break;
        }
        case Op::TypePointer:
            t.kind = Kind::Pointer;
            t.storage = Word(inst, 1);
            TypeOf(Word(inst, 2));
            t.element = Word(inst, 2);
            // A pointer's first two slots are its root word and byte offset, as DefineVariable
            // fills them.
            t.slots = t.storage == uint32_t(spirv::StorageClass::Image) ? 5 : 2;
            break;
        case Op::TypeFunction: t.kind = Kind::Function; break;
        case Op::TypeImage:
            t.kind = Kind::Image;
            t.element = Id(Word(inst, 1));
            t.dim = Word(inst, 2);
            t.arrayed = Word(inst, 4) != 0;
            t.sampled = Word(inst, 6);
            t.slots = 1;
            break;
        case Op::TypeSampler: t.kind = Kind::Sampler, t.slots = 1; break;
        case Op::TypeSampledImage: t.kind = Kind::SampledImage, t.slots = 1; break;
        default: throw Skip{std::string("type ") + spirv::OpName(uint32_t(inst.op))};
        }
    }

    void Decorate(const RawInst& inst)
    {
        using D = spirv::Decoration;
        if (inst.op == Op::Decorate) {
            // Decorations come before the types and variables they describe, so they are stored by
            // id and looked up when the target is defined.
            Decorations& d = p.decorations[Id(Word(inst, 0))];
            const auto what = static_cast<D>(Word(inst, 1));
            if (what == D::DescriptorSet) d.set = Word(inst, 2);
            if (what == D::Binding) d.binding = Word(inst, 2);
            if (what == D::BuiltIn) d.builtin = Word(inst, 2);
            if (what == D::ArrayStride) d.arrayStride = Word(inst, 2);
            if (what == D::Block) d.block = true;
            if (what == D::BufferBlock) d.bufferBlock = true;
            return;
        }
        Decorations& d = p.decorations[Id(Word(inst, 0))];
        const uint32_t member = Word(inst, 1);
        // The vector below grows to the member number, so a large number from the module must not
        // set its size.
        if (member > 0xffff) Malformed("a member number");
        // Members that are skipped over keep their default decorations. If member 2 is decorated
        // first, entries 0 and 1 exist without an offset until their own decorations arrive.
        if (d.members.size() <= member) d.members.resize(member + 1);
        MemberDecorations& m = d.members[member];
        const auto what = static_cast<D>(Word(inst, 2));
        if (what == D::Offset) m.offset = Word(inst, 3);
        if (what == D::MatrixStride) m.matrixStride = Word(inst, 3);
        if (what == D::RowMajor) m.rowMajor = true;
        if (what == D::BuiltIn) m.builtin = Word(inst, 3);
    }

    void DefineConstant(const RawInst& inst)
    {
        const uint32_t type = Word(inst, 0), id = Word(inst, 1);
        // Comes before the value is built, so a second definition of the id faults before it can
        // overwrite anything.
        Allocate(id, type);
        const Type& t = TypeOf(type);
        std::vector<uint32_t> value;
        switch (inst.op) {
        case Op::ConstantTrue:
        case Op::SpecConstantTrue: value = {1}; break;
        case Op::ConstantFalse:
        case Op::SpecConstantFalse: value = {0}; break;
        case Op::Constant:
        // A specialisation constant takes the default value written in the module.
        case Op::SpecConstant:
            if (t.slots != 1) Malformed("a scalar constant of a composite type");
            value = {Word(inst, 2)};
            break;
        case Op::ConstantComposite:
        case Op::SpecConstantComposite:
            for (size_t i = 2; i < inst.words.size(); i++) {
                // Composites are flattened in order: a matrix made of two constant vectors (1, 2)
                // and (3, 4) gets the slots 1, 2, 3, 4. Each part must already be a constant.
                const std::vector<uint32_t> part = ConstantValue(inst.words[i]);
                value.insert(value.end(), part.begin(), part.end());
            }
            if (value.size() != t.slots) Malformed("a composite constant of the wrong size");
            break;
        case Op::ConstantNull:
        // An undefined value reads as zero, which gives repeatable results. AllocateFunction sends
        // those inside functions here too.
        case Op::Undef: value.assign(t.slots, 0); break;
        default: throw Skip{std::string("constant ") + spirv::OpName(uint32_t(inst.op))};
        }
        // A true or false of a type that is not one value would write past the type's slots.
        if (value.size() != t.slots) Malformed("a constant whose value does not fill its type");
        SetConstant(id, value);
        if (p.decorations[id].builtin == uint32_t(spirv::BuiltIn::WorkgroupSize) && value.size() == 3)
            p.localSize = {value[0], value[1], value[2]};
    }

    // Hands out the next bytes of an area and returns where they start: with 12 bytes in use, a
    // request for 16 returns 12 and leaves 28. Natural sizes are multiples of 4, so the offsets
    // are too, as AtomicWord requires.
    uint32_t Reserve(uint32_t& area, uint32_t bytes)
    {
        const uint64_t at = area;
        if (at + bytes > MaxMemoryBytes) throw Skip{"more than 64 MiB of variables"};
        area = static_cast<uint32_t>(at + bytes);
        return static_cast<uint32_t>(at);
    }

    // Places a variable in its memory and stores its pointer as a constant pair of root and
    // offset. StartWave copies that pair into the registers of every lane, so no instruction is
    // needed to form the pointer.
    void DefineVariable(const RawInst& inst)
    {
        using SC = spirv::StorageClass;
        const uint32_t type = Word(inst, 0), id = Word(inst, 1), storage = Word(inst, 2);
        const Type& pointer = TypeOf(type);
        if (pointer.kind != Kind::Pointer) Malformed("a variable that is not a pointer");
        Allocate(id, type);
        Variable v{.id = id, .type = pointer.element, .storage = storage};
        if (inst.words.size() > 3) v.initializer = Id(inst.words[3]);
        uint32_t root = RootLane, offset = 0;
        const auto sc = static_cast<SC>(storage);
        if (InLaneMemory(storage)) {
            v.offset = offset = Reserve(p.laneBytes, p.NaturalSize(v.type));
        } else if (sc == SC::Workgroup) {
            v.offset = offset = Reserve(p.sharedBytes, p.NaturalSize(v.type));
            root = RootShared;
        } else if (sc == SC::PushConstant) {
            root = RootPush;
        } else if (sc == SC::Uniform || sc == SC::StorageBuffer || sc == SC::UniformConstant) {
            const Decorations& d = p.decorations[id];
            // A missing set or binding decoration counts as 0.
            Resource r{.variable = id, .set = d.set == ~0u ? 0 : d.set, .binding = d.binding == ~0u ? 0 : d.binding};
            const Type* pointee = &TypeOf(v.type);
            // An outer array is an array of descriptors, not data. Its length goes to elements for
            // the check in Run::Resolve, with 0 for a runtime array, and the type tests below look
            // at what one element is.
            if (pointee->kind == Kind::Array || pointee->kind == Kind::RuntimeArray) {
                r.arrayed = true;
                r.elements = pointee->kind == Kind::Array ? pointee->length : 0;
                pointee = &TypeOf(pointee->element);
            }
            if (sc == SC::UniformConstant) {
                if (pointee->kind != Kind::Image) throw Skip{"samplers and sampled images"};
                // In SPIR-V, 2 marks an image that is used without a sampler, which is the kind
                // that ShaderImage offers.
                if (pointee->sampled != 2) throw Skip{"sampled images"};
                r.isImage = true;
            } else {
                // BufferBlock sits on the struct type, so an array has to be unwrapped first. In
                // the Uniform class it marks the older form of a storage buffer, which is
                // writable.
                const uint32_t block = r.arrayed ? TypeOf(v.type).element : v.type;
                r.writable = sc == SC::StorageBuffer || p.decorations[block].bufferBlock;
            }
            v.resource = static_cast<uint32_t>(p.resources.size());
            // Must match the root that Run::Resolve returns for element 0 and the entry that
            // ShaderRun binds, so the order of resources cannot change after this.
            root = RootFirstResource + v.resource;
            p.resources.push_back(r);
        } else {
            throw Skip{std::string("storage class ") + spirv::StorageClassName(storage)};
        }
        // Allocate reserved the slots but did not extend the table, so it has to grow before the
        // pointer is stored.
        p.constants.resize(p.slots);
        p.constants[p.slotOf[id]] = root;
        p.constants[p.slotOf[id] + 1] = offset;
        // Only the storage class is known here. Strides and offsets come from type decorations
        // while Leaves walks the type.
        p.layouts[id] = Layout{.isExplicit = IsExplicit(storage)};
        p.variableOf[id] = static_cast<uint32_t>(p.variables.size());
        p.variables.push_back(v);
        if (sc == SC::Input) NoteBuiltins(p.variables.back());
        // Function variables are left out, since they start anew on each call: AllocateFunction
        // lists them by function and Enter writes them.
        if ((sc == SC::Private || sc == SC::Output) && v.initializer != 0) p.privateInitialised.push_back(id);
    }

    // Records which built-in an input stands for. A member of ~0u means the whole variable carries
    // it, while a struct gives one entry for each decorated member.
    void NoteBuiltins(const Variable& v)
    {
        const Decorations& d = p.decorations[v.id];
        if (d.builtin != ~0u) {
            p.builtins.push_back({v.id, ~0u, d.builtin});
            return;
        }
        const Type& t = p.types[v.type];
        const Decorations& td = p.decorations[v.type];
        if (t.kind == Kind::Struct) {
            for (uint32_t m = 0; m < td.members.size() && m < t.members.size(); m++)
                if (td.members[m].builtin != ~0u) p.builtins.push_back({v.id, m, td.members[m].builtin});
            return;
        }
        throw Skip{"inputs other than built-ins"};
    }

    void Globals()
    {
        // Kept until the end of the walk, because a LocalSize belongs to one entry point and a
        // WorkgroupSize constant may come later in the module.
        std::vector<std::pair<uint32_t, std::array<uint32_t, 3>>> localSizes;
        for (size_t i = 0; i < m_insts.size(); i++) {
            const RawInst& inst = m_insts[i];
            switch (inst.op) {
            case Op::Capability:
                if (std::ranges::find(Supported, static_cast<spirv::Capability>(Word(inst, 0))) == std::end(Supported))
                    throw Skip{std::string("capability ") + spirv::CapabilityName(Word(inst, 0))};
                break;
            case Op::ExtInstImport: {
                const std::string name = String(inst, 1);
                if (name == "GLSL.std.450")
                    p.glslImport = Id(Word(inst, 0));
                else if (name.starts_with("NonSemantic."))
                    p.ignoredImports.push_back(Id(Word(inst, 0)));
                else
                    throw Skip{"extended instructions " + name};
                break;
            }
            case Op::MemoryModel:
                if (Word(inst, 0) != 0) throw Skip{"addressing models other than Logical"};
                break;
            case Op::EntryPoint:
                // Other entry points are passed over, so a module may hold several as long as the
                // requested one is a compute program.
                if (String(inst, 2) == m_entryName) {
                    if (Word(inst, 0) != uint32_t(spirv::ExecutionModel::GLCompute))
                        throw Skip{std::string("execution model ") + spirv::ExecutionModelName(Word(inst, 0))};
                    m_entryFunction = Id(Word(inst, 1));
                }
                break;
            case Op::ExecutionMode:
            case Op::ExecutionModeId:
                if (Word(inst, 1) == uint32_t(spirv::ExecutionMode::LocalSize) && inst.op == Op::ExecutionMode)
                    localSizes.push_back({Word(inst, 0), {Word(inst, 2), Word(inst, 3), Word(inst, 4)}});
                break;
            case Op::Decorate:
            case Op::MemberDecorate: Decorate(inst); break;
            case Op::DecorationGroup:
            case Op::GroupDecorate:
            case Op::GroupMemberDecorate: throw Skip{"decoration groups"};
            case Op::TypeVoid:
            case Op::TypeBool:
            case Op::TypeInt:
            case Op::TypeFloat:
            case Op::TypeVector:
            case Op::TypeMatrix:
            case Op::TypeArray:
            case Op::TypeRuntimeArray:
            case Op::TypeStruct:
            case Op::TypePointer:
            case Op::TypeFunction:
            case Op::TypeImage:
            case Op::TypeSampler:
            case Op::TypeSampledImage: DefineType(inst); break;
            case Op::TypeForwardPointer: throw Skip{"forward pointers"};
            case Op::ConstantTrue:
            case Op::ConstantFalse:
            case Op::Constant:
            case Op::ConstantComposite:
            case Op::ConstantNull:
            case Op::SpecConstantTrue:
            case Op::SpecConstantFalse:
            case Op::SpecConstant:
            case Op::SpecConstantComposite:
            case Op::Undef: DefineConstant(inst); break;
            case Op::SpecConstantOp: throw Skip{"unfrozen OpSpecConstantOp"};
            case Op::Variable: DefineVariable(inst); break;
            case Op::Function: {
                const size_t begin = i;
                // Moves i to the FunctionEnd, and the outer loop steps past it. The stored range
                // therefore excludes the end instruction, and the body is not handled as global
                // code.
                while (i < m_insts.size() && m_insts[i].op != Op::FunctionEnd)
                    i++;
                if (i == m_insts.size()) Malformed("a function without its end");
                m_functionRanges.push_back({begin, i});
                AllocateFunction(begin, i);
                break;
            }
            default: break; // debug information, names, extensions, source
            }
        }
        for (const auto& [function, size] : localSizes)
            if (function == m_entryFunction && p.localSize == std::array<uint32_t, 3>{1, 1, 1}) p.localSize = size;
        // Function results have slots but no constants. StartWave reads an entry for every slot,
        // so the table must reach the full count.
        p.constants.resize(p.slots);
    }

    // Slots and lane memory for everything that a function defines, before any function is lowered.
    void AllocateFunction(size_t begin, size_t end)
    {
        const RawInst& head = m_insts[begin];
        const uint32_t id = Id(Word(head, 1));
        if (p.functionOf[id] != ~0u) Malformed("a function defined twice");
        // Entered before the body is read, so a function has its index even when its own code
        // refers to it.
        p.functionOf[id] = static_cast<uint32_t>(p.functions.size());
        Function& f = p.functions.emplace_back();
        f.id = id;
        f.resultSlots = TypeOf(Word(head, 0)).slots;
        for (size_t i = begin + 1; i < end; i++) {
            const RawInst& inst = m_insts[i];
            if (inst.op == Op::Variable) {
                if (Word(inst, 2) != uint32_t(spirv::StorageClass::Function))
                    Malformed("a global variable in a function");
                DefineVariable(inst);
                // Both operands are kept as ids. Enter looks them up and writes the initial value
                // for the lanes that make the call.
                if (inst.words.size() > 3) f.initialised.push_back({inst.words[1], inst.words[3]});
                continue;
            }
            if (inst.op == Op::Undef) {
                DefineConstant(inst);
                continue;
            }
            const spirv::OpShape shape = spirv::ShapeOf(uint32_t(inst.op));
            if (shape.hasType && shape.hasResult) {
                Allocate(Word(inst, 1), Word(inst, 0));
                if (inst.op == Op::FunctionParameter) {
                    // The order of parameters here is the order in which Execute copies a call's
                    // arguments.
                    f.parameters.push_back(p.slotOf[inst.words[1]]);
                    f.parameterSlots.push_back(TypeOf(inst.words[0]).slots);
                }
            } else if (shape.hasResult && inst.op != Op::Label) {
                Id(Word(inst, 0));
            }
        }
    }

    // Second pass over a function. It emits the instructions block by block, collects phis and
    // branch labels on the side, and builds the edges once every label is known, because a branch
    // may lead forward.
    void LowerFunction(size_t begin, size_t end)
    {
        Function& f = p.functions[p.functionOf[m_insts[begin].words[1]]];
        std::unordered_map<uint32_t, uint32_t> blockOf;
        struct Phi {
            uint32_t slot, n;
            std::vector<std::pair<uint32_t, uint32_t>> incoming; // (label, value slot)
        };
        std::vector<std::vector<Phi>> phis;
        std::vector<std::vector<uint32_t>> targets; // successor labels of each block
        Block* block = nullptr;
        for (size_t i = begin + 1; i < end; i++) {
            const RawInst& inst = m_insts[i];
            if (inst.op == Op::Label) {
                if (block != nullptr) Malformed("a block without a terminator");
                const uint32_t label = Id(Word(inst, 0));
                if (!blockOf.emplace(label, uint32_t(f.blocks.size())).second) Malformed("a label defined twice");
                // The pointer holds until the next label, as the block list grows nowhere else,
                // and finish clears it at the terminator.
                block = &f.blocks.emplace_back();
                block->label = label;
                block->first = static_cast<uint32_t>(f.code.size());
                phis.emplace_back();
                targets.emplace_back();
                continue;
            }
            if (block == nullptr) {
                if (inst.op == Op::FunctionParameter || inst.op == Op::Line || inst.op == Op::NoLine) continue;
                Malformed(std::string(spirv::OpName(uint32_t(inst.op))) + " outside a block");
            }
            // Closes the block over the code emitted since its label. Clearing the pointer makes
            // any further instruction before the next label a fault, apart from line information.
            auto finish = [&](Exit exit) {
                block->exit = exit;
                block->count = static_cast<uint32_t>(f.code.size()) - block->first;
                block = nullptr;
            };
            switch (inst.op) {
            case Op::Phi: {
                Phi phi{SlotOfId(p, Word(inst, 1)), TypeOf(Word(inst, 0)).slots, {}};
                // Operands come in pairs of value and predecessor label. The value may be defined
                // in a later block, as in a loop, and has its slot from the first pass.
                for (size_t k = 2; k + 1 < inst.words.size(); k += 2)
                    phi.incoming.push_back({inst.words[k + 1], SlotOfId(p, inst.words[k])});
                phis.back().push_back(std::move(phi));
                break;
            }
            case Op::LoopMerge:
                block->merge = Word(inst, 0);
                block->continueTarget = Word(inst, 1);
                break;
            case Op::SelectionMerge: block->merge = Word(inst, 0); break;
            case Op::Branch:
                targets.back() = {Word(inst, 0)};
                finish(Exit::Branch);
                break;
            case Op::BranchConditional:
                block->condition = SlotOfId(p, Word(inst, 0));
                targets.back() = {Word(inst, 1), Word(inst, 2)};
                finish(Exit::Conditional);
                break;
            case Op::Switch: {
                block->condition = SlotOfId(p, Word(inst, 0));
                // Case literals take one word each only for a 32-bit selector, and the loop below
                // steps in pairs of literal and label. SlotOfId above has already checked the id.
                if (TypeOf(p.typeOf[Word(inst, 0)]).width != 32) Malformed("a switch on a non-32-bit selector");
                // The default goes first and the cases follow, the order in which Terminate picks
                // edges.
                targets.back() = {Word(inst, 1)};
                for (size_t k = 2; k + 1 < inst.words.size(); k += 2) {
                    block->caseValues.push_back(inst.words[k]);
                    targets.back().push_back(inst.words[k + 1]);
                }
                finish(Exit::Switch);
                break;
            }
            case Op::Return: finish(Exit::Return); break;
            case Op::ReturnValue:
                // For a return, the condition field holds the slot of the value that Terminate
                // copies to the caller.
                block->condition = SlotOfId(p, Word(inst, 0));
                block->valueSlots = f.resultSlots;
                finish(Exit::ReturnValue);
                break;
            case Op::Kill:
            case Op::TerminateInvocation: finish(Exit::Kill); break;
            case Op::Unreachable: finish(Exit::Unreachable); break;
            case Op::Variable:
            case Op::Undef:
            case Op::Line:
            case Op::NoLine:
            case Op::Nop:
            // Emits nothing. Waves run one after another on the same memory, so a write is visible
            // to whatever runs next. Variables and undefined values were dealt with in the first
            // pass.
            case Op::MemoryBarrier: break;
            default: Lower(f, inst); break;
            }
        }
        if (block != nullptr) Malformed("a block without a terminator");
        if (f.blocks.empty()) Malformed("a function without blocks");

        for (size_t b = 0; b < f.blocks.size(); b++) {
            for (const uint32_t label : targets[b]) {
                const auto at = blockOf.find(label);
                if (at == blockOf.end())
                    Malformed(GpuFormat("a branch to %u, which is no block of its function", label));
                Edge edge{.target = at->second};
                for (const Phi& phi : phis[at->second]) {
                    // A phi becomes one copy on each incoming edge. If it has slot 30 and takes
                    // slot 12 from block A and slot 20 from block B, the edge from A copies 12 to
                    // 30 and the edge from B copies 20 to 30.
                    const auto from = std::ranges::find_if(
                        phi.incoming, [&](const auto& in) { return in.first == f.blocks[b].label; });
                    if (from == phi.incoming.end()) Malformed("a phi without a value for one of its predecessors");
                    edge.phis.push_back({phi.slot, from->second, phi.n});
                }
                f.blocks[b].edges.push_back(std::move(edge));
            }
        }
        // Has to come last, as it rewrites the edge targets made above.
        Order(f, blockOf);
    }

    // Renumbers the blocks in structured order: a header, its construct, its continue target, then its merge.
    void Order(Function& f, const std::unordered_map<uint32_t, uint32_t>& blockOf)
    {
        std::vector<uint32_t> order;
        std::vector<bool> seen(f.blocks.size(), false);
        // A label that is no block of the function gives ~0u, which visit ignores, so blocks
        // without a merge or continue target need no special case.
        auto indexOf = [&](uint32_t label) {
            const auto at = blockOf.find(label);
            return at == blockOf.end() ? ~0u : at->second;
        };
        // The merge and continue targets of the constructs being walked wait for their headers, so that lanes that
        // leave a loop early meet the others after it.
        std::vector<uint32_t> waiting;
        // For a header H with body B, continue target C and merge M, where B leads to C or M, the
        // walk takes H, then B, and turns back at C and M because they wait. It then visits C and
        // finally M, which gives H, B, C, M. Lanes that break out in B stay pending at M while the
        // others go round again.
        std::function<void(uint32_t)> visit = [&](uint32_t b) {
            if (b == ~0u || seen[b] || std::ranges::find(waiting, b) != waiting.end()) return;
            seen[b] = true;
            order.push_back(b);
            const Block& block = f.blocks[b];
            const uint32_t merge = indexOf(block.merge), next = indexOf(block.continueTarget);
            const size_t depth = waiting.size();
            waiting.push_back(merge);
            waiting.push_back(next);
            for (const Edge& edge : block.edges)
                visit(edge.target);
            // Releases the continue target but not the merge, so the walk through the continue
            // part still cannot enter the merge too early.
            waiting.pop_back();
            visit(next);
            waiting.resize(depth);
            visit(merge);
        };
        // The walk recurses along chains of blocks, so the limit has to be checked before it
        // starts.
        if (f.blocks.size() > 4096) throw Skip{"a function of more than 4096 blocks"};
        visit(0);
        // Blocks that the walk did not reach go last, so every edge target has a new position.
        for (uint32_t b = 0; b < f.blocks.size(); b++)
            if (!seen[b]) order.push_back(b);
        // The inverse of order: if order is 0, 2, 3, 1, then old block 2 has position 1 and old
        // block 1 has position 3. The code itself stays in place, since blocks carry their own
        // first index.
        std::vector<uint32_t> position(f.blocks.size());
        for (uint32_t i = 0; i < order.size(); i++)
            position[order[i]] = i;
        std::vector<Block> blocks;
        for (const uint32_t b : order) {
            blocks.push_back(std::move(f.blocks[b]));
            for (Edge& edge : blocks.back().edges)
                edge.target = position[edge.target];
        }
        f.blocks = std::move(blocks);
    }

    // Turns one instruction into an Inst with its operands resolved to slots. Calls and control
    // barriers get no handler, and Execute recognises them by op. Everything else must find a
    // handler or the decode ends.
    void Lower(Function& f, const RawInst& raw)
    {
        const spirv::OpShape shape = spirv::ShapeOf(uint32_t(raw.op));
        Inst inst{.op = raw.op};
        if (shape.hasType) {
            inst.type = Word(raw, 0);
            inst.result = SlotOfId(p, Word(raw, 1));
            inst.n = TypeOf(inst.type).slots;
        }
        if (raw.op == Op::FunctionCall) {
            const uint32_t callee = Id(Word(raw, 2));
            // Function indices were given in the first pass, so a call to a function further down
            // is valid.
            if (p.functionOf[callee] == ~0u) Malformed("a call of no function");
            inst.a = p.functionOf[callee];
            // Argument slots go to a list shared by the whole program, and the instruction keeps
            // the start and the count. Execute compares that count with the callee's parameters.
            inst.list = static_cast<uint32_t>(p.lists.size());
            for (size_t k = 3; k < raw.words.size(); k++)
                p.lists.push_back(SlotOfId(p, raw.words[k]));
            inst.count = static_cast<uint32_t>(raw.words.size() - 3);
            f.code.push_back(inst);
            return;
        }
        if (raw.op == Op::ControlBarrier) {
            inst.a = Word(raw, 0); // the execution scope's id
            f.code.push_back(inst);
            return;
        }
        if (raw.op == Op::ExtInst) {
            const uint32_t set = Id(Word(raw, 2));
            // No code is emitted, although a result id still has the slots from the first pass.
            if (std::ranges::find(p.ignoredImports, set) != p.ignoredImports.end()) return;
            if (set != p.glslImport) Malformed("an extended instruction of no imported set");
            inst.ext = Word(raw, 3);
            inst.run = GlslHandler(p, inst, raw.words);
            if (inst.run == nullptr) throw Skip{std::string("GLSL.std.450 ") + spirv::GlslName(inst.ext)};
            f.code.push_back(inst);
            return;
        }
        // The families are tried in turn and the first that returns a handler takes the
        // instruction.
        for (auto family : {ArithmeticHandler, CompositeHandler, MemoryHandler, ImageHandler}) {
            inst.run = family(p, inst, raw.words);
            if (inst.run != nullptr) {
                f.code.push_back(inst);
                return;
            }
        }
        // A number that is no known opcode means a damaged module and faults, while a known opcode
        // without a handler is a Skip.
        if (spirv::OpName(uint32_t(raw.op))[0] == '?') Malformed(GpuFormat("opcode %u", uint32_t(raw.op)));
        throw Skip{std::string("opcode ") + spirv::OpName(uint32_t(raw.op))};
    }

    ShaderProgram& p;
    std::span<const uint32_t> m_words;
    std::string m_entryName;
    std::vector<RawInst> m_insts;
    // Index pairs into m_insts, from the Function instruction up to but not including its
    // FunctionEnd.
    std::vector<std::pair<size_t, size_t>> m_functionRanges;
    uint32_t m_entryFunction = 0;
};

} // namespace

// Looks up a value's first slot and faults on an id without one, such as a type or label. It is
// called while running too, by Enter and for a barrier's scope.
uint32_t SlotOfId(const ShaderProgram& program, uint32_t id)
{
    if (id == 0 || id >= program.idBound || program.slotOf[id] == ~0u)
        throw Fault{GpuFormat("malformed module: id %u has no value", id)};
    return program.slotOf[id];
}

} // namespace shader

using namespace shader;

// Size of a type when packed without padding, 4 bytes for each scalar: a struct of a float and a
// vector of 3 takes 16 bytes. Memory without an explicit layout is laid out this way, so Reserve
// and Leaves must agree on it.
uint32_t ShaderProgram::NaturalSize(uint32_t type) const
{
    const Type& t = types[type];
    switch (t.kind) {
    case Kind::Bool:
    case Kind::Int:
    case Kind::Float: return 4;
    case Kind::Vector:
    case Kind::Matrix:
    case Kind::Array: {
        // Each nested size is already limited, so the 64-bit product cannot wrap before the check.
        const uint64_t size = uint64_t(t.length) * NaturalSize(t.element);
        if (size > (1u << 26)) throw Skip{"a variable of more than 64 MiB"};
        return static_cast<uint32_t>(size);
    }
    case Kind::Struct: {
        uint64_t size = 0;
        for (const uint32_t member : t.members)
            size += NaturalSize(member);
        if (size > (1u << 26)) throw Skip{"a variable of more than 64 MiB"};
        return static_cast<uint32_t>(size);
    }
    case Kind::Pointer: throw Skip{"variables of pointers"};
    case Kind::Image:
    case Kind::Sampler:
    case Kind::SampledImage: return 4;
    default: throw Fault{"malformed module: a variable of no size"};
    }
}

// Appends the byte offset of each component, in the same order as the value's slots. Code that
// moves a value between memory and registers can then pair entry i with slot i, whatever the
// layout.
void ShaderProgram::Leaves(uint32_t type, const Layout& layout, uint32_t base, std::vector<uint32_t>& out) const
{
    const Type& t = types[type];
    if (out.size() > MaxValueSlots) throw Skip{"a value of too many components"};
    switch (t.kind) {
    case Kind::Bool:
    case Kind::Int:
    case Kind::Float:
    case Kind::Image:
    case Kind::Sampler:
    case Kind::SampledImage: out.push_back(base); return;
    case Kind::Vector: {
        const uint32_t stride = layout.isExplicit ? layout.vectorStride : 4;
        for (uint32_t i = 0; i < t.length; i++)
            out.push_back(base + i * stride);
        return;
    }
    case Kind::Matrix: {
        // Components are listed column by column, as the slots hold them, even where memory is
        // row-major. For column 1 and row 2 with a stride of 16, row-major gives 4 + 32 = 36 and
        // column-major gives 16 + 8 = 24.
        const uint32_t rows = types[t.element].length;
        for (uint32_t c = 0; c < t.length; c++) {
            for (uint32_t r = 0; r < rows; r++) {
                if (!layout.isExplicit)
                    out.push_back(base + (c * rows + r) * 4);
                else if (layout.rowMajor)
                    out.push_back(base + c * 4 + r * layout.matrixStride);
                else
                    out.push_back(base + c * layout.matrixStride + r * 4);
            }
        }
        return;
    }
    case Kind::Array: {
        // With a stride of 16, three floats lie at 0, 16 and 32, while packed they lie at 0, 4 and
        // 8.
        const uint32_t stride = layout.isExplicit && decorations[type].arrayStride != 0 ? decorations[type].arrayStride
                                                                                        : NaturalSize(t.element);
        for (uint32_t i = 0; i < t.length; i++)
            Leaves(t.element, layout, base + i * stride, out);
        return;
    }
    case Kind::Struct: {
        uint32_t natural = 0;
        for (uint32_t m = 0; m < t.members.size(); m++) {
            // Starts afresh for each member, because matrix stride and order are decorations of
            // the member and must not leak into the next one.
            Layout inner{.isExplicit = layout.isExplicit};
            uint32_t offset = natural;
            if (layout.isExplicit) {
                const auto& members = decorations[type].members;
                const MemberDecorations d = m < members.size() ? members[m] : MemberDecorations{};
                if (d.offset == ~0u) throw Fault{"malformed module: a member of a block without an offset"};
                offset = d.offset;
                inner.matrixStride = d.matrixStride;
                inner.rowMajor = d.rowMajor;
            }
            Leaves(t.members[m], inner, base + offset, out);
            natural += NaturalSize(t.members[m]);
        }
        return;
    }
    default: throw Skip{"a load or store of this type"};
    }
}

// Follows vectors and matrices down to their component type, so a matrix ends at its float. Arrays
// and structs are returned as they are.
const Type& ShaderProgram::Scalar(uint32_t type) const
{
    const Type* t = &types[type];
    while (t->kind == Kind::Vector || t->kind == Kind::Matrix)
        t = &types[t->element];
    return *t;
}

std::shared_ptr<const ShaderProgram> ShaderDecode(std::span<const uint32_t> words, const std::string& entryPoint,
                                                  ShaderStatus& status)
{
    auto program = std::make_shared<ShaderProgram>();
    try {
        // The decoder lives for this statement only, so the words need not outlast the call.
        Decoder(*program, words, entryPoint).Decode();
        status = {};
        return program;
    } catch (const Fault& fault) {
        status = {ShaderOutcome::Fault, fault.what};
    } catch (const Skip& skip) {
        status = {ShaderOutcome::Skip, skip.reason};
    }
    // A partly filled program is dropped here, and the caller gets null with the reason in status.
    return nullptr;
}

std::array<uint32_t, 3> ShaderLocalSize(const ShaderProgram& program) { return program.localSize; }
uint32_t ShaderSharedBytes(const ShaderProgram& program) { return program.sharedBytes; }
