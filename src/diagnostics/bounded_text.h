// Text that is built piece by piece in a fixed buffer.
#pragma once

#include "platform/os_utils.h"

#include <cstdarg>

template <size_t Size>
class ZelBoundedText {
public:
    const char* Text() const { return m_text; }

    void Clear() { Truncate(0); }

    // What does not fit is cut off, and nothing more is taken until the text is cleared.
    bool AppendCut(const char* format, va_list arguments) ZEL_PRINTF(2, 0)
    {
        if (m_length == Size) return false;
        const int length = vsnprintf(m_text + m_length, Size - m_length, format, arguments);
        m_length = length >= 0 && m_length + length < Size ? m_length + length : Size;
        return m_length != Size;
    }

    // What does not fit whole is left out.
    bool AppendWhole(const char* format, ...) ZEL_PRINTF(2, 3)
    {
        const size_t before = m_length;
        va_list arguments;
        va_start(arguments, format);
        const bool fits = AppendCut(format, arguments);
        va_end(arguments);
        if (!fits && before != Size) Truncate(before);
        return fits;
    }

private:
    void Truncate(size_t length)
    {
        m_length = length;
        m_text[length] = '\0';
    }

    char m_text[Size] = {};
    size_t m_length = 0; // Size: full
};
