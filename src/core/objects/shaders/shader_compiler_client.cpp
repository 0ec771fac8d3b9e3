/*
 * Supplies what the compiler library needs from the driver: memory, a place for debug text, and
 * answers about the limits of the GPU. ZelcClientInterfaceOf gathers the callbacks into one
 * record, with the compiler front as the owner that each gets back, and through it they reach the
 * allocator, the settings and the chip. Limits are looked up by binary search in a table sorted at
 * compile time, whose rows compute their values from the settings on each query. ZelcFreeRecordOf
 * gives the matching way to free results, so memory returns to the allocator that it came from.
 */
#include "core/objects/shaders/shader_compiler_client.h"

#include "core/objects/shaders/shader_compiler.h"
#include "device/gpu_adapter.h"
#include "platform/settings/settings.h"

namespace {

// The library passes the compiler front back as the `owner` of every callback.
const ZelShaderCompiler* Front(void* owner) { return static_cast<const ZelShaderCompiler*>(owner); }

// The base of all the allocating callbacks. The library gives a size but no alignment, so the
// block is aligned for any standard type, and it comes zeroed.
void* ZelcAllocateSysMemCb(void* owner, size_t size)
{
    // Without an owner there is no allocator to turn to, and the library sees an ordinary failed
    // allocation.
    if (!owner) return nullptr;
    return ZelCalloc(Front(owner)->Allocator(), size, alignof(std::max_align_t), Front(owner)->Scope(), ZelAllocZero,
                     ZelMemType::Compiler);
}

void* ZelcReallocateSysMemCb(void* owner, size_t size, void* memory)
{
    if (!owner || size == 0) return nullptr;
    // Alignment and scope are those of ZelcAllocateSysMemCb, where the block may have come from; a
    // reallocation has to keep the alignment of the original.
    return ZelRealloc(Front(owner)->Allocator(), memory, size, alignof(std::max_align_t), Front(owner)->Scope(),
                      ZelAllocZero, ZelMemType::Compiler);
}

void ZelcFreeSysMemCb(void* owner, void* memory)
{
    // Frees through the same allocator that the allocating callbacks use. A block from elsewhere
    // must not be passed in.
    if (owner) ZelFree(Front(owner)->Allocator(), memory, Front(owner)->Scope());
}

// Shader memory is plain system memory here, and the extra number is ignored. Whatever is
// allocated this way can therefore be freed by either of the freeing callbacks.
void* ZelcAllocateShaderMemCb(void* owner, uint32_t, size_t size) { return ZelcAllocateSysMemCb(owner, size); }
// Also the callback in the free record, so the library's results end up in ZelcFreeSysMemCb.
void ZelcFreeShaderMemCb(void* owner, uint32_t, void* memory) { ZelcFreeSysMemCb(owner, memory); }

// The debug forms drop their last two arguments and do the same as the plain ones, so blocks can
// pass freely between the two sets.
void* ZelcAllocateSysMemDbgCb(void* owner, size_t size, const char*, uint32_t)
{
    return ZelcAllocateSysMemCb(owner, size);
}

void* ZelcReallocateSysMemDbgCb(void* owner, size_t size, void* memory, const char*, uint32_t)
{
    return ZelcReallocateSysMemCb(owner, size, memory);
}

void ZelcFreeSysMemDbgCb(void* owner, void* memory, const char*, uint32_t) { ZelcFreeSysMemCb(owner, memory); }

// Append is static, so the owner is only tested for null and not used.
void ZelcDebugStringOutputCb(void* owner, const char* text)
{
    if (owner && text) ZelShaderLog::Append(text);
}

// This and the next three helpers set the kind together with the member that belongs to it.
// ZelcGetShaderLimitsCb copies only the member that the kind names, so a mismatch would hand out a
// wrong value.
ZELC_LIMIT_VALUE Unsigned(uint32_t value) { return {.kind = ZelcLimitKind::Unsigned, .asUnsigned = value}; }
ZELC_LIMIT_VALUE Signed(int32_t value) { return {.kind = ZelcLimitKind::Signed, .asSigned = value}; }
ZELC_LIMIT_VALUE Boolean(bool value) { return {.kind = ZelcLimitKind::Boolean, .asBoolean = value}; }
// For limits with one value per dimension, such as the workgroup count and size.
ZELC_LIMIT_VALUE Triple(uint32_t x, uint32_t y, uint32_t z)
{
    return {.kind = ZelcLimitKind::Unsigned3, .asUnsigned3 = {x, y, z}};
}

// One row of the table: a limit and the function that works out its value. Storing a function lets
// the table be constant while the values still follow the adapter's settings.
struct LimitAnswer {
    // The sort key of the table, so a new row must go in at its place by value, not at the end.
    ZelcLimit name;
    // A plain function pointer, which a lambda converts to only if it captures nothing. All that a
    // row needs must therefore come in through these two arguments. Only the row for
    // ZelcLimitSampledImages373 reads `generation`: it answers 0 unless that is 3.
    ZELC_LIMIT_VALUE (*value)(const ZelSettings& s, uint32_t generation);
};

// NOLINTBEGIN(bugprone-macro-parentheses): the argument is an expression in `s` and `generation`
#define ZEL_ANSWER(expression)                                                                                         \
    []([[maybe_unused]] const ZelSettings& s, [[maybe_unused]] uint32_t generation) { return expression; }
// NOLINTEND(bugprone-macro-parentheses)

// What the driver answers for each limit that it knows, by name. `generation` is the adapter's GPU generation.
// clang-format off
constexpr LimitAnswer LimitAnswers[] = {
    {ZelcLimitVertexInputs, ZEL_ANSWER(Unsigned(s.MaxVertexInputAttributes))},
    {ZelcLimitCacheStage0, ZEL_ANSWER(Unsigned(s.CacheDistributionStage[0] * 4))},
    {ZelcLimitVaryingVectors258, ZEL_ANSWER(Unsigned(s.MaxVaryingVectors))},
    {ZelcLimitSampledImages259, ZEL_ANSWER(Unsigned(s.MaxPerStageDescriptorSampledImages))},
    {ZelcLimitSetSampledImages, ZEL_ANSWER(Unsigned(s.MaxDescriptorSetSampledImages))},
    {ZelcLimitSampledImages261, ZEL_ANSWER(Unsigned(s.MaxPerStageDescriptorSampledImages))},
    {ZelcLimitFragmentConstants, ZEL_ANSWER(Unsigned(ZelFragmentConstantSpace(s)))},
    {ZelcLimitCompilerF263, ZEL_ANSWER(Unsigned(s.CompilerLimitF))},
    {ZelcLimitUniformBuffers, ZEL_ANSWER(Unsigned(s.MaxPerStageDescriptorUniformBuffers))},
    {ZelcLimitCompilerB1_265, ZEL_ANSWER(Unsigned(s.CompilerLimitB1))},
    {ZelcLimit272, ZEL_ANSWER(Unsigned(4))},
    {ZelcLimit273, ZEL_ANSWER(Unsigned(1))},
    {ZelcLimit274, ZEL_ANSWER(Unsigned(1))},
    {ZelcLimitVaryingVectors275, ZEL_ANSWER(Unsigned(s.MaxVaryingVectors))},
    {ZelcLimitVaryingVectors276, ZEL_ANSWER(Unsigned(s.MaxVaryingVectors))},
    {ZelcLimitMinTexelOffset, ZEL_ANSWER(Signed(s.MinTexelOffset))},
    {ZelcLimitMaxTexelOffset, ZEL_ANSWER(Signed(static_cast<int32_t>(s.MaxTexelOffset)))},
    {ZelcLimitSetStorageImages279, ZEL_ANSWER(Unsigned(s.MaxDescriptorSetStorageImages))},
    {ZelcLimitSampledImages280, ZEL_ANSWER(Unsigned(s.MaxPerStageDescriptorSampledImages))},
    {ZelcLimitSampledImages281, ZEL_ANSWER(Unsigned(s.MaxPerStageDescriptorSampledImages))},
    {ZelcLimitSampledImages288, ZEL_ANSWER(Unsigned(s.MaxPerStageDescriptorSampledImages))},
    {ZelcLimitSampledImages289, ZEL_ANSWER(Unsigned(s.MaxPerStageDescriptorSampledImages))},
    {ZelcLimitSampledImages290, ZEL_ANSWER(Unsigned(s.MaxPerStageDescriptorSampledImages))},
    {ZelcLimitStorageImages291, ZEL_ANSWER(Unsigned(s.MaxPerStageDescriptorStorageImages))},
    {ZelcLimitStorageImages292, ZEL_ANSWER(Unsigned(s.MaxPerStageDescriptorStorageImages))},
    {ZelcLimitStorageImages293, ZEL_ANSWER(Unsigned(s.MaxPerStageDescriptorStorageImages))},
    {ZelcLimitStorageImages294, ZEL_ANSWER(Unsigned(s.MaxPerStageDescriptorStorageImages))},
    {ZelcLimitStorageImages295, ZEL_ANSWER(Unsigned(s.MaxPerStageDescriptorStorageImages))},
    {ZelcLimitStorageImages296, ZEL_ANSWER(Unsigned(s.MaxPerStageDescriptorStorageImages))},
    {ZelcLimitSetStorageImages297, ZEL_ANSWER(Unsigned(s.MaxDescriptorSetStorageImages))},
    {ZelcLimitVaryingComponents304, ZEL_ANSWER(Unsigned(s.MaxVaryingVectors * 4))},
    {ZelcLimitVaryingComponents305, ZEL_ANSWER(Unsigned(s.MaxVaryingVectors * 4))},
    {ZelcLimitCacheStage3, ZEL_ANSWER(Unsigned(s.CacheDistributionStage[3] * 16))},
    {ZelcLimitGeometryOutputComponents, ZEL_ANSWER(Unsigned(s.MaxGeometryOutputVertices * s.MaxVaryingVectors * 4))},
    {ZelcLimitGeometryOutputVertices, ZEL_ANSWER(Unsigned(s.MaxGeometryOutputVertices))},
    {ZelcLimitVaryingComponents309, ZEL_ANSWER(Unsigned(s.MaxVaryingVectors * 4))},
    {ZelcLimitTessControlVertexOutputs310, ZEL_ANSWER(Unsigned(s.MaxTessellationControlPerVertexOutputComponents))},
    {ZelcLimitCacheStage1, ZEL_ANSWER(Unsigned(s.CacheDistributionStage[1] * 16))},
    {ZelcLimitTessControlPatchVertexOutputs,
     ZEL_ANSWER(Unsigned(s.MaxTessellationControlPerVertexOutputComponents * s.MaxTessellationPatchSize))},
    {ZelcLimitTessControlVertexOutputs313, ZEL_ANSWER(Unsigned(s.MaxTessellationControlPerVertexOutputComponents))},
    {ZelcLimitVaryingComponents320, ZEL_ANSWER(Unsigned(s.MaxVaryingVectors * 4))},
    {ZelcLimitCacheStage2, ZEL_ANSWER(Unsigned(s.CacheDistributionStage[2] * 16))},
    {ZelcLimitTessControlPatchOutputs, ZEL_ANSWER(Unsigned(s.MaxTessellationControlPerPatchOutputComponents))},
    {ZelcLimitTessPatchSize, ZEL_ANSWER(Unsigned(s.MaxTessellationPatchSize))},
    {ZelcLimitTessGenerationLevel, ZEL_ANSWER(Unsigned(static_cast<uint32_t>(s.MaxTessellationGenerationLevel)))},
    {ZelcLimitStorageResources,
     ZEL_ANSWER(Unsigned(s.MaxDescriptorSetStorageImages + s.MaxDescriptorSetStorageBuffers + s.CompilerLimitF))},
    {ZelcLimitViewports, ZEL_ANSWER(Unsigned(s.MaxViewports))},
    {ZelcLimitClipDistances, ZEL_ANSWER(Unsigned(s.MaxClipDistances))},
    {ZelcLimitComputeConstants, ZEL_ANSWER(Unsigned(s.ComputeConstantSpace))},
    {ZelcLimitCompilerA0, ZEL_ANSWER(Unsigned(s.CompilerLimitA0))},
    {ZelcLimitCompilerA1, ZEL_ANSWER(Unsigned(s.CompilerLimitA1))},
    {ZelcLimitCompilerA2, ZEL_ANSWER(Unsigned(s.CompilerLimitA2))},
    {ZelcLimitCompilerA3, ZEL_ANSWER(Unsigned(s.CompilerLimitA3))},
    {ZelcLimitCompilerA4, ZEL_ANSWER(Unsigned(s.CompilerLimitA4))},
    {ZelcLimitCompilerA5, ZEL_ANSWER(Unsigned(s.CompilerLimitA5))},
    {ZelcLimitCompilerASum, ZEL_ANSWER(Unsigned(s.CompilerLimitA0 + s.CompilerLimitA1 + s.CompilerLimitA2 +
                                                s.CompilerLimitA3 + s.CompilerLimitA4 + s.CompilerLimitA5))},
    {ZelcLimitCompilerB1_342, ZEL_ANSWER(Unsigned(s.CompilerLimitB1))},
    {ZelcLimitCompilerB2, ZEL_ANSWER(Unsigned(s.CompilerLimitB2))},
    {ZelcLimitCompilerB3, ZEL_ANSWER(Unsigned(s.CompilerLimitB3))},
    {ZelcLimitCompilerB4, ZEL_ANSWER(Unsigned(s.CompilerLimitB4))},
    {ZelcLimitCompilerB5, ZEL_ANSWER(Unsigned(s.CompilerLimitB5))},
    {ZelcLimitCompilerB0, ZEL_ANSWER(Unsigned(s.CompilerLimitB0))},
    {ZelcLimitCompilerBSum, ZEL_ANSWER(Unsigned(s.CompilerLimitB0 + s.CompilerLimitB1 + s.CompilerLimitB2 +
                                                s.CompilerLimitB3 + s.CompilerLimitB4 + s.CompilerLimitB5))},
    {ZelcLimitCompilerC0, ZEL_ANSWER(Unsigned(s.CompilerLimitC0))},
    {ZelcLimitCompilerC1, ZEL_ANSWER(Unsigned(s.CompilerLimitC1))},
    {ZelcLimitCompilerD, ZEL_ANSWER(Unsigned(s.CompilerLimitD))},
    {ZelcLimitVaryingComponents359, ZEL_ANSWER(Unsigned(s.MaxVaryingVectors * 4))},
    {ZelcLimitCompilerE, ZEL_ANSWER(Unsigned(s.CompilerLimitE))},
    {ZelcLimit361, ZEL_ANSWER(Unsigned(24))},
    {ZelcLimitUniformBufferRange, ZEL_ANSWER(Unsigned(s.MaxUniformBufferRange))},
    {ZelcLimitStorageBufferRange, ZEL_ANSWER(Unsigned(s.MaxStorageBufferRange))},
    {ZelcLimitSampleCount, ZEL_ANSWER(Unsigned(s.MaxSampleCount))},
    {ZelcLimitComputeSharedMemory, ZEL_ANSWER(Unsigned(s.MaxComputeSharedMemorySize))},
    {ZelcLimitWorkgroupInvocations, ZEL_ANSWER(Unsigned(s.MaxComputeWorkGroupInvocations))},
    {ZelcLimitSampledImages373, ZEL_ANSWER(Unsigned(generation == 3 ? s.MaxPerStageDescriptorSampledImages : 0))},
    {ZelcLimitGeometryInvocations, ZEL_ANSWER(Unsigned(s.MaxGeometryShaderInvocations))},
    {ZelcLimitWorkgroupCount,
     ZEL_ANSWER(Triple(s.MaxComputeWorkGroupCount, s.MaxComputeWorkGroupCount, s.MaxComputeWorkGroupCount))},
    {ZelcLimitWorkgroupSize,
     ZEL_ANSWER(Triple(s.MaxComputeWorkGroupSizeX, s.MaxComputeWorkGroupSizeY, s.MaxComputeWorkGroupSizeZ))},
    {ZelcLimitTrue512, ZEL_ANSWER(Boolean(true))},
    {ZelcLimitTrue513, ZEL_ANSWER(Boolean(true))},
    {ZelcLimitFalse514, ZEL_ANSWER(Boolean(false))},
    {ZelcLimitFalse515, ZEL_ANSWER(Boolean(false))},
    {ZelcLimitTrue516, ZEL_ANSWER(Boolean(true))},
    {ZelcLimitTrue517, ZEL_ANSWER(Boolean(true))},
    {ZelcLimitTrue518, ZEL_ANSWER(Boolean(true))},
    {ZelcLimitCullDistances, ZEL_ANSWER(Unsigned(s.MaxCullDistances))},
    {ZelcLimitClipOrCullDistances, ZEL_ANSWER(Unsigned(std::max(s.MaxClipDistances, s.MaxCullDistances)))},
    {ZelcLimitFalse521, ZEL_ANSWER(Boolean(false))},
    {ZelcLimitGeometryShader, ZEL_ANSWER(Boolean(s.FeatureGeometryShader))},
    {ZelcLimitTessellationShader, ZEL_ANSWER(Boolean(s.FeatureTessellationShader))},
    {ZelcLimitTrue524, ZEL_ANSWER(Boolean(true))},
    {ZelcLimitTrue525, ZEL_ANSWER(Boolean(true))},
    {ZelcLimitTrue526, ZEL_ANSWER(Boolean(true))},
    {ZelcLimitPointSize527, ZEL_ANSWER(Boolean(s.FeatureShaderTessellationAndGeometryPointSize))},
    {ZelcLimitPointSize528, ZEL_ANSWER(Boolean(s.FeatureShaderTessellationAndGeometryPointSize))},
    {ZelcLimitTrue529, ZEL_ANSWER(Boolean(true))},
    {ZelcLimitTrue530, ZEL_ANSWER(Boolean(true))},
    {ZelcLimitTrue531, ZEL_ANSWER(Boolean(true))},
    {ZelcLimitTrue532, ZEL_ANSWER(Boolean(true))},
    {ZelcLimitFalse533, ZEL_ANSWER(Boolean(false))},
    {ZelcLimitTrue534, ZEL_ANSWER(Boolean(true))},
    {ZelcLimitTrue535, ZEL_ANSWER(Boolean(true))},
    {ZelcLimitTrue536, ZEL_ANSWER(Boolean(true))},
    {ZelcLimitTrue537, ZEL_ANSWER(Boolean(true))},
    {ZelcLimitFalse538, ZEL_ANSWER(Boolean(false))},
    {ZelcLimitFalse539, ZEL_ANSWER(Boolean(false))},
    {ZelcLimitTrue540, ZEL_ANSWER(Boolean(true))},
    {ZelcLimitTrue541, ZEL_ANSWER(Boolean(true))},
    {ZelcLimitTrue542, ZEL_ANSWER(Boolean(true))},
    {ZelcLimitTrue543, ZEL_ANSWER(Boolean(true))},
    {ZelcLimitFalse544, ZEL_ANSWER(Boolean(false))},
    {ZelcLimitTrue545, ZEL_ANSWER(Boolean(true))},
};
// clang-format on
#undef ZEL_ANSWER
// Looks for a neighbouring pair whose left name is greater than or equal to the right one. Finding
// none means strictly rising names: 4, 5, 7 passes, while 4, 5, 5 and 4, 7, 5 do not build. The
// binary search below depends on this order.
static_assert(std::ranges::adjacent_find(LimitAnswers, std::ranges::greater_equal{}, &LimitAnswer::name) ==
                  std::end(LimitAnswers),
              "sorted by name, each once");
// Order alone would not reveal a row that was dropped, so the number of rows and both ends are
// fixed as well. Adding or removing a limit means changing the count here.
static_assert(std::size(LimitAnswers) == 112 && LimitAnswers[0].name == ZelcFirstLimit &&
              std::end(LimitAnswers)[-1].name == ZelcLastLimit);

// Answers one query from the library. For a name that the table lacks, nothing is written and
// `value` keeps what the library had put there, so the library can tell or fall back only by what
// it stored beforehand.
void ZelcGetShaderLimitsCb(void* owner, uint32_t name, ZELC_LIMIT_VALUE* value)
{
    if (!owner || !value) return;
    // Finds the first row whose name is not less than the one asked for, which need not be an
    // exact match.
    const auto* answer = std::ranges::lower_bound(LimitAnswers, static_cast<ZelcLimit>(name), {}, &LimitAnswer::name);
    // With rows for 4 and 7, a query for 5 lands on 7 and is turned away by the second test. A
    // name past the last row gives the end, which must be tested first because it cannot be read.
    if (answer == std::end(LimitAnswers) || answer->name != name) return;

    const ZelGpuAdapter& adapter = Front(owner)->Adapter();
    // Worked out anew on each query, from the settings as they stand at that moment.
    const ZELC_LIMIT_VALUE answered = answer->value(adapter.Settings(), adapter.Chip().Generation());
    // Only the kind and the bytes of its value are written.
    value->kind = answered.kind;
    // A new kind needs a case here too; otherwise the library would get the kind without its
    // value.
    switch (answered.kind) {
    case ZelcLimitKind::Unsigned: value->asUnsigned = answered.asUnsigned; break;
    case ZelcLimitKind::Boolean: value->asBoolean = answered.asBoolean; break;
    case ZelcLimitKind::Signed: value->asSigned = answered.asSigned; break;
    // The three numbers form an array, which cannot be assigned as a whole, so they are copied one
    // by one.
    case ZelcLimitKind::Unsigned3: std::ranges::copy(answered.asUnsigned3, value->asUnsigned3); break;
    }
}

// Generations 2 to 5 become codes 0 to 3, so 3 gives 1 and 5 gives 3. Any other generation, such
// as 1 or 6, gets 0, the same code as generation 2.
uint32_t GenerationCode(uint32_t generation) { return generation >= 2 && generation <= 5 ? generation - 2 : 0; }

} // namespace

// Reads the adapter through the compiler, so the compiler must already be constructed, though its
// Init need not have finished.
ZELC_CLIENT_INTERFACE ZelcClientInterfaceOf(ZelShaderCompiler& compiler)
{
    // The record holds the compiler's bare address. The compiler must therefore stay where it is
    // and outlive every context made from this record.
    return {.generationCode = GenerationCode(compiler.Adapter().Chip().Generation()),
            .chipId = compiler.Adapter().ChipId(),
            .owner = &compiler,
            .allocateShaderMem = ZelcAllocateShaderMemCb,
            .allocateSysMem = ZelcAllocateSysMemCb,
            .allocateSysMemDbg = ZelcAllocateSysMemDbgCb,
            .reallocateSysMem = ZelcReallocateSysMemCb,
            .reallocateSysMemDbg = ZelcReallocateSysMemDbgCb,
            .freeSysMem = ZelcFreeSysMemCb,
            .freeSysMemDbg = ZelcFreeSysMemDbgCb,
            .reserved80 = nullptr,
            .debugStringOutput = ZelcDebugStringOutputCb,
            .getShaderLimits = ZelcGetShaderLimitsCb,
            .reserved104 = {}};
}

// What the library needs to free a result without a context: which parts to free, the callback to
// free them with, and the owner whose allocator takes them back.
ZELC_METADATA_FREE ZelcFreeRecordOf(ZelShaderCompiler& compiler)
{
    // Names the same owner as the client interface; with another one, blocks would go back to an
    // allocator that did not give them.
    return {.parts = ZelcFreeEverything, .freeShaderMem = ZelcFreeShaderMemCb, .owner = &compiler};
}

// The fragment stage has no share of its own in the settings: it gets what the listed stages leave
// of the total. Both the shader state and the answer to ZelcLimitFragmentConstants come from here,
// so the two always agree.
uint32_t ZelFragmentConstantSpace(const ZelSettings& settings)
{
    // Unsigned, so the shares must not add up to more than the total, or the result would wrap
    // round to a huge number.
    uint32_t left = settings.CacheDistributionTotal;
    for (const uint32_t share : settings.CacheDistributionStage)
        left -= share;
    // A total of 256 with shares that add up to 96 leaves 160, which gives 640. The factor is the
    // one used for stage 0, while the answers for stages 1 to 3 multiply by 16.
    return left * 4;
}
