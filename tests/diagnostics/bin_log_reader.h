// Reads a binary log by its own definitions alone: nothing here knows a kind of record, or includes the driver.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct BinLogRecord {
    std::string kind;
    std::map<std::string, std::string> fields; // by their names without the prefix
    std::vector<BinLogRecord> elements;
    std::string line; // "Kind value value [Element value] [Element value]"
};

// What to print for a pointer. A null one is "null", and any other "?".
using PointerNames = std::map<const void*, std::string>;

// Throws when the file is malformed.
std::vector<BinLogRecord> ReadBinLog(std::string_view file, const PointerNames& names = {});
