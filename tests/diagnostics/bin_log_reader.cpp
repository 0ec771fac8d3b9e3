/*
 * Decodes a binary log into records, using the definitions that the log itself contains. The first
 * byte fixes three markers: definition of a kind, definition of an enumeration (plus 1) and end of
 * a record (plus 2). ReadAll walks the file once from front to back, so a definition must precede
 * the records that use it. Malformed input ends in an exception.
 */
#include "diagnostics/bin_log_reader.h"

#include <algorithm>
#include <stdexcept>

namespace {

class Reader {
public:
    Reader(std::string_view file, const PointerNames& names)
        : m_file(file), m_names(names), m_marker(Peek()), m_end(m_marker + 2)
    {
    }

    std::vector<BinLogRecord> ReadAll()
    {
        std::vector<BinLogRecord> records;
        while (m_position < m_file.size()) {
            if (Peek() == m_marker) {
                ReadDefinition(m_kinds);
            } else if (Peek() == m_marker + 1) {
                ReadDefinition(m_enums);
            } else {
                records.push_back(ReadRecord());
            }
        }
        return records;
    }

private:
    struct Definition {
        uint64_t id;
        std::vector<std::string> members;
    };
    using Definitions = std::map<std::string, Definition>;

    void Require(bool condition, const char* fault) const
    {
        if (!condition) throw std::runtime_error(fault + (" before byte " + std::to_string(m_position)));
    }

    // The cast keeps bytes from 0x80 up from turning negative. Reading past the end makes at()
    // throw, which also covers an empty or truncated file.
    uint32_t Peek() const { return static_cast<uint8_t>(m_file.at(m_position)); }

    // The lowest byte comes first: 4, 3, 2, 1 gives 0x01020304.
    uint64_t Number(int bytes)
    {
        uint64_t value = 0;
        for (int byte = 0; byte < bytes; byte++, m_position++)
            value |= uint64_t{Peek()} << 8 * byte;
        return value;
    }

    std::string Text()
    {
        std::string text;
        while (const auto character = static_cast<char>(Number(1)))
            text += character;
        return text;
    }

    static Definitions::const_iterator Find(const Definitions& definitions, uint64_t id)
    {
        return std::find_if(definitions.begin(), definitions.end(),
                            [=](const auto& entry) { return entry.second.id == id; });
    }

    void ReadDefinition(Definitions& definitions)
    {
        m_position++;
        Definition definition = {Number(1), {}};
        const uint64_t id = definition.id;
        // Kinds and enumerations share one range of ids. An id equal to a marker would make a
        // record look like a definition or an end.
        Require(id != 0 && (id < m_marker || id > m_end), "a reserved id");
        Require(Find(m_kinds, id) == m_kinds.end() && Find(m_enums, id) == m_enums.end(), "an id given twice");

        const std::string name = Text();
        for (std::string member = Text(); !member.empty(); member = Text())
            definition.members.push_back(member);
        Require(definitions.emplace(name, definition).second, "a second definition");
    }

    std::string Pointer()
    {
        const auto* pointer = reinterpret_cast<const void*>(Number(8));
        return !pointer ? "null" : m_names.contains(pointer) ? m_names.at(pointer) : "?";
    }

    // The first letter of a field gives its type and the rest its name. For an enumeration that
    // name selects the definition, and the number read is an index into its members.
    std::string Value(const std::string& field)
    {
        switch (field[0]) {
        case 'p': return Pointer();
        case 'l': return std::to_string(Number(8));
        case 'i': return std::to_string(static_cast<int32_t>(Number(4)));
        case 'e': return m_enums.at(field.substr(1)).members.at(Number(4));
        default: Require(field[0] == 's', "an unknown prefix"); return Text();
        }
    }

    void ReadElements(const std::string& kind, BinLogRecord& record)
    {
        Require(m_kinds.contains(kind), "an array of an undefined kind");
        // An array has no length. It runs up to the end byte of the record around it, which stays
        // unread for ReadRecord to check, so an array has to be the last field. Each element
        // consumes its own end byte.
        while (Peek() != m_end) {
            const BinLogRecord& element = record.elements.emplace_back(ReadRecord());
            Require(element.kind == kind, "an element of another kind");
            record.line += " [" + element.line + "]";
        }
    }

    BinLogRecord ReadRecord()
    {
        const auto kind = Find(m_kinds, Number(1));
        Require(kind != m_kinds.end(), "an undefined id");

        BinLogRecord record;
        record.line = record.kind = kind->first;
        for (const std::string& field : kind->second.members) {
            if (field.starts_with("ao")) {
                ReadElements(field.substr(2), record);
            } else {
                // If two fields share a name, the map keeps the last value while the line shows
                // both.
                record.line += " " + (record.fields[field.substr(1)] = Value(field));
            }
        }
        Require(Number(1) == m_end, "a record without its end");
        return record;
    }

    std::string_view m_file;
    const PointerNames& m_names;
    // Has to stay declared before m_marker: members are initialized in this order, and Peek uses
    // the position to read the marker.
    size_t m_position = 0;
    uint32_t m_marker;
    uint32_t m_end;
    Definitions m_kinds;
    Definitions m_enums;
};

} // namespace

std::vector<BinLogRecord> ReadBinLog(std::string_view file, const PointerNames& names)
{
    return Reader(file, names).ReadAll();
}
