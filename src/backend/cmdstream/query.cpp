/*
 * Records GPU commands that measure occlusion, pipeline statistics and timestamps into a query's
 * memory, and reads the results back on the host or copies them on the GPU. Outside a render pass
 * the commands go to the async stream. Inside one they go to the render stream and again, guarded
 * by a marker, to a query stream that runs after each bin, so a bin whose render commands were
 * skipped still gets a matching begin and end. Results add up over the bins, which is why a query
 * must be reset before use.
 */
#include "backend/cmdstream/query.h"

#include "backend/cmdstream/command_buffer.h"
#include "common/set_bits.h"
#include "device/memory/mem_obj.h"
#include "platform/debug_output.h"
#include "platform/os_utils.h"

namespace {

// The result memories, as the GPU writes them.

struct OcclusionMemory {
    // Three counters and 13 unused words of 8 bytes put the availability word at 16 * 8 = 128. The
    // 8-byte alignment then pads the size to 136.
    uint64_t beginCount;
    uint64_t result;
    uint64_t endCount;
    uint64_t unused[13];
    uint32_t available;
};
static_assert(offsetof(OcclusionMemory, available) == 128 && sizeof(OcclusionMemory) == 136);

// A record takes 32 bytes with the result 8 bytes in, so statistic 2 has its result at byte 72.
// Eleven records put the availability word at 352.
struct StatisticRecord {
    uint64_t scratch;
    uint64_t result;
    uint64_t moreScratch[2];
};

struct PipelineStatsMemory {
    StatisticRecord records[ZelPipelineStatisticCount];
    uint32_t available;
};
static_assert(offsetof(PipelineStatsMemory, available) == 352 && sizeof(PipelineStatsMemory) == 360);

struct TimestampMemory {
    uint64_t result;
    uint32_t available;
};
static_assert(sizeof(TimestampMemory) == 16);

constexpr uint32_t CounterAlignment = 16;
constexpr uint32_t PollMicroseconds = 100;

// How far a query has come within the current bin. RecordInPass uses it to tell whether the render
// stream's copy of a block has run.
enum Marker : uint32_t { MarkerIdle, MarkerBegun, MarkerEnded };

// The first payload word of Pm4Op50, and the second of a start or stop.
enum StatisticsCommand : uint32_t { StatisticsSetAddress = 16, StatisticsStart = 17, StatisticsStop = 18 };
constexpr uint32_t StatisticsSelection = 7;

constexpr uint32_t SampleCountCapture = Bit(1); // TavReg::SampleCountControl

void WriteMarker(Pm4Writer& out, uint64_t address, Marker value) { out.Op(Pm4OpMemWrite, Pm4Address{address}, value); }

// Where commands go that run once outside a pass, and after each bin inside one. Null, and a failed recording, when
// the settings have taken the query stream away.
ZelManagedBuf* ResultStream(ZelCommandBuffer& commandBuffer)
{
    if (!commandBuffer.Pass().renderPass) {
        commandBuffer.Stats().flags |= ZelSubpassStatFlagQueryAsync;
        return &commandBuffer.AsyncStream();
    }
    if (!commandBuffer.HasStream(ZelBufferManagedTypeQuery)) {
        // The error sticks to the command buffer, and callers just stop on the null.
        commandBuffer.Check(ZelErrorInitializationFailed);
        return nullptr;
    }
    commandBuffer.Stats().flags |= ZelSubpassStatFlagQueryInPass;
    return &commandBuffer.Stream(ZelBufferManagedTypeQuery);
}

} // namespace

TavQuery* TavQuery::CreateObject(const CreateData& data)
{
    switch (data.type) {
    case ZelQueryType::Occlusion: return ZelConstruct<TavOcclusionQuery>(data);
    case ZelQueryType::PipelineStatistics: return ZelConstruct<TavPipelineStatsQuery>(data);
    case ZelQueryType::Timestamp: return ZelConstruct<TavTimestampQuery>(data);
    default: return nullptr;
    }
}

ZelResult TavQuery::HwInit()
{
    // Shared memory, because the GPU writes the results and HwGetData reads them through a host
    // address.
    return ZelCreate(m_memory, {.device = Device(),
                                .allocator = Allocator(),
                                .scope = Scope(),
                                .size = m_layout.size,
                                .alignment = m_layout.alignment,
                                .flags = ZelMemFlagsShared,
                                .ownerType = ZelObjectType::Query});
}

void TavQuery::HwDestroy(const ZelAllocatorStack* allocator) { ZelDrop(m_memory, allocator); }

uint64_t TavQuery::Address(uint32_t offset) const { return m_memory->GpuAddress() + offset; }

uint64_t* TavQuery::HostResult(uint32_t index) const
{
    // The offset is in bytes while the pointer steps by 8-byte words, hence the division.
    return m_memory->HostAddress<uint64_t>() + ResultOffset(index) / sizeof(uint64_t);
}

void TavQuery::HwReset(ZelCommandBuffer& commandBuffer)
{
    // Zeroes the whole memory, availability included. The result must start at zero because
    // AccumResult adds to it. An occlusion query takes 136 / 4 = 34 words.
    const uint32_t words = m_layout.size / sizeof(uint32_t);
    ZelReservation out = commandBuffer.AsyncStream().Reserve(Pm4MemWriteSize(words));
    // The payload is the address and the fill, so the packet's own header is taken off the size.
    out.BeginOp(Pm4OpMemWrite, Pm4MemWriteSize(words) - Pm4Type7Size(0));
    out.Words(Pm4Address{Address()});
    out.Fill(words, 0);
    commandBuffer.Stats().flags |= ZelSubpassStatFlagQueryAsync;
}

void TavQuery::HwIssueBegin(ZelCommandBuffer& commandBuffer) { WriteQueryCommands(AsTav(commandBuffer), true); }

void TavQuery::HwIssueEnd(ZelCommandBuffer& commandBuffer) { WriteQueryCommands(AsTav(commandBuffer), false); }

// The size must be exactly the number of words that write emits, since reservations and the
// guard's skip length are built from it. A begin gets no completion, as there is no end value to
// sum yet.
template <typename Write>
void TavQuery::Record(TavCommandBuffer& commandBuffer, Step step, uint32_t size, const Write& write)
{
    ZelManagedBuf* stream = ResultStream(commandBuffer);
    if (!stream) return;

    if (commandBuffer.Pass().renderPass) {
        RecordInPass(commandBuffer, step, size, write);
    } else {
        ZelReservation out = stream->Reserve(size + (step == Step::Begin ? 0 : SizeOfCompletion()));
        write(out);
        if (step != Step::Begin) WriteCompletion(out, commandBuffer);
    }
    stream->ConfirmEntries();
}

template <typename Write>
void TavQuery::RecordInPass(TavCommandBuffer& commandBuffer, Step step, uint32_t size, const Write& write)
{
    constexpr uint32_t MarkerSize = Pm4MemWriteSize(1);
    ZelManagedBuf& renderStream = commandBuffer.RenderStream();

    // The marker is kept per query type, from begin to end. A second begin of the same type before
    // the end would replace the word that the end relies on.
    uint64_t& marker = commandBuffer.QueryMarker(m_type);
    if (step != Step::End) {
        marker = commandBuffer.ReserveStateWord(MarkerIdle);
        ZelReservation out = renderStream.Reserve(MarkerSize);
        WriteMarker(out, marker, MarkerIdle);
    }

    // If the render stream ran in a bin, the marker is past the expected value and the guard skips
    // the copy. If it did not, begin finds idle and writes begun, then end finds begun and writes
    // ended.
    const Marker before = step == Step::End ? MarkerBegun : MarkerIdle;
    const Marker after = step == Step::End ? MarkerEnded : MarkerBegun;
    // The payload, one marker write and the two Pm4Op23 packets around them. The guard skips this
    // many words, so writeBlock and this sum must change together.
    const uint32_t blockSize = size + MarkerSize + 2 * Pm4Type7Size(1);
    const auto writeBlock = [&](Pm4Writer& out) {
        out.Op(Pm4Op23, 0);
        write(out);
        WriteMarker(out, marker, after);
        out.Op(Pm4Op23, 1);
    };

    // The first copy runs with the draws and measures them. The second, in the query stream, is
    // the fallback for a bin in which this one did not run.
    ZelReservation rendered = renderStream.Reserve(blockSize);
    writeBlock(rendered);
    renderStream.ConfirmEntries();

    // The guard's first word must be non-zero, and the packet header that opens this reservation is.
    const uint32_t tailSize = step == Step::Begin ? 0 : MarkerSize + SizeOfCompletion();
    ZelReservation out = commandBuffer.Stream(ZelBufferManagedTypeQuery)
                             .Reserve(2 * Pm4Type7Size(0) + Pm4CondExecSize + blockSize + tailSize);
    out.Op(Pm4Op12);
    out.Op(Pm4Op13);
    out.CondExec(out.GpuAddress(), marker, before, blockSize);
    writeBlock(out);
    if (step == Step::Begin) return;

    // Outside the guard, so it runs after every bin and the next one starts from idle. The
    // completion below is unguarded too, and adds this bin's share.
    WriteMarker(out, marker, MarkerIdle);
    WriteCompletion(out, commandBuffer);
}

void TavQuery::WriteCompletion(Pm4Writer& out, const ZelCommandBuffer& commandBuffer) const
{
    // The result must be summed before the query is marked available, or a reader could see the
    // word set with an old result.
    WriteAccumulation(out);
    WriteAvailability(out, commandBuffer);
}

void TavQuery::WriteAvailability(Pm4Writer& out, const ZelCommandBuffer& commandBuffer) const
{
    // Copies the command buffer's pass-done word instead of writing a constant, so the query
    // becomes available only once that word is non-zero. Inside a pass the copy is repeated after
    // each bin.
    out.MemCopy(Pm4MemToMemWaitForWrites, AvailableCondGpuAddr(), commandBuffer.PassDoneAddress());
}

void TavQuery::HwWriteAvailable(ZelCommandBuffer& commandBuffer)
{
    ZelManagedBuf* stream = ResultStream(commandBuffer);
    if (!stream) return;

    // Makes the query available without measuring or summing anything, so its result stays as it
    // was.
    ZelReservation out = stream->Reserve(Pm4MemCopySize);
    WriteAvailability(out, commandBuffer);
    stream->ConfirmEntries();
}

void TavQuery::AccumResult(Pm4Writer& out, uint64_t begin, uint64_t end, uint64_t result, uint32_t counters, bool wait,
                           bool flush) const
{
    // The third operand is negated, so each packet computes result = result + end - begin. With
    // result 40, begin 100 and end 130 it stores 70. Running this once per bin yields the total
    // over the bins.
    uint32_t control = Pm4MemToMem64Bit | Pm4MemToMemNegateThird;
    if (wait) control |= Pm4MemToMemWaitForWrites;
    // The flush pushes out counter values still in caches, and the control bit makes the sum wait
    // for it. The event's own store goes to scratch memory.
    if (flush) {
        control |= Pm4MemToMemWaitForFlush;
        out.Event(Pm4EventCacheFlushWrite, Device()->ScratchMemory()->GpuAddress());
    }
    for (uint64_t offset = 0; offset < counters * sizeof(uint64_t); offset += sizeof(uint64_t)) {
        out.Op(Pm4OpMemToMem, Pm4MemToMemSumPayload{.control = control,
                                                    .destination = result + offset,
                                                    .first = result + offset,
                                                    .second = end + offset,
                                                    .third = begin + offset});
    }
}

void TavQuery::HwCopyData(ZelCommandBuffer& commandBuffer, uint64_t gpuAddress, ZelQueryResultFlags flags)
{
    ZelManagedBuf* stream = ResultStream(commandBuffer);
    if (!stream) return;

    const bool wide = flags & ZelQueryResult64Bit;
    const bool withAvailability = flags & ZelQueryResultWithAvailability;
    // Room for one copy per reported result, plus one when the availability flag converts to 1.
    ZelReservation out = stream->Reserve((std::popcount(ReportedResults()) + withAvailability) * Pm4MemCopySize);
    const auto copy = [&](uint32_t offset, bool wait) {
        const uint32_t control =
            (wide ? uint32_t{Pm4MemToMem64Bit} : 0) | (wait ? uint32_t{Pm4MemToMemWaitForWrites} : 0);
        out.MemCopy(control, gpuAddress, Address(offset));
        // The destination is packed at the chosen width, whatever the spacing of the results in
        // the query's memory.
        gpuAddress += wide ? sizeof(uint64_t) : sizeof(uint32_t);
    };

    bool first = true;
    // Results go out in ascending bit order. The first copy waits for earlier writes to land, and
    // the ones behind it need no wait of their own.
    for (const uint32_t index : SetBits(ReportedResults()))
        copy(ResultOffset(index), std::exchange(first, false));
    if (withAvailability) copy(m_layout.availability, AvailabilityCopyWaits());
    stream->ConfirmEntries();
}

uint32_t TavQuery::IsAvailable(bool wait, const uint32_t* word)
{
    for (;;) {
        // The acquire pairs with the result loads that follow in HwGetData: once the word is seen
        // set, they cannot return values read before it.
        const uint32_t value = __atomic_load_n(word, __ATOMIC_ACQUIRE);
        // Any non-zero value ends the wait, even one that does not mean available; HwGetData hands
        // it to its caller. With wait set there is no time limit.
        if (value != 0 || !wait) return value;
        ZelOsUtils::Usleep(PollMicroseconds);
    }
}

uint32_t TavQuery::HwGetData(void* data, ZelQueryResultFlags flags)
{
    const uint32_t* word = m_memory->HostAddress<uint32_t>() + m_layout.availability / sizeof(uint32_t);
    const uint32_t available = IsAvailable(flags & ZelQueryResultWait, word);
    // Runs before any result is read, so that a partial read gets the corrected value as well.
    CorrectResults();
    // Without the partial flag nothing is written to data unless the query is available.
    if (available != ZelQueryAvailable && !(flags & ZelQueryResultPartial)) return available;

    // Little-endian: a narrow value is the front of a wide one.
    const size_t width = flags & ZelQueryResult64Bit ? sizeof(uint64_t) : sizeof(uint32_t);
    auto* next = static_cast<std::byte*>(data);
    // Copying bytes puts no alignment demand on the caller's pointer, which moves on by the chosen
    // width.
    const auto store = [&](uint64_t value) { memcpy(std::exchange(next, next + width), &value, width); };

    for (const uint32_t index : SetBits(ReportedResults()))
        store(__atomic_load_n(HostResult(index), __ATOMIC_RELAXED));
    // The cast sign-extends, so a negative status stays negative at 64 bits: 0xFFFFFFFF is stored
    // as -1 rather than 4294967295.
    if (flags & ZelQueryResultWithAvailability) store(static_cast<int32_t>(available));
    return available;
}

TavOcclusionQuery::TavOcclusionQuery(const CreateData& data)
    : TavQuery(data, {.size = sizeof(OcclusionMemory),
                      .alignment = CounterAlignment,
                      .availability = offsetof(OcclusionMemory, available),
                      .firstResult = offsetof(OcclusionMemory, result)})
{
}

void TavOcclusionQuery::WriteQueryCommands(TavCommandBuffer& commandBuffer, bool begin)
{
    constexpr uint32_t Size = Pm4Type4Size(1) + Pm4Type4Size(2) + Pm4EventSize;
    // Begin and end each capture the running sample count into a field of their own; the query's
    // result is their difference.
    const uint64_t count = Address(begin ? offsetof(OcclusionMemory, beginCount) : offsetof(OcclusionMemory, endCount));
    Record(commandBuffer, begin ? Step::Begin : Step::End, Size, [count](Pm4Writer& out) {
        out.Reg(TavReg::SampleCountControl, SampleCountCapture);
        out.Reg(TavReg::SampleCountAddress, Pm4Address49(count));
        out.Event(Pm4EventSampleCountWrite);
    });
}

void TavOcclusionQuery::WriteAccumulation(Pm4Writer& out) const
{
    // Sums one counter. Both the wait and the flush are requested because the end count was
    // written by an event just before, and reading it early would give a stale difference.
    AccumResult(out, Address(offsetof(OcclusionMemory, beginCount)), Address(offsetof(OcclusionMemory, endCount)),
                Address(offsetof(OcclusionMemory, result)), 1, true, true);
}

TavPipelineStatsQuery::TavPipelineStatsQuery(const CreateData& data)
    : TavQuery(data, {.size = sizeof(PipelineStatsMemory),
                      .alignment = CounterAlignment,
                      .availability = offsetof(PipelineStatsMemory, available),
                      .firstResult = offsetof(StatisticRecord, result),
                      .resultStride = sizeof(StatisticRecord)})
{
}

void TavPipelineStatsQuery::WriteQueryCommands(TavCommandBuffer& commandBuffer, bool begin)
{
    if (begin) {
        Record(commandBuffer, Step::Begin, Pm4Type7Size(3) + Pm4Type7Size(2), [this](Pm4Writer& out) {
            // The address has to be set before counting starts. The stop names no address, so it
            // relies on the one set here.
            out.Op(Pm4Op50, StatisticsSetAddress, Pm4Address{Address()});
            out.Op(Pm4Op50, StatisticsStart, StatisticsSelection);
        });
    } else {
        Record(commandBuffer, Step::End, Pm4Type7Size(2),
               [](Pm4Writer& out) { out.Op(Pm4Op50, StatisticsStop, StatisticsSelection); });
    }
}

void TavPipelineStatsQuery::CorrectResults()
{
    constexpr uint32_t ComputeInvocations = VK_QUERY_PIPELINE_STATISTIC_COMPUTE_SHADER_INVOCATIONS_BIT;
    if (!(Statistics() & ComputeInvocations) || !AsTav(Device())->Workarounds().Errata52CsPsInvocationsCounters())
        return;

    // On devices with this erratum the compute count is unusable, so the host copy is overwritten
    // with 0 when that statistic was requested. The flag is bit 10, so Log2Floor gives index 10.
    __atomic_store_n(HostResult(Log2Floor(ComputeInvocations)), 0, __ATOMIC_RELAXED);
    ZEL_DBG_MSG(ZelDebugGroupResource, "Value of csInvocations is invalid.");
}

TavTimestampQuery::TavTimestampQuery(const CreateData& data)
    : TavQuery(data, {.size = sizeof(TimestampMemory),
                      .alignment = sizeof(uint32_t),
                      .availability = offsetof(TimestampMemory, available),
                      .firstResult = offsetof(TimestampMemory, result)})
{
}

// Without a counter the result stays 0, but the query still becomes available.
void TavTimestampQuery::HwWriteTimestamp(ZelCommandBuffer& commandBuffer, ZelPipelineStageType stage)
{
    const uint32_t counter = Device()->AlwaysOnCounterLow();
    // A timestamp at the top of the pipe need not wait for earlier work; any other stage is
    // treated as needing the GPU idle.
    const bool wait = stage != VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    // Mirrors the two conditions inside the lambda. With neither packet written the size is 0, and
    // Record still adds the marker and completion words it needs.
    const uint32_t size = (wait ? Pm4WaitForIdleSize : 0) + (counter != 0 ? Pm4OpSize<Pm4RegToMemPayload> : 0);
    Record(AsTav(commandBuffer), Step::Single, size, [&](Pm4Writer& out) {
        if (wait) out.Op(Pm4OpWaitForIdle);
        if (counter == 0) return;
        // Reads two consecutive registers as one 64-bit value. It overwrites the result instead of
        // adding to it, so when bins repeat it, the latest write stands.
        out.Op(Pm4OpRegToMem, Pm4RegToMemPayload{.first = static_cast<TavReg>(counter),
                                                 .count = 2,
                                                 .as64Bits = true,
                                                 .bit31 = true,
                                                 .address = Address()});
    });
}
