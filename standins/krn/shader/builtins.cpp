// Compute built-ins from the dispatch. Lane l of wave w is the invocation w x lanes + l in LocalInvocationIndex order;
// lanes 4q to 4q + 3 form quad q, so that a later stage can take differences within it.
#include "builtins.h"

namespace shader {

// Each input is first located, as a byte offset and a type, and then worked out lane by lane into
// up to four words. The words start at zero, so components that a scalar built-in leaves alone
// never carry over from another lane.
void FillBuiltins(Wave& wave, uint32_t waveIndex, uint32_t waves, const std::array<uint32_t, 3>& group)
{
    using B = spirv::BuiltIn;
    const ShaderProgram& p = wave.run->program;
    const ShaderDispatch& d = wave.run->dispatch;
    const auto& size = d.localSize;
    for (const ShaderProgram::BuiltinInput& input : p.builtins) {
        const Variable& v = p.variables[p.variableOf[input.variable]];
        uint32_t offset = v.offset, type = v.type;
        // For a member of a block, the natural sizes of the members before it are added up: after
        // members of 16 and 4 bytes, the third starts 20 bytes into the block. ~0u means that the
        // variable itself is the built-in.
        if (input.member != ~0u) {
            const Type& block = p.types[v.type];
            for (uint32_t m = 0; m < input.member; m++)
                offset += p.NaturalSize(block.members[m]);
            type = block.members[input.member];
        }
        // Counts 32-bit words, so a 12-byte vector gets 3; the cap matches the size of `words`.
        const uint32_t components = std::min<uint32_t>(p.NaturalSize(type) / 4, 4);
        ForLanes(wave.full, [&](uint32_t lane) {
            const uint32_t i = wave.firstInvocation + lane;
            // x runs fastest: for a local size of 4 x 2 x 2, invocation 13 is (1, 1, 1), as 1 + 1
            // x 4 + 1 x 8 = 13.
            const std::array<uint32_t, 3> local = {i % size[0], i / size[0] % size[1], i / (size[0] * size[1])};
            uint32_t words[4] = {};
            switch (static_cast<B>(input.builtin)) {
            case B::LocalInvocationId: std::copy(local.begin(), local.end(), words); break;
            case B::WorkgroupId: std::copy(group.begin(), group.end(), words); break;
            case B::GlobalInvocationId:
                for (int k = 0; k < 3; k++)
                    words[k] = group[k] * size[k] + local[k];
                break;
            case B::NumWorkgroups: {
                const std::array<uint32_t, 3>& count = d.numWorkgroups.value_or(d.count);
                std::copy(count.begin(), count.end(), words);
                break;
            }
            case B::WorkgroupSize: std::copy(size.begin(), size.end(), words); break;
            case B::LocalInvocationIndex: words[0] = i; break;
            case B::SubgroupSize: words[0] = wave.lanes; break;
            case B::SubgroupLocalInvocationId: words[0] = lane; break;
            case B::SubgroupId: words[0] = waveIndex; break;
            case B::NumSubgroups: words[0] = waves; break;
            default:
                // Built-ins that do not follow from the dispatch are left to the run's
                // environment; if it does not know one either, Skip carries the name out.
                if (!wave.run->environment.Builtin(input.builtin, i, words))
                    throw Skip{std::string("built-in ") + spirv::BuiltInName(input.builtin)};
                break;
            }
            for (uint32_t c = 0; c < components; c++)
                WriteWord(wave, lane, RootLane, offset + 4 * c, words[c]);
        });
    }
}

void InitialisePrivate(Wave& wave)
{
    const ShaderProgram& p = wave.run->program;
    for (const uint32_t id : p.privateInitialised) {
        const Variable& v = p.variables[p.variableOf[id]];
        std::vector<uint32_t> leaves;
        p.Leaves(v.type, Layout{}, v.offset, leaves);
        // The initialiser's words lie in consecutive slots in the order of the leaves, so leaf i
        // takes its value from slot from + i.
        const uint32_t from = SlotOfId(p, v.initializer);
        for (size_t i = 0; i < leaves.size(); i++)
            ForLanes(wave.full, [&](uint32_t lane) {
                WriteWord(wave, lane, RootLane, leaves[i], wave.Slot(from + uint32_t(i))[lane]);
            });
    }
}

} // namespace shader
