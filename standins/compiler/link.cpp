// Linking: specialization, slots from the bind groups, and the vertex shader of the binning pass.
#include "compiler/shader.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t StageBit(const IrShader& shader) { return ZelcStageBit(static_cast<E_ZELC_SHADERTYPE>(shader.type)); }

// A client that does not know the limit sets none.
uint32_t Limit(const ZELC_CLIENT_INTERFACE& client, uint32_t name)
{
    ZELC_LIMIT_VALUE value{};
    value.asUnsigned = UINT32_MAX;
    if (client.getShaderLimits != nullptr) client.getShaderLimits(client.owner, name, &value);
    return value.asUnsigned;
}

// Mixes each specialized id and its bytes into the identity, so the same module with other values
// gets another identity. Ids without an entry keep their defaults and mix in nothing. The module's
// own constants are left to IrCanonicalise.
void Specialize(IrShader& shader, const ZELC_SPECIALIZATION_INFO* info)
{
    if (info == nullptr) return;
    const std::span entries(info->entries, info->entryCount);
    for (const uint32_t id : shader.specializationIds) {
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const ZELC_SPECIALIZATION_ENTRY& each) {
            return (each.stageMask & StageBit(shader)) != 0 && each.keyKind == ZelcSpecializeById &&
                   each.constantId == id;
        });
        if (entry == entries.end()) continue;

        shader.MixIntoIdentity(id);
        shader.MixIntoIdentity({static_cast<const std::byte*>(entry->data), entry->size});
        // One constant may size several axes, so the loop does not stop at the first match. A
        // value that is not four bytes long leaves the local size alone.
        for (size_t axis = 0; axis < shader.localSize.size(); axis++) {
            if (shader.localSizeIds[axis] == id && entry->size == sizeof(uint32_t))
                std::memcpy(&shader.localSize[axis], entry->data, sizeof(uint32_t));
        }
    }
}

void AssignSlots(IrShader& shader, const ZELC_BIND_GROUP_INFO* info)
{
    const auto elements =
        info != nullptr ? std::span(info->elements, info->elementCount) : std::span<ZELC_BIND_GROUP_ELEMENT>();
    // After this loop each resource has a slot, or linking has failed. The slot is part of the
    // identity because the description made later depends on it.
    for (IrResource& resource : shader.resources) {
        const auto element = std::find_if(elements.begin(), elements.end(), [&](const ZELC_BIND_GROUP_ELEMENT& each) {
            return (each.stageMask & StageBit(shader)) != 0 && each.set == resource.set &&
                   each.binding == resource.binding && each.slotType == resource.slotType && each.descriptorCount != 0;
        });
        if (element == elements.end())
            throw IrError{"unbound resource at set " + std::to_string(resource.set) + ", binding " +
                          std::to_string(resource.binding)};

        resource.slot = element->slot;
        resource.count = std::min(resource.count, element->descriptorCount); // specialization may have shrunk it
        shader.MixIntoIdentity(resource.slot);
    }
}

void CheckLimits(const IrShader& shader, const ZELC_CLIENT_INTERFACE& client)
{
    if (shader.type == ZelcShaderVertex && shader.inputs.size() > Limit(client, ZelcLimitVertexInputs))
        throw IrError{"too many vertex inputs"};
    if (shader.type == ZelcShaderCompute) {
        // Multiplied as doubles, since 65536 * 65536 * 1 would wrap to 0 in 32 bits.
        const double invocations = 1.0 * shader.localSize[0] * shader.localSize[1] * shader.localSize[2];
        if (invocations == 0 || invocations > Limit(client, ZelcLimitWorkgroupInvocations))
            throw IrError{"the local size is out of range"};
    }
    shader.Validate();
}

// Works on its own copy and keeps the inputs, resources and slots of the full shader. The extra
// mix gives the variant an identity of its own.
IrShader BinningVariant(IrShader shader)
{
    shader.Add(IrBinningPass);
    shader.MixIntoIdentity(IrBinningPass);
    shader.outputs.clear();
    shader.clipDistances = shader.cullDistances = 0;
    return shader;
}

} // namespace

IrProgram IrLink(std::span<const ZELC_SRCSHADER_IRSHADER* const> elements, const ZELC_LINKPROGRAM_DATA& data,
                 const ZELC_CLIENT_INTERFACE& client)
{
    IrProgram program;
    uint32_t stages = 0;
    for (const ZELC_SRCSHADER_IRSHADER* element : elements) {
        IrShader shader = IrLoad(IrBlobKind::Shader, element->irShader->blob, element->irShader->blobSize).front();
        if ((stages & StageBit(shader)) != 0) throw IrError{"two shaders for one stage"};
        stages |= StageBit(shader);

        Specialize(shader, data.specialization);
        IrCanonicalise(shader, data.specialization);
        AssignSlots(shader, data.bindGroups);
        CheckLimits(shader, client);
        // Makes the describer add a named constant for the base workgroup.
        if (shader.type == ZelcShaderCompute && (element->state.options2 & ZelcOption2DispatchBase) != 0)
            shader.Add(IrDispatchBase);

        // The fragment shader goes to the front, whatever the order of the elements: vertex then
        // fragment, with binning asked for, gives fragment, vertex, binning variant.
        program.insert(shader.type == ZelcShaderFragment ? program.begin() : program.end(), shader);
        if (shader.type == ZelcShaderVertex && (element->state.options & ZelcOptionBinningVertexShader) != 0)
            program.push_back(BinningVariant(shader));
    }

    // Vertex with or without fragment leaves just the vertex bit here. A fragment shader alone
    // leaves 0 and fails, as does compute together with another stage or an empty list of
    // elements.
    const uint32_t leading = stages & ~ZelcStageBit(ZelcShaderFragment);
    if (leading != ZelcStageBit(ZelcShaderVertex) && stages != ZelcStageBit(ZelcShaderCompute))
        throw IrError{"a program needs a vertex shader, or a compute shader alone"};
    return program;
}
