// Pointers, loads and stores, access chains and atomics. A pointer is two slots: the root word (which memory) and a
// byte offset. Offsets are computed in 64 bits and saturate, so an index far outside stays outside.
#include "exec.h"

using spirv::Op;

namespace shader {
namespace {

// 2 to the power 36, well beyond the 32-bit offsets that pointers hold. The running offset of a
// chain is kept between minus and plus this value.
constexpr int64_t FarOutside = int64_t(1) << 36;

// A step is three words in the program's lists: the kind and two arguments. AddConstant has a byte
// offset and an unused 0, AddIndex the index's slot and a stride in bytes, Descriptor a resource
// and the index's slot.
enum Step : uint32_t { AddConstant, AddIndex, Descriptor };

// Both directions out of range end at 0xffffffff. Plain truncation would turn 0x100000010 into 16,
// an offset that may well be inside the buffer.
uint32_t Saturated(int64_t offset) { return offset < 0 || offset > 0xffffffffll ? 0xffffffffu : uint32_t(offset); }

// Runs the steps that MemoryHandler worked out from the types, so no type is looked at here. Each
// active lane walks the whole list on its own, since indices can differ between lanes; inactive
// lanes keep what their result slots held.
void AccessChain(Wave& wave, const Inst& inst)
{
    const ShaderProgram& p = wave.run->program;
    const uint32_t* baseRoot = wave.Slot(inst.a);
    const uint32_t* baseOffset = wave.Slot(inst.a + 1);
    uint32_t* root = wave.Slot(inst.result);
    uint32_t* offset = wave.Slot(inst.result + 1);
    const uint32_t* steps = p.lists.data() + inst.list;
    ForLanes(wave.mask, [&](uint32_t lane) {
        uint32_t r = baseRoot[lane];
        // An offset that an earlier chain saturated has lost its true value, so it is put far
        // outside again. Otherwise a following index of -4 with stride 16 would bring 0xffffffff
        // back to 0xffffffbf; from here it still saturates.
        int64_t at = baseOffset[lane] == 0xffffffffu ? FarOutside : int64_t(baseOffset[lane]);
        for (uint32_t s = 0; s < inst.count; s++) {
            const uint32_t* step = steps + 3 * s;
            if (step[0] == AddConstant) {
                at += step[1];
            } else if (step[0] == AddIndex) {
                // The index is signed, so -1 steps back by one stride. The product is taken in 64
                // bits: index 0x10000000 with stride 16 is 2 to the power 32, which would be 0 in
                // 32 bits.
                at += int64_t(S(wave.Slot(step[1])[lane])) * step[2];
            } else {
                // An index into an array of descriptors changes which memory is meant and leaves
                // the offset alone. It is resolved per lane, so lanes may end up in different
                // resources.
                r = wave.run->Resolve(step[1], wave.Slot(step[2])[lane]);
            }
            // Done after each step, so the excess of one step isn't carried at full size into the
            // next.
            at = std::clamp(at, -FarOutside, FarOutside);
        }
        root[lane] = r;
        offset[lane] = Saturated(at);
    });
}

// Copies one word per leaf: leaf i of the pointee goes to result slot i. The leaves are byte
// offsets from the pointer, so gaps in the memory layout disappear in the slots.
void Load(Wave& wave, const Inst& inst)
{
    const ShaderProgram& p = wave.run->program;
    const uint32_t* root = wave.Slot(inst.a);
    const uint32_t* offset = wave.Slot(inst.a + 1);
    const uint32_t* leaves = p.lists.data() + inst.list;
    for (uint32_t i = 0; i < inst.count; i++) {
        uint32_t* out = wave.Slot(inst.result + i);
        ForLanes(wave.mask, [&](uint32_t lane) {
            // The sum is made in 64 bits. A saturated offset plus a leaf at 4 is 0x100000003; in
            // 32 bits it would wrap to 3 and hit the start of the buffer.
            ReadWord(wave, lane, root[lane], uint64_t(offset[lane]) + leaves[i], out[lane]);
        });
    }
}

// An image, sampler or sampled image: its value is the root that names it.
void LoadHandle(Wave& wave, const Inst& inst) { std::copy_n(wave.Slot(inst.a), wave.lanes, wave.Slot(inst.result)); }

// The mirror of Load, with the value's slots from inst.b on. Going through ForLanes matters here,
// as an inactive lane must not change memory.
void Store(Wave& wave, const Inst& inst)
{
    const ShaderProgram& p = wave.run->program;
    const uint32_t* root = wave.Slot(inst.a);
    const uint32_t* offset = wave.Slot(inst.a + 1);
    const uint32_t* leaves = p.lists.data() + inst.list;
    for (uint32_t i = 0; i < inst.count; i++) {
        const uint32_t* value = wave.Slot(inst.b + i);
        ForLanes(wave.mask, [&](uint32_t lane) {
            WriteWord(wave, lane, root[lane], uint64_t(offset[lane]) + leaves[i], value[lane]);
        });
    }
}

// The list holds two halves of inst.count offsets each, first the target's and then the source's,
// because the two sides can have different layouts. With target leaves 0, 4 and source leaves 0,
// 16, the word at source + 16 goes to target + 4.
void CopyMemory(Wave& wave, const Inst& inst)
{
    const ShaderProgram& p = wave.run->program;
    const uint32_t* toRoot = wave.Slot(inst.a);
    const uint32_t* toOffset = wave.Slot(inst.a + 1);
    const uint32_t* fromRoot = wave.Slot(inst.b);
    const uint32_t* fromOffset = wave.Slot(inst.b + 1);
    const uint32_t* leaves = p.lists.data() + inst.list;
    ForLanes(wave.mask, [&](uint32_t lane) {
        for (uint32_t i = 0; i < inst.count; i++) {
            // Starts at 0 for each word, so nothing from the previous leaf can be carried over
            // into the write.
            uint32_t value = 0;
            ReadWord(wave, lane, fromRoot[lane], uint64_t(fromOffset[lane]) + leaves[inst.count + i], value);
            WriteWord(wave, lane, toRoot[lane], uint64_t(toOffset[lane]) + leaves[i], value);
        }
    });
}

// inst.b is the byte offset of the runtime array in its block and inst.c its stride, which
// MemoryHandler has checked is not 0.
void ArrayLength(Wave& wave, const Inst& inst)
{
    Run& run = *wave.run;
    const uint32_t* root = wave.Slot(inst.a);
    const uint32_t* offset = wave.Slot(inst.a + 1);
    uint32_t* out = wave.Slot(inst.result);
    ForLanes(wave.mask, [&](uint32_t lane) {
        if (root[lane] < RootFirstResource || root[lane] >= run.roots.size()) throw Fault{"OpArrayLength of no buffer"};
        const RootMemory& memory = run.roots[root[lane]];
        if (!memory.bound) throw Fault{"OpArrayLength of " + memory.name + ", where nothing is bound"};
        // Whole elements that fit behind the array's start: with 100 bytes, a start of 16 and a
        // stride of 16, 84 / 16 gives 5. The comparison must come first, since the subtraction is
        // unsigned and would wrap for a buffer that ends before the array.
        const uint64_t start = uint64_t(offset[lane]) + inst.b;
        out[lane] = memory.size <= start ? 0 : uint32_t(std::min<uint64_t>((memory.size - start) / inst.c, ~0u));
    });
}

// Increment and decrement become Add and Sub, for which Atomic supplies the operand 1. The default
// stands for AtomicXor, so an opcode newly let through by MemoryHandler needs a case here or it
// would run as an xor.
ShaderAtomicOp AtomicOf(Op op)
{
    switch (op) {
    case Op::AtomicLoad: return ShaderAtomicOp::Load;
    case Op::AtomicStore: return ShaderAtomicOp::Store;
    case Op::AtomicExchange: return ShaderAtomicOp::Exchange;
    case Op::AtomicCompareExchange: return ShaderAtomicOp::CompareExchange;
    case Op::AtomicIIncrement:
    case Op::AtomicIAdd: return ShaderAtomicOp::Add;
    case Op::AtomicIDecrement:
    case Op::AtomicISub: return ShaderAtomicOp::Sub;
    case Op::AtomicSMin: return ShaderAtomicOp::SMin;
    case Op::AtomicUMin: return ShaderAtomicOp::UMin;
    case Op::AtomicSMax: return ShaderAtomicOp::SMax;
    case Op::AtomicUMax: return ShaderAtomicOp::UMax;
    case Op::AtomicAnd: return ShaderAtomicOp::And;
    case Op::AtomicOr: return ShaderAtomicOp::Or;
    default: return ShaderAtomicOp::Xor;
    }
}

// Lanes apply their atomics one after another, in lane order. inst.b: the value's slot (or ~0u for one),
// inst.c: the comparator's slot, inst.d: 1 for a texel pointer.
void Atomic(Wave& wave, const Inst& inst)
{
    const ShaderAtomicOp op = AtomicOf(inst.op);
    const uint32_t* root = wave.Slot(inst.a);
    const uint32_t* offset = wave.Slot(inst.a + 1);
    // ~0u marks an operand that the instruction doesn't have. AtomicLoad also ends up with the
    // operand 1 below, which has no effect as a load ignores it.
    const uint32_t* value = inst.b == ~0u ? nullptr : wave.Slot(inst.b);
    const uint32_t* comparator = inst.c == ~0u ? nullptr : wave.Slot(inst.c);
    // An instruction without result slots, such as a store, has nowhere to put the old value.
    uint32_t* out = inst.n != 0 ? wave.Slot(inst.result) : nullptr;
    ForLanes(wave.mask, [&](uint32_t lane) {
        const uint32_t operand = value != nullptr ? value[lane] : 1;
        const uint32_t compare = comparator != nullptr ? comparator[lane] : 0;
        uint32_t old = 0;
        // A texel pointer has five slots, so what is called offset here is the x coordinate; y, z
        // and the sample follow at inst.a + 2 to inst.a + 4.
        if (inst.d != 0) {
            Run& run = *wave.run;
            if (root[lane] >= run.roots.size() || run.roots[root[lane]].image == nullptr)
                throw Fault{"an image atomic on no image"};
            const std::array<int32_t, 3> at = {S(offset[lane]), S(wave.Slot(inst.a + 2)[lane]),
                                               S(wave.Slot(inst.a + 3)[lane])};
            // When the image reports failure, the result is 0 whatever it may have left in old.
            if (!run.roots[root[lane]].image->Atomic(op, at, wave.Slot(inst.a + 4)[lane], operand, compare, old))
                old = 0;
        } else if (uint8_t* bytes = AtomicWord(wave, lane, root[lane], offset[lane])) {
            // The word is copied out, changed and copied back; memcpy makes no demand on the
            // alignment or type of the bytes. Where AtomicWord gives null this is skipped, so
            // nothing is written and the result is 0.
            uint32_t word;
            std::memcpy(&word, bytes, 4);
            old = ShaderApplyAtomic(op, word, operand, compare);
            std::memcpy(bytes, &word, 4);
        }
        if (out != nullptr) out[lane] = old;
    });
}

} // namespace

// Translates the instruction once: it checks types, fills in the fields of inst and stores offset
// lists in the program, so that the handlers are left with plain loops. inst.op, inst.n and
// inst.type must be set before the call; an opcode that isn't handled gives nullptr.
Handler MemoryHandler(ShaderProgram& p, Inst& inst, const std::vector<uint32_t>& words)
{
    auto word = [&](size_t i) {
        if (i >= words.size()) throw Fault{std::string("malformed module: ") + spirv::OpName(uint32_t(inst.op))};
        return words[i];
    };
    // The types behind word(i) are checked here, so a value that isn't a pointer is refused before
    // its element type is used.
    auto pointee = [&](uint32_t pointer) {
        const Type& t = p.types[p.typeOf[pointer]];
        if (t.kind != Kind::Pointer) throw Fault{"malformed module: a memory access through a non-pointer"};
        return t.element;
    };
    // Uses the layout recorded for this pointer id, so the pointer's own instruction must have
    // been handled before. For access chains that is done at the end of their case below.
    auto leaves = [&](uint32_t pointer) {
        std::vector<uint32_t> out;
        p.Leaves(pointee(pointer), p.layouts[pointer], 0, out);
        return out;
    };
    // Appends to the shared lists and remembers the start. inst has room for one start, so this
    // may be called once per instruction; CopyMemory therefore joins its two lists first.
    auto keep = [&](const std::vector<uint32_t>& list) {
        inst.list = static_cast<uint32_t>(p.lists.size());
        p.lists.insert(p.lists.end(), list.begin(), list.end());
    };
    switch (inst.op) {
    case Op::Load: {
        const uint32_t pointer = word(2);
        inst.a = SlotOfId(p, pointer);
        const Kind kind = p.types[pointee(pointer)].kind;
        // Such a value has no words in memory to read; the pointer's root is the value, and no
        // leaves are needed.
        if (kind == Kind::Image || kind == Kind::Sampler || kind == Kind::SampledImage) return LoadHandle;
        const std::vector<uint32_t> list = leaves(pointer);
        // The number of scalars is what is compared. It must match because Load writes one result
        // slot per leaf.
        if (list.size() != inst.n) throw Fault{"malformed module: a load of another type"};
        keep(list);
        inst.count = inst.n;
        return Load;
    }
    case Op::Store: {
        const uint32_t pointer = word(0);
        inst.a = SlotOfId(p, pointer);
        inst.b = SlotOfId(p, word(1));
        const std::vector<uint32_t> list = leaves(pointer);
        if (list.size() != p.types[p.typeOf[word(1)]].slots) throw Fault{"malformed module: a store of another type"};
        keep(list);
        inst.count = static_cast<uint32_t>(list.size());
        return Store;
    }
    case Op::CopyMemory: {
        inst.a = SlotOfId(p, word(0));
        inst.b = SlotOfId(p, word(1));
        std::vector<uint32_t> list = leaves(word(0));
        const std::vector<uint32_t> from = leaves(word(1));
        if (list.size() != from.size()) throw Fault{"malformed module: a copy between different types"};
        inst.count = static_cast<uint32_t>(list.size());
        // Target first, then source: CopyMemory finds the source's offsets by adding inst.count.
        list.insert(list.end(), from.begin(), from.end());
        keep(list);
        return CopyMemory;
    }
    case Op::AccessChain:
    case Op::InBoundsAccessChain: {
        const uint32_t base = word(2), result = word(1);
        inst.a = SlotOfId(p, base);
        uint32_t type = pointee(base);
        // A copy that changes along the chain. It carries the strides and the row or column order
        // from the struct member where they are declared down to the matrix or vector where they
        // are used.
        Layout layout = p.layouts[base];
        const uint32_t variable = p.variableOf[base];
        // True when the base belongs to a variable whose resource is an array of descriptors. The
        // first index then picks a descriptor, not a place in memory.
        const bool descriptorArray = variable != ~0u && p.variables[variable].resource != ~0u &&
                                     p.resources[p.variables[variable].resource].arrayed;
        std::vector<uint32_t> steps;
        for (size_t k = 3; k < words.size(); k++) {
            const uint32_t index = words[k];
            const Type& t = p.types[type];
            const uint32_t slot = SlotOfId(p, index);
            // Just the first index can pick the descriptor; the ones after it go into the chosen
            // resource.
            if (k == 3 && descriptorArray) {
                steps.insert(steps.end(), {Descriptor, p.variables[variable].resource, slot});
                type = t.element;
                continue;
            }
            switch (t.kind) {
            case Kind::Struct: {
                // Members differ in type and offset, so the walk over the types can't go on
                // without knowing the member now.
                if (!p.isConstant[index]) throw Fault{"malformed module: a struct member by a variable index"};
                const uint32_t member = p.constants[slot];
                if (member >= t.members.size()) throw Fault{"malformed module: a member outside its struct"};
                uint32_t offset = 0;
                Layout inner{.isExplicit = layout.isExplicit};
                // Explicit layouts take the member's offset and matrix layout from its
                // decorations. Other memory has its members packed one after another, so the
                // offset is the sum of the sizes before it: members of 12 and 4 bytes put a third
                // at 16.
                if (layout.isExplicit) {
                    // The decoration list can be shorter than the struct's member list, so the
                    // lookup is checked; a member without an offset is then refused.
                    const auto& members = p.decorations[type].members;
                    const MemberDecorations d = member < members.size() ? members[member] : MemberDecorations{};
                    if (d.offset == ~0u) throw Fault{"malformed module: a member of a block without an offset"};
                    offset = d.offset;
                    inner.matrixStride = d.matrixStride;
                    inner.rowMajor = d.rowMajor;
                } else {
                    for (uint32_t m = 0; m < member; m++)
                        offset += p.NaturalSize(t.members[m]);
                }
                steps.insert(steps.end(), {AddConstant, offset, 0});
                layout = inner;
                type = t.members[member];
                break;
            }
            case Kind::Array:
            case Kind::RuntimeArray: {
                // The decorated stride counts just for explicit layouts; elsewhere, or when there
                // is none, elements lie one natural size apart.
                const uint32_t stride = layout.isExplicit && p.decorations[type].arrayStride != 0
                                            ? p.decorations[type].arrayStride
                                            : p.NaturalSize(t.element);
                steps.insert(steps.end(), {AddIndex, slot, stride});
                type = t.element;
                break;
            }
            case Kind::Matrix: {
                // The index picks a column. In row-major order neighbouring columns are 4 bytes
                // apart and the entries of one column are matrixStride apart. With a matrixStride
                // of 16, column 2 and row 1 are at 2 * 4 + 1 * 16 = 24; in column-major order they
                // are at 2 * 16 + 1 * 4 = 36.
                const uint32_t stride = !layout.isExplicit ? p.NaturalSize(t.element)
                                        : layout.rowMajor  ? 4
                                                           : layout.matrixStride;
                steps.insert(steps.end(), {AddIndex, slot, stride});
                // Leaves the distance between the column's entries for a following vector index,
                // and for a load of the whole column through the recorded layout.
                layout.vectorStride = layout.isExplicit && layout.rowMajor ? layout.matrixStride : 4;
                type = t.element;
                break;
            }
            case Kind::Vector:
                steps.insert(steps.end(), {AddIndex, slot, layout.isExplicit ? layout.vectorStride : 4});
                type = t.element;
                break;
            default: throw Fault{"malformed module: an access chain into a scalar"};
            }
        }
        // The type reached by the walk must be the one that the result pointer declares, as later
        // loads and stores go by the declared type.
        if (p.types[inst.type].element != type) throw Fault{"malformed module: an access chain's result type"};
        // Without this, a load through the result would place the leaves by the wrong strides, for
        // example in a column of a row-major matrix.
        p.layouts[result] = layout;
        keep(steps);
        inst.count = static_cast<uint32_t>(steps.size() / 3);
        return AccessChain;
    }
    case Op::ArrayLength: {
        // The member is a literal number in the instruction, not an id, so it is used directly.
        const uint32_t pointer = word(2), member = word(3);
        inst.a = SlotOfId(p, pointer);
        const uint32_t block = pointee(pointer);
        const Type& t = p.types[block];
        const auto& members = p.decorations[block].members;
        if (t.kind != Kind::Struct || member >= t.members.size() || member >= members.size() ||
            p.types[t.members[member]].kind != Kind::RuntimeArray || members[member].offset == ~0u)
            throw Fault{"malformed module: OpArrayLength of no runtime array"};
        inst.b = members[member].offset;
        inst.c = p.decorations[t.members[member]].arrayStride;
        // ArrayLength divides by this stride.
        if (inst.c == 0) throw Fault{"malformed module: a runtime array without a stride"};
        return ArrayLength;
    }
    case Op::AtomicLoad:
    case Op::AtomicStore:
    case Op::AtomicExchange:
    case Op::AtomicCompareExchange:
    case Op::AtomicIIncrement:
    case Op::AtomicIDecrement:
    case Op::AtomicIAdd:
    case Op::AtomicISub:
    case Op::AtomicSMin:
    case Op::AtomicUMin:
    case Op::AtomicSMax:
    case Op::AtomicUMax:
    case Op::AtomicAnd:
    case Op::AtomicOr:
    case Op::AtomicXor: {
        const bool isStore = inst.op == Op::AtomicStore;
        // A store has no result type and id in front, so its pointer is word 0 and not word 2.
        const uint32_t pointer = isStore ? word(0) : word(2);
        inst.a = SlotOfId(p, pointer);
        const Type& pointerType = p.types[p.typeOf[pointer]];
        const Type& scalar = p.types[pointee(pointer)];
        // Skip and not Fault: the module may be well formed, but the atomics here work on single
        // 32-bit words.
        if (scalar.kind != Kind::Int || scalar.width != 32) throw Skip{"atomics on other than 32-bit integers"};
        // A pointer in the Image storage class comes from OpImageTexelPointer and has five slots;
        // this flag tells Atomic to read them that way.
        inst.d = pointerType.storage == uint32_t(spirv::StorageClass::Image);
        inst.b = inst.c = ~0u;
        // Scope and memory semantics stand between the pointer and the value, so the value is word
        // 3 for a store and word 5 for the other plain forms. Compare-exchange has two semantics
        // words, which moves its value to word 6, with the comparator at 7.
        if (isStore)
            inst.b = SlotOfId(p, word(3));
        else if (inst.op == Op::AtomicCompareExchange)
            inst.b = SlotOfId(p, word(6)), inst.c = SlotOfId(p, word(7));
        else if (inst.op == Op::AtomicIDecrement)
            inst.b = ~0u;
        else if (inst.op != Op::AtomicLoad && inst.op != Op::AtomicIIncrement)
            inst.b = SlotOfId(p, word(5));
        if (inst.op == Op::AtomicLoad) inst.b = ~0u;
        return Atomic;
    }
    default: return nullptr;
    }
}

} // namespace shader

// Changes word in place and returns what it held before, which is the result of a SPIR-V atomic.
// Fetching and storing the word are left to the caller.
uint32_t ShaderApplyAtomic(ShaderAtomicOp op, uint32_t& word, uint32_t value, uint32_t comparator)
{
    const uint32_t old = word;
    switch (op) {
    case ShaderAtomicOp::Load: break;
    case ShaderAtomicOp::Store:
    case ShaderAtomicOp::Exchange: word = value; break;
    case ShaderAtomicOp::CompareExchange:
        // On a mismatch word stays as it is; the caller can tell by comparing the returned value
        // with its comparator.
        if (old == comparator) word = value;
        break;
    // Unsigned arithmetic wraps, so 0xffffffff plus 1 is 0, and the bits are the same for signed
    // operands.
    case ShaderAtomicOp::Add: word = old + value; break;
    case ShaderAtomicOp::Sub: word = old - value; break;
    // The casts decide the order: between 0xffffffff and 1, SMin keeps 0xffffffff, which is -1,
    // while UMin gives 1.
    case ShaderAtomicOp::SMin: word = std::min(int32_t(old), int32_t(value)); break;
    case ShaderAtomicOp::UMin: word = std::min(old, value); break;
    case ShaderAtomicOp::SMax: word = std::max(int32_t(old), int32_t(value)); break;
    case ShaderAtomicOp::UMax: word = std::max(old, value); break;
    case ShaderAtomicOp::And: word = old & value; break;
    case ShaderAtomicOp::Or: word = old | value; break;
    case ShaderAtomicOp::Xor: word = old ^ value; break;
    }
    return old;
}
