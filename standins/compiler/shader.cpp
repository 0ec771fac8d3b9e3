/*
 * Turns shaders into a checksummed run of 32-bit words and back, and checks that a shader stays
 * within the limits of the IR. IrSave writes the kind, the version, the shaders one after another
 * and a checksum last. IrLoad verifies the checksum first, then reads the fields in exactly the
 * order they were written and validates one shader before it reads the next. The two must
 * therefore change together, along with BlobVersion. Failures leave as an IrError.
 */
#include "compiler/shader.h"

#include "compiler/spirv_usage.h"

#include <cstring>

#include <spirv.h>

#include <zlib.h>

namespace {

constexpr uint32_t BlobVersion = 2;
constexpr uint32_t MaxShaders = 3;

uint32_t Checksum(uint32_t seed, std::span<const std::byte> bytes)
{
    // The seed is the checksum so far, which lets calls be chained. zlib answers a null buffer
    // with its initial value, and an empty span may have one: the seed would be lost.
    return bytes.empty() ? seed : crc32_z(seed, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
}

void Require(bool holds, const char* otherwise)
{
    if (!holds) throw IrError{otherwise};
}

class BlobWriter {
public:
    template <typename T>
    void Put(const T& record)
    {
        // Padding would put indeterminate bytes into the blob, and its checksum would differ
        // between equal records.
        static_assert(std::has_unique_object_representations_v<T> && sizeof(T) % sizeof(uint32_t) == 0);
        const size_t start = words.size();
        words.resize(start + sizeof(T) / sizeof(uint32_t));
        std::memcpy(&words[start], &record, sizeof(T));
    }

    template <typename T>
    void Put(const std::vector<T>& records)
    {
        Put(static_cast<uint32_t>(records.size()));
        for (const T& record : records)
            Put(record);
    }

    std::vector<uint32_t> words;
};

class BlobReader {
public:
    explicit BlobReader(std::span<const std::byte> bytes) : m_rest(bytes) {}

    bool AtEnd() const { return m_rest.empty(); }

    template <typename T>
    T Get()
    {
        Require(sizeof(T) <= m_rest.size(), "the blob is truncated");
        T record;
        // The bytes need not be aligned for T, hence a copy and not a cast.
        std::memcpy(&record, m_rest.data(), sizeof(T));
        m_rest = m_rest.subspan(sizeof(T));
        return record;
    }

    template <typename T>
    void Get(std::vector<T>& records)
    {
        // The count itself is not checked. One that is too large ends in the truncation error once
        // the bytes run out, so the blob's size bounds what is stored.
        for (auto count = Get<uint32_t>(); count > 0; count--)
            records.push_back(Get<T>());
    }

private:
    std::span<const std::byte> m_rest;
};

void ValidateVaryings(const std::vector<IrVarying>& varyings, uint32_t limit)
{
    // The lowest location still allowed. Locations 0, 2, 2 fail at the third, where it is 3: order
    // and uniqueness are one test.
    uint32_t next = 0;
    for (const IrVarying& varying : varyings) {
        Require(varying.location >= next && varying.location < limit, "a location is out of range");
        Require(varying.componentMask != 0 && varying.componentMask <= 0xf, "a component is out of range");
        next = varying.location + 1;
    }
}

} // namespace

void IrShader::MixIntoIdentity(std::span<const std::byte> bytes) { identity = Checksum(identity, bytes); }

void IrShader::Validate() const
{
    Require(type == ZelcShaderVertex || type == ZelcShaderFragment || type == ZelcShaderCompute, "unsupported stage");
    // The order matters: sizes are tested before module[0] and back() are read. The top byte of
    // the last word is the last character in little-endian order, so the name ends inside the
    // vector.
    Require(module.size() > SpirvHeaderWords && module.size() <= IrMaxCodeWords && module[0] == SpvMagicNumber &&
                !entryName.empty() && entryName.size() <= IrMaxEntryNameWords && entryName.back() >> 24 == 0,
            "the module is malformed");
    Require(instructionCount != 0 && instructionCount <= IrMaxCodeWords && immediates.size() <= IrMaxImmediates &&
                privateDwords <= IrMaxPrivateDwords && resources.size() <= IrMaxDescriptors,
            "the shader is too large");
    // Subtracting avoids a wrap: a start of 16 and a size of 0xffffffff would add up to 15 and
    // pass.
    Require(pushConstants.start <= IrMaxPushVec4s && pushConstants.size <= IrMaxPushVec4s - pushConstants.start,
            "too many push constants");
    Require(clipDistances <= IrMaxDistances && cullDistances <= IrMaxDistances - clipDistances,
            "too many clip and cull distances");
    ValidateVaryings(inputs, IrMaxLocations);
    ValidateVaryings(outputs, type == ZelcShaderFragment ? IrMaxRenderTargets : IrMaxLocations);
    for (const IrResource& resource : resources) {
        Require(resource.slotType <= ZelcSlotStorage && resource.count <= IrMaxDescriptors &&
                    resource.slot < IrMaxDescriptors && resource.window.size <= IrMaxWindow,
                "a resource is out of range");
    }
}

std::vector<uint32_t> IrSave(IrBlobKind kind, const IrProgram& shaders)
{
    BlobWriter blob;
    blob.Put(kind);
    blob.Put(BlobVersion);
    for (const IrShader& shader : shaders) {
        // Names the base class to write only the fixed-size part; the vectors follow, each behind
        // its count.
        blob.Put<IrSummary>(shader);
        blob.Put(shader.inputs);
        blob.Put(shader.outputs);
        blob.Put(shader.resources);
        blob.Put(shader.immediates);
        blob.Put(shader.specializationIds);
        blob.Put(shader.module);
        blob.Put(shader.entryName);
    }
    // The argument is evaluated before Put grows the vector, so the checksum covers every word
    // before it.
    blob.Put(Checksum(0, std::as_bytes(std::span(blob.words))));
    return blob.words;
}

IrProgram IrLoad(IrBlobKind kind, const void* blob, size_t size)
{
    // Also keeps the subtraction of the checksum's size below from wrapping.
    Require(blob != nullptr && size >= sizeof(uint32_t), "the blob is truncated");
    const std::span bytes(static_cast<const std::byte*>(blob), size);
    const auto body = bytes.first(size - sizeof(uint32_t));
    Require(BlobReader(bytes.subspan(body.size())).Get<uint32_t>() == Checksum(0, body), "the blob is corrupt");

    BlobReader reader(body);
    Require(reader.Get<IrBlobKind>() == kind && reader.Get<uint32_t>() == BlobVersion, "the blob is of another kind");
    IrProgram shaders;
    // The body runs at least once, so a blob without shaders is reported as truncated and the
    // result is never empty.
    do {
        Require(shaders.size() < (kind == IrBlobKind::Program ? MaxShaders : 1), "the blob has too many shaders");
        IrShader& shader = shaders.emplace_back(IrShader{reader.Get<IrSummary>()});
        reader.Get(shader.inputs);
        reader.Get(shader.outputs);
        reader.Get(shader.resources);
        reader.Get(shader.immediates);
        reader.Get(shader.specializationIds);
        reader.Get(shader.module);
        reader.Get(shader.entryName);
        shader.Validate();
    } while (!reader.AtEnd());
    return shaders;
}
