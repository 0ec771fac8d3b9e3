// A wave of lanes running one function stack, and the state of a run that its handlers reach.
#pragma once

#include "../gpu_fault.h"
#include "module.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace shader {

using Mask = uint64_t;
constexpr uint32_t MaxLanes = 64;

// A resolved buffer or image of the run.
struct RootMemory {
    uint8_t* data = nullptr;
    uint64_t size = 0;
    bool robust = true;
    bool bound = false;
    bool writable = true;
    ShaderImage* image = nullptr;
    std::string name; // for messages
};

struct Run {
    const ShaderProgram& program;
    const ShaderDispatch& dispatch;
    ShaderEnvironment& environment;
    std::vector<RootMemory> roots;                              // by root word; the first three are unused
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> resolved; // (resource, element) -> root
    std::vector<uint8_t> push;
    std::vector<uint8_t> shared;
    uint64_t laneInstructions = 0;

    // The root of a resource's element, resolved on first use.
    uint32_t Resolve(uint32_t resource, uint32_t element);
    void Bind(uint32_t resource, uint32_t element, RootMemory& memory);
};

struct Frame {
    uint32_t function = 0;
    std::vector<Mask> pending; // lanes waiting at each block
    uint32_t block = ~0u;      // the block running, ~0u between blocks
    uint32_t inst = 0;         // the next instruction of the block
    uint32_t scan = 0;         // no block before this one has lanes waiting
    Mask mask = 0;             // lanes running the block
    uint32_t returnSlot = 0, returnSlots = 0;
};

struct Wave {
    Run* run = nullptr;
    uint32_t lanes = 16;
    Mask full = 0;                   // the lanes that hold invocations
    Mask mask = 0;                   // the lanes that run the current instruction
    Mask killed = 0;                 // lanes that ended the invocation
    uint32_t firstInvocation = 0;    // LocalInvocationIndex of lane 0
    std::vector<uint32_t> regs;      // slot s, lane l at s * lanes + l
    std::vector<uint8_t> laneMemory; // lane l at l * laneBytes
    std::vector<Frame> stack;
    uint64_t instructions = 0;
    bool atBarrier = false;
    std::vector<uint32_t> scratch;

    uint32_t* Slot(uint32_t slot) { return regs.data() + size_t(slot) * lanes; }
    const uint32_t* Slot(uint32_t slot) const { return regs.data() + size_t(slot) * lanes; }
};

inline float F(uint32_t bits) { return std::bit_cast<float>(bits); }
inline uint32_t U(float value) { return std::bit_cast<uint32_t>(value); }
inline int32_t S(uint32_t bits) { return static_cast<int32_t>(bits); }

template <typename Each>
inline void ForLanes(Mask mask, Each each)
{
    while (mask != 0) {
        const int lane = std::countr_zero(mask);
        mask &= mask - 1;
        each(static_cast<uint32_t>(lane));
    }
}

// Memory access for a lane's pointer (root word, byte offset): each checks the bounds and throws a Fault where the
// memory is not robust. Read gives false for a robust access outside (the value is zero).
bool ReadWord(Wave& wave, uint32_t lane, uint32_t root, uint64_t offset, uint32_t& value);
void WriteWord(Wave& wave, uint32_t lane, uint32_t root, uint64_t offset, uint32_t value);
// The bytes of the word an atomic works on, or null for a robust access outside.
uint8_t* AtomicWord(Wave& wave, uint32_t lane, uint32_t root, uint64_t offset);

// Runs the wave until its invocations end or it reaches a workgroup barrier.
void Execute(Wave& wave);

} // namespace shader
