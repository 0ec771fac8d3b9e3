// SPIR-V to IR, through SPIRV-Cross.
#include "common/int_math.h"
#include "compiler/shader.h"
#include "compiler/spirv_usage.h"

#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include <spirv-tools/libspirv.hpp>
#include <spirv_cross_c.h>

namespace {

constexpr uint32_t Vec4Bytes = 16;
constexpr uint32_t RegisterArrayDwords = 16; // larger arrays live in private memory

// Each row ties a built-in, in one storage class, to the feature that ReadBuiltIns adds when the
// module uses it. The storage class matters because SampleMask is one built-in with two meanings,
// input and output. Rows may repeat on either side: three draw built-ins share IrDrawParameters,
// while GlobalInvocationId has two rows, because it is computed from the workgroup id, the
// workgroup size and the local id.
constexpr struct {
    SpvBuiltIn builtIn;
    SpvStorageClass storage;
    IrFeature feature;
} BuiltIns[] = {
    {SpvBuiltInPosition, SpvStorageClassOutput, IrPosition},
    {SpvBuiltInPointSize, SpvStorageClassOutput, IrPointSize},
    {SpvBuiltInVertexIndex, SpvStorageClassInput, IrVertexIndex},
    {SpvBuiltInInstanceIndex, SpvStorageClassInput, IrInstanceIndex},
    {SpvBuiltInBaseVertex, SpvStorageClassInput, IrDrawParameters},
    {SpvBuiltInBaseInstance, SpvStorageClassInput, IrDrawParameters},
    {SpvBuiltInDrawIndex, SpvStorageClassInput, IrDrawParameters},
    {SpvBuiltInViewIndex, SpvStorageClassInput, IrViewIndex},
    {SpvBuiltInFragCoord, SpvStorageClassInput, IrFragCoord},
    {SpvBuiltInFrontFacing, SpvStorageClassInput, IrFrontFacing},
    {SpvBuiltInPointCoord, SpvStorageClassInput, IrPointCoord},
    {SpvBuiltInSampleId, SpvStorageClassInput, IrSampleId},
    {SpvBuiltInSamplePosition, SpvStorageClassInput, IrSamplePosition},
    {SpvBuiltInSampleMask, SpvStorageClassInput, IrSampleMaskIn},
    {SpvBuiltInSampleMask, SpvStorageClassOutput, IrSampleMaskOut},
    {SpvBuiltInFragDepth, SpvStorageClassOutput, IrFragDepth},
    {SpvBuiltInLocalInvocationId, SpvStorageClassInput, IrLocalId},
    {SpvBuiltInLocalInvocationIndex, SpvStorageClassInput, IrLocalId},
    {SpvBuiltInGlobalInvocationId, SpvStorageClassInput, IrLocalId},
    {SpvBuiltInGlobalInvocationId, SpvStorageClassInput, IrWorkgroupId},
    {SpvBuiltInWorkgroupId, SpvStorageClassInput, IrWorkgroupId},
    {SpvBuiltInNumWorkgroups, SpvStorageClassInput, IrWorkgroupCount},
};

// Throws for stages other than these three. The Reflector's initializers call it after WordsOf, so
// a malformed module is reported as such before its stage is looked at.
SpvExecutionModel ExecutionModelOf(E_ZELC_SHADERTYPE type)
{
    switch (type) {
    case ZelcShaderVertex: return SpvExecutionModelVertex;
    case ZelcShaderFragment: return SpvExecutionModelFragment;
    case ZelcShaderCompute: return SpvExecutionModelGLCompute;
    default: throw IrError{"unsupported stage"};
    }
}

// Shader compilers of a few years ago declare the capability to sample an image where the one to read and write it is
// needed. The GPU reads and writes storage images of each of these kinds, so such a module is taken as if it had
// declared the right one. Rectangle images are not among them: the device has none.
constexpr struct {
    uint32_t dim; // SpvDim
    // When set, the row applies just to images whose Arrayed operand is not 0, so a plain cube
    // image does not match the cube array row.
    bool onlyArrays;
    uint32_t sampling; // SpvCapability: what such a compiler declares
    uint32_t access;   // and what the access needs
} StorageImageCapabilities[] = {
    {SpvDimBuffer, false, SpvCapabilitySampledBuffer, SpvCapabilityImageBuffer},
    {SpvDim1D, false, SpvCapabilitySampled1D, SpvCapabilityImage1D},
    {SpvDimCube, true, SpvCapabilitySampledCubeArray, SpvCapabilityImageCubeArray},
};

// The GPUs of generation 4 on gather with offsets, and their devices report shaderImageGatherExtended.
constexpr uint32_t FirstGenerationCodeGatheringWithOffsets = 2;

// The grammar of a few years ago gave a gather's Offset and ConstOffsets operands no capability, and the compilers of
// that time declared none. Where the GPU gathers with offsets, such a module is taken as if it had declared
// ImageGatherExtended.
bool GathersWithOffsets(std::span<const uint32_t> instruction)
{
    // Word 0 holds the opcode and length, then come result type, result id, sampled image,
    // coordinate, and component or depth reference in words 1 to 5. The optional operand mask is
    // therefore word 6, and an instruction of 6 words has none; the size test must come before the
    // read.
    constexpr size_t OperandsWord = 6; // after the coordinate and the component or the depth reference
    constexpr uint32_t Offsets = SpvImageOperandsOffsetMask | SpvImageOperandsConstOffsetsMask;
    const uint32_t opcode = instruction[0] & SpvOpCodeMask;
    return IsAnyOf(opcode, SpvOpImageGather, SpvOpImageDrefGather, SpvOpImageSparseGather,
                   SpvOpImageSparseDrefGather) &&
           instruction.size() > OperandsWord && (instruction[OperandsWord] & Offsets) != 0;
}

// The module with the capabilities above that it should have declared, or nothing when it lacks none of them or cannot
// be read that far. The module has not been validated yet.
std::vector<uint32_t> WithMissingCapabilities(std::span<const uint32_t> words, const ZELC_CLIENT_INTERFACE& client)
{
    // Words of an OpTypeImage, and the Sampled operand of an image that is read and written, not sampled.
    constexpr size_t DimWord = 3, ArrayedWord = 5, SampledWord = 7, ImageTypeWords = 9;
    constexpr uint32_t StorageImage = 2;
    if (words.size() <= SpirvHeaderWords) return {};

    // One walk is enough to fill both sets: SPIR-V puts its capability declarations ahead of its
    // types, so `declared` is complete when the first OpTypeImage is compared with the table.
    std::set<uint32_t> declared;
    std::set<uint32_t> needed;
    for (auto rest = words.subspan(SpirvHeaderWords); !rest.empty();) {
        const size_t length = rest[0] >> SpvWordCountShift;
        // A length of 0 would keep the loop on the same word for good, and one past the end would
        // make the subspan invalid. The validator has not accepted these words yet, so both can
        // occur.
        if (length == 0 || length > rest.size()) return {};
        const std::span<const uint32_t> instruction = rest.first(length);
        rest = rest.subspan(length);

        const uint32_t opcode = instruction[0] & SpvOpCodeMask;
        if (opcode == SpvOpCapability && length == 2) declared.insert(instruction[1]);
        if (GathersWithOffsets(instruction) && client.generationCode >= FirstGenerationCodeGatheringWithOffsets)
            needed.insert(SpvCapabilityImageGatherExtended);
        // The format is word 8, so a complete OpTypeImage has at least 9 words; this also keeps
        // the reads of words 3, 5 and 7 in range.
        if (opcode != SpvOpTypeImage || length < ImageTypeWords || instruction[SampledWord] != StorageImage) continue;
        for (const auto& [dim, onlyArrays, sampling, access] : StorageImageCapabilities) {
            if (instruction[DimWord] == dim && (!onlyArrays || instruction[ArrayedWord] != 0) &&
                declared.contains(sampling))
                needed.insert(access);
        }
    }

    std::vector<uint32_t> amended(words.begin(), words.begin() + SpirvHeaderWords);
    for (const uint32_t capability : needed) {
        // Capabilities have to stand first in a module, so the additions go directly behind the
        // header. Each is a two-word instruction: the length 2 in the upper half of the first word
        // with the opcode in the lower half, then the capability. A capability that the module
        // already declares is not repeated.
        if (!declared.contains(capability))
            amended.insert(amended.end(), {uint32_t{2} << SpvWordCountShift | SpvOpCapability, capability});
    }
    // Nothing was added, so the caller gets an empty vector and keeps its own words and the
    // complaint about them.
    if (amended.size() == SpirvHeaderWords) return {};
    amended.insert(amended.end(), words.begin() + SpirvHeaderWords, words.end());
    return amended;
}

// The type declarations that must be unique: aggregates and pointers may be declared twice.
bool MustBeUnique(uint32_t opcode)
{
    // Relies on the opcodes of the type declarations being consecutive from OpTypeVoid to
    // OpTypePipe; the four exceptions lie inside that range.
    return opcode >= SpvOpTypeVoid && opcode <= SpvOpTypePipe &&
           !IsAnyOf(opcode, SpvOpTypeArray, SpvOpTypeRuntimeArray, SpvOpTypeStruct, SpvOpTypePointer);
}

// The validators of a few years ago let a module declare a scalar, vector or other non-aggregate type twice, and real
// compilers take such modules. Each later copy is dropped and its uses renamed to the first; nothing else changes, so
// the module keeps every other fault of its own. Nothing, when the module cannot be parsed.
std::vector<uint32_t> WithoutDuplicateTypes(std::span<const uint32_t> words)
{
    struct Parsed {
        std::vector<uint32_t> words;
        // Positions in `words`, not the ids themselves, so that a rename can write the new id in
        // place.
        std::vector<size_t> ids; // the words that name an id, but the result
        uint32_t opcode = 0;
        uint32_t result = 0;
    };
    std::vector<Parsed> instructions;
    const auto onInstruction = [](void* user, const spv_parsed_instruction_t* parsed) {
        Parsed& instruction = static_cast<std::vector<Parsed>*>(user)->emplace_back(
            Parsed{{parsed->words, parsed->words + parsed->num_words}, {}, parsed->opcode, parsed->result_id});
        for (const spv_parsed_operand_t& operand : std::span(parsed->operands, parsed->num_operands)) {
            // The result id has an operand type of its own and is left out here. Ids can also
            // stand as scopes and memory semantics, and those must follow a rename like the
            // others. Literals are excluded, since a number that happens to equal a renamed id
            // must stay as it is.
            if (IsAnyOf(operand.type, SPV_OPERAND_TYPE_ID, SPV_OPERAND_TYPE_TYPE_ID,
                        SPV_OPERAND_TYPE_MEMORY_SEMANTICS_ID, SPV_OPERAND_TYPE_SCOPE_ID)) {
                for (size_t word = operand.offset; word < operand.offset + operand.num_words; word++)
                    instruction.ids.push_back(word);
            }
        }
        return SPV_SUCCESS;
    };
    const std::unique_ptr<spv_context_t, decltype(&spvContextDestroy)> parser(spvContextCreate(SPV_ENV_UNIVERSAL_1_6),
                                                                              spvContextDestroy);
    if (spvBinaryParse(parser.get(), &instructions, words.data(), words.size(), nullptr, onInstruction, nullptr) !=
        SPV_SUCCESS)
        return {};

    // Types name only types declared before them, so one pass in order finds every copy.
    std::map<uint32_t, uint32_t> renamed; // a copy: the first declaration
    // Keyed by the declaration's words without its result id, after renaming. Say %2 and %5 are
    // both the same float type, %3 is a vector of four %2 and %6 a vector of four %5. Then %5 is
    // renamed to %2, which makes the declaration of %6 equal to that of %3, so %6 is renamed to
    // %3.
    std::map<std::vector<uint32_t>, uint32_t> firsts;
    const auto rename = [&](Parsed& instruction) {
        for (const size_t word : instruction.ids) {
            if (const auto first = renamed.find(instruction.words[word]); first != renamed.end())
                instruction.words[word] = first->second;
        }
    };
    for (Parsed& instruction : instructions) {
        if (!MustBeUnique(instruction.opcode)) continue;
        rename(instruction);
        std::vector<uint32_t> declaration = instruction.words;
        // Word 1 of a type declaration is its result id, the one word in which two copies are
        // bound to differ. Word 0 stays in the key and keeps different opcodes and lengths apart.
        declaration.erase(declaration.begin() + 1); // the result id
        if (const auto [first, isFirst] = firsts.emplace(declaration, instruction.result); !isFirst)
            renamed[instruction.result] = first->second;
    }

    // The header is kept as it is. Its id bound is an upper limit, so it still holds when some ids
    // below it are gone.
    std::vector<uint32_t> merged(words.begin(), words.begin() + SpirvHeaderWords);
    // A second pass is needed because names and decorations come before the types they refer to,
    // when `renamed` was not yet complete. Renaming a type declaration again changes nothing: the
    // ids in `renamed` map straight to a kept declaration, which is itself never renamed.
    for (Parsed& instruction : instructions) {
        if (renamed.contains(instruction.result) && MustBeUnique(instruction.opcode)) continue;
        rename(instruction);
        merged.insert(merged.end(), instruction.words.begin(), instruction.words.end());
    }
    return merged;
}

// The validator's complaint, or nothing.
std::optional<std::string> ComplaintAbout(std::span<const uint32_t> words)
{
    std::string complaint;
    spvtools::SpirvTools tools(SPV_ENV_UNIVERSAL_1_6);
    // Each message overwrites the one before, so the last one is what gets reported.
    tools.SetMessageConsumer(
        [&](spv_message_level_t, const char*, const spv_position_t&, const char* message) { complaint = message; });
    spvtools::ValidatorOptions options;
    // Block layout rules are skipped, so offsets and strides that break them do not make a module
    // fail here. With friendly names off, complaints name ids by their numbers.
    options.SetSkipBlockLayout(true);
    options.SetFriendlyNames(false);
    // The validator's result decides, not whether a message arrived: a valid module that drew a
    // warning gives nullopt, and a failure without any message gives an empty string, which still
    // counts as a complaint.
    if (tools.Validate(words.data(), words.size(), options)) return std::nullopt;
    return complaint;
}

// Reflection follows a module's ids and types unchecked, so it must see none that is broken. Only the rules of the
// language are applied: those that Vulkan adds are the validation layers' business. Gives the module to reflect: the
// one that came, or, when only that makes it valid, its copy with the amendments above.
std::vector<uint32_t> Validate(std::vector<uint32_t> words, const ZELC_CLIENT_INTERFACE& client)
{
    // Reads the first word unchecked, so `words` must not be empty; WordsOf sees to that. A module
    // in the other byte order fails here too, which matters because the walks above take the words
    // in the host's order.
    if (words[0] != SpvMagicNumber) throw IrError{"malformed SPIR-V: no header"};
    std::optional<std::string> complaint = ComplaintAbout(words);
    // A module that is valid as it came returns untouched and never goes through the amendments.
    if (!complaint) return words;
    // Then the fault to report is what the amendments leave.
    if (std::vector<uint32_t> amended = WithMissingCapabilities(words, client); !amended.empty()) {
        words = std::move(amended);
        complaint = ComplaintAbout(words);
    }
    // This works on the words as amended so far, so a module that has both faults can be mended in
    // both. It depends on the validator's wording: if that text changed, the merge would no longer
    // be tried and such modules would be refused.
    if (complaint && complaint->find("Duplicate non-aggregate type declarations") != std::string::npos) {
        if (std::vector<uint32_t> merged = WithoutDuplicateTypes(words); !merged.empty()) {
            words = std::move(merged);
            complaint = ComplaintAbout(words);
        }
    }
    if (complaint) throw IrError{"malformed SPIR-V: " + *complaint};
    return words;
}

std::vector<uint32_t> WordsOf(const ZELC_SRCSHADER& source, const ZELC_CLIENT_INTERFACE& client)
{
    // One byte beyond the last whole word is tolerated and dropped by the division below: 21 bytes
    // give 5 words, while 22 are refused. The lower bound guarantees the one word that Validate
    // reads first.
    if (source.code == nullptr || source.codeSize < sizeof(uint32_t) || source.codeSize % sizeof(uint32_t) > 1)
        throw IrError{"malformed SPIR-V: bad size"};
    std::vector<uint32_t> words(source.codeSize / sizeof(uint32_t));
    // Copied bytewise, so the caller's code needs no particular alignment, and the amendments work
    // on a copy of their own.
    std::memcpy(words.data(), source.code, words.size() * sizeof(uint32_t));
    return Validate(std::move(words), client);
}

// The decorations that a block's members inherit, or override.
struct Qualifiers {
    uint32_t location = 0;
    uint32_t component = 0;
    bool isFlat = false;
    bool isHalf = false;
    bool isLinear = false;
    bool isCentroid = false;
    bool isSample = false;

    // The same rules serve variables and block members; the two callables hide which of the two is
    // asked. Location and component are replaced when the decoration is present. The flags are
    // only ever added to, so a member keeps those of its block and cannot clear them.
    template <typename Has, typename Get>
    void Apply(Has has, Get get)
    {
        if (has(SpvDecorationLocation)) location = get(SpvDecorationLocation);
        if (has(SpvDecorationComponent)) component = get(SpvDecorationComponent);
        isFlat |= has(SpvDecorationFlat);
        isHalf |= has(SpvDecorationRelaxedPrecision);
        isLinear |= has(SpvDecorationNoPerspective);
        isCentroid |= has(SpvDecorationCentroid);
        isSample |= has(SpvDecorationSample);
    }

    uint32_t Interpolator() const
    {
        // Sample wins over centroid, and centroid over center. `isLinear` adds 1, so in the
        // enumeration each linear mode must come directly after its perspective counterpart.
        return (isSample     ? ZelcSamplePerspective
                : isCentroid ? ZelcCentroidPerspective
                             : ZelcCenterPerspective) +
               isLinear;
    }
};

// What Place gathers over the variables of one direction: the varyings by location, and one bit in
// `interpolators` for each interpolation mode met. The map lets variables that share a location
// meet in one entry and hands them back in ascending order.
struct Interface {
    std::map<uint32_t, IrVarying> varyings;
    uint32_t interpolators = 0;
};

// Turns one entry point into an IrShader. The constructor validates the words and sets up two
// views of them: SpirvUsage, which tells what the code uses, and the SPIRV-Cross compiler, which
// tells types, decorations and layouts. Run then fills `m_shader` from both. An object is meant
// for a single Run, because the readers append to `m_shader` and add to its sums.
class Reflector {
public:
    Reflector(const ZELC_SRCSHADER& source, const ZELC_CLIENT_INTERFACE& client);

    IrShader Run();

private:
    void Check(spvc_result result) const;
    spvc_type Type(spvc_type_id id) const { return spvc_compiler_get_type_handle(m_compiler, id); }
    uint32_t Decoration(SpvId id, SpvDecoration which) const
    {
        return spvc_compiler_get_decoration(m_compiler, id, which);
    }
    std::span<const spvc_reflected_resource> Resources(spvc_resource_type type) const;
    uint32_t ConstantValue(spvc_constant_id id, uint32_t row = 0) const;
    uint32_t ElementCount(spvc_type type) const;
    uint32_t DwordCount(spvc_type type) const;
    IrWindow ActiveWindow(const spvc_reflected_resource& buffer) const;

    void ReadBuiltIns();
    uint32_t DistanceCount(SpvBuiltIn builtIn) const;
    std::vector<IrVarying> ReadInterface(spvc_resource_type direction);
    uint32_t Place(Interface& interface, spvc_type type, Qualifiers qualifiers) const;
    uint32_t PlaceMembers(Interface& interface, spvc_type type, Qualifiers qualifiers) const;
    void ReadResources();
    IrResource& AddResource(const spvc_reflected_resource& variable, MRK_BindlessSlotType slotType);
    void ReadRuntimeArray(const spvc_reflected_resource& buffer, IrResource& resource) const;
    void ReadMemorySizes();
    void ReadSpecialization();
    void ReadLocalSize();

    // A reference, so the source and its entry point name must outlive the Reflector; Run reads
    // both again.
    const ZELC_SRCSHADER& m_source;
    // Must be declared before `m_usage`, whose initializer reads these words; members are
    // initialized in the order of declaration.
    const std::vector<uint32_t> m_words;
    const SpirvUsage m_usage;
    // Owns all that the SPIRV-Cross C interface hands out, including the compiler, the resources,
    // and the lists and type handles got from them. None of those is freed on its own, and none
    // may be used after this.
    std::unique_ptr<spvc_context_s, decltype(&spvc_context_destroy)> m_context{nullptr, spvc_context_destroy};
    spvc_compiler m_compiler = nullptr;
    spvc_resources m_resources = nullptr;
    IrShader m_shader;
};

Reflector::Reflector(const ZELC_SRCSHADER& source, const ZELC_CLIENT_INTERFACE& client)
    : m_source(source), m_words(WordsOf(source, client)),
      m_usage(m_words, source.entryName, ExecutionModelOf(source.type))
{
    spvc_context context = nullptr;
    // Without a context there is no error string to ask for, so Check cannot be used yet.
    if (spvc_context_create(&context) != SPVC_SUCCESS) throw std::bad_alloc();
    m_context.reset(context);

    spvc_parsed_ir module = nullptr;
    spvc_set used = nullptr;
    Check(spvc_context_parse_spirv(context, m_words.data(), m_words.size(), &module));
    Check(spvc_context_create_compiler(context, SPVC_BACKEND_NONE, module, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                       &m_compiler));
    // Has to come before the active variables are asked for, since those are determined for the
    // entry point that is set. The resource lists made from them then leave out what this entry
    // point does not reach.
    Check(spvc_compiler_set_entry_point(m_compiler, source.entryName, ExecutionModelOf(source.type)));
    Check(spvc_compiler_get_active_interface_variables(m_compiler, &used));
    Check(spvc_compiler_create_shader_resources_for_active_variables(m_compiler, &m_resources, used));
}

IrShader Reflector::Run()
{
    m_shader.type = m_source.type;
    // The identity covers the words as amended, the entry point's name and the stage, so that two
    // entry points of one module are told apart.
    m_shader.MixIntoIdentity(std::as_bytes(std::span(m_words)));
    m_shader.MixIntoIdentity(std::as_bytes(std::span(std::string_view(m_source.entryName))));
    m_shader.MixIntoIdentity(m_source.type);
    m_shader.instructionCount = std::min(m_usage.InstructionCount(), IrMaxCodeWords);
    m_shader.module = m_words;
    const std::string_view name(m_source.entryName);
    // The name is stored in words with at least one zero byte at its end, hence >= and not >.
    // "main" has 4 bytes and takes 4 / 4 + 1 = 2 words, the second of them all zero.
    if (name.size() >= IrMaxEntryNameWords * sizeof(uint32_t)) throw IrError{"the entry point's name is too long"};
    m_shader.entryName.resize(name.size() / sizeof(uint32_t) + 1);
    std::memcpy(m_shader.entryName.data(), name.data(), name.size());
    m_shader.immediates = m_usage.Constants();
    // Constants beyond the limit are dropped without an error.
    m_shader.immediates.resize(std::min<size_t>(m_shader.immediates.size(), IrMaxImmediates));

    ReadBuiltIns();
    m_shader.inputs = ReadInterface(SPVC_RESOURCE_TYPE_STAGE_INPUT);
    m_shader.outputs = ReadInterface(SPVC_RESOURCE_TYPE_STAGE_OUTPUT);
    ReadResources();
    ReadMemorySizes();
    ReadSpecialization();
    if (m_source.type == ZelcShaderCompute) ReadLocalSize();
    // Comes last, since it checks the shader that the readers above have filled.
    m_shader.Validate();
    return m_shader;
}

void Reflector::Check(spvc_result result) const
{
    if (result != SPVC_SUCCESS)
        throw IrError{std::string("the module cannot be reflected: ") +
                      spvc_context_get_last_error_string(m_context.get())};
}

std::span<const spvc_reflected_resource> Reflector::Resources(spvc_resource_type type) const
{
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    Check(spvc_resources_get_resource_list_for_type(m_resources, type, &list, &count));
    return {list, count};
}

// Specialization constants give their defaults, and expressions over them 1.
uint32_t Reflector::ConstantValue(spvc_constant_id id, uint32_t row) const
{
    const spvc_constant constant = spvc_compiler_get_constant_handle(m_compiler, id);
    return constant != nullptr ? spvc_constant_get_scalar_u32(constant, 0, row) : 1;
}

uint32_t Reflector::ElementCount(spvc_type type) const
{
    if (type == nullptr) throw IrError{"malformed SPIR-V: a type is missing"};
    uint32_t count = 1;
    for (uint32_t i = 0; i < spvc_type_get_num_array_dimensions(type); i++) {
        const uint32_t size = spvc_type_get_array_dimension(type, i);
        // A dimension that is not literal holds the id of a constant, not a size. A runtime array
        // has the size 0, which the lower bound turns into 1 so that the product is not wiped out:
        // float[3][4] gives 12, an unsized array 1, and a type that is no array 1 as well.
        count *= std::max(spvc_type_array_dimension_is_literal(type, i) ? size : ConstantValue(size), 1u);
    }
    return count;
}

uint32_t Reflector::DwordCount(spvc_type type) const
{
    const uint32_t elements = ElementCount(type);
    // Counts components without any padding, each rounded up to whole dwords: an array of four
    // vec3 takes 4 * 3 = 12, a double 2 and a 16-bit value 1. Structures add up their members
    // through recursion.
    if (spvc_type_get_basetype(type) != SPVC_BASETYPE_STRUCT)
        return elements * spvc_type_get_vector_size(type) * spvc_type_get_columns(type) *
               DivRoundUp(spvc_type_get_bit_width(type), 32);
    uint32_t dwords = 0;
    for (uint32_t i = 0; i < spvc_type_get_num_member_types(type); i++)
        dwords += DwordCount(Type(spvc_type_get_member_type(type, i)));
    return elements * dwords;
}

IrWindow Reflector::ActiveWindow(const spvc_reflected_resource& buffer) const
{
    const spvc_buffer_range* ranges = nullptr;
    size_t count = 0;
    Check(spvc_compiler_get_active_buffer_ranges(m_compiler, buffer.id, &ranges, &count));
    if (count == 0) { // used, but by no member: it is loaded whole
        size_t size = 0;
        Check(spvc_compiler_get_declared_struct_size(m_compiler, Type(buffer.base_type_id), &size));
        return {0, Low32(DivRoundUp(size, Vec4Bytes))};
    }

    uint32_t start = UINT32_MAX;
    uint32_t end = 0;
    // Offsets are rounded down and ends up to whole vec4s, and gaps between the ranges are
    // included. With 8 bytes at offset 20 and 16 bytes at 64, start becomes 1 and end 5, so the
    // window is {1, 4}.
    for (const spvc_buffer_range& range : std::span(ranges, count)) {
        start = std::min<uint32_t>(start, range.offset / Vec4Bytes);
        end = std::max<uint32_t>(end, DivRoundUp(range.offset + range.range, Vec4Bytes));
    }
    return {start, end - start};
}

// The built-ins in use come from the module's own walk: reflection's walk throws on some valid modules.
void Reflector::ReadBuiltIns()
{
    for (const auto& [builtIn, storage, feature] : BuiltIns)
        if (m_usage.UsesBuiltIn(builtIn, storage)) m_shader.Add(feature);
    m_shader.clipDistances = DistanceCount(SpvBuiltInClipDistance);
    m_shader.cullDistances = DistanceCount(SpvBuiltInCullDistance);

    const SpvExecutionMode* modes = nullptr;
    size_t count = 0;
    Check(spvc_compiler_get_execution_modes(m_compiler, &modes, &count));
    if (std::count(modes, modes + count, SpvExecutionModeEarlyFragmentTests) != 0) m_shader.Add(IrEarlyTests);
    if (m_usage.Discards()) m_shader.Add(IrDiscard);
}

uint32_t Reflector::DistanceCount(SpvBuiltIn builtIn) const
{
    // A vertex shader's output block may declare the distances without the code using them, so use
    // is tested before the declared array's length is taken as the count.
    if (!m_usage.UsesBuiltIn(builtIn, SpvStorageClassOutput)) return 0;
    const spvc_reflected_builtin_resource* list = nullptr;
    size_t count = 0;
    Check(spvc_resources_get_builtin_resource_list_for_type(m_resources, SPVC_BUILTIN_RESOURCE_TYPE_STAGE_OUTPUT, &list,
                                                            &count));
    for (const spvc_reflected_builtin_resource& output : std::span(list, count))
        if (output.builtin == builtIn) return ElementCount(Type(output.value_type_id));
    return 0;
}

std::vector<IrVarying> Reflector::ReadInterface(spvc_resource_type direction)
{
    Interface interface;
    for (const spvc_reflected_resource& variable : Resources(direction)) {
        Qualifiers qualifiers;
        qualifiers.Apply(
            [&](SpvDecoration which) { return spvc_compiler_has_decoration(m_compiler, variable.id, which) != 0; },
            [&](SpvDecoration which) { return Decoration(variable.id, which); });
        // The location returned is of no use here, since each variable starts from its own
        // decorations.
        Place(interface, Type(variable.type_id), qualifiers);
    }
    // Place gathers the modes for any direction, but just those of a fragment shader's inputs are
    // kept.
    if (m_source.type == ZelcShaderFragment && direction == SPVC_RESOURCE_TYPE_STAGE_INPUT)
        m_shader.interpolators = interface.interpolators;

    std::vector<IrVarying> varyings;
    for (const auto& [location, varying] : interface.varyings)
        varyings.push_back(varying);
    return varyings;
}

// Gives the location after the last one that the type takes.
uint32_t Reflector::Place(Interface& interface, spvc_type type, Qualifiers qualifiers) const
{
    const uint32_t elements = ElementCount(type);
    // Bounds the loops below, and keeps the shift of the component mask within one location's four
    // bits for the first component.
    if (elements > IrMaxLocations || qualifiers.component > 3) throw IrError{"a location is out of range"};
    if (spvc_type_get_basetype(type) == SPVC_BASETYPE_STRUCT) {
        // Each element of an array of structures starts at the location after the one before it.
        for (uint32_t i = 0; i < elements; i++)
            qualifiers.location = PlaceMembers(interface, type, qualifiers);
        return qualifiers.location;
    }

    // Flat values are not interpolated, so they ask for no interpolation mode.
    if (!qualifiers.isFlat) interface.interpolators |= Bit(qualifiers.Interpolator());
    const uint32_t components = spvc_type_get_vector_size(type) * DivRoundUp(spvc_type_get_bit_width(type), 32);
    for (uint32_t column = 0; column < elements * spvc_type_get_columns(type); column++) {
        // A vector of 64-bit values may run on into the next location.
        for (uint32_t mask = LowBits(std::min(components, 8u)) << qualifiers.component; mask != 0; mask >>= 4) {
            IrVarying& varying = interface.varyings[qualifiers.location];
            varying = {qualifiers.location++, varying.componentMask | (mask & 0xf), qualifiers.isFlat,
                       qualifiers.isHalf};
        }
    }
    return qualifiers.location;
}

uint32_t Reflector::PlaceMembers(Interface& interface, spvc_type type, Qualifiers qualifiers) const
{
    // Member decorations belong to the structure itself, so they are looked up by the base type's
    // id, not by that of an array of it.
    const spvc_type_id block = spvc_type_get_base_type_id(type);
    for (uint32_t i = 0; i < spvc_type_get_num_member_types(type); i++) {
        // A fresh copy for each member keeps its flags from reaching the next one; just the
        // location is carried on. In a block at location 2 with a vec4 and then a mat4, the vec4
        // takes 2, the matrix 3 to 6, and 7 is returned. A member with a location of its own moves
        // the ones after it too.
        Qualifiers member = qualifiers;
        member.Apply(
            [&](SpvDecoration which) { return spvc_compiler_has_member_decoration(m_compiler, block, i, which) != 0; },
            [&](SpvDecoration which) { return spvc_compiler_get_member_decoration(m_compiler, block, i, which); });
        qualifiers.location = Place(interface, Type(spvc_type_get_member_type(type, i)), member);
    }
    return qualifiers.location;
}

void Reflector::ReadResources()
{
    for (const auto& block : Resources(SPVC_RESOURCE_TYPE_PUSH_CONSTANT))
        m_shader.pushConstants = ActiveWindow(block);
    for (const auto& buffer : Resources(SPVC_RESOURCE_TYPE_UNIFORM_BUFFER)) {
        IrResource& resource = AddResource(buffer, ZelcSlotUniformBuffer);
        // The buffers of an array are chosen at run time, so nothing of them can be loaded ahead.
        if (spvc_type_get_num_array_dimensions(Type(buffer.type_id)) == 0) resource.window = ActiveWindow(buffer);
        // Limits the size alone; the start stays where the first use is.
        resource.window.size = std::min(resource.window.size, IrMaxWindow);
    }
    for (const auto& image : Resources(SPVC_RESOURCE_TYPE_SAMPLED_IMAGE)) {
        // A combined image gives two resources with the same set and binding, one for the texture
        // and one for the sampler. Texel buffers are read without a sampler and give just the
        // first.
        AddResource(image, ZelcSlotTexture);
        if (spvc_type_get_image_dimension(Type(image.type_id)) != SpvDimBuffer) AddResource(image, ZelcSlotSampler);
    }
    for (const auto& image : Resources(SPVC_RESOURCE_TYPE_SEPARATE_IMAGE))
        AddResource(image, ZelcSlotTexture);
    for (const auto& sampler : Resources(SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS))
        AddResource(sampler, ZelcSlotSampler);
    for (const auto& input : Resources(SPVC_RESOURCE_TYPE_SUBPASS_INPUT))
        AddResource(input, ZelcSlotTexture).attachmentIndex = Decoration(input.id, SpvDecorationInputAttachmentIndex);
    for (const auto& image : Resources(SPVC_RESOURCE_TYPE_STORAGE_IMAGE))
        AddResource(image, ZelcSlotStorage);
    for (const auto& buffer : Resources(SPVC_RESOURCE_TYPE_STORAGE_BUFFER))
        ReadRuntimeArray(buffer, AddResource(buffer, ZelcSlotStorage));
}

// The reference returned points into `m_shader.resources`, so finish with it before adding another
// resource, as the calls above do. A variable that the usage walk does not know makes at() throw,
// which IrReflect turns into an IrError.
IrResource& Reflector::AddResource(const spvc_reflected_resource& variable, MRK_BindlessSlotType slotType)
{
    const SpirvUsage::Variable& usage = m_usage.Variables().at(variable.id);
    return m_shader.resources.emplace_back(IrResource{.slotType = slotType,
                                                      .set = Decoration(variable.id, SpvDecorationDescriptorSet),
                                                      .binding = Decoration(variable.id, SpvDecorationBinding),
                                                      .count = ElementCount(Type(variable.type_id)),
                                                      .useCount = usage.textureReads,
                                                      .isWritten = usage.isWritten});
}

void Reflector::ReadRuntimeArray(const spvc_reflected_resource& buffer, IrResource& resource) const
{
    if (!m_usage.Variables().at(buffer.id).isMeasured) return;
    const spvc_type block = Type(buffer.base_type_id);
    // A block's runtime array is its last member, so its offset and stride are those of the member
    // at count - 1. For a buffer that is not measured, both keep their defaults.
    const uint32_t last = spvc_type_get_num_member_types(block) - 1;
    Check(spvc_compiler_type_struct_member_offset(m_compiler, block, last, &resource.arrayOffset));
    Check(spvc_compiler_type_struct_member_array_stride(m_compiler, block, last, &resource.arrayStride));
}

void Reflector::ReadMemorySizes()
{
    for (const auto& [id, variable] : m_usage.Variables()) {
        if (!variable.isUsed) continue;
        if (variable.storageClass == SpvStorageClassWorkgroup) {
            m_shader.sharedBytes += DwordCount(Type(variable.pointerType)) * sizeof(uint32_t);
        } else if (IsAnyOf(variable.storageClass, SpvStorageClassFunction, SpvStorageClassPrivate)) {
            // Limited before it is added and again after, so the running sum cannot wrap. A
            // variable of 16 dwords, such as one mat4, adds nothing, while a float[17] adds 17.
            const uint32_t dwords = std::min(DwordCount(Type(variable.pointerType)), IrMaxPrivateDwords);
            if (dwords > RegisterArrayDwords)
                m_shader.privateDwords = std::min(m_shader.privateDwords + dwords, IrMaxPrivateDwords);
        }
    }
}

void Reflector::ReadSpecialization()
{
    const spvc_specialization_constant* constants = nullptr;
    size_t count = 0;
    Check(spvc_compiler_get_specialization_constants(m_compiler, &constants, &count));
    // `constant_id` is the number that the client specializes by, not the SPIR-V id of the
    // constant.
    for (const spvc_specialization_constant& constant : std::span(constants, count))
        m_shader.specializationIds.push_back(constant.constant_id);
}

void Reflector::ReadLocalSize()
{
    spvc_specialization_constant axes[3] = {};
    const spvc_constant_id size =
        spvc_compiler_get_work_group_size_specialization_constants(m_compiler, &axes[0], &axes[1], &axes[2]);
    // Each axis has three possible sources, tried in this order: a constant of its own, the
    // matching component of the workgroup size constant, and the LocalSize execution mode. If x is
    // specialization constant 5 with default 8, and the size constant gives 4 and 1 for the
    // others, the result is {8, 4, 1} with `localSizeIds[0]` = 5.
    for (uint32_t i = 0; i < 3; i++) {
        if (axes[i].id != 0) {
            m_shader.localSize[i] = ConstantValue(axes[i].id);
            // An axis may also be an expression over specialization constants, which has no number
            // of its own to record.
            if (spvc_compiler_has_decoration(m_compiler, axes[i].id, SpvDecorationSpecId))
                m_shader.localSizeIds[i] = axes[i].constant_id;
        } else if (size != 0) {
            m_shader.localSize[i] = ConstantValue(size, i);
        } else {
            m_shader.localSize[i] =
                spvc_compiler_get_execution_mode_argument_by_index(m_compiler, SpvExecutionModeLocalSize, i);
        }
    }
}

} // namespace

IrShader IrReflect(const ZELC_SRCSHADER& source, const ZELC_CLIENT_INTERFACE& client)
{
    // Must be tested first, since the Reflector passes the name on and makes a string_view of it.
    if (source.entryName == nullptr) throw IrError{"no entry point was named"};
    // The module is valid by now, so whatever reflection throws is its own failure, not the module's.
    try {
        return Reflector(source, client).Run();
    } catch (const IrError&) {
        throw;
    } catch (const std::bad_alloc&) {
        // std::bad_alloc is a std::exception as well, so without this handler a lack of memory
        // would be reported as a module that cannot be reflected.
        throw;
    } catch (const std::exception& error) {
        throw IrError{std::string("the module cannot be reflected: ") + error.what()};
    }
}
