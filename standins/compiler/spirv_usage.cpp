/*
 * Finds which variables and built-ins an entry point uses, by sorting a SPIR-V module into tables
 * and then walking the entry point's function and those it calls. Split has to finish first,
 * because the walk looks ids up in its tables. The walk traces pointers and loaded images back to
 * their variable through m_origins. For blocks of built-ins, m_wholeBlocks tells whether a pointer
 * still stands for the whole block, so that access to one member marks that member alone.
 * Instructions are views into the caller's module, which must stay in place while the constructor
 * runs.
 */
#include "compiler/spirv_usage.h"

#include "compiler/shader.h"

#include <spirv.h>

namespace {

uint32_t OpcodeOf(std::span<const uint32_t> instruction) { return instruction[0] & SpvOpCodeMask; }

} // namespace

SpirvUsage::SpirvUsage(std::span<const uint32_t> module, std::string_view entryName, uint32_t executionModel)
{
    Split(module);
    WalkFunction(FindEntryPoint(entryName, executionModel), {});
}

void SpirvUsage::Split(std::span<const uint32_t> module)
{
    // The function being collected, or null between functions. Map nodes do not move, so the
    // pointer survives later insertions.
    std::vector<Instruction>* body = nullptr;
    for (auto rest = module.subspan(SpirvHeaderWords); !rest.empty();) {
        // The upper half of the first word is the length in words, itself included: 0x0004002b is
        // 4 words of opcode 43, OpConstant. A length of 0 would never advance.
        const size_t length = rest[0] >> SpvWordCountShift;
        const Instruction instruction = rest.first(length);
        rest = rest.subspan(length);

        switch (OpcodeOf(instruction)) {
        case SpvOpEntryPoint: m_entryPoints.push_back(instruction); break;
        case SpvOpDecorate:
            if (instruction[2] == SpvDecorationBuiltIn) m_builtInOf[instruction[1]] = instruction[3];
            break;
        case SpvOpMemberDecorate:
            if (instruction[3] == SpvDecorationBuiltIn)
                m_memberBuiltIns[instruction[1]][instruction[2]] = instruction[4];
            break;
        case SpvOpTypePointer: m_pointees[instruction[1]] = instruction[3]; break;
        case SpvOpTypeArray:
        case SpvOpTypeRuntimeArray: m_elements[instruction[1]] = instruction[2]; break;
        case SpvOpConstant:
            // A 64-bit constant takes 5 words: it is not listed here, and only its low word is
            // kept below.
            if (length == 4) m_constants.push_back(instruction[3]);
            m_constantValues[instruction[2]] = instruction[3];
            break;
        case SpvOpVariable:
            m_variables[instruction[2]] = {.pointerType = instruction[1], .storageClass = instruction[3]};
            // A variable is its own origin, and what is derived from it copies this entry.
            // Variables inside functions come here too, and are thus not counted as instructions.
            m_origins[instruction[2]] = instruction[2];
            // Works in the same pass because SPIR-V puts decorations before types, and types
            // before the variables that use them.
            AddBuiltInBlock(instruction[2], instruction[1]);
            break;
        case SpvOpFunction: body = &m_functions[instruction[2]]; break;
        case SpvOpFunctionEnd: body = nullptr; break;
        default:
            if (body != nullptr) body->push_back(instruction);
        }
    }
}

uint32_t SpirvUsage::FindEntryPoint(std::string_view name, uint32_t executionModel) const
{
    constexpr size_t NameWord = 3;
    bool isOfAnotherStage = false;
    for (const Instruction entryPoint : m_entryPoints) {
        const auto* text = reinterpret_cast<const char*>(&entryPoint[NameWord]);
        // Entry points of different stages may share a name, so a wrong stage is only noted and
        // the search goes on.
        if (text != name) continue;
        if (entryPoint[1] == executionModel) return entryPoint[2];
        isOfAnotherStage = true;
    }
    throw IrError{"entry point \"" + std::string(name) +
                  (isOfAnotherStage ? "\" is of another stage" : "\" not found")};
}

// A variable of a block whose members are built-ins, or of an array of such blocks.
void SpirvUsage::AddBuiltInBlock(uint32_t variable, uint32_t pointerType)
{
    uint32_t type = m_pointees[pointerType];
    uint32_t arrayDepth = 0;
    // Peels off one array at a time: an array of 3 blocks gives the block's type and a depth of 1.
    // The bound on the depth ends the loop even if the types form a cycle.
    for (auto element = m_elements.find(type); element != m_elements.end() && arrayDepth < m_elements.size();
         element = m_elements.find(type)) {
        type = element->second;
        arrayDepth++;
    }
    const auto members = m_memberBuiltIns.find(type);
    if (members == m_memberBuiltIns.end()) return;
    m_blocks[variable] = {members->second, arrayDepth};
    m_wholeBlocks[variable] = arrayDepth;
}

void SpirvUsage::WalkFunction(uint32_t function, Instruction arguments)
{
    // Once for each set of variables that it is called with, and of blocks that it is given whole (with the arrays
    // left), which also ends recursion.
    std::vector<uint32_t> call = {function};
    for (const uint32_t argument : arguments) {
        const auto whole = m_wholeBlocks.find(argument);
        // One is added so that 0 can mean "not a whole block"; a whole block with no arrays left
        // gives 1.
        call.insert(call.end(), {m_origins[argument], whole != m_wholeBlocks.end() ? whole->second + 1 : 0});
    }
    // A repeated call with the same origins adds nothing to the instruction count or the texture
    // reads, whereas one with another texture is walked and counted again.
    if (!m_walked.insert(call).second) return;

    size_t parameter = 0;
    for (const Instruction instruction : m_functions.at(function)) {
        if (OpcodeOf(instruction) != SpvOpFunctionParameter) {
            Walk(instruction);
        } else if (parameter < arguments.size()) {
            // Two words per argument follow the function's id, so parameter 1 finds its origin at
            // index 3. The copy in `call` holds even if a nested call has changed m_origins.
            m_origins[instruction[2]] = call[2 * parameter + 1];
            // An earlier call may have left a mark on this parameter, so it is replaced or erased.
            if (const auto whole = m_wholeBlocks.find(arguments[parameter]); whole != m_wholeBlocks.end())
                m_wholeBlocks[instruction[2]] = whole->second;
            else
                m_wholeBlocks.erase(instruction[2]);
            parameter++;
        }
    }
}

void SpirvUsage::Walk(Instruction instruction)
{
    m_instructionCount++;
    const uint32_t opcode = OpcodeOf(instruction);
    // The range covers sampling, fetches, gathers and reads, which all have the image in word 3.
    // OpImageWrite comes just after it and is handled below.
    if (opcode >= SpvOpImageSampleImplicitLod && opcode <= SpvOpImageRead) Touch(instruction[3]).textureReads++;
    if (opcode >= SpvOpAtomicExchange && opcode <= SpvOpAtomicXor) Touch(instruction[3]).isWritten = true;

    switch (opcode) {
    case SpvOpAccessChain:
    case SpvOpInBoundsAccessChain: Reach(instruction[2], instruction[3], instruction.subspan(4)); break;
    // Word 4 is the element operand, which steps over whole objects and selects nothing inside
    // one, so the indices start a word later.
    case SpvOpPtrAccessChain:
    case SpvOpInBoundsPtrAccessChain: Reach(instruction[2], instruction[3], instruction.subspan(5)); break;
    case SpvOpLoad:
    case SpvOpCopyObject:
    case SpvOpSampledImage:
    case SpvOpImage:
    case SpvOpImageTexelPointer: Derive(instruction[2], instruction[3]); break;
    case SpvOpCopyMemory:
    case SpvOpCopyMemorySized:
        Touch(instruction[2]);
        Touch(instruction[1]).isWritten = true;
        break;
    case SpvOpStore:
    case SpvOpAtomicStore:
    case SpvOpImageWrite: Touch(instruction[1]).isWritten = true; break;
    case SpvOpArrayLength: Touch(instruction[3]).isMeasured = true; break;
    case SpvOpKill: m_discards = true; break;
    case SpvOpFunctionCall: WalkFunction(instruction[3], instruction.subspan(4)); break;
    default: break;
    }
}

void SpirvUsage::Derive(uint32_t result, uint32_t from)
{
    // Marks all members if `from` is a whole block, which is why the result needs no entry in
    // m_wholeBlocks.
    Touch(from);
    m_origins[result] = m_origins[from];
}

// An access chain: the built-ins of a block are used member by member, where the member is known.
void SpirvUsage::Reach(uint32_t result, uint32_t base, Instruction indices)
{
    Touch(base, false);
    const uint32_t origin = m_origins[result] = m_origins[base];
    const auto whole = m_wholeBlocks.find(base);
    const auto block = m_blocks.find(origin);
    if (whole == m_wholeBlocks.end() || block == m_blocks.end()) return;
    // With one array left, a single index still gives a whole block, with 0 arrays left. With two
    // indices, the second, indices[1], picks the member.
    if (indices.size() <= whole->second) {
        m_wholeBlocks[result] = whole->second - indices.size();
        return;
    }
    const auto member = m_constantValues.find(indices[whole->second]);
    // An index without a known value could be any member, so all count as used.
    for (const auto& [index, builtIn] : block->second.members)
        if (member == m_constantValues.end() || member->second == index) UseBuiltIn(origin, builtIn);
}

void SpirvUsage::UseBuiltIn(uint32_t variable, uint32_t builtIn)
{
    m_usedBuiltIns.emplace(builtIn, m_variables.at(variable).storageClass);
}

SpirvUsage::Variable& SpirvUsage::Touch(uint32_t id, bool isWhole)
{
    const uint32_t origin = m_origins[id];
    const auto found = m_variables.find(origin);
    // An id without a known variable gets m_unknown, a scratch record, so that callers can set
    // flags without a check.
    Variable& variable = found != m_variables.end() ? found->second : m_unknown;
    variable.isUsed = true;
    if (const auto builtIn = m_builtInOf.find(origin); builtIn != m_builtInOf.end() && found != m_variables.end())
        UseBuiltIn(origin, builtIn->second);
    if (const auto block = m_blocks.find(origin); isWhole && block != m_blocks.end() && m_wholeBlocks.contains(id)) {
        for (const auto& [index, builtIn] : block->second.members)
            UseBuiltIn(origin, builtIn);
    }
    return variable;
}
