// The library's exported functions and its controls. It generates no machine code, but its metadata is true to the
// SPIR-V that it is given.
#include "call_gate.h"
#include "compiler/control.h"
#include "compiler/metadata.h"

#include <atomic>
#include <cstring>

// Holds a copy of the client's callbacks, because later calls are given only the context and
// ResultMemory keeps no more than a reference.
struct ZELC_CONTEXT {
    ZELC_CLIENT_INTERFACE client;
};

namespace {

constexpr int Success = 0;
constexpr int Failure = 1;

// What tests set and what they look at afterwards. Access to g_test needs g_testMutex, which Store
// and Load take.
struct TestState {
    std::function<void(ZELC_LINKPROGRAM_RESULT&)> changeMetadata;
    ZELC_CLIENT_INTERFACE lastClient{};
    ZELC_SRCSHADER lastSource{};
    ZelcLinkRequest lastLink;
};

CallGate g_calls;
// Not covered by g_testMutex, hence atomic.
std::atomic<size_t> g_liveContexts;
std::mutex g_testMutex;
TestState g_test;

template <typename T>
void Store(T TestState::*field, T value)
{
    const std::lock_guard lock(g_testMutex);
    g_test.*field = std::move(value);
}

// Returns a copy, so that the caller uses the value, or runs the callback, with the mutex
// released.
template <typename T>
T Load(T TestState::*field)
{
    const std::lock_guard lock(g_testMutex);
    return g_test.*field;
}

// Null when there is no memory for it.
MRK_METADATA_KORVIA_INFO_LOG* NewInfoLog(const ZELC_CONTEXT& context, const std::string& text)
{
    try {
        // A chain of its own, since the log is freed separately from any result. If the text
        // cannot be allocated, the destructor frees the log record.
        ResultMemory memory(context.client);
        // Has to be the first record, as the free function is given this pointer and finds the
        // text through it. The text is copied without a terminating zero, so readers need the
        // size.
        auto* log = memory.New<MRK_METADATA_KORVIA_INFO_LOG>();
        *log = {static_cast<uint32_t>(text.size()), memory.Copy(std::vector<char>(text.begin(), text.end()))};
        memory.HandOver();
        return log;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Runs `build`, which gives a whole result, and turns whatever it throws into a failure with an info log.
template <typename Result, typename Build>
int Produce(const char* function, const ZELC_CONTEXT& context, Result& result, Build build)
{
    try {
        // A failure that a test asked for takes the same path as a real one, info log included.
        if (g_calls.Enter(function) != Success) throw IrError{std::string(function) + " was told to fail"};
        ResultMemory memory(context.client);
        // Assigned only once the build is complete. After a failure just infoLog is written, and
        // the other fields keep what the caller had in them. An exception frees the partial
        // records before its handler allocates the log.
        result = build(memory);
        memory.HandOver();
        return Success;
    } catch (const IrError& error) {
        result.infoLog = NewInfoLog(context, error.what);
    } catch (const std::bad_alloc&) {
        // This handler must stand before that of std::exception, the base class, or running out of
        // memory would be reported as malformed SPIR-V.
        result.infoLog = NewInfoLog(context, "out of memory");
    } catch (const std::exception& error) {
        // Covers other standard exceptions, such as the std::out_of_range of a failed map lookup.
        result.infoLog = NewInfoLog(context, std::string("malformed SPIR-V: ") + error.what());
    }
    return Failure;
}

ZELC_COMPILETOIR_RESULT ShaderResult(const IrShader& shader, ResultMemory& memory)
{
    const std::vector<uint32_t> blob = IrSave(IrBlobKind::Shader, {shader});
    // Allocated before its blob because it must head the chain: freeZELCMetaDataIRShader gets
    // nothing but this pointer.
    auto* irShader = memory.New<ZELC_METADATA_IRSHADER>();
    irShader->type = static_cast<E_ZELC_SHADERTYPE>(shader.type);
    irShader->blob = memory.Copy(blob);
    // In bytes, although the vector counts words: 5 words give 20.
    irShader->blobSize = std::span(blob).size_bytes();
    return {.irShader = irShader};
}

ZELC_LINKPROGRAM_RESULT ProgramResult(const IrProgram& program, bool withBlob, ResultMemory& memory)
{
    ZELC_LINKPROGRAM_RESULT result{};
    IrDescribeProgram(program, memory, result);
    // freeZELCLinkResult frees everything through this pointer, which requires IrDescribeProgram
    // to allocate result.program before any other record.
    result.allocations = result.program;
    if (withBlob) {
        const std::vector<uint32_t> blob = IrSave(IrBlobKind::Program, program);
        result.blob = memory.Copy(blob);
        result.blobSize = std::span(blob).size_bytes();
    }
    // Comes last so that the callback sees the finished result, blob included, and can change any
    // of it.
    if (const auto change = Load(&TestState::changeMetadata)) change(result);
    return result;
}

// Copies the arrays out of the caller's structures, as tests read the request after the call, when
// those may be gone. Absent bind groups or specialization leave their vectors empty.
ZelcLinkRequest RequestOf(std::span<const ZELC_SRCSHADER_IRSHADER* const> elements, const ZELC_LINKPROGRAM_DATA& data)
{
    ZelcLinkRequest request{.flags = data.flags};
    for (const ZELC_SRCSHADER_IRSHADER* element : elements)
        request.states.push_back(element->state);
    if (const auto* info = data.bindGroups)
        request.bindGroupElements.assign(info->elements, info->elements + info->elementCount);
    if (const auto* info = data.specialization)
        request.specializationEntries.assign(info->entries, info->entries + info->entryCount);
    return request;
}

} // namespace

ZELC_CONTEXT* ZELCCreateContext(const ZELC_CLIENT_INTERFACE* client)
{
    // Recorded before the call can fail, so tests also see the client of a failed attempt.
    Store(&TestState::lastClient, *client);
    if (g_calls.Enter(__func__) != Success) return nullptr;
    void* memory = client->allocateSysMem(client->owner, sizeof(ZELC_CONTEXT));
    if (memory == nullptr) return nullptr;
    // Counted only once there is memory, so failed creations do not show up as live contexts.
    g_liveContexts++;
    return new (memory) ZELC_CONTEXT{*client};
}

void ZELCDestroyContext(ZELC_CONTEXT* context)
{
    // The outcome is ignored: there is no way to report a failure here, and the context is
    // destroyed regardless.
    g_calls.Enter(__func__);
    g_liveContexts--;
    context->client.freeSysMem(context->client.owner, context);
}

int ZELCCompileToIRShader(ZELC_CONTEXT* context, const ZELC_SRCSHADER* source, ZELC_COMPILETOIR_RESULT* result)
{
    Store(&TestState::lastSource, *source);
    return Produce(__func__, *context, *result,
                   [&](ResultMemory& memory) { return ShaderResult(IrReflect(*source, context->client), memory); });
}

int ZELCLoadShaderBinary(ZELC_CONTEXT* context, const void* blob, size_t size, const void*, size_t,
                         ZELC_COMPILETOIR_RESULT* result)
{
    return Produce(__func__, *context, *result, [&](ResultMemory& memory) {
        // front() relies on IrLoad, which returns exactly one shader for this kind or throws. The
        // result gets a newly saved blob and does not point into the caller's.
        return ShaderResult(IrLoad(IrBlobKind::Shader, blob, size).front(), memory);
    });
}

int ZELCLinkProgram(ZELC_CONTEXT* context, uint32_t count, const ZELC_SRCSHADER_IRSHADER* const* shaders,
                    const ZELC_LINKPROGRAM_DATA* data, ZELC_LINKPROGRAM_RESULT* result)
{
    const std::span elements(shaders, count);
    Store(&TestState::lastLink, RequestOf(elements, *data));
    return Produce(__func__, *context, *result, [&](ResultMemory& memory) {
        // The blob is made only on request, whereas ZELCLoadProgramBinary always returns one.
        return ProgramResult(IrLink(elements, *data, context->client), (data->flags & ZelcLinkWantBlob) != 0, memory);
    });
}

int ZELCLoadProgramBinary(ZELC_CONTEXT* context, const void* blob, size_t size, ZELC_LINKPROGRAM_RESULT* result)
{
    return Produce(__func__, *context, *result, [&](ResultMemory& memory) {
        return ProgramResult(IrLoad(IrBlobKind::Program, blob, size), true, memory);
    });
}

// Nothing in this compiler's code depends on state that a patch could change, so the result is a copy.
int ZELCPatchShader(ZELC_CONTEXT* context, const ZELC_PATCHSHADER_DATA* data, ZELC_PATCHSHADER_RESULT* result)
{
    // Enter comes first so that a call without a shader is counted too. Failures here give no info
    // log and leave the result untouched.
    if (g_calls.Enter(__func__) != Success || data->shader == nullptr) return Failure;
    try {
        ResultMemory memory(context->client);
        const auto* code = static_cast<const std::byte*>(data->shader->code);
        // The first record again, which lets freeZELCMetaDataPatchedHwShader release the code
        // along with it.
        auto* patched = memory.New<ZELC_METADATA_PATCHED_HWSHADER>();
        *patched = {data->shader->codeSize, memory.Copy(std::vector(code, code + data->shader->codeSize))};
        memory.HandOver();
        result->patched = patched;
        return Success;
    } catch (const std::bad_alloc&) {
        return Failure;
    }
}

void freeZELCMetaDataIRShader(const ZELC_METADATA_FREE* record, ZELC_METADATA_IRSHADER* irShader)
{
    ResultMemory::Free(*record, irShader);
}

void freeZELCMetaDataInfoLog(const ZELC_METADATA_FREE* record, MRK_METADATA_KORVIA_INFO_LOG* infoLog)
{
    ResultMemory::Free(*record, infoLog);
}

void freeZELCLinkResult(const ZELC_METADATA_FREE* record, ZELC_LINKPROGRAM_RESULT* result)
{
    if (result == nullptr) return;
    // The log and the program are separate chains, and either may be null. A failed call does not
    // write allocations, so the caller must have zeroed the result beforehand.
    ResultMemory::Free(*record, result->infoLog);
    ResultMemory::Free(*record, result->allocations);
}

void freeZELCMetaDataPatchedHwShader(const ZELC_METADATA_FREE* record, ZELC_METADATA_PATCHED_HWSHADER* patched)
{
    ResultMemory::Free(*record, patched);
}

void CompilerControl::Reset()
{
    // The count of live contexts is left alone, since contexts outlast a reset.
    g_calls.Reset();
    const std::lock_guard lock(g_testMutex);
    g_test = {};
}

void CompilerControl::FailCall(const std::string& function, size_t n) { g_calls.Fail(function, n, Failure); }
size_t CompilerControl::CallCount(const std::string& function) { return g_calls.Count(function); }
size_t CompilerControl::LiveContexts() { return g_liveContexts; }

void CompilerControl::OverrideMetadata(std::function<void(ZELC_LINKPROGRAM_RESULT&)> change)
{
    Store(&TestState::changeMetadata, std::move(change));
}

ZELC_CLIENT_INTERFACE CompilerControl::LastClient() { return Load(&TestState::lastClient); }
ZELC_SRCSHADER CompilerControl::LastSource() { return Load(&TestState::lastSource); }
ZelcLinkRequest CompilerControl::LastLink() { return Load(&TestState::lastLink); }
