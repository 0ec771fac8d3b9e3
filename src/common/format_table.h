// A constant look-up by pixel format, built at compile time from one row for each format that has an entry.
#pragma once

#include "common/pixel_format.h"

#include <cassert>
#include <cstddef>

template <typename Entry>
struct ZpxFormatRow {
    _ZPXPIXELFORMAT format;
    Entry entry;
};

template <typename Entry, size_t RowCount>
class ZpxFormatTable {
public:
    consteval explicit ZpxFormatTable(const ZpxFormatRow<Entry> (&rows)[RowCount])
    {
        for (size_t i = 0; i < RowCount; i++) {
            uint16_t& index = m_indices[Slot(rows[i].format)];
            assert(index == 0 && "a format has two rows");
            index = static_cast<uint16_t>(i + 1);
            m_entries[index] = rows[i].entry;
        }
    }

    // A format without a row gives a default entry.
    constexpr const Entry& operator[](_ZPXPIXELFORMAT format) const { return m_entries[m_indices[Slot(format)]]; }

private:
    static constexpr size_t FourCcSlot = ZpxLastFormat + 1;

    static constexpr size_t Slot(_ZPXPIXELFORMAT format)
    {
        if (format == ZPX_FORMAT_KXB3) return FourCcSlot;
        return format <= ZpxLastFormat ? format : ZPX_FORMAT_UNKNOWN;
    }

    std::array<uint16_t, FourCcSlot + 1> m_indices = {};
    std::array<Entry, RowCount + 1> m_entries = {};
};
