// Runs a dispatch: the workgroups in order, each as waves of lanes that walk their functions' blocks in structured
// order under lane masks, and meet at barriers.
#include "exec.h"
#include "builtins.h"

#include <algorithm>

using spirv::Op;

namespace shader {
namespace {

// Carries a decoded program and a dispatch through to memory effects and a status. ShaderRun binds
// the resources, then for each workgroup clears the shared memory, prepares every wave and calls
// Execute on the waves in turn until their stacks are empty. Execute picks the lowest block with
// waiting lanes, runs its instructions, and lets Terminate hand the lanes to successor blocks
// through the frame's pending masks. ReadWord, WriteWord and AtomicWord share the bounds rules of
// Locate. Errors travel as thrown Fault or Skip objects, which ShaderRun turns into the result.
constexpr uint32_t MaxCallDepth = 64;

// Locate has checked a resource root against the table before it asks for a name, so the index
// into run.roots holds here.
std::string Describe(const Run& run, uint32_t root)
{
    if (root == RootLane) return "the invocation's variables";
    if (root == RootShared) return "workgroup memory";
    if (root == RootPush) return "push constants";
    return run.roots[root].name;
}

// The bytes of a root for an access of 4 bytes at an offset, or null for a robust access outside.
uint8_t* Locate(Wave& wave, uint32_t lane, uint32_t root, uint64_t offset, bool write)
{
    Run& run = *wave.run;
    // The whole word has to fit: in a buffer of 16 bytes, offset 12 ends at 16 and passes, while
    // offset 13 ends at 17 and is outside.
    const uint64_t end = offset + 4;
    switch (root) {
    case RootLane:
        // Leaving the switch leads to the Fault at the end. Lane and workgroup memory have no
        // robust mode, so an access outside them ends the run.
        if (end > run.program.laneBytes) break;
        return wave.laneMemory.data() + size_t(lane) * run.program.laneBytes + offset;
    case RootShared:
        if (end > run.shared.size()) break;
        return run.shared.data() + offset;
    case RootPush:
        // Any write faults, whatever its offset, while a read past the loaded constants gives
        // null, which ReadWord turns into zero.
        if (write) throw Fault{"a write to push constants"};
        if (end > run.push.size()) return nullptr;
        return run.push.data() + offset;
    default: {
        if (root >= run.roots.size()) throw Fault{GpuFormat("malformed module: a pointer with root %u", root)};
        RootMemory& memory = run.roots[root];
        // A missing binding is reported on access and not when Bind runs, so a program may declare
        // resources that it does not touch.
        if (!memory.bound) throw Fault{"an access to " + memory.name + ", where nothing is bound"};
        if (memory.image != nullptr) throw Fault{"a buffer access to " + memory.name + ", which is an image"};
        if (write && !memory.writable) throw Fault{"a write to " + memory.name + ", a uniform buffer"};
        if (end <= memory.size) return memory.data + offset;
        if (memory.robust) return nullptr;
        break;
    }
    }
    throw Fault{GpuFormat("%s of byte %llu outside ", write ? "a write" : "a read", (unsigned long long)offset) +
                Describe(run, root)};
}

} // namespace

bool ReadWord(Wave& wave, uint32_t lane, uint32_t root, uint64_t offset, uint32_t& value)
{
    const uint8_t* bytes = Locate(wave, lane, root, offset, false);
    if (bytes == nullptr) {
        value = 0;
        return false;
    }
    // A copy, because Locate checks the range and not the alignment of the offset.
    std::memcpy(&value, bytes, 4);
    return true;
}

void WriteWord(Wave& wave, uint32_t lane, uint32_t root, uint64_t offset, uint32_t value)
{
    uint8_t* bytes = Locate(wave, lane, root, offset, true);
    if (bytes != nullptr) std::memcpy(bytes, &value, 4);
}

uint8_t* AtomicWord(Wave& wave, uint32_t lane, uint32_t root, uint64_t offset)
{
    // Checked before Locate, so a misaligned atomic faults even where a robust buffer would have
    // dropped it. The access then counts as a write, so an atomic on a read-only buffer faults
    // too.
    if (offset % 4 != 0)
        throw Fault{GpuFormat("an atomic at byte %llu, not a multiple of 4", (unsigned long long)offset)};
    return Locate(wave, lane, root, offset, true);
}

uint32_t Run::Resolve(uint32_t resource, uint32_t element)
{
    const Resource& r = program.resources[resource];
    // A count of 0 stands for a runtime array, which has no declared length to check against.
    if (r.elements != 0 && element >= r.elements)
        throw Fault{
            GpuFormat("descriptor %u of an array of %u at set %u binding %u", element, r.elements, r.set, r.binding)};
    // Element 0 of every resource was bound by ShaderRun at the root that the decoder put into the
    // variable's pointer, so it needs no lookup.
    if (element == 0) return RootFirstResource + resource;
    const auto [at, isNew] = resolved.try_emplace({resource, element}, uint32_t(roots.size()));
    if (!isNew) return at->second;
    // Growing the table may move its entries, so a RootMemory reference must not be kept across a
    // call of Resolve. The root number stays valid.
    roots.emplace_back();
    Bind(resource, element, roots.back());
    return at->second;
}

void Run::Bind(uint32_t resource, uint32_t element, RootMemory& memory)
{
    const Resource& r = program.resources[resource];
    ShaderResourceKey key{.set = r.set, .binding = r.binding};
    for (const ShaderSlot& slot : dispatch.slots)
        if (slot.set == r.set && slot.binding == r.binding) key.slot = slot.slot;
    memory.name = GpuFormat("set %u binding %u", r.set, r.binding);
    if (r.arrayed) memory.name += GpuFormat(" element %u", element);
    if (r.isImage) {
        memory.image = environment.Image(key, element);
        memory.bound = memory.image != nullptr;
        return;
    }
    const std::optional<ShaderBuffer> buffer = environment.Buffer(key, element);
    // The entry keeps its name and stays unbound, which is what Locate needs for its message.
    if (!buffer) return;
    memory.bound = true;
    memory.data = buffer->bytes.data();
    memory.size = buffer->bytes.size();
    memory.robust = buffer->robust;
    memory.writable = r.writable;
}

namespace {

// Starts a call for the lanes in mask. The return slots belong to the caller's result and are
// filled by Terminate when a lane returns a value.
void Enter(Wave& wave, uint32_t function, Mask mask, uint32_t returnSlot, uint32_t returnSlots)
{
    const ShaderProgram& p = wave.run->program;
    // The entry function takes one of the 64 frames, so 63 calls can be nested inside it.
    if (wave.stack.size() >= MaxCallDepth) throw Fault{"calls nested more than 64 deep"};
    const Function& f = p.functions[function];
    Frame& frame = wave.stack.emplace_back();
    frame.function = function;
    frame.pending.assign(f.blocks.size(), 0);
    // Block 0 is the function's first block. The decoder rejects a function without blocks, and
    // Order keeps the first block in front.
    frame.pending[0] = mask;
    frame.returnSlot = returnSlot;
    frame.returnSlots = returnSlots;
    // Variables with an initialiser start with it on each call.
    for (const auto& [variable, initializer] : f.initialised) {
        const Variable& v = p.variables[p.variableOf[variable]];
        std::vector<uint32_t> leaves;
        // One byte offset for each value slot, in slot order, so leaf i takes its value from slot
        // from + i.
        p.Leaves(v.type, Layout{}, v.offset, leaves);
        const uint32_t from = SlotOfId(p, initializer);
        for (size_t i = 0; i < leaves.size(); i++) {
            const uint32_t* value = wave.Slot(from + uint32_t(i));
            ForLanes(mask, [&](uint32_t lane) { WriteWord(wave, lane, RootLane, leaves[i], value[lane]); });
        }
    }
}

// Copies n slots for the given lanes and leaves the others as they are. Calls rely on that: lanes
// that sit out a call must keep their old parameters and results.
void CopyMasked(Wave& wave, uint32_t to, uint32_t from, uint32_t n, Mask mask)
{
    for (uint32_t c = 0; c < n; c++) {
        uint32_t* out = wave.Slot(to + c);
        const uint32_t* in = wave.Slot(from + c);
        ForLanes(mask, [&](uint32_t lane) { out[lane] = in[lane]; });
    }
}

void TakeEdge(Wave& wave, Frame& frame, const Edge& edge, Mask mask)
{
    if (mask == 0) return;
    if (!edge.phis.empty()) {
        // Every source is read before any phi is written: a loop may swap two of them.
        std::vector<uint32_t>& saved = wave.scratch;
        saved.clear();
        for (const Copy& copy : edge.phis)
            saved.insert(saved.end(), wave.Slot(copy.from), wave.Slot(copy.from) + size_t(copy.n) * wave.lanes);
        const uint32_t* in = saved.data();
        for (const Copy& copy : edge.phis) {
            for (uint32_t c = 0; c < copy.n; c++, in += wave.lanes) {
                uint32_t* out = wave.Slot(copy.to + c);
                ForLanes(mask, [&](uint32_t lane) { out[lane] = in[lane]; });
            }
        }
    }
    frame.pending[edge.target] |= mask;
    // A loop's back edge targets a block before the scan position, so the scan has to move back or
    // the waiting lanes would be missed.
    frame.scan = std::min(frame.scan, edge.target);
}

void Terminate(Wave& wave, Frame& frame, const Block& block)
{
    const Mask mask = frame.mask;
    switch (block.exit) {
    case Exit::Branch: TakeEdge(wave, frame, block.edges[0], mask); return;
    case Exit::Conditional: {
        const uint32_t* condition = wave.Slot(block.condition);
        Mask taken = 0;
        ForLanes(mask, [&](uint32_t lane) { taken |= Mask(condition[lane] != 0) << lane; });
        TakeEdge(wave, frame, block.edges[0], taken);
        // The two masks split the running lanes, so each lane follows exactly one edge even when
        // both lead to the same block.
        TakeEdge(wave, frame, block.edges[1], mask & ~taken);
        return;
    }
    case Exit::Switch: {
        const uint32_t* selector = wave.Slot(block.condition);
        // Edge 0 is the default and edge i + 1 belongs to case value i. With case values 5 and 7,
        // a selector of 7 gives index 2 and a selector of 9 gives index 0.
        std::vector<Mask> masks(block.edges.size(), 0);
        ForLanes(mask, [&](uint32_t lane) {
            const auto at = std::ranges::find(block.caseValues, selector[lane]);
            masks[at == block.caseValues.end() ? 0 : 1 + (at - block.caseValues.begin())] |= Mask(1) << lane;
        });
        for (size_t i = 0; i < masks.size(); i++)
            TakeEdge(wave, frame, block.edges[i], masks[i]);
        return;
    }
    case Exit::ReturnValue:
        // The entry function has no caller, so its value has nowhere to go.
        if (wave.stack.size() > 1) CopyMasked(wave, frame.returnSlot, block.condition, frame.returnSlots, mask);
        return;
    case Exit::Kill: wave.killed |= mask; return;
    // A lane returns by being added to no pending mask. The frame ends once no block has lanes
    // left.
    case Exit::Return:
    case Exit::Unreachable: return;
    }
}

} // namespace

// Runs the wave until its invocations end or it reaches a workgroup barrier.
void Execute(Wave& wave)
{
    Run& run = *wave.run;
    const ShaderProgram& p = run.program;
    const uint64_t limit = run.dispatch.waveInstructionLimit;
    wave.atBarrier = false;
    while (!wave.stack.empty()) {
        Frame* frame = &wave.stack.back();
        const Function& function = p.functions[frame->function];
        if (frame->block == ~0u) {
            // Taking the lowest waiting block makes lanes meet again. With a header 0, branches 1
            // and 2 and a merge 3, blocks 1 and 2 both run before 3, which then holds the lanes of
            // both.
            uint32_t b = frame->scan;
            while (b < frame->pending.size() && (frame->pending[b] & ~wave.killed) == 0)
                b++;
            if (b == frame->pending.size()) {
                wave.stack.pop_back();
                // Lanes killed in the callee must not go on in the caller, whose block mask was
                // set before the call.
                if (!wave.stack.empty()) wave.stack.back().mask &= ~wave.killed;
                continue;
            }
            frame->block = b;
            frame->scan = b + 1;
            frame->mask = frame->pending[b] & ~wave.killed;
            frame->pending[b] = 0;
            frame->inst = function.blocks[b].first;
        }
        const Block& block = function.blocks[frame->block];
        const uint32_t end = block.first + block.count;
        bool entered = false;
        while (frame->inst < end) {
            const Inst& inst = function.code[frame->inst++];
            wave.mask = frame->mask;
            if (++wave.instructions > limit)
                throw Fault{GpuFormat("a wave ran more than %llu instructions", (unsigned long long)limit)};
            run.laneInstructions += std::popcount(wave.mask);
            // Every lane runs the arithmetic, the inactive ones too: their operands come from phis, loads and calls,
            // which write only the lanes that run them, so an inactive lane recomputes the value it already holds.
            if (inst.run != nullptr) {
                inst.run(wave, inst);
                continue;
            }
            if (inst.op == Op::FunctionCall) {
                const Function& callee = p.functions[inst.a];
                if (inst.count != callee.parameters.size()) throw Fault{"malformed module: a call's arguments"};
                for (uint32_t i = 0; i < inst.count; i++)
                    CopyMasked(wave, callee.parameters[i], p.lists[inst.list + i], callee.parameterSlots[i], wave.mask);
                // Pushing a frame may move the stack's elements, so frame is not used again after
                // this. The outer loop fetches it anew.
                Enter(wave, inst.a, wave.mask, inst.result, inst.n);
                entered = true;
                break;
            }
            if (inst.op == Op::ControlBarrier) {
                const uint32_t scope = p.constants[SlotOfId(p, inst.a)];
                // At a narrower scope the wave carries on, since its running lanes arrive here
                // together. At these scopes it returns with inst already past the barrier, so the
                // next Execute resumes after it.
                if (scope == uint32_t(spirv::Scope::Workgroup) || scope == uint32_t(spirv::Scope::Device)) {
                    wave.atBarrier = true;
                    return;
                }
                continue;
            }
            throw Fault{std::string("no handler for ") + spirv::OpName(uint32_t(inst.op))};
        }
        if (entered) continue;
        Terminate(wave, *frame, block);
        frame->block = ~0u;
    }
}

namespace {

void Check(const ShaderProgram& p, const ShaderDispatch& d)
{
    // Lanes are bits of a 64-bit mask, which sets the upper limit.
    if (d.waveLanes < 4 || d.waveLanes > MaxLanes || d.waveLanes % 4 != 0)
        throw Fault{GpuFormat("a wave of %u lanes", d.waveLanes)};
    const uint64_t invocations = uint64_t(d.localSize[0]) * d.localSize[1] * d.localSize[2];
    if (invocations == 0 || invocations > 4096)
        throw Fault{GpuFormat("a workgroup of %llu invocations", (unsigned long long)invocations)};
    if (d.sharedBytes && *d.sharedBytes < p.sharedBytes)
        throw Fault{GpuFormat("the program needs %u bytes of workgroup memory, and the dispatch gives %u",
                              p.sharedBytes, *d.sharedBytes)};
}

void StartWave(Wave& wave, uint32_t index, uint32_t invocations)
{
    const ShaderProgram& p = wave.run->program;
    wave.firstInvocation = index * wave.lanes;
    const uint32_t count = std::min(wave.lanes, invocations - wave.firstInvocation);
    // The last wave may be partly filled: 20 invocations in waves of 16 give wave 1 a count of 4
    // and the mask 0xF. A shift by 64 would be undefined, so a full 64 is handled apart.
    wave.full = count == 64 ? ~Mask(0) : (Mask(1) << count) - 1;
    wave.killed = 0;
    wave.instructions = 0;
    wave.atBarrier = false;
    wave.regs.resize(size_t(p.slots) * wave.lanes);
    // Every slot starts from the constant table, which also holds the variables' pointers.
    // Constants therefore need no instructions, and the other slots start at zero.
    for (uint32_t s = 0; s < p.slots; s++)
        std::fill_n(wave.Slot(s), wave.lanes, p.constants[s]);
    wave.laneMemory.assign(size_t(p.laneBytes) * wave.lanes, 0);
    wave.stack.clear();
}

} // namespace

} // namespace shader

using namespace shader;

ShaderRunResult ShaderRun(const ShaderProgram& program, const ShaderDispatch& dispatch, ShaderEnvironment& environment)
{
    ShaderRunResult result;
    Run run{.program = program, .dispatch = dispatch, .environment = environment};
    try {
        Check(program, dispatch);
        run.roots.resize(RootFirstResource + program.resources.size());
        for (uint32_t r = 0; r < program.resources.size(); r++)
            run.Bind(r, 0, run.roots[RootFirstResource + r]);
        const std::span<const uint8_t> push = environment.PushConstants();
        run.push.assign(push.begin(), push.end());

        const auto& size = dispatch.localSize;
        const uint32_t invocations = size[0] * size[1] * size[2];
        const uint32_t lanes = dispatch.waveLanes;
        std::vector<Wave> waves((invocations + lanes - 1) / lanes);
        for (Wave& wave : waves)
            wave.run = &run, wave.lanes = lanes;
        const uint32_t sharedBytes = dispatch.sharedBytes.value_or(program.sharedBytes);
        for (uint32_t z = 0; z < dispatch.count[2]; z++) {
            for (uint32_t y = 0; y < dispatch.count[1]; y++) {
                for (uint32_t x = 0; x < dispatch.count[0]; x++) {
                    const std::array<uint32_t, 3> group = {dispatch.base[0] + x, dispatch.base[1] + y,
                                                           dispatch.base[2] + z};
                    // Cleared for each workgroup, so nothing carries over from the one before.
                    run.shared.assign(sharedBytes, 0);
                    for (uint32_t w = 0; w < waves.size(); w++) {
                        StartWave(waves[w], w, invocations);
                        FillBuiltins(waves[w], w, uint32_t(waves.size()), group);
                        InitialisePrivate(waves[w]);
                        Enter(waves[w], program.entry, waves[w].full, 0, 0);
                    }
                    // Each round runs every unfinished wave up to its next barrier or its end. No
                    // wave passes a barrier before the others have had their turn, and the loop
                    // stops when all stacks are empty.
                    for (bool running = true; running;) {
                        running = false;
                        for (Wave& wave : waves) {
                            if (wave.stack.empty()) continue;
                            Execute(wave);
                            running |= !wave.stack.empty();
                        }
                    }
                    result.workgroups++;
                }
            }
        }
    } catch (const Fault& fault) {
        result.status = {ShaderOutcome::Fault, fault.what};
    } catch (const Skip& skip) {
        result.status = {ShaderOutcome::Skip, skip.reason};
    }
    // Set after a fault or skip as well, so the count covers the work done up to that point.
    result.laneInstructions = run.laneInstructions;
    return result;
}
