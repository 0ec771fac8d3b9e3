// The command packet format, and the one writer through which every command stream is filled.
#pragma once

#include "common/int_math.h"
#include "common/tav_regs.h"

#include <cassert>
#include <concepts>
#include <cstring>
#include <span>
#include <utility>

// Opcodes whose purpose is unknown are named for their number.
enum Pm4Opcode : uint32_t {
    Pm4OpNop = 0x10,
    Pm4Op12 = 0x12, // follows stores whose results later commands read
    Pm4Op13 = 0x13,
    Pm4OpSdsGroupMask = 0x18,
    Pm4Op1D = 0x1d, // marker around a bin's render calls
    Pm4OpRegRmw = 0x21,
    Pm4Op23 = 0x23,
    Pm4OpWaitForIdle = 0x26,
    Pm4OpDrawIndirect = 0x28,
    Pm4OpDrawIndexedIndirect = 0x29,
    Pm4OpBlit2D = 0x2c,
    Pm4OpSetBinData = 0x2f,
    Pm4OpLoadState = 0x30,
    Pm4OpDispatch = 0x33,
    Pm4OpDraw = 0x38,
    Pm4OpRegTest = 0x39,
    Pm4OpWaitMemory = 0x3c,
    Pm4OpMemWrite = 0x3d,
    Pm4OpRegToMem = 0x3e,
    Pm4OpIndirectBuffer = 0x3f,
    Pm4OpDispatchIndirect = 0x41,
    Pm4OpMemToReg = 0x42,
    Pm4OpSetDrawState = 0x43,
    Pm4OpCondExec = 0x44,
    Pm4OpEventWrite = 0x46,
    Pm4OpCondRegExec = 0x47,
    Pm4OpRegToScratch = 0x4a,
    Pm4OpScratchWrite = 0x4c,
    Pm4Op50 = 0x50, // pipeline-statistics snapshots
    Pm4OpRegPairs = 0x5c,
    Pm4OpVisibilityOverride = 0x64,
    Pm4OpPreemptEnable = 0x6a,
    Pm4OpContextYield = 0x6b,
    Pm4OpSetRenderMode = 0x6c,
    Pm4Op6E = 0x6e,
    Pm4OpRegToMemOffset = 0x72,
    Pm4OpMemToMem = 0x73,
};

enum Pm4Event : uint32_t {
    Pm4EventCacheFlushWrite = 0x04, // with a store
    Pm4EventSampleCountWrite = 0x15,
    Pm4EventEventObjWrite = 0x16, // with a store
    Pm4EventCcuInvalidateDepth = 0x18,
    Pm4EventCcuInvalidateColor = 0x19,
    Pm4EventCcuFlushDepth = 0x1c, // with a store
    Pm4EventCcuFlushColor = 0x1d, // with a store
    Pm4EventResolve = 0x1e,       // with a store
    Pm4EventLrzClear = 0x25,
    Pm4EventLrzFlush = 0x26,
    Pm4EventVisibilityStart = 0x2c,
    Pm4EventVisibilityEnd = 0x2d,
};

// First payload word of Pm4OpSetRenderMode.
enum class Pm4RenderMode : uint32_t {
    Blit3D = 1,
    BinningPass = 2,
    AfterPreemptionReset = 3,
    Blit2DMode1 = 5, // also fills
    Blit2DMode2 = 6,
    Blit2DMode3 = 7,
    EndBlit2D = 8,
};

// ---- Headers and sizes (in words) ----

constexpr uint32_t Pm4Type4MaxCount = 127;
constexpr uint32_t Pm4Type7MaxCount = 32767;

// The bit that gives `value` and itself together an odd number of set bits.
constexpr uint32_t Pm4OddParity(uint32_t value) { return !__builtin_parity(value); }

constexpr uint32_t Pm4Type4(TavReg first, uint32_t count)
{
    assert(count >= 1 && count <= Pm4Type4MaxCount);
    return Field<28, 31>(4) | Field<27>(Pm4OddParity(ToUnderlying(first))) | Field<8, 26>(first) |
           Field<7>(Pm4OddParity(count)) | Field<0, 6>(count);
}

constexpr uint32_t Pm4Type7(Pm4Opcode opcode, uint32_t count)
{
    assert(count <= Pm4Type7MaxCount);
    return Field<28, 31>(7) | Field<23>(Pm4OddParity(opcode)) | Field<16, 22>(opcode) | Field<15>(Pm4OddParity(count)) |
           Field<0, 14>(count);
}

constexpr uint32_t Pm4Type4Size(uint32_t registers) { return 1 + registers; }
constexpr uint32_t Pm4Type7Size(uint32_t payloadWords) { return 1 + payloadWords; }
constexpr uint32_t Pm4LoadStateSize(uint32_t dataWords) { return Pm4Type7Size(3 + dataWords); }
constexpr uint32_t Pm4MemWriteSize(uint32_t dataWords) { return Pm4Type7Size(2 + dataWords); }
constexpr uint32_t Pm4WaitForIdleSize = Pm4Type7Size(0);
constexpr uint32_t Pm4EventSize = Pm4Type7Size(1);
constexpr uint32_t Pm4EventWithStoreSize = Pm4Type7Size(4);
constexpr uint32_t Pm4IndirectBufferSize = Pm4Type7Size(3);
constexpr uint32_t Pm4CondExecSize = Pm4Type7Size(6);
constexpr uint32_t Pm4MemCopySize = Pm4Type7Size(5);
constexpr uint32_t Pm4DisableDrawStatesSize = Pm4Type7Size(3);

// ---- Payload words ----

// A GPU address as an argument of the writer: two words, low word first.
struct Pm4Address {
    uint64_t value;
};

// An address for a register pair that holds 49 bits and, with `alignment`, has no room for the lowest ones.
constexpr Pm4Address Pm4Address49(uint64_t address, uint32_t alignment = 1)
{
    return {address & (Bit64(49) - 1) & ~uint64_t{alignment - 1}};
}

enum class Pm4StateBlock : uint32_t {
    PixelTextures = 4,
    VertexShader = 8,
    TessControlShader = 9,
    TessEvaluationShader = 10,
    GeometryShader = 11,
    PixelShader = 12,
    ComputeShader = 13,
    StorageImages = 14,
};

// What the data of a Pm4OpLoadState is. The meaning of a number depends on the state block.
enum class Pm4StateType : uint32_t {
    ShaderCode = 0,
    Constants = 1,
    Sampler = 0,
    Texture = 1,
    StorageLayout = 0,
    StorageFormat = 1,
    StorageAddress = 2,
};

// Where a Pm4OpLoadState takes its data from.
enum class Pm4LoadSource : uint32_t {
    Packet = 0,          // the data follows in the packet
    DriverConstants = 1, // what the command buffer has written: push constants, view state, draw parameters
    Memory = 2,
    UniformBuffer = 3,
};

// First payload word of Pm4OpLoadState.
struct Pm4LoadStateControl {
    uint32_t offset = 0;
    Pm4LoadSource source = Pm4LoadSource::Packet;
    Pm4StateBlock block = {};
    uint32_t units = 0;

    constexpr uint32_t Pack() const
    {
        return Field<0, 15>(offset) | Field<16, 17>(source) | Field<18, 21>(block) | Field<22, 31>(units);
    }
};

// The second and third payload words of Pm4OpLoadState: the state type in the low bits, and in the others where the
// data is, as Pm4LoadStateControl::source says.
struct Pm4LoadStateFrom {
    static constexpr uint32_t WordCount = 2;

    uint64_t value = 0;

    static constexpr Pm4LoadStateFrom Packet(Pm4StateType type) { return {ToUnderlying(type)}; }
    // `address` is 16-byte aligned.
    static constexpr Pm4LoadStateFrom Memory(Pm4StateType type, uint64_t address)
    {
        assert(address % 16 == 0);
        return {address | ToUnderlying(type)};
    }
    static constexpr Pm4LoadStateFrom DriverConstants(Pm4StateType type, uint32_t vec4)
    {
        return {Field<6, 31>(vec4) | ToUnderlying(type)};
    }
    // `kind` is the kind of uniform buffer that the compiler gives with the load.
    static constexpr Pm4LoadStateFrom UniformBuffer(Pm4StateType type, uint32_t buffer, uint32_t kind)
    {
        return {Field<4, 15>(buffer) | Field<16, 19>(kind) | ToUnderlying(type)};
    }

    constexpr std::array<uint32_t, WordCount> Words() const { return {Low32(value), High32(value)}; }
};

constexpr uint32_t Pm4RegToMemWord(TavReg first, uint32_t count, bool as64Bits = false)
{
    return Field<0, 17>(first) | Field<18, 29>(count) | Field<30>(as64Bits);
}
constexpr uint32_t Pm4MemToRegWord(TavReg first, uint32_t count) { return Field<0, 17>(first) | Field<19, 29>(count); }
constexpr uint32_t Pm4RegTestWord(TavReg reg, uint32_t bit) { return Field<0, 17>(reg) | Field<20, 24>(bit); }
constexpr uint32_t Pm4RegRmwAdd = Bit(29);            // with the register number
constexpr uint32_t Pm4CondRegExecOnTest = Bit(28);    // after a Pm4OpRegTest
constexpr uint32_t Pm4CondRegExecOnCompare = Bit(29); // with the first of two register numbers
constexpr uint32_t Pm4WaitMemoryUntilEqual = 0x13;    // function word
constexpr uint32_t Pm4WaitMemoryPollInterval = 0x14;
constexpr uint32_t Pm4DrawStateDisableAllGroups = Bit(18); // group word

// The bin word of Pm4OpSetBinData: how many bins the pipe's group has, and which of them follows.
struct Pm4SetBinDataBin {
    uint32_t groupBins = 0;
    uint32_t indexInGroup = 0; // by rows

    constexpr uint32_t Pack() const { return Field<16, 21>(groupBins) | Field<22, 26>(indexInGroup); }
};

struct Pm4SetBinDataPayload {
    static constexpr uint32_t WordCount = 5;

    uint32_t bin = 0;           // a Pm4SetBinDataBin
    uint64_t streamAddress = 0; // of the pipe's visibility stream
    uint64_t sizeAddress = 0;   // of the word that holds the stream's size

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        const uint64_t stream = Pm4Address49(streamAddress).value;
        return {bin, Low32(stream), High32(stream), Low32(sizeAddress), High32(sizeAddress)};
    }
};

// Pm4OpWaitMemory: the GPU waits until the masked word at `address` equals `reference`.
struct Pm4WaitMemoryPayload {
    static constexpr uint32_t WordCount = 6;

    uint64_t address = 0;
    uint32_t reference = 0;
    uint32_t mask = ~0u;

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        return {Pm4WaitMemoryUntilEqual, Low32(address), High32(address), reference, mask, Pm4WaitMemoryPollInterval};
    }
};

// Pm4OpRegToMem and Pm4OpMemToReg: `count` registers from `first`, to or from `address`.
struct Pm4RegToMemPayload {
    static constexpr uint32_t WordCount = 3;

    TavReg first = {};
    uint32_t count = 0;
    bool as64Bits = false;
    bool bit31 = false;
    uint64_t address = 0;

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        return {Pm4RegToMemWord(first, count, as64Bits) | Field<31>(bit31), Low32(address), High32(address)};
    }
};

struct Pm4MemToRegPayload {
    static constexpr uint32_t WordCount = 3;

    TavReg first = {};
    uint32_t count = 0;
    uint64_t address = 0;

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        return {Pm4MemToRegWord(first, count), Low32(address), High32(address)};
    }
};

// The payloads of Pm4OpDispatch and Pm4OpDispatchIndirect.
struct Pm4DispatchPayload {
    static constexpr uint32_t WordCount = 4;

    uint32_t word0 = 0;
    std::array<uint32_t, 3> groups = {};

    constexpr std::array<uint32_t, WordCount> Words() const { return {word0, groups[0], groups[1], groups[2]}; }
};

struct Pm4DispatchIndirectPayload {
    static constexpr uint32_t WordCount = 4;

    uint32_t word0 = 0;
    uint64_t address = 0; // of the group counts
    uint32_t workgroupSize = 0;

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        return {word0, Low32(address), High32(address), workgroupSize};
    }
};

// The payloads of the four draw packets. Each starts with the word of a TavDrawInitiator.
struct Pm4DrawPayload {
    static constexpr Pm4Opcode Opcode = Pm4OpDraw;
    static constexpr uint32_t WordCount = 3;

    uint32_t initiator = 0;
    uint32_t instances = 0;
    uint32_t count = 0; // vertices

    constexpr std::array<uint32_t, WordCount> Words() const { return {initiator, instances, count}; }
};

struct Pm4DrawIndexedPayload {
    static constexpr Pm4Opcode Opcode = Pm4OpDraw;
    static constexpr uint32_t WordCount = 7;

    uint32_t initiator = 0;
    uint32_t instances = 0;
    uint32_t count = 0; // indices
    uint32_t firstIndex = 0;
    uint64_t indexAddress = 0;
    uint32_t indexCount = 0; // in the buffer

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        return {initiator, instances, count, firstIndex, Low32(indexAddress), High32(indexAddress), indexCount};
    }
};

struct Pm4DrawIndirectPayload {
    static constexpr Pm4Opcode Opcode = Pm4OpDrawIndirect;
    static constexpr uint32_t WordCount = 3;

    uint32_t initiator = 0;
    uint64_t address = 0; // of the draw's record

    constexpr std::array<uint32_t, WordCount> Words() const { return {initiator, Low32(address), High32(address)}; }
};

struct Pm4DrawIndexedIndirectPayload {
    static constexpr Pm4Opcode Opcode = Pm4OpDrawIndexedIndirect;
    static constexpr uint32_t WordCount = 6;

    uint32_t initiator = 0;
    uint64_t indexAddress = 0;
    uint32_t indexCount = 0; // in the buffer
    uint64_t address = 0;    // of the draw's record

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        return {initiator, Low32(indexAddress), High32(indexAddress), indexCount, Low32(address), High32(address)};
    }
};

// Control word of Pm4OpMemToMem.
enum Pm4MemToMemControl : uint32_t {
    Pm4MemToMemNegateThird = Bit(2),
    Pm4MemToMem64Bit = Bit(29),
    Pm4MemToMemWaitForWrites = Bit(30),
    Pm4MemToMemWaitForFlush = Bit(31),
};

// Pm4OpMemToMem of three sources: the destination receives first + second + third, or first + second - third with
// Pm4MemToMemNegateThird. (Pm4Writer::MemCopy writes the form of one source.)
struct Pm4MemToMemSumPayload {
    static constexpr uint32_t WordCount = 9;

    uint32_t control = 0; // Pm4MemToMemControl
    uint64_t destination = 0;
    uint64_t first = 0;
    uint64_t second = 0;
    uint64_t third = 0;

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        return {control,       Low32(destination), High32(destination), Low32(first), High32(first),
                Low32(second), High32(second),     Low32(third),        High32(third)};
    }
};

// Flags word of Pm4OpSetRenderMode and Pm4OpContextYield.
enum Pm4RenderModeFlags : uint32_t {
    Pm4RenderModeBit0 = 0x1,
    Pm4RenderModeHasPostamble = 0x2,
    Pm4RenderModeHasPreamble = 0x4,
};

// Commands that the GPU runs when a context yields (a postamble) or when it resumes (a preamble).
struct Pm4CommandBlock {
    static constexpr uint32_t WordCount = 3;

    uint32_t size = 0; // words
    uint64_t address = 0;

    constexpr std::array<uint32_t, WordCount> Words() const { return {size, Low32(address), High32(address)}; }
};

// The first five payload words of Pm4OpSetRenderMode. Around a 2D-engine blit the packet holds the mode alone; where
// the command buffer arms preemption, the head goes on with a postamble block and, with Pm4RenderModeHasPreamble,
// a preamble block.
struct Pm4SetRenderModeHead {
    static constexpr uint32_t WordCount = 5;

    Pm4RenderMode mode = {};
    uint32_t flags = 0; // Pm4RenderModeFlags

    constexpr std::array<uint32_t, WordCount> Words() const { return {ToUnderlying(mode), 0, 0, 0, flags}; }
};

// Pm4OpContextYield up to its preamble, whose words follow inline.
struct Pm4ContextYieldPayload {
    static constexpr uint32_t WordCount = 7;

    uint32_t flags = 0; // Pm4RenderModeFlags
    Pm4CommandBlock postamble;

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        const auto block = postamble.Words();
        return {0, 0, 0, flags, block[0], block[1], block[2]};
    }
};

// Pm4OpCondRegExec after a Pm4OpRegTest: the next `words` run only when the tested bit is set.
struct Pm4CondRegExecOnTestPayload {
    static constexpr uint32_t WordCount = 2;

    uint32_t words = 0;

    constexpr std::array<uint32_t, WordCount> Words() const { return {Pm4CondRegExecOnTest, words}; }
};

// Pm4OpCondRegExec that compares two registers before the next `words`.
struct Pm4CondRegExecOnComparePayload {
    static constexpr uint32_t WordCount = 3;

    TavReg first = {};
    TavReg second = {};
    uint32_t words = 0;

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        return {Pm4CondRegExecOnCompare | ToUnderlying(first), ToUnderlying(second), words};
    }
};

// Pm4OpRegToMemOffset: registers stored at the address that the register pair from `addressLow` holds.
struct Pm4RegToMemOffsetPayload {
    static constexpr uint32_t WordCount = 5;

    TavReg first = {};
    uint32_t count = 0; // 0 stands for one register
    bool as64Bits = false;
    TavReg addressLow = {};
    TavReg addressHigh = {};

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        return {Pm4RegToMemWord(first, count, as64Bits), 0, 0, ToUnderlying(addressLow), ToUnderlying(addressHigh)};
    }
};

// Pm4Op6E, written at the start of a compute pass that may be preempted.
struct Pm4Op6EPayload {
    static constexpr uint32_t WordCount = 4;

    uint32_t word3 = 1;

    constexpr std::array<uint32_t, WordCount> Words() const { return {0, 0, 0, word3}; }
};

// ---- The writer ----

// A record of several words: its WordCount, and Words() that gives them.
template <typename T>
concept Pm4MultiWord = requires(const T& value)
{
    {
        T::WordCount
        } -> std::convertible_to<uint32_t>;
    value.Words();
};

// The words that a value takes in a packet.
template <typename T>
constexpr uint32_t Pm4WordCountOf()
{
    if constexpr (std::is_same_v<T, Pm4Address>) return 2;
    if constexpr (Pm4MultiWord<T>) return T::WordCount;
    return 1;
}

// A cursor into reserved command space. The values of a packet may be integers of up to 32 bits, enumerators, floats
// (written as their bits), records with a Pack(), records of several words (Pm4MultiWord), and Pm4Address (two
// words). Debug builds check the bounds.
// A writer on null discards everything: that is how writers survive a reservation for which there was no memory.
class Pm4Writer {
public:
    template <typename... Values>
    static constexpr uint32_t WordCount = (0 + ... + Pm4WordCountOf<Values>());

    Pm4Writer(uint32_t* words, size_t count) : m_next(words), m_end(words + count) {}
    explicit Pm4Writer(std::span<uint32_t> words) : Pm4Writer(words.data(), words.size()) {}

    // For space whose size only the caller knows. Nothing is checked.
    explicit Pm4Writer(uint32_t* words) : m_next(words) {}

    // A copy would fall behind the original: pass the writer by reference.
    Pm4Writer(const Pm4Writer&) = delete;
    Pm4Writer(Pm4Writer&&) = default;

    uint32_t* Position() const { return m_next; }
    void AssertFilled() const { assert(m_next == m_end); }

    // Consecutive registers from `first`.
    template <typename... Values>
    [[gnu::always_inline]] void Reg(TavReg first, const Values&... values)
    {
        Words(Pm4Type4(first, WordCount<Values...>), values...);
    }
    void RegArray(TavReg first, std::span<const uint32_t> values)
    {
        Words(Pm4Type4(first, static_cast<uint32_t>(values.size())));
        Copy(values);
    }
    void RegFill(TavReg first, uint32_t count, uint32_t value)
    {
        Words(Pm4Type4(first, count));
        Fill(count, value);
    }

    template <typename... Values>
    [[gnu::always_inline]] void Op(Pm4Opcode opcode, const Values&... payload)
    {
        Words(Pm4Type7(opcode, WordCount<Values...>), payload...);
    }

    // Headers alone: the caller goes on to write `count` words.
    void BeginReg(TavReg first, uint32_t count) { Words(Pm4Type4(first, count)); }
    void BeginOp(Pm4Opcode opcode, uint32_t count) { Words(Pm4Type7(opcode, count)); }
    void BeginLoadState(const Pm4LoadStateControl& control, Pm4StateType type, uint32_t count)
    {
        Words(Pm4Type7(Pm4OpLoadState, WordCount<Pm4LoadStateControl, Pm4LoadStateFrom> + count), control,
              Pm4LoadStateFrom::Packet(type));
    }

    template <typename... Values>
    void LoadState(const Pm4LoadStateControl& control, Pm4StateType type, const Values&... data)
    {
        BeginLoadState(control, type, WordCount<Values...>);
        Words(data...);
    }

    void Event(Pm4Event event) { Op(Pm4OpEventWrite, event); }
    // `value` is stored at `address` when the event completes.
    void Event(Pm4Event event, uint64_t address, uint32_t value = 0)
    {
        Op(Pm4OpEventWrite, event, Pm4Address{address}, value);
    }

    void IndirectBuffer(uint64_t address, uint32_t words) { Op(Pm4OpIndirectBuffer, Pm4Address{address}, words); }
    // The next `words` run only when the word at `first` is not 0 and the one at `second` is at most the reference.
    void CondExec(uint64_t first, uint64_t second, uint32_t reference, uint32_t words)
    {
        Op(Pm4OpCondExec, Pm4Address{first}, Pm4Address{second}, reference, words);
    }
    void MemWrite(uint64_t address, std::span<const uint32_t> words)
    {
        Words(Pm4Type7(Pm4OpMemWrite, 2 + static_cast<uint32_t>(words.size())), Pm4Address{address});
        Copy(words);
    }
    void MemCopy(uint32_t control, uint64_t destination, uint64_t source)
    {
        Op(Pm4OpMemToMem, control, Pm4Address{destination}, Pm4Address{source});
    }
    void DisableDrawStates() { Op(Pm4OpSetDrawState, Pm4DrawStateDisableAllGroups, Pm4Address{0}); }

    // A no-op packet of this many words, its header included. The payload keeps what the memory held.
    void Filler(uint32_t words)
    {
        const uint32_t payloadWords = words - Pm4Type7Size(0);
        BeginOp(Pm4OpNop, payloadWords);
        Skip(payloadWords);
    }

    // Words without a header.
    template <typename... Values>
    [[gnu::always_inline]] void Words(const Values&... values)
    {
        if (uint32_t* next = Skip(WordCount<Values...>)) (Store(next, values), ...);
    }
    void Copy(std::span<const uint32_t> words) { Copy(words.data(), words.size()); }
    void Copy(const void* words, size_t count)
    {
        if (m_next && count != 0) std::memcpy(Skip(count), words, count * sizeof(uint32_t));
    }
    void Fill(size_t count, uint32_t value)
    {
        if (m_next) std::fill_n(Skip(count), count, value);
    }

    // Steps over `count` words and returns the first, for the caller to fill or to patch later. Null when
    // the writer discards.
    uint32_t* Skip(size_t count)
    {
        if (!m_next) [[unlikely]]
            return nullptr;
        assert(m_end == nullptr || count <= static_cast<size_t>(m_end - m_next));
        uint32_t* first = m_next;
        m_next += count;
        if (!m_next) __builtin_unreachable(); // so that a loop of writes tests only once
        return first;
    }

private:
    template <typename T>
    [[gnu::always_inline]] static void Store(uint32_t*& next, const T& value)
    {
        if constexpr (Pm4MultiWord<T>) {
            // Word by word, unrolled: a loop over the array would keep it on the stack.
            const auto words = value.Words();
            [&]<size_t... I>(std::index_sequence<I...>) { ((next[I] = words[I]), ...); }
            (std::make_index_sequence<T::WordCount>{});
            next += T::WordCount;
        } else if constexpr (std::is_same_v<T, Pm4Address>) {
            *next++ = Low32(value.value);
            *next++ = High32(value.value);
        } else if constexpr (std::is_same_v<T, float>) {
            *next++ = FloatBits(value);
        } else if constexpr (std::is_class_v<T>) {
            *next++ = value.Pack();
        } else {
            static_assert(sizeof(T) <= sizeof(uint32_t), "wrap an address in Pm4Address, and narrow anything else");
            *next++ = static_cast<uint32_t>(value);
        }
    }

    uint32_t* m_next;
    [[maybe_unused]] uint32_t* m_end = nullptr; // only the assertions read it
};

// A writer over room of exactly the size that its writes take: a reservation, a patch point, a block sized by its
// SizeOf twin. Debug builds assert, when it goes out of scope, that it filled the room. On null it discards, as any
// writer does, and is filled by definition.
class Pm4ExactWriter : public Pm4Writer {
public:
    Pm4ExactWriter(uint32_t* words, size_t count) : Pm4Writer(words, words ? count : 0) {}
    explicit Pm4ExactWriter(std::span<uint32_t> words) : Pm4ExactWriter(words.data(), words.size()) {}

    // The source of a move would be left unfilled.
    Pm4ExactWriter(Pm4ExactWriter&&) = delete;
    ~Pm4ExactWriter() { AssertFilled(); }
};

// The size of a register write or an opcode packet of these values: what a reservation adds up.
template <typename... Values>
constexpr uint32_t Pm4RegSize = Pm4Type4Size(Pm4Writer::WordCount<Values...>);
template <typename... Values>
constexpr uint32_t Pm4OpSize = Pm4Type7Size(Pm4Writer::WordCount<Values...>);
