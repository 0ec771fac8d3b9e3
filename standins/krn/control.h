// What tests may ask of, and do to, the stand-in kernel and its GPU. The driver never sees this header.
#pragma once

#include <krn.h>

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct KrnLiveObjects {
    size_t libraryOpens = 0;
    size_t deviceOpens = 0;
    size_t contexts = 0;
    size_t allocations = 0;
    size_t syncObjects = 0;
    size_t counterSelections = 0;

    bool operator==(const KrnLiveObjects&) const = default;
};

struct KrnContextInfo {
    uint32_t id = 0;
    uint32_t flags = 0;
};

struct KrnAllocationInfo {
    uint64_t gpuAddress = 0;
    uint64_t size = 0;
    uint64_t flags = 0;
};

struct KrnSubmission {
    uint32_t context = 0;
    uint32_t timestamp = 0;
    uint32_t flags = 0;
    std::vector<krn_ibdesc> buffers;
    bool waits = false; // for a sync object
};

struct GpuTotals {
    uint64_t submissions = 0;
    uint64_t bins = 0;
    uint64_t draws = 0; // every execution counts: in the visibility pass, in each bin, and the draws of blits
    uint64_t dispatches = 0;
    uint64_t blitsExecuted = 0; // rectangles of the 2D engine
    uint64_t resolves = 0;      // operations of the resolve engine
    uint64_t skipped = 0;       // operations that the stand-in cannot carry out, and leaves out
    uint64_t packets = 0;
    uint64_t laneInstructions = 0; // of the dispatches that ran: instructions times the lanes that ran them
    uint64_t faults = 0;
    std::map<std::string, uint64_t> skips; // the skipped operations, by what they are and why they were left out
};

using GpuRegisters = std::map<uint32_t, uint32_t>; // only those that have been written

enum class GpuStreamLevel { Top, Called, DrawState };

struct GpuPacket {
    uint64_t address = 0; // of the header
    GpuStreamLevel level = GpuStreamLevel::Top;
    bool isRegisterWrite = false;
    uint32_t code = 0; // the opcode, or the first register
    std::vector<uint32_t> payload;
};

// A draw or a dispatch.
struct GpuDraw {
    GpuPacket packet;
    bool inVisibilityPass = false;
    GpuRegisters registers; // in force once the draw-state groups have been loaded
};

// Packets appear as the GPU reaches them: a call before the stream it calls, a draw after the groups it loads.
struct KrnRecording {
    std::vector<KrnSubmission> submissions;
    std::vector<krn_cacheop> cacheOperations;
    std::vector<GpuPacket> packets;
    std::vector<GpuDraw> draws;
};

constexpr uint32_t GpuPipeCount = 16;

// A GPU that the kernel can report, as KORVIA_CHIP names it: "Quen-300b" is the second id of the Quen model's
// revision 300.
struct KrnChip {
    const char* name;
    const char* model;
    uint32_t generation;
    uint32_t revision;
    uint32_t id; // the chip id of krn_device_getinfo
};

struct KrnControl {
    // Forgets failures, refusals, the hold, the recording, the visibility, call counts and totals. Objects live on.
    static void Reset();

    // Calls are named as the library exports them: "krn_context_create". This fails the n-th from now, counted from 0.
    static void FailCall(const std::string& function, size_t n = 0, int status = KrnStatusFailure);
    static size_t CallCount(const std::string& function);
    // The n-th krn_memory_alloc_pure from now that succeeds reports no host address, as a kernel that could not map
    // the memory does. The GPU sees the memory as usual.
    static void WithholdHostAddress(size_t n = 0);
    static void RefuseCounterGroup(krn_perfcountergroupid group);

    // Every GPU that the kernel can be, oldest generation first.
    static std::span<const KrnChip> Chips();

    static KrnLiveObjects LiveObjects();
    static std::vector<KrnContextInfo> Contexts(); // oldest first
    static std::optional<KrnAllocationInfo> FindAllocation(uint64_t gpuAddress);

    // As the GPU sees memory. False when part of the range is not live.
    static bool ReadMemory(uint64_t gpuAddress, void* destination, size_t size);

    // While the GPU is held, submissions queue up and neither run nor retire.
    static void Hold();
    static void Step(); // lets one submission run, and returns when it has retired
    static void Release();

    // The bits that a visibility pass leaves in each pipe's register. Every bin is visible by default.
    static void SetVisibility(const std::array<uint32_t, GpuPipeCount>& bits);

    // The size of tile memory that devices opened from now on report. Small sizes make many bins.
    static void SetGmemSize(uint32_t bytes);

    // Recording is off until it is started, and starting it again empties it.
    static void StartRecording();
    static void StopRecording();
    static KrnRecording Recording();

    static GpuRegisters Registers(uint32_t context); // as the last retired submission left them
    static GpuTotals Totals();
    static std::vector<std::string> TakeFaults();
    // Each skipped operation since the last call, as "what: why".
    static std::vector<std::string> TakeSkips();
};
