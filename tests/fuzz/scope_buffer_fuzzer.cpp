// The input is what the GPU left in a scope buffer. It is turned into text, and read as a profiler tool's results.
#include "device/memory/mem_obj.h"
#include "diagnostics/scope/scope_monitor.h"
#include "fuzz/fuzz_target.h"
#include "support/standalone_driver.h"

namespace {

class Profiler : public StandaloneDriver {
public:
    // The registers, as the setting lists them, change the length of packets.
    explicit Profiler(const std::string& registers)
    {
        Open({.settings = {{"GpuScopeMode", "2"},
                           {"GpuScopeBufferKb", "4"},
                           {"GpuScopeParseThread", "0"},
                           {"GpuScopeRegOffsets", registers}}});
        // The monitor is made on the device and scope that Open has just brought up, so it can't
        // be made any earlier.
        m_monitor = MakeObject<ZelGpuScopeMonitor>({.device = &Device(), .gpuScope = &Scope()});
    }

    // One packet of each type.
    FuzzInput TrueBuffer() const
    {
        FuzzInput buffer;
        // The loop relies on the packet types being consecutive numbers from the stage packet to
        // the registers packet.
        for (uint32_t type = ZelScopePacketStage; type <= ZelScopePacketRegisters; type++) {
            // The length depends on this driver's counters and registers, so the two profilers
            // give seeds of different shape. Words that are not set below stay zero.
            std::vector<uint32_t> packet(
                ZelScopePacketWords(type, Scope().Counters().size(), Scope().Registers().size()));
            packet[0] = type;
            packet[1] =
                type <= ZelScopePacketDraw ? ZelScopeSampleId(ZelGpuScopeStageRender, ZelGpuScopeEventBegin) : 1;
            AppendBytes(buffer, packet);
        }
        return buffer;
    }

    // In host memory of the exact size, so that the sanitizer sees a read beyond it.
    void Print(std::span<const uint8_t> input)
    {
        ZelMemObj* buffer = nullptr;
        ASSERT_EQ(ZelCreate(buffer, {.device = &Device(),
                                     .allocator = Device().Allocator(),
                                     .size = input.size(),
                                     .alignment = sizeof(uint32_t),
                                     .flags = ZelMemFlagsHost}),
                  ZelSuccess);
        std::ranges::copy(input, buffer->HostAddress<uint8_t>());
        Scope().ParseScopeBuffer(buffer);
        ZelDrop(buffer);

        // The drivers live on from one input to the next, so the files are emptied here, or the
        // text of every run would pile up.
        for (const std::string& name : m_root.List())
            std::filesystem::resize_file(m_root.HostPath("/data/vendor/gpu/" + name), 0);
    }

    void ReadResults(std::span<const uint8_t> input)
    {
        m_monitor->Reset();
        // Input beyond the memstore is cut off. A shorter input replaces only the start.
        std::copy_n(input.begin(), std::min<size_t>(input.size(), Scope().MemstoreSize()),
                    m_monitor->ScopeBuffer().HostAddress<uint8_t>());

        uint64_t needed = 0;
        m_monitor->GetData(needed, nullptr);
        // The first call, without memory, only asks for the size. The second round offers too
        // little, and GetData must still report the full size while writing no more than it was
        // offered.
        for (uint64_t size : {needed, needed / 2}) {
            std::vector<uint32_t> results(size / sizeof(uint32_t));
            // Rounded down to whole words, so that GetData is never promised more than the vector
            // holds: if 20 bytes are needed, the half is 10, which becomes 2 words or 8 bytes.
            size = std::span(results).size_bytes();
            m_monitor->GetData(size, results.data());
            EXPECT_EQ(size, needed);
        }
    }

private:
    ZelGpuScope& Scope() const { return *Device().GpuScope(); }

    ZelGpuScopeMonitor* m_monitor;
};

std::span<Profiler> Profilers()
{
    // Opened once, at the first call, and reused for every input, so each method has to clear away
    // what the last input left.
    static Profiler profilers[] = {Profiler(""), Profiler("A0,A1,A2")};
    return profilers;
}

} // namespace

std::vector<FuzzInput> FuzzSeeds()
{
    std::vector<FuzzInput> seeds;
    for (const Profiler& profiler : Profilers())
        seeds.push_back(profiler.TrueBuffer());
    return seeds;
}

void FuzzOne(std::span<const uint8_t> input)
{
    if (input.empty()) return;
    for (Profiler& profiler : Profilers()) {
        profiler.Print(input);
        profiler.ReadResults(input);
    }
}
