// The factors between units of time.
#pragma once

#include <cstdint>

// Provides whole-number factors for converting between units of time, with the factors per second
// written out and the others divided from them exactly.
constexpr uint32_t MillisecondsPerSecond = 1'000;
constexpr uint32_t MicrosecondsPerSecond = 1'000'000;
// Fits uint32_t, but 5 times this does not, so widen an operand to 64 bits before multiplying
// seconds.
constexpr uint32_t NanosecondsPerSecond = 1'000'000'000;
constexpr uint32_t MicrosecondsPerMillisecond = MicrosecondsPerSecond / MillisecondsPerSecond;
constexpr uint32_t NanosecondsPerMillisecond = NanosecondsPerSecond / MillisecondsPerSecond;
constexpr uint32_t NanosecondsPerMicrosecond = NanosecondsPerSecond / MicrosecondsPerSecond;
