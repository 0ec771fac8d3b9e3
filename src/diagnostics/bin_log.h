// A device's log of driver events: one binary file that describes itself, so that a reader needs no schema.
//
// The file is a sequence of items, little-endian and unpadded, whose names end with a zero byte. With D its first byte:
//     D      id  kind name  field names...  empty name       defines a kind of record, before its first use
//     D + 1  id  enumeration name  value names...  empty name
//     id     values...  D + 2                                a record; an array's elements are records too
#pragma once

#include "core/objects/pipelines/pipeline_types.h"
#include "platform/debug_output.h"
#include "platform/mutex.h"
#include "platform/object.h"

#include <span>

class ZelBinLog;
class ZelCommandBuffer;
class ZelPipeline;
class ZelRenderPass;
class ZelResource;
class ZelSyncObj;
class ZelView;
class ZelWorkload;
struct ZelActivePass;
struct ZelBltCopy;
struct ZelBltFill;
struct ZelBltImage;
struct ZelCommandBufferBeginInfo;
struct ZelCommandBufferCreateData;
struct ZelRenderPassBeginInfo;

enum ZelBinLogGroups : uint32_t {
    ZelBinLogGroupNone = 0,   // array elements, and the kinds that the driver never writes
    ZelBinLogGroupDraw = 0x1, // dispatches too
    ZelBinLogGroupDevice = 0x4,
    ZelBinLogGroupFlow = 0x10,
    ZelBinLogGroupClear = 0x40,
    ZelBinLogGroupCopy = 0x80,
    ZelBinLogGroupCommandBuffer = 0x400,
    ZelBinLogGroupSync = 0x800,
};

// The way to write a record: ZEL_BIN_LOG(m_device, QueueSignal, queue, this). Without a log it costs one test, and the
// arguments are not evaluated.
#define ZEL_BIN_LOG(device, kind, ...)                                                                                 \
    do {                                                                                                               \
        if (ZEL_BIN_LOG_IS_ON(device, kind)) [[unlikely]]                                                              \
            (device)->BinLog()->kind(__VA_ARGS__);                                                                     \
    } while (false)

// Whether ZEL_BIN_LOG would write a record of this kind now.
#define ZEL_BIN_LOG_IS_ON(device, kind) ((device)->BinLog() && ZelBinLog::IsActive(ZelBinLog::StructIndex::kind))

struct ZelBinLogCreateData {
    const ZelDevice* device = nullptr; // only its address is used
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeDevice;
    ZelBinLog* result = nullptr;
};

class ZelBinLog final : public ZelObject {
public:
    using CreateData = ZelBinLogCreateData;

    enum class StructIndex : uint32_t {
#define ZEL_RECORD(kind, ...) kind,
#include "diagnostics/bin_log_records.inc"
#undef ZEL_RECORD
        RenderMode,
        RenderModeReason,
        Count
    };

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelBinLog>(data); }
    explicit ZelBinLog(const CreateData& data) : ZelObject(ZelObjectType::Internal, data.allocator, data.scope) {}
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    static bool IsActive(StructIndex kind)
    {
        return g_zelDbgInfo.BinLogGroupMask.load(std::memory_order_relaxed) & RecordOf(kind).group;
    }

    // ---- The writers, which test no group and may be called from any thread: bin_log_writers.cpp ----

    void GmemSize(uint32_t bytes);
    void DriverFlow(const char* format, ...) ZEL_PRINTF(2, 3); // cut to 4095 characters

    void Clear(const ZelBltFill& fill, const char* bufferType, const ZelResource* resource, uint32_t subresource,
               bool isInline);
    void Copy(const ZelBltCopy& copy);
    void MsaaResolve(const ZelRenderPass* pass, const ZelBltImage& src, const ZelBltImage& dst, uint32_t format,
                     uint32_t mode, uint32_t type);
    void MsaaUnresolve(const ZelRenderPass* pass, const ZelBltImage& src, const ZelBltImage& dst);

    void DrawArrays(const ZelCommandBuffer* commands, ZelPrimitiveType topology, uint32_t firstVertex,
                    uint32_t vertexCount, uint32_t instanceCount);
    void DrawArraysIndirect(const ZelCommandBuffer* commands, ZelPrimitiveType topology, const ZelResource* buffer);
    void DrawElements(const ZelCommandBuffer* commands, uint32_t indexCount, ZelPrimitiveType topology,
                      const ZelResource* indexBuffer, uint32_t instanceCount);
    void DrawElementsIndirect(const ZelCommandBuffer* commands, ZelPrimitiveType topology, const ZelResource* buffer,
                              const ZelResource* indexBuffer);
    void Dispatch(const ZelCommandBuffer* commands, uint32_t x, uint32_t y, uint32_t z);
    void DispatchIndirect(const ZelCommandBuffer* commands, const ZelResource* buffer, uint64_t offset);

    void CommandBufferCreate(const ZelCommandBuffer* commands, const ZelCommandBufferCreateData& data);
    void CommandBufferDestroy(const ZelCommandBuffer* commands);
    void CommandBufferReset(const ZelCommandBuffer* commands);
    void CommandBufferBegin(const ZelCommandBuffer* commands, const ZelCommandBufferBeginInfo& info);
    void CommandBufferEnd(const ZelCommandBuffer* commands);
    void CommandBufferRenderpassBegin(const ZelCommandBuffer* commands, const ZelRenderPassBeginInfo& info);
    void CommandBufferRenderpassEnd(const ZelCommandBuffer* commands);
    void CommandBufferSubpassBegin(const ZelCommandBuffer* commands, const ZelActivePass& pass, uint32_t index);
    void CommandBufferSubpassEnd(const ZelCommandBuffer* commands);
    void CommandBufferSetPipeline(const ZelCommandBuffer* commands, const ZelPipeline* pipeline, ZelPipelineType type);
    void CommandBufferResetPipeline(const ZelCommandBuffer* commands, const ZelPipeline* pipeline,
                                    ZelPipelineType type);
    void CommandBufferSecondary(const ZelCommandBuffer* primary, const ZelCommandBuffer* secondary);
    void Workload(const ZelWorkload& workload);
    void MultipassWorkload(const ZelWorkload& workload);

    void QueueWait(const ZelQueue* waiting, const ZelQueue* signaling, const ZelSyncObj* syncObj);
    void QueueSignal(const ZelQueue* signaling, const ZelSyncObj* syncObj);

private:
    using Names = std::span<const char* const>;

    struct Record {
        ZelBinLogGroups group;
        const char* name;
        Names fields;
    };

#define ZEL_RECORD(kind, group, name, ...) static constexpr const char* kind##Fields[] = {__VA_ARGS__};
#include "diagnostics/bin_log_records.inc"
#undef ZEL_RECORD

    static constexpr Record Records[] = {
#define ZEL_RECORD(kind, group, name, ...) {ZelBinLogGroup##group, name, kind##Fields},
#include "diagnostics/bin_log_records.inc"
#undef ZEL_RECORD
    };

    static constexpr const Record& RecordOf(StructIndex kind) { return Records[static_cast<size_t>(kind)]; }
    static constexpr StructIndex KindNamed(const char* name);

    ~ZelBinLog() override = default;

    uint8_t EnumMarker() const { return m_definitionMarker + 1; }
    uint8_t EndMarker() const { return m_definitionMarker + 2; }

    // These write a definition unless the file has it already, and return its id.
    uint8_t Define(uint8_t marker, StructIndex index, const char* name, Names members);
    uint8_t DefineRecord(StructIndex kind);
    uint8_t DumpEnum(StructIndex index, const char* name, Names valueNames);
    uint8_t TakeId();

    void PutByte(uint8_t byte);
    void PutText(const char* text);
    template <typename Value>
    void PutValue(const Value& value);

    // The values must fit the kind's fields, or this does not compile. An array is a function that writes its elements.
    template <StructIndex Kind, typename... Values>
    void Write(const Values&... values);

    void WriteView(const ZelView& view);
    void WriteAttachments(const char* type, const ZelRenderPass& pass, std::span<const uint32_t> indices);
    void WriteSubpasses(const ZelWorkload& workload, bool multipass);

    FILE* m_stream = nullptr;
    uint8_t m_definitionMarker = 0;
    uint8_t m_lastId = 0;
    std::array<uint8_t, static_cast<size_t>(StructIndex::Count)> m_ids = {}; // 0: not defined yet
    ZelMutex m_mutex{ZelMutexLevelBinLog};
};
