// How any unit of the stand-in GPU abandons the submission that it is running.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

struct GpuFault {
    std::string what;
};

[[gnu::format(printf, 1, 2)]] inline std::string GpuFormat(const char* format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    return text;
}
