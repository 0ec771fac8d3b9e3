/*
 * Turns the bytes of a shader container into a ShaderContainer, or into a text that says why they
 * were refused. Read checks the header, the checksum and the section table, then hands each
 * section to the helper that decodes its kind. A failed check throws a Refusal, which
 * ReadShaderContainer catches, so a half-filled container never gets out. The checks build on each
 * other: sizes are proved before the reads and allocations that depend on them.
 */
#include "krn/shader/container_reader.h"

#include <cstring>

#include <zlib.h>

namespace {

constexpr uint32_t SpirvMagic = 0x07230203;

struct Refusal {
    std::string what;
};

void Require(bool holds, const char* otherwise)
{
    if (!holds) throw Refusal{otherwise};
}

template <typename T>
T ReadAt(std::span<const std::byte> bytes, size_t offset)
{
    T record;
    // Copying avoids any demand on the alignment of the bytes. The caller must have made sure that
    // a whole T lies at the offset.
    std::memcpy(&record, bytes.data() + offset, sizeof(T));
    return record;
}

template <typename T>
std::vector<T> Records(std::span<const std::byte> section)
{
    // For records of 20 bytes, a section of 40 gives two and one of 50 is refused. An empty
    // section is valid and gives none.
    Require(section.size() % sizeof(T) == 0, "a section is not a whole number of records");
    std::vector<T> records(section.size() / sizeof(T));
    if (!records.empty()) std::memcpy(records.data(), section.data(), section.size());
    return records;
}

std::vector<uint32_t> Decompress(std::span<const std::byte> section)
{
    // The comparison is strict because at least one byte of the stream must follow the word count.
    Require(section.size() > sizeof(ShaderContainerModule), "the module section is truncated");
    const auto module = ReadAt<ShaderContainerModule>(section, 0);
    // Checked before the allocation below, so the count in the section cannot demand more than
    // 2^22 words, or 16 MiB. The lower bound is the length of a SPIR-V header and also makes
    // words[0] exist.
    Require(module.words >= 5 && module.words <= ShaderContainerMaxModuleWords, "the module's size is out of range");
    const auto stream = section.subspan(sizeof(ShaderContainerModule));

    std::vector<uint32_t> words(module.words);
    // uncompress takes the buffer's capacity in `size` and leaves the number of bytes written
    // there. A stream that holds more than the capacity fails with an error status; one that holds
    // less shows only in the comparison of `size`.
    uLongf size = words.size() * sizeof(uint32_t);
    const int status = uncompress(reinterpret_cast<Bytef*>(words.data()), &size,
                                  reinterpret_cast<const Bytef*>(stream.data()), stream.size());
    Require(status == Z_OK, "the module does not decompress");
    Require(size == words.size() * sizeof(uint32_t), "the module is shorter than it says");
    Require(words[0] == SpirvMagic, "the module is not SPIR-V");
    return words;
}

std::string EntryPointOf(std::span<const std::byte> section)
{
    Require(!section.empty() && section.size() % sizeof(uint32_t) == 0, "the entry point's section is malformed");
    const auto* text = reinterpret_cast<const char*>(section.data());
    const size_t length = strnlen(text, section.size());
    // strnlen returns the section's size if it finds no zero, so a smaller length proves the
    // terminator. "main" fills 8 bytes with its padding and gives 4.
    Require(length > 0 && length < section.size(), "the entry point is not terminated");
    return {text, length};
}

ShaderContainer Read(std::span<const std::byte> bytes)
{
    Require(bytes.size() >= sizeof(ShaderContainerHeader), "the container is truncated");
    ShaderContainer container;
    ShaderContainerHeader& header = container.header;
    header = ReadAt<ShaderContainerHeader>(bytes, 0);
    Require(header.magic == ShaderContainerMagic, "the code is not a shader container");
    Require(header.version == ShaderContainerVersion, "the container is of another version");
    Require(header.length >= sizeof(ShaderContainerHeader) && header.length % sizeof(uint32_t) == 0,
            "the container's length is malformed");
    Require(header.length <= bytes.size(), "the container is truncated");
    // From here on the bounds are those of the container, not of the buffer, which may be longer.
    bytes = bytes.first(header.length);
    const auto body = bytes.subspan(sizeof(ShaderContainerHeader));
    const uLong checksum = crc32_z(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
    Require(checksum == header.checksum, "the container's checksum does not match");
    Require(header.stage == static_cast<uint32_t>(ShaderContainerStage::Vertex) ||
                header.stage == static_cast<uint32_t>(ShaderContainerStage::Fragment) ||
                header.stage == static_cast<uint32_t>(ShaderContainerStage::Compute),
            "the container's stage is unknown");
    // The checksum does not cover the header, so its fields need checks of their own. Unknown bits
    // are refused, and the binning flag is accepted only with the vertex stage.
    Require((header.flags & ~uint32_t{ShaderContainerBinningPass}) == 0 &&
                ((header.flags & ShaderContainerBinningPass) == 0 ||
                 header.stage == static_cast<uint32_t>(ShaderContainerStage::Vertex)),
            "the container's flags are unknown");
    Require(header.sectionCount <= ShaderContainerMaxSections, "the container has too many sections");
    const size_t tableEnd =
        sizeof(ShaderContainerHeader) + size_t{header.sectionCount} * sizeof(ShaderContainerSection);
    Require(tableEnd <= bytes.size(), "the section table is truncated");

    uint32_t seen = 0;
    for (uint32_t i = 0; i < header.sectionCount; i++) {
        const auto section =
            ReadAt<ShaderContainerSection>(bytes, sizeof(ShaderContainerHeader) + i * sizeof(ShaderContainerSection));
        // The size is compared with what is left after the offset, since adding the two could wrap
        // in 32 bits: at offset 80 of 100 bytes, a size of 24 exceeds the 20 left. The min keeps
        // the subtraction from going below zero, and the last condition then refuses an offset
        // beyond the end, even for an empty section.
        Require(section.offset % sizeof(uint32_t) == 0 && section.offset >= tableEnd &&
                    section.size <= bytes.size() - std::min<size_t>(section.offset, bytes.size()) &&
                    section.offset <= bytes.size(),
                "a section lies outside the container");
        // The range is tested first because shifting a 32-bit value by 32 or more is undefined.
        // Ids from 7 to 31 get past this point and are refused by the switch.
        Require(section.id >= 1 && section.id <= 31 && (seen & 1u << section.id) == 0,
                "a section is unknown or repeated");
        seen |= 1u << section.id;
        const auto contents = bytes.subspan(section.offset, section.size);
        switch (static_cast<ShaderContainerSectionId>(section.id)) {
        case ShaderContainerSectionId::Module: container.module = Decompress(contents); break;
        case ShaderContainerSectionId::EntryPoint: container.entryPoint = EntryPointOf(contents); break;
        case ShaderContainerSectionId::Resources:
            container.resources = Records<ShaderContainerResource>(contents);
            break;
        case ShaderContainerSectionId::Varyings: container.varyings = Records<ShaderContainerVarying>(contents); break;
        case ShaderContainerSectionId::BuiltIns: container.builtIns = Records<ShaderContainerBuiltIn>(contents); break;
        case ShaderContainerSectionId::Constants:
            container.constants = Records<ShaderContainerConstant>(contents);
            break;
        default: throw Refusal{"a section is unknown or repeated"};
        }
    }
    // Decompress and EntryPointOf never return anything empty, so emptiness here means that the
    // section was absent. The other sections are optional.
    Require(!container.module.empty(), "the container has no module");
    Require(!container.entryPoint.empty(), "the container names no entry point");
    return container;
}

} // namespace

ShaderContainerReading ReadShaderContainer(std::span<const std::byte> bytes)
{
    try {
        return {Read(bytes), {}};
    } catch (const Refusal& refusal) {
        return {std::nullopt, refusal.what};
    } catch (const std::bad_alloc&) {
        return {std::nullopt, "out of memory"};
    }
}
