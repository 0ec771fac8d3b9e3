// Composites: their parts are runs of slots, so construction, extraction and insertion are copies of slot ranges
// whose places are found once, at decode.
#include "exec.h"

using spirv::Op;

namespace shader {
namespace {

// Copies n adjacent slots for all lanes at once, whatever the mask. The result must not start
// inside the source range, as std::copy_n requires.
void CopySlots(Wave& wave, uint32_t to, uint32_t from, uint32_t n)
{
    std::copy_n(wave.Slot(from), size_t(n) * wave.lanes, wave.Slot(to));
}

// lists: (from slot, count) pairs, written one after another.
void Construct(Wave& wave, const Inst& inst)
{
    const uint32_t* parts = wave.run->program.lists.data() + inst.list;
    uint32_t to = inst.result;
    for (uint32_t i = 0; i < inst.count; i++) {
        // A four-component vector built from a pair and two scalars has counts 2, 1 and 1, so the
        // parts land at offsets 0, 2 and 3.
        CopySlots(wave, to, parts[2 * i], parts[2 * i + 1]);
        to += parts[2 * i + 1];
    }
}

// A part of a composite is one unbroken run of slots, and inst.a already includes its offset, so
// nested indices cost nothing at run time.
void Extract(Wave& wave, const Inst& inst) { CopySlots(wave, inst.result, inst.a, inst.n); }

// inst.a: the composite; inst.b: the object; inst.c: its place; inst.d: its size.
void Insert(Wave& wave, const Inst& inst)
{
    // The whole composite is copied first and the new part written over it; the other order would
    // lose the insert.
    CopySlots(wave, inst.result, inst.a, inst.n);
    CopySlots(wave, inst.result + inst.c, inst.b, inst.d);
}

// An index outside the vector reads zero and writes nothing.
void ExtractDynamic(Wave& wave, const Inst& inst)
{
    // Lanes may hold different indices, so each picks its own slot. The unsigned comparison also
    // rejects negative indices, and it comes before the slot is formed.
    uint32_t* r = wave.Slot(inst.result);
    const uint32_t* index = wave.Slot(inst.b);
    for (uint32_t l = 0; l < wave.lanes; l++)
        r[l] = index[l] < inst.c ? wave.Slot(inst.a + index[l])[l] : 0;
}

void InsertDynamic(Wave& wave, const Inst& inst)
{
    // Copying every lane first means that a lane whose index is out of range keeps the vector
    // unchanged.
    CopySlots(wave, inst.result, inst.a, inst.n);
    const uint32_t* value = wave.Slot(inst.b);
    const uint32_t* index = wave.Slot(inst.c);
    for (uint32_t l = 0; l < wave.lanes; l++)
        if (index[l] < inst.n) wave.Slot(inst.result + index[l])[l] = value[l];
}

// lists: the slot of each component, ~0u for an undefined one (zero).
void Shuffle(Wave& wave, const Inst& inst)
{
    const uint32_t* from = wave.run->program.lists.data() + inst.list;
    for (uint32_t c = 0; c < inst.n; c++) {
        if (from[c] == ~0u)
            std::fill_n(wave.Slot(inst.result + c), wave.lanes, 0u);
        else
            CopySlots(wave, inst.result + c, from[c], 1);
    }
}

// inst.c: rows of the operand, inst.d: its columns.
void Transpose(Wave& wave, const Inst& inst)
{
    // Slots run column by column on both sides, but the result's columns have inst.d components.
    // For 2 rows and 3 columns, row 1 of column 0 moves from slot 1 to slot 3.
    for (uint32_t column = 0; column < inst.d; column++)
        for (uint32_t row = 0; row < inst.c; row++)
            CopySlots(wave, inst.result + row * inst.d + column, inst.a + column * inst.c + row, 1);
}

} // namespace

// Resolves literal indices to slots and checks sizes, so that the handlers only copy. Only dynamic
// indices are left to test at run time.
Handler CompositeHandler(ShaderProgram& p, Inst& inst, const std::vector<uint32_t>& words)
{
    auto word = [&](size_t i) {
        if (i >= words.size()) throw Fault{std::string("malformed module: ") + spirv::OpName(uint32_t(inst.op))};
        return words[i];
    };
    auto slotsOf = [&](uint32_t id) { return p.types[p.typeOf[id]].slots; };
    // The place and type of a part of a composite, by literal indices from words[first].
    auto place = [&](uint32_t type, size_t first, uint32_t& at) {
        // Walks one level per index and counts the slots passed over. In a struct of a scalar and
        // a three-component vector, indices 1, 1 give 1 + 1 = 2. With no indices the whole
        // composite is returned at offset 0.
        at = 0;
        for (size_t k = first; k < words.size(); k++) {
            const Type& t = p.types[type];
            const uint32_t index = words[k];
            if (t.kind == Kind::Struct) {
                if (index >= t.members.size()) throw Fault{"malformed module: a member outside its struct"};
                // Members differ in size, so the sizes of those before the index are added up; the
                // elements below share one size and need only a multiplication.
                for (uint32_t m = 0; m < index; m++)
                    at += p.types[t.members[m]].slots;
                type = t.members[index];
            } else if (t.kind == Kind::Vector || t.kind == Kind::Matrix || t.kind == Kind::Array) {
                if (index >= t.length) throw Fault{"malformed module: an index outside its composite"};
                at += index * p.types[t.element].slots;
                type = t.element;
            } else {
                throw Fault{"malformed module: an index into a scalar"};
            }
        }
        return type;
    };
    switch (inst.op) {
    case Op::CompositeConstruct: {
        std::vector<uint32_t> parts;
        uint32_t total = 0;
        for (size_t k = 2; k < words.size(); k++) {
            parts.push_back(SlotOfId(p, words[k]));
            parts.push_back(slotsOf(words[k]));
            total += parts.back();
        }
        if (total != inst.n) throw Fault{"malformed module: a composite of the wrong size"};
        // Kept as an index, not a pointer, because lists grows and may move as later instructions
        // are decoded.
        inst.list = static_cast<uint32_t>(p.lists.size());
        p.lists.insert(p.lists.end(), parts.begin(), parts.end());
        inst.count = static_cast<uint32_t>(parts.size() / 2);
        return Construct;
    }
    case Op::CompositeExtract: {
        uint32_t at;
        // Called for its check alone, before the id is used to index typeOf.
        SlotOfId(p, word(2));
        const uint32_t type = place(p.typeOf[words[2]], 3, at);
        if (p.types[type].slots != inst.n) throw Fault{"malformed module: an extract of another type"};
        inst.a = SlotOfId(p, words[2]) + at;
        return Extract;
    }
    case Op::CompositeInsert: {
        uint32_t at;
        // The object comes before the composite in the instruction, hence the crossed fields.
        inst.b = SlotOfId(p, word(2));
        inst.a = SlotOfId(p, word(3));
        const uint32_t type = place(p.typeOf[words[3]], 4, at);
        inst.c = at;
        inst.d = p.types[type].slots;
        if (slotsOf(words[2]) != inst.d || slotsOf(words[3]) != inst.n)
            throw Fault{"malformed module: an insert of another type"};
        return Insert;
    }
    case Op::VectorExtractDynamic:
        inst.a = SlotOfId(p, word(2));
        inst.b = SlotOfId(p, word(3));
        // The vector's length, which is the bound ExtractDynamic tests against.
        inst.c = slotsOf(words[2]);
        return ExtractDynamic;
    case Op::VectorInsertDynamic:
        inst.a = SlotOfId(p, word(2));
        inst.b = SlotOfId(p, word(3));
        inst.c = SlotOfId(p, word(4));
        if (slotsOf(words[2]) != inst.n) throw Fault{"malformed module: OpVectorInsertDynamic"};
        return InsertDynamic;
    case Op::VectorShuffle: {
        const uint32_t first = SlotOfId(p, word(2)), second = SlotOfId(p, word(3));
        const uint32_t length = slotsOf(words[2]), total = length + slotsOf(words[3]);
        // The subtraction cannot wrap, since word(3) above has shown that there are at least four
        // words.
        if (words.size() - 4 != inst.n) throw Fault{"malformed module: OpVectorShuffle"};
        inst.list = static_cast<uint32_t>(p.lists.size());
        for (size_t k = 4; k < words.size(); k++) {
            const uint32_t c = words[k];
            if (c != ~0u && c >= total) throw Fault{"malformed module: a shuffle component outside its vectors"};
            // Components number the two vectors as one sequence. With two vectors of length 2,
            // component 3 is second + 3 - 2, the last of the second vector.
            p.lists.push_back(c == ~0u ? ~0u : c < length ? first + c : second + c - length);
        }
        return Shuffle;
    }
    case Op::Transpose: {
        inst.a = SlotOfId(p, word(2));
        const Type& t = p.types[p.typeOf[words[2]]];
        if (t.kind != Kind::Matrix || t.slots != inst.n) throw Fault{"malformed module: OpTranspose"};
        inst.c = p.types[t.element].length;
        inst.d = t.length;
        return Transpose;
    }
    default: return nullptr;
    }
}

} // namespace shader
