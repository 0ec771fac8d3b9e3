// The three kinds of query, each with a small block of memory that the GPU writes and the host reads.
//
// Inside a render pass a query's commands run in every bin, and its result is summed bin by bin. The GPU may skip the
// render stream of an empty bin, so the commands also go into the query stream, which runs after it; there a marker
// word guards them, which tells how far the render stream got.
#pragma once

#include "common/pm4.h"
#include "core/recording/query.h"

class TavCommandBuffer;
class ZelMemObj;

class TavQuery : public ZelQuery {
public:
    // Null for an unknown type, and without memory.
    static TavQuery* CreateObject(const CreateData& data);

    void HwReset(ZelCommandBuffer& commandBuffer) override;
    void HwIssueBegin(ZelCommandBuffer& commandBuffer) override;
    void HwIssueEnd(ZelCommandBuffer& commandBuffer) override;
    void HwWriteAvailable(ZelCommandBuffer& commandBuffer) override;
    void HwCopyData(ZelCommandBuffer& commandBuffer, uint64_t gpuAddress, ZelQueryResultFlags flags) override;
    uint32_t HwGetData(void* data, ZelQueryResultFlags flags) override;

    // result += end - begin, for consecutive 64-bit counters.
    static constexpr uint32_t SizeOfAccumResult(uint32_t counters, bool flush)
    {
        return counters * Pm4OpSize<Pm4MemToMemSumPayload> + (flush ? Pm4EventWithStoreSize : 0);
    }
    void AccumResult(Pm4Writer& out, uint64_t begin, uint64_t end, uint64_t result, uint32_t counters, bool wait,
                     bool flush) const;

    static uint32_t IsAvailable(bool wait, const uint32_t* word);

protected:
    // Of the result memory, in bytes.
    struct Layout {
        uint32_t size = 0;
        uint32_t alignment = 0;
        uint32_t availability = 0;
        uint32_t firstResult = 0; // each is 64 bits wide
        uint32_t resultStride = 0;
    };

    // A begin has nothing after it; an end, or a timestamp, is followed by what makes the result available.
    enum class Step : uint32_t { Begin, End, Single };

    TavQuery(const CreateData& data, const Layout& layout) : ZelQuery(data), m_type(data.type), m_layout(layout) {}

    uint64_t Address(uint32_t offset = 0) const;
    uint64_t AvailableCondGpuAddr() const { return Address(m_layout.availability); }
    uint64_t* HostResult(uint32_t index) const;

    // Records `size` words of commands, written by write(out), wherever the step has to run.
    template <typename Write>
    void Record(TavCommandBuffer& commandBuffer, Step step, uint32_t size, const Write& write);

    virtual void WriteQueryCommands(TavCommandBuffer& commandBuffer, bool begin) = 0;

    // What turns the values captured so far into the result.
    virtual uint32_t SizeOfAccumulation() const { return 0; }
    virtual void WriteAccumulation(Pm4Writer&) const {}

    // Bit i: result i is reported.
    virtual uint32_t ReportedResults() const { return 1; }
    virtual void CorrectResults() {}
    virtual bool AvailabilityCopyWaits() const { return false; }

private:
    ZelResult HwInit() override;
    void HwDestroy(const ZelAllocatorStack* allocator) override;

    uint32_t ResultOffset(uint32_t index) const { return m_layout.firstResult + index * m_layout.resultStride; }

    template <typename Write>
    void RecordInPass(TavCommandBuffer& commandBuffer, Step step, uint32_t size, const Write& write);

    uint32_t SizeOfCompletion() const { return SizeOfAccumulation() + Pm4MemCopySize; }
    void WriteCompletion(Pm4Writer& out, const ZelCommandBuffer& commandBuffer) const;
    void WriteAvailability(Pm4Writer& out, const ZelCommandBuffer& commandBuffer) const;

    ZelQueryType m_type;
    Layout m_layout;
    ZelMemObj* m_memory = nullptr;
};

class TavOcclusionQuery final : public TavQuery {
public:
    explicit TavOcclusionQuery(const CreateData& data);

private:
    void WriteQueryCommands(TavCommandBuffer& commandBuffer, bool begin) override;
    uint32_t SizeOfAccumulation() const override { return SizeOfAccumResult(1, true); }
    void WriteAccumulation(Pm4Writer& out) const override;
    bool AvailabilityCopyWaits() const override { return true; }
};

class TavPipelineStatsQuery final : public TavQuery {
public:
    explicit TavPipelineStatsQuery(const CreateData& data);

private:
    void WriteQueryCommands(TavCommandBuffer& commandBuffer, bool begin) override;
    uint32_t ReportedResults() const override { return Statistics(); }
    void CorrectResults() override;
};

class TavTimestampQuery final : public TavQuery {
public:
    explicit TavTimestampQuery(const CreateData& data);

    void HwWriteTimestamp(ZelCommandBuffer& commandBuffer, ZelPipelineStageType stage) override;

private:
    void WriteQueryCommands(TavCommandBuffer&, bool) override {}
};
