#include "core/objects/shaders/shader_compiler_client.h"

#include "core/objects/shaders/shader_compiler.h"
#include "device/gpu_adapter.h"
#include "platform/settings/settings.h"

namespace {

// The library passes the compiler front back as the `owner` of every callback.
const ZelShaderCompiler* Front(void* owner) { return static_cast<const ZelShaderCompiler*>(owner); }

void* ZelcAllocateSysMemCb(void* owner, size_t size)
{
    if (!owner) return nullptr;
    return ZelCalloc(Front(owner)->Allocator(), size, alignof(std::max_align_t), Front(owner)->Scope(), ZelAllocZero,
                     ZelMemType::Compiler);
}

void* ZelcReallocateSysMemCb(void* owner, size_t size, void* memory)
{
    if (!owner || size == 0) return nullptr;
    return ZelRealloc(Front(owner)->Allocator(), memory, size, alignof(std::max_align_t), Front(owner)->Scope(),
                      ZelAllocZero, ZelMemType::Compiler);
}

void ZelcFreeSysMemCb(void* owner, void* memory)
{
    if (owner) ZelFree(Front(owner)->Allocator(), memory, Front(owner)->Scope());
}

void* ZelcAllocateShaderMemCb(void* owner, uint32_t, size_t size) { return ZelcAllocateSysMemCb(owner, size); }
void ZelcFreeShaderMemCb(void* owner, uint32_t, void* memory) { ZelcFreeSysMemCb(owner, memory); }

void* ZelcAllocateSysMemDbgCb(void* owner, size_t size, const char*, uint32_t)
{
    return ZelcAllocateSysMemCb(owner, size);
}

void* ZelcReallocateSysMemDbgCb(void* owner, size_t size, void* memory, const char*, uint32_t)
{
    return ZelcReallocateSysMemCb(owner, size, memory);
}

void ZelcFreeSysMemDbgCb(void* owner, void* memory, const char*, uint32_t) { ZelcFreeSysMemCb(owner, memory); }

void ZelcDebugStringOutputCb(void* owner, const char* text)
{
    if (owner && text) ZelShaderLog::Append(text);
}

// The library knows its limits by number alone.

std::optional<uint32_t> UnsignedLimit(const ZelSettings& s, uint32_t generation, uint32_t name)
{
    switch (name) {
    case 256: return s.MaxVertexInputAttributes;
    case 257: return s.CacheDistributionStage[0] * 4;
    case 258:
    case 275:
    case 276: return s.MaxVaryingVectors;
    case 259:
    case 261:
    case 280:
    case 281:
    case 288:
    case 289:
    case 290: return s.MaxPerStageDescriptorSampledImages;
    case 260: return s.MaxDescriptorSetSampledImages;
    case 262: return ZelFragmentConstantSpace(s);
    case 263: return s.CompilerLimitF;
    case 264: return s.MaxPerStageDescriptorUniformBuffers;
    case 265:
    case 342: return s.CompilerLimitB1;
    case 272: return 4;
    case 273:
    case 274: return 1;
    case 279:
    case 297: return s.MaxDescriptorSetStorageImages;
    case 291:
    case 292:
    case 293:
    case 294:
    case 295:
    case 296: return s.MaxPerStageDescriptorStorageImages;
    case 304:
    case 305:
    case 309:
    case 320:
    case 359: return s.MaxVaryingVectors * 4;
    case 306: return s.CacheDistributionStage[3] * 16;
    case 307: return s.MaxGeometryOutputVertices * s.MaxVaryingVectors * 4;
    case 308: return s.MaxGeometryOutputVertices;
    case 310:
    case 313: return s.MaxTessellationControlPerVertexOutputComponents;
    case 311: return s.CacheDistributionStage[1] * 16;
    case 312: return s.MaxTessellationControlPerVertexOutputComponents * s.MaxTessellationPatchSize;
    case 321: return s.CacheDistributionStage[2] * 16;
    case 322: return s.MaxTessellationControlPerPatchOutputComponents;
    case 323: return s.MaxTessellationPatchSize;
    case 324: return static_cast<uint32_t>(s.MaxTessellationGenerationLevel);
    case 325: return s.MaxDescriptorSetStorageImages + s.MaxDescriptorSetStorageBuffers + s.CompilerLimitF;
    case 326: return s.MaxViewports;
    case 327: return s.MaxClipDistances;
    case 328: return s.ComputeConstantSpace;
    case 329: return s.CompilerLimitA0;
    case 336: return s.CompilerLimitA1;
    case 337: return s.CompilerLimitA2;
    case 338: return s.CompilerLimitA3;
    case 339: return s.CompilerLimitA4;
    case 340: return s.CompilerLimitA5;
    case 341:
        return s.CompilerLimitA0 + s.CompilerLimitA1 + s.CompilerLimitA2 + s.CompilerLimitA3 + s.CompilerLimitA4 +
               s.CompilerLimitA5;
    case 343: return s.CompilerLimitB2;
    case 344: return s.CompilerLimitB3;
    case 345: return s.CompilerLimitB4;
    case 352: return s.CompilerLimitB5;
    case 353: return s.CompilerLimitB0;
    case 354:
        return s.CompilerLimitB0 + s.CompilerLimitB1 + s.CompilerLimitB2 + s.CompilerLimitB3 + s.CompilerLimitB4 +
               s.CompilerLimitB5;
    case 355: return s.CompilerLimitC0;
    case 356: return s.CompilerLimitC1;
    case 357: return s.CompilerLimitD;
    case 360: return s.CompilerLimitE;
    case 361: return 24;
    case 368: return s.MaxUniformBufferRange;
    case 369: return s.MaxStorageBufferRange;
    case 370: return s.MaxSampleCount;
    case 371: return s.MaxComputeSharedMemorySize;
    case 372: return s.MaxComputeWorkGroupInvocations;
    case 373: return generation == 3 ? s.MaxPerStageDescriptorSampledImages : 0;
    case 374: return s.MaxGeometryShaderInvocations;
    case 519: return s.MaxCullDistances;
    case 520: return std::max(s.MaxClipDistances, s.MaxCullDistances);
    default: return std::nullopt;
    }
}

std::optional<int32_t> SignedLimit(const ZelSettings& s, uint32_t name)
{
    switch (name) {
    case 277: return s.MinTexelOffset;
    case 278: return static_cast<int32_t>(s.MaxTexelOffset);
    default: return std::nullopt;
    }
}

std::optional<std::array<uint32_t, 3>> TripleLimit(const ZelSettings& s, uint32_t name)
{
    switch (name) {
    case 400: return std::array{s.MaxComputeWorkGroupCount, s.MaxComputeWorkGroupCount, s.MaxComputeWorkGroupCount};
    case 401: return std::array{s.MaxComputeWorkGroupSizeX, s.MaxComputeWorkGroupSizeY, s.MaxComputeWorkGroupSizeZ};
    default: return std::nullopt;
    }
}

std::optional<bool> BooleanLimit(const ZelSettings& s, uint32_t name)
{
    constexpr uint32_t AlwaysTrue[] = {512, 513, 516, 517, 518, 524, 525, 526, 529, 530, 531,
                                       532, 534, 535, 536, 537, 540, 541, 542, 543, 545};
    constexpr uint32_t AlwaysFalse[] = {514, 515, 521, 533, 538, 539, 544};
    if (std::ranges::binary_search(AlwaysTrue, name)) return true;
    if (std::ranges::binary_search(AlwaysFalse, name)) return false;

    switch (name) {
    case 522: return s.FeatureGeometryShader;
    case 523: return s.FeatureTessellationShader;
    case 527:
    case 528: return s.FeatureShaderTessellationAndGeometryPointSize;
    default: return std::nullopt;
    }
}

void ZelcGetShaderLimitsCb(void* owner, uint32_t name, ZELC_LIMIT_VALUE* value)
{
    if (!owner || !value) return;
    const ZelGpuAdapter& adapter = Front(owner)->Adapter();
    const ZelSettings& settings = adapter.Settings();

    if (const auto count = UnsignedLimit(settings, adapter.Chip().Generation(), name)) {
        value->kind = ZelcLimitKind::Unsigned;
        value->asUnsigned = *count;
    } else if (const auto offset = SignedLimit(settings, name)) {
        value->kind = ZelcLimitKind::Signed;
        value->asSigned = *offset;
    } else if (const auto triple = TripleLimit(settings, name)) {
        value->kind = ZelcLimitKind::Unsigned3;
        std::ranges::copy(*triple, value->asUnsigned3);
    } else if (const auto flag = BooleanLimit(settings, name)) {
        value->kind = ZelcLimitKind::Boolean;
        value->asBoolean = *flag;
    }
}

uint32_t GenerationCode(uint32_t generation) { return generation >= 2 && generation <= 5 ? generation - 2 : 0; }

} // namespace

ZELC_CLIENT_INTERFACE ZelcClientInterfaceOf(ZelShaderCompiler& compiler)
{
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

ZELC_METADATA_FREE ZelcFreeRecordOf(ZelShaderCompiler& compiler)
{
    return {.parts = ZelcFreeEverything, .freeShaderMem = ZelcFreeShaderMemCb, .owner = &compiler};
}

uint32_t ZelFragmentConstantSpace(const ZelSettings& settings)
{
    uint32_t left = settings.CacheDistributionTotal;
    for (const uint32_t share : settings.CacheDistributionStage)
        left -= share;
    return left * 4;
}
