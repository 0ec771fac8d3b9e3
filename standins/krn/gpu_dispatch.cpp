/*
 * Runs one compute dispatch on the CPU. The registers give the program's address, its workgroup
 * size and where ids are placed; the program is read from GPU memory, decoded and cached, then
 * interpreted against an environment that resolves its buffers, images and constants from the
 * loaded state. Resources are used in place in host memory where they can be mapped, and copied
 * otherwise, so writable copies must be written back after the run. Malformed state is thrown as
 * GpuFault, while work that cannot be carried out comes back as a skipped operation.
 */
#include "krn/gpu_dispatch.h"

#include "common/int_math.h"
#include "krn/gpu_fault.h"
#include "krn/gpu_format.h"
#include "krn/shader/container_reader.h"
#include "krn/shader/interpreter.h"

#include <cinttypes>
#include <cstring>
#include <deque>
#include <map>

namespace {

constexpr uint32_t Vec4Bytes = 16;
// SPIR-V's numbers of the built-ins that the dispatch places in registers.
constexpr uint32_t BuiltInWorkgroupId = 26;
constexpr uint32_t BuiltInLocalInvocationId = 27;
// The device reports robust buffer access: the hardware bounds every buffer access by the descriptor's range.
constexpr bool IsRobust = true;
// Checked against the header's length before a buffer of that length is allocated.
constexpr uint32_t MaxContainerBytes = 64 * 1024 * 1024;
// Bounds what a size word and its strides can ask for, and keeps the byte count within the
// uint32_t that the copying path takes.
constexpr uint64_t MaxImageBytes = 256 * 1024 * 1024;
constexpr uint32_t BlitPlaceholderMark = 0xb17c; // the high half of a blit program's placeholder word
// The named constants that the compute unit reads, by the ids that the container gives them.
constexpr uint32_t NamedWorkgroupCount = 0x26;
constexpr uint32_t NamedBaseWorkgroup = 0x36;

// A storage image or texel buffer as its storage slot gives it: descriptor word 1 the pitch, word 2 the layer stride,
// word 3 the bytes per texel; the size word's bits 8-15 the render-backend colour format, 16-31 the width, 32-47 the
// height, 48-63 the depth (an extent of 0 is one: a texel buffer and a 1D view give 0). Texels lie linearly from the
// slot's address, each converted by the format layer's codec.
class StorageImage : public ShaderImage {
public:
    // The caller must pass bytes that reach the end of the last texel for this size, pitch and
    // stride; Texel checks coordinates only against the size.
    StorageImage(const GpuPixelFormat& format, std::span<uint8_t> bytes, std::array<uint32_t, 3> size, uint32_t pitch,
                 uint32_t layerStride)
        : m_format(format), m_bytes(bytes), m_size(size), m_pitch(pitch), m_layerStride(layerStride)
    {
    }

    std::array<uint32_t, 3> Size() const override { return m_size; }

    // Returns false and leaves the texel untouched where the coordinates fall outside the image.
    bool Read(const std::array<int32_t, 3>& at, uint32_t sample, uint32_t texel[4]) override
    {
        const uint8_t* element = Texel(at, sample);
        if (element == nullptr) return false;
        const GpuTexel value = GpuDecodeElement({&m_format}, std::as_bytes(std::span(element, m_format.bytes)));
        for (int c = 0; c < 4; c++) {
            const double v = value.value[c];
            // The codec hands every channel over as a double, which holds any 32-bit integer
            // exactly. The program gets raw register words: a Sint channel of -1 becomes
            // 0xffffffff, and a channel of 0.5 in a non-integer format becomes 0x3f000000, the
            // bits of the float.
            texel[c] = m_format.number == GpuNumber::Uint   ? uint32_t(int64_t(v))
                       : m_format.number == GpuNumber::Sint ? uint32_t(int32_t(v))
                                                            : std::bit_cast<uint32_t>(float(v));
        }
        return true;
    }

    bool Write(const std::array<int32_t, 3>& at, uint32_t sample, const uint32_t texel[4]) override
    {
        uint8_t* element = Texel(at, sample);
        if (element == nullptr) return false;
        // The reverse of Read: the format, not the program, decides whether the four words are
        // taken as unsigned, signed or float bits.
        GpuTexel value{.isInteger = m_format.IsInteger()};
        for (int c = 0; c < 4; c++)
            value.value[c] = m_format.number == GpuNumber::Uint   ? double(texel[c])
                             : m_format.number == GpuNumber::Sint ? double(int32_t(texel[c]))
                                                                  : double(std::bit_cast<float>(texel[c]));
        const std::array<std::byte, 16> bits = GpuEncodeElement({&m_format}, value);
        // The encoded element has room for 16 bytes, but only the format's own size is stored;
        // copying more would overwrite the neighbouring texels.
        std::memcpy(element, bits.data(), m_format.bytes);
        return true;
    }

    // A read-modify-write of the texel's one 32-bit word.
    bool Atomic(ShaderAtomicOp op, const std::array<int32_t, 3>& at, uint32_t sample, uint32_t value,
                uint32_t comparator, uint32_t& old) override
    {
        // The format is checked before the coordinates, so an unsuitable format faults even where
        // the texel lies outside the image.
        if (!m_format.IsInteger() || m_format.bytes != 4 || m_format.channelCount != 1)
            throw GpuFault{GpuFormat("an image atomic on a storage image of format %s", m_format.name)};
        uint8_t* element = Texel(at, sample);
        if (element == nullptr) return false;
        uint32_t word;
        // Copied through a local word, since an address made from a descriptor's pitch and stride
        // need not be aligned for a uint32_t.
        std::memcpy(&word, element, 4);
        old = ShaderApplyAtomic(op, word, value, comparator);
        std::memcpy(element, &word, 4);
        return true;
    }

private:
    // Null outside the image: every texel inside lies in the bytes, which were checked against the extent.
    uint8_t* Texel(const std::array<int32_t, 3>& at, uint32_t sample)
    {
        // These images have one sample, so any other sample index counts as outside.
        if (sample != 0) return nullptr;
        for (int i = 0; i < 3; i++)
            if (at[i] < 0 || uint32_t(at[i]) >= m_size[i]) return nullptr;
        // The products are taken in 64 bits so that large strides do not wrap. With a layer stride
        // of 4096, a pitch of 256 and 4 bytes a texel, (3, 2, 1) lies at 4096 + 512 + 12 = 4620.
        return m_bytes.data() + uint64_t(at[2]) * m_layerStride + uint64_t(at[1]) * m_pitch +
               uint64_t(at[0]) * m_format.bytes;
    }

    // Held by reference, so the format must outlive the image.
    const GpuPixelFormat& m_format;
    std::span<uint8_t> m_bytes;
    std::array<uint32_t, 3> m_size;
    uint32_t m_pitch, m_layerStride;
};

// The code address of the compute program: bits 5-31 of the first register, bits 0-16 of the second; bits 0-4 of the
// first hold the prefetch burst.
uint64_t CodeAddressOf(const GpuContext& context)
{
    // For example, 0x10000043 in the first register and 5 in the second give the address
    // 0x510000040: the low five bits are dropped and the second register supplies the bits from 32
    // up.
    const uint32_t low = context.Register(TavReg::CsCode + 1) & ~LowBits(5);
    const uint32_t high = GetField<0, 16>(context.Register(TavReg::CsCode + 2));
    return Make64(low, high);
}

} // namespace

// Programs by code address. The raw bytes stay beside the decoded form so that FindProgram can
// tell when other code has been put at the same address. The status is kept too, so a program that
// failed to decode gives the same outcome again without another decode.
struct GpuProgramCache {
    struct Entry {
        std::vector<std::byte> code;
        ShaderContainer container;
        std::shared_ptr<const ShaderProgram> program;
        ShaderStatus status;
    };
    std::map<uint64_t, Entry> byAddress;
};

GpuPrograms::GpuPrograms() : m_cache(std::make_unique<GpuProgramCache>()) {}
// Defined here because destroying the cache needs the complete GpuProgramCache, which is defined
// only in this file.
GpuPrograms::~GpuPrograms() = default;

namespace {

// Reads in two steps, since the size is known only from the header: first the header alone, then
// the whole container from the same address. Memory faults are rethrown with a message that names
// the program.
std::vector<std::byte> ReadCode(const GpuMemory& memory, uint64_t address)
{
    ShaderContainerHeader header;
    try {
        memory.Read(address, std::as_writable_bytes(std::span(&header, 1)));
    } catch (const GpuFault&) {
        throw GpuFault{GpuFormat("the compute program at 0x%" PRIx64 " is not in live memory", address)};
    }
    // Tested before the general magic so that a blit program gets a message of its own:
    // 0xb17c0001, for instance, has the mark in its high half.
    if (header.magic >> 16 == BlitPlaceholderMark)
        throw GpuFault{GpuFormat("the compute program at 0x%" PRIx64 " is the blit placeholder %08x, not a shader "
                                 "container",
                                 address, header.magic)};
    if (header.magic != ShaderContainerMagic)
        throw GpuFault{GpuFormat("the compute program at 0x%" PRIx64 " begins with %08x, not a shader container",
                                 address, header.magic)};
    // The length counts the header itself, so a smaller one is malformed.
    if (header.length < sizeof(header) || header.length > MaxContainerBytes)
        throw GpuFault{
            GpuFormat("the compute program at 0x%" PRIx64 " gives a length of %u bytes", address, header.length)};
    std::vector<std::byte> code(header.length);
    try {
        memory.Read(address, code);
    } catch (const GpuFault&) {
        throw GpuFault{GpuFormat("the compute program at 0x%" PRIx64 " is truncated: its %u bytes leave live memory",
                                 address, header.length)};
    }
    return code;
}

// The reference points into the cache's map. Adding other programs leaves it valid, but replacing
// the code at this address overwrites the entry behind it.
const GpuProgramCache::Entry& FindProgram(GpuProgramCache& cache, const GpuMemory& memory, uint64_t address)
{
    // The code is read again on every call, even on a hit: the address alone does not show whether
    // memory has since been given another program.
    std::vector<std::byte> code = ReadCode(memory, address);
    const auto found = cache.byAddress.find(address);
    if (found != cache.byAddress.end() && found->second.code == code) return found->second;

    ShaderContainerReading reading = ReadShaderContainer(code);
    if (!reading.container)
        throw GpuFault{GpuFormat("the compute program at 0x%" PRIx64 " is malformed: ", address) + reading.error};
    if (reading.container->Stage() != ShaderContainerStage::Compute)
        throw GpuFault{GpuFormat("the compute registers name a program of stage %u at 0x%" PRIx64
                                 ", not a compute program",
                                 reading.container->header.stage, address)};
    GpuProgramCache::Entry entry{.code = std::move(code), .container = std::move(*reading.container)};
    // The outcome is not tested here. The entry is cached whatever it is, and GpuRunDispatch turns
    // it into a fault or a skip.
    entry.program = ShaderDecode(entry.container.module, entry.container.entryPoint, entry.status);
    return cache.byAddress[address] = std::move(entry);
}

// The resources of one run, as the compute state gives them.
class Environment : public ShaderEnvironment {
public:
    // Gathers the push constants into one byte block. A record with source 2, size 3 and
    // destination 10 copies constants 10 to 12 to bytes 32-79 and makes the block at least 80
    // bytes long. Gaps that no record fills stay zero.
    Environment(const GpuContext& context, const ShaderContainer& container)
        : m_context(context), m_container(container)
    {
        for (const ShaderContainerConstant& constant : container.constants) {
            if (constant.kind != static_cast<uint32_t>(ShaderContainerConstantKind::PushConstants)) continue;
            m_push.resize(std::max<size_t>(m_push.size(), (constant.source + constant.size) * size_t{Vec4Bytes}));
            for (uint32_t i = 0; i < constant.size; i++)
                std::memcpy(&m_push[(constant.source + i) * Vec4Bytes],
                            ConstantOf(constant.destination + i, "push constants").data(), Vec4Bytes);
        }
    }

    std::optional<ShaderBuffer> Buffer(const ShaderResourceKey& key, uint32_t element) override
    {
        const ShaderContainerResource* resource = ResourceOf(key);
        if (resource == nullptr || element >= resource->count) return std::nullopt;
        // The elements of an array take consecutive slots: with a count of 4 from slot 5, element
        // 3 is slot 8 and element 4 has no buffer.
        const uint32_t slot = resource->slot + element;
        if (resource->kind == static_cast<uint32_t>(ShaderContainerSlotKind::UniformBuffer)) return Uniform(slot);
        return Storage(slot);
    }

    std::span<const uint8_t> PushConstants() override { return m_push; }

    // The pointer stays valid as long as the environment does. Null means that the program has no
    // such image or that its slot has no descriptor; a descriptor with parts missing or
    // contradictory is a fault instead.
    ShaderImage* Image(const ShaderResourceKey& key, uint32_t element) override
    {
        const ShaderContainerResource* resource = ResourceOf(key);
        if (resource == nullptr || element >= resource->count ||
            resource->kind != static_cast<uint32_t>(ShaderContainerSlotKind::Storage))
            return nullptr;
        const uint32_t slot = resource->slot + element;
        const GpuStorageSlot* storage = m_context.state.Storage(GpuBlockComputeStorage, slot);
        if (storage == nullptr || !storage->descriptor) return nullptr;
        if (!storage->address || !storage->sizeWord)
            throw GpuFault{GpuFormat("storage slot %u has an image descriptor but no %s was loaded for it", slot,
                                     storage->address ? "size word" : "address")};
        const GpuVec4& words = *storage->descriptor;
        const uint64_t size = *storage->sizeWord;
        const uint32_t code = GetField<8, 15>(uint32_t(size));
        const GpuPixelFormat* format = GpuFindFormat(code);
        if (format == nullptr || format->bytes == 0 || format->isTextureOnly)
            throw GpuFault{GpuFormat("storage slot %u is an image of colour format 0x%x, which the stand-in does not "
                                     "know",
                                     slot, code)};
        // The size word's own bytes per texel (bits 0-7) are not read: an erratum of the device clears bits 0-4.
        if (words[3] != format->bytes)
            throw GpuFault{GpuFormat("storage slot %u: format %s has %u bytes a texel, the descriptor says %u", slot,
                                     format->name, format->bytes, words[3])};
        // Size word fields of 640, 480 and 0 give 640 x 480 x 1.
        const auto extent = [&](int shift) { return std::max<uint32_t>(uint32_t(size >> shift) & 0xffff, 1); };
        const std::array<uint32_t, 3> dims = {extent(16), extent(32), extent(48)};
        const uint32_t pitch = words[1], layerStride = words[2];
        // The end of the last texel rather than of the last full row, so padding after it need not
        // be in live memory. For 640 x 480 x 1 at 4 bytes and a pitch of 2816 this is 479 * 2816 +
        // 2560 = 1351424 bytes.
        const uint64_t last =
            uint64_t(dims[2] - 1) * layerStride + uint64_t(dims[1] - 1) * pitch + uint64_t(dims[0]) * format->bytes;
        if (last > MaxImageBytes)
            throw GpuFault{GpuFormat("storage slot %u: an image of %" PRIu64 " bytes", slot, last)};
        const std::string name = GpuFormat("storage image slot %u", slot);
        std::span<uint8_t> bytes;
        std::shared_ptr<std::byte> keep;
        if (std::byte* host = m_context.memory.HostBytes(*storage->address, last, keep)) {
            // Holds on to the mapping until the environment goes, because the image keeps only a
            // plain pointer into it.
            m_kept.push_back(std::move(keep));
            bytes = {reinterpret_cast<uint8_t*>(host), size_t(last)};
        } else {
            // Marked writable, as the program may write texels: they land in the copy and reach
            // GPU memory in Finish.
            bytes = Read(*storage->address, uint32_t(last), true, name).bytes;
        }
        return &m_images.emplace_back(*format, bytes, dims, pitch, layerStride);
    }

    // The named constant `id` as the driver loaded it, where the program has it.
    std::optional<std::array<uint32_t, 3>> Named(uint32_t id) const
    {
        for (const ShaderContainerConstant& constant : m_container.constants) {
            if (constant.kind != static_cast<uint32_t>(ShaderContainerConstantKind::Named) || constant.source != id)
                continue;
            // Constants are loaded as whole vec4s; a named constant uses the first three words and
            // ignores the fourth.
            const GpuVec4& vec4 = ConstantOf(constant.destination, "a named constant");
            return std::array{vec4[0], vec4[1], vec4[2]};
        }
        return std::nullopt;
    }

    // Buffers that could not be mapped whole were copied: their contents go back.
    void Finish()
    {
        // Uniform copies are left out: they are read only, and the windows patched into them must
        // not reach memory.
        for (const Copy& copy : m_copies)
            if (copy.writable) m_context.memory.Write(copy.address, std::as_bytes(std::span(copy.bytes)));
    }

private:
    // Bytes taken from GPU memory, with the address they came from so that Finish can return them.
    struct Copy {
        uint64_t address;
        std::vector<uint8_t> bytes;
        bool writable;
    };

    // A constant that was never loaded is a fault and does not read as zero; `what` tells the
    // message which use needed it.
    const GpuVec4& ConstantOf(uint32_t vec4, const char* what) const
    {
        const GpuVec4* constant = m_context.state.Constant(GpuBlockCompute, vec4);
        if (constant == nullptr)
            throw GpuFault{
                GpuFormat("the compute program reads %s from constant vec4 %u, which nothing loaded", what, vec4)};
        return *constant;
    }

    // Matches the kind as well as set and binding, so records of other kinds under the same
    // binding are passed over. The first match wins.
    const ShaderContainerResource* ResourceOf(const ShaderResourceKey& key) const
    {
        for (const ShaderContainerResource& resource : m_container.resources) {
            const auto kind = static_cast<ShaderContainerSlotKind>(resource.kind);
            if (resource.set == key.set && resource.binding == key.binding &&
                (kind == ShaderContainerSlotKind::UniformBuffer || kind == ShaderContainerSlotKind::Storage))
                return &resource;
        }
        return nullptr;
    }

    // The buffer's bytes, with the windows that the program reads from the constant file in their place.
    std::optional<ShaderBuffer> Uniform(uint32_t slot)
    {
        const GpuUniformSlot uniform = m_context.state.Uniform(GpuBlockCompute, slot);
        if (!uniform.address) return std::nullopt;
        // Copied even where memory could be mapped, since the windows below overwrite parts of it.
        // A slot with an address but no size gives an empty buffer.
        Copy& copy = Read(*uniform.address, uniform.size.value_or(0), false, GpuFormat("uniform slot %u", slot));
        for (const ShaderContainerConstant& window : m_container.constants) {
            if (window.kind != static_cast<uint32_t>(ShaderContainerConstantKind::UniformWindow) || window.slot != slot)
                continue;
            for (uint32_t i = 0; i < window.size; i++) {
                const size_t offset = (window.source + i) * size_t{Vec4Bytes};
                // A window may reach past the bound range and is cut there. With 40 bytes, source
                // 1 and size 3, the first vec4 fills bytes 16-31, the second only 32-39, and the
                // third, at 48, ends the loop.
                if (offset >= copy.bytes.size()) break;
                std::memcpy(&copy.bytes[offset], ConstantOf(window.destination + i, "a uniform window").data(),
                            std::min<size_t>(Vec4Bytes, copy.bytes.size() - offset));
            }
        }
        return ShaderBuffer{.bytes = copy.bytes, .robust = IsRobust};
    }

    std::optional<ShaderBuffer> Storage(uint32_t slot)
    {
        const GpuStorageSlot* storage = m_context.state.Storage(GpuBlockComputeStorage, slot);
        if (storage == nullptr || !storage->descriptor) return std::nullopt;
        if (!storage->address)
            throw GpuFault{GpuFormat("storage slot %u has a descriptor but no address was loaded for it", slot)};
        const uint32_t range = storage->BufferRange();
        const std::string name = GpuFormat("storage slot %u", slot);
        // An empty range is a valid buffer of no bytes, unlike a slot without a descriptor, which
        // is no buffer at all. Answering here also avoids mapping nothing.
        if (range == 0) return ShaderBuffer{.bytes = {}, .robust = IsRobust};
        std::shared_ptr<std::byte> keep;
        if (std::byte* bytes = m_context.memory.HostBytes(*storage->address, range, keep)) {
            m_kept.push_back(std::move(keep));
            // The program works directly on host memory here, so its writes take effect at once
            // and Finish has nothing to do for this buffer.
            return ShaderBuffer{.bytes = {reinterpret_cast<uint8_t*>(bytes), range}, .robust = IsRobust};
        }
        return ShaderBuffer{.bytes = Read(*storage->address, range, true, name).bytes, .robust = IsRobust};
    }

    // Callers keep spans of the returned bytes, so a copy must not be resized or removed during
    // the run.
    Copy& Read(uint64_t address, uint32_t size, bool writable, const std::string& name)
    {
        Copy& copy = m_copies.emplace_back(Copy{address, std::vector<uint8_t>(size), writable});
        try {
            m_context.memory.Read(address, std::as_writable_bytes(std::span(copy.bytes)));
        } catch (const GpuFault&) {
            throw GpuFault{name + GpuFormat(": its %u bytes at 0x%" PRIx64 " leave live memory", size, address)};
        }
        return copy;
    }

    // Both are references: the registers, state and container must outlive the environment.
    const GpuContext& m_context;
    const ShaderContainer& m_container;
    std::vector<uint8_t> m_push;
    std::vector<std::shared_ptr<std::byte>> m_kept;
    std::deque<Copy> m_copies; // their bytes stay where they are while the run reads them
    // A deque, because Image hands out pointers to its elements and adding more must not move
    // them.
    std::deque<StorageImage> m_images;
};

// The register that the dispatch places a built-in in must be the one that the program reads it from.
void CheckIdRegister(const ShaderContainer& container, uint32_t builtIn, uint32_t given, const char* name)
{
    // A built-in without a record, or whose record names no register, passes: there is no register
    // to disagree about.
    for (const ShaderContainerBuiltIn& record : container.builtIns) {
        if (record.builtIn != builtIn || record.reg == ShaderContainerNone) continue;
        if (record.reg != given)
            throw GpuFault{GpuFormat("the compute program reads %s from register %u, but the dispatch places it in "
                                     "register %u",
                                     name, record.reg, given)};
    }
}

} // namespace

// Checks the registers against the program before anything runs, so a mismatch faults with memory
// unchanged. The instruction count is added to the caller's total, not assigned.
GpuOperation GpuRunDispatch(const GpuContext& context, GpuPrograms& programs, const GpuDispatchRequest& request,
                            uint64_t& laneInstructions)
{
    const uint64_t address = CodeAddressOf(context);
    const std::array<uint32_t, 3>& count = request.count;
    // Comes before the program is looked up, so an empty dispatch succeeds even if no valid
    // program is at the address.
    if (count[0] == 0 || count[1] == 0 || count[2] == 0)
        return {.what = GpuDispatchOperation,
                .line = GpuFormat("dispatch of %u x %u x %u workgroups: none to run", count[0], count[1], count[2])};
    const GpuProgramCache::Entry& entry = FindProgram(programs.Cache(), context.memory, address);
    const std::string name =
        GpuFormat("compute program \"%s\" at 0x%" PRIx64, entry.container.entryPoint.c_str(), address);
    if (entry.status.outcome == ShaderOutcome::Fault) throw GpuFault{name + ": " + entry.status.message};
    if (entry.status.outcome == ShaderOutcome::Skip)
        return {.what = GpuDispatchOperation, .skipped = entry.status.message};

    // The dispatch control word: the dimensions in bits 0-1, then the local size less one in x, y and z.
    const uint32_t control = context.Register(TavReg::CsWorkgroupSize);
    // As an example, 0x701f gives 3 dimensions and a local size of 8 x 8 x 1: 3 in bits 0-1, 7 in
    // bits 2-11, 7 in bits 12-21 and 0 above.
    const uint32_t dimensions = GetField<0, 1>(control);
    ShaderDispatch dispatch{
        .localSize = {GetField<2, 11>(control) + 1, GetField<12, 21>(control) + 1, GetField<22, 31>(control) + 1},
        .count = request.count};
    if (dimensions == 0) throw GpuFault{name + ": the dispatch control word gives no dimensions"};
    // Dimensions beyond the declared count must be one in both local size and workgroup count.
    // With 2 dimensions only z is checked; with 3 the loop does not run.
    for (uint32_t k = dimensions; k < 3; k++) {
        if (dispatch.localSize[k] != 1 || dispatch.count[k] != 1)
            throw GpuFault{name + GpuFormat(": the dispatch control word gives %u dimensions, but dimension %u has "
                                            "%u invocations in each of %u workgroups",
                                            dimensions, k, dispatch.localSize[k], dispatch.count[k])};
    }

    // Where the dispatch places the ids: the first compute control word names the workgroup id's register in bits
    // 0-7 and the local id's in bits 24-31.
    const uint32_t ids = context.Register(TavReg::CsDispatchControl);
    CheckIdRegister(entry.container, BuiltInWorkgroupId, GetField<0, 7>(ids), "WorkgroupId");
    CheckIdRegister(entry.container, BuiltInLocalInvocationId, GetField<24, 31>(ids), "LocalInvocationId");

    // Workgroup memory in KiB less one, in bits 4-8; a device that never writes the register gives all of it.
    if (context.IsWritten(TavReg::CsLocalMemory))
        dispatch.sharedBytes = (GetField<4, 8>(context.Register(TavReg::CsLocalMemory)) + 1) * 1024;
    dispatch.waveLanes = GetField<3>(context.Register(TavReg::CsControl)) != 0 ? 64 : 32;

    Environment environment(context, entry.container);
    // Stays empty when the program has no such constant, whereas a missing base falls back to (0,
    // 0, 0).
    dispatch.numWorkgroups = environment.Named(NamedWorkgroupCount);
    dispatch.base = environment.Named(NamedBaseWorkgroup).value_or(std::array<uint32_t, 3>{});
    const std::array<uint32_t, 3>& size = dispatch.localSize;
    const std::string what =
        GpuFormat("%s%s: %u x %u x %u workgroups of %u x %u x %u from (%u, %u, %u)",
                  request.isIndirect ? "indirect " : "", name.c_str(), count[0], count[1], count[2], size[0], size[1],
                  size[2], dispatch.base[0], dispatch.base[1], dispatch.base[2]);
    const ShaderRunResult result = ShaderRun(*entry.program, dispatch, environment);
    // Added before the outcome is looked at, so runs that fault or are skipped count as well.
    laneInstructions += result.laneInstructions;
    if (result.status.outcome == ShaderOutcome::Fault) throw GpuFault{what + ": " + result.status.message};
    if (result.status.outcome == ShaderOutcome::Skip)
        return {.what = GpuDispatchOperation, .skipped = result.status.message};
    // Reached only by a completed run. After a fault or a skip the copied buffers are dropped,
    // though writes to mapped ones have already landed.
    environment.Finish();
    return {.what = GpuDispatchOperation,
            .line = what + GpuFormat(", %" PRIu64 " lane instructions", result.laneInstructions)};
}
