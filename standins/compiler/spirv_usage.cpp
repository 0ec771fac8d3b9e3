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
    std::vector<Instruction>* body = nullptr;
    for (auto rest = module.subspan(SpirvHeaderWords); !rest.empty();) {
        const size_t length = rest[0] >> SpvWordCountShift;
        const Instruction instruction = rest.first(length);
        rest = rest.subspan(length);

        switch (OpcodeOf(instruction)) {
        case SpvOpEntryPoint: m_entryPoints.push_back(instruction); break;
        case SpvOpConstant:
            if (length == 4) m_constants.push_back(instruction[3]);
            break;
        case SpvOpVariable:
            m_variables[instruction[2]] = {.pointerType = instruction[1], .storageClass = instruction[3]};
            m_origins[instruction[2]] = instruction[2];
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
        if (text != name) continue;
        if (entryPoint[1] == executionModel) return entryPoint[2];
        isOfAnotherStage = true;
    }
    throw IrError{"entry point \"" + std::string(name) +
                  (isOfAnotherStage ? "\" is of another stage" : "\" not found")};
}

void SpirvUsage::WalkFunction(uint32_t function, Instruction arguments)
{
    // Once for each set of variables that it is called with, which also ends recursion.
    std::vector<uint32_t> call = {function};
    for (const uint32_t argument : arguments)
        call.push_back(m_origins[argument]);
    if (!m_walked.insert(call).second) return;

    size_t parameter = 1;
    for (const Instruction instruction : m_functions.at(function)) {
        if (OpcodeOf(instruction) == SpvOpFunctionParameter)
            m_origins[instruction[2]] = call[parameter++];
        else
            Walk(instruction);
    }
}

void SpirvUsage::Walk(Instruction instruction)
{
    m_instructionCount++;
    const uint32_t opcode = OpcodeOf(instruction);
    if (opcode >= SpvOpImageSampleImplicitLod && opcode <= SpvOpImageRead) Touch(instruction[3]).textureReads++;
    if (opcode >= SpvOpAtomicExchange && opcode <= SpvOpAtomicXor) Touch(instruction[3]).isWritten = true;

    switch (opcode) {
    case SpvOpLoad:
    case SpvOpAccessChain:
    case SpvOpInBoundsAccessChain:
    case SpvOpCopyObject:
    case SpvOpSampledImage:
    case SpvOpImage:
    case SpvOpImageTexelPointer: Derive(instruction[2], instruction[3]); break;
    case SpvOpStore:
    case SpvOpCopyMemory:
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
    Touch(from);
    m_origins[result] = m_origins[from];
}

SpirvUsage::Variable& SpirvUsage::Touch(uint32_t id)
{
    const auto found = m_variables.find(m_origins[id]);
    Variable& variable = found != m_variables.end() ? found->second : m_unknown;
    variable.isUsed = true;
    return variable;
}
