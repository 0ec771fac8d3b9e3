// The module that the code carries: specialization applied, and reduced by the optimizer to what an interpreter runs as
// it stands. The result is valid SPIR-V.
#include "compiler/shader.h"
#include "compiler/spirv_usage.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <spirv-tools/optimizer.hpp>
#include <spirv.h>

namespace {

// The values given for the shader's specialization constants, by SpecId, as words.
std::unordered_map<uint32_t, std::vector<uint32_t>> SpecializedValues(const IrShader& shader,
                                                                      const ZELC_SPECIALIZATION_INFO* info)
{
    std::unordered_map<uint32_t, std::vector<uint32_t>> values;
    if (info == nullptr) return values;
    const uint32_t stage = ZelcStageBit(static_cast<E_ZELC_SHADERTYPE>(shader.type));
    for (const ZELC_SPECIALIZATION_ENTRY& entry : std::span(info->entries, info->entryCount)) {
        // An entry counts only if it covers this stage, selects by id, carries 1 to 8 bytes and
        // names an id that the shader declares. The first such entry for an id wins.
        if ((entry.stageMask & stage) == 0 || entry.keyKind != ZelcSpecializeById || entry.data == nullptr ||
            entry.size == 0 || entry.size > sizeof(uint64_t) || values.contains(entry.constantId) ||
            std::find(shader.specializationIds.begin(), shader.specializationIds.end(), entry.constantId) ==
                shader.specializationIds.end())
            continue;
        // Rounds up to whole words: 1 byte gives one word, 8 bytes give two. Bytes that the entry
        // does not fill stay zero.
        std::vector<uint32_t> words((entry.size + sizeof(uint32_t) - 1) / sizeof(uint32_t));
        std::memcpy(words.data(), entry.data, entry.size);
        values[entry.constantId] = words;
    }
    return values;
}

// Counts from each OpFunction up to, but not including, its OpFunctionEnd, so types, constants and
// decorations do not add to the result.
uint32_t FunctionInstructionCount(std::span<const uint32_t> module)
{
    uint32_t count = 0;
    bool inFunction = false;
    // An instruction that claims zero words ends the walk, which could otherwise never advance.
    for (size_t at = SpirvHeaderWords; at < module.size() && module[at] >> SpvWordCountShift != 0;
         at += module[at] >> SpvWordCountShift) {
        const uint32_t opcode = module[at] & SpvOpCodeMask;
        inFunction = (inFunction || opcode == SpvOpFunction) && opcode != SpvOpFunctionEnd;
        count += inFunction;
    }
    return count;
}

} // namespace

void IrCanonicalise(IrShader& shader, const ZELC_SPECIALIZATION_INFO* info)
{
    std::string complaint;
    spvtools::Optimizer optimizer(SPV_ENV_UNIVERSAL_1_6);
    optimizer.SetMessageConsumer([&](spv_message_level_t level, const char*, const spv_position_t&, const char* text) {
        if (level <= SPV_MSG_ERROR) complaint = text;
    });
    // Values are set before they are frozen, as a frozen constant has no SpecId left to match.
    // OpKill is wrapped before inlining, so that functions holding it can be inlined too;
    // functions left without callers go after that. Ids are compacted last, once the other passes
    // have removed theirs.
    optimizer.RegisterPass(spvtools::CreateSetSpecConstantDefaultValuePass(SpecializedValues(shader, info)))
        .RegisterPass(spvtools::CreateFreezeSpecConstantValuePass())
        .RegisterPass(spvtools::CreateFoldSpecConstantOpAndCompositePass())
        .RegisterPass(spvtools::CreateUnifyConstantPass())
        .RegisterPass(spvtools::CreateStripDebugInfoPass())
        .RegisterPass(spvtools::CreateWrapOpKillPass())
        .RegisterPass(spvtools::CreateInlineExhaustivePass())
        .RegisterPass(spvtools::CreateEliminateDeadFunctionsPass())
        .RegisterPass(spvtools::CreateDeadBranchElimPass())
        .RegisterPass(spvtools::CreateAggressiveDCEPass())
        .RegisterPass(spvtools::CreateCFGCleanupPass())
        .RegisterPass(spvtools::CreateCompactIdsPass());

    // The module came validated, but a blob from a cache may carry another: the optimizer checks it first.
    spvtools::ValidatorOptions validation;
    // Keeps the validator from rejecting a module for the offsets and strides inside its blocks.
    validation.SetSkipBlockLayout(true);
    spvtools::OptimizerOptions options;
    options.set_validator_options(validation);
    std::vector<uint32_t> canonical;
    if (!optimizer.Run(shader.module.data(), shader.module.size(), &canonical, options) || canonical.empty())
        throw IrError{"the module cannot be canonicalised: " + complaint};
    if (canonical.size() > IrMaxCodeWords) throw IrError{"the shader is too large"};
    // Replaced only after the checks above, so a throw leaves the shader as it was.
    shader.module = std::move(canonical);
    // Never below one, even for a module whose functions were not found.
    shader.instructionCount = std::max(FunctionInstructionCount(shader.module), 1u);
}
