/*
 * Gives tests their handle on the simulated kernel: each static method forwards to the KrnKernel
 * singleton or one of its parts, such as the scheduler, memory or monitor. Nothing is stored here,
 * so tests that share a process share whatever state they set, until Reset clears the part of it
 * that Reset covers.
 */
#include "krn/control.h"

#include "krn/gpu_fault.h"
#include "krn/kernel.h"

void KrnControl::Reset() { KrnKernel::Get().Reset(); }

void KrnControl::FailCall(const std::string& function, size_t n, int status)
{
    KrnKernel::Get().Calls().Fail(function, n, status);
}

size_t KrnControl::CallCount(const std::string& function) { return KrnKernel::Get().Calls().Count(function); }
// Armed through Unmapped() rather than Calls(), because the allocation itself must still succeed
// and only its host address go missing.
void KrnControl::WithholdHostAddress(size_t n) { KrnKernel::Get().Unmapped().Fail("krn_memory_alloc_pure", n, 1); }
void KrnControl::RefuseCounterGroup(krn_perfcountergroupid group) { KrnKernel::Get().RefuseCounterGroup(group); }

// Needs no kernel instance, since the table of chips is static; the span refers to that table and
// copies nothing.
std::span<const KrnChip> KrnControl::Chips() { return KrnKernel::AllChips(); }
KrnLiveObjects KrnControl::LiveObjects() { return KrnKernel::Get().LiveObjects(); }
std::vector<KrnContextInfo> KrnControl::Contexts() { return KrnKernel::Get().Scheduler().Contexts(); }

std::optional<KrnAllocationInfo> KrnControl::FindAllocation(uint64_t gpuAddress)
{
    return KrnKernel::Get().Memory().Find(gpuAddress);
}

bool KrnControl::ReadMemory(uint64_t gpuAddress, void* destination, size_t size)
{
    // An address that is not live is an ordinary answer for a test, so the fault becomes false
    // here; other exceptions still reach the caller.
    try {
        KrnKernel::Get().Memory().Read(gpuAddress, {static_cast<std::byte*>(destination), size});
        return true;
    } catch (const GpuFault&) {
        return false;
    }
}

void KrnControl::Hold() { KrnKernel::Get().Scheduler().SetHeld(true); }
void KrnControl::Step() { KrnKernel::Get().Scheduler().Step(); }
void KrnControl::Release() { KrnKernel::Get().Scheduler().SetHeld(false); }

void KrnControl::SetVisibility(const std::array<uint32_t, GpuPipeCount>& bits)
{
    KrnKernel::Get().Scheduler().SetVisibility(bits);
}

void KrnControl::SetGmemSize(uint32_t bytes) { KrnKernel::Get().Memory().SetGmemSize(bytes); }

void KrnControl::StartRecording() { KrnKernel::Get().Monitor().SetRecording(true); }
void KrnControl::StopRecording() { KrnKernel::Get().Monitor().SetRecording(false); }
// Returned by value, so a recording that a test holds does not change as later submissions run.
KrnRecording KrnControl::Recording() { return KrnKernel::Get().Monitor().Recording(); }

GpuRegisters KrnControl::Registers(uint32_t context) { return KrnKernel::Get().Scheduler().Registers(context); }
GpuTotals KrnControl::Totals() { return KrnKernel::Get().Monitor().Totals(); }
std::vector<std::string> KrnControl::TakeFaults() { return KrnKernel::Get().Monitor().TakeFaults(); }
std::vector<std::string> KrnControl::TakeSkips() { return KrnKernel::Get().Monitor().TakeSkips(); }
