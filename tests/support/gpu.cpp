#include "support/gpu.h"

namespace {

// The stand-in GPU moves every texel through its own surface model, which is slow under the sanitizers on a busy
// machine: a whole macrotiled 4K fill takes seconds. The limit only catches a GPU that never finishes.
constexpr uint32_t TimeLimitMs = 150'000;

bool IsDispatch(const GpuDraw& draw) { return IsAnyOf(draw.packet.code, Pm4OpDispatch, Pm4OpDispatchIndirect); }

template <typename T, typename Predicate>
std::vector<T> Keep(std::vector<T> items, Predicate wanted)
{
    // erase_if removes what matches, so the predicate is negated to keep the wanted items in their
    // order.
    std::erase_if(items, std::not_fn(wanted));
    return items;
}

std::vector<std::vector<std::string>*>& Allowances()
{
    // The pointers are not owned: each leads to the m_reasons of a live GpuSkipAllowance, which
    // cannot be copied and takes its pointer out again when it is destroyed.
    static std::vector<std::vector<std::string>*> allowances;
    return allowances;
}

// Skips are taken while an allowance lives, so that one made before it was dropped is judged by it.
std::vector<std::string>& Unexpected()
{
    static std::vector<std::string> skips;
    return skips;
}

void SortSkips()
{
    for (std::string& skip : KrnControl::TakeSkips()) {
        // A reason matches anywhere in the text of the skip. An empty reason would be found at
        // position 0 of any text and so allow every skip.
        const bool allowed = std::ranges::any_of(Allowances(), [&](const std::vector<std::string>* reasons) {
            return std::ranges::any_of(
                *reasons, [&](const std::string& reason) { return skip.find(reason) != std::string::npos; });
        });
        if (!allowed) Unexpected().push_back(std::move(skip));
    }
}

} // namespace

GpuSkipAllowance::GpuSkipAllowance(std::vector<std::string> reasons) : m_reasons(std::move(reasons))
{
    // Sorting comes before the registration, so that skips from before this allowance are not
    // excused by it.
    SortSkips();
    Allowances().push_back(&m_reasons);
}

GpuSkipAllowance::~GpuSkipAllowance()
{
    // Sorting comes before the removal, so that skips made during this lifetime are still judged
    // by these reasons.
    SortSkips();
    std::erase(Allowances(), &m_reasons);
}

std::vector<std::string> GpuSkipAllowance::TakeUnexpected()
{
    SortSkips();
    return std::exchange(Unexpected(), {});
}

std::vector<GpuPacket> GpuRecorder::Packets(Pm4Opcode opcode) const
{
    // In a register write, code is the first register's number, which could equal an opcode, so
    // the flag has to be tested as well.
    return Keep(Packets(), [&](const GpuPacket& packet) { return !packet.isRegisterWrite && packet.code == opcode; });
}

std::vector<uint32_t> GpuRecorder::Events() const
{
    std::vector<uint32_t> events;
    for (const GpuPacket& packet : Packets(Pm4OpEventWrite))
        events.push_back(packet.payload[0]);
    return events;
}

std::vector<uint32_t> GpuRecorder::ValuesWritten(TavReg reg) const
{
    const uint32_t number = ToUnderlying(reg);
    std::vector<uint32_t> values;
    for (const GpuPacket& packet : Packets()) {
        if (packet.isRegisterWrite) {
            // A write covers consecutive registers from packet.code on. With code 0x100 and three
            // words, 0x102 gives index 2. A register below the first wraps to a huge unsigned
            // number, so the one comparison rejects both sides.
            if (number - packet.code < packet.payload.size()) values.push_back(packet.payload[number - packet.code]);
        } else if (packet.code == Pm4OpRegPairs) {
            // The payload alternates register number and value, so its length must be even for the
            // read at i + 1.
            for (size_t i = 0; i < packet.payload.size(); i += 2)
                if (packet.payload[i] == number) values.push_back(packet.payload[i + 1]);
        }
    }
    return values;
}

std::vector<GpuDraw> GpuRecorder::Draws() const
{
    return Keep(KrnControl::Recording().draws, [](auto& draw) { return !IsDispatch(draw) && !draw.inVisibilityPass; });
}

std::vector<GpuDraw> GpuRecorder::VisibilityDraws() const
{
    return Keep(KrnControl::Recording().draws, [](auto& draw) { return draw.inVisibilityPass; });
}

std::vector<GpuDraw> GpuRecorder::Dispatches() const { return Keep(KrnControl::Recording().draws, IsDispatch); }

uint32_t RegisterValue(const GpuRegisters& registers, TavReg reg)
{
    const auto found = registers.find(ToUnderlying(reg));
    if (found != registers.end()) return found->second;
    // ADD_FAILURE does not end the test, so the caller goes on with 0.
    ADD_FAILURE() << "register 0x" << std::hex << ToUnderlying(reg) << " was never written";
    return 0;
}

uint64_t RegisterAddress(const GpuRegisters& registers, TavReg lowReg)
{
    // The high half comes from the register that follows lowReg. Each half that is missing adds
    // its own failure.
    return Make64(RegisterValue(registers, lowReg), RegisterValue(registers, lowReg + 1));
}

TestGpu::TestGpu()
{
    EXPECT_EQ(krn_library_open(0), KrnStatusOk);
    m_device = krn_device_open(KrnDeviceId3d, 0);
    m_context = krn_context_create(m_device, KrnContextTypeVulkan, KrnContextBase);
    EXPECT_NE(m_context, KrnNoContext);
}

TestGpu::~TestGpu()
{
    // Teardown runs against the order of construction: the context and the memory go while the
    // device is still open, and the library closes last.
    krn_context_destroy(m_device, m_context);
    for (krn_memdesc& memory : m_allocations)
        krn_memory_free_pure(&memory);
    krn_device_close(m_device);
    krn_library_close();
}

GpuBuffer TestGpu::Allocate(size_t wordCount)
{
    krn_memdesc& memory = m_allocations.emplace_back();
    // At least one word is requested, so a count of 0 still allocates 4 bytes while the span stays
    // empty.
    EXPECT_EQ(krn_memory_alloc_pure(std::max<size_t>(wordCount, 1) * sizeof(uint32_t), 0, &memory), KrnStatusOk);
    return {memory.gpuAddress, {static_cast<uint32_t*>(memory.hostAddress), wordCount}};
}

GpuBuffer TestGpu::Upload(std::span<const uint32_t> words)
{
    const GpuBuffer buffer = Allocate(words.size());
    std::copy(words.begin(), words.end(), buffer.words.begin());
    return buffer;
}

GpuBuffer TestGpu::Upload(const StreamWriter& write)
{
    // The scratch buffer bounds what the writer can emit. Only the words up to Position() are
    // uploaded.
    std::vector<uint32_t> words(16 * KiB);
    Pm4Writer out(words);
    write(out);
    return Upload(std::span<const uint32_t>(words.data(), out.Position()));
}

uint32_t TestGpu::Submit(const GpuBuffer& stream, krn_syncobj* waitFor)
{
    const krn_ibdesc buffer{.gpuAddress = stream.address, .dwordCount = static_cast<uint32_t>(stream.words.size())};
    // The first submission gets timestamp 1. The call takes a pointer to the member, and the
    // member is returned after it, so a value written there would be the one the caller sees.
    m_timestamp++;
    EXPECT_EQ(krn_command_issueib_sync(m_device, m_context, &buffer, 1, &m_timestamp, KrnIssueBase, waitFor),
              KrnStatusOk);
    return m_timestamp;
}

void TestGpu::WaitIdle()
{
    EXPECT_EQ(krn_command_waittimestamp(m_device, m_context, m_timestamp, TimeLimitMs), KrnStatusOk);
}

void TestGpu::Run(const GpuBuffer& stream)
{
    Submit(stream);
    WaitIdle();
}
