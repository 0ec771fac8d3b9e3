// The compute unit: it finds the program that the compute program registers name, checks its container, and runs
// every workgroup of a dispatch through the interpreter, reaching resources only through the registers, descriptors
// and constants that the driver's words left.
#pragma once

#include "krn/gpu_context.h"
#include "krn/gpu_resolve_engine.h"

#include <array>
#include <memory>

inline constexpr const char* GpuDispatchOperation = "dispatch";

struct GpuDispatchRequest {
    std::array<uint32_t, 3> count = {1, 1, 1}; // workgroups, from the packet or its indirect arguments
    bool isIndirect = false;
};

struct GpuProgramCache;

// Decoded programs, kept by the bytes of their code.
class GpuPrograms {
public:
    GpuPrograms();
    ~GpuPrograms();
    GpuProgramCache& Cache() { return *m_cache; }

private:
    std::unique_ptr<GpuProgramCache> m_cache;
};

// A malformed, truncated or mismatched container, or a word that the program cannot run with, is a GpuFault; what
// the interpreter cannot carry out comes back as a skipped operation.
GpuOperation GpuRunDispatch(const GpuContext& context, GpuPrograms& programs, const GpuDispatchRequest& request,
                            uint64_t& laneInstructions);
